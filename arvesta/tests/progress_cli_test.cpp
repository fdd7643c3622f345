// The progress of runs on stderr, through the built programs: plain lines
// when stderr is not a terminal (every --progress-interval seconds and one at
// the end), nothing with --progress=none, and the bar redrawn in place under
// a pseudo-terminal (util-linux `script`).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/test_support.h"

namespace {

using arvesta_test::Outcome;

// The lines of `text` that start with `prefix`.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.starts_with(prefix)) out.push_back(line);
    at = end + 1;
  }
  return out;
}

class ProgressCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(arvesta_test::PrepareRecorderAndJob(env, "normal", programDir, job));
    // Files that take the compressor a while, so a short interval gives
    // several lines during the run.
    for (int i = 0; i < 30; ++i)
      env.WriteFile("src/f" + std::to_string(i) + ".bin", arvesta_test::Pattern(40'000, i) + std::string(40'000, 'x'));
  }
  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }
  // The catalog of the last backup, by name.
  std::string LastCatalog() {
    std::string name;
    for (const auto& e : std::filesystem::directory_iterator(programDir + "Catalog"))
      name = e.path().stem().string();
    return name;
  }

  platform::CTestEnvironment env;
  std::string programDir, job;
};

// One backup, its compare and a restore, each with lines every millisecond
// (--progress-interval) and one closing line with the totals.
TEST_F(ProgressCli, LinesDuringTheRunAndOneAtTheEnd) {
  Outcome r = Arvesta({"--yes", "--progress-interval", "0.001", "backup", job});
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = LinesStartingWith(r.err, "Backup: ");
  ASSERT_GE(lines.size(), 2u) << r.err;
  EXPECT_NE(lines.back().find("100%, 30 of 30 files, 2.3 of 2.3 MB"), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find(", disc 1 "), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find("% full"), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find(" elapsed"), std::string::npos) << lines.back();
  // The earlier lines show the run part way.
  EXPECT_EQ(lines.front().find("100%, 30 of 30"), std::string::npos) << r.err;

  // The changer took the disc away when the backup ejected it.
  ASSERT_EQ(Arvesta({"disc", "insert", "disc-0001"}).status, 0);
  const std::string cat = LastCatalog();
  r = Arvesta({"--yes", "--progress-interval", "0.001", "compare", cat, "--drive", "R"});
  ASSERT_EQ(r.status, 0) << r.err;
  lines = LinesStartingWith(r.err, "Compare: ");
  ASSERT_GE(lines.size(), 1u) << r.err;
  EXPECT_NE(lines.back().find("100%, 30 of 30 files"), std::string::npos) << lines.back();

  r = Arvesta({"--yes", "restore", cat, "--drive", "R", "--to", env.MakeFolder("out")});
  ASSERT_EQ(r.status, 0) << r.err;
  // By default (stderr is a file here) the lines come every 5 s: this run
  // is shorter and shows only its closing line.
  lines = LinesStartingWith(r.err, "Restore: ");
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_NE(lines[0].find("100%, 30 of 30 files, 2.3 of 2.3 MB"), std::string::npos) << lines[0];

  r = Arvesta({"--yes", "--progress=none", "compare", cat, "--drive", "R"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(LinesStartingWith(r.err, "Compare").empty()) << r.err;
  EXPECT_EQ(Arvesta({"--progress=sometimes", "compare", cat}).status, 64);
}

// Erasing a CD-RW and recording files on a disc show their progress too.
TEST_F(ProgressCli, EraseAndDiscWriteShowTheirProgress) {
  ASSERT_EQ(Arvesta({"disc", "new", "--type", "cdrw", "--name", "rw", "--insert"}).status, 0);
  Outcome r = Arvesta({"disc", "write", "R:", env.Path("src")});
  ASSERT_EQ(r.status, 0) << r.err;
  auto lines = LinesStartingWith(r.err, "Disc write: ");
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_NE(lines[0].find("100%, 30 of 30 files, 2.3 of 2.3 MB"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("disc "), std::string::npos) << lines[0];

  r = Arvesta({"--yes", "erase", "R", "--quick"});
  ASSERT_EQ(r.status, 0) << r.err;
  lines = LinesStartingWith(r.err, "Erase: ");
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_NE(lines[0].find("100%"), std::string::npos) << lines[0];
}

// Under a terminal the bar is drawn in place (carriage return, clear line)
// and ends with a newline; no plain lines are written.
TEST_F(ProgressCli, BarUnderAPseudoTerminal) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "util-linux script is needed";
  const std::string command = arvesta_test::ProgramCommand("arvesta", {"--yes", "backup", job});
  const Outcome r =
      arvesta_test::RunShell("script -qec " + arvesta_test::Quote(command) + " /dev/null", env.Path("stderr.txt"));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\r\033[KBackup  [########################] 100%  30/30 files  2.3/2.3 MB"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("% full"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Backup: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Backup completed successfully."), std::string::npos) << r.out;

  // On a narrow terminal the bar is cut to its width (a wrapped line would
  // not be cleared by the next draw).
  ASSERT_EQ(arvesta_test::RunProgram("arvesta", {"disc", "new", "--size", "3000", "--insert"}, env.Path("e.txt")).status,
            0);
  const Outcome narrow = arvesta_test::RunShell(
      "script -qec " + arvesta_test::Quote("stty cols 60; " + command) + " /dev/null", env.Path("stderr.txt"));
  ASSERT_EQ(narrow.status, 0) << narrow.out;
  std::size_t bars = 0;
  for (std::size_t at = 0; (at = narrow.out.find("\r\033[K", at)) != std::string::npos; ++bars) {
    at += 4;
    const std::size_t end = narrow.out.find_first_of("\r\n", at);
    EXPECT_LE(end - at, 59u) << narrow.out.substr(at, end - at);
  }
  EXPECT_GE(bars, 1u) << narrow.out;
}

}  // namespace
