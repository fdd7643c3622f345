// The recovery wizard's pages driven through their controls: the page order
// (Windows 98 leaves the driver pages out), Next kept disabled by a
// "DEVICE=" line and by a driver file nobody provided, Browse's name check,
// the missing recorder that makes only the diskette (read back with the
// mtools), and Locate File finding a driver by its name in either case.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include "dialog_test_support.h"
#include "pelk32/drive_list.h"
#include "platform/aspi.h"
#include "platform/emulated_changer.h"
#include "platform/host.h"
#include "platform/settings.h"
#include "platform/test_support.h"
#include "tests/fat_fixture.h"
#include "ui/dialogs/locate_file_dialog.h"
#include "ui/dialogs/recovery_wizard.h"

namespace {

using namespace dialog_test;
using tavo32::ui::CLocateFileDlg;
using tavo32::ui::CRecoveryWizard;
// An outside tool's output (both streams).
std::string RunOutsideTool(const std::string& command, int* status = nullptr) {
  std::string out;
  // The exit code goes out through `status` only when a caller asks for it; the others judge by
  // the output alone.
  const int rc = fatfixture::RunTool(command, &out);
  if (status) *status = rc;
  return out;
}

// rfind with position 0 can match only at the very start, so this is a prefix test and the rest of
// a message may vary.
bool Shown(const platform::CScriptedHost& host, const std::string& start) {
  for (const std::string& t : host.Texts())
    if (t.rfind(start, 0) == 0) return true;
  return false;
}

// A Windows folder with the DOS tools and drivers, drive C:'s system files,
// Restore.exe and a formatted 1.44 MB diskette image as A:.
class RecoveryWizardTest : public ::testing::Test {
 protected:
  RecoveryWizardTest() { App(); }
  void SetUp() override {
    m_windows = m_env.MakeFolder("win/WINDOWS");
    m_env.MakeFolder("win/WINDOWS/COMMAND/EBD");
    // The CD driver is stored as "aspicd.sys" while the wizard asks for "ASPICD.SYS"; the Browse
    // and Locate File tests depend on that difference. Each file's contents name its own path, so
    // a copy on the diskette can be traced to its source.
    for (const char* f : {"COMMAND/MSCDEX.EXE", "COMMAND/FDISK.EXE", "COMMAND/FORMAT.COM", "COMMAND/EBD/OAKCDROM.SYS",
                          "COMMAND/EBD/ASPI8DOS.SYS", "COMMAND/EBD/aspicd.sys", "HIMEM.SYS"})
      m_env.WriteFile(std::string("win/WINDOWS/") + f, std::string("contents of ") + f);
    for (const char* f : {"IO.SYS", "COMMAND.COM", "MSDOS.SYS"}) m_env.WriteFile(std::string("win/") + f, f);
    platform::CSettings& s = platform::CSettings::Instance();
    // Drive C: is the folder above WINDOWS, where the system files written just before lie.
    s.Set("Drives", "C", m_env.Path("win"));
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // wizard looks for it.
    std::ofstream(s.ProgramDirectory() + "Restore.exe") << "the DOS restore program";
    m_diskette = m_env.Path("a.img");
    int status = 0;
    // With -C mformat creates the image file itself, and -f 1440 gives its size in kilobytes. A
    // failure here is fatal, so the test body does not run without a diskette.
    const std::string out = RunOutsideTool("mformat -C -i '" + m_diskette + "' -f 1440 ::", &status);
    ASSERT_EQ(status, 0) << out;
    // The "floppy:" prefix marks an image as a diskette drive; a bare folder path, as for C:, does
    // not count as one.
    s.Set("Drives", "A", "floppy:" + m_diskette);
  }

  // Leaves `recorders` unset, so a wizard built from this finds no recorder unless the test adds
  // one. The start delay of 0 lets the last page begin its work without waiting.
  tavo32::ui::RecoveryWizardSetup Setup(tavo32::RecoveryFlavour flavour = tavo32::RecoveryFlavour::kWindows95) {
    tavo32::ui::RecoveryWizardSetup s;
    s.flavour = flavour;
    s.windowsDir = m_windows;
    s.programDirectory = platform::CSettings::Instance().ProgramDirectory();
    s.tempDir = platform::CSettings::Instance().TempDirectory();
    s.startDelayMs = 0;
    return s;
  }

  static bool NextEnabled(CRecoveryWizard& w) { return w.button(QWizard::NextButton)->isEnabled(); }
  static void Next(CRecoveryWizard& w) { Press(w.button(QWizard::NextButton)); }

  // Types `text` into the row editor that the list opened, and ends the edit with Enter.
  static void TypeIntoEditor(QListWidget* list, const QString& text) {
    QLineEdit* editor = nullptr;
    // There is no break, so the last visible editor wins. The assertion below is fatal only to
    // this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    for (QLineEdit* e : list->viewport()->findChildren<QLineEdit*>())
      if (e->isVisible()) editor = e;  // an ended edit's editor may still wait for deletion
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    // The old text is removed by a key of its own, so that an empty `text` really leaves an empty
    // editor.
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // Qt's item delegate commits an edit ended by Enter through a queued call, so the row changes
    // only once events have been processed.
    QApplication::processEvents();
  }

  // Appends the image and the root folder to the command, which suits listings; commands on a
  // single file spell out their own arguments.
  std::string Diskette(const std::string& command) { return RunOutsideTool(command + " -i '" + m_diskette + "' ::/"); }

  // Runs `m_onMessage` as a message comes up (the person acting before answering).
  class CActingHost : public platform::CScriptedHost {
   public:
    std::function<void()> m_onMessage;
    platform::MessageAnswer ShowMessage(const platform::MessageRequest& r) override {
      // The callback runs before the base class gives the answer, so whatever it changes is
      // already in place when the wizard acts on a Retry.
      if (m_onMessage) m_onMessage();
      return platform::CScriptedHost::ShowMessage(r);
    }
  };

  platform::CTestEnvironment m_env;
  std::string m_windows, m_diskette;
  CActingHost m_host;
};

// Compares the two page orders by id: the Windows 98 wizard has no pages 3 and 4 and goes from the
// CD page straight to the last one. It then shows that page 1 holds the person back until the
// diskette carries the startup disk's files.
TEST_F(RecoveryWizardTest, PageOrderFollowsTheStartupDiskKind) {
  CRecoveryWizard w95(Setup(), m_host);
  EXPECT_EQ(w95.pageIds(), (QList<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(w95.windowTitle(), "Emergency Recovery CD and Diskettes");
  EXPECT_EQ(w95.page(1)->title(), "Emergency Recovery Diskette and CD");
  CRecoveryWizard w98(Setup(tavo32::RecoveryFlavour::kWindows98), m_host);
  EXPECT_EQ(w98.pageIds(), (QList<int>{1, 2, 5}));
  // A formatted diskette is no Windows 98 startup disk: the wizard stays on page 1.
  w98.show();
  EXPECT_FALSE(w98.button(QWizard::BackButton)->isVisible());
  EXPECT_EQ(w98.DrivePage()->DriveList()->currentText(), "Diskette (A:)");
  Next(w98);
  EXPECT_EQ(w98.currentId(), CRecoveryWizard::kDrivePage);
  EXPECT_TRUE(Shown(m_host, "A Startup Disk is not detected in the floppy drive."));
  // Each of the four names gets the same unrelated text, so passing the check shows that the
  // files' contents are not examined.
  for (const char* f : {"EXTRACT.EXE", "FDISK.EXE", "FINDRAMD.EXE", "RAMDRIVE.SYS"})
    RunOutsideTool("mcopy -i '" + m_diskette + "' /etc/hostname ::/" + f);
  Next(w98);
  EXPECT_EQ(w98.currentId(), CRecoveryWizard::kCdPage);
  EXPECT_TRUE(w98.button(QWizard::BackButton)->isVisible());
}

TEST_F(RecoveryWizardTest, WithoutADisketteDriveNextStaysDisabledAndSaysWhy) {
  // Replaces the diskette image that SetUp mapped as A:, leaving the drive list with nothing to
  // offer.
  platform::CSettings::Instance().Set("Drives", "A", m_env.Path("win"));  // a folder is no diskette
  CRecoveryWizard w(Setup(), m_host);
  w.show();
  EXPECT_EQ(w.DrivePage()->DriveList()->count(), 0);
  EXPECT_FALSE(NextEnabled(w));
  auto* why = w.DrivePage()->findChild<QLabel*>("noDiskette");
  ASSERT_NE(why, nullptr);
  EXPECT_TRUE(why->isVisible());
}

// Follows one added line through its states: bare "DEVICE=", a name that is no system file, an
// empty edit, a valid name, then removal. Next must follow each change at once.
TEST_F(RecoveryWizardTest, ADeviceLineWithoutAFileKeepsNextDisabled) {
  CRecoveryWizard w(Setup(), m_host);
  w.show();
  Next(w);
  Next(w);  // no recorder: "No supported CD-Recorder found." and the diskette only
  ASSERT_EQ(w.currentId(), CRecoveryWizard::kLinesPage);
  auto* page = w.LinesPage();
  // No recorder counts as SCSI: two lines (MSCDEX.EXE is in the Windows folder).
  ASSERT_EQ(page->Lines()->count(), 2);
  EXPECT_EQ(page->Lines()->item(0)->text(), "DEVICE=ASPI8DOS.SYS");
  EXPECT_EQ(page->Lines()->item(1)->text(), "DEVICE=ASPICD.SYS /D:mscd001");
  // The default lines both name a .SYS file, so Next is on from the start, while Edit and Remove
  // wait for a selected row.
  EXPECT_TRUE(NextEnabled(w));
  EXPECT_FALSE(page->EditButton()->isEnabled());
  EXPECT_FALSE(page->RemoveButton()->isEnabled());

  // Add appends the row, selects it and opens its editor in one step, so text can be typed without
  // pressing Edit.
  Press(page->AddButton());
  ASSERT_EQ(page->Lines()->count(), 3);
  EXPECT_EQ(page->Lines()->item(2)->text(), "DEVICE=");
  EXPECT_FALSE(NextEnabled(w)) << "a DEVICE= line has no driver file";
  EXPECT_TRUE(page->RemoveButton()->isEnabled());
  // The message does not undo the edit: the row keeps "DEVICE=HIMEM.EXE", as the check after the
  // empty edit shows, and Next stays off until the text is mended.
  ASSERT_NO_FATAL_FAILURE(TypeIntoEditor(page->Lines(), "DEVICE=HIMEM.EXE"));
  EXPECT_TRUE(Shown(m_host, "This line contains no system file name."));
  EXPECT_FALSE(NextEnabled(w));
  // An empty text changes nothing.
  Press(page->EditButton());
  ASSERT_NO_FATAL_FAILURE(TypeIntoEditor(page->Lines(), ""));
  EXPECT_EQ(page->Lines()->item(2)->text(), "DEVICE=HIMEM.EXE");
  Press(page->EditButton());
  // No such file exists in the test folders, yet Next comes on: this page judges only the form of
  // the name, and finding the file is left to the files page.
  ASSERT_NO_FATAL_FAILURE(TypeIntoEditor(page->Lines(), "DEVICE=BTCDROM.SYS"));
  EXPECT_EQ(page->Lines()->item(2)->text(), "DEVICE=BTCDROM.SYS");
  EXPECT_TRUE(NextEnabled(w));
  // Removing asks first; No keeps the line.
  m_host.QueueAnswer(platform::MessageAnswer::kNo);
  Press(page->RemoveButton());
  EXPECT_EQ(page->Lines()->count(), 3);
  m_host.QueueAnswer(platform::MessageAnswer::kYes);
  Press(page->RemoveButton());
  EXPECT_EQ(page->Lines()->count(), 2);
  // Drivers() has to follow the removal too, giving one entry for each of the two lines left.
  EXPECT_EQ(w.Drivers().size(), 2u);
  // Back and forth keeps the lines as they are.
  Press(w.button(QWizard::BackButton));
  Next(w);
  EXPECT_EQ(page->Lines()->count(), 2);
  EXPECT_EQ(m_host.UnexpectedQuestions(), 0);
}

// Goes through the whole wizard without a recorder: the CD is dropped with a message, both drivers
// are given a path, one by Browse and one by Locate, and the finished diskette is read back from
// outside.
TEST_F(RecoveryWizardTest, NoRecorderMakesOnlyTheDiskette) {
  CRecoveryWizard w(Setup(), m_host);
  w.show();
  Next(w);
  EXPECT_TRUE(w.CdPage()->CreateCd()->isChecked());
  Next(w);
  EXPECT_TRUE(Shown(m_host, "No supported CD-Recorder found."));
  // The tick on the CD page was still set before Next; the wizard itself clears the flag when it
  // finds no recorder.
  EXPECT_FALSE(w.m_bCreateCD);
  Next(w);
  ASSERT_EQ(w.currentId(), CRecoveryWizard::kFilesPage);
  auto* files = w.FilesPage();
  // One row for each DEVICE line, in the order of the lines, so row 0 is ASPI8DOS.SYS and row 1
  // ASPICD.SYS.
  ASSERT_EQ(files->Files()->topLevelItemCount(), 2);
  EXPECT_EQ(files->Files()->topLevelItem(1)->text(0), "ASPICD.SYS");
  EXPECT_EQ(files->Files()->topLevelItem(1)->text(1), "Please provide path...");
  EXPECT_FALSE(NextEnabled(w));
  EXPECT_FALSE(files->BrowseButton()->isEnabled());
  // Browse: a file of another name is refused, the same name in lower case taken.
  files->Files()->setCurrentItem(files->Files()->topLevelItem(1));
  // The preset name stands in for the person's choice in the file dialog, so Browse runs its name
  // check without a dialog opening.
  files->m_strNextFileName = QString::fromStdString(m_windows + "/COMMAND/EBD/ASPI8DOS.SYS");
  Press(files->BrowseButton());
  EXPECT_TRUE(Shown(m_host, "The two file names do not match."));
  EXPECT_EQ(files->Files()->topLevelItem(1)->text(1), "Please provide path...");
  files->m_strNextFileName = QString::fromStdString(m_windows + "/COMMAND/EBD/aspicd.sys");
  Press(files->BrowseButton());
  // The path is kept in the case the file has on disk and not rewritten to match the row's name.
  EXPECT_EQ(files->Files()->topLevelItem(1)->text(1).toStdString(), m_windows + "/COMMAND/EBD/aspicd.sys");
  // Row 0 still has no path, and Next needs one for every driver.
  EXPECT_FALSE(NextEnabled(w));
  files->Files()->setCurrentItem(files->Files()->topLevelItem(0));
  files->m_strNextLocated = QString::fromStdString(m_windows + "/COMMAND/EBD/ASPI8DOS.SYS");
  Press(files->LocateButton());
  ASSERT_TRUE(NextEnabled(w));
  Next(w);
  ASSERT_EQ(w.currentId(), CRecoveryWizard::kCreatePage);
  auto* create = w.CreatePage();
  // On the last page neither Finish nor Back is offered until the run has ended.
  EXPECT_FALSE(w.button(QWizard::FinishButton)->isEnabled());
  EXPECT_FALSE(w.button(QWizard::BackButton)->isVisible());
  // Closing the wizard while the diskette is made (the run hands events over) is refused.
  bool cancelWhileRunning = true;
  // The callback waits in the event queue until qWaitFor below starts processing events. The flag
  // starts as true, so the test also fails if the callback never gets its turn.
  QTimer::singleShot(0, &w, [&] {
    cancelWhileRunning = w.button(QWizard::CancelButton)->isEnabled();
    w.reject();
  });
  // Keeps events going while it polls, which the delayed start of the run needs, and gives up
  // after 60 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return create->Finished(); }, 60000));
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(cancelWhileRunning);
  EXPECT_TRUE(create->Done());
  EXPECT_EQ(create->DisketteBar()->value(), 100);
  // No CD was asked for, so its progress bar stays hidden and the diskette alone is enough for
  // Done().
  EXPECT_FALSE(create->CdBar()->isVisible());
  EXPECT_FALSE(create->DoneText()->isVisible());
  EXPECT_TRUE(w.button(QWizard::FinishButton)->isEnabled());
  // Once everything is made only Finish is left; Cancel stays off.
  EXPECT_FALSE(w.button(QWizard::CancelButton)->isEnabled());
  const std::string listing = Diskette("mdir -b");
  for (const char* f : {"IO.SYS", "ASPI8DOS.SYS", "ASPICD.SYS", "RESTORE.EXE", "CONFIG.SYS", "AUTOEXEC.BAT"})
    EXPECT_NE(listing.find(std::string("::/") + f), std::string::npos) << f << "\n" << listing;
  // The driver lines are written in the order of the list and with DOS line ends. The list showed
  // "/D:mscd001", and the file has it in capitals.
  EXPECT_NE(RunOutsideTool("mtype -i '" + m_diskette + "' ::/CONFIG.SYS").find(
                "DEVICE=ASPI8DOS.SYS\r\nDEVICE=ASPICD.SYS /D:MSCD001\r\n"),
            std::string::npos);
  // The file is named in capitals on the diskette but holds the contents of the lower-case source
  // that Browse took.
  EXPECT_EQ(RunOutsideTool("mtype -i '" + m_diskette + "' ::/ASPICD.SYS"), "contents of COMMAND/EBD/aspicd.sys");
}

// One emulated recorder (VREC0 as R:) with an empty tray; its changer folder.
std::string StartRecorder(platform::CTestEnvironment& env, pelk32::CDriveList& drives) {
  // Returns a value, so fatal assertions cannot be used in here; callers repeat the check of the
  // drive count with ASSERT_EQ before they touch drives.front().
  auto& settings = platform::CSettings::Instance();
  const std::string changerFolder = env.MakeFolder("changer");
  settings.Set("Recorders", "Names", "VREC0");
  settings.Set("Recorder VREC0", "Changer", changerFolder);
  settings.Set("Drives", "R", "recorder:VREC0");
  // The settings have to be complete before the reset, as the list built next is expected to hold
  // exactly the recorder they describe.
  platform::ResetTransport();
  EXPECT_EQ(pelk32::BuildCDWriterList(drives, true), 0u);
  EXPECT_EQ(drives.size(), 1u);
  return changerFolder;
}

TEST_F(RecoveryWizardTest, TheCdPageWantsABlankDiscUnlessTheCdIsUnticked) {
  pelk32::CDriveList drives;
  const std::string changerFolder = StartRecorder(m_env, drives);
  ASSERT_EQ(drives.size(), 1u);
  auto setup = Setup();
  // The setup holds plain pointers while `drives` owns the recorders, so the list must stay filled
  // for as long as a wizard uses them.
  setup.recorders = {drives.front().get()};
  {
    CRecoveryWizard w(setup, m_host);
    w.show();
    Next(w);
    EXPECT_TRUE(w.CdPage()->RecorderList()->currentText().endsWith("(R:)"));
    // The answer is queued before the click because the message comes up, and is answered, while
    // Next is being handled.
    m_host.QueueAnswer(platform::MessageAnswer::kCancel);
    Next(w);
    EXPECT_TRUE(Shown(m_host, "Please insert a blank media into the drive."));
    EXPECT_EQ(w.currentId(), CRecoveryWizard::kCdPage);
    // Retry after a blank disc went in: the wizard goes on.
    const platform::CEmulatedChanger changer(changerFolder);
    std::string error;
    const std::string disc = std::string("blank") + platform::ChangerDiscSuffix();
    ASSERT_TRUE(changer.Create(disc, platform::ChangerMedia::kCdR, 20000, error)) << error;
    m_host.QueueAnswer(platform::MessageAnswer::kRetry);
    // Puts the disc in while the message is up, so the check that follows Retry already finds it.
    m_host.m_onMessage = [&] { changer.LoadDisc(disc); };
    Next(w);
    // The callback refers to `changer` and `disc`, which end with this block, while the host lives
    // on; it must not be left set.
    m_host.m_onMessage = nullptr;
    EXPECT_EQ(w.currentId(), CRecoveryWizard::kLinesPage);
    EXPECT_TRUE(w.m_bCreateCD);
    // An ATAPI recorder: one default line.
    EXPECT_EQ(w.LinesPage()->Lines()->count(), 1);
  }
  {
    // The first half left the blank disc loaded. Without emptying the tray, the second wizard
    // would have no reason to ask and the test would prove nothing.
    platform::CEmulatedChanger(changerFolder).WriteTray({"", false});
    CRecoveryWizard w(setup, m_host);
    w.show();
    Next(w);
    Press(w.CdPage()->CreateCd());
    EXPECT_FALSE(w.CdPage()->RecorderList()->isEnabled());
    EXPECT_FALSE(w.CdPage()->EjectButton()->isEnabled());
    // Earlier messages are still in the list, so the check compares its length before and after
    // instead of looking for a text.
    const std::size_t shown = m_host.Texts().size();
    Next(w);
    EXPECT_EQ(w.currentId(), CRecoveryWizard::kLinesPage);
    EXPECT_FALSE(w.m_bCreateCD);
    EXPECT_EQ(m_host.Texts().size(), shown) << "an unticked CD asks for no disc";
  }
  EXPECT_EQ(m_host.UnexpectedQuestions(), 0);
  // Both wizards ended with their blocks, so nothing points at the recorders when the list is
  // cleared.
  drives.clear();
  platform::ResetTransport();
}

// The diskette succeeds and the CD fails, which shows that the two results are kept apart and that
// a partial success does not count as done.
TEST_F(RecoveryWizardTest, ACdThatCannotBeMadeIsNamedAndFinishStaysDisabled) {
  pelk32::CDriveList drives;
  const std::string changerFolder = StartRecorder(m_env, drives);
  ASSERT_EQ(drives.size(), 1u);
  // A blank disc too small for the diskette's image.
  const platform::CEmulatedChanger changer(changerFolder);
  std::string error;
  const std::string disc = std::string("small") + platform::ChangerDiscSuffix();
  // The size is 300 against the 20000 of the disc that serves in the test above, so the disc is
  // accepted as blank but cannot hold the image.
  ASSERT_TRUE(changer.Create(disc, platform::ChangerMedia::kCdR, 300, error)) << error;
  ASSERT_TRUE(changer.LoadDisc(disc));
  auto setup = Setup();
  setup.recorders = {drives.front().get()};
  CRecoveryWizard w(setup, m_host);
  w.show();
  // Three steps lead past the drive, CD and driver line pages; with a disc already loaded no
  // question is asked on the way.
  Next(w);
  Next(w);
  Next(w);
  auto* files = w.FilesPage();
  // This recorder needs a single driver, so giving a path for that one row is enough to turn Next
  // on.
  ASSERT_EQ(files->Files()->topLevelItemCount(), 1);
  files->Files()->setCurrentItem(files->Files()->topLevelItem(0));
  files->m_strNextFileName = QString::fromStdString(m_windows + "/COMMAND/EBD/OAKCDROM.SYS");
  Press(files->BrowseButton());
  Next(w);
  ASSERT_EQ(w.currentId(), CRecoveryWizard::kCreatePage);
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.CreatePage()->Finished(); }, 60000));
  // Finished() tells only that the run has ended; Done() tells whether all that was asked for was
  // made.
  EXPECT_FALSE(w.CreatePage()->Done());
  EXPECT_EQ(w.CreatePage()->DisketteBar()->value(), 100);
  EXPECT_TRUE(Shown(m_host, "The recovery CD was not made.")) << ::testing::PrintToString(m_host.Texts());
  EXPECT_FALSE(w.CreatePage()->DoneText()->isVisible());
  EXPECT_FALSE(w.button(QWizard::FinishButton)->isEnabled());
  // After a failure Cancel is the way out, the reverse of the buttons after a successful run.
  EXPECT_TRUE(w.button(QWizard::CancelButton)->isEnabled());
  drives.clear();
  platform::ResetTransport();
}

TEST_F(RecoveryWizardTest, LocateFileFindsADriverInEitherCaseAndSaysWhenNone) {
  platform::CSettings::Instance().Set("Drives", "D", m_env.Path("win"));
  CLocateFileDlg d("ASPICD.SYS");
  d.show();
  EXPECT_EQ(d.windowTitle(), "Locate File");
  // The rows carry their folder as item data. C: and D: are both mapped to this one, and findData
  // takes the first match.
  const int at = d.LookIn()->findData(QString::fromStdString(m_env.Path("win")));
  ASSERT_GE(at, 0);
  d.LookIn()->setCurrentIndex(at);
  EXPECT_FALSE(d.SelectButton()->isEnabled());
  Press(d.LocateButton());
  ASSERT_EQ(d.Results()->count(), 1);
  // The search goes down through the subfolders and ignores case, but the result shows the path as
  // it is on disk.
  EXPECT_EQ(d.Results()->item(0)->text().toStdString(), m_windows + "/COMMAND/EBD/aspicd.sys");
  EXPECT_TRUE(d.SelectButton()->isEnabled());
  Press(d.SelectButton());
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.ChosenFile().toStdString(), m_windows + "/COMMAND/EBD/aspicd.sys");

  CLocateFileDlg none("NOSUCH.SYS");
  // Reuses the row number found in the first dialog, which holds because both list the same
  // drives.
  none.LookIn()->setCurrentIndex(at);
  none.show();
  Press(none.LocateButton());
  EXPECT_EQ(none.Results()->count(), 0);
  EXPECT_EQ(none.Status()->text(), "Not found");
  // With no result there is nothing to select, so a failed search cannot end in an accepted
  // dialog.
  EXPECT_FALSE(none.SelectButton()->isEnabled());
}

}  // namespace
