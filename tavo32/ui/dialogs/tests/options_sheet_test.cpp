// The Backup Options and Restore Options sheets driven through their tabs,
// buttons and boxes: what each page shows of the job, what OK writes back
// and when it marks the job modified, pages never shown, Cancel.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

#include "dialog_test_support.h"
#include "platform/host.h"
#include "tavo32/job_document.h"
#include "ui/dialogs/add_exclude_dialog.h"
#include "ui/dialogs/backup_options_sheet.h"
#include "ui/dialogs/restore_options_sheet.h"

namespace {

using namespace dialog_test;
using namespace tavo32;
using namespace tavo32::ui;

// The values are the tab indexes 0 to 5 and are passed to Tabs()->widget() and ClickTab, so their
// order must match the sheet's tabs. TabsInOrder checks that order.
enum { kGeneral, kMedia, kType, kExclude, kReport, kAdvanced };

// A fixed pair of types given to the sheet as its source of registered types, so the tests do not
// depend on the types of the machine they run on.
std::vector<RegisteredType> FewTypes() { return {{".doc", "Document", {}}, {".txt", "Text", {}}}; }

// Each test sets fields of m_job, opens a sheet on it, works the controls and then compares m_job
// again after OK or Cancel.
class BackupOptionsTest : public ::testing::Test {
 protected:
  BackupOptionsTest() {
    App();
    // One type is there from the start, so the tests can tell an addition to the list from a
    // replacement of it. The expected lists below begin with .SWP for this reason.
    m_job.m_excludedTypes = {".SWP"};
    m_job.m_strMediaName = "Weekly";
  }
  // Values that a test wants the sheet to show must be put in m_job before this call. The sheet
  // refers to m_job and m_host, and the caller owns it.
  std::unique_ptr<CProShBackupOptions> Open() {
    auto sheet = std::make_unique<CProShBackupOptions>(m_job, m_host, nullptr, FewTypes);
    sheet->show();
    return sheet;
  }
  // The text must match in full, with the mnemonic's "&". When nothing matches, the failure is
  // recorded and null returned, which Press takes and reports as well.
  QCheckBox* Check(QWidget* w, const char* text) {
    for (auto* c : w->findChildren<QCheckBox*>()) if (c->text() == text) return c;
    ADD_FAILURE() << "no check box " << text;
    return nullptr;
  }
  // Adds a custom type through the Add Exclude dialog of the Exclude page.
  void AddCustom(CProShBackupOptions& sheet, const QString& type) {
    // Must be set up before the click on Add: that click does not return until the modal dialog
    // closes, so the timer is what works the dialog from inside its event loop.
    WhenModal<CAddExcludeDlg>([type](CAddExcludeDlg* d) {
      Press(d->CustomRadio());
      QTest::keyClicks(d->CustomEdit(), type);
      ClickBox(d, QDialogButtonBox::Ok);
    });
    // Looks for the button on the Exclude page only. The callers have opened that tab first, so
    // the button can take the click.
    Click(sheet.Tabs()->widget(kExclude), "&Add...");
  }
  QListWidget* ExcludeList(CProShBackupOptions& sheet) {
    return sheet.Tabs()->widget(kExclude)->findChild<QListWidget*>();
  }
  CTavo32Doc m_job;
  platform::CScriptedHost m_host;
};

TEST_F(BackupOptionsTest, TabsInOrder) {
  auto sheet = Open();
  ASSERT_EQ(sheet->Tabs()->count(), 6);
  const char* names[] = {"General", "Media", "Type", "Exclude", "Report", "Advanced"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sheet->Tabs()->tabText(i), names[i]);
  EXPECT_EQ(sheet->windowTitle(), "Backup Options");
  EXPECT_NE(sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help), nullptr);
  // The sheet has no Apply button, so the job can be changed through OK alone.
  EXPECT_EQ(sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Apply), nullptr);
}

// Low compression appears as Maximal, and OK stores what is shown. The job therefore counts as
// modified although nobody touched a control.
TEST_F(BackupOptionsTest, LowCompressionShowsMaximalAndOkStoresIt) {
  m_job.m_nCompression = kCompressionLow;
  auto sheet = Open();
  EXPECT_TRUE(Button(sheet.get(), "&Maximal data compression\nThis option maximizes space savings.")->isChecked());
  ClickBox(sheet.get(), QDialogButtonBox::Ok);
  EXPECT_EQ(m_job.m_nCompression, kCompressionHigh);
  EXPECT_TRUE(sheet->JobModified());
}

// The three values are deliberately odd, so a page that wrote back its own choice would replace
// them. Opening the sheet shows the General page, and OK must leave the fields of the other pages
// alone.
TEST_F(BackupOptionsTest, PagesNeverShownWriteNothingBack) {
  m_job.m_cMediaPolicy = 'x';
  m_job.m_nBackupType = 7;
  m_job.m_nReportBackup = 9;
  auto sheet = Open();
  ClickBox(sheet.get(), QDialogButtonBox::Ok);
  EXPECT_EQ(m_job.m_cMediaPolicy, 'x');
  EXPECT_EQ(m_job.m_nBackupType, 7u);
  EXPECT_EQ(m_job.m_nReportBackup, 9u);
  EXPECT_FALSE(sheet->JobModified());
  EXPECT_FALSE(sheet->PageShown(kMedia));
}

TEST_F(BackupOptionsTest, ShownPagesWriteTheirValues) {
  m_job.m_cMediaPolicy = 'x';
  auto sheet = Open();
  ClickTab(sheet->Tabs(), kMedia);
  // The unknown policy 'x' falls back to the Prompt choice once the page is shown, and OK then
  // stores 'g' for it.
  EXPECT_TRUE(Button(sheet->Tabs()->widget(kMedia), "&Prompt me for options")->isChecked());
  // The Type page is only looked at; the changes come from the pages before and after it.
  ClickTab(sheet->Tabs(), kType);
  ClickTab(sheet->Tabs(), kReport);
  Press(Check(sheet->Tabs()->widget(kReport), "Report &all files that were backed up."));
  ClickTab(sheet->Tabs(), kAdvanced);
  Press(Check(sheet->Tabs()->widget(kAdvanced), "Backup Windows &Registry"));
  ClickBox(sheet.get(), QDialogButtonBox::Ok);
  EXPECT_EQ(m_job.m_cMediaPolicy, 'g');
  EXPECT_EQ(m_job.m_nReportBackup, 1u);
  EXPECT_EQ(m_job.m_bBackupRegistry, 1);
  EXPECT_TRUE(sheet->JobModified());
}

TEST_F(BackupOptionsTest, TypePageFollowsTheHowStep) {
  auto sheet = Open();
  ClickTab(sheet->Tabs(), kType);
  QWidget* page = sheet->Tabs()->widget(kType);
  QAbstractButton* differential = nullptr;
  // Found by the start of its text, as the caption goes on after the first word.
  for (auto* b : page->findChildren<QRadioButton*>()) if (b->text().startsWith("&Differential")) differential = b;
  ASSERT_NE(differential, nullptr);
  EXPECT_TRUE(Button(page, "&All selected files")->isChecked());
  // Differential is locked while all selected files are backed up. Choosing new and changed files
  // unlocks it and also checks it, so OK stores it without a further click.
  EXPECT_FALSE(differential->isEnabled());
  Click(page, "&New and changed files only");
  EXPECT_TRUE(differential->isEnabled());
  EXPECT_TRUE(differential->isChecked());
  ClickBox(sheet.get(), QDialogButtonBox::Ok);
  EXPECT_EQ(m_job.m_nBackupType, kBackupDifferential);
}

// The list starts with .SWP, so after adding .TMP twice it must hold two entries and not three,
// and the same two must reach the job.
TEST_F(BackupOptionsTest, TmpAddedTwiceIsOneEntry) {
  auto sheet = Open();
  ClickTab(sheet->Tabs(), kExclude);
  AddCustom(*sheet, ".TMP");
  AddCustom(*sheet, ".TMP");
  ASSERT_EQ(ExcludeList(*sheet)->count(), 2);
  EXPECT_EQ(ExcludeList(*sheet)->item(1)->text(), ".TMP");
  ClickBox(sheet.get(), QDialogButtonBox::Ok);
  EXPECT_EQ(m_job.m_excludedTypes, (std::vector<std::string>{".SWP", ".TMP"}));
}

TEST_F(BackupOptionsTest, OnlyTheExclusionListChangedMarksModified) {
  // Taken before the sheet opens, as the state to compare with after OK.
  const BackupSheetFields before = BackupSheetFields::From(m_job);
  auto sheet = Open();
  ClickTab(sheet->Tabs(), kExclude);
  AddCustom(*sheet, ".BAK");
  ClickBox(sheet.get(), QDialogButtonBox::Ok);
  EXPECT_TRUE(sheet->JobModified());
  BackupSheetFields after = BackupSheetFields::From(m_job);
  EXPECT_EQ(after.excludedTypes, (std::vector<std::string>{".SWP", ".BAK"}));
  // Puts the old list back into the copy, so the comparison below covers the remaining fields and
  // shows that nothing else changed.
  after.excludedTypes = before.excludedTypes;
  EXPECT_EQ(after, before);
}

TEST_F(BackupOptionsTest, RemoveOnlyWhileSelected) {
  m_job.m_excludedTypes = {".A", ".B", ".C"};
  auto sheet = Open();
  ClickTab(sheet->Tabs(), kExclude);
  QListWidget* list = ExcludeList(*sheet);
  QAbstractButton* remove = Button(sheet->Tabs()->widget(kExclude), "&Remove");
  EXPECT_FALSE(remove->isEnabled());
  // Selects .B in the middle, so that both neighbours must survive in their order.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
  EXPECT_TRUE(remove->isEnabled());
  Press(remove);
  // Removing the entry leaves no selection, so the button is disabled again although .A and .C are
  // still listed.
  EXPECT_FALSE(remove->isEnabled());
  ClickBox(sheet.get(), QDialogButtonBox::Ok);
  EXPECT_EQ(m_job.m_excludedTypes, (std::vector<std::string>{".A", ".C"}));
}

// Changes something on three pages, one of them through the Add dialog, and expects Cancel to drop
// it all.
TEST_F(BackupOptionsTest, CancelLeavesTheJobAsItWas) {
  m_job.m_nCompression = kCompressionLow;
  const BackupSheetFields before = BackupSheetFields::From(m_job);
  auto sheet = Open();
  Press(Check(sheet.get(), "&Compare backup files and their original to verify that backup was done correctly."));
  Click(sheet.get(), "&No data compression\nThis option saves backup time.");
  // Types into the first line edit found in the sheet, so a text field is among the changes as
  // well.
  QTest::keyClicks(sheet->findChild<QLineEdit*>(), " more");
  ClickTab(sheet->Tabs(), kExclude);
  AddCustom(*sheet, ".TMP");
  ClickTab(sheet->Tabs(), kType);
  Click(sheet->Tabs()->widget(kType), "&New and changed files only");
  ClickBox(sheet.get(), QDialogButtonBox::Cancel);
  // Compares the whole set of sheet fields, so a change that leaked through from one of these
  // pages would show.
  EXPECT_EQ(BackupSheetFields::From(m_job), before);
  EXPECT_FALSE(sheet->JobModified());
}

TEST_F(BackupOptionsTest, Screenshots) {
  auto sheet = Open();
  // Follows the order of the tabs, since the same index picks both the tab and the name.
  const char* names[] = {"backup_options_general", "backup_options_media",  "backup_options_type",
                         "backup_options_exclude", "backup_options_report", "backup_options_advanced"};
  for (int i = 0; i < 6; ++i) {
    ClickTab(sheet->Tabs(), i);
    Screenshot(sheet.get(), names[i]);
  }
}

// The pair holds the rule stored in the job and the text of the radio button that must be checked
// for it.
class RestoreOptionsTest : public ::testing::TestWithParam<std::pair<uint32_t, const char*>> {};

TEST_P(RestoreOptionsTest, RuleSelectsItsRadioAndOkStoresIt) {
  App();
  CTavo32Doc job;
  job.m_nRestoreReplace = GetParam().first;
  CProShRestoreOptions sheet(job);
  sheet.show();
  EXPECT_TRUE(Button(&sheet, GetParam().second)->isChecked());
  ClickBox(&sheet, QDialogButtonBox::Ok);
  // Rules 1 to 3 are kept and others become 1. So 2 stays 2 and the job is not modified, while 7
  // is stored as 1 and the job is modified.
  const uint32_t stored = GetParam().first >= 1 && GetParam().first <= 3 ? GetParam().first : 1;
  EXPECT_EQ(job.m_nRestoreReplace, stored);
  EXPECT_EQ(sheet.JobModified(), stored != GetParam().first);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RestoreOptionsTest,
    ::testing::Values(std::pair<uint32_t, const char*>{1, "&Never replace a file with its backup copy"},
                      std::pair<uint32_t, const char*>{
                          2, "&Replace a file only if its backup copy has newer file date and time"},
                      std::pair<uint32_t, const char*>{3, "&Always replace a file with its backup copy"},
                      std::pair<uint32_t, const char*>{7, "&Never replace a file with its backup copy"}));

// Makes the same presses on two sheets over one job: after Cancel the job keeps its values, after
// OK it has the new ones.
TEST(RestoreOptions, ReportAndRegistryAndCancel) {
  App();
  CTavo32Doc job;
  {
    CProShRestoreOptions sheet(job);
    sheet.show();
    EXPECT_EQ(sheet.Tabs()->count(), 3);
    // Presses the first check box of the Report and the Advanced page, the same ones that the
    // second sheet uses.
    for (int tab : {1, 2}) {
      ClickTab(sheet.Tabs(), tab);
      Press(sheet.Tabs()->widget(tab)->findChild<QCheckBox*>());
    }
    ClickBox(&sheet, QDialogButtonBox::Cancel);
    // These are the values that a new job starts with, so Cancel has written nothing.
    EXPECT_EQ(job.m_nReportRestore, 2u);
    EXPECT_EQ(job.m_bRestoreRegistry, 0);
  }
  // The job is unchanged, so this sheet opens in the same state as the first and the same presses
  // have the same effect.
  CProShRestoreOptions sheet(job);
  sheet.show();
  const char* names[] = {"restore_options_general", "restore_options_report", "restore_options_advanced"};
  for (int i = 0; i < 3; ++i) {
    ClickTab(sheet.Tabs(), i);
    // The General page, tab 0, is only shown; the two boxes of the later pages are pressed before
    // their pictures are taken.
    if (i > 0) Press(sheet.Tabs()->widget(i)->findChild<QCheckBox*>());
    Screenshot(&sheet, names[i]);
  }
  ClickBox(&sheet, QDialogButtonBox::Ok);
  // Both fields moved from their starting values, the report from 2 to 1 and the registry from 0
  // to 1.
  EXPECT_EQ(job.m_nReportRestore, 1u);
  EXPECT_EQ(job.m_bRestoreRegistry, 1);
  EXPECT_TRUE(sheet.JobModified());
}

}  // namespace
