/*
 * Lets a person pick when the current job runs and hands the resulting record to the scheduler.
 * ScheduleJob is the way in: it checks the job, runs CSchedulerSetupDlg and shows the closing
 * note. Inside the dialog the chosen kind drives everything: ChooseKind refills the fields from
 * the clock and UpdateControls shows those that belong to it. Which Days runs as a dialog of its
 * own and only changes the stored day flags. On OK the fields go as plain answers to
 * BuildScheduleRecord, and only a record it accepts reaches the handOver hook.
 */
#include "ui/dialogs/scheduler_setup_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include "ui/dialogs/dialog_buttons.h"
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/files.h"
#include "platform/host.h"
#include "platform/settings.h"
#include "tavo32/schedule_registration.h"

namespace tavo32::ui {
namespace {

// List position is the month less one, so March sits at index 2 while its item data is 3.
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// "%d:%02d AM" / "%d:%02d PM" on the 12-hour clock (0 reads 12 AM, 12 reads 12 PM).
QString TimeText(int hour, int minute) {
  // Hours 0 and 12 both leave remainder 0 and must read 12; 21:05 gives 21 % 12 = 9 and so "9:05
  // PM".
  const int h12 = hour % 12 == 0 ? 12 : hour % 12;
  return QString::asprintf("%d:%02d %s", h12, minute, hour < 12 ? "AM" : "PM");
}

}  // namespace

CWhichDaysDlg::CWhichDaysDlg(platform::CHost& host, QWidget* parent) : QDialog(parent), m_host(host) {
  setObjectName("WhichDays");
  setWindowTitle("Which Days");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Select the days when you want the program to run."));
  // Shown Monday first, Sunday last; stored Sunday first.
  const char* texts[] = {"S&unday", "&Monday", "&Tuesday", "&Wednesday", "T&hursday", "&Friday", "&Saturday"};
  // The index into m_boxes is the weekday number with 0 for Sunday; only the order of adding to
  // the layout differs, so the stored flags need no reordering.
  for (int d = 0; d < 7; ++d) {
    m_boxes[d] = new QCheckBox(texts[d]);
    m_boxes[d]->setChecked(true);
  }
  for (int d : {1, 2, 3, 4, 5, 6, 0}) layout->addWidget(m_boxes[d]);
  auto* buttons = PlainButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &CWhichDaysDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CWhichDaysDlg::reject);
  layout->addWidget(buttons);
}

// Copies the ticks into m_days before checking them. With no day ticked the warning comes up and
// the dialog stays open, with m_days all zero until the next OK, which is why callers read Days()
// only after Accepted.
void CWhichDaysDlg::accept() {
  bool any = false;
  for (int d = 0; d < 7; ++d) {
    m_days[d] = m_boxes[d]->isChecked() ? 1 : 0;
    any = any || m_days[d];
  }
  if (!any) {
    m_host.Show(kSelectDaysText, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
    return;
  }
  QDialog::accept();
}

// The returned handOver keeps a reference to `host`, so the host must outlive the hooks and any
// dialog they are moved into. The install directory is read once, here; the clock is read anew on
// each call.
SchedulerSetupHooks ProgramSchedulerHooks(platform::CHost& host) {
  SchedulerSetupHooks hooks;
  hooks.now = [] {
    platform::LocalTime t;
    platform::CurrentLocalTime(t);
    return t;
  };
  hooks.installDirectory = platform::ExecutableDirectory();
  hooks.handOver = [&host](const platform::CScheduleProg& record) {
    // The autostart entry is registered before the record is handed over.
    RegisterSchedulerAutostart(SchedulerProgramPath());
    HandOverSchedule(platform::CSettings::Instance().ProgramDirectory(), record, SchedulerProgramPath(), host);
  };
  return hooks;
}

// Holds `job` and `host` by reference, so both must outlive the dialog. Both groups have to be
// built before ChooseKind runs, because it writes to controls from each of them.
CSchedulerSetupDlg::CSchedulerSetupDlg(const CTavo32Doc& job, platform::CHost& host, SchedulerSetupHooks hooks,
                                       QWidget* parent)
    : QDialog(parent), m_job(job), m_host(host), m_hooks(std::move(hooks)) {
  setObjectName("SchedulerSetup");
  setWindowTitle("Scheduler Setup");
  auto* layout = new QVBoxLayout(this);
  BuildRun(layout);
  BuildStartAt(layout);
  auto* buttons = PlainButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &CSchedulerSetupDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CSchedulerSetupDlg::reject);
  layout->addWidget(buttons);
  ChooseKind(platform::SCHED_ONCE);
}

void CSchedulerSetupDlg::BuildRun(QVBoxLayout* layout) {
  auto* group = new QGroupBox("Run");
  auto* row = new QHBoxLayout(group);
  const char* texts[] = {"&Once", "&Daily", "&Weekly", "&Monthly"};
  // The button index doubles as the schedule kind: Kind() returns it and it is compared with the
  // platform::SCHED_ values, so the order of the texts must match them.
  for (int k = 0; k < 4; ++k) {
    m_kinds[k] = new QRadioButton(texts[k]);
    row->addWidget(m_kinds[k]);
    // clicked comes from a press and not from setChecked, so the setChecked inside ChooseKind does
    // not call back into it.
    connect(m_kinds[k], &QRadioButton::clicked, this, [this, k] { ChooseKind(k); });
  }
  m_pWhichDays = new QPushButton("&Which Days");
  connect(m_pWhichDays, &QPushButton::clicked, this, &CSchedulerSetupDlg::WhichDays);
  row->addStretch();
  row->addWidget(m_pWhichDays);
  layout->addWidget(group);
}

void CSchedulerSetupDlg::BuildStartAt(QVBoxLayout* layout) {
  auto* group = new QGroupBox("Start at");
  auto* row = new QHBoxLayout(group);
  m_pTime = new QLineEdit;
  m_pTime->setMaximumWidth(90);
  m_pOn = new QLabel("on");
  m_pEvery = new QLabel("every");
  m_pOnTheDay = new QLabel("on the day");
  m_pMonth = new QComboBox;
  m_pWeekday = new QComboBox;
  m_pDay = new QSpinBox;
  m_pYear = new QSpinBox;
  m_pOfEachMonth = new QLabel("of each month");
  for (QWidget* w : std::initializer_list<QWidget*>{m_pTime, m_pOn, m_pMonth, m_pEvery, m_pWeekday, m_pOnTheDay,
                                                    m_pDay, m_pYear, m_pOfEachMonth}) {
    row->addWidget(w);
  }
  row->addStretch();
  group->setMinimumWidth(460);
  layout->addWidget(group);
}

int CSchedulerSetupDlg::Kind() const {
  for (int k = 0; k < 4; ++k) {
    if (m_kinds[k]->isChecked()) return k;
  }
  return platform::SCHED_ONCE;
}

// Runs on each click of a kind, even the one already chosen, and puts the current time back, so a
// time typed earlier is lost. Fields the kind does not use keep their old contents.
void CSchedulerSetupDlg::ChooseKind(int kind) {
  m_kinds[kind]->setChecked(true);
  const platform::LocalTime now = m_hooks.now();
  m_pTime->setText(TimeText(now.hour, now.minute));
  if (kind == platform::SCHED_ONCE) {
    m_pMonth->clear();
    for (int m = 0; m < 12; ++m) m_pMonth->addItem(kMonths[m], m + 1);
    m_pMonth->setCurrentIndex(now.month - 1);
    // The range has to come before the value: a new QSpinBox allows 0 to 99 and would clamp a year
    // such as 2027 to 99.
    m_pYear->setRange(1980, 2036);
    m_pYear->setValue(now.year);
  }
  if (kind == platform::SCHED_WEEKLY) {
    m_pWeekday->clear();
    for (int d = 0; d < 7; ++d) m_pWeekday->addItem(kWeekdays[d], d + 1);
    m_pWeekday->setCurrentIndex(now.weekday);
  }
  if (kind == platform::SCHED_ONCE || kind == platform::SCHED_MONTHLY) {
    m_pDay->setRange(1, 31);
    m_pDay->setValue(now.day);
  }
  UpdateControls();
}

// Reads the kind back from the radio buttons, so it must run after the button is checked. The day
// box is shared: Once uses it beside month and year, Monthly between its two labels.
void CSchedulerSetupDlg::UpdateControls() {
  const int kind = Kind();
  const bool once = kind == platform::SCHED_ONCE, weekly = kind == platform::SCHED_WEEKLY,
             monthly = kind == platform::SCHED_MONTHLY;
  for (QWidget* w : std::initializer_list<QWidget*>{m_pOn, m_pMonth, m_pYear}) w->setVisible(once);
  m_pDay->setVisible(once || monthly);
  m_pEvery->setVisible(weekly);
  m_pWeekday->setVisible(weekly);
  m_pOnTheDay->setVisible(monthly);
  m_pOfEachMonth->setVisible(monthly);
  m_pWhichDays->setEnabled(kind == platform::SCHED_DAILY);
}

// Always opens with every day ticked; only OK replaces the flags.
void CSchedulerSetupDlg::WhichDays() {
  CWhichDaysDlg dlg(m_host, this);
  if (dlg.exec() == QDialog::Accepted) m_days = dlg.Days();
}

// Collects all fields, hidden ones included, and leaves it to the kind to tell which count. If the
// record is refused, the reason is shown and the dialog stays open with the input intact.
void CSchedulerSetupDlg::accept() {
  ScheduleAnswers answers;
  answers.kind = Kind();
  answers.timeText = m_pTime->text().toStdString();
  answers.year = m_pYear->value();
  answers.month = m_pMonth->currentData().toInt();
  answers.day = m_pDay->value();
  // The weekday list is filled only when Weekly is chosen; until then its index is -1, which is
  // sent as 0.
  answers.weekday = m_pWeekday->currentIndex() < 0 ? 0 : m_pWeekday->currentIndex();
  answers.days = m_days;
  std::string why;
  // The clock is read again here, so the record is judged against the moment of OK and not the
  // time the dialog opened.
  if (!BuildScheduleRecord(m_job, answers, m_hooks.now(), m_hooks.installDirectory, m_record, &why)) {
    m_host.Show(why, platform::MessageButtons::kOk, platform::MessageIcon::kError);
    return;
  }
  // The hook must be set by now, since calling an empty std::function throws.
  m_hooks.handOver(m_record);
  QDialog::accept();
}

// False covers both a job that failed its checks and a cancelled dialog. The checks come first, so
// no dialog opens for a job that cannot be scheduled.
bool ScheduleJob(QWidget* parent, const CTavo32Doc& job, platform::CHost& host, SchedulerSetupHooks hooks,
                 const std::function<bool()>& save) {
  if (!CheckSchedulable(job, host, save)) return false;
  CSchedulerSetupDlg dlg(job, host, std::move(hooks), parent);
  if (dlg.exec() != QDialog::Accepted) return false;
  host.Show(kScheduledInfoText, platform::MessageButtons::kOk, platform::MessageIcon::kInformation);
  return true;
}

}  // namespace tavo32::ui
