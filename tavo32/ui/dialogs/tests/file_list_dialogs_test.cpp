// Report and Catalog File over real folders, driven through their buttons,
// list and headers: what is listed, sorting, viewing, marking, loading and
// removing with the questions.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTreeWidget>
#include <filesystem>

#include "dialog_test_support.h"
#include "platform/file_status.h"
#include "platform/host.h"
#include "platform/test_support.h"
#include "ui/dialogs/file_list_dialogs.h"

namespace {

using namespace dialog_test;
using namespace tavo32::ui;

// Builds a program folder of its own for each test and fills it with files of known names and
// times. The dialogs read that folder, their questions go to m_host, and the paths they want
// viewed end up in m_viewed.
class FileListTest : public ::testing::Test {
 protected:
  FileListTest() {
    App();
    // The slash at the end is needed: the tests append relative paths such as "Report
    // Files/Backup/a.txt" straight to this string.
    m_program = m_env.MakeFolder("program") + "/";
  }
  // A file whose last-write time is `seconds` after 2026-01-01.
  void File(const std::string& rel, uint64_t seconds) {
    const std::string path = m_env.WriteFile("program/" + rel, "x");
    // The time is counted in steps of 100 nanoseconds, 10'000'000 to the second. A `seconds` of
    // 300 thus adds 3'000'000'000 to the base value.
    const uint64_t t = 134'116'992'000'000'000ull + seconds * 10'000'000ull;
    ASSERT_EQ(platform::SetFileTimesOf(path, nullptr, &t, &t), 0u);
  }
  // Reads column 0 from top to bottom, so the result shows the current sort order as well as the
  // contents.
  QStringList Names(QTreeWidget* list) const {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(0);
    return out;
  }
  // Clicks the middle of the column's header section. The position is relative to the header's
  // viewport, so the click has to go to the viewport and not to the header itself.
  void ClickHeader(QTreeWidget* list, int column) {
    QHeaderView* h = list->header();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
  }
  // visualItemRect is in viewport coordinates, hence the click on the viewport. The row must exist
  // and be scrolled into view.
  void Select(QTreeWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(row)).center());
  }
  platform::CTestEnvironment m_env;
  std::string m_program;
  platform::CScriptedHost m_host;
  std::vector<std::string> m_viewed;
  // Stands in for the real viewer: it notes the path and starts nothing. The tests below show the
  // default 42 passing without a message and 2 being reported as an error code. The launcher keeps
  // `this`, so it must not be called after the fixture is gone.
  ViewerLauncher Viewer(uint32_t code = 42) {
    return [this, code](const std::string& p) {
      m_viewed.push_back(p);
      return code;
    };
  }
};

// The times run against the names, so the two orders differ: by name A, b, c, and by time c (100),
// A (200), b (300).
TEST_F(FileListTest, ReportListsTheModesReportsSortedByNameOrTime) {
  File("Report Files/Backup/b.txt", 300);
  File("Report Files/Backup/A.TXT", 200);
  File("Report Files/Backup/c.txt", 100);
  // These two must stay out of the list, one for its extension and the other because it belongs to
  // the Restore mode. A.TXT shows that the case of the extension does not matter.
  File("Report Files/Backup/notes.doc", 0);
  File("Report Files/Restore/r.txt", 0);
  CReportDlg dlg(m_program, CReportDlg::kBackup, m_host, Viewer());
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Backup Report");
  EXPECT_EQ(Names(dlg.List()), (QStringList{"A.TXT", "b.txt", "c.txt"}));
  // A single click on the time column must sort with the oldest report first.
  ClickHeader(dlg.List(), 1);
  EXPECT_EQ(Names(dlg.List()), (QStringList{"c.txt", "A.TXT", "b.txt"}));
  EXPECT_FALSE(dlg.List()->topLevelItem(0)->text(1).isEmpty());
  Screenshot(&dlg, "report");
}

TEST_F(FileListTest, RestoreReportViewAndViewerFailure) {
  File("Report Files/Restore/r.txt", 0);
  CReportDlg dlg(m_program, CReportDlg::kRestore, m_host, Viewer());
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Restore Report");
  Select(dlg.List(), 0);
  Click(&dlg, "&View");
  // The viewer gets the full path, and the comparison with a one-element vector also shows that it
  // was called just once.
  EXPECT_EQ(m_viewed, std::vector<std::string>{m_program + "Report Files/Restore/r.txt"});
  CReportDlg failing(m_program, CReportDlg::kRestore, m_host, Viewer(2));
  failing.show();
  Select(failing.List(), 0);
  Click(&failing, "&View");
  // Both dialogs share m_host, so a count of one also proves that the first view, with code 42,
  // raised no message.
  ASSERT_EQ(m_host.Events().size(), 1u);
  EXPECT_EQ(m_host.Events()[0].text, "Failed to launch the NotePad program; error code = 2.");
}

TEST_F(FileListTest, ReportRemoveAsksFirst) {
  File("Report Files/Backup/a.txt", 0);
  File("Report Files/Backup/b.txt", 0);
  CReportDlg dlg(m_program, CReportDlg::kBackup, m_host, Viewer());
  dlg.show();
  Select(dlg.List(), 0);
  m_host.QueueAnswer(platform::MessageAnswer::kNo);
  Click(&dlg, "&Remove");
  EXPECT_EQ(dlg.List()->topLevelItemCount(), 2);
  // The row is clicked again so that the second Remove certainly has a selection, whatever the
  // refused one left behind.
  Select(dlg.List(), 0);
  m_host.QueueAnswer(platform::MessageAnswer::kYes);
  Click(&dlg, "&Remove");
  EXPECT_EQ(Names(dlg.List()), QStringList{"b.txt"});
  // Checks the disk too, since a row could vanish from the list while its file stayed.
  EXPECT_FALSE(std::filesystem::exists(m_program + "Report Files/Backup/a.txt"));
  EXPECT_EQ(m_host.Events()[0].text, "Are you sure you want to delete the selected report file(s)?");
}

TEST_F(FileListTest, CatalogMarkLoadAndRemove) {
  File("Catalog/Weekly.CAT", 0);
  File("Catalog/daily.cat", 0);
  File("Catalog/other.txt", 0);
  CCatalogFileDlg dlg(m_program, m_host);
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Catalog File");
  // The order ignores case: in plain character order the capital W of "Weekly.CAT" would come
  // before the small d of "daily.cat". The .txt file is left out.
  EXPECT_EQ(Names(dlg.List()), (QStringList{"daily.cat", "Weekly.CAT"}));
  EXPECT_EQ(dlg.List()->headerItem()->text(1), "Backup time");
  Screenshot(&dlg, "catalog_file");

  // The question comes even with nothing marked. Yes is the answer that would do harm, so it is
  // the one used here.
  m_host.QueueAnswer(platform::MessageAnswer::kYes);
  Click(&dlg, "&Remove");  // nothing marked: nothing deleted, the list read again
  EXPECT_EQ(dlg.List()->topLevelItemCount(), 2);
  EXPECT_EQ(m_host.Events()[0].text, "Are you sure to delete the selected catalog file(s)?");

  // Ends on Select All, so both catalogs are marked when Load is clicked.
  Click(&dlg, "Select &All");
  Click(&dlg, "&Deselect All");
  Click(&dlg, "Select &All");
  Click(&dlg, "&Load");
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // Load closes the dialog as accepted and leaves full paths in Chosen(), in the order of the
  // list.
  EXPECT_EQ(dlg.Chosen(), (std::vector<std::string>{m_program + "Catalog/daily.cat", m_program + "Catalog/Weekly.CAT"}));
}

TEST_F(FileListTest, CatalogRemoveDeletesTheMarkedOnes) {
  File("Catalog/a.CAT", 0);
  File("Catalog/b.CAT", 0);
  CCatalogFileDlg dlg(m_program, m_host);
  dlg.show();
  // Only the check mark of row 1, b.CAT, is set and no row is clicked, so Remove must go by the
  // marks and not by the selection.
  dlg.List()->topLevelItem(1)->setCheckState(0, Qt::Checked);
  m_host.QueueAnswer(platform::MessageAnswer::kYes);
  Click(&dlg, "&Remove");
  EXPECT_EQ(Names(dlg.List()), QStringList{"a.CAT"});
}

// The program folder exists, but neither the report nor the catalog folder was made in it. Both
// dialogs must still be built without trouble and show empty lists.
TEST_F(FileListTest, MissingFoldersListNothing) {
  CReportDlg report(m_program, CReportDlg::kBackup, m_host, Viewer());
  CCatalogFileDlg catalog(m_program, m_host);
  EXPECT_EQ(report.List()->topLevelItemCount(), 0);
  EXPECT_EQ(catalog.List()->topLevelItemCount(), 0);
}

}  // namespace
