// End-to-end tests of the folders and permission bits a restore leaves,
// read with find -printf '%p %m %T@': folders it creates get the ordinary
// mode and the time of the set's directory record, empty folders come back,
// a new file gets 0666 less the umask (read-only as the set says), a file it
// replaces keeps its permission bits, and the system's own folders and files
// stay 0700 and 0600.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/test_support.h"

namespace {

using arvesta_test::Outcome;
using arvesta_test::Quote;

namespace fs = std::filesystem;

struct Entry {
  std::string mode;
  long seconds = 0;
};

// find's view of a tree: path below `root` -> mode and whole seconds of the
// modification time.
std::map<std::string, Entry> Find(const std::string& root, const std::string& errFile) {
  const Outcome r = arvesta_test::RunShell("find " + Quote(root) + " -printf '%p %m %T@\\n'", errFile);
  std::map<std::string, Entry> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t b = line.rfind(' '), a = line.rfind(' ', b - 1);
    Entry e;
    e.mode = line.substr(a + 1, b - a - 1);
    e.seconds = std::stol(line.substr(b + 1));
    out[line.substr(0, a).substr(root.size())] = e;
  }
  return out;
}

// "C:\\..." of a host path (C: is /).
std::string SystemPath(std::string host) {
  for (char& c : host)
    if (c == '/') c = '\\';
  return "C:" + host;
}

// Sets a file's access and modification times (whole seconds since 1970).
void SetTime(const std::string& path, long seconds) {
  const Outcome r = arvesta_test::RunShell("touch -d @" + std::to_string(seconds) + " " + Quote(path), "/dev/null");
  ASSERT_EQ(r.status, 0) << path;
}

class RestoreModesCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(arvesta_test::PrepareRecorderAndJob(env, "normal", programDir, job));
  }
  void TearDown() override { platform::ResetTransport(); }
  // A command under umask 022.
  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunShell("umask 022; " + arvesta_test::ProgramCommand("arvesta", args),
                                  env.Path("stderr.txt"));
  }

  platform::CTestEnvironment env;
  std::string programDir, job;
};

TEST_F(RestoreModesCli, FoldersModesAndTimesAsTheSetAndTheUmaskSay) {
  env.WriteFile("src/sub/private.txt", "private\n");
  env.WriteFile("src/sub/plain.txt", "plain\n");
  env.WriteFile("src/readonly.txt", "read only\n");
  env.MakeFolder("src/empty");
  env.MakeFolder("src/sub/deeper/empty too");
  fs::permissions(env.Path("src/sub/private.txt"), fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(env.Path("src/readonly.txt"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const long t1 = 978'350'400, t2 = 1'000'000'000, t3 = 1'100'000'000, t4 = 1'200'000'000;
  SetTime(env.Path("src/sub/deeper/empty too"), t4);
  SetTime(env.Path("src/sub/deeper"), t3);
  SetTime(env.Path("src/sub"), t1);
  SetTime(env.Path("src/empty"), t2);
  // The set alone, as other writers make it: the modes come from its own
  // records and the umask (with the companion file they come back as they
  // were, companion_cli_test.cpp).
  Outcome r = Arvesta({"--yes", "backup", job, "--no-linux-metadata"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::size_t at = r.out.find("Backup file: ") + 13;
  const std::string source = "R:\\" + r.out.substr(at, r.out.find(' ', at) - at);

  const std::string out = env.MakeFolder("out");
  r = Arvesta({"restore", source, "--to", out, "--auto-insert"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string base = out + env.Path("src");
  const auto tree = Find(base, env.Path("find.err"));
  const std::map<std::string, std::string> modes = {
      {"", "755"},           {"/empty", "755"},          {"/sub", "755"},         {"/sub/deeper", "755"},
      {"/sub/deeper/empty too", "755"}, {"/sub/private.txt", "644"}, {"/sub/plain.txt", "644"},
      {"/readonly.txt", "444"}};
  for (const auto& [path, mode] : modes) {
    ASSERT_TRUE(tree.count(path)) << path;
    EXPECT_EQ(tree.at(path).mode, mode) << path;
  }
  EXPECT_EQ(tree.at("/empty").seconds, t2);
  EXPECT_EQ(tree.at("/sub").seconds, t1);
  EXPECT_EQ(tree.at("/sub/deeper").seconds, t3);
  EXPECT_EQ(tree.at("/sub/deeper/empty too").seconds, t4);

  // Asking for an empty folder alone restores it.
  const std::string again = env.MakeFolder("again");
  r = Arvesta({"restore", source, SystemPath(env.Path("src/empty")), "--to", again, "--auto-insert"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::is_directory(again + env.Path("src/empty")));

  // Replaced at the original place: the file keeps its bits.
  env.WriteFile("src/sub/private.txt", "changed\n");
  fs::permissions(env.Path("src/sub/private.txt"), fs::perms::owner_read | fs::perms::owner_write);
  r = Arvesta({"restore", source, "--replace", "always", "--auto-insert"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(arvesta_test::ReadText(env.Path("src/sub/private.txt")), "private\n");
  EXPECT_EQ(Find(env.Path("src/sub/private.txt"), env.Path("find.err")).at("").mode, "600");

  // The system's own folders and files stay private.
  const auto own = Find(programDir + "Report Files", env.Path("find.err"));
  for (const auto& [path, e] : own) EXPECT_EQ(e.mode, path.ends_with(".txt") ? "600" : "700") << path;
}

}  // namespace
