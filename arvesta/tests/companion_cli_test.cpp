// End-to-end tests of the Linux metadata and checksums kept beside a set: a
// tree with modes, links, another group and nanosecond times restored as it
// was (find(1) is the oracle); single-byte flips in an exported disc image,
// re-imported, found by restore, verify, compare and check --read-data; and
// a set written without the companion file restoring as before.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/test_support.h"

namespace {

using arvesta_test::Outcome;
using arvesta_test::Pattern;
using arvesta_test::Quote;
using arvesta_test::ReadText;

namespace fs = std::filesystem;

class CompanionCli : public ::testing::Test {
 protected:
  void Prepare(const std::string& compression) {
    ASSERT_NO_FATAL_FAILURE(arvesta_test::PrepareRecorderAndJob(env, compression, programDir, job));
    changer = programDir + "Recorders/VREC0";
  }
  void TearDown() override { platform::ResetTransport(); }

  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }
  // Backs up the job; the set's path on R:. `status` 1: a link to a folder
  // is reported as skipped (its folder is not in the set; the companion file
  // keeps the link).
  std::string Backup(const std::vector<std::string>& extra = {}, int status = 0) {
    std::vector<std::string> args{"--yes", "backup", job};
    args.insert(args.end(), extra.begin(), extra.end());
    const Outcome r = Arvesta(args);
    EXPECT_EQ(r.status, status) << r.out << r.err;
    const std::size_t at = r.out.find("Backup file: ");
    if (at == std::string::npos) return {};
    return "R:\\" + r.out.substr(at + 13, r.out.find(' ', at + 13) - at - 13);
  }
  // find(1)'s listing of a tree: path, mode, owner, group, type, link, mtime.
  std::string Listing(const std::string& root) {
    const Outcome r = arvesta_test::RunShell(
        "cd " + Quote(root) + " && find . -printf '%p %m %u %g %y %l %T@\\n' | LC_ALL=C sort", env.Path("find.txt"));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  platform::CTestEnvironment env;
  std::string programDir, job, changer;
};

// A group other than the user's own that the user belongs to (for root:
// "daemon"), or "" when there is none.
std::string OtherGroup(const std::string& errFile) {
  const Outcome r = arvesta_test::RunShell(
      "if [ \"$(id -u)\" = 0 ]; then echo daemon; else id -Gn | tr ' ' '\\n' | grep -vx \"$(id -gn)\" | head -1; fi",
      errFile);
  std::string g = r.out;
  while (!g.empty() && (g.back() == '\n' || g.back() == ' ')) g.pop_back();
  return g;
}

TEST_F(CompanionCli, ModesOwnersLinksAndNanosecondTimesComeBackAsTheyWere) {
  ASSERT_NO_FATAL_FAILURE(Prepare("normal"));
  const std::string src = env.Path("src");
  env.WriteFile("src/key", "secret\n");
  env.WriteFile("src/notes.txt", "notes\n");
  env.WriteFile("src/run.sh", "#!/bin/sh\n");
  env.WriteFile("src/private/inner.txt", "inner\n");
  env.WriteFile("src/shared/data.bin", Pattern(70'000, 3));
  fs::permissions(src + "/key", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(src + "/notes.txt", fs::perms(0644));
  fs::permissions(src + "/run.sh", fs::perms(0755));
  fs::create_symlink("notes.txt", src + "/link-to-file");
  fs::create_symlink("shared", src + "/link-to-folder");
  const std::string other = OtherGroup(env.Path("id.txt"));
  if (!other.empty())
    ASSERT_EQ(arvesta_test::RunShell("chgrp " + Quote(other) + " " + Quote(src + "/shared/data.bin"), env.Path("chgrp.txt")).status, 0);
  // Times with nanoseconds, folders last (their times change with their contents).
  const Outcome t = arvesta_test::RunShell(
      "cd " + Quote(src) + " && touch -h -d '2021-03-04 05:06:07.123456789' key link-to-file link-to-folder && "
      "touch -d '2019-12-31 23:59:59.987654321' notes.txt shared/data.bin private/inner.txt && "
      "chmod 0700 private && touch -d '2020-06-01 12:00:00.000000001' private shared .",
      env.Path("touch.txt"));
  ASSERT_EQ(t.status, 0) << t.err;
  const std::string before = Listing(src);

  const std::string set = Backup({}, 1);
  const std::string out = env.MakeFolder("out");
  const Outcome r = Arvesta({"restore", set, "--to", out, "--auto-insert"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("no Linux metadata"), std::string::npos) << r.out;
  EXPECT_EQ(Listing(out + src), before);
  // The link to a file is a link again; its target's bytes are still in the set.
  EXPECT_TRUE(fs::is_symlink(out + src + "/link-to-file"));
  EXPECT_EQ(ReadText(out + src + "/link-to-file"), "notes\n");
}

TEST_F(CompanionCli, ASetWrittenWithoutItRestoresAsBeforeAndSaysSoOnce) {
  ASSERT_NO_FATAL_FAILURE(Prepare("none"));
  env.WriteFile("src/a.txt", "alpha\n");
  env.WriteFile("src/sub/b.txt", "beta\n");
  const std::string set = Backup({"--no-linux-metadata"});
  const std::string out = env.MakeFolder("out");
  const Outcome r = Arvesta({"restore", set, "--to", out, "--auto-insert"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string line = "The set carries no Linux metadata";
  ASSERT_NE(r.out.find(line), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(line, r.out.find(line) + 1), std::string::npos) << r.out;
  EXPECT_EQ(ReadText(out + env.Path("src/sub/b.txt")), "beta\n");
  // check without checksums: the records are fine, the data cannot be checked.
  const Outcome c = Arvesta({"check", set, "--read-data", "--auto-insert"});
  EXPECT_EQ(c.status, 1) << c.out << c.err;
  EXPECT_NE(c.out.find("no Linux metadata"), std::string::npos) << c.out;
}

// One byte of the disc image flipped where `what` lies.
enum class Flip { kStoredData, kCompanion };
struct CorruptionCase {
  const char* compression;
  Flip flip;
  const char* name;
};

class CorruptionTable : public CompanionCli, public ::testing::WithParamInterface<CorruptionCase> {};

// The first block of the file whose name ends in `suffix` in isoinfo's
// listing ("----------   0    0    0   301484 Dec 18 2026 [    750 00]  NAME.NBF;1").
std::size_t ExtentOf(const std::string& listing, const std::string& suffix) {
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    const std::size_t open = line.find('['), name = line.find(suffix + ";");
    if (open == std::string::npos || name == std::string::npos) continue;
    return std::stoul(line.substr(open + 1));
  }
  return std::string::npos;
}

TEST_P(CorruptionTable, AFlippedByteIsFoundByEveryReaderAndNamed) {
  const CorruptionCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Prepare(c.compression));
  // The victim comes first in the set: its stored bytes start the backup file.
  const std::string victim = Pattern(200'000, 7);
  env.WriteFile("src/a-victim.bin", victim);
  env.WriteFile("src/b-intact.txt", std::string(30'000, 'b'));
  const std::string set = Backup();
  ASSERT_FALSE(set.empty());

  // The disc exported; where the backup file and its companion lie in the
  // image, as isoinfo lists them.
  const std::string image = env.Path("disc.iso");
  ASSERT_EQ(Arvesta({"disc", "export", image, "--name", "disc-0001"}).status, 0);
  const Outcome listing = arvesta_test::RunShell("isoinfo -l -i " + Quote(image), env.Path("isoinfo.txt"));
  ASSERT_EQ(listing.status, 0) << listing.err;
  std::size_t at = ExtentOf(listing.out, c.flip == Flip::kStoredData ? ".NBF" : ".NLX");
  ASSERT_NE(at, std::string::npos) << listing.out;
  std::string bytes = ReadText(image);
  // Inside the victim's stored bytes at every level; the companion's middle.
  at = at * 2048 + (c.flip == Flip::kStoredData ? 100'000 : 200);
  ASSERT_LT(at, bytes.size());
  bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
  { std::ofstream(image, std::ios::binary) << bytes; }
  for (const auto& e : fs::directory_iterator(changer)) fs::remove(e.path());
  ASSERT_EQ(Arvesta({"disc", "import", image, "--name", "damaged", "--insert"}).status, 0);

  const std::string target = env.Path("src/a-victim.bin");
  const std::string out = env.MakeFolder("out");
  if (c.flip == Flip::kCompanion) {
    // A damaged companion is refused; the set is read as one without.
    Outcome r = Arvesta({"restore", set, "--to", out});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("is refused"), std::string::npos) << r.out;
    EXPECT_EQ(ReadText(out + target), victim);
    r = Arvesta({"check", set});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("companion file is refused"), std::string::npos) << r.out;
    return;
  }
  // Restore over an existing file: it is left as it was.
  env.WriteFile("out" + target, "the copy that was there\n");
  Outcome r = Arvesta({"restore", set, "--to", out, "--replace", "always"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("Damaged File: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a-victim.bin"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("completed successfully"), std::string::npos) << r.out;
  EXPECT_EQ(ReadText(out + target), "the copy that was there\n");
  EXPECT_EQ(ReadText(out + env.Path("src/b-intact.txt")), std::string(30'000, 'b'));

  r = Arvesta({"verify", job, "--backup", set.substr(3)});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("a-victim.bin"), std::string::npos) << r.out;

  r = Arvesta({"compare", set});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("Damaged File: " ), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a-victim.bin"), std::string::npos) << r.out;
  // The same with one thread and with compare threads, for compare and verify.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"compare", set}, std::vector<std::string>{"verify", job, "--backup", set.substr(3)}}) {
    std::vector<std::string> single = command;
    single.insert(single.end(), {"--threads", "1"});
    const Outcome one = Arvesta(single);
    EXPECT_EQ(one.status, 2) << one.out << one.err;
    for (const char* threads : {"2", "8"}) {
      std::vector<std::string> with = command;
      with.insert(with.end(), {"--threads", threads});
      const Outcome t = Arvesta(with);
      EXPECT_EQ(t.status, one.status) << command[0] << threads;
      EXPECT_EQ(t.out, one.out) << command[0] << threads;
      EXPECT_EQ(t.err, one.err) << command[0] << threads;
    }
  }

  // A script reading the result finds the damaged file among the entries.
  const std::vector<std::vector<std::string>> jsonRuns = {
      {"restore", set, "--to", out, "--replace", "always", "--json"}, {"compare", set, "--json"}};
  for (const auto& args : jsonRuns) {
    SCOPED_TRACE(args[0]);
    r = Arvesta(args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out);
    const auto& entries = doc.at("entries");
    const bool listed = std::any_of(entries.begin(), entries.end(), [](const nlohmann::json& e) {
      return e.at("reason") == "damaged" && e.at("path").get<std::string>().find("a-victim.bin") != std::string::npos;
    });
    EXPECT_TRUE(listed) << r.out;
    EXPECT_GE(doc.at("files_skipped").get<int>(), 1) << r.out;
  }
  EXPECT_EQ(ReadText(out + target), "the copy that was there\n");

  r = Arvesta({"check", set, "--read-data"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("Damaged: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("a-victim.bin (disc 1): its stored bytes do not match their checksum"), std::string::npos)
      << r.out;
  // Without --read-data only the records are checked: they are intact.
  r = Arvesta({"check", set});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Levels, CorruptionTable,
                         ::testing::Values(CorruptionCase{"none", Flip::kStoredData, "Level1"},
                                           CorruptionCase{"normal", Flip::kStoredData, "Level3"},
                                           CorruptionCase{"maximal", Flip::kStoredData, "Level4"},
                                           CorruptionCase{"normal", Flip::kCompanion, "Companion"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
