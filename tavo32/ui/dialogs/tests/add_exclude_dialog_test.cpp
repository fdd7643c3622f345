// Add Exclude driven through its radios, list and edit: the input rules and
// their messages, and what OK returns.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

#include "dialog_test_support.h"
#include "platform/host.h"
#include "ui/dialogs/add_exclude_dialog.h"

namespace {

using namespace dialog_test;
using tavo32::ui::CAddExcludeDlg;
using tavo32::ui::RegisteredType;

// The order matters: the selection test clicks rows by position and expects ".bmp" first and
// ".txt" last.
std::vector<RegisteredType> Types() {
  return {{".bmp", "Bitmap image", {}}, {".doc", "Word document", {}}, {".txt", "Plain text", {}}};
}

struct CustomCase {
  const char* typed;
  const char* message;  // empty: OK closes and returns the text
};

class AddExcludeCustomTest : public ::testing::TestWithParam<CustomCase> {};

// Switching to the custom radio must enable the edit and disable the list before any typing, as
// key clicks do not get into a disabled edit.
TEST_P(AddExcludeCustomTest, TypedText) {
  App();
  platform::CScriptedHost host;
  CAddExcludeDlg dlg(host, Types());
  dlg.show();
  EXPECT_FALSE(dlg.CustomEdit()->isEnabled());
  Press(dlg.CustomRadio());
  EXPECT_TRUE(dlg.CustomEdit()->isEnabled());
  EXPECT_FALSE(dlg.TypeList()->isEnabled());
  QTest::keyClicks(dlg.CustomEdit(), GetParam().typed);
  ClickBox(&dlg, QDialogButtonBox::Ok);
  // Looks at the first character, so an empty message marks the case where OK succeeds.
  if (*GetParam().message) {
    // ASSERT rather than EXPECT, because the next line indexes the first event.
    ASSERT_EQ(host.Events().size(), 1u);
    EXPECT_EQ(host.Events()[0].text, GetParam().message);
    EXPECT_TRUE(dlg.isVisible());
  } else {
    EXPECT_TRUE(host.Events().empty());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Types(), std::vector<std::string>{GetParam().typed});
  }
}

// "TMP" is refused for its missing dot and quoted in the message, empty input has a message of its
// own, and ".TMP" comes back unchanged with its case kept.
INSTANTIATE_TEST_SUITE_P(Typed, AddExcludeCustomTest,
                         ::testing::Values(CustomCase{"TMP", "Invalid file extention: TMP"},
                                           CustomCase{"", "No file type entered"}, CustomCase{".TMP", ""}));

// The registered choice is the default, so pressing OK straight away meets the rule that a row
// must be selected.
TEST(AddExclude, RegisteredTypeNeedsASelection) {
  App();
  platform::CScriptedHost host;
  CAddExcludeDlg dlg(host, Types());
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Add Exclude");
  EXPECT_TRUE(dlg.RegisteredRadio()->isChecked());
  ClickBox(&dlg, QDialogButtonBox::Ok);
  ASSERT_EQ(host.Events().size(), 1u);
  EXPECT_EQ(host.Events()[0].text, "No file type selected");
  EXPECT_TRUE(dlg.isVisible());
}

TEST(AddExclude, RegisteredTypesSelectedAreReturnedInListOrder) {
  App();
  platform::CScriptedHost host;
  CAddExcludeDlg dlg(host, Types());
  dlg.show();
  QTreeWidget* list = dlg.TypeList();
  // visualItemRect gives viewport coordinates, so the clicks must go to the viewport and not to
  // the list widget.
  auto at = [&](int row) { return list->visualItemRect(list->topLevelItem(row)).center(); };
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at(2));
  // Control adds to the selection where a plain click would replace it. Row 2 is clicked before
  // row 0, so the expected ".bmp", ".txt" shows list order and not click order.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, at(0));
  Screenshot(&dlg, "add_exclude");
  ClickBox(&dlg, QDialogButtonBox::Ok);
  EXPECT_TRUE(host.Events().empty());
  EXPECT_EQ(dlg.Types(), (std::vector<std::string>{".bmp", ".txt"}));
}

TEST(AddExclude, NoRegisteredTypesSaysSo) {
  App();
  platform::CScriptedHost host;
  // The message comes from the constructor; the dialog is never shown here.
  CAddExcludeDlg dlg(host, {});
  ASSERT_EQ(host.Events().size(), 1u);
  EXPECT_EQ(host.Events()[0].text, "Cannot get the registered type.");
}

TEST(AddExclude, DesktopTypesBeginWithADot) {
  App();
  const auto types = tavo32::ui::DesktopFileTypes();
  // The types depend on the machine, so only their form is checked, and an empty list passes. A
  // failure prints the extension at fault.
  for (const auto& t : types) EXPECT_TRUE(t.extension.startsWith('.')) << t.extension.toStdString();
}

}  // namespace
