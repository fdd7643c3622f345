// Catalog File: the catalogs of the program directory's "Catalog" folder,
// to load one into the restore panel or to delete some.
#pragma once

#include <QDialog>

class QTreeWidget;

namespace tavo32::ui {

class CCatalogDialog : public QDialog {
  Q_OBJECT
 public:
  CCatalogDialog(QWidget* parent, const QString& catalogFolder);
  // The catalog to load (host path) after "&Load".
  QString Chosen() const { return m_strChosen; }
  QTreeWidget* List() const { return m_pList; }

 private:
  void Fill();
  void Remove();
  void Load();

  QString m_strFolder;
  QString m_strChosen;
  QTreeWidget* m_pList;
};

}  // namespace tavo32::ui
