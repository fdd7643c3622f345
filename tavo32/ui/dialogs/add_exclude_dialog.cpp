/*
 * Lets the user pick file types either from a list of extensions or by typing one.
 * DesktopFileTypes builds rows for that list from the MIME database, and the constructor shows
 * whatever rows it is given. Both radios drive UpdateControls, which keeps just the chosen input
 * enabled. OK goes through accept, which hands over to TakeRegistered or TakeCustom: either one
 * fills m_types and lets the dialog close, or shows a warning and keeps it open.
 */
#include "ui/dialogs/add_exclude_dialog.h"

#include "ui/dialogs/dialog_buttons.h"
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "platform/host.h"
#include "tavo32/exclusion_list.h"

namespace tavo32::ui {

std::vector<RegisteredType> DesktopFileTypes() {
  std::map<QString, RegisteredType> byExtension;
  for (const QMimeType& mime : QMimeDatabase().allMimeTypes()) {
    for (const QString& suffix : mime.suffixes()) {
      const QString ext = "." + suffix;
      // Several MIME types can claim one suffix; the first one met supplies the description and
      // icon, and later ones are skipped.
      if (byExtension.count(ext)) continue;
      // The generic icon is the fallback for themes that lack the specific one.
      byExtension[ext] = {ext, mime.comment(), QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()))};
    }
  }
  std::vector<RegisteredType> out;
  // The map iterates in key order, which is what sorts the result by extension.
  for (auto& [ext, type] : byExtension) out.push_back(std::move(type));
  return out;
}

CAddExcludeDlg::CAddExcludeDlg(platform::CHost& host, std::vector<RegisteredType> types, QWidget* parent)
    : QDialog(parent), m_host(host) {
  setWindowTitle("Add Exclude");
  auto* group = new QGroupBox("Do not backup these file types");
  auto* inner = new QVBoxLayout(group);
  m_pRegistered = new QRadioButton("&Registered type:");
  m_pList = new QTreeWidget;
  m_pList->setColumnCount(2);
  m_pList->setHeaderLabels({"Type", "Description"});
  m_pList->setRootIsDecorated(false);
  m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_pList->setMinimumSize(380, 200);
  for (const auto& t : types) {
    auto* item = new QTreeWidgetItem(m_pList, {t.extension, t.description});
    item->setIcon(0, t.icon);
  }
  m_pList->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  m_pCustom = new QRadioButton("&Custom type:");
  m_pEdit = new QLineEdit;
  inner->addWidget(m_pRegistered);
  inner->addWidget(m_pList);
  inner->addWidget(m_pCustom);
  inner->addWidget(m_pEdit);
  auto* buttons = PlainButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &CAddExcludeDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CAddExcludeDlg::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);
  m_pRegistered->setChecked(true);
  connect(m_pRegistered, &QRadioButton::toggled, this, &CAddExcludeDlg::UpdateControls);
  connect(m_pCustom, &QRadioButton::toggled, this, &CAddExcludeDlg::UpdateControls);
  // The radio was checked before the signals were connected, so the first enabling has to be done
  // by hand.
  UpdateControls();
  if (types.empty()) m_host.Show(kNoRegisteredTypesText, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
}

// Which controls take input follows from the chosen radio alone.
void CAddExcludeDlg::UpdateControls() {
  // A switch toggles both radios and so runs this twice; it only reads the current state, so the
  // repeat changes nothing.
  const bool custom = m_pCustom->isChecked();
  m_pList->setEnabled(!custom);
  m_pEdit->setEnabled(custom);
  if (custom) m_pEdit->setFocus();
}

bool CAddExcludeDlg::TakeRegistered() {
  const auto selected = m_pList->selectedItems();
  if (selected.isEmpty()) {
    m_host.Show(kNoFileTypeSelectedText, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
    return false;
  }
  m_types.clear();
  // Walking the rows from the top keeps m_types in list order; selectedItems() serves only for the
  // empty test.
  for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
    if (m_pList->topLevelItem(i)->isSelected()) m_types.push_back(m_pList->topLevelItem(i)->text(0).toStdString());
  }
  return true;
}

bool CAddExcludeDlg::TakeCustom() {
  const std::string text = m_pEdit->text().toStdString();
  // An empty string means the type is acceptable. The text is checked and stored exactly as typed,
  // without trimming.
  const std::string problem = CheckCustomFileType(text);
  if (!problem.empty()) {
    m_host.Show(problem, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
    return false;
  }
  m_types = {text};
  return true;
}

void CAddExcludeDlg::accept() {
  if (m_pCustom->isChecked() ? TakeCustom() : TakeRegistered()) QDialog::accept();
}

}  // namespace tavo32::ui
