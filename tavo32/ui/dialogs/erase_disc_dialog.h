// "Erase CD-RW Disc": the rewriters of the job, the erase type, the estimated
// time, and the erase watched once a second until the drive answers again.
// Opened from the Tools menu, or modeless and automatic before a backup.
#pragma once

#include <QDialog>
#include <QTimer>
#include <vector>

#include "pelk32/drive.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace platform {
class CHost;
}

namespace tavo32::ui {

struct EraseTiming {
  int startDelayMs = 7000;  // after the blank is sent, before the first tick
  int tickMs = 1000;
};

class CEraseDiscDlg : public QDialog {
  Q_OBJECT
 public:
  // `drives` are the job's recorders (only rewriters are offered);
  // `preferred` is the job's backup recorder when it has one.
  CEraseDiscDlg(const std::vector<pelk32::CDrive*>& drives, const pelk32::CDrive* preferred, platform::CHost& host,
                bool automatic = false, EraseTiming timing = {}, QWidget* parent = nullptr);

  // Starts the erase with the selected drive and type ("&Start").
  void Start();
  bool Erasing() const { return m_bErasing; }
  bool Failed() const { return m_bFailed; }
  uint32_t TotalSeconds() const { return m_nTotal; }
  uint32_t ElapsedSeconds() const { return m_nElapsed; }

  QComboBox* DriveList() const { return m_pDrives; }
  QRadioButton* QuickRadio() const { return m_pQuick; }
  QRadioButton* FullRadio() const { return m_pFull; }
  QLabel* RemainingTime() const { return m_pTime; }
  QProgressBar* Progress() const { return m_pBar; }

 signals:
  // The erase is over (or never started in automatic mode).
  void finishedErase(bool ok);

 private:
  void BuildControls();
  pelk32::CDrive* Selected() const;
  void DriveChosen();
  void QuickChosen();
  // Which controls take input follows from whether an erase runs.
  void UpdateControls();
  void Tick();
  void Finish(bool ok);

  std::vector<pelk32::CDrive*> m_drives;
  platform::CHost& m_host;
  bool m_bAutomatic;
  EraseTiming m_timing;
  QComboBox* m_pDrives = nullptr;
  QPushButton* m_pEject = nullptr;
  QRadioButton* m_pQuick = nullptr;
  QRadioButton* m_pFull = nullptr;
  QLabel* m_pRemainingLabel = nullptr;
  QLabel* m_pTime = nullptr;
  QProgressBar* m_pBar = nullptr;
  QLabel* m_pPercent = nullptr;
  QPushButton* m_pStart = nullptr;
  QPushButton* m_pClose = nullptr;
  QTimer m_timer;
  bool m_bErasing = false;
  bool m_bFailed = false;
  bool m_bAsking = false;
  uint32_t m_nTotal = 0;
  uint32_t m_nElapsed = 0;
  uint32_t m_nLastTick = 0;  // the drive's clock at the last tick
};

// The rewriters among `drives`.
std::vector<pelk32::CDrive*> Rewriters(const std::vector<pelk32::CDrive*>& drives);

}  // namespace tavo32::ui
