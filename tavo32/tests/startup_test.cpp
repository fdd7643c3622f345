/*
 * Checks how startup reads the command line and where it finds its folders. The table runs
 * ParseCommandLine on argument lists, and the last test calls ReadSettings inside a test
 * environment.
 */
#include "platform/files.h"
#include "platform/test_support.h"
#include "tavo32/startup.h"

#include <gtest/gtest.h>

namespace {

struct CommandLineCase {
  std::vector<std::string> args;
  bool scheduled;
  const char* jobFile;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, FindsTheSwitchAndTheJobFile) {
  const auto info = tavo32::ParseCommandLine(GetParam().args);
  EXPECT_EQ(info.scheduledRun, GetParam().scheduled);
  EXPECT_EQ(info.jobFile, GetParam().jobFile);
}

// The switch is -s or /s in either case and at either end of the list. Only the exact switch
// counts, so /home/me/w.BJF is a file and -sx is neither switch nor file. Of two files the first
// is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(CommandLineCase{{}, false, ""}, CommandLineCase{{"Weekly.BJF"}, false, "Weekly.BJF"},
                      CommandLineCase{{"Weekly.BJF", "-s"}, true, "Weekly.BJF"},
                      CommandLineCase{{"/S", "C:\\Jobs\\Weekly.BJF"}, true, "C:\\Jobs\\Weekly.BJF"},
                      CommandLineCase{{"-S"}, true, ""}, CommandLineCase{{"/s", "/home/me/w.BJF"}, true, "/home/me/w.BJF"},
                      CommandLineCase{{"/job.BJF", "-x"}, false, "/job.BJF"},
                      CommandLineCase{{"-sx", "a.BJF", "b.BJF"}, false, "a.BJF"}));

TEST(Startup, ReadSettingsGivesBothFolders) {
  platform::CTestEnvironment env;
  tavo32::AppSettings s;
  std::string why;
  // The environment has to exist before this call, because the expected program folder lies under
  // its root.
  ASSERT_TRUE(tavo32::ReadSettings(s, &why)) << why;
  EXPECT_EQ(s.programDirectory, env.Path("data/QOR Arvesta/"));
  EXPECT_TRUE(platform::IsFolder(s.programDirectory));
  EXPECT_TRUE(platform::IsFolder(s.tempDirectory));
  EXPECT_EQ(s.tempDirectory.back(), '/');
}

}  // namespace
