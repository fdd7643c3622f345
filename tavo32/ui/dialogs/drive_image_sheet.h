// The drive image sheet: the Backup page (the volume to image, the
// compression, an image file on a disk or a file on the discs of a
// recorder) and the Restore page (an image file, the volume to lay it on).
// "&Start" hands the active page's choice to the engine's checks, and when
// they pass to the run; the run's questions, progress window and Operation
// Finished come from the host the window gives.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tavo32/image_runs.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace pelk32 {
class CDrive;
}
namespace platform {
class CHost;
}

namespace tavo32::ui {

// "Select a drive to backup:", the compression, "Backup to:" a disc file
// ("CD-R File") or a disk file, the image's name or path.
class CImageBackupPage : public QWidget {
  Q_OBJECT
 public:
  CImageBackupPage(const std::vector<pelk32::CDrive*>& recorders, platform::CHost& host, QWidget* parent = nullptr);

  QComboBox* SourceList() const { return m_pSource; }
  QRadioButton* CompressionButton(uint32_t level) const;
  QComboBox* TargetKind() const { return m_pKind; }
  QLineEdit* PathEdit() const { return m_pPath; }
  QPushButton* BrowseButton() const { return m_pBrowse; }
  QComboBox* RecorderList() const { return m_pRecorders; }
  QPushButton* EjectButton() const { return m_pEject; }

  // The page's choice as the engine takes it.
  ImageBackupRequest Request() const;
  std::string m_strMediaName = "DRIVEIMAGE";
  std::string m_strProgramDirectory;
  // Tests answer the file dialog: the next Browse name.
  QString m_strNextFileName;

 private:
  void KindChosen();
  void PathEdited(const QString& text);
  void Browse();
  pelk32::CDrive* Recorder() const;

  platform::CHost& m_host;
  std::vector<pelk32::CDrive*> m_recorders;
  QComboBox* m_pSource = nullptr;
  QButtonGroup* m_pCompression = nullptr;
  QComboBox* m_pKind = nullptr;
  QLineEdit* m_pPath = nullptr;
  QPushButton* m_pBrowse = nullptr;
  QLabel* m_pRecorderLabel = nullptr;
  QComboBox* m_pRecorders = nullptr;
  QPushButton* m_pEject = nullptr;
  QString m_strLastPath;
};

// "Select a Deviv Evidu backup file:" with "&Browse", "Select a target
// drive to restore:".
class CImageRestorePage : public QWidget {
  Q_OBJECT
 public:
  explicit CImageRestorePage(platform::CHost& host, QWidget* parent = nullptr);

  QLineEdit* PathEdit() const { return m_pPath; }
  QPushButton* BrowseButton() const { return m_pBrowse; }
  QComboBox* TargetList() const { return m_pTarget; }

  ImageRestoreRequest Request() const;
  std::string m_strProgramDirectory;
  QString m_strNextFileName;

 private:
  void Browse();

  platform::CHost& m_host;
  QLineEdit* m_pPath = nullptr;
  QPushButton* m_pBrowse = nullptr;
  QComboBox* m_pTarget = nullptr;
};

class CDriveImageSheet : public QDialog {
  Q_OBJECT
 public:
  CDriveImageSheet(const std::vector<pelk32::CDrive*>& recorders, platform::CHost& host, QWidget* parent = nullptr);

  QTabWidget* Tabs() const { return m_pTabs; }
  CImageBackupPage* BackupPage() const { return m_pBackup; }
  CImageRestorePage* RestorePage() const { return m_pRestore; }
  QPushButton* StartButton() const { return m_pStart; }

  // The active page's checks and, when they pass, its run. The sheet
  // closes after a run; a refusal keeps it open.
  void Start();
  // The last run's code and outcome (a refusal's code when none ran).
  uint32_t LastResult() const { return m_nLastResult; }
  const ImageRunOutcome& LastOutcome() const { return m_outcome; }
  // Called after each run with its outcome (the window opens the report
  // when the person asked for it).
  std::function<void(const ImageRunOutcome&)> m_afterRun;

 private:
  platform::CHost& m_host;
  QTabWidget* m_pTabs = nullptr;
  CImageBackupPage* m_pBackup = nullptr;
  CImageRestorePage* m_pRestore = nullptr;
  QPushButton* m_pStart = nullptr;
  uint32_t m_nLastResult = 0;
  ImageRunOutcome m_outcome;
};

}  // namespace tavo32::ui
