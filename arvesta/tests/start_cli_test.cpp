// End-to-end tests of how a backup, restore or compare starts and what it
// says when it cannot: errors print as errors, a drive without a disc is a
// drive state (exit 2, never "not a backup set"), a backup file name the
// disc cannot take is refused when it is set, and a scheduled backup does
// with a rewritable disc what its help says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/settings.h"
#include "platform/test_support.h"

namespace {

using arvesta_test::Outcome;

class StartCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(arvesta_test::PrepareRecorderAndJob(env, "normal", programDir, job));
    env.WriteFile("src/a.txt", "a\n");
  }
  void TearDown() override { platform::ResetTransport(); }

  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }
  std::string BackUp() {
    const Outcome r = Arvesta({"--yes", "backup", job});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::size_t at = r.out.find("Backup file: ");
    return at == std::string::npos ? std::string() : r.out.substr(at + 13, r.out.find(' ', at + 13) - at - 13);
  }

  platform::CTestEnvironment env;
  std::string programDir, job;
};

TEST_F(StartCli, NoDiscIsAnErrorOfTheDriveForEveryRun) {
  const std::string name = BackUp();
  ASSERT_FALSE(name.empty());
  ASSERT_EQ(Arvesta({"disc", "eject"}).status, 0);
  Outcome r = Arvesta({"--yes", "backup", job});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("error: Medium not present."), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("warning:"), std::string::npos) << r.err;
  for (const char* command : {"restore", "compare", "browse"}) {
    r = Arvesta({command, "R:\\" + name});
    EXPECT_EQ(r.status, 2) << command << "\n" << r.err;
    EXPECT_NE(r.err.find("R: Medium not present. (code 1015)"), std::string::npos) << command << "\n" << r.err;
    EXPECT_EQ(r.err.find("cannot be read as a backup set"), std::string::npos) << command << "\n" << r.err;
  }
}

TEST_F(StartCli, ADriveThatIsNotReadyIsSaidSo) {
  const std::string name = BackUp();
  ASSERT_FALSE(name.empty());
  platform::CSettings& s = platform::CSettings::Instance();
  s.Reload();
  s.Set("Recorder VREC0", "Faults", "notready=100000");
  ASSERT_TRUE(s.Save());
  for (const char* command : {"restore", "compare"}) {
    const Outcome r = Arvesta({command, "R:\\" + name, "--auto-insert"});
    EXPECT_EQ(r.status, 2) << command << "\n" << r.err;
    EXPECT_NE(r.err.find("CD drive is not ready. (code 1002)"), std::string::npos) << command << "\n" << r.err;
  }
}

TEST_F(StartCli, BackupFileNamesTheDiscCannotTakeAreRefusedWhenSet) {
  const std::vector<std::string> refused = {"bad/name.NBF", "a\\b", "c:d", "what?", "star*", "q\"uote",
                                           "<x>", "pi|pe", "", std::string(65, 'n')};
  for (const std::string& bad : refused) {
    const Outcome r = Arvesta({"job", "set", job, "backup-file-name", bad});
    EXPECT_EQ(r.status, 64) << bad << "\n" << r.err;
    EXPECT_NE(r.err.find("a file name of 1 to 64 characters"), std::string::npos) << r.err;
  }
  EXPECT_EQ(Arvesta({"job", "set", job, "backup-file-name", std::string(64, 'n')}).status, 0);
  EXPECT_EQ(Arvesta({"job", "set", job, "backup-file-name", "Weekly set.NBF"}).status, 0);
}

// A scheduled run asks nothing: "prompt" never erases a CD-RW with data,
// and "overwrite" erases it first, as the help of --scheduled says.
TEST_F(StartCli, ScheduledBackupOnARewritableDiscFollowsTheMediaPolicy) {
  const Outcome help = Arvesta({"backup", "--help"});
  EXPECT_NE(help.out.find("erased without asking when it is overwrite"), std::string::npos) << help.out;
  ASSERT_EQ(Arvesta({"disc", "new", "--type", "cdrw", "--size", "9000", "--name", "rw", "--insert"}).status, 0);
  const std::string first = BackUp();
  ASSERT_FALSE(first.empty());
  ASSERT_EQ(Arvesta({"job", "set", job, "media-policy", "prompt"}).status, 0);
  ASSERT_EQ(Arvesta({"disc", "insert", "rw"}).status, 0);
  Outcome r = Arvesta({"backup", "--scheduled", job});
  EXPECT_EQ(r.err.find("about to be erased"), std::string::npos) << r.err;
  ASSERT_EQ(Arvesta({"disc", "insert", "rw"}).status, 0);
  EXPECT_EQ(Arvesta({"browse", "R:\\" + first}).status, 0) << "the earlier set is still on the disc";

  ASSERT_EQ(Arvesta({"job", "set", job, "media-policy", "overwrite"}).status, 0);
  r = Arvesta({"backup", "--scheduled", job});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("The target media is about to be erased."), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("[Yes"), std::string::npos) << "nothing was asked\n" << r.err;
}

}  // namespace
