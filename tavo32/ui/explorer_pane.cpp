// The explorer of the What step (backup).
#include "ui/explorer_pane.h"

#include <algorithm>

#include <QDateTime>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QTreeWidget>

#include "platform/drive_map.h"
#include "platform/file_status.h"
#include "tavo32/job_document.h"
#include "tavo32/number_text.h"
#include "tavo32/selection_edit.h"
#include "ui/job.h"
#include "ui/texts.h"

namespace tavo32::ui {
namespace {

// Fills a folder tree on demand and a list of one folder, and keeps the check marks in both in
// step with the selection held by the job's document. Opening a folder goes through ShowFolder,
// which walks the tree down to it, and Navigate, which records history and calls FillList. A tick
// goes through OnItemChanged to Apply, which edits the document; UpdateMarks then reads the marks
// back from it. While code changes items, m_bUpdating is set so that their signals are not taken
// for a person's edits. The data roles here carry each item's paths and state.
constexpr int kHostRole = Qt::UserRole;
constexpr int kSystemRole = Qt::UserRole + 1;
constexpr int kFilledRole = Qt::UserRole + 2;
constexpr int kFolderRole = Qt::UserRole + 3;
constexpr int kShownRole = Qt::UserRole + 4;  // the mark the selection gave the item

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The root folder already ends in a slash, so "/" and "etc" give "/etc", while "/home" and "a"
// give "/home/a".
QString JoinHost(const QString& folder, const QString& name) {
  return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// The type comes from the last dot: "notes.txt" gives "TXT File". A name with no dot, or whose
// only dot leads it, as in ".profile", is a plain "File".
QString TypeText(const platform::FindData& f) {
  if (f.IsFolder()) return "File Folder";
  const auto dot = f.name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "File";
  return QString::fromStdString(f.name.substr(dot + 1)).toUpper() + " File";
}

// Letters are added in the fixed order R, H, S, A, so a read-only file with the archive bit shows
// "RA" and one with none of the four shows an empty cell.
QString AttributeText(uint32_t a) {
  QString s;
  if (a & platform::kAttrReadOnly) s += 'R';
  if (a & platform::kAttrHidden) s += 'H';
  if (a & platform::kAttrSystem) s += 'S';
  if (a & platform::kAttrArchive) s += 'A';
  return s;
}

QString TimeText(uint64_t filetime) {
  // FILETIME: 100 ns ticks since 1601.
  constexpr int64_t kEpochDiff = 11644473600LL;
  // The unsigned division comes first, which brings any 64-bit tick count into the signed range
  // before the subtraction. For 116444736000000000 ticks it gives 11644473600 seconds, less the
  // offset 0, the start of 1970 in UTC; the text shows it in local time.
  const int64_t secs = static_cast<int64_t>(filetime / 10000000ULL) - kEpochDiff;
  return QDateTime::fromSecsSinceEpoch(secs).toString("MM/dd/yy h:mm AP");
}

QTreeWidgetItem* NewItem(const QString& name, const QString& host, const QString& sys, bool folder) {
  auto* item = new QTreeWidgetItem(QStringList{name});
  item->setData(0, kHostRole, host);
  item->setData(0, kSystemRole, sys);
  item->setData(0, kFolderRole, folder);
  // No tristate flag is set, so Qt neither derives a folder's mark from its children nor lets a
  // click choose grey. The partly selected state comes from MarkItem alone.
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(0, Qt::Unchecked);
  // kShownRole starts equal to the check state, since OnItemChanged takes a difference between the
  // two for an edit.
  item->setData(0, kShownRole, static_cast<int>(Qt::Unchecked));
  return item;
}

}  // namespace

CExplorerPane::CExplorerPane(CJob& job, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent), m_job(job), m_pTree(new QTreeWidget(this)), m_pList(new QTreeWidget(this)), m_pActive(m_pTree) {
  m_pTree->setObjectName("folderTree");
  m_pTree->setHeaderHidden(true);
  m_pTree->setContextMenuPolicy(Qt::CustomContextMenu);
  m_pList->setObjectName("fileList");
  m_pList->setRootIsDecorated(false);
  m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_pList->setHeaderLabels({"Name", "Size", "Type", "Modified", "Attributes"});
  m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
  // The names keep a readable width; the list scrolls sideways rather than
  // cut them, and the last column takes what room is left.
  m_pList->header()->setSectionResizeMode(0, QHeaderView::Interactive);
  m_pList->header()->setStretchLastSection(true);
  addWidget(m_pTree);
  addWidget(m_pList);
  setSizes({200, 400});
  setStretchFactor(1, 1);
  connect(m_pTree, &QTreeWidget::itemExpanded, this, &CExplorerPane::Populate);
  // The item is null when the tree loses its current item, as on clear(). The flag test keeps
  // ShowFolder's own setCurrentItem from navigating a second time.
  connect(m_pTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item && !m_bUpdating) {
      m_pActive = m_pTree;
      Navigate(item->data(0, kHostRole).toString(), true);
    }
  });
  // The pane a person last worked in is the one Edit > Select acts on.
  connect(m_pList, &QTreeWidget::currentItemChanged, this, [this] {
    if (!m_bUpdating) m_pActive = m_pList;
  });
  // A press on the item that is already current sends no currentItemChanged, so the active pane is
  // also set from itemPressed.
  connect(m_pTree, &QTreeWidget::itemPressed, this, [this] { m_pActive = m_pTree; });
  connect(m_pList, &QTreeWidget::itemPressed, this, [this] { m_pActive = m_pList; });
  connect(m_pTree, &QTreeWidget::itemChanged, this, &CExplorerPane::OnItemChanged);
  connect(m_pList, &QTreeWidget::itemChanged, this, &CExplorerPane::OnItemChanged);
  connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (item->data(0, kFolderRole).toBool()) ShowFolder(item->data(0, kHostRole).toString());
  });
  connect(m_pTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { ContextMenu(m_pTree, p); });
  connect(m_pList, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { ContextMenu(m_pList, p); });
  AddRoots();
}

void CExplorerPane::AddRoots() {
  m_bUpdating = true;
  m_pTree->clear();
  for (const platform::DriveMapping& m : platform::GetDriveMap()) {
    const QString sys = QString("%1:\\").arg(QChar(m.letter));
    auto* root = NewItem(QString("%1:").arg(QChar(m.letter)), Q(m.target), sys, true);
    // The arrow is forced on although nothing is loaded yet; without it a person could not expand
    // the root, and expanding is what calls Populate.
    root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    m_pTree->addTopLevelItem(root);
    // MarkItem reads the palette through the item's treeWidget(), so an item has to be in its tree
    // before it is marked.
    MarkItem(root);
  }
  m_bUpdating = false;
}

// Loads the subfolders of one tree item the first time they are needed, either when it is expanded
// or when ShowFolder walks through it. Files are left out, as they appear only in the list.
void CExplorerPane::Populate(QTreeWidgetItem* folder) {
  if (folder->data(0, kFilledRole).toBool()) return;
  // The old flag value is put back at the end rather than false, because Refresh calls this with
  // the flag already set and still needs it afterwards.
  const bool was = m_bUpdating;
  m_bUpdating = true;
  // Set before the folder is read, so one that yields no entries is not read again at each
  // expansion. Refresh clears it to force a new read.
  folder->setData(0, kFilledRole, true);
  std::vector<platform::FindData> entries;
  const QString host = folder->data(0, kHostRole).toString();
  const QString sys = folder->data(0, kSystemRole).toString();
  platform::ListFolder(host.toStdString(), entries, nullptr, m_job.Doc().m_pArchiveStore);
  for (const auto& e : entries) {
    if (!e.IsFolder()) continue;
    const QString name = Q(e.name);
    // Only a drive root's system path ends in a backslash: "C:\" with "docs" gives "C:\docs", and
    // that with "work" gives "C:\docs\work".
    auto* child = NewItem(name, JoinHost(host, name), sys.endsWith('\\') ? sys + name : sys + '\\' + name, true);
    child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    folder->addChild(child);
    MarkItem(child);
  }
  // Now that the real count is known, a folder without subfolders loses its arrow.
  folder->setChildIndicatorPolicy(folder->childCount() ? QTreeWidgetItem::ShowIndicator
                                                       : QTreeWidgetItem::DontShowIndicator);
  m_bUpdating = was;
}

void CExplorerPane::FillList(const QString& hostFolder) {
  m_bUpdating = true;
  m_pList->clear();
  std::string sysFolder;
  platform::HostToSystemPath(hostFolder.toStdString(), sysFolder);
  QString sys = Q(sysFolder);
  if (!sys.endsWith('\\')) sys += '\\';
  std::vector<platform::FindData> entries;
  platform::ListFolder(hostFolder.toStdString(), entries, nullptr, m_job.Doc().m_pArchiveStore);
  // Folders first, then files, each in name order.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& e : entries) {
      // Pass 0 skips files and pass 1 skips folders, so each group keeps the order it has in
      // entries.
      if (e.IsFolder() != (pass == 0)) continue;
      const QString name = Q(e.name);
      auto* item = NewItem(name, JoinHost(hostFolder, name), sys + name, e.IsFolder());
      if (!e.IsFolder()) item->setText(1, Q(FormatNumber(e.size)));
      item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
      item->setText(2, TypeText(e));
      item->setText(3, TimeText(e.write));
      item->setText(4, AttributeText(e.attributes));
      m_pList->addTopLevelItem(item);
      MarkItem(item);
    }
  }
  for (int c = 1; c < m_pList->columnCount(); ++c) m_pList->resizeColumnToContents(c);
  // The name column as wide as its longest name, within 22 and 44 average
  // characters.
  m_pList->resizeColumnToContents(0);
  const int em = m_pList->fontMetrics().averageCharWidth();
  // With an average character of 7 pixels the limits are 154 and 308: a fitted width of 90 becomes
  // 154, and one of 400 becomes 308.
  m_pList->setColumnWidth(0, std::clamp(m_pList->columnWidth(0), 22 * em, 44 * em));
  m_bUpdating = false;
}

// Compares names exactly, case included, and sees only children already loaded, so Populate has to
// run on the parent first. Null when there is no match.
QTreeWidgetItem* CExplorerPane::FindChild(QTreeWidgetItem* parent, const QString& name) const {
  for (int i = 0; i < parent->childCount(); ++i)
    if (parent->child(i)->text(0) == name) return parent->child(i);
  return nullptr;
}

bool CExplorerPane::ShowFolder(const QString& hostFolder) {
  std::string sys;
  if (!platform::HostToSystemPath(hostFolder.toStdString(), sys) || sys.size() < 2) return false;
  QTreeWidgetItem* item = nullptr;
  for (int i = 0; i < m_pTree->topLevelItemCount(); ++i)
    if (m_pTree->topLevelItem(i)->text(0).at(0) == QChar(sys[0])) item = m_pTree->topLevelItem(i);
  if (!item) return false;
  // The first two characters are the drive and its colon: "C:\docs\work" picks the root "C:" and
  // leaves the parts "docs" and "work". A drive root leaves no parts, so the root itself is shown.
  const QStringList parts = Q(sys.substr(2)).split('\\', Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    Populate(item);
    QTreeWidgetItem* next = FindChild(item, part);
    // A part that is not found ends the walk, and the deepest folder reached is shown instead; the
    // result is still true.
    if (!next) break;
    m_pTree->expandItem(item);
    item = next;
  }
  // The tree's signal is muted here because Navigate is called directly below, which also lists
  // the folder again when the current item has not changed.
  m_bUpdating = true;
  m_pTree->setCurrentItem(item);
  m_pTree->scrollToItem(item);
  m_bUpdating = false;
  Navigate(item->data(0, kHostRole).toString(), true);
  return true;
}

void CExplorerPane::Navigate(const QString& hostFolder, bool record) {
  if (record && hostFolder != m_strCurrent) {
    // Going somewhere new after Back drops the forward entries: with A, B, C and position 0,
    // opening D leaves A, D and position 1. Showing the current folder again adds nothing.
    if (m_nHistory + 1 < m_history.size()) m_history.resize(m_nHistory + 1);
    m_history.push_back(hostFolder);
    m_nHistory = m_history.size() - 1;
  }
  m_strCurrent = hostFolder;
  FillList(hostFolder);
  emit navigated();
}

void CExplorerPane::Back() {
  if (!CanGoBack()) return;
  --m_nHistory;
  const QString to = m_history[m_nHistory];
  // ShowFolder records its move through Navigate, which cuts off the forward entries, so the list
  // and position are saved first and put back after it.
  const QStringList keep = m_history;
  const qsizetype at = m_nHistory;
  ShowFolder(to);
  m_history = keep;  // moving in the history does not add to it
  m_nHistory = at;
  // Navigate has already sent this signal, but with the history in its temporary state. Sending it
  // again lets listeners read the right CanGoBack and CanGoForward.
  emit navigated();
}

void CExplorerPane::Forward() {
  if (!CanGoForward()) return;
  ++m_nHistory;
  const QString to = m_history[m_nHistory];
  const QStringList keep = m_history;
  const qsizetype at = m_nHistory;
  ShowFolder(to);
  m_history = keep;
  m_nHistory = at;
  emit navigated();
}

// Goes by the tree's current item, not by the path text, so at a drive root, which has no parent
// item, nothing happens.
void CExplorerPane::UpOneLevel() {
  QTreeWidgetItem* item = m_pTree->currentItem();
  if (item && item->parent()) ShowFolder(item->parent()->data(0, kHostRole).toString());
}

// With the focus in the list, or no current tree item, only the list is read again. Otherwise the
// current folder's subtree is thrown away and its first level reloaded as well.
void CExplorerPane::Refresh() {
  if (m_pList->hasFocus() || !m_pTree->currentItem()) {
    FillList(m_strCurrent);
    return;
  }
  QTreeWidgetItem* item = m_pTree->currentItem();
  m_bUpdating = true;
  qDeleteAll(item->takeChildren());
  // Without this Populate would return at once and leave the folder empty.
  item->setData(0, kFilledRole, false);
  Populate(item);
  m_bUpdating = false;
  FillList(m_strCurrent);
}

// Sets one item's mark from the document, going by its system path. Callers must have m_bUpdating
// set, since changing the colour or the check state sends itemChanged.
void CExplorerPane::MarkItem(QTreeWidgetItem* item) const {
  const CTavo32Doc& doc = m_job.Doc();
  const std::string sys = item->data(0, kSystemRole).toString().toStdString();
  const bool folder = item->data(0, kFolderRole).toBool();
  Qt::CheckState state = Qt::Unchecked;
  switch (doc.TestSelection(sys)) {
    case kSelected: state = Qt::Checked; break;
    case kPartlySelected: state = Qt::PartiallyChecked; break;
    default: break;
  }
  // A file of an excluded type is never backed up, whatever its mark says.
  const bool excluded = !folder && doc.IsExcludedType(sys);
  if (excluded) state = Qt::Unchecked;
  item->setForeground(0, excluded ? item->treeWidget()->palette().brush(QPalette::Disabled, QPalette::Text)
                                  : item->treeWidget()->palette().brush(QPalette::Active, QPalette::Text));
  if (item->checkState(0) != state) item->setCheckState(0, state);
  item->setData(0, kShownRole, static_cast<int>(state));
}

// One edit can change the marks of folders above and items below it, so every loaded tree item,
// collapsed ones included, and every list row is marked again.
void CExplorerPane::UpdateMarks() {
  const bool was = m_bUpdating;
  m_bUpdating = true;
  QTreeWidgetItemIterator it(m_pTree);
  for (; *it; ++it) MarkItem(*it);
  for (int i = 0; i < m_pList->topLevelItemCount(); ++i) MarkItem(m_pList->topLevelItem(i));
  m_bUpdating = was;
}

void CExplorerPane::OnItemChanged(QTreeWidgetItem* item, int column) {
  if (m_bUpdating || column != 0) return;
  // Any change of an item's data comes here; only a changed mark is an edit.
  const int shown = item->data(0, kShownRole).toInt();
  if (shown == item->checkState(0)) return;
  Apply(item->data(0, kHostRole).toString(), item->checkState(0) == Qt::Checked);
}

// Edits the document for one path and then refreshes all marks. That happens after a refusal too,
// which takes back the tick the person has just made.
void CExplorerPane::Apply(const QString& hostPath, bool select) {
  std::string why;
  CTavo32Doc& doc = m_job.Doc();
  std::string sys;
  platform::HostToSystemPath(hostPath.toStdString(), sys);
  // Unticking an item that is not selected changes nothing.
  const bool ok = select ? SelectHostPath(doc, hostPath.toStdString(), &why)
                         : doc.TestSelection(sys) == kNotSelected || DeselectHostPath(doc, hostPath.toStdString(), &why);
  if (!ok) QMessageBox::warning(this, kAppName, Q(why));
  else m_job.SetModified();
  UpdateMarks();
  emit m_job.selectionChanged();
}

void CExplorerPane::SelectFocused(bool select) {
  // Opening a menu or pressing a toolbar button can take the focus from both panes; m_pActive then
  // names the one last used.
  QTreeWidget* view = m_pList->hasFocus() ? m_pList : m_pTree->hasFocus() ? m_pTree : m_pActive;
  QList<QTreeWidgetItem*> items = view->selectedItems();
  if (items.isEmpty() && view->currentItem()) items.push_back(view->currentItem());
  // The paths are copied out before the first edit, as Apply may open a message box and sends
  // selectionChanged; the loop then does not depend on the items staying as they were.
  QStringList paths;
  for (auto* i : items) paths << i->data(0, kHostRole).toString();
  for (const QString& p : paths) Apply(p, select);
}

void CExplorerPane::ContextMenu(QTreeWidget* view, const QPoint& at) {
  QTreeWidgetItem* item = view->itemAt(at);
  if (!item) return;
  // A right click inside a multiple selection keeps it, so the command acts on all of it; a click
  // on another item moves the selection there first.
  if (!item->isSelected()) view->setCurrentItem(item);
  view->setFocus();
  m_pActive = view;
  QMenu menu(this);
  menu.addAction("&Select", this, [this] { SelectFocused(true); });
  menu.addAction("&Deselect", this, [this] { SelectFocused(false); });
  menu.exec(view->viewport()->mapToGlobal(at));
}

}  // namespace tavo32::ui
