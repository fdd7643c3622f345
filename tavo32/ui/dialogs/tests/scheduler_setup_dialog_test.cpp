// Scheduler Setup and Which Days driven through their radios, lists, spins
// and boxes: the layout of each kind, the record handed over (Weekly on
// Sunday chosen on Wednesday the 3rd, the 12-hour times, Once), Which Days
// with no day ticked and reopened with every day ticked, the checks before.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "dialog_test_support.h"
#include "platform/host.h"
#include "tavo32/job_document.h"
#include "ui/dialogs/scheduler_setup_dialog.h"

namespace {

using namespace dialog_test;
using namespace tavo32::ui;

// Wednesday, March 3rd 2027, 9:05 PM.
platform::LocalTime Wednesday3rd() {
  platform::LocalTime t;
  t.year = 2027;
  t.month = 3;
  t.day = 3;
  t.hour = 21;
  t.minute = 5;
  // Counted from Sunday as 0, so Wednesday is 3. The record handed over counts differently: Sunday
  // is 1 there.
  t.weekday = 3;
  return t;
}

// Puts a job with a title and a path next to a clock that stands still, so the dates and times
// expected below can be fixed numbers. What the dialog hands over is collected in m_handedOver.
class SchedulerSetupTest : public ::testing::Test {
 protected:
  SchedulerSetupTest() {
    App();
    m_job.m_strTitle = "Weekly.BJF";
    m_job.m_strPathName = "/home/me/Weekly.BJF";
  }
  // The first hook is the clock and the last receives the finished record, which is copied into
  // m_handedOver, so nothing is really scheduled. That last hook keeps `this` and must not outlive
  // the fixture.
  SchedulerSetupHooks Hooks() {
    return {[] { return Wednesday3rd(); }, "/opt/arvesta/",
            [this](const platform::CScheduleProg& r) { m_handedOver.push_back(r); }};
  }
  // Compares the whole text, so "on" does not find "on the day". Null when there is no such label.
  QLabel* Label(QWidget* w, const char* text) {
    for (auto* l : w->findChildren<QLabel*>()) if (l->text() == text) return l;
    return nullptr;
  }
  // Clears the field first and then types key by key, so the text passes through the edit's own
  // input handling.
  void SetTime(CSchedulerSetupDlg& dlg, const char* text) {
    dlg.TimeEdit()->clear();
    QTest::keyClicks(dlg.TimeEdit(), text);
  }
  tavo32::CTavo32Doc m_job;
  platform::CScriptedHost m_host;
  std::vector<platform::CScheduleProg> m_handedOver;
};

TEST_F(SchedulerSetupTest, OpensForOnceWithToday) {
  CSchedulerSetupDlg dlg(m_job, m_host, Hooks());
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Scheduler Setup");
  EXPECT_TRUE(dlg.KindRadio(platform::SCHED_ONCE)->isChecked());
  // The clock's 21:05 is shown on the 12-hour clock: 21 - 12 = 9, PM.
  EXPECT_EQ(dlg.TimeEdit()->text(), "9:05 PM");
  EXPECT_EQ(dlg.MonthList()->count(), 12);
  EXPECT_EQ(dlg.MonthList()->currentText(), "March");
  // The item's data is the month's number counted from 1, so the name shown can differ from what
  // is stored.
  EXPECT_EQ(dlg.MonthList()->currentData().toInt(), 3);
  EXPECT_EQ(dlg.YearSpin()->value(), 2027);
  EXPECT_EQ(dlg.YearSpin()->minimum(), 1980);
  EXPECT_EQ(dlg.YearSpin()->maximum(), 2036);
  EXPECT_EQ(dlg.DaySpin()->value(), 3);
  Screenshot(&dlg, "scheduler_setup_once");
}

// Which groups of controls a kind shows. The day spin has a flag of its own because Once and
// Monthly share it.
struct LayoutCase {
  int kind;
  bool once, day, weekly, monthly, whichDays;
  const char* screenshot;
};

class SchedulerLayoutTest : public SchedulerSetupTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(SchedulerLayoutTest, ControlsOfTheKind) {
  const LayoutCase& c = GetParam();
  CSchedulerSetupDlg dlg(m_job, m_host, Hooks());
  dlg.show();
  // For kind 0 this presses the radio that is already checked, which must leave the layout as it
  // was.
  Press(dlg.KindRadio(c.kind));
  EXPECT_TRUE(dlg.TimeEdit()->isVisible());
  EXPECT_EQ(Label(&dlg, "on")->isVisible(), c.once);
  EXPECT_EQ(dlg.MonthList()->isVisible(), c.once);
  EXPECT_EQ(dlg.YearSpin()->isVisible(), c.once);
  EXPECT_EQ(dlg.DaySpin()->isVisible(), c.day);
  EXPECT_EQ(Label(&dlg, "every")->isVisible(), c.weekly);
  EXPECT_EQ(dlg.WeekdayList()->isVisible(), c.weekly);
  EXPECT_EQ(Label(&dlg, "on the day")->isVisible(), c.monthly);
  EXPECT_EQ(Label(&dlg, "of each month")->isVisible(), c.monthly);
  // The Which Days button is compared by enabled and not by visible, unlike the other controls.
  EXPECT_EQ(dlg.WhichDaysButton()->isEnabled(), c.whichDays);
  Screenshot(&dlg, c.screenshot);
}

// Each row gives the kind, then the flags once, day, weekly, monthly and whichDays. Monthly, for
// example, has day and monthly set and once clear: a day spin without month and year.
INSTANTIATE_TEST_SUITE_P(Kinds, SchedulerLayoutTest,
                         ::testing::Values(LayoutCase{0, true, true, false, false, false, "scheduler_setup_once"},
                                           LayoutCase{1, false, false, false, false, true, "scheduler_setup_daily"},
                                           LayoutCase{2, false, false, true, false, false, "scheduler_setup_weekly"},
                                           LayoutCase{3, false, true, false, true, false,
                                                      "scheduler_setup_monthly"}));

TEST_F(SchedulerSetupTest, WeeklyOnSundayChosenOnWednesdayThe3rd) {
  CSchedulerSetupDlg dlg(m_job, m_host, Hooks());
  dlg.show();
  Press(dlg.KindRadio(platform::SCHED_WEEKLY));
  // Choosing Weekly starts on the weekday of today's date.
  EXPECT_EQ(dlg.WeekdayList()->currentText(), "Wednesday");
  dlg.WeekdayList()->setFocus();
  // Home moves to the first entry of the list, Sunday, by the keyboard as a person would do it.
  QTest::keyClick(dlg.WeekdayList(), Qt::Key_Home);
  EXPECT_EQ(dlg.WeekdayList()->currentText(), "Sunday");
  ClickBox(&dlg, QDialogButtonBox::Ok);
  ASSERT_EQ(m_handedOver.size(), 1u);
  const auto& r = m_handedOver[0];
  EXPECT_EQ(r.m_nType, platform::SCHED_WEEKLY);
  // The date is that of the next Sunday: from Wednesday the 3rd it is four days on, 3 + 4 = 7,
  // still in March 2027.
  EXPECT_EQ(r.m_nDay, 7);
  EXPECT_EQ(r.m_nWeekday, 1);
  EXPECT_EQ(r.m_nMonth, 3);
  EXPECT_EQ(r.m_nYear, 2027);
  EXPECT_EQ(r.m_nHour, 21);
  EXPECT_EQ(r.m_nMinute, 5);
  // The name is made from the job's title behind a fixed prefix, while the job file is the full
  // path.
  EXPECT_EQ(r.m_szName.Get(), "Arvesta: Weekly.BJF");
  EXPECT_EQ(r.m_szJobFile.Get(), "/home/me/Weekly.BJF");
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// The text typed into the time field and the time on the 24-hour clock that the record must hold.
struct TimeCase {
  const char* typed;
  int hour, minute;
};

class SchedulerTimeTest : public SchedulerSetupTest, public ::testing::WithParamInterface<TimeCase> {};

TEST_P(SchedulerTimeTest, TypedTimeOnTheTwelveHourClock) {
  CSchedulerSetupDlg dlg(m_job, m_host, Hooks());
  dlg.show();
  // Uses Monthly, so the time is also seen to reach the record for a kind other than the one the
  // dialog opens with.
  Press(dlg.KindRadio(platform::SCHED_MONTHLY));
  SetTime(dlg, GetParam().typed);
  ClickBox(&dlg, QDialogButtonBox::Ok);
  ASSERT_EQ(m_handedOver.size(), 1u);
  EXPECT_EQ(m_handedOver[0].m_nType, platform::SCHED_MONTHLY);
  EXPECT_EQ(m_handedOver[0].m_nHour, GetParam().hour);
  EXPECT_EQ(m_handedOver[0].m_nMinute, GetParam().minute);
}

// Twelve is the special hour: 12:15 AM becomes 0:15 and 12:15 PM stays 12:15. 7:05 pm gives 7 + 12
// = 19, with small letters accepted, and 21:30 without AM or PM is taken as it stands.
INSTANTIATE_TEST_SUITE_P(Times, SchedulerTimeTest,
                         ::testing::Values(TimeCase{"12:15 AM", 0, 15}, TimeCase{"12:15 PM", 12, 15},
                                           TimeCase{"7:05 pm", 19, 5}, TimeCase{"21:30", 21, 30}));

TEST_F(SchedulerSetupTest, OnceTakesTheChosenDate) {
  CSchedulerSetupDlg dlg(m_job, m_host, Hooks());
  dlg.show();
  dlg.MonthList()->setFocus();
  // End moves to the last entry, December, which the record holds as 12.
  QTest::keyClick(dlg.MonthList(), Qt::Key_End);
  // Selects the old number so that the typed digits replace it instead of being added to it. The
  // year below needs the same.
  dlg.DaySpin()->selectAll();
  QTest::keyClicks(dlg.DaySpin(), "24");
  dlg.YearSpin()->selectAll();
  QTest::keyClicks(dlg.YearSpin(), "2030");
  ClickBox(&dlg, QDialogButtonBox::Ok);
  ASSERT_EQ(m_handedOver.size(), 1u);
  EXPECT_EQ(m_handedOver[0].m_nType, platform::SCHED_ONCE);
  EXPECT_EQ(m_handedOver[0].m_nYear, 2030);
  EXPECT_EQ(m_handedOver[0].m_nMonth, 12);
  EXPECT_EQ(m_handedOver[0].m_nDay, 24);
}

TEST_F(SchedulerSetupTest, WhichDaysWithNoDayTickedStaysOpenAndReopensAllTicked) {
  CSchedulerSetupDlg dlg(m_job, m_host, Hooks());
  dlg.show();
  Press(dlg.KindRadio(platform::SCHED_DAILY));
  bool stayedOpen = false;
  // Set up before the button is pressed, because Press returns only when the modal dialog has
  // closed. That is also why the lambda may use local variables by reference.
  WhenModal<CWhichDaysDlg>([&](CWhichDaysDlg* w) {
    EXPECT_EQ(w->windowTitle(), "Which Days");
    Screenshot(w, "which_days");
    // All boxes start ticked, so one press on each clears the whole week.
    for (int d = 0; d < 7; ++d) Press(w->DayBox(d));
    ClickBox(w, QDialogButtonBox::Ok);
    // Read right after OK: with no day ticked the dialog must show its message and stay open.
    stayedOpen = w->isVisible();
    for (int d : {1, 3, 5}) Press(w->DayBox(d));
    ClickBox(w, QDialogButtonBox::Ok);
  });
  Press(dlg.WhichDaysButton());
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(m_host.Events().size(), 1u);
  EXPECT_EQ(m_host.Events()[0].text, "Please select day(s) to backup");
  EXPECT_EQ(dlg.DayFlags(), (std::array<int32_t, 7>{0, 1, 0, 1, 0, 1, 0}));

  // Starts as false so that the test also fails when the second dialog never comes up. The lambda
  // sets it to true and each unticked box turns it back.
  bool allTicked = false;
  WhenModal<CWhichDaysDlg>([&](CWhichDaysDlg* w) {
    allTicked = true;
    // The boxes come up ticked again although the dialog still holds only days 1, 3 and 5: the
    // earlier choice is not shown when reopening.
    for (int d = 0; d < 7; ++d) allTicked = allTicked && w->DayBox(d)->isChecked();
    ClickBox(w, QDialogButtonBox::Cancel);
  });
  Press(dlg.WhichDaysButton());
  EXPECT_TRUE(allTicked);
  EXPECT_EQ(dlg.DayFlags(), (std::array<int32_t, 7>{0, 1, 0, 1, 0, 1, 0}));  // Cancel keeps them

  // The record must carry the days from the first visit, not the ticks that the second one showed
  // before Cancel.
  ClickBox(&dlg, QDialogButtonBox::Ok);
  ASSERT_EQ(m_handedOver.size(), 1u);
  EXPECT_EQ(m_handedOver[0].m_nType, platform::SCHED_DAILY);
  EXPECT_EQ(m_handedOver[0].m_nReserved, 1);
  EXPECT_EQ(m_handedOver[0].m_bDays, (std::array<int32_t, 7>{0, 1, 0, 1, 0, 1, 0}));
}

// The dialog opens with a complete date and time, so an empty list here is due to Cancel and not
// to missing input.
TEST_F(SchedulerSetupTest, CancelHandsNothingOver) {
  CSchedulerSetupDlg dlg(m_job, m_host, Hooks());
  dlg.show();
  ClickBox(&dlg, QDialogButtonBox::Cancel);
  EXPECT_TRUE(m_handedOver.empty());
}

TEST_F(SchedulerSetupTest, ScheduleButtonChecksTheJobFirst) {
  // Zero length is one of the two faults that the message names; the other, a name over 64
  // characters, is not tried here.
  m_job.m_strBackupFileName.clear();
  EXPECT_FALSE(ScheduleJob(nullptr, m_job, m_host, Hooks(), {}));
  ASSERT_EQ(m_host.Events().size(), 1u);
  EXPECT_EQ(m_host.Events()[0].text,
            "The backup file name is invalid. It is zero length or exceeding maximum of 64 characters.");
  // The refusal ends the call with false and a single message, and the hook that takes the record
  // is not reached.
  EXPECT_TRUE(m_handedOver.empty());
}

}  // namespace
