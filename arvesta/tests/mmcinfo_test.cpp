// mmcinfo against the emulated recorder: a disc imported from an ISO image
// made by genisoimage, a blank disc and an empty tray.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/process.h"
#include "platform/settings.h"
#include "platform/test_support.h"
#include "vrec/disc.h"
#include "vrec/recorder.h"

namespace {

namespace fs = std::filesystem;

// Each parameterized case puts the changer into one of three tray states, runs the mmcinfo binary
// as a child process and searches the report file it writes for the case's expected lines. The
// settings and the tray state are written before the child starts, because it does not share this
// process's memory. A separate test checks only the exit status for a malformed argument.
enum class Tray { kImportedIso, kBlankCdRw, kNoDisc };

struct MmcinfoCase {
  const char* name;
  Tray tray;
  std::vector<std::string> expected;  // lines the report must hold; {blocks} = image blocks
};

class MmcinfoTest : public ::testing::TestWithParam<MmcinfoCase> {};

// Yields -1 when the program cannot be started, which here means a StartProcess result below 32.
// That value differs from both statuses the tests expect, 0 and 64, so a failed start cannot pass
// as a refused command line.
int RunProgram(const std::vector<std::string>& argv) {
  int pid = 0;
  if (platform::StartProcess(argv, &pid) < 32) return -1;
  return platform::WaitProcess(pid);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_P(MmcinfoTest, PrintsTheDrivesView) {
  const MmcinfoCase& c = GetParam();
  platform::CTestEnvironment env;
  const std::string changer = env.MakeFolder("changer");
  platform::CSettings& settings = platform::CSettings::Instance();
  settings.Set("Recorders", "Names", "VREC0");
  settings.Set("Recorder VREC0", "Changer", changer);
  ASSERT_TRUE(settings.Save());

  uint64_t blocks = 0;
  std::string error;
  if (c.tray == Tray::kImportedIso) {
    env.WriteFile("tree/README.TXT", std::string(5000, 'r'));
    env.WriteFile("tree/sub/DATA.BIN", std::string(70000, 'd'));
    const std::string iso = env.Path("image.iso");
    ASSERT_EQ(RunProgram({"genisoimage", "-quiet", "-J", "-R", "-V", "MMCINFO", "-o", iso,
                   env.Path("tree")}), 0);
    // The expected size comes from the image itself, so the test does not depend on how
    // genisoimage lays out its tables. An image of 819200 bytes gives 819200 / 2048 = 400, and
    // "Lead-out: {blocks}" is then searched for as "Lead-out: 400".
    blocks = fs::file_size(iso) / 2048;
    ASSERT_TRUE(vrec::CDisc::Import(changer + "/disc.vdisc", iso, error)) << error;
    ASSERT_TRUE(vrec::WriteTray(changer, vrec::TrayState{"disc.vdisc", false}));
  } else if (c.tray == Tray::kBlankCdRw) {
    ASSERT_TRUE(vrec::CDisc::Create(changer + "/disc.vdisc", vrec::MediaKind::kCdRw,
                                    vrec::kBlocks80Min, error)) << error;
    ASSERT_TRUE(vrec::WriteTray(changer, vrec::TrayState{"disc.vdisc", false}));
  } else {
    ASSERT_TRUE(vrec::WriteTray(changer, vrec::TrayState{"", false}));
  }

  const std::string out = env.Path("report.txt");
  // Status 0 is required for the empty tray too: the failed disc query shows up in the report text
  // and not in the exit status.
  ASSERT_EQ(RunProgram({std::string(ARVESTA_BIN) + "/mmcinfo", "--adapter", "0", "-o", out}), 0);
  const std::string report = ReadAll(out);
  // The line is taken by value because the placeholder is replaced in it, while the case itself is
  // const.
  for (std::string line : c.expected) {
    if (auto at = line.find("{blocks}"); at != std::string::npos) {
      // 8 is the length of "{blocks}". One replacement is enough, since no expected line holds the
      // placeholder twice.
      line.replace(at, 8, std::to_string(blocks));
    }
    EXPECT_NE(report.find(line), std::string::npos) << "missing \"" << line << "\" in\n" << report;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Discs, MmcinfoTest,
    ::testing::Values(
        MmcinfoCase{"ImportedIso", Tray::kImportedIso,
                    {"Adapter 0 target 0 LUN 0", "vendor \"RICOH\"", "Drive type: 1",
                     "Disc: status complete, erasable no, sessions 1",
                     "Session 1: tracks 1-1, format 00h, lead-out {blocks}",
                     "Track 1: start 0, length {blocks}, control 4, mode 1, block size 2048",
                     "Lead-out: {blocks}", "Next session: none"}},
        MmcinfoCase{"BlankCdRw", Tray::kBlankCdRw,
                    {"Capabilities: reads CD-R yes", "Disc: status empty, erasable yes, sessions 1",
                     "Sessions (TOC): first 0, last 0"}},
        MmcinfoCase{"NoDisc", Tray::kNoDisc,
                    {"Inquiry: device type 5", "Disc: failed, status 4, sense 2/3Ah"}}),
    [](const auto& info) { return std::string(info.param.name); });

// "x" stands where the other test passes the adapter number 0. No recorder is configured, so the
// status has to come from the argument alone.
TEST(Mmcinfo, BadCommandLineIsRefused) {
  platform::CTestEnvironment env;
  EXPECT_EQ(RunProgram({std::string(ARVESTA_BIN) + "/mmcinfo", "--adapter", "x"}), 64);
}

}  // namespace
