// The Catalog File dialog.
#include "ui/catalog_dialog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/texts.h"

namespace tavo32::ui {

// Builds the dialog, connects the buttons and then lists the folder. Load ends with accept and
// Close with reject, so the caller can tell from the dialog's result whether a catalog was picked.
CCatalogDialog::CCatalogDialog(QWidget* parent, const QString& catalogFolder)
    : QDialog(parent), m_strFolder(catalogFolder), m_pList(new QTreeWidget(this)) {
  setObjectName("CatalogFile");
  setWindowTitle(kCatalogTitle);
  auto* v = new QVBoxLayout(this);
  auto* intro = new QLabel(kCatalogIntro, this);
  intro->setBuddy(m_pList);
  v->addWidget(intro);
  m_pList->setObjectName("catalogs");
  m_pList->setRootIsDecorated(false);
  m_pList->setHeaderLabels({"Name", "Backup time"});
  m_pList->setSortingEnabled(true);
  m_pList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  v->addWidget(m_pList, 1);
  auto* row = new QHBoxLayout;
  auto add = [&](const char* text, const char* name) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    row->addWidget(b);
    return b;
  };
  QPushButton* load = add("&Load", "load");
  QPushButton* all = add("Select &All", "selectAll");
  QPushButton* none = add("&Deselect All", "deselectAll");
  QPushButton* remove = add("&Remove", "remove");
  row->addStretch();
  QPushButton* close = add("&Close", "close");
  v->addLayout(row);
  load->setDefault(true);
  connect(load, &QPushButton::clicked, this, &CCatalogDialog::Load);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(remove, &QPushButton::clicked, this, &CCatalogDialog::Remove);
  // Passed by copy into the two slots below, because this local is gone once the constructor
  // returns.
  auto markAll = [this](Qt::CheckState s) {
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) m_pList->topLevelItem(i)->setCheckState(0, s);
  };
  connect(all, &QPushButton::clicked, this, [markAll] { markAll(Qt::Checked); });
  connect(none, &QPushButton::clicked, this, [markAll] { markAll(Qt::Unchecked); });
  connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    item->setCheckState(0, Qt::Checked);
    Load();
  });
  resize(460, 320);
  Fill();
}

// Reads the folder afresh and replaces all rows, so marks set earlier are lost.
void CCatalogDialog::Fill() {
  m_pList->clear();
  const QDir dir(m_strFolder);
  for (const QFileInfo& f : dir.entryInfoList({"*.CAT", "*.cat"}, QDir::Files, QDir::Name)) {
    auto* item = new QTreeWidgetItem(QStringList{f.fileName(), f.lastModified().toString("MM/dd/yy h:mm:ss AP")});
    // The row shows only the file name; Remove and Load take the full path from here.
    item->setData(0, Qt::UserRole, f.absoluteFilePath());
    item->setData(1, Qt::UserRole, f.lastModified());
    // The flag lets the user change the box, and the check state set next makes it appear.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    m_pList->addTopLevelItem(item);
  }
  m_pList->resizeColumnToContents(1);
}

// Deletes the marked files first and lists the folder again afterwards, so no row disappears while
// the loop counts through them. A file that could not be deleted shows up again in the new list.
// Any answer but Yes leaves everything as it is.
void CCatalogDialog::Remove() {
  if (QMessageBox::question(this, kCatalogTitle, kCatalogRemoveQuestion) != QMessageBox::Yes) return;
  for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_pList->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked) QFile::remove(item->data(0, Qt::UserRole).toString());
  }
  Fill();
}

// Goes through the rows in the order shown, so with the second and third marked the second is
// taken. The path is stored before accept, ready for Chosen.
void CCatalogDialog::Load() {
  // The first marked catalog, else the one the cursor is on.
  for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_pList->topLevelItem(i);
    if (item->checkState(0) == Qt::Checked) {
      m_strChosen = item->data(0, Qt::UserRole).toString();
      break;
    }
  }
  if (m_strChosen.isEmpty() && m_pList->currentItem())
    m_strChosen = m_pList->currentItem()->data(0, Qt::UserRole).toString();
  // With no row marked and none current, the dialog stays open.
  if (m_strChosen.isEmpty()) return;
  accept();
}

}  // namespace tavo32::ui
