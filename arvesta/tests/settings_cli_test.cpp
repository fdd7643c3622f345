// End-to-end tests of settings files that cannot be used: the command
// refuses to start, names the line or value that is wrong, and leaves the
// file exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/test_support.h"

namespace {

using arvesta_test::ReadText;

struct BadSettings {
  const char* name;
  std::string text;     // the whole settings file
  const char* message;  // what the refusal says
};

class SettingsCli : public ::testing::TestWithParam<BadSettings> {
 protected:
  void TearDown() override { platform::ResetTransport(); }
  platform::CTestEnvironment env;
};

std::string Junk() {
  std::string junk = arvesta_test::Pattern(600, 9);
  junk[100] = '\n';
  junk[10] = '\0';
  return junk;
}

const std::string kHead = "[Settings]\nTempDir = /tmp/\n";

INSTANTIATE_TEST_SUITE_P(
    Refused, SettingsCli,
    ::testing::Values(
        BadSettings{"Junk", Junk(), "line 1"},
        BadSettings{"StrayLine", "[Drives]\nC = /\nE recorder:VREC0\n", "line 3 (\"E recorder:VREC0\")"},
        BadSettings{"EmptyDirectory", kHead + "Directory =\n", "line 3 (\"Directory =\") must name a folder"},
        BadSettings{"RelativeDirectory", kHead + "Directory = data/arvesta\n", "must name a folder by its absolute path"},
        BadSettings{"RelativeTempDir", "[Settings]\nTempDir = tmp\n", "line 2 (\"TempDir = tmp\")"},
        BadSettings{"UnknownBus", "[Recorder VREC0]\nBus = firewire\n", "Bus must be ATAPI or SCSI"},
        BadSettings{"UnknownFault", "[Recorder VREC0]\nFaults = explode=1\n",
                    "cannot understand the fault \"explode=1\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(SettingsCli, RefusesToStartAndLeavesTheFileAsItWas) {
  const BadSettings& c = GetParam();
  const std::string file = env.WriteFile("config/Halvern/QOR Arvesta.conf", c.text);
  const bool rootRecorders = std::filesystem::exists("/Recorders");
  const auto r = arvesta_test::RunProgram("arvesta", {"disc", "list"}, env.Path("stderr.txt"));
  EXPECT_EQ(r.status, 65) << r.out << r.err;
  EXPECT_NE(r.err.find("arvesta: error: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(ReadText(file), c.text);
  // Nothing was made in a folder the settings did not name.
  EXPECT_EQ(std::filesystem::exists("/Recorders"), rootRecorders);
  EXPECT_FALSE(std::filesystem::exists(env.Path("data/arvesta")));
}

}  // namespace
