// "Scheduler Setup" and "Which Days": the answers for scheduling the current
// job, laid out by the kind of schedule, turned into the scheduler's record
// by the engine and handed over on OK.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/schedule_record.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QRadioButton;
class QSpinBox;

namespace platform {
class CHost;
}

namespace tavo32 {
class CTavo32Doc;
}

namespace tavo32::ui {

class CWhichDaysDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CWhichDaysDlg(platform::CHost& host, QWidget* parent = nullptr);
  // Sunday .. Saturday, valid after OK.
  const std::array<int32_t, 7>& Days() const { return m_days; }
  // The box of a weekday (0 = Sunday).
  QCheckBox* DayBox(int weekday) const { return m_boxes[weekday]; }
  void accept() override;

 private:
  platform::CHost& m_host;
  std::array<QCheckBox*, 7> m_boxes{};
  std::array<int32_t, 7> m_days{1, 1, 1, 1, 1, 1, 1};
};

// What the dialog needs from outside: the clock, where the programs lie, and
// the hand-over of the record (the log-on registration and "KELM.SLR" with
// the scheduler's message by default).
struct SchedulerSetupHooks {
  std::function<platform::LocalTime()> now;
  std::string installDirectory;  // holds the main program
  std::function<void(const platform::CScheduleProg&)> handOver;
};

// The hooks of the running program.
SchedulerSetupHooks ProgramSchedulerHooks(platform::CHost& host);

class CSchedulerSetupDlg : public QDialog {
  Q_OBJECT
 public:
  CSchedulerSetupDlg(const CTavo32Doc& job, platform::CHost& host, SchedulerSetupHooks hooks,
                     QWidget* parent = nullptr);

  // The record handed over, after OK.
  const platform::CScheduleProg& Record() const { return m_record; }
  const std::array<int32_t, 7>& DayFlags() const { return m_days; }

  QRadioButton* KindRadio(int kind) const { return m_kinds[kind]; }
  QLineEdit* TimeEdit() const { return m_pTime; }
  QComboBox* MonthList() const { return m_pMonth; }
  QComboBox* WeekdayList() const { return m_pWeekday; }
  QSpinBox* DaySpin() const { return m_pDay; }
  QSpinBox* YearSpin() const { return m_pYear; }
  QPushButton* WhichDaysButton() const { return m_pWhichDays; }

  void accept() override;

 private:
  void BuildRun(QVBoxLayout* layout);
  void BuildStartAt(QVBoxLayout* layout);
  int Kind() const;
  void ChooseKind(int kind);
  // Which controls are shown and enabled follows from the kind alone.
  void UpdateControls();
  void WhichDays();

  const CTavo32Doc& m_job;
  platform::CHost& m_host;
  SchedulerSetupHooks m_hooks;
  std::array<QRadioButton*, 4> m_kinds{};
  QPushButton* m_pWhichDays = nullptr;
  QLineEdit* m_pTime = nullptr;
  QLabel* m_pOn = nullptr;
  QComboBox* m_pMonth = nullptr;
  QSpinBox* m_pDay = nullptr;
  QSpinBox* m_pYear = nullptr;
  QLabel* m_pEvery = nullptr;
  QComboBox* m_pWeekday = nullptr;
  QLabel* m_pOnTheDay = nullptr;
  QLabel* m_pOfEachMonth = nullptr;
  std::array<int32_t, 7> m_days{1, 1, 1, 1, 1, 1, 1};
  platform::CScheduleProg m_record;
};

// The "&Schedule..." button: the job's checks (with `save` for unsaved
// changes), the dialog, and on OK the note about leaving a disc in the drive.
// True when the job was handed over.
bool ScheduleJob(QWidget* parent, const CTavo32Doc& job, platform::CHost& host, SchedulerSetupHooks hooks,
                 const std::function<bool()>& save);

}  // namespace tavo32::ui
