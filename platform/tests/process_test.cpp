/*
 * Starts real programs and judges them by exit status or by what they write to disk. A start
 * result of 32 or more means success, and the pid it hands out then goes to WaitProcess for the
 * exit status. The viewer test is given no pid, so it polls for the file that its script leaves
 * behind.
 */
#include "platform/process.h"
#include "platform/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

TEST(Process, StartsWithAnArgumentVectorAndReportsFailuresBelow32) {
  int pid = 0;
  ASSERT_GE(platform::StartProcess({"sh", "-c", "exit 3"}, &pid), 32u);
  EXPECT_EQ(platform::WaitProcess(pid), 3);
  ASSERT_GE(platform::StartProcess({"true"}, &pid), 32u);
  EXPECT_EQ(platform::WaitProcess(pid), 0);
  EXPECT_EQ(platform::StartProcess({"/no/such/program"}), 2u);
  EXPECT_EQ(platform::StartProcess({}), 0u);
  EXPECT_LT(platform::StartProcess({"/etc/hostname"}), 32u);  // not an executable
}

TEST(Process, ArgumentsAreNeverReadByAShell) {
  platform::CTestEnvironment env;
  const std::string out = env.Path("out.txt");
  // Had a shell parsed this text, the semicolon would end a command and touch would create
  // "pwned"; the test looks for that file as well as for the unchanged text.
  const std::string arg = "a b; touch " + env.Path("pwned") + " $(id) `id` \"q\"";
  int pid = 0;
  // The second "sh" fills $0, which makes arg $1 and out $2. The script quotes both, so their
  // values are not split or expanded again.
  ASSERT_GE(platform::StartProcess({"sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", arg, out}, &pid), 32u);
  ASSERT_EQ(platform::WaitProcess(pid), 0);
  std::ifstream f(out);
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str(), arg);
  EXPECT_FALSE(std::filesystem::exists(env.Path("pwned")));
}

TEST(Process, OpensReportsWithTheViewerSetting) {
  platform::CTestEnvironment env;
  // The viewer renames its output into place, so the test never reads a file
  // the viewer has opened but not yet written.
  const std::string script = env.WriteFile("viewer.sh", "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s' \"$1\" > \"$d/seen.tmp\" && mv \"$d/seen.tmp\" \"$d/seen\"\n");
  // The script needs its execute bit to be started by path.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  env.Save("ARVESTA_VIEWER", script);
  ASSERT_GE(platform::OpenInViewer("/tmp/report file.txt"), 32u);
  // Waits at most 200 times 10 ms, about two seconds. If the file never comes, the stream reads
  // nothing and the comparison fails.
  for (int i = 0; i < 200 && !std::filesystem::exists(env.Path("seen")); ++i) ::usleep(10000);
  platform::ReapChildren();
  std::ifstream f(env.Path("seen"));
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str(), "/tmp/report file.txt");
}

}  // namespace
