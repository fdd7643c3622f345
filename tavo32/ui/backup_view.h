// The backup panel: What (the explorer), Where (recorder and backup file
// name), How (backup type and the options' summary), and Start.
#pragma once

#include <functional>
#include <vector>

#include "ui/dialogs/scheduler_setup_dialog.h"
#include "ui/wizard_panel.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavo32 {
struct BackupStartOutcome;
}

namespace tavo32::ui {

class CExplorerPane;
class CJob;
class CQtHost;

class CBackupView : public CWizardPanel {
  Q_OBJECT
 public:
  CBackupView(CJob& job, CQtHost& host, QWidget* parent = nullptr);

  // Saves a job with unsaved changes (asking for a name when it has none);
  // false when it stays unsaved.
  std::function<bool()> m_save;

  // Opens Help Topics (the sheets' Help).
  std::function<void()> m_helpTopics;
  // The scheduler's hooks "&Schedule..." uses (tests replace the hand-over);
  // empty: the running program's.
  std::function<SchedulerSetupHooks()> m_scheduleHooks;

  // "&Options..." (and Job > Options > Backup Options...): the sheet over the
  // job; OK with a changed field marks the job modified.
  void OpenOptions();
  // "&Schedule...": the job's checks, Scheduler Setup and the hand-over.
  bool Schedule();
  // The Start command: the engine's checks, scan, questions and run.
  void Start();
  // The outcome of the last Start.
  const BackupStartOutcome& LastOutcome() const { return *m_pLast; }

  CExplorerPane* Explorer() const { return m_pExplorer; }
  QComboBox* RecorderList() const { return m_pRecorders; }
  QLineEdit* BackupFileEdit() const { return m_pFileName; }
  QLabel* Summary() const { return m_pSummary; }
  // Every control read again from the job.
  void ReadJob();
  void FillRecorders();

 private:
  QWidget* MakeWhatPage();
  QWidget* MakeWherePage();
  QWidget* MakeHowPage();
  void OnRecorderChosen(int index);
  void OnFileNameEdited(const QString& text);
  void OnTypeClicked();
  void UpdateSummary();

  CJob& m_job;
  CQtHost& m_host;
  CExplorerPane* m_pExplorer = nullptr;
  QComboBox* m_pRecorders = nullptr;
  QPushButton* m_pEject = nullptr;
  QLineEdit* m_pFileName = nullptr;
  QRadioButton* m_pAll = nullptr;
  QRadioButton* m_pNewChanged = nullptr;
  QRadioButton* m_pDifferential = nullptr;
  QRadioButton* m_pIncremental = nullptr;
  QLabel* m_pSummary = nullptr;
  std::vector<QLabel*> m_explanations;
  bool m_bReading = false;
  std::shared_ptr<BackupStartOutcome> m_pLast;
};

}  // namespace tavo32::ui
