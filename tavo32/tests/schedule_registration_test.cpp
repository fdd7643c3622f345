// Scheduling a job: the time reading, the weekly day, the record built from
// the answers, the log-on entry and the hand-over without a scheduler.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/host.h"
#include "platform/schedule_record.h"
#include "platform/test_support.h"
#include "tavo32/file_node.h"
#include "tavo32/job_document.h"
#include "tavo32/schedule_registration.h"

namespace {

using namespace tavo32;

// hour and minute are compared only when read is true, so the zeros in the refused rows are
// placeholders.
struct TimeCase {
  const char* text;
  bool read;
  int hour, minute;
};

class ScheduleTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ScheduleTimeTest, Reading) {
  // Both start at -1, a value no row expects, so a reading that reports success without setting
  // them fails the test.
  int h = -1, m = -1;
  EXPECT_EQ(ReadScheduleTime(GetParam().text, h, m), GetParam().read);
  if (GetParam().read) {
    EXPECT_EQ(h, GetParam().hour);
    EXPECT_EQ(m, GetParam().minute);
  }
}

// With a suffix, 12 AM becomes hour 0, 12 PM stays 12, and 7:05 pm becomes 7 + 12 = 19. Without
// one the text is taken as a 24-hour time. A bare "7" has no minutes and is refused.
INSTANTIATE_TEST_SUITE_P(Texts, ScheduleTimeTest,
                         ::testing::Values(TimeCase{"12:15 AM", true, 0, 15}, TimeCase{"12:15 PM", true, 12, 15},
                                           TimeCase{"7:05 pm", true, 19, 5}, TimeCase{"9:30 am", true, 9, 30},
                                           TimeCase{"21:30", true, 21, 30}, TimeCase{"0:00", true, 0, 0},
                                           TimeCase{"noon", false, 0, 0}, TimeCase{"7", false, 0, 0}));

// Weekdays count from Sunday = 0. today and day are days of the month.
struct WeeklyCase {
  int today, todayWeekday, selected, day;
};

class WeeklyDayTest : public ::testing::TestWithParam<WeeklyCase> {};

TEST_P(WeeklyDayTest, Formula) {
  EXPECT_EQ(WeeklyDay(GetParam().today, GetParam().todayWeekday, GetParam().selected), GetParam().day);
}

// The expected day is today + selected - todayWeekday, shifted by one week. The first row gives 3
// + 0 - 3 = 0, then 7; the last gives 1 + 0 - 6 = -5, then 2. When the weekday is today's, the
// shift alone decides: 15 goes to 22 and 16 to 9.
INSTANTIATE_TEST_SUITE_P(Days, WeeklyDayTest,
                         ::testing::Values(WeeklyCase{3, 3, 0, 7},      // Sunday chosen on Wednesday the 3rd
                                           WeeklyCase{20, 4, 4, 13},    // the same weekday on the 20th
                                           WeeklyCase{15, 0, 0, 22},    // 15 or less moves on a week
                                           WeeklyCase{16, 1, 1, 9},     // more than 15 moves back
                                           WeeklyCase{1, 6, 0, 2}));

class ScheduleRecordBuildTest : public ::testing::Test {
 protected:
  // The clock is fixed at Wednesday 3 June 2026, 14:07:09, so expected dates don't depend on when
  // the tests run.
  ScheduleRecordBuildTest() {
    m_doc.m_strTitle = "Weekly.BJF";
    m_doc.m_strPathName = "/home/me/Weekly.BJF";
    m_doc.m_strBackupFileName = "Weekly_260620_120000.NBF";
    m_now.year = 2026;
    m_now.month = 6;
    m_now.day = 3;
    m_now.weekday = 3;
    m_now.hour = 14;
    m_now.minute = 7;
    m_now.second = 9;
  }
  platform::CScheduleProg Build(const ScheduleAnswers& a) {
    platform::CScheduleProg r;
    // EXPECT is used because an ASSERT macro can't return from a function that has a result. After
    // a failure the caller still gets r and goes on checking it.
    EXPECT_TRUE(BuildScheduleRecord(m_doc, a, m_now, "/opt/arvesta/", r));
    return r;
  }
  CTavo32Doc m_doc;
  platform::LocalTime m_now;
};

TEST_F(ScheduleRecordBuildTest, OnceRecordIsZeroFilledWithEveryField) {
  ScheduleAnswers a;
  a.timeText = "9:30 PM";
  a.year = 2026;
  a.month = 12;
  a.day = 24;
  const auto r = Build(a);
  EXPECT_EQ(r.m_szName.Get(), "Arvesta: Weekly.BJF");
  EXPECT_EQ(r.m_szProgram.Get(), "/opt/arvesta/tavo32");
  EXPECT_EQ(r.m_szJobFile.Get(), "/home/me/Weekly.BJF");
  EXPECT_EQ(r.m_szLastStarted.Get(), "Never");
  EXPECT_EQ(r.m_szLastEnded.Get(), "Never");
  // The weekday field counts from Sunday = 1. Its 4 is the Wednesday of m_now, not the weekday of
  // the chosen 24 December, which is a Thursday.
  EXPECT_EQ(std::vector<int>({r.m_nYear, r.m_nMonth, r.m_nDay, r.m_nWeekday, r.m_nHour, r.m_nMinute, r.m_nReserved}),
            std::vector<int>({2026, 12, 24, 4, 21, 30, 0}));
  // The Set fields hold the moment of scheduling, taken from m_now, apart from the start date
  // above.
  EXPECT_EQ(std::vector<int>({r.m_nSetYear, r.m_nSetMonth, r.m_nSetDay, r.m_nSetHour, r.m_nSetMinute, r.m_nSetSecond}),
            std::vector<int>({2026, 6, 3, 14, 7, 9}));
  std::vector<uint8_t> bytes(platform::kScheduleRecordSize);
  platform::EncodeScheduleRecord(r, bytes.data());
  // "Never" takes five letters and a terminating zero, hence the 6. The rest of that 260-byte
  // field must be zero too, so no stray memory reaches the record.
  for (std::size_t i = 1048 + 6; i < 1308; ++i) ASSERT_EQ(bytes[i], 0) << i;  // after "Never"
  for (std::size_t i = 1568; i < 2088; ++i) ASSERT_EQ(bytes[i], 0) << i;      // result and log file empty
}

// name becomes part of the test's name, so it must be unique and hold no spaces or punctuation.
struct KindCase {
  const char* name;
  ScheduleAnswers answers;
  int year, month, day, weekday, hour, minute;
};

// The parameter comes in through WithParamInterface because the fixture already derives from Test;
// TestWithParam would add a second Test base.
class ScheduleKindTest : public ScheduleRecordBuildTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ScheduleKindTest, DateFields) {
  const auto r = Build(GetParam().answers);
  const auto& p = GetParam();
  // The type is expected to equal the kind asked for even in the rows where date and time fall
  // back to now.
  EXPECT_EQ(std::vector<int>({r.m_nType, r.m_nYear, r.m_nMonth, r.m_nDay, r.m_nWeekday, r.m_nHour, r.m_nMinute}),
            std::vector<int>({p.answers.kind, p.year, p.month, p.day, p.weekday, p.hour, p.minute}));
}

ScheduleAnswers Answers(int kind, const char* time, int year = 0, int month = 0, int day = 0, int weekday = 0) {
  ScheduleAnswers a;
  a.kind = kind;
  a.timeText = time;
  a.year = year;
  a.month = month;
  a.day = day;
  a.weekday = weekday;
  return a;
}

// A refused date or time replaces both with now: month 13 gives 3 June 14:07 although "9:30 PM" is
// readable. The day is held to 31 whatever the month, so 31 February stays while day 32 falls
// back. An hour of 25 is kept as read. Daily and monthly records take the year and month from
// m_now, and only the weekly row stores the chosen weekday, Sunday 0 as 1.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ScheduleKindTest,
    ::testing::Values(
        KindCase{"Daily", Answers(platform::SCHED_DAILY, "10:00 PM"), 2026, 6, 3, 4, 22, 0},
        KindCase{"WeeklySunday", Answers(platform::SCHED_WEEKLY, "9:00 AM", 0, 0, 0, 0), 2026, 6, 7, 1, 9, 0},
        KindCase{"Monthly", Answers(platform::SCHED_MONTHLY, "8:00 AM", 0, 0, 15), 2026, 6, 15, 4, 8, 0},
        KindCase{"OnceFebruary31Kept", Answers(platform::SCHED_ONCE, "9:30 PM", 2026, 2, 31), 2026, 2, 31, 4, 21, 30},
        KindCase{"OnceMonth13IsNow", Answers(platform::SCHED_ONCE, "9:30 PM", 2026, 13, 1), 2026, 6, 3, 4, 14, 7},
        KindCase{"OnceYear1899IsNow", Answers(platform::SCHED_ONCE, "9:30 PM", 1899, 1, 1), 2026, 6, 3, 4, 14, 7},
        KindCase{"MonthlyDay32IsNow", Answers(platform::SCHED_MONTHLY, "9:30 PM", 0, 0, 32), 2026, 6, 3, 4, 14, 7},
        KindCase{"UnreadableTimeIsNow", Answers(platform::SCHED_DAILY, "soon"), 2026, 6, 3, 4, 14, 7},
        KindCase{"HourOutOfRangeKept", Answers(platform::SCHED_DAILY, "25:00"), 2026, 6, 3, 4, 25, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScheduleRecordBuildTest, DailyCarriesTheDayWordsAndTooLongAPathIsRefused) {
  auto a = Answers(platform::SCHED_DAILY, "10:00 PM");
  a.days = {0, 1, 0, 1, 0, 0, 0};
  const auto r = Build(a);
  EXPECT_EQ(r.m_nReserved, 1);
  EXPECT_EQ(r.m_bDays, a.days);
  // The path is now 301 characters long. The build must refuse it rather than cut it short, and
  // name the job file in the reason.
  m_doc.m_strPathName = "/" + std::string(300, 'x');
  platform::CScheduleProg out;
  std::string why;
  EXPECT_FALSE(BuildScheduleRecord(m_doc, a, m_now, "/opt/", out, &why));
  EXPECT_NE(why.find("job file"), std::string::npos);
}

TEST(ScheduleCheckTest, BackupNameAndSelectionAreChecked) {
  platform::CScriptedHost host;
  CTavo32Doc doc;
  doc.m_strBackupFileName = "";
  EXPECT_FALSE(CheckSchedulable(doc, host));
  // With a name set, the check gets as far as the selection, which is empty in a new document.
  doc.m_strBackupFileName = "a.NBF";
  EXPECT_FALSE(CheckSchedulable(doc, host));
  // The count must hold before the second text is indexed, so this one is an ASSERT.
  ASSERT_EQ(host.Texts().size(), 2u);
  EXPECT_EQ(host.Texts()[1], "No file from the selected file set needs to be backed up.");
}

TEST(ScheduleAutostartTest, DesktopEntryQuotesThePathAndRunsSilently) {
  platform::CTestEnvironment env;
  // The folder name contains a space, so the path must be quoted in the entry to stay one
  // argument.
  ASSERT_TRUE(RegisterSchedulerAutostart("/opt/QOR Arvesta/kelm32"));
  ASSERT_TRUE(RegisterSchedulerAutostart("/opt/QOR Arvesta/kelm32"));  // written again on every OK
  std::vector<uint8_t> bytes;
  ASSERT_EQ(platform::ReadWholeFile(env.Path("config/autostart/kelm32.desktop"), bytes, 4096), 0u);
  const std::string text(bytes.begin(), bytes.end());
  // The line breaks at both ends pin the whole Exec line: -s stands outside the quotes and nothing
  // follows it.
  EXPECT_NE(text.find("\nExec=\"/opt/QOR Arvesta/kelm32\" -s\n"), std::string::npos) << text;
}

TEST(ScheduleHandOverTest, NoSchedulerAndNoProgramWritesTheRecordAndShowsTheCode) {
  platform::CTestEnvironment env;
  env.MakeFolder("run");
  // The runtime directory points at an empty folder, which keeps a scheduler running in the user's
  // own session out of the test.
  env.Save("XDG_RUNTIME_DIR", env.Path("run"));
  platform::CScriptedHost host;
  platform::CScheduleProg r;
  r.m_szName.Set("Arvesta: x");
  const auto out = HandOverSchedule(env.Root().string() + "/", r, env.Path("no-such-kelm32"), host);
  // The record is written even though the launch fails, so the schedule is on disk regardless.
  // Code 2 is the system's "no such file" error for the missing program.
  EXPECT_TRUE(out.written);
  EXPECT_FALSE(out.started);
  EXPECT_FALSE(out.delivered);
  EXPECT_EQ(host.Texts(), (std::vector<std::string>{"Failed to launch the Scheduler program; error code = 2."}));
  // The new file is exactly one record long, with no header before it.
  EXPECT_EQ(std::filesystem::file_size(env.Path("KELM.SLR")), platform::kScheduleRecordSize);
  EXPECT_FALSE(NotifySchedulerOfResult());
}

}  // namespace
