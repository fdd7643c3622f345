// Compare Files in Two Folders, driven through its controls: messages 323
// and 324 keep it open, good names close it, and the command writes the
// result and opens it in the viewer (or says that the viewer did not start).
#include <gtest/gtest.h>

#include <QLineEdit>

#include "dialog_test_support.h"
#include "platform/host.h"
#include "platform/test_support.h"
#include "ui/dialogs/compare_folders_dialog.h"

namespace {

using namespace dialog_test;
using tavo32::ui::CCompareFoldersDlg;

// One pair of typed names with its outcome. The root folder is known only at run time, so the
// table holds "%R" and Expand fills it in.
struct TypedCase {
  const char* first;
  const char* second;
  const char* message;  // empty: the dialog closes with OK; "%R" is the root
};

class CompareFoldersDialogTest : public ::testing::TestWithParam<TypedCase> {
 protected:
  // Provides two real folders and one ordinary file; "plain" exists but is no folder, which
  // separates that refusal from the one for a missing name.
  CompareFoldersDialogTest() {
    App();
    m_env.MakeFolder("a");
    m_env.MakeFolder("b");
    m_env.WriteFile("plain", "x");
  }
  QString Expand(const char* s) const { return QString(s).replace("%R", QString::fromStdString(m_env.Root())); }
  platform::CTestEnvironment m_env;
  platform::CScriptedHost m_host;
};

TEST_P(CompareFoldersDialogTest, OkChecksTheNames) {
  CCompareFoldersDlg dlg(m_host);
  dlg.show();
  QTest::keyClicks(dlg.FirstEdit(), Expand(GetParam().first));
  QTest::keyClicks(dlg.SecondEdit(), Expand(GetParam().second));
  ClickBox(&dlg, QDialogButtonBox::Ok);
  // The message is expanded like the input, since a refusal quotes the full path that was typed.
  const QString message = Expand(GetParam().message);
  if (message.isEmpty()) {
    EXPECT_TRUE(m_host.Events().empty());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
  } else {
    ASSERT_EQ(m_host.Events().size(), 1u);
    EXPECT_EQ(m_host.Events()[0].text, message.toStdString());
    // A refused name must leave the dialog open for correction.
    EXPECT_TRUE(dlg.isVisible());
  }
}

// The cases cover both names empty, only the second empty, a first name that does not exist, a
// second name that is a file, and two good folders. In the two invalid cases the other folder is
// good, so the message must name the right one.
INSTANTIATE_TEST_SUITE_P(Typed, CompareFoldersDialogTest,
                         ::testing::Values(TypedCase{"", "", "Please enter folder names."},
                                           TypedCase{"%R/a", "", "Please enter folder names."},
                                           TypedCase{"%R/nothing", "%R/b", "Invalid folder name: %R/nothing"},
                                           TypedCase{"%R/a", "%R/plain", "Invalid folder name: %R/plain"},
                                           TypedCase{"%R/a", "%R/b", ""}));

TEST(CompareFoldersDialog, StartsEmptyWithItsTexts) {
  App();
  platform::CScriptedHost host;
  CCompareFoldersDlg dlg(host);
  EXPECT_EQ(dlg.windowTitle(), "Compare Files in Two Folders");
  EXPECT_TRUE(dlg.FirstEdit()->text().isEmpty());
  EXPECT_TRUE(dlg.SecondEdit()->text().isEmpty());
  // findChildren searches nested widgets too, so a button added anywhere in the dialog changes
  // this count.
  EXPECT_EQ(dlg.findChildren<QAbstractButton*>().size(), 4);  // two "...", OK, Cancel
  Screenshot(&dlg, "compare_folders");
}

TEST(CompareFoldersCommand, WritesTheResultAndOpensIt) {
  platform::CTestEnvironment env;
  env.WriteFile("one/a.txt", "a");
  env.MakeFolder("two");
  const std::string program = env.MakeFolder("program") + "/";
  platform::CScriptedHost host;
  std::string opened;
  EXPECT_EQ(tavo32::ui::RunFolderComparison(host, program, env.Path("one"), env.Path("two"),
                                            [&](const std::string& p) { opened = p; return 42u; }),
            0u);
  // The result file is expected in the program directory, directly after its trailing slash.
  EXPECT_EQ(opened, program + "~CmpDir.txt");
  EXPECT_TRUE(host.Events().empty());
}

// The viewer returns 2, a code for a failed start, and that number must appear in the single error
// message. The folders are both empty, so the viewer is called even when there is nothing to list.
TEST(CompareFoldersCommand, ViewerThatDoesNotStartIsShownWithItsCode) {
  platform::CTestEnvironment env;
  env.MakeFolder("one");
  env.MakeFolder("two");
  platform::CScriptedHost host;
  tavo32::ui::RunFolderComparison(host, env.MakeFolder("program"), env.Path("one"), env.Path("two"),
                                  [](const std::string&) { return 2u; });
  ASSERT_EQ(host.Events().size(), 1u);
  EXPECT_EQ(host.Events()[0].text, "Failed to launch the NotePad program; error code = 2.");
  EXPECT_EQ(host.Events()[0].icon, platform::MessageIcon::kError);
}

}  // namespace
