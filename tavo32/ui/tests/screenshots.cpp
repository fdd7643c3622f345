// Screenshots of the windows for docs/images: run with
//   ARVESTA_SCREENSHOTS=docs/images xvfb-run -s '-screen 0 1024x768x24' \
//     build/bin/tavo32_ui_tests --gtest_filter='Screenshots.*'
// (QT_QPA_PLATFORM=xcb; QT_SCALE_FACTOR=2 and a "-200" suffix for 200 %).
// Without ARVESTA_SCREENSHOTS the test says why it skipped.
#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTreeWidget>

#include "gui_fixture.h"
#include "ui/backup_view.h"
#include "ui/explorer_pane.h"
#include "ui/job.h"
#include "ui/main_frame.h"
#include "ui/qt_host.h"
#include "ui/restore_view.h"

namespace {

using namespace tavo32::ui;
using tavo32_ui_test::CDialogWatcher;

// Both variables are read afresh at each call. An unset suffix gives an empty string, so "welcome"
// is saved as welcome.png.
QString Folder() { return qEnvironmentVariable("ARVESTA_SCREENSHOTS"); }
QString Suffix() { return qEnvironmentVariable("ARVESTA_SCREENSHOT_SUFFIX"); }

// Pending events run first so that layout and painting are finished before the picture is taken.
// The folder must already exist, since save() creates none, and a second grab under the same name
// overwrites the first.
void Grab(QWidget* w, const QString& name) {
  QApplication::processEvents();
  w->grab().save(Folder() + "/" + name + Suffix() + ".png");
}

TEST(Screenshots, WindowsAndRunDialogs) {
  if (Folder().isEmpty()) GTEST_SKIP() << "ARVESTA_SCREENSHOTS names no folder to write the screenshots to";
  tavo32_ui_test::CRecorderHome home;
  // Must follow the construction of `home`, which sets the countdown to 1 second: the dialog would
  // then proceed by itself before its picture is taken 1.5 seconds in.
  CCountdownDialog::SetCountdownSeconds(30);
  auto& env = home.m_env;
  for (int i = 0; i < 6; ++i) env.WriteFile("Documents/report" + std::to_string(i) + ".txt", std::string(40000, 'a' + i));
  env.WriteFile("Documents/Letters/mother.txt", "Dear mother");
  // Enough bytes for the progress window to be up a while.
  std::string big(6u << 20, '\0');
  unsigned x = 7;
  // The top byte of each step gives the same bytes on every run, and they hardly compress, unlike
  // the zeros they replace.
  for (auto& c : big) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  env.WriteFile("Documents/archive.bin", big);
  const std::string job = env.Path("Weekly.BJF");
  ASSERT_EQ(tavo32_ui_test::Arvesta({"job", "new", job}), 0);
  ASSERT_EQ(tavo32_ui_test::Arvesta({"job", "select", job, env.Path("Documents")}), 0);
  ASSERT_EQ(tavo32_ui_test::Arvesta({"job", "deselect", job, env.Path("Documents/report2.txt")}), 0);
  ASSERT_EQ(tavo32_ui_test::Arvesta({"job", "set", job, "verify", "no"}), 0);
  CMainFrame w;
  w.resize(760, 560);
  w.show();
  ASSERT_TRUE(w.OpenJob(QString::fromStdString(job)));
  w.BackupView()->Explorer()->ShowFolder(QString::fromStdString(env.Path("Documents")));
  Grab(&w, "main-backup-what");
  w.BackupView()->ShowStep(1);
  Grab(&w, "main-backup-where");
  w.BackupView()->ShowStep(2);
  Grab(&w, "main-backup-how");
  w.BackupView()->ShowStep(0);
  {
    CDialogWatcher watcher;
    watcher.On("Welcome", [](QWidget* d) {
      Grab(d, "welcome");
      CDialogWatcher::Click(d, "OK");
    });
    w.ShowWelcome();
  }
  {
    CDialogWatcher watcher;
    bool progressTaken = false;
    watcher.On("ReadyToBackup", [](QWidget* d) {
      // The wait lets the countdown move on visibly, to about 28 of 30. With `d` as context, the
      // call is dropped if the dialog is destroyed first.
      QTimer::singleShot(1500, d, [d] {
        Grab(d, "ready-to-backup");
        CDialogWatcher::Click(d, "ok");
      });
    });
    watcher.On("OperationFinished", [](QWidget* d) {
      Grab(d, "operation-finished");
      CDialogWatcher::Click(d, "close");
    });
    watcher.m_onPoll = [&] {
      CProgressDialog* p = w.Host().CurrentProgress();
      // There may be no progress window yet, and the file search shows one with another title
      // first. The flag keeps the first picture, as polls come about every 15 ms.
      if (!progressTaken && p && p->windowTitle() == "Backup in progress...") {
        progressTaken = true;
        Grab(p, "backup-in-progress");
      }
    };
    w.StartCommand();
  }
  w.SetMode(2);
  {
    CDialogWatcher watcher;
    watcher.On("CatalogFile", [](QWidget* d) {
      Grab(d, "catalog-file");
      // Item 0 exists because the backup above has left its catalog in this home.
      d->findChild<QTreeWidget*>("catalogs")->topLevelItem(0)->setCheckState(0, Qt::Checked);
      CDialogWatcher::Click(d, "load");
    });
    w.RestoreView()->ChooseSource(1);
  }
  Grab(&w, "main-restore-what");
  {
    CDialogWatcher watcher;
    watcher.On("FindFiles", [](QWidget* d) {
      // The pattern goes in before the search and the picture after it, so the results show. With
      // report2.txt deselected, five reports can match.
      d->findChild<QComboBox*>("named")->setCurrentText("report*");
      CDialogWatcher::Click(d, "findNow");
      Grab(d, "find-files");
      static_cast<QDialog*>(d)->reject();
    });
    // Works only in mode 2, where the action is enabled; it returns once the watcher has rejected
    // the dialog.
    w.Action(32798)->trigger();
  }
  w.RestoreView()->ShowStep(1);
  Grab(&w, "main-restore-where");
  w.RestoreView()->ShowStep(2);
  Grab(&w, "main-restore-how");
  // Switching to compare goes back from the third step to the first, hence the "what" picture.
  w.SetMode(3);
  Grab(&w, "main-compare-what");
}

}  // namespace
