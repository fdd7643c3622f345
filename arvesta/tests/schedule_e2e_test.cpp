// The scheduler end to end with real processes: `arvesta schedule add`
// hands a job to a running kelm32 whose clock the test sets (a test-only
// start-up option), the scheduler starts `tavo32 -s JOB` at the job's minute,
// the backup lands on the emulated recorder, and the result message takes
// the record to state 2 with its report; a result for another job leaves a
// second started job in state 3. Also the second instance and a stale socket.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "kelm32/local_time.h"
#include "kelm32/schedule_store.h"
#include "platform/ipc_endpoint.h"
#include "platform/process.h"
#include "platform/schedule_record.h"
#include "vrec/disc.h"
#include "vrec/recorder.h"

namespace {

namespace fs = std::filesystem;
using arvesta_test::Outcome;

class ScheduleEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(arvesta_test::PrepareRecorderAndJob(env, "none", programDir, job));
    env.WriteFile("src/a.txt", "scheduled backup");
    env.Save("XDG_RUNTIME_DIR", env.MakeFolder("run"));
    fs::permissions(env.Path("run"), fs::perms::owner_all);
    env.Save("QT_QPA_PLATFORM", "offscreen");
    clockFile = env.Path("clock");
    SetClock(2026, 12, 24, 21, 29);
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      platform::WaitProcess(pid);
    }
  }

  void SetClock(int y, int mo, int d, int h, int mi) {
    std::ofstream(clockFile) << kelm32::MakeLocalTime(y, mo, d, h, mi, 5).value();
  }
  void StartScheduler() {
    const std::string bin = ARVESTA_BIN;
    ASSERT_GE(platform::StartProcess({bin + "/kelm32", "--test-clock", clockFile, "--test-tick-ms", "100",
                                      "--test-answer-defaults"},
                                     &pid),
              32u);
    for (int i = 0; i < 200; ++i) {
      if (platform::SendEndpointMessage(platform::kSchedulerTitle, 0x999, 0, 0)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "the scheduler's endpoint never answered";
  }
  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }
  // Waits until the saved list satisfies `done`.
  std::vector<platform::CScheduleProg> WaitForList(const std::function<bool(const std::vector<platform::CScheduleProg>&)>& done) {
    std::vector<platform::CScheduleProg> list;
    for (int i = 0; i < 1200; ++i) {
      kelm32::LoadScheduleList(programDir, list);
      if (done(list)) return list;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the schedule list never reached the expected state";
    return list;
  }

  platform::CTestEnvironment env;
  std::string programDir, job, clockFile;
  int pid = -1;
};

TEST_F(ScheduleEndToEnd, ScheduledJobRunsAtItsMinuteAndTakesItsResult) {
  ASSERT_NO_FATAL_FAILURE(StartScheduler());
  const Outcome add = Arvesta({"schedule", "add", job, "--once", "2026-12-24T21:30"});
  ASSERT_EQ(add.status, 0) << add.err;
  EXPECT_NE(add.out.find("Once, 09:30 PM, December 24, 2026"), std::string::npos) << add.out;
  EXPECT_TRUE(fs::exists(env.Path("config/autostart/kelm32.desktop")));
  auto list = WaitForList([](const auto& l) { return l.size() == 1; });
  EXPECT_EQ(list[0].m_nState, platform::JOB_IDLE);

  SetClock(2026, 12, 24, 21, 30);
  list = WaitForList([](const auto& l) { return l.size() == 1 && l[0].m_nState == platform::JOB_DONE; });
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].m_szLastResult.Get().empty());
  EXPECT_NE(list[0].m_szLastStarted.Get(), "Never");
  int written = 0;
  for (const auto& name : vrec::ListDiscs(programDir + "Recorders/VREC0")) {
    std::string error;
    auto disc = vrec::CDisc::Open(programDir + "Recorders/VREC0/" + name, error);
    written += disc && disc->Status() != vrec::DiscStatus::kEmpty;
  }
  EXPECT_EQ(written, 1);  // the backup is on the emulated recorder's disc
  EXPECT_TRUE(fs::is_regular_file(list[0].m_szLogFile.Get())) << list[0].m_szLogFile.Get();
  const Outcome shown = Arvesta({"schedule", "list", "--json"});
  EXPECT_EQ(nlohmann::json::parse(shown.out)["jobs"][0]["state"], "done") << shown.out;

  // A second job that is started but whose program ends without a result
  // (its job file is gone); the next result is Weekly's own, so it is lost.
  const std::string other = env.Path("Other.BJF");
  fs::copy_file(job, other);
  ASSERT_EQ(Arvesta({"schedule", "add", other, "--once", "2026-12-24T21:32"}).status, 0);
  fs::remove(other);
  SetClock(2026, 12, 24, 21, 32);
  list = WaitForList([](const auto& l) { return l.size() == 2 && l[1].m_nState == platform::JOB_STARTED; });
  const Outcome again = arvesta_test::RunShell(
      "env -u DISPLAY " + arvesta_test::ProgramCommand("tavo32", {job, "-s"}), env.Path("stderr.txt"));
  EXPECT_EQ(again.status, 0) << again.err;
  list = WaitForList([](const auto& l) { return l.size() == 2 && l[1].m_nState == platform::JOB_LOST; });
  EXPECT_EQ(list[1].m_szLastEnded.Get(), "Unknown");
  EXPECT_EQ(list[1].m_szLastResult.Get(), "Unknown");
  EXPECT_EQ(list[0].m_nState, platform::JOB_DONE);

  // Removing through the running scheduler.
  ASSERT_EQ(Arvesta({"schedule", "rm", "2"}).status, 0);
  list = WaitForList([](const auto& l) { return l.size() == 1; });
}

TEST_F(ScheduleEndToEnd, SecondInstanceHandsOverAndEndsAndAStaleSocketIsReplaced) {
  ASSERT_NO_FATAL_FAILURE(StartScheduler());
  const Outcome second = arvesta_test::RunProgram("kelm32", {}, env.Path("stderr.txt"));
  EXPECT_EQ(second.status, 0);
  ::kill(pid, SIGKILL);
  platform::WaitProcess(pid);
  pid = -1;
  ASSERT_TRUE(fs::exists(platform::EndpointPath(platform::kSchedulerTitle)));  // left behind
  ASSERT_NO_FATAL_FAILURE(StartScheduler());
}

TEST_F(ScheduleEndToEnd, SilentStartWithoutJobsEndsAtOnce) {
  const Outcome silent = arvesta_test::RunProgram("kelm32", {"-s"}, env.Path("stderr.txt"));
  EXPECT_EQ(silent.status, 0);
  EXPECT_FALSE(platform::SendEndpointMessage(platform::kSchedulerTitle, 0x999, 0, 0));
}

}  // namespace
