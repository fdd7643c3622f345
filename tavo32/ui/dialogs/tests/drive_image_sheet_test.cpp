// The drive image sheet driven through its controls: the volumes offered,
// the target kinds and what each shows, the name rules of a disc file, the
// refusals that keep the sheet open, Browse on the Restore page telling a
// missing or foreign file, and a disk-file image made and laid back onto
// another volume from the sheet, checked with fsck.fat and the mtools.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "tests/image_runs_fixture.h"
#include "dialog_test_support.h"
#include "platform/host.h"
#include "ui/dialogs/drive_image_sheet.h"

namespace {

using namespace dialog_test;
using namespace imagefixture;
using tavo32::ui::CDriveImageSheet;

bool Shown(const platform::CScriptedHost& host, const std::string& start) {
  for (const std::string& t : host.Texts())
    if (t.rfind(start, 0) == 0) return true;
  return false;
}

class DriveImageSheetTest : public ::testing::Test {
 protected:
  DriveImageSheetTest() { App(); }
  void SetUp() override {
    FAT_FIXTURE_NEEDS("mkfs.fat", "mcopy", "mdir", "fsck.fat");
    m_source = MakeSourceVolume(m_env, 60, 0);
    m_target = MakeVolume(m_env, "target.img", 16, 20000, 4, "7B7B0002");
    MapDrive('S', m_source);
    MapDrive('T', m_target);
  }
  static int IndexOfDrive(QComboBox* list, char letter) {
    for (int i = 0; i < list->count(); ++i)
      if (list->itemText(i).startsWith(QString("(%1:)").arg(letter))) return i;
    return -1;
  }

  platform::CTestEnvironment m_env;
  platform::CScriptedHost m_host;
  std::string m_source, m_target;
};

TEST_F(DriveImageSheetTest, BackupPageOffersTheVolumesAndShowsWhatEachTargetKindNeeds) {
  CDriveImageSheet sheet({}, m_host);
  sheet.show();
  EXPECT_EQ(sheet.windowTitle(), "Deviv Evidu");
  EXPECT_EQ(sheet.Tabs()->tabText(0), "Backup");
  EXPECT_EQ(sheet.Tabs()->tabText(1), "Restore");
  EXPECT_EQ(sheet.StartButton()->text(), "&Start");
  auto* page = sheet.BackupPage();
  const int s = IndexOfDrive(page->SourceList(), 'S');
  ASSERT_GE(s, 0);
  const QString text = page->SourceList()->itemText(s);
  EXPECT_TRUE(text.startsWith("(S:) FAT16    Total: ")) << text.toStdString();
  EXPECT_TRUE(text.contains("MB Used: ") && text.endsWith("MB")) << text.toStdString();
  EXPECT_EQ(IndexOfDrive(page->SourceList(), 'A'), -1);
  EXPECT_TRUE(page->CompressionButton(3)->isChecked());
  EXPECT_EQ(page->CompressionButton(3)->text(), "Nor&mal ");

  EXPECT_EQ(page->TargetKind()->currentText(), "CD-R File");
  EXPECT_EQ(page->PathEdit()->text(), "Untitle.NPF");
  EXPECT_FALSE(page->BrowseButton()->isVisible());
  EXPECT_TRUE(page->RecorderList()->isVisible());
  EXPECT_TRUE(page->EjectButton()->isVisible());
  // A disc file's name may not hold a path character: the text before it stays.
  page->PathEdit()->setFocus();
  page->PathEdit()->end(false);
  QTest::keyClicks(page->PathEdit(), "X/");
  EXPECT_TRUE(Shown(m_host, "A filename cannot contain any of the following characters:"));
  EXPECT_EQ(page->PathEdit()->text(), "Untitle.NPFX");
  // No recorder: Start is refused with code 17's message and the sheet stays.
  page->SourceList()->setCurrentIndex(s);
  Press(sheet.StartButton());
  EXPECT_EQ(sheet.LastResult(), tavo32::kImageErrNoRecorder);
  EXPECT_TRUE(sheet.isVisible());

  page->TargetKind()->setCurrentIndex(1);
  EXPECT_EQ(page->TargetKind()->currentText(), "Disk File");
  EXPECT_EQ(page->PathEdit()->text(), "");
  EXPECT_TRUE(page->BrowseButton()->isVisible());
  EXPECT_FALSE(page->RecorderList()->isVisible());
  EXPECT_FALSE(page->EjectButton()->isVisible());
  Press(sheet.StartButton());
  EXPECT_TRUE(Shown(m_host, "The backup file name is invalid."));
  EXPECT_TRUE(sheet.isVisible());
  // The image may not be the source volume itself; Browse refuses it.
  page->m_strNextFileName = QString::fromStdString(m_source);
  Press(page->BrowseButton());
  EXPECT_TRUE(Shown(m_host, "The Deviv Evidu backup file cannot be in the source drive."));
  EXPECT_EQ(page->PathEdit()->text(), "");
  EXPECT_EQ(m_host.UnexpectedQuestions(), 0);
}

TEST_F(DriveImageSheetTest, RestoreBrowseTellsAMissingAndAForeignFile) {
  CDriveImageSheet sheet({}, m_host);
  sheet.show();
  ClickTab(sheet.Tabs(), 1);
  auto* page = sheet.RestorePage();
  page->m_strNextFileName = QString::fromStdString(m_env.Path("nothing.NPF"));
  Press(page->BrowseButton());
  EXPECT_TRUE(Shown(m_host, "Failed to open file."));
  page->m_strNextFileName = QString::fromStdString(m_source);
  Press(page->BrowseButton());
  EXPECT_TRUE(Shown(m_host, "Invalid Deviv Evidu backup file."));
  page->PathEdit()->clear();
  Press(sheet.StartButton());
  EXPECT_TRUE(Shown(m_host, "Please select a Deviv Evidu backup file."));
  EXPECT_TRUE(sheet.isVisible());
}

TEST_F(DriveImageSheetTest, AnImageFileMadeAndRestoredFromTheSheet) {
  const std::string image = m_env.Path("S volume.NPF");
  {
    CDriveImageSheet sheet({}, m_host);
    sheet.show();
    auto* page = sheet.BackupPage();
    page->SourceList()->setCurrentIndex(IndexOfDrive(page->SourceList(), 'S'));
    Press(page->CompressionButton(4));
    page->TargetKind()->setCurrentIndex(1);
    page->m_strNextFileName = QString::fromStdString(image);
    Press(page->BrowseButton());
    EXPECT_EQ(page->PathEdit()->text().toStdString(), image);
    Press(sheet.StartButton());
    ASSERT_EQ(sheet.LastResult(), 0u) << sheet.LastOutcome().message;
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_TRUE(Shown(m_host, "Backup completed successfully."));
    EXPECT_GT(sheet.LastOutcome().files, 60u);
  }
  CDriveImageSheet sheet({}, m_host);
  sheet.show();
  ClickTab(sheet.Tabs(), 1);
  auto* page = sheet.RestorePage();
  page->m_strNextFileName = QString::fromStdString(image);
  Press(page->BrowseButton());
  page->TargetList()->setCurrentIndex(IndexOfDrive(page->TargetList(), 'T'));
  // No to "All current data on this drive will be lost!": nothing is written.
  m_host.QueueAnswer(platform::MessageAnswer::kNo);
  Press(sheet.StartButton());
  EXPECT_EQ(sheet.LastResult(), tavo32::kImageErrCancelled);
  EXPECT_TRUE(sheet.isVisible());
  EXPECT_NE(Listing(m_source), Listing(m_target));
  m_host.QueueAnswer(platform::MessageAnswer::kYes);
  Press(sheet.StartButton());
  ASSERT_EQ(sheet.LastResult(), 0u) << sheet.LastOutcome().message;
  EXPECT_TRUE(Shown(m_host, "Restore completed successfully."));
  ExpectSameVolume(m_env, m_source, m_target);
  EXPECT_EQ(m_host.UnexpectedQuestions(), 0);
}

}  // namespace
