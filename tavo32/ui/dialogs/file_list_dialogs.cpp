/*
 * Two dialogs over one kind of file list: one opens or deletes text reports, the other deletes
 * catalog files or hands back the ones to load. FillFileList reads a folder into rows and stores
 * the full path and raw write time behind the shown text, for ChosenFiles and the time sort to
 * use. Removal goes through AskAndRemove, after which the dialog reads the folder again so the
 * rows match the disk. Reports are chosen by selection, catalogs by tick box.
 */
#include "ui/dialogs/file_list_dialogs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/host.h"
#include "tavo32/catalog.h"
#include "tavo32/folder_compare.h"
#include "tavo32/job_report.h"
#include "tavo32/listed_files.h"

namespace tavo32::ui {
namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kTimeRole = Qt::UserRole + 1;

// The time column sorts by the stored write time, since the shown text need not sort in date
// order. Names ignore case, so a.txt comes before B.txt, though a plain byte comparison puts B
// first. An item outside a tree has no sort column and falls back to the name.
class CFileItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override {
    if (treeWidget() && treeWidget()->sortColumn() == 1) {
      return data(1, kTimeRole).toULongLong() < other.data(1, kTimeRole).toULongLong();
    }
    return text(0).compare(other.text(0), Qt::CaseInsensitive) < 0;
  }
};

QPushButton* AddButton(QBoxLayout* row, const char* text, const char* name = nullptr) {
  auto* b = new QPushButton(text);
  if (name) b->setObjectName(name);
  row->addWidget(b);
  return b;
}

// Deletes after the question; what cannot be deleted is said, not skipped in silence.
bool AskAndRemove(platform::CHost& host, const char* question, const std::vector<std::string>& paths) {
  if (host.Show(question, platform::MessageButtons::kYesNo, platform::MessageIcon::kQuestion,
                platform::MessageAnswer::kNo) != platform::MessageAnswer::kYes) {
    return false;
  }
  const auto failed = RemoveListedFiles(paths);
  if (!failed.empty()) {
    std::string text = "These files could not be deleted:";
    for (const auto& f : failed) text += "\n" + f;
    host.Show(text, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
  }
  // True means the answer was Yes, even if some files stayed, so a caller refreshes its list after
  // a partial deletion too.
  return true;
}

}  // namespace

QTreeWidget* MakeFileList(const QString& timeHeader) {
  auto* list = new QTreeWidget;
  list->setColumnCount(2);
  list->setHeaderLabels({"Name", timeHeader});
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setSortingEnabled(true);
  list->sortByColumn(0, Qt::AscendingOrder);
  list->setMinimumSize(420, 220);
  list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  return list;
}

void FillFileList(QTreeWidget* list, const std::string& folder, const char* suffix, bool checkable) {
  list->clear();
  for (const auto& f : ListFilesEndingIn(folder, suffix)) {
    auto* item = new CFileItem(list, {QString::fromStdString(f.name), QString::fromStdString(f.timeText)});
    // The path needed to open or delete the file travels in a data role, apart from the name on
    // show.
    item->setData(0, kPathRole, QString::fromStdString(f.hostPath));
    item->setData(1, kTimeRole, QVariant::fromValue<qulonglong>(f.writeTime));
    if (checkable) item->setCheckState(0, Qt::Unchecked);
  }
}

// Paths come back in the rows' current order, so several selected reports open in the order shown.
// checkable must match the value given to FillFileList: rows without a tick box count as unticked,
// and the result would be empty.
std::vector<std::string> ChosenFiles(QTreeWidget* list, bool checkable) {
  std::vector<std::string> out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    const bool chosen = checkable ? item->checkState(0) == Qt::Checked : item->isSelected();
    if (chosen) out.push_back(item->data(0, kPathRole).toString().toStdString());
  }
  return out;
}

// The folder is fixed here from the mode: kBackup asks ReportFolder for 1, any other mode for 2.
// host is kept by reference and has to outlive the dialog.
CReportDlg::CReportDlg(const std::string& programDirectory, Mode mode, platform::CHost& host, ViewerLauncher viewer,
                       QWidget* parent)
    : QDialog(parent),
      m_strFolder(ReportFolder(programDirectory, mode == kBackup ? 1 : 2)),
      m_host(host),
      m_viewer(std::move(viewer)) {
  setObjectName("Report");
  setWindowTitle(mode == kBackup ? kBackupReportTitle : kRestoreReportTitle);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel("&Select a report:");
  m_pList = MakeFileList("Time");
  label->setBuddy(m_pList);
  layout->addWidget(label);
  layout->addWidget(m_pList);
  auto* row = new QHBoxLayout;
  row->addStretch();
  QPushButton* view = AddButton(row, "&View");
  QPushButton* remove = AddButton(row, "&Remove");
  QPushButton* close = AddButton(row, "Close");
  layout->addLayout(row);
  connect(view, &QPushButton::clicked, this, &CReportDlg::View);
  connect(remove, &QPushButton::clicked, this, &CReportDlg::Remove);
  connect(close, &QPushButton::clicked, this, &CReportDlg::reject);
  connect(m_pList, &QTreeWidget::itemDoubleClicked, this, &CReportDlg::View);
  Fill();
}

void CReportDlg::Fill() { FillFileList(m_pList, m_strFolder, ".txt", false); }

void CReportDlg::View() {
  for (const auto& path : ChosenFiles(m_pList, false)) {
    const uint32_t code = m_viewer(path);
    // A code below 32 counts as failure: 31 shows the message, 32 goes on to the next report. The
    // first failure ends the loop, so several selected reports do not bring up a row of messages.
    if (code < 32) {
      std::string text = kViewerFailedText;
      // kViewerFailedText must contain %1; without it find() gives npos and replace() throws.
      text.replace(text.find("%1"), 2, std::to_string(code));
      m_host.Show(text, platform::MessageButtons::kOk, platform::MessageIcon::kError);
      return;
    }
  }
}

void CReportDlg::Remove() {
  if (AskAndRemove(m_host, kRemoveReportsText, ChosenFiles(m_pList, false))) Fill();
}

CCatalogFileDlg::CCatalogFileDlg(const std::string& programDirectory, platform::CHost& host, QWidget* parent)
    : QDialog(parent), m_strFolder(CatalogFolder(programDirectory)), m_host(host) {
  setObjectName("CatalogFile");
  setWindowTitle("Catalog File");
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel("&Select a catalog file to load or delete");
  m_pList = MakeFileList("Backup time");
  m_pList->setObjectName("catalogs");
  label->setBuddy(m_pList);
  layout->addWidget(label);
  layout->addWidget(m_pList);
  auto* row = new QHBoxLayout;
  QPushButton* all = AddButton(row, "Select &All", "selectAll");
  QPushButton* none = AddButton(row, "&Deselect All", "deselectAll");
  QPushButton* remove = AddButton(row, "&Remove", "remove");
  row->addStretch();
  QPushButton* load = AddButton(row, "&Load", "load");
  QPushButton* close = AddButton(row, "&Close", "close");
  load->setDefault(true);
  layout->addLayout(row);
  connect(all, &QPushButton::clicked, this, [this] { MarkAll(true); });
  connect(none, &QPushButton::clicked, this, [this] { MarkAll(false); });
  connect(remove, &QPushButton::clicked, this, &CCatalogFileDlg::Remove);
  connect(load, &QPushButton::clicked, this, &CCatalogFileDlg::Load);
  connect(close, &QPushButton::clicked, this, &CCatalogFileDlg::reject);
  Fill();
}

// The true here gives the rows tick boxes, and Remove and Load pass the same true to ChosenFiles.
void CCatalogFileDlg::Fill() { FillFileList(m_pList, m_strFolder, ".CAT", true); }

void CCatalogFileDlg::MarkAll(bool marked) {
  for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
    m_pList->topLevelItem(i)->setCheckState(0, marked ? Qt::Checked : Qt::Unchecked);
  }
}

// Nothing marked deletes nothing, and the list is read again all the same.
void CCatalogFileDlg::Remove() {
  AskAndRemove(m_host, kRemoveCatalogsText, ChosenFiles(m_pList, true));
  Fill();
}

// The choice is stored before accept() closes the dialog, so Chosen() can be read afterwards. With
// nothing ticked the dialog still accepts and Chosen() is empty.
void CCatalogFileDlg::Load() {
  m_chosen = ChosenFiles(m_pList, true);
  accept();
}

}  // namespace tavo32::ui
