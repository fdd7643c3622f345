// The Tools menu's drive image sheet and recovery wizard opened from the
// window, answered the way a person would through the window's own dialogs,
// on the emulated recorder: a FAT volume imaged onto three small discs and
// laid back onto another volume from the discs (fsck.fat, the mdir listing
// and every file compared), and the recovery diskette and bootable CD made
// from the wizard (the diskette read with the mtools, the CD with isoinfo).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <fstream>

#include "tests/image_runs_fixture.h"
#include "gui_fixture.h"
#include "platform/emulated_changer.h"
#include "platform/emulated_recorders.h"
#include "ui/command_ids.h"
#include "ui/dialogs/drive_image_sheet.h"
#include "ui/dialogs/locate_file_dialog.h"
#include "ui/dialogs/recovery_wizard.h"
#include "ui/job.h"
#include "ui/main_frame.h"
#include "ui/qt_host.h"

namespace {

using namespace tavo32::ui;
using namespace imagefixture;
using tavo32_ui_test::Arvesta;
using tavo32_ui_test::CDialogWatcher;

// How many discs the volume imaging test needs depends on this size. That test expects exactly
// three and the label "0002" on the first prompt, so a change here can break both checks.
constexpr int32_t kSmallDisc = 3000;  // blocks: about 1.9 MB

// Handlers answer dialogs as they appear and leave what they saw in the members, which the test
// bodies compare once the command has returned. m_discs links the two halves of a disc run: backup
// prompts append to it and restore prompts look discs up in it.
class ToolsWindowsTest : public ::testing::Test {
 protected:
  platform::CTestEnvironment& Env() { return m_home.m_env; }
  // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value. If no
  // changer answers to R: the test is marked failed but goes on with whatever the lookup left in
  // folder.
  std::string Changer() {
    std::string folder;
    EXPECT_TRUE(platform::ChangerOfDriveLetter('R', folder));
    return folder;
  }
  // A new blank disc of `blocks` put into the tray; its file name.
  std::string InsertBlank(int32_t blocks) {
    // The disc has to exist before it can be loaded, so Create comes first under a name the
    // changer reports as free. The name is returned so that the caller can put the same disc back
    // later.
    const platform::CEmulatedChanger changer(Changer());
    const std::string name = changer.FreeDiscName();
    std::string error;
    EXPECT_TRUE(changer.Create(name, platform::ChangerMedia::kCdR, blocks, error)) << error;
    EXPECT_TRUE(changer.LoadDisc(name));
    return name;
  }
  // The disc of that label ("0002", or "... - 0002") of the written ones.
  void Load(const QString& text) {
    // Takes the text between the first pair of quotes and reads its last four characters as a
    // decimal number. For "Untitle.NPF - 0002" that is "0002", so n is 2 and m_discs[1] is loaded;
    // a bare "0001" gives m_discs[0].
    const int at = text.indexOf("\"");
    const QString label = text.mid(at + 1, text.indexOf("\"", at + 1) - at - 1);
    const int n = label.right(4).toInt();
    // toInt gives 0 for text that is not a number, so a prompt without a usable label stops here
    // instead of indexing with n - 1.
    ASSERT_TRUE(n >= 1 && n <= static_cast<int>(m_discs.size())) << text.toStdString();
    ASSERT_TRUE(platform::CEmulatedChanger(Changer()).LoadDisc(m_discs[static_cast<std::size_t>(n - 1)]));
  }
  // Answers the window's message boxes: disc prompts by loading or making
  // the disc asked for, questions with Yes; the texts are kept.
  void AnswerMessages(CDialogWatcher& watcher) {
    // The prompts are told apart by how their text starts, so a rewording in the engine sends a
    // box to the last branch. The text is stored before the answer, which lets a failed check
    // print the whole conversation.
    watcher.On("Message", [this](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      const QString text = box->text();
      m_messages << text;
      if (text.startsWith("Please insert the next blank media")) {
        // Appending in the order of the prompts keeps disc n at index n - 1, as Load expects. The
        // disc goes into the tray before OK, because the run may go on as soon as the box closes.
        m_discs.push_back(InsertBlank(kSmallDisc));
        CDialogWatcher::Click(w, "OK");
      } else if (text.startsWith("Please insert the media with label")) {
        Load(text);
        CDialogWatcher::Click(w, "OK");
      } else if (text.startsWith("All current data on this drive will be lost!")) {
        CDialogWatcher::Click(w, "Yes");
      } else {
        // A box with an unexpected text gets its first button, so the run is not left waiting; its
        // text still shows up in m_messages.
        box->buttons().front()->click();
      }
    });
    // m_bViewReport is read when the dialog appears, not when this handler is registered, so a
    // test may set it after calling AnswerMessages.
    watcher.On("OperationFinished", [this](QWidget* d) {
      m_finished << d->findChild<QLabel*>("message")->text();
      CDialogWatcher::Click(d, m_bViewReport ? "viewReport" : "close");
    });
  }
  // The Windows folder with the DOS files, drive C:'s system files,
  // Restore.exe, and a formatted diskette image as A:.
  void RecoveryHome(std::string& windows, std::string& diskette) {
    // The results come back through reference parameters because the ASSERTs below need a void
    // function. They only leave this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    windows = Env().MakeFolder("win/WINDOWS");
    for (const char* f : {"COMMAND/MSCDEX.EXE", "COMMAND/FDISK.EXE", "COMMAND/FORMAT.COM", "COMMAND/EBD/OAKCDROM.SYS",
                          "HIMEM.SYS"})
      Env().WriteFile(std::string("win/WINDOWS/") + f, std::string("contents of ") + f);
    for (const char* f : {"IO.SYS", "COMMAND.COM", "MSDOS.SYS"}) Env().WriteFile(std::string("win/") + f, f);
    platform::CSettings& s = platform::CSettings::Instance();
    s.Set("Drives", "C", Env().Path("win"));
    // OpenRecoveryWizard reads this setting each time it opens the wizard, so it must be set
    // before the command is triggered, but not necessarily before the main window exists.
    s.Set("Settings", "WindowsDir", windows);
    std::ofstream(s.ProgramDirectory() + "Restore.exe") << "the DOS restore program";
    diskette = Env().Path("a.img");
    std::string out;
    // With -C mformat creates the image file itself, -f 1440 gives it the 1440 KB layout, and "::"
    // names the drive that -i ties to the image.
    ASSERT_EQ(RunTool("mformat -C -i " + Quote(diskette) + " -f 1440 ::", &out), 0) << out;
    s.Set("Drives", "A", "floppy:" + diskette);
    ASSERT_TRUE(s.Save());
    platform::ResetTransport();
  }
  // Matches the start of the entry, so 'S' finds an item beginning with "(S:)". The -1 for an
  // unlisted drive, passed on to setCurrentIndex, leaves the combo box with nothing chosen.
  static int IndexOfDrive(QComboBox* list, char letter) {
    for (int i = 0; i < list->count(); ++i)
      if (list->itemText(i).startsWith(QString("(%1:)").arg(letter))) return i;
    return -1;
  }

  tavo32_ui_test::CRecorderHome m_home;
  // File names in label order: the disc labelled 0001 is at index 0.
  std::vector<std::string> m_discs;
  QStringList m_messages, m_finished;
  bool m_bViewReport = false;  // Operation Finished is left with "&View Report"
};

// One window serves both halves: the backup fills m_discs and opens a report, then the restore
// reads those discs back and must not open another report.
TEST_F(ToolsWindowsTest, AVolumeImagedOntoDiscsAndRestoredFromThemThroughTheSheet) {
  FAT_FIXTURE_NEEDS("mkfs.fat", "mcopy", "mdir", "fsck.fat");
  const std::string source = MakeSourceVolume(Env(), 300, 4000000);
  const std::string target = MakeVolume(Env(), "target.img", 32, 40000, 1, "7B7B0003");
  MapDrive('S', source);
  MapDrive('T', target);
  // The first disc is already in the tray, so the run prompts only from the second one on. It is
  // recorded here by hand, since no prompt will add it.
  m_discs.push_back(InsertBlank(kSmallDisc));
  CMainFrame w;
  w.show();
  QAction* command = w.Action(kCmdDevivEvidu);
  ASSERT_TRUE(command->isEnabled());
  {
    // The block ends this watcher before the restore sets up another one with its own handler for
    // "DriveImageSheet".
    CDialogWatcher watcher;
    AnswerMessages(watcher);
    watcher.On("DriveImageSheet", [](QWidget* d) {
      auto* sheet = qobject_cast<CDriveImageSheet*>(d);
      auto* page = sheet->BackupPage();
      ASSERT_EQ(page->TargetKind()->currentText(), "CD-R File");
      ASSERT_EQ(page->RecorderList()->count(), 1);
      EXPECT_TRUE(page->RecorderList()->currentText().endsWith("(R:)"));
      page->SourceList()->setCurrentIndex(IndexOfDrive(page->SourceList(), 'S'));
      // This choice is checked further down by the report line "Compression Level: No."
      page->CompressionButton(1)->click();
      sheet->StartButton()->click();
    });
    m_bViewReport = true;
    // The sheet runs in exec(), so trigger() returns only after it has closed. The handlers must
    // therefore be registered before this line, and the checks after it see a finished run.
    command->trigger();
    m_bViewReport = false;
    EXPECT_TRUE(watcher.SawTitle("Deviv Evidu"));
  }
  // Comparing the whole list also proves that Operation Finished appeared exactly once.
  EXPECT_EQ(m_finished, QStringList{"Backup completed successfully."});
  // "&View Report" opened the run's report, a kind 4 report naming the volume.
  ASSERT_EQ(w.Host().OpenedReports().size(), 1);
  std::string report;
  RunTool("cat " + Quote(w.Host().OpenedReports().front().toStdString()), &report);
  for (const char* line : {"Deviv Evidu Backup Job Started:", "Source Volume: S", "Compression Level: No.",
                           "Deviv Evidu Backup Operation:  No error."})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  // One disc inserted above plus two made on prompts.
  ASSERT_EQ(m_discs.size(), 3u) << m_messages.join("\n").toStdString();
  EXPECT_TRUE(m_messages.contains("Please insert the next blank media with label \"Untitle.NPF - 0002\"."))
      << m_messages.join("\n").toStdString();

  // The restore starts with the last disc in the tray and asks for the first.
  m_messages.clear();
  // m_discs is deliberately kept, because Load finds the discs the restore asks for in it.
  m_finished.clear();
  {
    CDialogWatcher watcher;
    AnswerMessages(watcher);
    watcher.On("DriveImageSheet", [](QWidget* d) {
      auto* sheet = qobject_cast<CDriveImageSheet*>(d);
      // Tab 1 holds the restore page. The Start button belongs to the sheet, so the tab must be
      // changed before it is clicked.
      sheet->Tabs()->setCurrentIndex(1);
      auto* page = sheet->RestorePage();
      page->PathEdit()->setText("R:\\Untitle.NPF");
      page->TargetList()->setCurrentIndex(IndexOfDrive(page->TargetList(), 'T'));
      sheet->StartButton()->click();
    });
    command->trigger();
  }
  EXPECT_EQ(m_finished, QStringList{"Restore completed successfully."}) << m_messages.join("\n").toStdString();
  // The backup left its third disc in the tray, so the restore has to ask for this one; Load turns
  // "0001" into m_discs[0].
  EXPECT_TRUE(m_messages.contains("Please insert the media with label \"0001\"."))
      << m_messages.join("\n").toStdString();
  ExpectSameVolume(Env(), source, target);
  // One progress window for the backup and one for the restore.
  EXPECT_EQ(w.Host().ProgressTitles().size(), 2);
  EXPECT_EQ(w.Host().OpenedReports().size(), 1) << "Close opens no report";
}

// The wizard is walked through inside the handler, which gathers what the pages show; the
// comparisons and the reading of both media follow after it has closed.
TEST_F(ToolsWindowsTest, TheRecoveryDisketteAndCdMadeFromTheWizard) {
  FAT_FIXTURE_NEEDS("mformat", "mdir", "mtype", "isoinfo");
  std::string windows, diskette, out;
  ASSERT_NO_FATAL_FAILURE(RecoveryHome(windows, diskette));

  CMainFrame w;
  w.show();
  QAction* command = w.Action(kCmdRecovery);
  ASSERT_TRUE(command->isEnabled());
  QStringList lines, files;
  // A failed ASSERT in the handler leaves only the lambda. The flag then stays false and the check
  // after the block stops the test.
  bool done = false;
  {
    CDialogWatcher watcher;
    AnswerMessages(watcher);
    watcher.On("RecoveryWizard", [&](QWidget* d) {
      auto* wizard = qobject_cast<CRecoveryWizard*>(d);
      // A click on a disabled Next does nothing, and QWizard stays on a page that does not
      // validate. That is why the page id is checked after each step.
      auto next = [wizard] { wizard->button(QWizard::NextButton)->click(); };
      ASSERT_EQ(wizard->currentId(), CRecoveryWizard::kDrivePage);
      next();
      ASSERT_EQ(wizard->currentId(), CRecoveryWizard::kCdPage);
      EXPECT_TRUE(wizard->CdPage()->CreateCd()->isChecked());
      ASSERT_EQ(wizard->CdPage()->RecorderList()->count(), 1);
      next();
      ASSERT_EQ(wizard->currentId(), CRecoveryWizard::kLinesPage);
      for (int i = 0; i < wizard->LinesPage()->Lines()->count(); ++i)
        lines << wizard->LinesPage()->Lines()->item(i)->text();
      next();
      ASSERT_EQ(wizard->currentId(), CRecoveryWizard::kFilesPage);
      auto* page = wizard->FilesPage();
      // Next stays disabled until the listed files have been located, which the loop below does
      // row by row.
      EXPECT_FALSE(wizard->button(QWizard::NextButton)->isEnabled());
      for (int i = 0; i < page->Files()->topLevelItemCount(); ++i) {
        files << page->Files()->topLevelItem(i)->text(0);
        page->Files()->setCurrentItem(page->Files()->topLevelItem(i));
        // The name must be set before Browse is clicked, as it supplies the file that a person
        // would pick. files.back() is the name just read from the current row.
        page->m_strNextFileName = QString::fromStdString(tavo32::WindowsSourcePath(windows, files.back().toStdString()));
        page->BrowseButton()->click();
      }
      ASSERT_TRUE(wizard->button(QWizard::NextButton)->isEnabled());
      next();
      ASSERT_EQ(wizard->currentId(), CRecoveryWizard::kCreatePage);
      EXPECT_FALSE(wizard->button(QWizard::FinishButton)->isEnabled());
      // qWaitFor keeps the event loop running for up to 120 seconds, so the message handlers can
      // go on answering prompts while the media are made.
      ASSERT_TRUE(QTest::qWaitFor([wizard] { return wizard->CreatePage()->Finished(); }, 120000));
      // Finished() only ends the wait; Done() is kept separately and is what the test requires to
      // be true.
      done = wizard->CreatePage()->Done();
      EXPECT_TRUE(wizard->CreatePage()->DoneText()->isVisible());
      EXPECT_FALSE(wizard->button(QWizard::CancelButton)->isEnabled());
      wizard->button(QWizard::FinishButton)->click();
    });
    command->trigger();
  }
  ASSERT_TRUE(done) << m_messages.join("\n").toStdString();
  // The emulated recorder is ATAPI: one driver line; MSCDEX.EXE is in the Windows folder.
  EXPECT_EQ(lines, QStringList{"DEVICE=OAKCDROM.SYS /D:mscd001"});
  EXPECT_EQ(files, QStringList{"OAKCDROM.SYS"});
  // mdir -b prints bare paths such as "::/IO.SYS", which is why the names are searched with that
  // prefix. CONFIG.SYS and AUTOEXEC.BAT are not among the files RecoveryHome writes, so finding
  // them shows that the run made them.
  RunTool("mdir -b -i " + Quote(diskette) + " ::/", &out);
  for (const char* f : {"IO.SYS", "OAKCDROM.SYS", "MSCDEX.EXE", "RESTORE.EXE", "CONFIG.SYS", "AUTOEXEC.BAT"})
    EXPECT_NE(out.find(std::string("::/") + f), std::string::npos) << f << "\n" << out;
  RunTool("mtype -i " + Quote(diskette) + " ::/CONFIG.SYS", &out);
  // The wizard lists the driver line with "mscd001", but the file is expected to hold it in
  // capitals and with a DOS line end. The search is case-sensitive, so both details count.
  EXPECT_NE(out.find("DEVICE=OAKCDROM.SYS /D:MSCD001\r\n"), std::string::npos) << out;
  // The disc: a bootable session whose El Torito image is the diskette.
  platform::ResetTransport();
  const std::string iso = Env().Path("recovery.iso");
  // The disc is exported to an image file first, since isoinfo reads it from there.
  ASSERT_EQ(Arvesta({"disc", "export", iso}), 0);
  RunTool("isoinfo -d -i " + Quote(iso), &out);
  EXPECT_NE(out.find("El Torito"), std::string::npos) << out;
  EXPECT_NE(out.find("Volume id: RECOVERY"), std::string::npos) << out;
}

// Screenshots for docs/images: run with
//   ARVESTA_SCREENSHOTS=docs/images xvfb-run -s '-screen 0 1024x768x24' \
//     build/bin/tavo32_ui_tests --gtest_filter='ToolsScreenshots.*'
class ToolsScreenshots : public ToolsWindowsTest {
 protected:
  static QString Folder() { return qEnvironmentVariable("ARVESTA_SCREENSHOTS"); }
  // Processing events and waiting 50 ms lets pending layout and painting settle before the picture
  // is taken. The suffix goes before the extension, so "locate_file" with suffix "_x" becomes
  // locate_file_x.png.
  static void Grab(QWidget* w, const QString& name) {
    QApplication::processEvents();
    QTest::qWait(50);
    w->grab().save(Folder() + "/" + name + qEnvironmentVariable("ARVESTA_SCREENSHOT_SUFFIX") + ".png");
  }
};

TEST_F(ToolsScreenshots, DriveImageSheetRecoveryWizardAndLocateFile) {
  // An unset variable reads as an empty string, so an ordinary test run skips here before making
  // volumes or opening windows.
  if (Folder().isEmpty()) GTEST_SKIP() << "ARVESTA_SCREENSHOTS names no folder to write the screenshots to";
  FAT_FIXTURE_NEEDS("mkfs.fat", "mcopy", "mformat");
  MapDrive('S', MakeSourceVolume(Env(), 20, 0));
  MapDrive('T', MakeVolume(Env(), "data.img", 32, 40000, 1, "7B7B0004"));
  CMainFrame w;
  w.show();
  {
    // AnswerMessages is not needed here: the sheet is only photographed and then rejected, without
    // Start being clicked.
    CDialogWatcher watcher;
    watcher.On("DriveImageSheet", [](QWidget* d) {
      auto* sheet = qobject_cast<CDriveImageSheet*>(d);
      Grab(sheet, "drive_image_backup_disc");
      sheet->BackupPage()->TargetKind()->setCurrentIndex(1);
      sheet->BackupPage()->PathEdit()->setText("/srv/images/Drive S.NPF");
      Grab(sheet, "drive_image_backup_file");
      sheet->Tabs()->setCurrentIndex(1);
      sheet->RestorePage()->PathEdit()->setText("R:\\Untitle.NPF");
      sheet->RestorePage()->TargetList()->setCurrentIndex(1);
      Grab(sheet, "drive_image_restore");
      sheet->reject();
    });
    w.Action(kCmdDevivEvidu)->trigger();
  }
  std::string windows, diskette;
  ASSERT_NO_FATAL_FAILURE(RecoveryHome(windows, diskette));
  {
    CDialogWatcher watcher;
    AnswerMessages(watcher);
    watcher.On("RecoveryWizard", [&](QWidget* d) {
      auto* wizard = qobject_cast<CRecoveryWizard*>(d);
      auto next = [wizard] { wizard->button(QWizard::NextButton)->click(); };
      Grab(wizard, "recovery_wizard_drive");
      next();
      Grab(wizard, "recovery_wizard_cd");
      next();
      wizard->LinesPage()->AddButton()->click();
      Grab(wizard, "recovery_wizard_lines_device");
      // Add opens an editor inside the list, and Qt item views place editors as children of the
      // viewport. Hidden line edits are passed over, and Return commits the text to the row.
      for (QLineEdit* e : wizard->LinesPage()->Lines()->viewport()->findChildren<QLineEdit*>()) {
        if (!e->isVisible()) continue;
        e->setText("DEVICE=ASPICD.SYS /D:mscd001");
        QTest::keyClick(e, Qt::Key_Return);
      }
      wizard->LinesPage()->Lines()->setCurrentRow(0);
      Grab(wizard, "recovery_wizard_lines");
      next();
      auto* page = wizard->FilesPage();
      page->Files()->setCurrentItem(page->Files()->topLevelItem(0));
      page->m_strNextFileName = QString::fromStdString(tavo32::WindowsSourcePath(windows, "OAKCDROM.SYS"));
      page->BrowseButton()->click();
      Grab(wizard, "recovery_wizard_files");
      // The dialog is shown with show(), not exec(), so the handler keeps control and can fill it
      // in and take its picture. It is a local with the wizard as parent, and is destroyed when
      // the handler ends, before the wizard is.
      CLocateFileDlg locate("ASPICD.SYS", wizard);
      locate.LookIn()->setCurrentIndex(0);
      locate.show();
      locate.NameList()->setCurrentText("*.SYS");
      locate.LocateButton()->click();
      Grab(&locate, "locate_file");
      locate.reject();
      wizard->reject();
    });
    w.Action(kCmdRecovery)->trigger();
  }
  {
    // The first wizard was rejected after its pictures. This one is a new object that starts again
    // at the first page, so the driver file has to be located a second time.
    CDialogWatcher watcher;
    AnswerMessages(watcher);
    watcher.On("RecoveryWizard", [&](QWidget* d) {
      auto* wizard = qobject_cast<CRecoveryWizard*>(d);
      // Three clicks lead from the drive page over the CD and lines pages to the files page.
      for (int i = 0; i < 3; ++i) wizard->button(QWizard::NextButton)->click();
      auto* page = wizard->FilesPage();
      page->Files()->setCurrentItem(page->Files()->topLevelItem(0));
      page->m_strNextFileName = QString::fromStdString(tavo32::WindowsSourcePath(windows, "OAKCDROM.SYS"));
      page->BrowseButton()->click();
      wizard->button(QWizard::NextButton)->click();
      // Taken before the wait, so the picture shows the page before the handler has waited for the
      // end of the run.
      Grab(wizard, "recovery_wizard_create");
      ASSERT_TRUE(QTest::qWaitFor([wizard] { return wizard->CreatePage()->Finished(); }, 120000));
      Grab(wizard, "recovery_wizard_done");
      wizard->button(QWizard::FinishButton)->click();
    });
    w.Action(kCmdRecovery)->trigger();
  }
}

}  // namespace
