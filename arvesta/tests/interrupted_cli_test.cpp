// End-to-end tests of runs that are ended from outside: SIGTERM ends a
// restore as a cancel that cleans up, and the temporary file a killed
// restore leaves beside its target is removed by the next restore of that
// file and never backed up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/test_support.h"

namespace {

using arvesta_test::Outcome;
using arvesta_test::Quote;
using arvesta_test::ReadText;

namespace fs = std::filesystem;

class InterruptedCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(arvesta_test::PrepareRecorderAndJob(env, "none", programDir, job));
  }
  void TearDown() override { platform::ResetTransport(); }

  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }
  // Backs up the job; the backup file's name on the disc.
  std::string BackUp() {
    const Outcome r = Arvesta({"--yes", "backup", job});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::size_t at = r.out.find("Backup file: ");
    if (at == std::string::npos) return {};
    return r.out.substr(at + 13, r.out.find(' ', at + 13) - at - 13);
  }
  // The folder's entries whose names are temporary names of a restore.
  std::vector<std::string> Leftovers(const std::string& folder) const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().find(".arvesta-") != std::string::npos) found.push_back(e.path());
    return found;
  }

  platform::CTestEnvironment env;
  std::string programDir, job;
};

TEST_F(InterruptedCli, LeftoverOfAKilledRestoreIsRemovedAndNeverBackedUp) {
  const std::string data = arvesta_test::Pattern(100'000, 3);
  env.WriteFile("src/big.bin", data);
  const std::string name = BackUp();
  ASSERT_FALSE(name.empty());
  // What a restore killed with SIGKILL while replacing big.bin leaves.
  const std::string leftover = env.WriteFile("src/.big.bin.arvesta-0.tmp", "half a file");
  Outcome r = Arvesta({"restore", "R:\\" + name, "--replace", "always", "--auto-insert"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadText(env.Path("src/big.bin")), data);
  EXPECT_TRUE(Leftovers(env.Path("src")).empty());

  // One that is still there is left out of the next backup, with its line.
  env.WriteFile("src/.big.bin.arvesta-1.tmp", "half a file");
  ASSERT_EQ(Arvesta({"disc", "new", "--size", "3000", "--insert"}).status, 0);
  r = Arvesta({"--yes", "backup", job});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find(".big.bin.arvesta-1.tmp - a temporary file left by an interrupted restore"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("Files: 1 backed up"), std::string::npos) << r.out;
  // A planted link of that form is no leftover of ours: it stays.
  fs::remove(env.Path("src/.big.bin.arvesta-1.tmp"));
  fs::create_symlink(env.Path("elsewhere.txt"), env.Path("src/.big.bin.arvesta-2.tmp"));
  r = Arvesta({"restore", "R:\\" + name, "--replace", "always", "--auto-insert"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(fs::is_symlink(env.Path("src/.big.bin.arvesta-2.tmp")));
}

TEST_F(InterruptedCli, TerminatedRestoreEndsCancelledAndLeavesNoTemporaryFile) {
  ASSERT_EQ(Arvesta({"disc", "new", "--size", "60000", "--insert"}).status, 0);
  const std::string data = arvesta_test::Pattern(48'000'000, 5);
  env.WriteFile("src/big.bin", data);
  ASSERT_EQ(Arvesta({"job", "set", job, "compression", "normal"}).status, 0);
  const std::string name = BackUp();
  ASSERT_FALSE(name.empty());
  env.WriteFile("src/big.bin", "the copy that must stay\n");
  // The restore in the background; SIGTERM once its temporary file is there.
  const std::string restore = arvesta_test::ProgramCommand(
      "arvesta", {"restore", "R:\\" + name, "--replace", "always", "--auto-insert"});
  const std::string tmp = Quote(env.Path("src/.big.bin.arvesta-0.tmp"));
  const std::string script = restore + " >/dev/null 2>" + Quote(env.Path("restore.err")) + " & pid=$!; n=0; " +
                             "while [ ! -e " + tmp + " ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done; " +
                             "[ -e " + tmp + " ] && seen=1 || seen=0; kill -TERM $pid; wait $pid; echo \"$seen $?\"";
  const Outcome r = arvesta_test::RunShell("sh -c " + Quote(script), env.Path("stderr.txt"));
  ASSERT_EQ(r.out.substr(0, 2), "1 ") << "the restore ended before it could be stopped: " << r.out;
  EXPECT_EQ(r.out, "1 3\n") << ReadText(env.Path("restore.err"));
  EXPECT_EQ(ReadText(env.Path("src/big.bin")), "the copy that must stay\n");
  EXPECT_TRUE(Leftovers(env.Path("src")).empty());
}

}  // namespace
