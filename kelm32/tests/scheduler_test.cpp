// The runner without windows: start-up rule, ticks over whole days with a
// fixed clock, the result and hand-over messages, and the commands.
#include <gtest/gtest.h>

#include <filesystem>

#include "kelm32/schedule_store.h"
#include "kelm32/scheduler.h"
#include "kelm32/texts.h"
#include "platform/archive.h"
#include "platform/files.h"
#include "platform/test_support.h"
#include "test_util.h"

namespace {

using namespace kelm32;
using platform::MessageAnswer;

// Builds a scheduler on a temporary directory with a fixed clock and a scripted host. Starting a
// program and opening the viewer are replaced by lambdas that only record their arguments, so no
// process is started and no window opens.
class SchedulerTest : public ::testing::Test {
 protected:
  SchedulerTest() : m_dir(m_env.Root().string() + "/"), m_scheduler(m_dir, m_clock, m_host) {
    // Returns m_nLaunchCode as it stands at the time of the call, so a test can make starts fail
    // after Startup has run.
    m_scheduler.launch = [this](const std::vector<std::string>& argv) {
      m_launched.push_back(argv);
      return m_nLaunchCode;
    };
    m_scheduler.view = [this](const std::string& path) {
      m_viewed.push_back(path);
      // Any code of 32 or more counts as success, so the viewer's failure message does not appear
      // in these tests.
      return uint32_t{33};
    };
  }

  CScheduleProg Job(CScheduleProg r, const std::string& jobFile) {
    r.m_szProgram.Set("/opt/arvesta/tavo32");
    r.m_szJobFile.Set(jobFile);
    return r;
  }
  // A failed ASSERT returns from this helper only; the calling test goes on, with the failure
  // recorded.
  void WriteList(const std::vector<CScheduleProg>& list) { ASSERT_EQ(SaveScheduleList(m_dir, list), 0u); }
  std::vector<CScheduleProg> FileList() {
    std::vector<CScheduleProg> list;
    // The status is dropped on purpose: a missing or refused file simply gives an empty list.
    LoadScheduleList(m_dir, list);
    return list;
  }
  // Writes a finished run's result in the order the reader expects: a leading marker text, job
  // file, report path, start, end and result text. Only the job file varies, because it is what
  // the scheduler matches on.
  void WriteResult(const std::string& jobFile) {
    platform::CArchiveWriter w;
    for (const char* t : {"QORBackup02", jobFile.c_str(), "/r/Backup/a.txt", "06/20/26 9:30:01 PM",
                          "06/20/26 9:31:00 PM", "Backup completed successfully."})
      w.WriteText(t);
    ASSERT_EQ(platform::WriteFileAtomic(m_dir + "BackupResult.DAT", w.Bytes()), 0u);
  }
  // Ticks every `step` seconds from `from` to `to`.
  void TickThrough(int64_t from, int64_t to, int64_t step = 60) {
    // The end is exclusive, so 9:00 to 9:01 with the default step is exactly one tick.
    for (int64_t t = from; t < to; t += step) {
      m_clock.Set(t);
      m_scheduler.Tick();
    }
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& e : m_host.Events())
      if (e.kind == platform::CScriptedHost::Event::kMessage) texts.push_back(e.text);
    return texts;
  }

  // Declaration order matters: m_scheduler is built from m_dir and keeps references to the clock
  // and the host, so those must be constructed before it and destroyed after it.
  platform::CTestEnvironment m_env;
  std::string m_dir;
  CFixedClock m_clock{test::At(2026, 6, 20, 12, 0)};
  platform::CScriptedHost m_host;
  CScheduler m_scheduler;
  std::vector<std::vector<std::string>> m_launched;
  std::vector<std::string> m_viewed;
  uint32_t m_nLaunchCode = 33;
};

TEST_F(SchedulerTest, StartupRuleForStartedJobsAndSave) {
  auto a = Job(test::Daily(21, 30, "SMTWTFS"), "/jobs/a.BJF");
  auto b = Job(test::Daily(21, 30, "SMTWTFS"), "/jobs/b.BJF");
  // Shares its job file with the first record but is not started, which proves that the state is
  // checked before the result is applied.
  auto idle = Job(test::Daily(21, 30, "SMTWTFS"), "/jobs/a.BJF");
  a.m_nState = b.m_nState = platform::JOB_STARTED;
  b.m_szLastResult.Set("old");
  idle.m_szLastEnded.Set("06/20/26 9:31:00 PM");
  WriteList({a, b, idle});
  WriteResult("/jobs/a.BJF");
  m_scheduler.Startup();
  const auto list = FileList();
  ASSERT_EQ(list.size(), 3u);
  // Startup fills in the texts but does not move the job to done; that is left to the result
  // message.
  EXPECT_EQ(list[0].m_nState, platform::JOB_STARTED);
  EXPECT_EQ(list[0].m_szLastEnded.Get(), "06/20/26 9:31:00 PM");
  EXPECT_EQ(list[0].m_szLogFile.Get(), "/r/Backup/a.txt");
  EXPECT_EQ(list[1].m_nState, platform::JOB_STARTED);
  // The second job was started too, but the result names another job file, so its texts are reset
  // and "old" disappears.
  EXPECT_EQ(list[1].m_szLastStarted.Get(), "Never");
  EXPECT_EQ(list[1].m_szLastEnded.Get(), "Never");
  EXPECT_EQ(list[1].m_szLastResult.Get(), "");
  EXPECT_EQ(list[2], idle);  // not started: untouched
}

TEST_F(SchedulerTest, EachDueMinuteStartsTheJobOnceEvenWithTwoTicks) {
  WriteList({Job(test::Daily(21, 30, "-M-W---"), "/jobs/a.BJF")});
  m_scheduler.Startup();
  // Two weeks, a tick every 20 seconds: three ticks in every minute.
  TickThrough(test::At(2026, 12, 14), test::At(2026, 12, 28), 20);
  // Mondays and Wednesdays in these two weeks are December 14, 16, 21 and 23. Without
  // launchedMinute the three ticks per minute would give 12 starts.
  ASSERT_EQ(m_launched.size(), 4u);
  EXPECT_EQ(m_launched[0], (std::vector<std::string>{"/opt/arvesta/tavo32", "-s", "/jobs/a.BJF"}));
  EXPECT_EQ(m_scheduler.Jobs()[0].prog.m_nState, platform::JOB_STARTED);
  EXPECT_EQ(FileList()[0].m_szLastStarted.Get(), "09:30 PM, December 23, 2026");
}

TEST_F(SchedulerTest, DaylightSavingSkippedMinuteNeverRunsRepeatedMinuteRunsOnce) {
  WriteList({Job(test::Daily(2, 30, "SMTWTFS"), "/jobs/a.BJF")});
  m_scheduler.Startup();
  // On this night the clock jumps over 02:30, so no tick sees that local minute and the job is not
  // caught up later in the day.
  TickThrough(test::At(2026, 3, 29, 0, 0), test::At(2026, 3, 30, 0, 0));
  EXPECT_EQ(m_launched.size(), 0u);
  // Here 02:30 comes twice, an hour apart. Both passes give the same LocalMinuteKey, so the second
  // one is skipped.
  TickThrough(test::At(2026, 10, 25, 0, 0), test::At(2026, 10, 26, 0, 0));
  EXPECT_EQ(m_launched.size(), 1u);
}

TEST_F(SchedulerTest, TwoJobsInOneMinuteStartInListOrder) {
  WriteList({Job(test::Daily(9, 0, "SMTWTFS"), "/jobs/1.BJF"), Job(test::Daily(9, 0, "SMTWTFS"), "/jobs/2.BJF")});
  m_scheduler.Startup();
  // A single tick finds both jobs due, so their order can come only from the loop over the list.
  TickThrough(test::At(2026, 6, 21, 9, 0), test::At(2026, 6, 21, 9, 1));
  ASSERT_EQ(m_launched.size(), 2u);
  EXPECT_EQ(m_launched[0][2], "/jobs/1.BJF");
  EXPECT_EQ(m_launched[1][2], "/jobs/2.BJF");
}

TEST_F(SchedulerTest, SuspendedMinuteIsNotMadeUpLater) {
  WriteList({Job(test::Daily(9, 0, "SMTWTFS"), "/jobs/a.BJF")});
  m_scheduler.Startup();
  m_scheduler.ToggleSuspend();
  // The due minute 9:00 falls inside the suspended span, and ticking resumes at 9:02.
  TickThrough(test::At(2026, 6, 21, 8, 59), test::At(2026, 6, 21, 9, 2));
  m_scheduler.ToggleSuspend();
  TickThrough(test::At(2026, 6, 21, 9, 2), test::At(2026, 6, 21, 10, 0));
  EXPECT_TRUE(m_launched.empty());
  // The next day's run shows that resuming really enabled the scheduler again, so the empty list
  // above is not just a scheduler left switched off.
  TickThrough(test::At(2026, 6, 22, 9, 0), test::At(2026, 6, 22, 9, 1));
  EXPECT_EQ(m_launched.size(), 1u);
}

TEST_F(SchedulerTest, AStartThatFailsShowsTheCodeAndFailed) {
  auto job = Job(test::Daily(9, 0, "SMTWTFS"), "/jobs/a.BJF");
  job.m_szLastResult.Set("old result");
  WriteList({job});
  m_scheduler.Startup();
  // Any code below 32 means a failed start; this one must also appear in the message text.
  m_nLaunchCode = 2;
  TickThrough(test::At(2026, 6, 21, 9, 0), test::At(2026, 6, 21, 9, 1));
  EXPECT_EQ(Messages().back(), "Failed to run QOR Arvesta program; error code = 2.");
  const auto& r = m_scheduler.Jobs()[0].prog;
  EXPECT_EQ(r.m_szLastEnded.Get(), "Failed");
  EXPECT_EQ(r.m_szLastResult.Get(), "");
  // A failed start does not undo the state set before the launch, so the job still counts as
  // started.
  EXPECT_EQ(r.m_nState, platform::JOB_STARTED);
  EXPECT_EQ(FileList()[0].m_szLastEnded.Get(), "");  // saved before the start; "Failed" comes with the next save
}

TEST_F(SchedulerTest, ResultForOneOfTwoStartedJobs) {
  auto a = Job(test::Daily(9, 0, "SMTWTFS"), "/jobs/a.BJF");
  auto b = Job(test::Daily(9, 0, "SMTWTFS"), "/jobs/b.BJF");
  auto c = Job(test::Daily(9, 0, "SMTWTFS"), "/jobs/c.BJF");
  a.m_nState = b.m_nState = platform::JOB_STARTED;
  WriteList({a, b, c});
  m_scheduler.Startup();
  // Written after Startup so that the result reaches the jobs through the message and not through
  // the start-up rule.
  WriteResult("/jobs/a.BJF");
  EXPECT_EQ(m_scheduler.HandleMessage(platform::WM_SCHED_JOB_RESULT, platform::SCHED_MSG_KEY, platform::SCHED_MSG_KEY), 1u);
  const auto list = FileList();
  EXPECT_EQ(list[0].m_nState, platform::JOB_DONE);
  EXPECT_EQ(list[0].m_szLastResult.Get(), "Backup completed successfully.");
  EXPECT_EQ(list[0].m_szLogFile.Get(), "/r/Backup/a.txt");
  // This job was started as well, but the one result file names the other, so its own outcome can
  // no longer be known.
  EXPECT_EQ(list[1].m_nState, platform::JOB_LOST);
  EXPECT_EQ(list[1].m_szLastEnded.Get(), "Unknown");
  EXPECT_EQ(list[1].m_szLastResult.Get(), "Unknown");
  EXPECT_EQ(list[2].m_nState, platform::JOB_IDLE);
  // View Log of the lost job has no report; of the done one opens it.
  m_scheduler.ViewLog(1);
  m_scheduler.ViewLog(0);
  // The lost job was viewed first; the message is still the last one because viewing the done job
  // opened its report without any dialog.
  EXPECT_EQ(Messages().back(), kNoLogText);
  EXPECT_EQ(m_viewed, (std::vector<std::string>{"/r/Backup/a.txt"}));
}

TEST_F(SchedulerTest, UnreadableResultWarnsAndChangesNothing) {
  auto a = Job(test::Daily(9, 0, "SMTWTFS"), "/jobs/a.BJF");
  a.m_nState = platform::JOB_STARTED;
  WriteList({a});
  m_scheduler.Startup();
  // The content ends after a first text that differs from the one WriteResult uses, so
  // ReadJobResult fails and no job may be marked as done or lost.
  m_env.WriteFile("BackupResult.DAT", "\x0bQORBackup01");
  m_scheduler.TakeJobResult();
  EXPECT_EQ(Messages().back(), kResultErrorText);
  EXPECT_EQ(m_scheduler.Jobs()[0].prog.m_nState, platform::JOB_STARTED);
}

// One message with its two parameters and whether HandleMessage should accept it, that is, return
// 1.
struct KeyCase {
  uint32_t message, wParam, lParam;
  bool handled;
};

class SchedulerKeyTest : public SchedulerTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(SchedulerKeyTest, AddJobAndResultNeedTheKeyInBothParameters) {
  WriteList({});
  m_scheduler.Startup();
  // A valid hand-over record and result are both in place, so a refusal can come only from the
  // message check and not from a missing file.
  ASSERT_EQ(WriteHandOverRecord(m_dir, Job(test::Daily(9, 0, "SMTWTFS"), "/jobs/a.BJF")), 0u);
  WriteResult("/jobs/a.BJF");
  const auto& p = GetParam();
  EXPECT_EQ(m_scheduler.HandleMessage(p.message, p.wParam, p.lParam), p.handled ? 1u : 0u);
  // The return value alone would not show that a refused message left the list alone, so the saved
  // file is counted as well.
  if (p.message == platform::WM_SCHED_ADD_JOB) EXPECT_EQ(FileList().size(), p.handled ? 1u : 0u);
}

constexpr uint32_t K = platform::SCHED_MSG_KEY;
// Each half of the key is left out once for adding a job, a near miss is tried for the result, and
// an unknown message number is refused even with the right key.
INSTANTIATE_TEST_SUITE_P(Messages, SchedulerKeyTest,
                         ::testing::Values(KeyCase{platform::WM_SCHED_ADD_JOB, K, K, true},
                                           KeyCase{platform::WM_SCHED_ADD_JOB, K, 0, false},
                                           KeyCase{platform::WM_SCHED_ADD_JOB, 0, K, false},
                                           KeyCase{platform::WM_SCHED_JOB_RESULT, K, K, true},
                                           KeyCase{platform::WM_SCHED_JOB_RESULT, K, K + 1, false},
                                           KeyCase{platform::WM_SCHED_REMOVE_JOB, 0, 1, false},
                                           KeyCase{0x999, K, K, false}));

TEST_F(SchedulerTest, AddJobTwiceAddsTwoAndMissingHandOverAddsNone) {
  WriteList({});
  m_scheduler.Startup();
  // No hand-over file exists yet, so this call must leave the list empty without failing.
  m_scheduler.AddJobFromHandOver();
  EXPECT_EQ(FileList().size(), 0u);
  ASSERT_EQ(WriteHandOverRecord(m_dir, Job(test::Daily(9, 0, "SMTWTFS"), "/jobs/a.BJF")), 0u);
  m_scheduler.AddJobFromHandOver();
  // The same record is read again; there is no check for duplicates, so the list ends up with two
  // equal jobs.
  m_scheduler.AddJobFromHandOver();
  EXPECT_EQ(FileList().size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(m_dir + "KELM.SLR"));  // never deleted
}

TEST_F(SchedulerTest, RemoveAsksAndOnlyYesRemoves) {
  WriteList({Job(test::Daily(9, 0, "SMTWTFS"), "/jobs/a.BJF"), Job(test::Daily(9, 0, "SMTWTFS"), "/jobs/b.BJF")});
  m_scheduler.Startup();
  // Answers are queued before the call because Remove asks its question while it runs.
  m_host.QueueAnswer(MessageAnswer::kNo);
  m_scheduler.Remove(0);
  EXPECT_EQ(FileList().size(), 2u);
  m_host.QueueAnswer(MessageAnswer::kYes);
  m_scheduler.Remove(0);
  ASSERT_EQ(FileList().size(), 1u);
  // Checking which job is left proves that the index removed the first row and not just one of the
  // two.
  EXPECT_EQ(FileList()[0].m_szJobFile.Get(), "/jobs/b.BJF");
  EXPECT_EQ(Messages().back(), kRemoveQuestion);
  m_scheduler.Remove(5);  // no such row: nothing
  // Through the message no question is asked and no answer is queued. Row 1 is the only job left,
  // so it goes.
  EXPECT_EQ(m_scheduler.HandleMessage(platform::WM_SCHED_REMOVE_JOB, K, 1), 1u);
  // An empty list is saved as a file of zero bytes, not by deleting the file.
  EXPECT_EQ(std::filesystem::file_size(m_dir + "KELM.DAT"), 0u);
}

TEST_F(SchedulerTest, ViewLogOfANewJobOpensTheEmptyPath) {
  WriteList({Job(test::Daily(9, 0, "SMTWTFS"), "/jobs/a.BJF")});
  m_scheduler.Startup();
  m_scheduler.ViewLog(0);
  // A job that has not run is not lost, so no message replaces the viewer call, even though its
  // log path is empty.
  EXPECT_EQ(m_viewed, (std::vector<std::string>{""}));
}

// The state is kept apart from the record, so the same schedule can be tried as idle and as done.
struct TerminateCase {
  const char* name;
  CScheduleProg record;
  int state;
  bool warns;
};

class TerminateTest : public SchedulerTest, public ::testing::WithParamInterface<TerminateCase> {};

TEST_P(TerminateTest, WarnsWhileRunsAreToCome) {
  auto r = GetParam().record;
  r.m_nState = GetParam().state;
  // Two equal jobs would give two warnings if the loop did not stop at the first pending one.
  WriteList({r, r});
  m_scheduler.Startup();
  // Startup may already have asked about missed jobs, so only messages added after this point are
  // counted.
  const std::size_t before = Messages().size();
  EXPECT_EQ(m_scheduler.WarnBeforeTerminate(), GetParam().warns);
  EXPECT_EQ(Messages().size() - before, GetParam().warns ? 1u : 0u);  // once, however many jobs
}

// The clock stands at noon on June 20, 2026, which makes the December dates ahead and June 1 past.
// State 2 is done: it silences a one-time job even when its date is ahead, but not a weekly one.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TerminateTest,
    ::testing::Values(
        TerminateCase{"Daily", test::Daily(9, 0, "SMTWTFS"), 0, true},
        TerminateCase{"Weekly", test::Record(platform::SCHED_WEEKLY, 2026, 6, 7, 9, 0, 1), 2, true},
        TerminateCase{"Monthly", test::Record(platform::SCHED_MONTHLY, 2026, 6, 7, 9, 0), 0, true},
        TerminateCase{"OnceAhead", test::Record(platform::SCHED_ONCE, 2026, 12, 24, 21, 30), 0, true},
        TerminateCase{"OnceAheadDone", test::Record(platform::SCHED_ONCE, 2026, 12, 24, 21, 30), 2, false},
        TerminateCase{"OncePassed", test::Record(platform::SCHED_ONCE, 2026, 6, 1, 9, 0), 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SchedulerTest, MissedJobReportIsWrittenAndOffered) {
  // June 1 lies before the fixed clock and the job has no end time, so it is reported as missed.
  auto once = Job(test::Record(platform::SCHED_ONCE, 2026, 6, 1, 9, 0), "/jobs/a.BJF");
  WriteList({once});
  // Queued before Startup, because the question about the report is asked inside it.
  m_host.QueueAnswer(MessageAnswer::kYes);
  m_scheduler.Startup();
  EXPECT_EQ(Messages(), (std::vector<std::string>{kStatusQuestion}));
  EXPECT_EQ(m_viewed, (std::vector<std::string>{m_dir + "JobStatus.txt"}));
  EXPECT_TRUE(std::filesystem::exists(m_dir + "JobStatus.txt"));
}

TEST_F(SchedulerTest, NothingToReportLeavesAnOldReport) {
  m_env.WriteFile("JobStatus.txt", "old");
  // The only job is still ahead, so the report has no lines, and the scheduler neither asks nor
  // writes.
  WriteList({Job(test::Record(platform::SCHED_ONCE, 2026, 12, 24, 21, 30), "/jobs/a.BJF")});
  m_scheduler.Startup();
  EXPECT_TRUE(Messages().empty());
  std::vector<uint8_t> bytes;
  platform::ReadWholeFile(m_dir + "JobStatus.txt", bytes, 100);
  // The earlier report must keep its content; an empty report does not clear it.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "old");
}

TEST_F(SchedulerTest, AListThatCannotBeReadIsNeverSavedOver) {
  // A directory under the list's name makes reading fail with something other than "not found",
  // which is the refused case.
  std::filesystem::create_directory(m_dir + "KELM.DAT");
  m_scheduler.Startup();
  EXPECT_EQ(Messages().size(), 1u);
  ASSERT_EQ(WriteHandOverRecord(m_dir, Job(test::Daily(9, 0, "SMTWTFS"), "/jobs/a.BJF")), 0u);
  // The job is added in memory and Save is called, but it returns early because the list was
  // refused, so the path stays untouched.
  m_scheduler.AddJobFromHandOver();
  EXPECT_TRUE(std::filesystem::is_directory(m_dir + "KELM.DAT"));
}

}  // namespace
