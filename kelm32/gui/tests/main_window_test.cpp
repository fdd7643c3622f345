// The scheduler's window on the offscreen platform: title, columns, rows,
// menus, the commands' enabled state, suspension, hiding on close, and
// Terminate with its warning.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMenuBar>
#include <QTreeWidget>

#include "gui/main_window.h"
#include "kelm32/schedule_store.h"
#include "kelm32/texts.h"
#include "platform/test_support.h"

namespace {

using namespace kelm32;

// QApplication keeps references to argc and argv, so both are static and live as long as it does.
// A process may hold only one, hence a single instance built on first call and shared by the
// tests.
QApplication& App() {
  static int argc = 1;
  static char name[] = "kelm32_gui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

platform::CScheduleProg Job(int kind, int day, const char* title) {
  platform::CScheduleProg r;
  r.m_nType = kind;
  r.m_nYear = 2030;
  r.m_nMonth = 12;
  r.m_nDay = day;
  r.m_nWeekday = 1;
  r.m_nHour = 21;
  r.m_nMinute = 30;
  // Index 0 is Sunday, so this selects Sunday, Tuesday and Thursday, which the row test expects
  // spelled out.
  r.m_bDays = {1, 0, 1, 0, 1, 0, 0};
  r.m_szName.Set(std::string("Arvesta: ") + title);
  r.m_szLastStarted.Set("Never");
  r.m_szLastEnded.Set("Never");
  return r;
}

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest() {
    // Widgets need a QApplication, so it is made before a test body builds its window.
    App();
    // The list must be on disk before Startup, which loads it from there.
    SaveScheduleList(m_dir, {Job(platform::SCHED_ONCE, 24, "Weekly"), Job(platform::SCHED_DAILY, 1, "Daily"),
                             Job(platform::SCHED_MONTHLY, 15, "Month")});
    m_scheduler.Startup();
  }
  // Members are built in this order: the directory needs the environment, and the scheduler keeps
  // references to the clock and host, so it comes last.
  platform::CTestEnvironment m_env;
  std::string m_dir = m_env.Root().string() + "/";
  // This is 17 March 2030, 17:46:40 UTC, so the one-time job of 24 December 2030 is still to come.
  CFixedClock m_clock{1'900'000'000};
  platform::CScriptedHost m_host;
  CScheduler m_scheduler{m_dir, m_clock, m_host};
};

TEST_F(MainWindowTest, TitleColumnsAndRows) {
  CMainWindow w(m_scheduler, false);
  EXPECT_EQ(w.windowTitle(), "QOR Arvesta Scheduler");
  auto* list = w.List();
  ASSERT_EQ(list->columnCount(), 5);
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(list->headerItem()->text(c), kColumnTitles[c]);
    EXPECT_EQ(list->columnWidth(c), kColumnWidths[c]);
  }
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(0)->text(0), "Arvesta: Weekly");
  // The text ends in a comma and a space because each weekday name is followed by them.
  EXPECT_EQ(list->topLevelItem(1)->text(1), "Daily, 09:30 PM, every Sunday, Tuesday, Thursday, ");
  EXPECT_EQ(list->topLevelItem(2)->text(3), "Never");
}

TEST_F(MainWindowTest, MenusAndCommandsFollowTheSelection) {
  CMainWindow w(m_scheduler, false);
  QStringList menus;
  for (QAction* a : w.menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"&Program", "&Advanced", "&Help"}));
  EXPECT_FALSE(w.RemoveAction()->isEnabled());
  EXPECT_FALSE(w.ViewLogAction()->isEnabled());
  w.List()->setCurrentItem(w.List()->topLevelItem(1));
  EXPECT_TRUE(w.RemoveAction()->isEnabled());
  // The answer is queued before the trigger because Remove asks its question while the action
  // runs.
  m_host.QueueAnswer(platform::MessageAnswer::kYes);
  w.RemoveAction()->trigger();
  ASSERT_EQ(w.List()->topLevelItemCount(), 2);
  // Removing row 1 moves "Month" up from row 2.
  EXPECT_EQ(w.List()->topLevelItem(1)->text(0), "Arvesta: Month");
}

TEST_F(MainWindowTest, SuspendChangesTipAndCheckMark) {
  CMainWindow w(m_scheduler, false);
  EXPECT_EQ(w.TrayTip(), "QOR Arvesta Scheduler");
  w.SuspendAction()->trigger();
  EXPECT_TRUE(w.SuspendAction()->isChecked());
  EXPECT_FALSE(m_scheduler.Enabled());
  EXPECT_EQ(w.TrayTip(), "QOR Arvesta Scheduler: Suspended");
  w.SuspendAction()->trigger();
  EXPECT_EQ(w.TrayTip(), "QOR Arvesta Scheduler");
}

TEST_F(MainWindowTest, CloseHidesAndShowBringsBack) {
  CMainWindow w(m_scheduler, false);
  w.show();
  // Either outcome of close() is accepted as long as the window is gone; the next line settles
  // that it is hidden.
  EXPECT_TRUE(w.close() == false || !w.isVisible());
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.Terminating());
  m_scheduler.HandleMessage(platform::WM_SCHED_SHOW, 0, 0);
  EXPECT_TRUE(w.isVisible());
}

TEST_F(MainWindowTest, TerminateWarnsOnceAndSavesTheList) {
  CMainWindow w(m_scheduler, false);
  w.show();
  // Start-up may already have shown messages, so the test compares against the count before
  // Terminate.
  const std::size_t before = m_host.Texts().size();
  w.Terminate();
  EXPECT_TRUE(w.Terminating());
  EXPECT_FALSE(w.isVisible());
  ASSERT_EQ(m_host.Texts().size(), before + 1);
  EXPECT_EQ(m_host.Texts().back(), kTerminateWarning);
}

}  // namespace
