// Building a job by ticking items in the explorer: the marks follow the
// selection rules (a folder ticked with one of its files unticked shows
// grey), and the saved job file has the same bytes as the one the command
// line makes from the same selection.
#include <QAction>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui_fixture.h"
#include "tavo32/job_document.h"
#include "ui/backup_view.h"
#include "ui/command_ids.h"
#include "ui/explorer_pane.h"
#include "ui/job.h"
#include "ui/main_frame.h"

namespace {

using namespace tavo32::ui;

std::string Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

QTreeWidgetItem* Named(QTreeWidget* view, const QString& name) {
  QTreeWidgetItemIterator it(view);
  for (; *it; ++it)
    if ((*it)->text(0) == name) return *it;
  return nullptr;
}

// A person's tick: the item made current in its pane, then Space.
void Tick(QTreeWidget* view, QTreeWidgetItem* item) {
  view->setFocus();
  view->setCurrentItem(item);
  QTest::keyClick(view->viewport(), Qt::Key_Space);
}

class SelectionTest : public ::testing::Test {
 protected:
  SelectionTest() {
    tavo32_ui_test::App();
    m_env.WriteFile("src/a.txt", "alpha");
    m_env.WriteFile("src/b.txt", "beta");
    m_env.WriteFile("src/sub/c.txt", "gamma");
    m_env.WriteFile("src/skip.SWP", "swap");
    // Read each folder once, so that the later listings (the window's and the
    // command line's) leave their access times alone (relatime).
    for (const char* f : {"", "src", "src/sub"})
      for (const auto& e : std::filesystem::directory_iterator(m_env.Path(f))) (void)e;
    EXPECT_EQ(tavo32_ui_test::Arvesta({"job", "new", m_env.Path("base.BJF")}), 0);
    std::filesystem::copy_file(m_env.Path("base.BJF"), m_env.Path("gui.BJF"));
    std::filesystem::copy_file(m_env.Path("base.BJF"), m_env.Path("cli.BJF"));
  }
  platform::CTestEnvironment m_env;
};

TEST_F(SelectionTest, TickedFolderWithOneFileUntickedSavesAsTheCommandLine) {
  ASSERT_EQ(tavo32_ui_test::Arvesta({"job", "select", m_env.Path("cli.BJF"), m_env.Path("src")}), 0);
  ASSERT_EQ(tavo32_ui_test::Arvesta({"job", "deselect", m_env.Path("cli.BJF"), m_env.Path("src/a.txt")}), 0);
  CMainFrame w;
  w.show();
  ASSERT_TRUE(w.OpenJob(QString::fromStdString(m_env.Path("gui.BJF"))));
  CExplorerPane* pane = w.BackupView()->Explorer();
  ASSERT_TRUE(pane->ShowFolder(QString::fromStdString(m_env.Root().string())));
  QTreeWidgetItem* src = Named(pane->List(), "src");
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->checkState(0), Qt::Unchecked);
  Tick(pane->List(), src);
  EXPECT_EQ(src->checkState(0), Qt::Checked);
  EXPECT_TRUE(w.Job().IsModified());

  // Into the folder: its files are ticked with it, the excluded type is not.
  ASSERT_TRUE(pane->ShowFolder(QString::fromStdString(m_env.Path("src"))));
  QTreeWidgetItem* a = Named(pane->List(), "a.txt");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->checkState(0), Qt::Checked);
  EXPECT_EQ(Named(pane->List(), "skip.SWP")->checkState(0), Qt::Unchecked);
  // Edit > Deselect on the focused file.
  pane->List()->setFocus();
  pane->List()->setCurrentItem(a);
  w.Action(kCmdDeselect)->trigger();
  EXPECT_EQ(a->checkState(0), Qt::Unchecked);
  EXPECT_EQ(Named(pane->List(), "b.txt")->checkState(0), Qt::Checked);
  EXPECT_EQ(Named(pane->List(), "sub")->checkState(0), Qt::Checked);
  // The folder is partly selected now: grey in the tree.
  QTreeWidgetItem* srcInTree = Named(pane->Tree(), "src");
  ASSERT_NE(srcInTree, nullptr);
  EXPECT_EQ(srcInTree->checkState(0), Qt::PartiallyChecked);

  ASSERT_TRUE(w.SaveJob());
  EXPECT_EQ(Bytes(m_env.Path("gui.BJF")), Bytes(m_env.Path("cli.BJF")));
}

TEST_F(SelectionTest, TickingTheUntickedFileAgainSelectsTheWholeFolder) {
  CMainFrame w;
  w.show();
  ASSERT_TRUE(w.OpenJob(QString::fromStdString(m_env.Path("gui.BJF"))));
  CExplorerPane* pane = w.BackupView()->Explorer();
  ASSERT_TRUE(pane->ShowFolder(QString::fromStdString(m_env.Path("src"))));
  // A file first, then its folder in the tree: the folder's tick takes in
  // the file, so the job holds the folder alone.
  Tick(pane->List(), Named(pane->List(), "a.txt"));
  QTreeWidgetItem* srcInTree = Named(pane->Tree(), "src");
  EXPECT_EQ(srcInTree->checkState(0), Qt::PartiallyChecked);
  Tick(pane->Tree(), srcInTree);
  EXPECT_EQ(srcInTree->checkState(0), Qt::Checked);
  // Unticking a file and ticking it again leaves no deselection behind.
  Tick(pane->List(), Named(pane->List(), "a.txt"));
  EXPECT_EQ(srcInTree->checkState(0), Qt::PartiallyChecked);
  Tick(pane->List(), Named(pane->List(), "a.txt"));
  EXPECT_EQ(srcInTree->checkState(0), Qt::Checked);
  EXPECT_EQ(w.Job().Doc().m_selected.GetCount(), 1u);
  EXPECT_EQ(w.Job().Doc().m_deselected.GetCount(), 0u);
  // Back, Forward and Up One Level move through the folders shown.
  const QString srcPath = QString::fromStdString(m_env.Path("src"));
  ASSERT_TRUE(pane->ShowFolder(srcPath + "/sub"));
  pane->Back();
  EXPECT_EQ(pane->CurrentFolder(), srcPath);
  pane->Forward();
  EXPECT_EQ(pane->CurrentFolder(), srcPath + "/sub");
  pane->UpOneLevel();
  EXPECT_EQ(pane->CurrentFolder(), srcPath);
}

}  // namespace
