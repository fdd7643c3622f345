// Erase CD-RW Disc on an emulated recorder, driven through its controls: the
// erase type a drive wants and question 326, the checks of the disc (no
// disc, a CD-R), the confirmation, and a whole erase watched tick by tick
// until the drive answers again and the disc is blank.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>

#include "dialog_test_support.h"
#include "pelk32/drive_list.h"
#include "platform/aspi.h"
#include "platform/emulated_changer.h"
#include "platform/host.h"
#include "platform/settings.h"
#include "platform/test_support.h"
#include "tavo32/erase_disc.h"
#include "ui/dialogs/erase_disc_dialog.h"

namespace {

using namespace dialog_test;
using tavo32::ui::CEraseDiscDlg;

// Each dialog that these tests open gets this timing in place of the constructor's default; the
// waits below allow an erase 10 seconds of real time at most.
constexpr tavo32::ui::EraseTiming kFast{0, 5};

class EraseDialogTest : public ::testing::Test {
 protected:
  // App() creates nothing, it only returns the application object, so the tests' main must have
  // made that object before a fixture is built.
  EraseDialogTest() { App(); }
  ~EraseDialogTest() override {
    // Members are destroyed only after this body has run, so the list is emptied by hand: the
    // drives must go before the transport is reset, not after it.
    m_drives.clear();
    platform::ResetTransport();
  }
  // One emulated recorder of that identity; `disc`: what its tray holds.
  void Recorder(const char* vendor, const char* product, const char* disc) {
    // The order matters here: settings first, then the disc, then the transport reset, and the
    // drive list last, so that the scan meets a recorder that is fully set up.
    auto& s = platform::CSettings::Instance();
    m_changer = m_env.MakeFolder("changer");
    s.Set("Recorders", "Names", "VREC0");
    s.Set("Recorder VREC0", "Vendor", vendor);
    s.Set("Recorder VREC0", "Product", product);
    s.Set("Recorder VREC0", "Changer", m_changer);
    s.Set("Drives", "R", "recorder:VREC0");
    platform::CEmulatedChanger changer(m_changer);
    std::string error;
    // A zero-length `disc` skips this block and the tray gets no disc. "rw" makes a CD-RW, and
    // other text, such as "r", makes a CD-R.
    if (*disc) {
      const std::string file = std::string("disc") + platform::ChangerDiscSuffix();
      const auto kind = std::string(disc) == "rw" ? platform::ChangerMedia::kCdRw : platform::ChangerMedia::kCdR;
      // A failed ASSERT leaves only this helper, not the test that called it. For that reason the
      // tests wrap the call in ASSERT_NO_FATAL_FAILURE; without it they would go on to
      // m_drives.front() of an empty list.
      ASSERT_TRUE(changer.Create(file, kind, 20000, error)) << error;
      ASSERT_TRUE(changer.LoadDisc(file));
    }
    platform::ResetTransport();
    ASSERT_EQ(pelk32::BuildCDWriterList(m_drives, true), 0u);
    ASSERT_EQ(m_drives.size(), 1u);
  }
  // The pointers are borrowed: m_drives keeps the ownership, so a dialog given them must not
  // outlive the fixture's list. Recorder() must have succeeded before, since front() needs an
  // entry.
  std::vector<pelk32::CDrive*> Drives() const { return {m_drives.front().get()}; }
  // Keeps the event loop running while it waits, which is what lets the dialog go on with its
  // work. Gives false if the dialog is still visible after 10 seconds.
  bool WaitClosed(CEraseDiscDlg& dlg) {
    return QTest::qWaitFor([&] { return !dlg.isVisible(); }, 10000);
  }

  // Declared first and therefore destroyed last, after the drives and the host that were used with
  // it.
  platform::CTestEnvironment m_env;
  std::string m_changer;
  pelk32::CDriveList m_drives;
  platform::CScriptedHost m_host;
};

// The dialog opens on Full for this drive, and each press of Quick brings the question. No keeps
// Quick, Yes goes back to Full.
TEST_F(EraseDialogTest, DriveThatWantsFullEraseAsksWhenQuickIsChosen) {
  ASSERT_NO_FATAL_FAILURE(Recorder("HP", "CD-Writer+ 9200", "rw"));
  // The rest of the test hangs on this identity being recognised as this model; the RICOH identity
  // of the next test starts on Quick and is asked nothing.
  ASSERT_EQ(m_drives.front()->GetBaseModel(), 79);
  CEraseDiscDlg dlg(Drives(), m_drives.front().get(), m_host, false, kFast);
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Erase CD-RW Disc");
  EXPECT_EQ(dlg.DriveList()->count(), 1);
  EXPECT_TRUE(dlg.DriveList()->currentText().endsWith("(R:)")) << dlg.DriveList()->currentText().toStdString();
  EXPECT_TRUE(dlg.FullRadio()->isChecked());
  EXPECT_FALSE(dlg.RemainingTime()->isVisible());
  Screenshot(&dlg, "erase_disc");
  // The answer is queued before the press because the question is put and answered while the click
  // is being handled.
  m_host.QueueAnswer(platform::MessageAnswer::kNo);
  Press(dlg.QuickRadio());
  EXPECT_TRUE(dlg.QuickRadio()->isChecked());
  m_host.QueueAnswer(platform::MessageAnswer::kYes);
  // Quick is already checked at this point, so the second question shows that the dialog asks on a
  // click and not only when the choice changes.
  Press(dlg.QuickRadio());
  EXPECT_TRUE(dlg.FullRadio()->isChecked());
  ASSERT_EQ(m_host.Events().size(), 2u);
  EXPECT_EQ(m_host.Events()[0].text, tavo32::kRecommendFullEraseText);
}

TEST_F(EraseDialogTest, OtherDrivesStartWithQuick) {
  ASSERT_NO_FATAL_FAILURE(Recorder("RICOH", "CD-R/RW MP7080A", "rw"));
  CEraseDiscDlg dlg(Drives(), nullptr, m_host, false, kFast);
  dlg.show();
  EXPECT_TRUE(dlg.QuickRadio()->isChecked());
  // Goes to Full first so that the press of Quick is a real change of choice, as in the test
  // above, yet no question may follow.
  Press(dlg.FullRadio());
  Press(dlg.QuickRadio());
  EXPECT_TRUE(m_host.Events().empty());
}

// What the tray holds, in the terms of Recorder(), and a piece of text that the first message must
// contain.
struct RefusedCase {
  const char* disc;
  const char* message;
};

class EraseRefusedTest : public EraseDialogTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(EraseRefusedTest, DiscThatCannotBeErased) {
  ASSERT_NO_FATAL_FAILURE(Recorder("RICOH", "CD-R/RW MP7080A", GetParam().disc));
  CEraseDiscDlg dlg(Drives(), nullptr, m_host, false, kFast);
  dlg.show();
  Click(&dlg, "&Start");
  // At least one event is enough, since only the first message is compared. The ASSERT also guards
  // the index 0 in the next line.
  ASSERT_GE(m_host.Events().size(), 1u);
  EXPECT_NE(m_host.Events()[0].text.find(GetParam().message), std::string::npos) << m_host.Events()[0].text;
  // A refusal must leave the dialog open and ready for another try: no erase running, and Start
  // enabled again.
  EXPECT_FALSE(dlg.Erasing());
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_TRUE(Button(&dlg, "&Start")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Discs, EraseRefusedTest,
                         ::testing::Values(RefusedCase{"r", "The disc is not CD-RW media.  It can not be erased."},
                                           RefusedCase{"", "Medium not present."}));

TEST_F(EraseDialogTest, NoToTheWarningErasesNothing) {
  ASSERT_NO_FATAL_FAILURE(Recorder("RICOH", "CD-R/RW MP7080A", "rw"));
  CEraseDiscDlg dlg(Drives(), nullptr, m_host, false, kFast);
  dlg.show();
  m_host.QueueAnswer(platform::MessageAnswer::kNo);
  Click(&dlg, "&Start");
  // Exactly one event: the warning itself. A second one, such as the completion message, would
  // mean that the erase went ahead.
  ASSERT_EQ(m_host.Events().size(), 1u);
  EXPECT_EQ(m_host.Events()[0].text, "WARNING: delete all data in the CD?");
  EXPECT_FALSE(dlg.Erasing());
  EXPECT_TRUE(dlg.isVisible());
}

// Follows one erase from the warning to the blank disc: the controls are locked while it runs, the
// dialog closes by itself, and the drive is asked for the result.
TEST_F(EraseDialogTest, QuickEraseWatchedUntilTheDriveAnswers) {
  ASSERT_NO_FATAL_FAILURE(Recorder("RICOH", "CD-R/RW MP7080A", "rw"));
  CEraseDiscDlg dlg(Drives(), nullptr, m_host, false, kFast);
  dlg.show();
  m_host.QueueAnswer(platform::MessageAnswer::kYes);
  Click(&dlg, "&Start");
  // Click returns while the erase is still under way, so the locked controls can be checked here,
  // before the waits below let it finish.
  EXPECT_TRUE(dlg.Erasing());
  EXPECT_TRUE(dlg.RemainingTime()->isVisible());
  EXPECT_FALSE(Button(&dlg, "&Start")->isEnabled());
  EXPECT_FALSE(Button(&dlg, "&Close")->isEnabled());
  EXPECT_FALSE(dlg.DriveList()->isEnabled());
  EXPECT_GT(dlg.TotalSeconds(), 0u);
  // Waits until the dialog has counted a full second, so that the picture is taken in the middle
  // of an erase.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.ElapsedSeconds() >= 1; }, 5000));
  Screenshot(&dlg, "erase_disc_erasing");
  ASSERT_TRUE(WaitClosed(dlg));
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_FALSE(dlg.Failed());
  EXPECT_EQ(dlg.Progress()->value(), 100);
  // Event 0 is the warning answered with Yes, event 1 the completion message.
  ASSERT_EQ(m_host.Events().size(), 2u);
  EXPECT_EQ(m_host.Events()[1].text, "Erase is completed.");
  uint16_t status = 0;
  uint32_t erasable = 0;
  // Asks the drive itself, so the test does not rest on the dialog's own word that the erase
  // worked.
  ASSERT_EQ(m_drives.front()->GetDiscStatus(status, erasable), 0u);
  EXPECT_EQ(status, 1);  // empty
}

// With the fourth argument true the erase starts without a click on Start, and the outcome comes
// through finishedErase instead of a message.
TEST_F(EraseDialogTest, AutomaticEraseAsksNothingAndReports) {
  ASSERT_NO_FATAL_FAILURE(Recorder("RICOH", "CD-R/RW MP7080A", "rw"));
  CEraseDiscDlg dlg(Drives(), nullptr, m_host, true, kFast);
  bool finished = false, ok = false;
  // Connected before show() so that the signal cannot be missed, however early the erase begins or
  // ends.
  QObject::connect(&dlg, &CEraseDiscDlg::finishedErase, [&](bool success) {
    finished = true;
    ok = success;
  });
  dlg.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
  EXPECT_TRUE(ok);
  // Neither the warning nor the completion message may appear, in contrast to the erase started by
  // hand above.
  EXPECT_TRUE(m_host.Events().empty());
}

}  // namespace
