// A backup started from the window onto the emulated recorder: Ready to
// Backup counts down and proceeds by itself, the progress window shows the
// run, Operation Finished ends it; then the set is restored from "My
// Catalog" into another folder and compared. The window keeps handling
// events while the run works, and Cancel ends the run as Ctrl-C does.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui_fixture.h"
#include "tavo32/backup_start.h"
#include "tavo32/restore.h"
#include "ui/backup_view.h"
#include "ui/job.h"
#include "ui/main_frame.h"
#include "ui/qt_host.h"
#include "ui/restore_view.h"

namespace {

using namespace tavo32::ui;
using tavo32_ui_test::Arvesta;
using tavo32_ui_test::CDialogWatcher;

std::string Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string Pattern(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  unsigned x = seed * 2654435761u + 7;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

class RunTest : public ::testing::Test {
 protected:
  // A job over "src" with `files` files of `size` bytes at `compression`.
  void MakeJob(int files, std::size_t size, const char* compression) {
    for (int i = 0; i < files; ++i) Env().WriteFile("src/f" + std::to_string(i) + ".bin", Pattern(size, i));
    Env().WriteFile("src/notes/readme.txt", "plain text that compresses well, well, well, well");
    m_job = Env().Path("Weekly.BJF");
    ASSERT_EQ(Arvesta({"job", "new", m_job}), 0);
    ASSERT_EQ(Arvesta({"job", "select", m_job, Env().Path("src")}), 0);
    ASSERT_EQ(Arvesta({"job", "set", m_job, "compression", compression, "verify", "no"}), 0);
  }
  platform::CTestEnvironment& Env() { return m_home.m_env; }
  // Answers a whole backup: Ready to Backup left to count down, Operation
  // Finished closed.
  void AnswerBackup(CDialogWatcher& watcher) {
    watcher.On("ReadyToBackup", [this](QWidget* d) {
      m_readyValues = d->findChild<QLabel*>("value0")->text() + "|" + d->findChild<QLabel*>("value2")->text();
    });
    watcher.On("OperationFinished", [this](QWidget* d) {
      m_finished << d->findChild<QLabel*>("message")->text();
      CDialogWatcher::Click(d, "close");
    });
  }
  tavo32_ui_test::CRecorderHome m_home;
  std::string m_job;
  QString m_readyValues;
  QStringList m_finished;
};

TEST_F(RunTest, BackupThenRestoreFromMyCatalogAndCompare) {
  ASSERT_NO_FATAL_FAILURE(MakeJob(3, 20000, "normal"));
  CMainFrame w;
  w.show();
  ASSERT_TRUE(w.OpenJob(QString::fromStdString(m_job)));
  ASSERT_EQ(w.BackupView()->RecorderList()->count(), 1);
  EXPECT_TRUE(w.BackupView()->RecorderList()->itemText(0).endsWith("(R:)"));
  {
    CDialogWatcher watcher;
    AnswerBackup(watcher);
    w.StartCommand();
    EXPECT_TRUE(watcher.SawTitle("Ready to Backup"));
    EXPECT_EQ(w.Host().ProgressTitles(), (QStringList{"File search in progress...", "Backup in progress..."}));
  }
  const tavo32::BackupStartOutcome& b = w.BackupView()->LastOutcome();
  ASSERT_TRUE(b.ran);
  EXPECT_EQ(b.error, 0u);
  EXPECT_EQ(m_readyValues, "4|1");
  EXPECT_EQ(m_finished, QStringList{"Backup completed successfully."});
  EXPECT_EQ(b.run.filesDone, 4u);
  ASSERT_FALSE(b.catalogPath.empty());

  // Restore from "My Catalog" into another folder.
  w.Action(32772)->trigger();
  CRestoreView* r = w.RestoreView();
  {
    CDialogWatcher watcher;
    watcher.On("CatalogFile", [](QWidget* d) {
      auto* list = d->findChild<QTreeWidget*>("catalogs");
      ASSERT_EQ(list->topLevelItemCount(), 1);
      list->topLevelItem(0)->setCheckState(0, Qt::Checked);
      CDialogWatcher::Click(d, "load");
    });
    r->ChooseSource(tavo32::kSourceCatalog);
    EXPECT_TRUE(w.Host().ProgressTitles().contains("Loading Catalog"));
    // Choosing it again changes nothing: the catalog is loaded once.
    r->ChooseSource(tavo32::kSourceCatalog);
  }
  EXPECT_EQ(r->CatalogLoads(), 1);
  EXPECT_GT(r->SetTree()->topLevelItemCount(), 0);
  r->AlternativeButton()->click();
  r->AlternativeEdit()->setText(QString::fromStdString(Env().MakeFolder("back")));
  m_finished.clear();
  {
    CDialogWatcher watcher;
    AnswerBackup(watcher);
    r->StartButton()->click();
    EXPECT_TRUE(w.Host().ProgressTitles().contains("Restore in progress..."));
  }
  EXPECT_TRUE(r->AlternativeEdit()->text().endsWith('\\'));
  EXPECT_EQ(r->LastOutcome().error, 0u);
  EXPECT_EQ(r->LastOutcome().files, 4u);
  EXPECT_EQ(m_finished, QStringList{"Restore completed successfully."});
  const std::string below = Env().Path("back") + Env().Path("src");
  EXPECT_EQ(Bytes(below + "/f1.bin"), Bytes(Env().Path("src/f1.bin")));
  EXPECT_EQ(Bytes(below + "/notes/readme.txt"), Bytes(Env().Path("src/notes/readme.txt")));

  // Compare the set with what was restored.
  w.Action(32773)->trigger();
  m_finished.clear();
  {
    CDialogWatcher watcher;
    AnswerBackup(watcher);
    r->StartButton()->click();
  }
  EXPECT_EQ(r->LastOutcome().error, 0u);
  EXPECT_EQ(r->LastOutcome().files, 4u);
  // A compare ends by showing its report.
  EXPECT_TRUE(r->LastOutcome().message.starts_with("Compare completed")) << r->LastOutcome().message;
  EXPECT_EQ(w.Host().OpenedReports().size(), 1);
}

// 192 MB stored: the window hands over events between blocks, and Cancel
// (with its question) ends the run cancelled. The run must last several of
// the watcher's polls after 5 %: a fast backup of 48 MB was over in two.
TEST_F(RunTest, WindowStaysResponsiveAndCancelEndsTheRun) {
  ASSERT_NO_FATAL_FAILURE(MakeJob(24, 8u << 20, "none"));
  CMainFrame w;
  w.show();
  ASSERT_TRUE(w.OpenJob(QString::fromStdString(m_job)));
  CDialogWatcher watcher;
  AnswerBackup(watcher);
  watcher.On("", [](QWidget* d) { CDialogWatcher::Click(d, "Yes"); });  // "Do you wish to CANCEL ...?"
  QElapsedTimer posted;
  qint64 handledAfter = -1;
  int barAtCancel = -1;
  bool posting = false;
  watcher.m_onPoll = [&] {
    CProgressDialog* p = w.Host().CurrentProgress();
    if (!p || p->windowTitle() != "Backup in progress..." || p->BarPercent() < 5) return;
    if (!posting) {
      // An event posted to the window while the run works.
      posting = true;
      posted.start();
      QMetaObject::invokeMethod(&w, [&] { handledAfter = posted.elapsed(); }, Qt::QueuedConnection);
      return;
    }
    if (handledAfter >= 0 && barAtCancel < 0) {
      barAtCancel = p->BarPercent();
      // Clicked outside the watcher's own tick, which answers the question.
      QPointer<QPushButton> cancel = p->findChild<QPushButton*>("cancel");
      QTimer::singleShot(0, [cancel] {
        if (cancel) cancel->click();
      });
    }
  };
  w.StartCommand();
  ASSERT_GE(handledAfter, 0);
  EXPECT_LT(handledAfter, 1000);
  EXPECT_GE(barAtCancel, 5);
  EXPECT_LT(barAtCancel, 100);
  const tavo32::BackupStartOutcome& b = w.BackupView()->LastOutcome();
  EXPECT_TRUE(b.run.cancelled);
  EXPECT_EQ(b.error, 201u);
  EXPECT_EQ(m_finished, QStringList{"User cancelled."});
}

}  // namespace

namespace {

// A disc request after a refused disc shows the request and then why the
// disc was refused, and OK / Cancel answer it.
TEST(QtHostDiscPrompt, ShowsTheRequestAndWhyTheDiscWasRefused) {
  tavo32_ui_test::App();
  QWidget owner;
  CQtHost host(&owner);
  struct Case {
    const char* refusal;
    const char* button;
    platform::MessageAnswer answer;
  };
  const Case cases[] = {{"", "OK", platform::MessageAnswer::kOk},
                        {"the disc is blank", "OK", platform::MessageAnswer::kOk},
                        {"it is disc 3 of the set, not disc 2", "Cancel", platform::MessageAnswer::kCancel}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    platform::DiscPrompt prompt;
    prompt.kind = platform::DiscPrompt::kNextDisc;
    prompt.text = "Please insert the media with label \"Weekly - 0002\".";
    prompt.refusal = c.refusal;
    CDialogWatcher watcher;
    QString shown;
    watcher.On("Message", [&](QWidget* w) {
      shown = static_cast<QMessageBox*>(w)->text();
      CDialogWatcher::Click(w, c.button);
    });
    EXPECT_EQ(host.PromptDisc(prompt), c.answer);
    const QString request = QString::fromStdString(prompt.text);
    if (*c.refusal == '\0') {
      EXPECT_EQ(shown, request);
    } else {
      EXPECT_TRUE(shown.startsWith(request)) << shown.toStdString();
      EXPECT_TRUE(shown.endsWith("The disc in the drive was refused: " + QString(c.refusal))) << shown.toStdString();
    }
  }
}

}  // namespace
