// The restore panel, serving Restore and Compare: What (a set's tree from a
// backup file or from "My Catalog"), Where (original or alternative
// location), How (the replace rule; hidden for Compare), and Start.
#pragma once

#include <functional>
#include <memory>

#include "ui/wizard_panel.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tavo32 {
struct RestoreSet;
struct RestoreOutcome;
}

namespace tavo32::ui {

class CJob;
class CQtHost;

class CRestoreView : public CWizardPanel {
  Q_OBJECT
 public:
  CRestoreView(CJob& job, CQtHost& host, QWidget* parent = nullptr);
  ~CRestoreView() override;

  // 2 restore, 3 compare.
  void SetMode(int mode);
  int Mode() const { return m_nMode; }

  // The "From" list: 0 "Backup File", 1 "My Catalog".
  void ChooseSource(int kind);
  // Loads the backup file at a system path ("R:\Weekly.NBF") or host path.
  bool LoadBackupFile(const QString& path);
  // Loads a catalog file (host path) as the set.
  bool LoadCatalog(const QString& hostPath);
  // How often a catalog was loaded (tests: choosing "My Catalog" twice).
  int CatalogLoads() const { return m_nCatalogLoads; }

  // The alternative folder as the run takes it: the edit's text in the
  // system's form, a backslash appended when it is not empty.
  QString AlternativeFolder();
  static QString AlternativeFolderOf(const QString& typed);

  // "O&ptions..." (and Job > Options > Restore Options...): the sheet over
  // the job; OK with a changed field marks the job modified.
  void OpenOptions();
  // Edit > Find Files...: the dialog over the loaded set.
  void FindFiles();
  // Opens Help Topics (the sheets' and Find Files' Help).
  std::function<void()> m_helpTopics;
  // The set loaded now.
  const RestoreSet& Set() const { return *m_pSet; }

  void Start();
  const RestoreOutcome& LastOutcome() const { return *m_pLast; }

  QComboBox* SourceList() const { return m_pFrom; }
  QLineEdit* BackupPathEdit() const { return m_pPath; }
  QTreeWidget* SetTree() const { return m_pTree; }
  QRadioButton* OriginalButton() const { return m_pOriginal; }
  QRadioButton* AlternativeButton() const { return m_pAlternative; }
  QLineEdit* AlternativeEdit() const { return m_pAltEdit; }
  QRadioButton* ReplaceButton(int rule) const { return m_pReplace[rule - 1]; }
  void ReadJob();

 private:
  QWidget* MakeWhatPage();
  QWidget* MakeWherePage();
  QWidget* MakeHowPage();
  void ClearSet();
  void FillTree();
  void ApplyMarks();
  // Restores (2) or compares (3) what the set has selected; false when a
  // check stopped it before the run. `busy` is disabled while it runs.
  bool Run(int kind, bool alternative, const QString& folder, QWidget* busy);
  void OpenCatalogDialog();
  QTreeWidgetItem* FolderItem(QTreeWidgetItem* under, const QStringList& parts, int count);

  CJob& m_job;
  CQtHost& m_host;
  int m_nMode = 2;
  int m_nSource = 0;
  int m_nCatalogLoads = 0;
  std::unique_ptr<RestoreSet> m_pSet;
  std::shared_ptr<RestoreOutcome> m_pLast;
  QComboBox* m_pFrom = nullptr;
  QLineEdit* m_pPath = nullptr;
  QPushButton* m_pBrowse = nullptr;
  QLabel* m_pWhatText = nullptr;
  QTreeWidget* m_pTree = nullptr;
  QRadioButton* m_pOriginal = nullptr;
  QRadioButton* m_pAlternative = nullptr;
  QLineEdit* m_pAltEdit = nullptr;
  QPushButton* m_pAltBrowse = nullptr;
  QRadioButton* m_pReplace[3] = {};
};

}  // namespace tavo32::ui
