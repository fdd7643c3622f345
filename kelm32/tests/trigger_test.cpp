// The time rules against a fixed clock in a zone with daylight saving time.
#include <gtest/gtest.h>

#include "kelm32/trigger.h"
#include "test_util.h"

namespace {

using namespace kelm32;
using namespace kelm32::test;
using platform::CScheduleProg;

struct DueCase {
  const char* name;
  CScheduleProg record;
  int64_t now;
  bool due;
};

// Holds one record of each kind against clock times on and just off its schedule. Building the
// rows calls At, which sets the time zone on its first use, so the table does not depend on any
// test having run.
std::vector<DueCase> DueCases() {
  const auto once = Record(platform::SCHED_ONCE, 2026, 12, 24, 21, 30);
  // Position 0 of the day text is Sunday, so this means Monday and Wednesday, the 21st and 23rd of
  // December 2026. Daily dates its record 1 January, which shows that the date takes no part in
  // the match.
  const auto daily = Daily(21, 30, "-M-W---");
  // The weekday field counts from 1 for Sunday, unlike the day flags of a daily job, which start
  // at index 0. The job is due again on the 27th, so the stored date does not limit it.
  const auto weekly = Record(platform::SCHED_WEEKLY, 2026, 12, 20, 9, 0, 1);
  // Only the day of the month and the time count: the job is also due on 15 January 2027, in
  // another month and year.
  const auto monthly = Record(platform::SCHED_MONTHLY, 2026, 12, 15, 8, 0);
  // Copying the one-time job keeps its date and time, so at the minute where that job is due only
  // the unknown kind can make the answer false.
  auto other = once;
  other.m_nType = 7;
  return {
      {"OnceAtItsMinute", once, At(2026, 12, 24, 21, 30, 0), true},
      {"OnceSecondsDoNotMatter", once, At(2026, 12, 24, 21, 30, 59), true},
      {"OnceNextMinute", once, At(2026, 12, 24, 21, 31), false},
      {"OnceOtherYear", once, At(2027, 12, 24, 21, 30), false},
      {"OnceOtherDay", once, At(2026, 12, 25, 21, 30), false},
      {"DailyMonday", daily, At(2026, 12, 21, 21, 30), true},
      {"DailyTuesdayNotListed", daily, At(2026, 12, 22, 21, 30), false},
      {"DailyWednesday", daily, At(2026, 12, 23, 21, 30), true},
      {"DailyOtherMinute", daily, At(2026, 12, 21, 21, 29), false},
      {"WeeklySunday", weekly, At(2026, 12, 20, 9, 0), true},
      {"WeeklyNextSunday", weekly, At(2026, 12, 27, 9, 0), true},
      {"WeeklyMonday", weekly, At(2026, 12, 21, 9, 0), false},
      {"MonthlyFifteenth", monthly, At(2026, 12, 15, 8, 0), true},
      {"MonthlyNextYear", monthly, At(2027, 1, 15, 8, 0), true},
      {"MonthlySixteenth", monthly, At(2026, 12, 16, 8, 0), false},
      {"OtherKindNever", other, At(2026, 12, 24, 21, 30), false},
      // February 31 rolls into March 3 when formatted, but the fields never
      // match a day on the clock.
      {"February31NotOnMarch3", Record(platform::SCHED_ONCE, 2026, 2, 31, 21, 30), At(2026, 3, 3, 21, 30), false},
  };
}

class DueTest : public ::testing::TestWithParam<DueCase> {};

TEST_P(DueTest, MatchesTheMinute) { EXPECT_EQ(IsDue(GetParam().record, GetParam().now), GetParam().due); }

INSTANTIATE_TEST_SUITE_P(Kinds, DueTest, ::testing::ValuesIn(DueCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Minutes in which each kind is due, tested minute by minute over two weeks.
struct SweepCase {
  const char* name;
  CScheduleProg record;
  // The total over the whole sweep, not a count per day.
  int dueMinutes;
};

class DueSweepTest : public ::testing::TestWithParam<SweepCase> {};

TEST_P(DueSweepTest, DueOncePerScheduledDay) {
  int due = 0;
  // The end is exclusive, so the sweep covers 14 days of 1440 minutes, from Monday the 14th to
  // Sunday the 27th. That holds two of each weekday: Monday and Wednesday give 4, Saturday alone
  // gives 2. No clock change falls in this span, and each due minute adds one.
  for (int64_t t = At(2026, 12, 14); t < At(2026, 12, 28); t += 60) due += IsDue(GetParam().record, t);
  EXPECT_EQ(due, GetParam().dueMinutes);
}

INSTANTIATE_TEST_SUITE_P(
    TwoWeeks, DueSweepTest,
    ::testing::Values(SweepCase{"DailyEveryDay", Daily(22, 0, "SMTWTFS"), 14},
                      SweepCase{"DailyMondayWednesday", Daily(22, 0, "-M-W---"), 4},
                      SweepCase{"DailyNoDay", Daily(22, 0, "-------"), 0},
                      SweepCase{"WeeklyEachWeekday", Record(platform::SCHED_WEEKLY, 2026, 12, 19, 6, 15, 7), 2},
                      SweepCase{"MonthlyOnce", Record(platform::SCHED_MONTHLY, 2026, 12, 20, 0, 0), 1},
                      SweepCase{"OncePassed", Record(platform::SCHED_ONCE, 2026, 12, 1, 12, 0), 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DueDaylightSavingTest, SkippedMinuteIsNotDueThatDayAndRepeatedMinuteShowsTwice) {
  // 02:30 lies inside the hour that is skipped in March and repeated in October.
  const auto job = Daily(2, 30, "SMTWTFS");
  // 29 March 2026: 02:00 to 02:59 do not exist.
  int spring = 0;
  // The loop steps through elapsed time, not through local clock fields. This day has 23 hours,
  // and the step after 01:59 lands on 03:00, so no step shows 02:30.
  for (int64_t t = At(2026, 3, 29, 0, 0); t < At(2026, 3, 30, 0, 0); t += 60) spring += IsDue(job, t);
  EXPECT_EQ(spring, 0);
  // 25 October 2026: 02:00 to 02:59 come twice; the due test sees both (the
  // runner starts the job once, see SchedulerTest).
  int autumn = 0;
  // This day has 25 hours, or 1500 steps. 02:30 comes first in summer time and again 60 steps
  // later in standard time, hence two hits.
  for (int64_t t = At(2026, 10, 25, 0, 0); t < At(2026, 10, 26, 0, 0); t += 60) autumn += IsDue(job, t);
  EXPECT_EQ(autumn, 2);
}

struct TextCase {
  const char* name;
  CScheduleProg record;
  const char* text;
};

class FormatScheduleTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(FormatScheduleTextTest, Text) { EXPECT_EQ(FormatScheduleText(GetParam().record), GetParam().text); }

// The comma and space after the last day of a daily job are part of the text. Hours are on the
// twelve-hour clock, so 0:05 reads 12:05 AM. A year that gives no valid time yields a fixed phrase
// in place of the time and date.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FormatScheduleTextTest,
    ::testing::Values(
        TextCase{"Once", Record(platform::SCHED_ONCE, 2000, 3, 5, 21, 30), "Once, 09:30 PM, March 05, 2000"},
        TextCase{"Daily", Daily(22, 0, "-M---F-"), "Daily, 10:00 PM, every Monday, Friday, "},
        TextCase{"DailyEveryDay", Daily(0, 5, "SMTWTFS"),
                 "Daily, 12:05 AM, every Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, "},
        TextCase{"Weekly", Record(platform::SCHED_WEEKLY, 2026, 6, 7, 9, 0, 1), "Weekly, 09:00 AM, every Sunday"},
        TextCase{"Monthly", Record(platform::SCHED_MONTHLY, 2026, 6, 5, 8, 0), "Monthly, 08:00 AM, on day 05"},
        TextCase{"February31", Record(platform::SCHED_ONCE, 2026, 2, 31, 21, 30), "Once, 09:30 PM, March 03, 2026"},
        TextCase{"AbsurdYear", Record(platform::SCHED_ONCE, 2000000000, 1, 1, 0, 0), "Once, (no valid time)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReferenceCase {
  const char* name;
  const char* lastEnded;
  int setYear, setMonth, setDay;
  int64_t expected;
};

class ReferenceTimeTest : public ::testing::TestWithParam<ReferenceCase> {};

// The time the job last ended is the reference when its text can be read as a date. Otherwise the
// date and time the job was set are used.
TEST_P(ReferenceTimeTest, Time) {
  auto r = Daily(22, 0, "SMTWTFS");
  r.m_szLastEnded.Set(GetParam().lastEnded);
  r.m_nSetYear = GetParam().setYear;
  r.m_nSetMonth = GetParam().setMonth;
  r.m_nSetDay = GetParam().setDay;
  // No last-ended text in the table has the time 08:09:10, so the expected value shows which of
  // the two sources was used.
  r.m_nSetHour = 8;
  r.m_nSetMinute = 9;
  r.m_nSetSecond = 10;
  EXPECT_EQ(GetReferenceTime(r), GetParam().expected);
}

// Dates in the texts are month first: 01/02/00 is 2 January 2000. 12 AM is hour 0 and 12 PM stays
// 12. In the set date, two-digit years up to 36 fall in the 2000s and 37 in the 1900s, while month
// 13 and day 0 both become 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReferenceTimeTest,
    ::testing::Values(ReferenceCase{"EvenigPm", "01/02/00 11:05:07 PM", 2026, 1, 1, At(2000, 1, 2, 23, 5, 7)},
                      ReferenceCase{"MidnightAm", "01/02/00 12:00:00 AM", 2026, 1, 1, At(2000, 1, 2, 0, 0, 0)},
                      ReferenceCase{"NoonPm", "01/02/00 12:30:00 PM", 2026, 1, 1, At(2000, 1, 2, 12, 30, 0)},
                      ReferenceCase{"LowerCaseMarker", "6/3/26 10:05:00 pm", 2026, 1, 1, At(2026, 6, 3, 22, 5, 0)},
                      ReferenceCase{"NeverTakesCreation", "Never", 2026, 5, 6, At(2026, 5, 6, 8, 9, 10)},
                      ReferenceCase{"UnknownTakesCreation", "Unknown", 2026, 5, 6, At(2026, 5, 6, 8, 9, 10)},
                      ReferenceCase{"EmptyTakesCreation", "", 2026, 5, 6, At(2026, 5, 6, 8, 9, 10)},
                      ReferenceCase{"FailedTakesCreation", "Failed", 2026, 5, 6, At(2026, 5, 6, 8, 9, 10)},
                      ReferenceCase{"RepairedDate", "Never", 99, 13, 0, At(1999, 1, 1, 8, 9, 10)},
                      ReferenceCase{"Year36Is2036", "Never", 36, 1, 1, At(2036, 1, 1, 8, 9, 10)},
                      ReferenceCase{"Year37Is1937", "Never", 37, 1, 1, At(1937, 1, 1, 8, 9, 10)}),
    [](const auto& info) { return std::string(info.param.name); });

// Takes the record by value, so the caller's record keeps its own last-ended text.
CScheduleProg Ended(CScheduleProg r, const char* ended) {
  r.m_szLastEnded.Set(ended);
  return r;
}

TEST(JobStatusReportTest, EveryKindAgainstItsGoldenText) {
  const auto once = Record(platform::SCHED_ONCE, 2026, 6, 1, 9, 0);
  auto onceDone = once;
  // Differs from the job above only in its state, and the expected text has a single block for the
  // two.
  onceDone.m_nState = platform::JOB_DONE;
  // From 4 to 19 June 16 runs were missed, as the run of the 20th is still ahead at noon. The two
  // earliest are listed by date and the other 14 make the 2 entire weeks.
  const auto daily = Ended(Daily(22, 0, "SMTWTFS"), "06/03/26 10:05:00 PM");
  // The one missed Sunday, 14 June, falls within the entire week that is reported, so no single
  // date is listed.
  const auto dailySundays = Ended(Daily(22, 0, "S------"), "06/10/26 10:05:00 PM");
  // Ended exactly seven days before now, which is just enough for one week.
  const auto weekly = Ended(Record(platform::SCHED_WEEKLY, 2026, 6, 7, 9, 0, 1), "06/13/26 12:00:00 PM");
  // One hour short of seven days, so the job gets no block, although its run of Sunday 14 June was
  // missed as well.
  const auto weeklyRecent = Ended(Record(platform::SCHED_WEEKLY, 2026, 6, 7, 9, 0, 1), "06/13/26 01:00:00 PM");
  // With now at 20 March, the runs of 15 February and 15 March were missed, which gives 2 months.
  const auto monthly = Ended(Record(platform::SCHED_MONTHLY, 2026, 1, 15, 22, 0), "01/15/26 10:30:00 PM");
  const auto monthlyNow = At(2026, 3, 20, 12, 0);
  const int64_t now = At(2026, 6, 20, 12, 0);

  const std::string sep = kReportSeparator;
  const std::string every = "every Sunday, Monday, Tuesday, Wednesday, Thursday, Friday, Saturday, ";
  const std::string lead = "\tThis job was not completed (or not completed successfully) for the last ";
  const std::string expected =
      "Start Report Jobs Status\n" + sep + "\n" +
      "\tJob Name: Arvesta: Weekly\n\tScheduled: Once, 09:00 AM, June 01, 2026\n\n"
      "\tThe scheduled time for this job has passed, the job is never completed.\n" + sep + "\n" +
      "\tJob Name: Arvesta: Weekly\n\tScheduled: Daily, 10:00 PM, " + every + "\n\n"
      "\tThis job was not completed on: 10:00 PM, Thursday, June 04, 2026\n"
      "\tThis job was not completed on: 10:00 PM, Friday, June 05, 2026\n"
      "\tAnd\n" + lead + "2 entire week(s) (from now)\n" + sep + "\n" +
      "\tJob Name: Arvesta: Weekly\n\tScheduled: Daily, 10:00 PM, every Sunday, \n\n" +
      lead + "1 entire week(s) (from now)\n" + sep + "\n" +
      "\tJob Name: Arvesta: Weekly\n\tScheduled: Weekly, 09:00 AM, every Sunday\n\n" +
      lead + "1 week(s) (from now)\n" + sep + "\n" +
      "End Report Jobs Status\n";
  // Blocks come in the order of the list. Six jobs go in and four blocks come out, since the done
  // job and the recent weekly one add nothing.
  EXPECT_EQ(JobStatusText(BuildJobStatusReport({&once, &onceDone, &daily, &dailySundays, &weekly, &weeklyRecent}, now)),
            expected);

  EXPECT_EQ(JobStatusText(BuildJobStatusReport({&monthly}, monthlyNow)),
            "Start Report Jobs Status\n" + sep + "\n" +
                "\tJob Name: Arvesta: Weekly\n\tScheduled: Monthly, 10:00 PM, on day 15\n\n" + lead +
                "2 month(s) (from now)\n" + sep + "\n" + "End Report Jobs Status\n");
}

TEST(JobStatusReportTest, NothingToReportGivesNoLines) {
  const int64_t now = At(2026, 6, 20, 12, 0);
  const auto future = Record(platform::SCHED_ONCE, 2026, 7, 1, 9, 0);
  // Ran yesterday evening, due again this evening.
  const auto daily = Ended(Daily(22, 0, "SMTWTFS"), "06/19/26 10:05:00 PM");
  // Clock set back: the reference lies after now.
  const auto ahead = Ended(Record(platform::SCHED_WEEKLY, 2026, 6, 7, 9, 0, 1), "06/20/27 10:05:00 PM");
  // The result has no lines at all, so the start and end lines appear only when some job is
  // reported.
  EXPECT_TRUE(BuildJobStatusReport({&future, &daily, &ahead}, now).empty());
  EXPECT_TRUE(BuildJobStatusReport({}, now).empty());
}

// No time limit is checked. A search through missed runs that was not bounded would show up as a
// test that hangs.
TEST(JobStatusReportTest, AbsurdFieldsEndQuickly) {
  auto r = Daily(-1000000, -1000000, "SMTWTFS");
  r.m_nSetYear = -1000000;
  auto m = Record(platform::SCHED_MONTHLY, 2026, 1, -1000000, 0, 0);
  // Record leaves the last-ended text at Never, so the reference comes from the set date, and 1990
  // puts decades between it and now.
  m.m_nSetYear = 1990;
  auto lines = BuildJobStatusReport({&r, &m}, At(2026, 6, 20, 12, 0));
  // Asks only that something is reported, since the wording for such fields is not laid down here.
  EXPECT_FALSE(lines.empty());
}

}  // namespace
