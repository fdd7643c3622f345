/*
 * Runs a CD-RW erase from a dialog: choose drive and type, check the disc, confirm, send the
 * command, then poll the drive until it is done. Start sets the erasing state and hands over to
 * Tick, which counts the estimate down and calls Finish when the drive reports the end. m_bErasing
 * decides which controls take input, and m_bFailed carries a failed command through to the result.
 * Automatic mode starts by itself and skips the confirmation.
 */
#include "ui/dialogs/erase_disc_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/host.h"
#include "tavo32/erase_disc.h"

namespace tavo32::ui {

// Null entries are dropped here, so code that walks m_drives can dereference its pointers without
// a test. The order of the input is kept.
std::vector<pelk32::CDrive*> Rewriters(const std::vector<pelk32::CDrive*>& drives) {
  std::vector<pelk32::CDrive*> out;
  for (auto* d : drives) {
    if (d && d->Info().rewriter) out.push_back(d);
  }
  return out;
}

CEraseDiscDlg::CEraseDiscDlg(const std::vector<pelk32::CDrive*>& drives, const pelk32::CDrive* preferred,
                             platform::CHost& host, bool automatic, EraseTiming timing, QWidget* parent)
    : QDialog(parent), m_drives(Rewriters(drives)), m_host(host), m_bAutomatic(automatic), m_timing(timing) {
  setObjectName("EraseDisc");
  setWindowTitle("Erase CD-RW Disc");
  BuildControls();
  // One item per entry of m_drives, in the same order, so the combo index is also the index
  // Selected() uses. If the preferred drive is not a rewriter, nothing matches and the first item
  // stays current.
  for (std::size_t i = 0; i < m_drives.size(); ++i) {
    m_pDrives->addItem(QString::fromStdString(EraseDriveLabel(*m_drives[i])));
    if (m_drives[i] == preferred) m_pDrives->setCurrentIndex(static_cast<int>(i));
  }
  DriveChosen();
  connect(m_pDrives, &QComboBox::currentIndexChanged, this, &CEraseDiscDlg::DriveChosen);
  // clicked, unlike toggled, is not sent by setChecked(), so the preset made by DriveChosen does
  // not bring up the question.
  connect(m_pQuick, &QRadioButton::clicked, this, &CEraseDiscDlg::QuickChosen);
  connect(m_pEject, &QPushButton::clicked, this, [this] {
    if (auto* d = Selected()) d->OpenTray(false);
  });
  connect(m_pStart, &QPushButton::clicked, this, &CEraseDiscDlg::Start);
  connect(m_pClose, &QPushButton::clicked, this, &CEraseDiscDlg::reject);
  connect(&m_timer, &QTimer::timeout, this, &CEraseDiscDlg::Tick);
  m_pRemainingLabel->hide();
  m_pTime->hide();
  UpdateControls();
  // The zero timer holds the start back until the event loop runs, so the caller can connect
  // finishedErase before a failed check emits it.
  if (m_bAutomatic) QTimer::singleShot(0, this, &CEraseDiscDlg::Start);
}

void CEraseDiscDlg::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("WARNING: data in disc will be lost after erase."));
  auto* driveRow = new QHBoxLayout;
  auto* driveLabel = new QLabel("CD-RW Drive:");
  m_pDrives = new QComboBox;
  m_pDrives->setMinimumWidth(300);
  driveLabel->setBuddy(m_pDrives);
  m_pEject = new QPushButton("&Eject");
  driveRow->addWidget(driveLabel);
  driveRow->addWidget(m_pDrives, 1);
  driveRow->addWidget(m_pEject);
  layout->addLayout(driveRow);
  auto* group = new QGroupBox("Type of erase");
  auto* inner = new QVBoxLayout(group);
  m_pQuick = new QRadioButton("&Quick  (erases TOC only)\n(Erase time takes approximately 2 minutes)");
  m_pFull = new QRadioButton("&Full  (erases all written area)\n(Erase time takes approximately several minutes)");
  m_pQuick->setObjectName("quick");
  m_pFull->setObjectName("full");
  inner->addWidget(m_pQuick);
  inner->addWidget(m_pFull);
  layout->addWidget(group);
  auto* progressRow = new QHBoxLayout;
  m_pRemainingLabel = new QLabel("Remaining:");
  m_pTime = new QLabel("00:00:00");
  m_pBar = new QProgressBar;
  m_pBar->setRange(0, 100);
  m_pBar->setValue(0);
  m_pBar->setTextVisible(false);
  m_pPercent = new QLabel("0%");
  progressRow->addWidget(m_pRemainingLabel);
  progressRow->addWidget(m_pTime);
  progressRow->addWidget(m_pBar, 1);
  progressRow->addWidget(m_pPercent);
  layout->addLayout(progressRow);
  auto* buttons = new QHBoxLayout;
  m_pStart = new QPushButton("&Start");
  m_pStart->setDefault(true);
  m_pClose = new QPushButton("&Close");
  buttons->addStretch();
  buttons->addWidget(m_pStart);
  buttons->addWidget(m_pClose);
  layout->addLayout(buttons);
}

pelk32::CDrive* CEraseDiscDlg::Selected() const {
  const int i = m_pDrives->currentIndex();
  return i >= 0 && i < static_cast<int>(m_drives.size()) ? m_drives[i] : nullptr;
}

void CEraseDiscDlg::DriveChosen() {
  const pelk32::CDrive* d = Selected();
  (d && PrefersFullErase(*d) ? m_pFull : m_pQuick)->setChecked(true);
}

// A drive that wants a full erase asks once more when Quick is chosen.
void CEraseDiscDlg::QuickChosen() {
  const pelk32::CDrive* d = Selected();
  if (!d || !PrefersFullErase(*d) || m_bAsking) return;
  m_bAsking = true;
  const auto answer = m_host.Show(kRecommendFullEraseText, platform::MessageButtons::kYesNo,
                                  platform::MessageIcon::kQuestion, platform::MessageAnswer::kYes);
  m_bAsking = false;
  if (answer == platform::MessageAnswer::kYes) m_pFull->setChecked(true);
}

void CEraseDiscDlg::UpdateControls() {
  const bool idle = !m_bErasing;
  for (QWidget* w : std::initializer_list<QWidget*>{m_pStart, m_pClose, m_pDrives, m_pEject, m_pQuick, m_pFull}) {
    w->setEnabled(idle);
  }
  // Has to follow the loop, which would enable Start again even with no drive to erase in.
  if (m_drives.empty()) m_pStart->setEnabled(false);
}

void CEraseDiscDlg::Start() {
  pelk32::CDrive* d = Selected();
  if (!d || m_bErasing) return;
  const EraseCheck check = CheckDiscForErase(*d);
  if (!check.ok) {
    m_host.Show(check.message, platform::MessageButtons::kOk, check.icon);
    return Finish(false);
  }
  const bool full = m_pFull->isChecked();
  // Minutes become seconds for the countdown: an estimate of 2 gives 120, and m_nTotal / 60 below
  // hands the same 2 to StartErase.
  m_nTotal = EstimateEraseMinutes(*d, full, check.toc) * 60;
  m_nElapsed = 0;
  if (!m_bAutomatic && m_host.Show(kEraseConfirmText, platform::MessageButtons::kYesNo,
                                   platform::MessageIcon::kWarning,
                                   platform::MessageAnswer::kNo) != platform::MessageAnswer::kYes) {
    return;
  }
  m_pRemainingLabel->show();
  m_pTime->show();
  m_bErasing = true;
  UpdateControls();
  m_nLastTick = EraseClockNow(*d);
  // A failed command does not return here: the timer still starts, and Tick ends the dialog
  // through Finish(false) once EraseIsOver says so.
  if (StartErase(*d, full, m_nTotal / 60) != 0) {
    m_bFailed = true;
    m_host.Show(kEraseFailedText, platform::MessageButtons::kOk, platform::MessageIcon::kError);
  }
  // With the default timing the first Tick comes about 8 seconds after this call, 7 for the delay
  // and 1 for the first timer interval.
  QTimer::singleShot(m_timing.startDelayMs, this, [this] { m_timer.start(m_timing.tickMs); });
}

void CEraseDiscDlg::Tick() {
  // The count stops at the estimate. With 120 seconds in total and 30 elapsed, 90 are left, shown
  // as 00:01:30, and the bar stands at 25 percent. An erase that takes longer holds the bar at 100
  // until the drive is done.
  if (m_nElapsed < m_nTotal) ++m_nElapsed;
  const uint32_t left = m_nTotal - m_nElapsed;
  m_pTime->setText(QString::asprintf("%02u:%02u:%02u", left / 3600, left / 60 % 60, left % 60));
  const int percent = m_nTotal ? static_cast<int>(m_nElapsed * 100 / m_nTotal) : 0;
  m_pBar->setValue(percent);
  m_pPercent->setText(QString::asprintf("%d%%", percent));
  if (!m_bErasing || m_bAsking) return;
  pelk32::CDrive* d = Selected();
  if (!d) return;
  LetEraseSecondPass(*d, m_nLastTick);
  if (!EraseIsOver(*d)) return;
  // State and timer are settled before the message, so a tick that arrives while it is open cannot
  // finish the erase twice.
  m_bErasing = false;
  m_timer.stop();
  m_pBar->setValue(100);
  m_pPercent->setText("100%");
  if (!m_bFailed && !m_bAutomatic) {
    m_host.Show(kEraseCompletedText, platform::MessageButtons::kOk, platform::MessageIcon::kInformation);
  }
  Finish(!m_bFailed);
}

// The erase is over, or (automatic) could not start: the dialog closes. A
// check that fails in the Tools dialog leaves it open to try again.
void CEraseDiscDlg::Finish(bool ok) {
  // m_bFailed is set after a command was tried, so in the Tools dialog this branch is reached for
  // a failed disc check.
  if (!ok && !m_bAutomatic && !m_bFailed) {
    UpdateControls();
    return;
  }
  emit finishedErase(ok);
  done(ok ? QDialog::Accepted : QDialog::Rejected);
}

}  // namespace tavo32::ui
