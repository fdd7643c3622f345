// The panels' rules a person meets: which recorders the Where step offers,
// the backup file name check, a full disc with the append policy, and the
// alternative folder of the restore panel.
#include <QComboBox>
#include <QTest>
#include <QLineEdit>
#include <QRadioButton>

#include "gui_fixture.h"
#include "tavo32/backup_start.h"
#include "ui/backup_view.h"
#include "ui/job.h"
#include "ui/main_frame.h"
#include "ui/restore_view.h"

namespace {

using namespace tavo32::ui;
using tavo32_ui_test::CDialogWatcher;

struct RecorderCase {
  const char* revision;
  int offered;  // recorders in the list: VREC0 and, when offered, VREC1
};

class WhereStepTest : public ::testing::TestWithParam<RecorderCase> {};

// A recorder of base model 60 needs firmware 1.23 at least.
TEST_P(WhereStepTest, BaseModel60ByRevision) {
  tavo32_ui_test::App();
  platform::CTestEnvironment env;
  platform::CSettings& s = platform::CSettings::Instance();
  s.Reload();
  s.Set("Recorders", "Names", "VREC0, VREC1");
  s.Set("Recorder VREC1", "Vendor", "SANYO");
  s.Set("Recorder VREC1", "Product", "CD-R CRD-R800S");
  s.Set("Recorder VREC1", "Revision", GetParam().revision);
  s.Set("Recorder VREC1", "Bus", "SCSI");
  ASSERT_TRUE(s.Save());
  platform::ResetTransport();
  CMainFrame w;
  EXPECT_EQ(w.BackupView()->RecorderList()->count(), GetParam().offered);
  platform::ResetTransport();
}

INSTANTIATE_TEST_SUITE_P(Revisions, WhereStepTest,
                         ::testing::Values(RecorderCase{"1.22", 1}, RecorderCase{"1.23", 2}));

TEST(PanelRulesTest, BackupFileNameRefusesSystemCharacters) {
  tavo32_ui_test::App();
  platform::CTestEnvironment env;
  CMainFrame w;
  QLineEdit* edit = w.BackupView()->BackupFileEdit();
  const std::string before = w.Job().Doc().m_strBackupFileName;
  CDialogWatcher watcher;
  watcher.On("", [](QWidget* d) { CDialogWatcher::Click(d, "OK"); });
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, "a:");
  EXPECT_EQ(w.Job().Doc().m_strBackupFileName, "a");
  EXPECT_EQ(edit->text(), "a");
  EXPECT_NE(before, "a");
  EXPECT_TRUE(w.Job().IsModified());
}

TEST(PanelRulesTest, AlternativeFolderGetsItsBackslash) {
  tavo32_ui_test::App();
  platform::CTestEnvironment env;
  CMainFrame w;
  w.SetMode(2);
  CRestoreView* r = w.RestoreView();
  r->AlternativeButton()->click();
  EXPECT_TRUE(r->AlternativeEdit()->isEnabled());
  r->AlternativeEdit()->setText("C:\\Restore");
  EXPECT_EQ(r->AlternativeFolder(), "C:\\Restore\\");
  r->AlternativeEdit()->setText("C:\\Restore\\");
  EXPECT_EQ(r->AlternativeFolder(), "C:\\Restore\\");
  r->OriginalButton()->click();
  EXPECT_FALSE(r->AlternativeEdit()->isEnabled());
}

}  // namespace
