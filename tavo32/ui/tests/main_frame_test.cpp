// The main window: title, minimum size, menus and their prompts, the modes
// over the two panels, the job file commands with the unsaved-changes
// question, recent files and the welcome dialog.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include "gui_fixture.h"
#include "ui/backup_view.h"
#include "ui/command_ids.h"
#include "ui/job.h"
#include "ui/main_frame.h"
#include "ui/restore_view.h"

namespace {

using namespace tavo32::ui;
using tavo32_ui_test::CDialogWatcher;

class MainFrameTest : public ::testing::Test {
 protected:
  MainFrameTest() { tavo32_ui_test::App(); }
  platform::CTestEnvironment m_env;
};

TEST_F(MainFrameTest, TitleSizeAndMenus) {
  CMainFrame w;
  w.show();
  EXPECT_EQ(w.windowTitle(), "Untitled - QOR Arvesta 2.0");
  EXPECT_EQ(w.minimumSize(), QSize(600, 490));
  QStringList menus;
  for (QAction* a : w.menuBar()->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"&Job", "&Edit", "&View", "&Tools", "&Help"}));
  // Prompts go to the status bar, the part after the line end is the tool tip.
  struct Case {
    int id;
    const char* text;
    const char* prompt;
    const char* tip;
  } cases[] = {
      {kCmdNew, "&New\tCtrl+N", "Create a new Backup Job file", "New"},
      {kCmdOpen, "&Open...\tCtrl+O", "Open an existing Backup Job file", "Open"},
      {kCmdSaveAs, "Save &As...", "Save the active Backup Job file with a new name", "Save As"},
      {kCmdExit, "E&xit", "Quit the application; prompts to save documents", "Exit"},
      {kCmdFindFiles, "&Find Files...", "Find files in the current open backup file or catalog", "Find Files"},
      {kCmdBackup, "&Backup", "Backup files to CD-R", "Backup"},
      {kCmdCompare, "&Compare", "Compare backup files with original copies", "Compare"},
      {kCmdRecovery, "&Recovery Diskette && CD...", "Create Emergency Recovery CD and Diskettes",
       "Recovery CD && Diskettes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    QAction* a = w.Action(c.id);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(), c.text);
    EXPECT_EQ(a->statusTip(), c.prompt);
    EXPECT_EQ(a->toolTip(), c.tip);
  }
  EXPECT_EQ(w.Action(kCmdNew)->shortcut(), QKeySequence("Ctrl+N"));
  EXPECT_EQ(w.Action(kCmdSave)->shortcut(), QKeySequence("Ctrl+S"));
  // The item under the cursor of an open menu shows its prompt; "Ready" after.
  QMenu* job = w.menuBar()->actions()[0]->menu();
  job->popup(w.mapToGlobal(QPoint(10, 10)));
  job->setActiveAction(w.Action(kCmdOpen));
  EXPECT_EQ(w.statusBar()->currentMessage(), "Open an existing Backup Job file");
  job->hide();
  EXPECT_EQ(w.statusBar()->currentMessage(), "Ready");
}

TEST_F(MainFrameTest, ModesSwitchPanelsAndFindFilesOnlyInRestore) {
  CMainFrame w;
  w.show();
  EXPECT_TRUE(w.BackupView()->isVisible());
  EXPECT_FALSE(w.Action(kCmdFindFiles)->isEnabled());
  w.Action(kCmdRestore)->trigger();
  EXPECT_EQ(w.Mode(), 2);
  EXPECT_TRUE(w.RestoreView()->isVisible());
  EXPECT_FALSE(w.BackupView()->isVisible());
  EXPECT_TRUE(w.Action(kCmdRestore)->isChecked());
  EXPECT_TRUE(w.Action(kCmdFindFiles)->isEnabled());
  // On step 3, switching to Compare keeps the restore panel, hides step 3
  // and goes back to step 1.
  w.RestoreView()->StepButton(2)->click();
  EXPECT_EQ(w.RestoreView()->CurrentStep(), 2);
  w.Action(kCmdCompare)->trigger();
  EXPECT_EQ(w.Mode(), 3);
  EXPECT_EQ(w.RestoreView()->Mode(), 3);
  EXPECT_TRUE(w.RestoreView()->isVisible());
  EXPECT_FALSE(w.RestoreView()->StepButton(2)->isVisible());
  EXPECT_EQ(w.RestoreView()->CurrentStep(), 0);
  EXPECT_FALSE(w.Action(kCmdFindFiles)->isEnabled());
  EXPECT_TRUE(w.Action(kCmdCompare)->isChecked());
  w.Action(kCmdBackup)->trigger();
  EXPECT_TRUE(w.BackupView()->isVisible());
  EXPECT_FALSE(w.Action(kCmdFindFiles)->isEnabled());
}

TEST_F(MainFrameTest, SaveAsOpenRecentAndUnsavedQuestion) {
  CMainFrame w;
  w.show();
  const QString path = QString::fromStdString(m_env.Path("Weekly.BJF"));
  w.Job().SetModified();
  w.m_strNextFileName = path;
  ASSERT_TRUE(w.SaveJob());  // no name yet: asks for one
  EXPECT_EQ(w.windowTitle(), "Weekly.BJF - QOR Arvesta 2.0");
  EXPECT_FALSE(w.Job().IsModified());
  EXPECT_EQ(w.RecentFiles(), QStringList{path});

  // New with unsaved changes asks; Cancel keeps the job.
  w.Job().SetModified();
  {
    CDialogWatcher watcher;
    watcher.On("", [](QWidget* d) { CDialogWatcher::Click(d, "Cancel"); });
    EXPECT_FALSE(w.NewJob());
  }
  EXPECT_EQ(w.windowTitle(), "Weekly.BJF - QOR Arvesta 2.0");
  {
    CDialogWatcher watcher;
    watcher.On("", [](QWidget* d) { CDialogWatcher::Click(d, "No"); });
    EXPECT_TRUE(w.NewJob());
  }
  EXPECT_EQ(w.windowTitle(), "Untitled - QOR Arvesta 2.0");
  ASSERT_TRUE(w.OpenJob(path));
  EXPECT_EQ(w.windowTitle(), "Weekly.BJF - QOR Arvesta 2.0");
}

TEST_F(MainFrameTest, WelcomeDialogOncePerStart) {
  CMainFrame w;
  w.show();
  CDialogWatcher watcher;
  watcher.On("Welcome", [](QWidget* d) { CDialogWatcher::Click(d, "OK"); });
  w.ShowWelcome();
  w.ShowWelcome();
  EXPECT_EQ(watcher.Seen().count("Welcome"), 1);
}

}  // namespace
