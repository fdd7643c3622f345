// End-to-end test of a recorder belonging to one run: while a backup writes
// disc B (the backup held still in the middle of its writing), a second
// backup, `disc insert`, `disc eject` and `disc new` are refused at once
// with the owner's pid, and a tray-file edit that puts disc A in is noticed
// as a medium change: the backup stops with an error and writes nothing
// onto A, whose earlier set still browses and compares. A restore that finds
// its disc changed under it (the tray file edited while it runs, even to a
// disc of the very same bytes) stops with an error and writes no further
// file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/test_support.h"

namespace {

using arvesta_test::Outcome;
using arvesta_test::Pattern;
using arvesta_test::ReadText;

namespace fs = std::filesystem;

class RecorderLockCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(arvesta_test::PrepareRecorderAndJob(env, "maximal", programDir, job));
    changer = programDir + "Recorders/VREC0";
  }
  void TearDown() override { platform::ResetTransport(); }

  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }
  Outcome Shell(const std::string& command) { return arvesta_test::RunShell(command, env.Path("shell-err.txt")); }
  uintmax_t Size(const std::string& disc) {
    std::error_code ec;
    const auto n = fs::file_size(changer + "/" + disc, ec);
    return ec ? 0 : n;
  }

  platform::CTestEnvironment env;
  std::string programDir, job, changer;
};

TEST_F(RecorderLockCli, ARunningBackupOwnsTheRecorderAndStopsWhenItsDiscIsChanged) {
  // Disc A (disc-0002) with an earlier set; disc B (disc-0003) for the run.
  ASSERT_EQ(Arvesta({"disc", "new", "--size", "60000", "--insert"}).status, 0);
  env.WriteFile("src/a.txt", "small\n");
  Outcome r = Arvesta({"--yes", "backup", job});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::size_t at = r.out.find("Backup file: ") + 13;
  const std::string source = "R:\\" + r.out.substr(at, r.out.find(' ', at) - at);
  ASSERT_EQ(Arvesta({"disc", "eject"}).status, 0);
  ASSERT_EQ(Arvesta({"disc", "new", "--size", "60000"}).status, 0);
  ASSERT_EQ(Arvesta({"disc", "insert", "disc-0003"}).status, 0);
  const std::string before = ReadText(changer + "/disc-0002.vdisc");
  env.WriteFile("src/big.bin", Pattern(40'000'000, 5));

  // The backup, held still once it has begun writing disc B.
  fs::remove(changer + "/lock");
  const uintmax_t blank = Size("disc-0003.vdisc");
  using arvesta_test::Quote;
  const Outcome started = Shell("( exec " + arvesta_test::ProgramCommand("arvesta", {"--yes", "backup", job}) +
                                " >" + Quote(env.Path("backup-out.txt")) + " 2>" + Quote(env.Path("backup-err.txt")) +
                                " </dev/null ) & echo $!");
  const std::string pid = started.out.substr(0, started.out.find('\n'));
  ASSERT_FALSE(pid.empty());
  bool writing = false;
  for (int i = 0; i < 3000 && !writing; ++i) {
    writing = !ReadText(changer + "/lock").empty() && Size("disc-0003.vdisc") > blank;
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Shell("kill -STOP " + pid);
  ASSERT_TRUE(writing);
  const std::string owner = "the recorder is in use by another program (pid " + pid + ")";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--yes", "backup", job},
                                               std::vector<std::string>{"disc", "insert", "disc-0002"},
                                               std::vector<std::string>{"disc", "eject"},
                                               std::vector<std::string>{"disc", "new", "--insert"}}) {
    SCOPED_TRACE(args[1]);
    r = Arvesta(args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find(owner), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadText(changer + "/tray"), "disc=disc-0003.vdisc\nopen=0\n");
  EXPECT_FALSE(fs::exists(changer + "/disc-0004.vdisc"));

  // Someone edits the tray file: disc A is in the recorder now.
  {
    std::ofstream tray(changer + "/tray", std::ios::trunc);
    tray << "disc=disc-0002.vdisc\nopen=0\n";
  }
  Shell("kill -CONT " + pid);
  for (int i = 0; i < 6000 && Shell("kill -0 " + pid).status == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The backup stopped at the medium change with an error.
  EXPECT_NE(ReadText(env.Path("backup-err.txt")).find("Backup with error(s)."), std::string::npos)
      << ReadText(env.Path("backup-err.txt"));
  EXPECT_EQ(ReadText(env.Path("backup-out.txt")).find("Backup completed"), std::string::npos);

  // Disc A as it was: its earlier set browses and compares.
  EXPECT_TRUE(ReadText(changer + "/disc-0002.vdisc") == before);
  ASSERT_EQ(Arvesta({"disc", "insert", "disc-0002"}).status, 0);
  r = Arvesta({"browse", source});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 file(s), 6 bytes"), std::string::npos) << r.out;
  r = Arvesta({"compare", source});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Compared: 1 file(s), 6 bytes"), std::string::npos) << r.out;
}

TEST_F(RecorderLockCli, ARestoreStopsWhenItsDiscIsChanged) {
  // A set of many files; a copy of its disc, byte for byte, to change to.
  ASSERT_EQ(Arvesta({"disc", "new", "--size", "60000", "--insert"}).status, 0);
  constexpr int kFiles = 24;
  constexpr std::size_t kSize = 2'000'000;
  auto name = [](int i) { return "src/f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bin"; };
  for (int i = 0; i < kFiles; ++i) env.WriteFile(name(i), Pattern(kSize, 10 + i));
  Outcome r = Arvesta({"--yes", "backup", job});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::size_t at = r.out.find("Backup file: ") + 13;
  const std::string source = "R:\\" + r.out.substr(at, r.out.find(' ', at) - at);
  ASSERT_EQ(Arvesta({"disc", "insert", "disc-0002"}).status, 0);
  fs::copy_file(changer + "/disc-0002.vdisc", changer + "/copy-of-0002.vdisc");

  // Every target there already: the restore replaces them one by one.
  const std::string out = env.MakeFolder("out");
  auto target = [&](int i) { return out + env.Path(name(i)); };
  for (int i = 0; i < kFiles; ++i) {
    fs::create_directories(fs::path(target(i)).parent_path());
    std::ofstream(target(i)) << "old\n";
  }
  auto restored = [&] {
    std::vector<int> whole;
    for (int i = 0; i < kFiles; ++i)
      if (fs::file_size(target(i)) == kSize) whole.push_back(i);
    return whole;
  };

  // The restore, held still once it has restored a file. The inner shell
  // becomes the program (its pid is the program's); the outer one keeps the
  // exit status.
  using arvesta_test::Quote;
  // One thread: with writer threads, files read whole before the hold may
  // still be written after it (rightly: their bytes came from the right
  // disc), and the count below would not be exact.
  const std::string command = arvesta_test::ProgramCommand(
      "arvesta", {"restore", source, "--to", out, "--replace", "always", "--threads", "1"});
  Shell("( sh -c " + Quote("echo $$ >" + Quote(env.Path("pid.txt")) + "; exec " + command) + " >" +
        Quote(env.Path("restore-out.txt")) + " 2>" + Quote(env.Path("restore-err.txt")) + " </dev/null; echo $? >" +
        Quote(env.Path("status.txt")) + " ) >/dev/null 2>&1 &");
  std::string pid;
  bool going = false;
  for (int i = 0; i < 20000 && !going; ++i) {
    if (pid.empty()) pid = ReadText(env.Path("pid.txt"));
    going = !pid.empty() && pid.back() == '\n' && !restored().empty();
    if (!going) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  ASSERT_TRUE(going) << pid << ReadText(env.Path("restore-out.txt")) << ReadText(env.Path("restore-err.txt"));
  pid.pop_back();
  Shell("kill -STOP " + pid);
  const std::vector<int> before = restored();
  ASSERT_LT(before.size(), std::size_t{kFiles - 1}) << "the restore ran to its end before it was held";

  // Someone edits the tray file: the copy is in the recorder now.
  {
    std::ofstream tray(changer + "/tray", std::ios::trunc);
    tray << "disc=copy-of-0002.vdisc\nopen=0\n";
  }
  Shell("kill -CONT " + pid);
  for (int i = 0; i < 12000 && ReadText(env.Path("status.txt")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string outText = ReadText(env.Path("restore-out.txt"));
  const std::string errText = ReadText(env.Path("restore-err.txt"));
  EXPECT_EQ(ReadText(env.Path("status.txt")), "2\n") << outText << errText;
  EXPECT_NE((outText + errText).find("The media in the drive was changed during the run; the run stopped at: "),
            std::string::npos)
      << outText << errText;
  EXPECT_NE(outText.find("Restore with error(s)."), std::string::npos) << outText << errText;
  EXPECT_EQ(outText.find("completed"), std::string::npos) << outText;

  // Nothing after the change: the files restored before it stay whole, the
  // one being read when it came (whose bytes may all have been read already)
  // at most is added, every other target is as it was, and no part file is
  // left beside them.
  const std::vector<int> after = restored();
  EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()));
  EXPECT_LE(after.size(), before.size() + 1);
  for (int i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(name(i));
    const std::string text = ReadText(target(i));
    if (std::find(after.begin(), after.end(), i) != after.end()) EXPECT_TRUE(text == Pattern(kSize, 10 + i));
    else EXPECT_EQ(text, "old\n");
  }
  for (const auto& e : fs::recursive_directory_iterator(out))
    EXPECT_EQ(e.path().filename().string().find(".arvesta-part"), std::string::npos) << e.path();
}

}  // namespace
