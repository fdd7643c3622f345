// The What step's explorer of the machine's folders: a folder tree and the
// list of the shown folder's files and folders, each with a check mark. The
// marks show the job's selection (ticked, unticked, grey for a folder that is
// partly selected); ticking or unticking an item edits the selection in the
// document and every mark is read again from it.
#pragma once

#include <QSplitter>
#include <QStringList>

class QTreeWidget;
class QTreeWidgetItem;

namespace tavo32::ui {

class CJob;

class CExplorerPane : public QSplitter {
  Q_OBJECT
 public:
  explicit CExplorerPane(CJob& job, QWidget* parent = nullptr);

  // Shows a host folder: the tree opened down to it and its entries listed.
  // False when no drive letter maps it.
  bool ShowFolder(const QString& hostFolder);
  QString CurrentFolder() const { return m_strCurrent; }

  // Edit > Select / Deselect on the focused pane's chosen items.
  void SelectFocused(bool select);
  void Back();
  void Forward();
  void UpOneLevel();
  void Refresh();
  bool CanGoBack() const { return m_nHistory > 0; }
  bool CanGoForward() const { return m_nHistory + 1 < m_history.size(); }

  QTreeWidget* Tree() const { return m_pTree; }
  QTreeWidget* List() const { return m_pList; }
  // Every mark read again from the job (after it was replaced or edited).
  void UpdateMarks();

 signals:
  void navigated();

 private:
  void AddRoots();
  void Populate(QTreeWidgetItem* folder);
  void FillList(const QString& hostFolder);
  void Navigate(const QString& hostFolder, bool record);
  void OnItemChanged(QTreeWidgetItem* item, int column);
  void Apply(const QString& hostPath, bool select);
  void ContextMenu(QTreeWidget* view, const QPoint& at);
  QTreeWidgetItem* FindChild(QTreeWidgetItem* parent, const QString& name) const;
  void MarkItem(QTreeWidgetItem* item) const;

  CJob& m_job;
  QTreeWidget* m_pTree;
  QTreeWidget* m_pList;
  QTreeWidget* m_pActive = nullptr;
  QString m_strCurrent;
  QStringList m_history;
  qsizetype m_nHistory = -1;
  bool m_bUpdating = false;
};

}  // namespace tavo32::ui
