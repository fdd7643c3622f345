// The recovery wizard: the diskette drive (page 1), the recovery CD and its
// recorder (page 2), the CD-ROM driver lines (page 3) and their files
// (page 4), then the diskette and the CD made (page 5), over the recovery
// engine. Pages 3 and 4 are left out for a Windows 98 startup disk, which
// keeps its own CONFIG.SYS.
#pragma once

#include <QWizard>
#include <QWizardPage>

#include <string>
#include <vector>

#include "tavo32/recovery.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace pelk32 {
class CDrive;
}

namespace tavo32::ui {

class CRecoveryWizard;

// What the wizard works with besides the person's answers.
struct RecoveryWizardSetup {
  std::vector<pelk32::CDrive*> recorders;  // the job's recorder list
  pelk32::CDrive* recorder = nullptr;      // the current recorder (the first when null)
  RecoveryFlavour flavour = RecoveryFlavour::kWindows95;
  std::string windowsDir;        // host folder; the `WindowsDir` setting
  std::string programDirectory;  // host folder holding Restore.exe
  std::string tempDir;           // host folder ending in '/'
  std::string volumeId = "RECOVERY";
  int startDelayMs = 1000;       // page 5 starts this long after it is shown
};

class CRecoveryDrivePage : public QWizardPage {
  Q_OBJECT
 public:
  explicit CRecoveryDrivePage(CRecoveryWizard& wizard);
  QComboBox* DriveList() const { return m_pDrives; }
  bool isComplete() const override;
  bool validatePage() override;

 private:
  CRecoveryWizard& m_wizard;
  QComboBox* m_pDrives = nullptr;
};

class CRecoveryCdPage : public QWizardPage {
  Q_OBJECT
 public:
  explicit CRecoveryCdPage(CRecoveryWizard& wizard);
  QCheckBox* CreateCd() const { return m_pCreate; }
  QComboBox* RecorderList() const { return m_pRecorders; }
  QPushButton* EjectButton() const { return m_pEject; }
  bool validatePage() override;

 private:
  void Ticked();
  CRecoveryWizard& m_wizard;
  QCheckBox* m_pCreate = nullptr;
  QComboBox* m_pRecorders = nullptr;
  QPushButton* m_pEject = nullptr;
};

class CRecoveryLinesPage : public QWizardPage {
  Q_OBJECT
 public:
  explicit CRecoveryLinesPage(CRecoveryWizard& wizard);
  QListWidget* Lines() const { return m_pLines; }
  QPushButton* AddButton() const { return m_pAdd; }
  QPushButton* EditButton() const { return m_pEdit; }
  QPushButton* RemoveButton() const { return m_pRemove; }
  void initializePage() override;
  void cleanupPage() override {}  // the lines stay when the person goes back
  bool isComplete() const override;

 private:
  void AddRow(CDriverEntry* entry);
  void Edited(QListWidgetItem* item);
  void Remove();
  void UpdateButtons();
  CRecoveryWizard& m_wizard;
  QListWidget* m_pLines = nullptr;
  QPushButton* m_pAdd = nullptr;
  QPushButton* m_pEdit = nullptr;
  QPushButton* m_pRemove = nullptr;
  bool m_bFilled = false;
  bool m_bFilling = false;
};

class CRecoveryFilesPage : public QWizardPage {
  Q_OBJECT
 public:
  explicit CRecoveryFilesPage(CRecoveryWizard& wizard);
  QTreeWidget* Files() const { return m_pFiles; }
  QPushButton* LocateButton() const { return m_pLocate; }
  QPushButton* BrowseButton() const { return m_pBrowse; }
  void initializePage() override;
  void cleanupPage() override {}
  bool isComplete() const override;
  // Tests answer the file dialogs: the next Browse name, the next file the
  // Locate File dialog returns (the dialog is not shown when set).
  QString m_strNextFileName;
  QString m_strNextLocated;

 private:
  void Fill();
  void Locate();
  void Browse();
  CDriverEntry* Selected() const;
  CRecoveryWizard& m_wizard;
  QTreeWidget* m_pFiles = nullptr;
  QPushButton* m_pLocate = nullptr;
  QPushButton* m_pBrowse = nullptr;
};

class CRecoveryCreatePage : public QWizardPage {
  Q_OBJECT
 public:
  explicit CRecoveryCreatePage(CRecoveryWizard& wizard);
  QProgressBar* DisketteBar() const { return m_pDisketteBar; }
  QProgressBar* CdBar() const { return m_pCdBar; }
  QLabel* CdText() const { return m_pCdText; }
  QLabel* DoneText() const { return m_pDone; }
  void initializePage() override;
  bool isComplete() const override { return m_bDone; }
  bool Started() const { return m_bStarted; }
  bool Running() const { return m_bStarted && !m_bFinished; }
  bool Finished() const { return m_bFinished; }
  bool Done() const { return m_bDone; }

 private:
  void Run();
  CRecoveryWizard& m_wizard;
  QProgressBar* m_pDisketteBar = nullptr;
  QLabel* m_pCdText = nullptr;
  QProgressBar* m_pCdBar = nullptr;
  QLabel* m_pDone = nullptr;
  bool m_bStarted = false;
  bool m_bFinished = false;  // the run is over, with or without success
  bool m_bDone = false;
};

class CRecoveryWizard : public QWizard {
  Q_OBJECT
 public:
  enum PageId { kDrivePage = 1, kCdPage, kLinesPage, kFilesPage, kCreatePage };
  CRecoveryWizard(RecoveryWizardSetup setup, platform::CHost& host, QWidget* parent = nullptr);

  platform::CHost& Host() { return m_host; }
  RecoveryWizardSetup& Setup() { return m_setup; }
  DriverList& Drivers() { return m_drivers; }
  pelk32::CDrive* Recorder() const { return m_setup.recorder; }
  void SetRecorder(pelk32::CDrive* r) { m_setup.recorder = r; }
  bool Windows98() const { return m_setup.flavour == RecoveryFlavour::kWindows98; }

  // Set when pages are left: the diskette drive's letter, whether to make the CD.
  char m_cDrive = 0;
  bool m_bCreateCD = false;

  CRecoveryDrivePage* DrivePage() const { return m_pDrive; }
  CRecoveryCdPage* CdPage() const { return m_pCd; }
  CRecoveryLinesPage* LinesPage() const { return m_pLines; }
  CRecoveryFilesPage* FilesPage() const { return m_pFiles; }
  CRecoveryCreatePage* CreatePage() const { return m_pCreate; }

  // While the diskette or the CD is being made the wizard stays open.
  void reject() override;

 private:
  RecoveryWizardSetup m_setup;
  platform::CHost& m_host;
  DriverList m_drivers;
  CRecoveryDrivePage* m_pDrive = nullptr;
  CRecoveryCdPage* m_pCd = nullptr;
  CRecoveryLinesPage* m_pLines = nullptr;
  CRecoveryFilesPage* m_pFiles = nullptr;
  CRecoveryCreatePage* m_pCreate = nullptr;
};

}  // namespace tavo32::ui
