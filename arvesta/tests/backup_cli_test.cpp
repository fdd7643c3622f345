// End-to-end tests of `arvesta backup JOB` and of the main program's
// scheduled run `tavo32 JOB -s` on a temporary program directory with the
// emulated recorder VREC0 (its changer feeding blank discs): exit statuses by
// outcome, discs written, the report, the catalog and the result file, and a
// scheduled run without a display or a terminal asking nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/test_support.h"
#include "tavo32/catalog.h"
#include "vrec/disc.h"
#include "vrec/recorder.h"

namespace {

using arvesta_test::Outcome;

namespace fs = std::filesystem;

class BackupCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(arvesta_test::PrepareRecorderAndJob(env, "none", programDir, job));
    changer = programDir + "Recorders/VREC0";
  }

  Outcome Shell(const std::string& cmd) { return arvesta_test::RunShell(cmd, env.Path("stderr.txt")); }
  Outcome Run(const std::string& program, const std::vector<std::string>& args, const std::string& prefix = "") {
    return Shell(prefix + arvesta_test::ProgramCommand(program, args));
  }
  Outcome Arvesta(const std::vector<std::string>& args) { return Run("arvesta", args); }
  // The scheduler's command line, without a display.
  Outcome Scheduled() { return Run("tavo32", {job, "-s"}, "env -u DISPLAY -u WAYLAND_DISPLAY "); }

  std::vector<std::string> WrittenDiscs() const {
    std::vector<std::string> out;
    for (const auto& name : vrec::ListDiscs(changer)) {
      std::string error;
      auto d = vrec::CDisc::Open(changer + "/" + name, error);
      if (d && d->Status() != vrec::DiscStatus::kEmpty) out.push_back(name);
    }
    return out;
  }

  platform::CTestEnvironment env;
  std::string programDir, changer, job;
};

TEST_F(BackupCli, BackupSpansDiscsAndWritesReportCatalogAndResult) {
  env.WriteFile("src/big.bin", std::string(3'000'000, 'b'));
  env.WriteFile("src/note.txt", "a note");
  const Outcome r = Arvesta({"--yes", "backup", job});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("on 2 disc(s)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Files: 2 backed up, 3,000,006 bytes before"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Please insert the next blank media with label \"Weekly.BJF - 0002\"."), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Backup completed successfully."), std::string::npos) << r.err;
  EXPECT_EQ(WrittenDiscs().size(), 2u);
  EXPECT_TRUE(fs::exists(programDir + "Report Files/Backup/Weekly.txt"));
  tavo32::BackupResult result;
  ASSERT_TRUE(tavo32::ReadResultFile(programDir, result));
  EXPECT_EQ(result.jobPath, job);
  EXPECT_EQ(result.reportPath, programDir + "Report Files/Backup/Weekly.txt");
  EXPECT_EQ(result.resultText, "No error.");
  ASSERT_EQ(std::distance(fs::directory_iterator(programDir + "Catalog"), fs::directory_iterator()), 1);
}

// The verify after a backup over two discs asks for disc 1 again. With
// --auto-insert the emulated changer loads each disc asked for; without it a
// run that nobody answers gives up after a few identical prompts.
TEST_F(BackupCli, VerifyOverTwoDiscsLoadsTheDiscsItAsksFor) {
  env.WriteFile("src/big.bin", std::string(3'000'000, 'v'));
  ASSERT_EQ(Arvesta({"job", "set", job, "verify", "yes"}).status, 0);
  const Outcome r = Arvesta({"--yes", "backup", "--auto-insert", job});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("on 2 disc(s)"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Please insert the media with label \"0001\"."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Loaded disc"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Backup completed successfully."), std::string::npos) << r.err;
}

TEST_F(BackupCli, VerifyThatNobodyCanServeFailsSoonNamingTheDisc) {
  env.WriteFile("src/big.bin", std::string(3'000'000, 'w'));
  ASSERT_EQ(Arvesta({"job", "set", job, "verify", "yes"}).status, 0);
  const Outcome r = Arvesta({"--yes", "backup", job});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("needs the disc \"0001\" and nobody can insert it"), std::string::npos) << r.err;
  std::size_t prompts = 0;
  for (std::size_t at = 0; (at = r.err.find("Please insert the media", at)) != std::string::npos; ++at) ++prompts;
  EXPECT_LE(prompts, 3u) << r.err;
}

TEST_F(BackupCli, ExitStatusFollowsTheOutcome) {
  // A file the set cannot describe is skipped: status 1.
  env.WriteFile("src/ok.txt", "fine");
  env.WriteFile("src/huge.img", "");
  fs::resize_file(env.Path("src/huge.img"), 0x100000000ull);
  Outcome r = Arvesta({"--yes", "backup", job});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Backup completed with skipped file(s)."), std::string::npos) << r.err;
  // No disc in the recorder: status 2.
  ASSERT_EQ(Arvesta({"disc", "eject"}).status, 0);
  vrec::WriteTray(changer, {"", false});
  r = Arvesta({"--yes", "backup", job});
  EXPECT_EQ(r.status, 2) << r.err;
  // A job file that is not one: 65.
  std::ofstream(env.Path("bad.BJF")) << "not a job";
  EXPECT_EQ(Arvesta({"backup", env.Path("bad.BJF")}).status, 65);
  EXPECT_EQ(Arvesta({"backup", job, "--recorder", "Q"}).status, 2);
}

TEST_F(BackupCli, ScheduledRunWithoutDisplayRunsToTheEnd) {
  env.WriteFile("src/big.bin", std::string(2'500'000, 's'));
  ASSERT_EQ(Arvesta({"job", "set", job, "media-policy", "prompt"}).status, 0);
  Outcome r = Scheduled();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(WrittenDiscs().size(), 2u);
  EXPECT_EQ(r.err.find("[y/n]"), std::string::npos) << r.err;
  tavo32::BackupResult result;
  ASSERT_TRUE(tavo32::ReadResultFile(programDir, result));
  EXPECT_EQ(result.jobPath, job);
  EXPECT_EQ(result.resultText, "No error.");
  // Nothing in the tray: the run fails with status 2 and asks nothing.
  vrec::WriteTray(changer, {"", false});
  r = Scheduled();
  EXPECT_EQ(r.status, 2) << r.err;
}


// An unattended backup over three discs on a recorder that feeds nothing
// itself: --auto-insert loads the changer's blank discs at each "next blank
// media" prompt. Without enough of them the run ends after the full disc
// with an error naming the disc it needed, status 2.
TEST_F(BackupCli, AutoInsertFeedsBlankDiscsFromTheChanger) {
  platform::CSettings& s = platform::CSettings::Instance();
  s.Set("Recorder VREC0", "AutoFeed", "0");
  ASSERT_TRUE(s.Save());
  env.WriteFile("src/big.bin", arvesta_test::Pattern(5'000'000, 3));
  for (int k = 0; k < 2; ++k) ASSERT_EQ(Arvesta({"disc", "new", "--size", "3000"}).status, 0);
  Outcome r = Arvesta({"--yes", "backup", "--auto-insert", job});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("on 3 disc(s)"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Please insert the next blank media with label \"Weekly.BJF - 0003\"."), std::string::npos)
      << r.err;
  std::size_t loads = 0;
  for (std::size_t at = 0; (at = r.err.find("Loaded blank disc", at)) != std::string::npos; ++at) ++loads;
  EXPECT_EQ(loads, 2u) << r.err;
  EXPECT_EQ(WrittenDiscs().size(), 3u);

  // One more backup of the same size with only one blank disc left over.
  for (const auto& name : vrec::ListDiscs(changer)) fs::remove(changer + "/" + name);
  ASSERT_EQ(Arvesta({"disc", "new", "--size", "3000", "--insert"}).status, 0);
  ASSERT_EQ(Arvesta({"disc", "new", "--size", "3000"}).status, 0);
  r = Arvesta({"--yes", "backup", "--auto-insert", job});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("needs the disc \"Weekly.BJF - 0003\" and nobody can insert it"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Weekly.BJF - 0004"), std::string::npos) << r.err;
  // The two discs written are complete: their sessions are closed.
  ASSERT_EQ(WrittenDiscs().size(), 2u);
  for (const auto& name : WrittenDiscs()) {
    const Outcome info = Arvesta({"disc", "info", name});
    EXPECT_NE(info.out.find("session 1: tracks"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find(": open"), std::string::npos) << info.out;
  }
}

// Without --auto-insert and without anybody at the terminal, a recorder that
// feeds no discs gives up after a few identical prompts with the same error.
TEST_F(BackupCli, NextDiscNobodyCanGiveFailsNamingIt) {
  platform::CSettings& s = platform::CSettings::Instance();
  s.Set("Recorder VREC0", "AutoFeed", "0");
  ASSERT_TRUE(s.Save());
  env.WriteFile("src/big.bin", arvesta_test::Pattern(3'000'000, 4));
  const Outcome r = Arvesta({"--yes", "backup", job});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("needs the disc \"Weekly.BJF - 0002\" and nobody can insert it"), std::string::npos) << r.err;
  EXPECT_EQ(WrittenDiscs().size(), 1u);
}


// One version everywhere: the programs print the one the reports carry, and
// asking tavo32 for its usage loads no job.
TEST_F(BackupCli, VersionAndUsageOfBothPrograms) {
  env.WriteFile("src/a.txt", "a");
  ASSERT_EQ(Arvesta({"--yes", "backup", job}).status, 0);
  const std::string report = arvesta_test::ReadText(programDir + "Report Files/Backup/Weekly.txt");
  const std::string key = "QOR Arvesta Version: ";
  const std::size_t at = report.find(key);
  ASSERT_NE(at, std::string::npos) << report;
  const std::string version = report.substr(at + key.size(), report.find('\r', at) - at - key.size());
  for (const auto& [program, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"arvesta", {"--version"}}, {"arvesta", {"version"}}, {"tavo32", {"--version"}}}) {
    const Outcome r = Run(program, args);
    EXPECT_EQ(r.status, 0) << program;
    EXPECT_EQ(r.out, "QOR Arvesta " + version + "\n") << program;
  }
  const Outcome help = Run("tavo32", {env.Path("no-such-job.BJF"), "--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_NE(help.out.find("Usage: tavo32"), std::string::npos) << help.out;
  EXPECT_EQ(Run("tavo32", {env.Path("no-such-job.BJF")}).status, 65);
}

}  // namespace
