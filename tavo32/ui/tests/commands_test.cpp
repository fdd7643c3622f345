// The main window's commands that open the other windows, driven as a person
// does: each menu item and panel button opens its dialog; OK on an options
// sheet marks the job modified only when a field differs; Find Files finds
// and restores files of a set loaded from "My Catalog"; Start's rules for a
// nearly full disc, an unattended run and the media estimate; and a CD-RW
// erased from the Tools menu on the emulated recorder.
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "gui_fixture.h"
#include "platform/ipc_endpoint.h"
#include "tavo32/backup_start.h"
#include "tavo32/restore.h"
#include "ui/backup_view.h"
#include "ui/command_ids.h"
#include "ui/job.h"
#include "ui/main_frame.h"
#include "ui/qt_host.h"
#include "ui/restore_view.h"

namespace {

using namespace tavo32::ui;
using tavo32_ui_test::Arvesta;
using tavo32_ui_test::CDialogWatcher;

void Reject(QWidget* d) { static_cast<QDialog*>(d)->reject(); }
void ClickOk(QWidget* d) { d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click(); }

// A window over a saved job that selects "src" (three files and a note) on
// VREC0 with a disc of `size` and `type` in the tray.
class CommandTest : public ::testing::Test {
 protected:
  explicit CommandTest(int size = 80, const char* type = "cdrw") : m_home(size, type) {}
  void SetUp() override {
    for (int i = 0; i < 3; ++i) Env().WriteFile("src/f" + std::to_string(i) + ".bin", std::string(3000 + i, 'a' + i));
    Env().WriteFile("src/notes/readme.txt", "read me first");
    m_job = Env().Path("Weekly.BJF");
    ASSERT_EQ(Arvesta({"job", "new", m_job}), 0);
    ASSERT_EQ(Arvesta({"job", "select", m_job, Env().Path("src")}), 0);
    ASSERT_EQ(Arvesta({"job", "set", m_job, "verify", "off", "compression", "none"}), 0);
    m_w.show();
    ASSERT_TRUE(m_w.OpenJob(QString::fromStdString(m_job)));
    ASSERT_FALSE(m_w.Job().IsModified());
  }
  platform::CTestEnvironment& Env() { return m_home.m_env; }
  // Answers every message box: Yes where it asks, OK otherwise; the texts
  // are kept.
  void AnswerMessages(CDialogWatcher& watcher) {
    watcher.On("Message", [this](QWidget* d) {
      auto* box = qobject_cast<QMessageBox*>(d);
      m_messages << box->text();
      bool question = false;
      for (QAbstractButton* b : box->buttons()) question = question || b->text() == "&Yes";
      CDialogWatcher::Click(d, question ? "Yes" : "OK");
    });
  }
  // A whole backup from the window: Ready to Backup counts down by itself.
  void Backup() {
    CDialogWatcher watcher;
    AnswerMessages(watcher);
    watcher.On("OperationFinished", [](QWidget* d) { CDialogWatcher::Click(d, "close"); });
    m_w.StartCommand();
    ASSERT_TRUE(m_w.BackupView()->LastOutcome().ran);
    ASSERT_EQ(m_w.BackupView()->LastOutcome().error, 0u) << m_w.BackupView()->LastOutcome().run.message;
  }
  // Sessions on the disc in the tray.
  int Sessions() {
    std::string out;
    EXPECT_EQ(Arvesta({"disc", "info", "--json"}, &out), 0) << out;
    int n = 0;
    for (std::size_t at = out.find("\"closed\": true"); at != std::string::npos;
         at = out.find("\"closed\": true", at + 1))
      ++n;
    return n;
  }

  tavo32_ui_test::CRecorderHome m_home;
  std::string m_job;
  CMainFrame m_w;
  QStringList m_messages;
};

struct OpenCase {
  const char* name;
  int mode;
  std::function<void(CMainFrame&)> command;
  const char* dialog;  // the object name of the dialog it opens
  const char* title;
};

class OpensItsDialog : public CommandTest, public ::testing::WithParamInterface<OpenCase> {};

QPushButton* PanelButton(QWidget* panel, const char* name) { return panel->findChild<QPushButton*>(name); }

TEST_P(OpensItsDialog, CommandOpensTheRightDialog) {
  m_w.SetMode(GetParam().mode);
  CDialogWatcher watcher;
  AnswerMessages(watcher);
  for (const char* name : {"BackupOptions", "RestoreOptions", "Report", "CompareFolders", "EraseDisc", "FindFiles",
                           "SchedulerSetup"})
    watcher.On(name, Reject);
  GetParam().command(m_w);
  ASSERT_EQ(watcher.Seen(), QStringList{GetParam().dialog}) << m_messages.join('|').toStdString();
  EXPECT_TRUE(watcher.SawTitle(GetParam().title));
  // Closing it changed nothing.
  EXPECT_FALSE(m_w.Job().IsModified());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, OpensItsDialog,
    ::testing::Values(
        OpenCase{"BackupOptionsMenu", 1, [](CMainFrame& w) { w.Action(kCmdBackupOptions)->trigger(); },
                 "BackupOptions", "Backup Options"},
        OpenCase{"BackupOptionsButton", 1, [](CMainFrame& w) { PanelButton(w.BackupView(), "options")->click(); },
                 "BackupOptions", "Backup Options"},
        OpenCase{"RestoreOptionsMenu", 1, [](CMainFrame& w) { w.Action(kCmdRestoreOptions)->trigger(); },
                 "RestoreOptions", "Restore Options"},
        OpenCase{"RestoreOptionsButton", 2, [](CMainFrame& w) { PanelButton(w.RestoreView(), "options")->click(); },
                 "RestoreOptions", "Restore Options"},
        OpenCase{"Schedule", 1, [](CMainFrame& w) { PanelButton(w.BackupView(), "schedule")->click(); },
                 "SchedulerSetup", "Scheduler Setup"},
        OpenCase{"BackupReports", 1, [](CMainFrame& w) { w.Action(kCmdBackupReports)->trigger(); }, "Report",
                 "Backup Report"},
        OpenCase{"RestoreReports", 1, [](CMainFrame& w) { w.Action(kCmdRestoreReports)->trigger(); }, "Report",
                 "Restore Report"},
        OpenCase{"CompareFiles", 1, [](CMainFrame& w) { w.Action(kCmdCompareFiles)->trigger(); }, "CompareFolders",
                 "Compare Files in Two Folders"},
        OpenCase{"EraseDisc", 1, [](CMainFrame& w) { w.Action(kCmdEraseDisc)->trigger(); }, "EraseDisc",
                 "Erase CD-RW Disc"},
        OpenCase{"FindFiles", 2, [](CMainFrame& w) { w.Action(kCmdFindFiles)->trigger(); }, "FindFiles",
                 "Find Files"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, FindFilesDoesNothingOutsideRestore) {
  for (int mode : {1, 3}) {
    m_w.SetMode(mode);
    CDialogWatcher watcher;
    m_w.Action(kCmdFindFiles)->trigger();
    QTest::qWait(80);
    EXPECT_FALSE(m_w.Action(kCmdFindFiles)->isEnabled());
    EXPECT_TRUE(watcher.Seen().isEmpty());
  }
}

TEST_F(CommandTest, HelpTopicsOpensTheHelpPages) {
  std::string opened;
  m_w.m_help = [&](const std::string& path) {
    opened = path;
    return 33u;
  };
  m_w.Action(kCmdHelpTopics)->trigger();
  ASSERT_FALSE(opened.empty());
  EXPECT_TRUE(QString::fromStdString(opened).endsWith("/help/index.html")) << opened;
  std::ifstream f(opened);
  std::string first;
  std::getline(f, first);
  EXPECT_EQ(first, "<!DOCTYPE html>");
  // A browser that cannot be started is said.
  m_w.m_help = [](const std::string&) { return 2u; };
  CDialogWatcher watcher;
  AnswerMessages(watcher);
  m_w.Action(kCmdHelpTopics)->trigger();
  QTest::qWaitFor([&] { return !m_messages.isEmpty(); }, 2000);
  ASSERT_EQ(m_messages.size(), 1);
  EXPECT_TRUE(m_messages[0].contains("could not be opened")) << m_messages[0].toStdString();
}

// OK marks the job modified only when a field differs; the panels show the
// new values.
TEST_F(CommandTest, OptionsOkMarksTheJobModifiedOnlyWhenAFieldDiffers) {
  QLabel* summary = m_w.BackupView()->Summary();
  EXPECT_EQ(summary->text(), "Append ");
  {
    CDialogWatcher watcher;
    watcher.On("BackupOptions", ClickOk);
    m_w.Action(kCmdBackupOptions)->trigger();
    ASSERT_EQ(watcher.Seen(), QStringList{"BackupOptions"});
  }
  EXPECT_FALSE(m_w.Job().IsModified());
  EXPECT_FALSE(m_w.windowTitle().contains('*'));
  {
    CDialogWatcher watcher;
    watcher.On("BackupOptions", [](QWidget* d) {
      for (QCheckBox* b : d->findChildren<QCheckBox*>())
        if (b->text().startsWith("&Compare backup files")) b->click();
      ClickOk(d);
    });
    PanelButton(m_w.BackupView(), "options")->click();
  }
  EXPECT_TRUE(m_w.Job().IsModified());
  EXPECT_EQ(m_w.Job().Doc().m_bVerify, 1);
  EXPECT_EQ(summary->text(), "Verify, Append ");

  ASSERT_TRUE(m_w.SaveJob());
  m_w.SetMode(2);
  {
    CDialogWatcher watcher;
    watcher.On("RestoreOptions", ClickOk);
    m_w.Action(kCmdRestoreOptions)->trigger();
  }
  EXPECT_FALSE(m_w.Job().IsModified());
  {
    CDialogWatcher watcher;
    watcher.On("RestoreOptions", [](QWidget* d) {
      for (QRadioButton* b : d->findChildren<QRadioButton*>())
        if (b->text().startsWith("&Always replace")) b->click();
      ClickOk(d);
    });
    PanelButton(m_w.RestoreView(), "options")->click();
  }
  EXPECT_TRUE(m_w.Job().IsModified());
  EXPECT_EQ(m_w.Job().Doc().m_nRestoreReplace, 3u);
  EXPECT_TRUE(m_w.RestoreView()->ReplaceButton(3)->isChecked());
  // Cancel after a change leaves the job as it was.
  ASSERT_TRUE(m_w.SaveJob());
  {
    CDialogWatcher watcher;
    watcher.On("RestoreOptions", [](QWidget* d) {
      for (QRadioButton* b : d->findChildren<QRadioButton*>())
        if (b->text().startsWith("&Never replace")) b->click();
      Reject(d);
    });
    m_w.Action(kCmdRestoreOptions)->trigger();
  }
  EXPECT_FALSE(m_w.Job().IsModified());
  EXPECT_EQ(m_w.Job().Doc().m_nRestoreReplace, 3u);
}

// Loads the set just backed up from "My Catalog".
void LoadFromMyCatalog(CMainFrame& w) {
  w.SetMode(2);
  CDialogWatcher watcher;
  watcher.On("CatalogFile", [](QWidget* d) {
    auto* list = d->findChild<QTreeWidget*>("catalogs");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    CDialogWatcher::Click(d, "load");
  });
  w.RestoreView()->ChooseSource(tavo32::kSourceCatalog);
}

QStringList Names(QTreeWidget* results) {
  QStringList out;
  for (int i = 0; i < results->topLevelItemCount(); ++i) out << results->topLevelItem(i)->text(0);
  out.sort();
  return out;
}

TEST_F(CommandTest, FindFilesFindsAndRestoresFilesOfTheLoadedSet) {
  ASSERT_NO_FATAL_FAILURE(Backup());
  ASSERT_NO_FATAL_FAILURE(LoadFromMyCatalog(m_w));
  EXPECT_EQ(m_w.Job().Doc().m_nRestoreSource, tavo32::kSourceCatalog);
  ASSERT_EQ(m_w.Job().Doc().m_catalogsToLoad.size(), 1u);
  ASSERT_FALSE(m_w.RestoreView()->Set().files.empty());
  const std::string back = Env().MakeFolder("back");
  QStringList found[5], status[5];
  QString folder;
  int patterns = 0;
  {
    CDialogWatcher watcher;
    AnswerMessages(watcher);
    watcher.On("OperationFinished", [](QWidget* d) { CDialogWatcher::Click(d, "close"); });
    watcher.On("FindFiles", [&](QWidget* d) {
      auto* named = d->findChild<QComboBox*>("named");
      auto* results = d->findChild<QTreeWidget*>("results");
      auto* count = d->findChild<QLabel*>("status");
      const char* typed[] = {"readme*", "*.*", "F1", "*.doc", "readme*"};
      for (int i = 0; i < 5; ++i) {
        named->lineEdit()->selectAll();
        QTest::keyClicks(named->lineEdit(), typed[i]);
        CDialogWatcher::Click(d, "findNow");
        found[i] = Names(results);
        status[i] << named->currentText() + "|" + count->text();
      }
      patterns = named->count();
      folder = results->topLevelItem(0)->text(4);
      // The alternative location left empty would restore over the
      // originals: refused with a message.
      d->findChild<QRadioButton*>("alternative")->click();
      CDialogWatcher::Click(d, "start");
      d->findChild<QLineEdit*>("alternativeFolder")->setText(QString::fromStdString(back));
      CDialogWatcher::Click(d, "start");
      CDialogWatcher::Click(d, "close");
    });
    m_w.Action(kCmdFindFiles)->trigger();
    ASSERT_TRUE(watcher.Seen().contains("FindFiles"));
  }
  EXPECT_EQ(found[0], QStringList{"readme.txt"});
  EXPECT_EQ(status[0], QStringList{"readme*|1  file(s) found."});
  EXPECT_EQ(found[1], (QStringList{"f0.bin", "f1.bin", "f2.bin", "readme.txt"}));
  EXPECT_EQ(status[1], QStringList{"*.*|4  file(s) found."});
  EXPECT_EQ(found[2], QStringList{"f1.bin"});  // a name without wildcards: contained, any case
  EXPECT_TRUE(found[3].isEmpty()) << status[3].join(',').toStdString();
  EXPECT_EQ(status[3], QStringList{"*.doc|0  file(s) found."});
  EXPECT_EQ(found[4], QStringList{"readme.txt"});
  EXPECT_EQ(patterns, 4);  // earlier patterns kept once each
  EXPECT_TRUE(folder.endsWith("\\notes")) << folder.toStdString();
  ASSERT_FALSE(m_messages.isEmpty());
  EXPECT_TRUE(m_messages[0].startsWith("Please enter the alternative location")) << m_messages.join('|').toStdString();
  // Only the file found was restored, below the alternative folder.
  const std::string below = back + Env().Path("src");
  EXPECT_TRUE(std::filesystem::is_regular_file(below + "/notes/readme.txt"));
  EXPECT_FALSE(std::filesystem::exists(below + "/f0.bin"));
  EXPECT_EQ(m_w.RestoreView()->LastOutcome().files, 1u);
}

// The restore panel's Start refuses an empty alternative location too.
TEST_F(CommandTest, RestoreStartRefusesAnEmptyAlternativeLocation) {
  ASSERT_NO_FATAL_FAILURE(Backup());
  ASSERT_NO_FATAL_FAILURE(LoadFromMyCatalog(m_w));
  CRestoreView* r = m_w.RestoreView();
  r->AlternativeButton()->click();
  r->AlternativeEdit()->clear();
  const std::size_t progressBefore = m_w.Host().ProgressTitles().size();
  {
    CDialogWatcher watcher;
    AnswerMessages(watcher);
    r->StartButton()->click();
    QTest::qWaitFor([&] { return !m_messages.isEmpty(); }, 2000);
  }
  ASSERT_EQ(m_messages.size(), 1);
  EXPECT_TRUE(m_messages[0].startsWith("Please enter the alternative location"));
  EXPECT_EQ(static_cast<std::size_t>(m_w.Host().ProgressTitles().size()), progressBefore);
}

// The restore panel records where its set comes from.
TEST_F(CommandTest, RestorePanelRecordsItsSourceInTheJob) {
  ASSERT_NO_FATAL_FAILURE(Backup());
  const std::string name = m_w.Job().Doc().m_strLastBackupName;
  ASSERT_FALSE(name.empty());
  m_w.SetMode(2);
  CRestoreView* r = m_w.RestoreView();
  const QString path = QString("R:\\%1").arg(QString::fromStdString(name));
  r->BackupPathEdit()->setText(path);
  QTest::keyClick(r->BackupPathEdit(), Qt::Key_Return);
  EXPECT_EQ(m_w.Job().Doc().m_nRestoreSource, tavo32::kSourceBackupFile);
  EXPECT_EQ(QString::fromStdString(m_w.Job().Doc().m_strRestorePath), path);
  EXPECT_GT(r->SetTree()->topLevelItemCount(), 0);
  ASSERT_NO_FATAL_FAILURE(LoadFromMyCatalog(m_w));
  EXPECT_EQ(m_w.Job().Doc().m_nRestoreSource, tavo32::kSourceCatalog);
  // Back to "Backup File": the path the job holds is read again.
  r->BackupPathEdit()->clear();
  r->ChooseSource(tavo32::kSourceBackupFile);
  EXPECT_EQ(r->BackupPathEdit()->text(), path);
  EXPECT_EQ(m_w.Job().Doc().m_nRestoreSource, tavo32::kSourceBackupFile);
  EXPECT_GT(r->SetTree()->topLevelItemCount(), 0);
}

// A disc of 2,000 blocks: an append stops with error 2 before the scan; an
// overwrite goes on to Ready to Backup.
struct NoRoomCase {
  const char* policy;
  bool ready;
};

class NearlyFullDisc : public CommandTest, public ::testing::WithParamInterface<NoRoomCase> {
 protected:
  NearlyFullDisc() : CommandTest(2000, "cdrw") {}
};

TEST_P(NearlyFullDisc, AppendStopsOverwriteGoesOn) {
  ASSERT_EQ(Arvesta({"job", "set", m_job, "media-policy", GetParam().policy}), 0);
  ASSERT_TRUE(m_w.OpenJob(QString::fromStdString(m_job)));
  CDialogWatcher watcher;
  AnswerMessages(watcher);
  watcher.On("ReadyToBackup", [](QWidget* d) { CDialogWatcher::Click(d, "cancel"); });
  m_w.StartCommand();
  const tavo32::BackupStartOutcome& o = m_w.BackupView()->LastOutcome();
  EXPECT_FALSE(o.ran);
  EXPECT_EQ(watcher.Seen().contains("ReadyToBackup"), GetParam().ready);
  if (GetParam().ready) {
    EXPECT_EQ(o.error, 201u);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
  } else {
    EXPECT_EQ(o.error, 2u);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].contains("Insufficient free space.")) << m_messages[0].toStdString();
    EXPECT_FALSE(m_w.Host().ProgressTitles().contains("File search in progress..."));  // no scan
  }
}

INSTANTIATE_TEST_SUITE_P(Policies, NearlyFullDisc,
                         ::testing::Values(NoRoomCase{"append", false}, NoRoomCase{"overwrite", true}),
                         [](const auto& info) { return std::string(info.param.policy); });

// A prompt media option on a CD-RW holding a set: a person is asked; an
// unattended start appends without asking.
TEST_F(CommandTest, UnattendedPromptAppendsWithoutAsking) {
  ASSERT_NO_FATAL_FAILURE(Backup());
  ASSERT_EQ(Sessions(), 1);
  ASSERT_EQ(Arvesta({"job", "set", m_job, "media-policy", "prompt"}), 0);
  ASSERT_TRUE(m_w.OpenJob(QString::fromStdString(m_job)));
  {
    CDialogWatcher watcher;
    watcher.On("MediaOverwriteOptions", [](QWidget* d) { CDialogWatcher::Click(d, "cancel"); });
    m_w.StartCommand();
    EXPECT_TRUE(watcher.Seen().contains("MediaOverwriteOptions"));
    EXPECT_FALSE(watcher.Seen().contains("ReadyToBackup"));
  }
  EXPECT_EQ(Sessions(), 1);
  m_w.Job().m_bScheduledRun = true;
  {
    CDialogWatcher watcher;
    AnswerMessages(watcher);
    watcher.On("OperationFinished", [](QWidget* d) { CDialogWatcher::Click(d, "close"); });
    m_w.StartCommand();
    EXPECT_FALSE(watcher.Seen().contains("MediaOverwriteOptions"));
    EXPECT_FALSE(watcher.Seen().contains("MediaOverwriteWarning"));
  }
  EXPECT_EQ(m_w.BackupView()->LastOutcome().error, 0u) << m_w.BackupView()->LastOutcome().run.message;
  EXPECT_EQ(m_w.Job().Doc().m_cMediaPolicy, 'e');
  EXPECT_EQ(Sessions(), 2);  // appended: the first set is still there
}

// Ready to Backup's estimate of blank media for 700,000,000 bytes: 2 without
// compression, 1 at maximal (estimated at half).
struct EstimateCase {
  const char* compression;
  const char* media;
};

class MediaEstimate : public CommandTest, public ::testing::WithParamInterface<EstimateCase> {};

TEST_P(MediaEstimate, ReadyToBackupShowsTheEstimate) {
  const std::string big = Env().Path("big/huge.bin");
  std::filesystem::create_directories(Env().Path("big"));
  { std::ofstream(big, std::ios::binary).put('x'); }
  std::filesystem::resize_file(big, 700000000);  // sparse: only the size is read before the run
  m_job = Env().Path("Big.BJF");
  ASSERT_EQ(Arvesta({"job", "new", m_job}), 0);
  ASSERT_EQ(Arvesta({"job", "select", m_job, Env().Path("big")}), 0);
  ASSERT_EQ(Arvesta({"job", "set", m_job, "compression", GetParam().compression}), 0);
  ASSERT_TRUE(m_w.OpenJob(QString::fromStdString(m_job)));
  QString files, media;
  CDialogWatcher watcher;
  watcher.On("ReadyToBackup", [&](QWidget* d) {
    files = d->findChild<QLabel*>("value0")->text();
    media = d->findChild<QLabel*>("value2")->text();
    CDialogWatcher::Click(d, "cancel");
  });
  m_w.StartCommand();
  EXPECT_EQ(files, "1");
  EXPECT_EQ(media, GetParam().media);
  EXPECT_EQ(m_w.BackupView()->LastOutcome().bytes, 700000000u);
  EXPECT_FALSE(m_w.BackupView()->LastOutcome().ran);
}

INSTANTIATE_TEST_SUITE_P(Levels, MediaEstimate,
                         ::testing::Values(EstimateCase{"none", "2"}, EstimateCase{"maximal", "1"}),
                         [](const auto& info) { return std::string(info.param.compression); });

// Tools > Erase CD-RW Disc on the emulated recorder: a CD-RW holding a set is
// blank again afterwards.
TEST_F(CommandTest, EraseCdRwFromTheToolsMenu) {
  ASSERT_NO_FATAL_FAILURE(Backup());
  ASSERT_EQ(Sessions(), 1);
  m_w.m_eraseTiming = {0, 5};
  bool erasing = false;
  {
    CDialogWatcher watcher;
    AnswerMessages(watcher);
    watcher.On("EraseDisc", [&](QWidget* d) {
      auto* quick = d->findChild<QRadioButton*>("quick");
      if (quick) quick->click();
      CDialogWatcher::Click(d, "Start");
      erasing = true;
    });
    m_w.Action(kCmdEraseDisc)->trigger();
    EXPECT_TRUE(watcher.Seen().contains("EraseDisc"));
  }
  EXPECT_TRUE(erasing);
  EXPECT_TRUE(m_messages.contains("WARNING: delete all data in the CD?")) << m_messages.join('|').toStdString();
  EXPECT_TRUE(m_messages.contains("Erase is completed.")) << m_messages.join('|').toStdString();
  EXPECT_EQ(Sessions(), 0);
  std::string out;
  ASSERT_EQ(Arvesta({"disc", "info", "--json"}, &out), 0);
  EXPECT_NE(out.find("\"empty\""), std::string::npos) << out;
}

// With no rewriter among the recorders the command says so.
class NoRewriter : public CommandTest {};

TEST_F(NoRewriter, EraseSaysThereIsNoCdRwDrive) {
  platform::CSettings& s = platform::CSettings::Instance();
  s.Set("Recorder VREC0", "Vendor", "YAMAHA");
  s.Set("Recorder VREC0", "Product", "CDR100");
  ASSERT_TRUE(s.Save());
  platform::ResetTransport();
  CDialogWatcher watcher;
  AnswerMessages(watcher);
  m_w.Action(kCmdEraseDisc)->trigger();
  QTest::qWaitFor([&] { return !m_messages.isEmpty(); }, 2000);
  EXPECT_EQ(m_messages, QStringList{"There is no CD-RW drive detected."});
  EXPECT_FALSE(watcher.Seen().contains("EraseDisc"));
}

// "&Schedule..." of the backup panel: the job handed to a running scheduler
// (on a runtime folder of its own) is in the scheduler's list.
TEST_F(CommandTest, ScheduleFromThePanelIsInTheSchedulersList) {
  Env().Save("XDG_RUNTIME_DIR", Env().MakeFolder("run"));
  std::filesystem::permissions(Env().Path("run"), std::filesystem::perms::owner_all);
  int pid = -1;
  ASSERT_GE(platform::StartProcess({std::string(ARVESTA_BIN) + "/kelm32", "--test-answer-defaults"}, &pid), 32u);
  struct Stop {
    int pid;
    ~Stop() {
      ::kill(pid, SIGTERM);
      platform::WaitProcess(pid);
    }
  } stop{pid};
  ASSERT_TRUE(QTest::qWaitFor(
      [] { return platform::SendEndpointMessage(platform::kSchedulerTitle, 0x999, 0, 0); }, 10000));
  std::string list;
  ASSERT_EQ(Arvesta({"schedule", "list"}, &list), 0) << list;
  EXPECT_EQ(list.find("Weekly.BJF"), std::string::npos) << list;
  bool shown = false;
  {
    CDialogWatcher watcher;
    AnswerMessages(watcher);
    watcher.On("SchedulerSetup", [&](QWidget* d) {
      shown = true;
      ClickOk(d);
    });
    PanelButton(m_w.BackupView(), "schedule")->click();
  }
  EXPECT_TRUE(shown);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Arvesta({"schedule", "list"}, &list) == 0 && list.find("Weekly.BJF") != std::string::npos; },
      10000))
      << list;
  // The note about leaving a disc in the recorder, and nothing else.
  EXPECT_EQ(m_messages.size(), 1) << m_messages.join('|').toStdString();
}

// Compare Files in Two Folders from the Tools menu: the result opened in the
// viewer names the file that differs.
TEST_F(CommandTest, CompareFilesOpensTheResultInTheViewer) {
  Env().WriteFile("one/a.txt", "same");
  Env().WriteFile("one/b.txt", "left");
  Env().WriteFile("two/a.txt", "same");
  std::string viewed;
  m_w.m_viewer = [&](const std::string& path) {
    viewed = path;
    return 33u;
  };
  {
    CDialogWatcher watcher;
    AnswerMessages(watcher);
    watcher.On("CompareFolders", [this](QWidget* d) {
      d->findChild<QLineEdit*>("folder1028")->setText(QString::fromStdString(Env().Path("one")));
      d->findChild<QLineEdit*>("folder1029")->setText(QString::fromStdString(Env().Path("two")));
      ClickOk(d);
    });
    m_w.Action(kCmdCompareFiles)->trigger();
  }
  ASSERT_TRUE(QString::fromStdString(viewed).endsWith("~CmpDir.txt")) << viewed;
  std::ifstream f(viewed, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("b.txt"), std::string::npos) << text;
  EXPECT_NE(text.find("==== End of Comparison ===="), std::string::npos);
}

// Overwrite on a CD-RW holding a set: Media Overwrite Warning counts down,
// the erase shows its progress window, and the new set is the disc's only one.
TEST_F(CommandTest, OverwriteErasesTheCdRwBeforeTheBackup) {
  ASSERT_NO_FATAL_FAILURE(Backup());
  ASSERT_EQ(Sessions(), 1);
  ASSERT_EQ(Arvesta({"job", "set", m_job, "media-policy", "overwrite"}), 0);
  ASSERT_TRUE(m_w.OpenJob(QString::fromStdString(m_job)));
  const qsizetype before = m_w.Host().ProgressTitles().size();
  {
    CDialogWatcher watcher;
    AnswerMessages(watcher);
    watcher.On("OperationFinished", [](QWidget* d) { CDialogWatcher::Click(d, "close"); });
    m_w.StartCommand();
    EXPECT_TRUE(watcher.Seen().contains("MediaOverwriteWarning"));
    EXPECT_FALSE(watcher.Seen().contains("MediaOverwriteOptions"));
  }
  const tavo32::BackupStartOutcome& o = m_w.BackupView()->LastOutcome();
  ASSERT_TRUE(o.ran);
  EXPECT_EQ(o.error, 0u) << o.run.message;
  EXPECT_EQ(m_w.Host().ProgressTitles().mid(before),
            (QStringList{"File search in progress...", "Erase CD-RW Disc", "Backup in progress..."}));
  EXPECT_EQ(Sessions(), 1);
  EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
}

// "My Catalog" picked in the From list while it is already the source
// loads nothing again; picking "Backup File" and then "My Catalog" does.
TEST_F(CommandTest, MyCatalogChosenTwiceLoadsOnce) {
  ASSERT_NO_FATAL_FAILURE(Backup());
  ASSERT_NO_FATAL_FAILURE(LoadFromMyCatalog(m_w));
  ASSERT_EQ(m_w.RestoreView()->CatalogLoads(), 1);
  QComboBox* from = m_w.RestoreView()->SourceList();
  int dialogs = 0;
  {
    CDialogWatcher watcher;
    watcher.On("CatalogFile", [&](QWidget* d) {
      ++dialogs;
      CDialogWatcher::Click(d, "Cancel");
    });
    from->setCurrentIndex(tavo32::kSourceCatalog);
    emit from->activated(tavo32::kSourceCatalog);  // as a person picking the item shown
    QTest::qWait(100);
  }
  EXPECT_EQ(dialogs, 0) << "the Catalog File dialog is not opened again";
  EXPECT_EQ(m_w.RestoreView()->CatalogLoads(), 1);
  EXPECT_FALSE(m_w.RestoreView()->Set().files.empty()) << "the loaded set stays";
  ASSERT_NO_FATAL_FAILURE(LoadFromMyCatalog(m_w));  // the same choice once more, through the panel
  EXPECT_EQ(m_w.RestoreView()->CatalogLoads(), 1) << "still the same choice";
  m_w.RestoreView()->ChooseSource(tavo32::kSourceBackupFile);
  ASSERT_NO_FATAL_FAILURE(LoadFromMyCatalog(m_w));
  EXPECT_EQ(m_w.RestoreView()->CatalogLoads(), 2);
}

// Catalog File with two catalogs marked: the restore reads one set, the
// first; the person is told which was not loaded.
TEST_F(CommandTest, TwoMarkedCatalogsLoadTheFirstAndSayWhichNot) {
  ASSERT_NO_FATAL_FAILURE(Backup());
  ASSERT_EQ(Arvesta({"job", "set", m_job, "backup-file-name", "Second.NBF"}), 0);
  ASSERT_TRUE(m_w.OpenJob(QString::fromStdString(m_job)));
  ASSERT_NO_FATAL_FAILURE(Backup());
  m_w.SetMode(2);
  QStringList names;
  {
    CDialogWatcher watcher;
    AnswerMessages(watcher);
    watcher.On("CatalogFile", [&](QWidget* d) {
      auto* list = d->findChild<QTreeWidget*>("catalogs");
      for (int i = 0; i < list->topLevelItemCount(); ++i) names << list->topLevelItem(i)->text(0);
      CDialogWatcher::Click(d, "selectAll");
      CDialogWatcher::Click(d, "load");
    });
    m_w.RestoreView()->ChooseSource(tavo32::kSourceCatalog);
  }
  ASSERT_EQ(names.size(), 2) << names.join('|').toStdString();
  ASSERT_EQ(m_w.Job().Doc().m_catalogsToLoad.size(), 2u);
  EXPECT_EQ(m_w.RestoreView()->CatalogLoads(), 1);
  ASSERT_EQ(m_messages.size(), 1) << m_messages.join('|').toStdString();
  EXPECT_TRUE(m_messages[0].startsWith("One catalog is loaded at a time: " + names[0])) << m_messages[0].toStdString();
  EXPECT_TRUE(m_messages[0].endsWith("Not loaded:\n" + names[1])) << m_messages[0].toStdString();
  EXPECT_GT(m_w.RestoreView()->SetTree()->topLevelItemCount(), 0);
}

}  // namespace
