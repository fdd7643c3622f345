// The run dialogs.
#include "ui/run_dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/texts.h"

namespace tavo32::ui {
namespace {

// Builds the windows around a run: countdowns that accept by themselves, the append or overwrite
// choice, the closing message and the progress window. A countdown dialog copies g_nCountdown when
// it is built; its constructor must install a layout before AddButtons, which appends to that
// layout. The progress window has no thread of its own: SetLine, SetBar and IsCancelled call Pump
// from inside the run, and that is how clicks and repaints get handled. Cancelling only sets a
// flag, which the run picks up through IsCancelled.
int g_nCountdown = 30;
// Least time between two unforced event pumps, so a run may report very often without spending its
// time in event handling.
constexpr int kPumpEveryMs = 20;

QLabel* IconLabel(QWidget* parent, QStyle::StandardPixmap which) {
  auto* l = new QLabel(parent);
  l->setPixmap(parent->style()->standardIcon(which).pixmap(32, 32));
  l->setAlignment(Qt::AlignTop);
  return l;
}

QLabel* Wrapped(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  return l;
}

}  // namespace

// Negative lengths become 0. Dialogs already built keep their own count.
void CCountdownDialog::SetCountdownSeconds(int seconds) { g_nCountdown = seconds < 0 ? 0 : seconds; }
int CCountdownDialog::CountdownSeconds() { return g_nCountdown; }

// The timer starts here, but its ticks arrive only once an event loop runs. For a length of 0 the
// accept is queued, because accepting before exec() starts would have no effect on it.
CCountdownDialog::CCountdownDialog(QWidget* parent, const QString& title)
    : QDialog(parent), m_nRemaining(g_nCountdown) {
  setWindowTitle(title);
  setModal(true);
  m_timer.setInterval(1000);
  connect(&m_timer, &QTimer::timeout, this, &CCountdownDialog::Tick);
  m_timer.start();
  // A countdown of 0 proceeds as soon as the dialog runs.
  if (m_nRemaining == 0) QTimer::singleShot(0, this, &QDialog::accept);
}

void CCountdownDialog::AddCountdownRow(QGridLayout* grid, int row) {
  grid->addWidget(new QLabel(kTimeRemained, this), row, 0);
  m_pRemaining = new QLabel(this);
  m_pRemaining->setObjectName("remaining");
  grid->addWidget(m_pRemaining, row, 1);
  // Fills the label at once; otherwise it would stay blank until the first tick.
  ShowRemaining();
}

void CCountdownDialog::AddButtons(const QString& okText) {
  auto* box = new QDialogButtonBox(this);
  QPushButton* ok = box->addButton(okText, QDialogButtonBox::AcceptRole);
  ok->setObjectName("ok");
  // As the default button, Enter starts at once instead of waiting for the count.
  ok->setDefault(true);
  box->addButton(QDialogButtonBox::Cancel)->setObjectName("cancel");
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout()->addWidget(box);
}

// With a start of 30, the thirtieth tick brings the count to 0 and accepts. The guard keeps a
// count that began at 0 from turning negative, and stopping the timer prevents a second accept.
void CCountdownDialog::Tick() {
  if (m_nRemaining > 0) --m_nRemaining;
  ShowRemaining();
  if (m_nRemaining == 0) {
    m_timer.stop();
    accept();
  }
}

void CCountdownDialog::ShowRemaining() {
  // The label is null until AddCountdownRow has run.
  if (m_pRemaining) m_pRemaining->setText(QString(kSeconds).arg(m_nRemaining));
}

CReadyToBackupDialog::CReadyToBackupDialog(QWidget* parent, const QString& files, const QString& size,
                                           const QString& media)
    : CCountdownDialog(parent, kReadyTitle) {
  setObjectName("ReadyToBackup");
  auto* v = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  const QString rows[3][2] = {{"Total file(s):", files},
                              {"Total file size:", size},
                              {"Estimated number of blank media needed:", media}};
  for (int r = 0; r < 3; ++r) {
    grid->addWidget(new QLabel(rows[r][0], this), r, 0);
    auto* value = new QLabel(rows[r][1], this);
    // Gives value0 for files, value1 for size and value2 for media; the tests look the labels up
    // by these names, so the row order matters.
    value->setObjectName(QStringLiteral("value%1").arg(r));
    grid->addWidget(value, r, 1);
  }
  grid->setColumnStretch(1, 1);
  v->addLayout(grid);
  v->addWidget(Wrapped(kReadyExplain, this));
  // A grid of its own, so the long media caption above does not set the width of the countdown's
  // caption column.
  auto* cd = new QGridLayout;
  AddCountdownRow(cd, 0);
  cd->setColumnStretch(1, 1);
  v->addLayout(cd);
  AddButtons("&Start Arvesta");
  setMinimumWidth(420);
}

CMediaOverwriteWarningDialog::CMediaOverwriteWarningDialog(QWidget* parent) : CCountdownDialog(parent, kAppName) {
  setObjectName("MediaOverwriteWarning");
  auto* v = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(IconLabel(this, QStyle::SP_MessageBoxWarning));
  auto* texts = new QVBoxLayout;
  texts->addWidget(Wrapped("The target media is about to be erased.", this));
  texts->addWidget(Wrapped(kOverwriteExplain, this));
  top->addLayout(texts, 1);
  v->addLayout(top);
  auto* cd = new QGridLayout;
  AddCountdownRow(cd, 0);
  cd->setColumnStretch(1, 1);
  v->addLayout(cd);
  AddButtons("&Overwrite");
  setMinimumWidth(420);
}

CMediaOverwriteOptionsDialog::CMediaOverwriteOptionsDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("MediaOverwriteOptions");
  setWindowTitle(kAppName);
  setModal(true);
  auto* v = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(IconLabel(this, QStyle::SP_MessageBoxWarning));
  top->addWidget(Wrapped("The target CD-RW media already contains data.\nWould you like to", this), 1);
  v->addLayout(top);
  auto* box = new QDialogButtonBox(this);
  QPushButton* append = box->addButton("&Append", QDialogButtonBox::AcceptRole);
  append->setObjectName("append");
  append->setDefault(true);
  // ActionRole makes the box emit neither accepted nor rejected, so this button ends the dialog
  // only through its own clicked connection. The box's accepted signal is left unconnected, so
  // Append yields kResultAppend and not Accepted.
  QPushButton* overwrite = box->addButton("&Overwrite", QDialogButtonBox::ActionRole);
  overwrite->setObjectName("overwrite");
  box->addButton(QDialogButtonBox::Cancel)->setObjectName("cancel");
  connect(append, &QPushButton::clicked, this, [this] { done(kResultAppend); });
  connect(overwrite, &QPushButton::clicked, this, [this] { done(kResultOverwrite); });
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  v->addWidget(box);
}

COperationFinishedDialog::COperationFinishedDialog(QWidget* parent, const QString& message, int icon)
    : QDialog(parent) {
  setObjectName("OperationFinished");
  setWindowTitle(kFinishedTitle);
  setModal(true);
  auto* v = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  // The icon is a QMessageBox::Icon value passed as int; values other than Critical and Warning
  // show the information icon.
  const QStyle::StandardPixmap pix = icon == QMessageBox::Critical  ? QStyle::SP_MessageBoxCritical
                                     : icon == QMessageBox::Warning ? QStyle::SP_MessageBoxWarning
                                                                    : QStyle::SP_MessageBoxInformation;
  top->addWidget(IconLabel(this, pix));
  auto* text = Wrapped(message, this);
  text->setObjectName("message");
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  top->addWidget(text, 1);
  v->addLayout(top);
  auto* box = new QDialogButtonBox(this);
  box->addButton("&View Report", QDialogButtonBox::AcceptRole)->setObjectName("viewReport");
  // RejectRole gives Close the same result as Escape, and as the default it lets Enter dismiss the
  // window without opening the report.
  QPushButton* close = box->addButton("Close", QDialogButtonBox::RejectRole);
  close->setObjectName("close");
  close->setDefault(true);
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  v->addWidget(box);
  setMinimumWidth(380);
}

CProgressDialog::CProgressDialog(QWidget* parent, const QString& title) : QDialog(parent) {
  setObjectName("Progress");
  setWindowTitle(title);
  setWindowModality(Qt::ApplicationModal);
  auto* v = new QVBoxLayout(this);
  m_pLinesLayout = new QVBoxLayout;
  v->addLayout(m_pLinesLayout);
  LineLabel(0)->setText(kInitializing);
  m_pBar = new QProgressBar(this);
  m_pBar->setObjectName("bar");
  // The bar counts in thousandths, which BarPercent divides by 10.
  m_pBar->setRange(0, 1000);
  m_pBar->setValue(0);
  v->addWidget(m_pBar);
  auto* row = new QHBoxLayout;
  row->addStretch();
  m_pCancel = new QPushButton("Cancel", this);
  m_pCancel->setObjectName("cancel");
  connect(m_pCancel, &QPushButton::clicked, this, &CProgressDialog::reject);
  row->addWidget(m_pCancel);
  v->addLayout(row);
  setMinimumWidth(460);
  // Pump reads this clock, so it must be running before the first report.
  m_sincePump.start();
}

QLabel* CProgressDialog::LineLabel(int line) {
  // Runs number their lines as they like (the dialog's control ids); each
  // number gets one label, in the order of the numbers.
  if (auto it = m_lines.find(line); it != m_lines.end()) return it->second;
  auto* l = new QLabel(this);
  l->setObjectName(QStringLiteral("line%1").arg(line));
  l->setMinimumWidth(420);
  l->setTextFormat(Qt::PlainText);
  const auto at = m_lines.emplace(line, l).first;
  m_pLinesLayout->insertWidget(static_cast<int>(std::distance(m_lines.begin(), at)), l);
  return l;
}

void CProgressDialog::SetLine(int line, const QString& text) {
  // "Initializing..." stands until the run writes its first line.
  if (auto it = m_lines.find(0); it != m_lines.end() && line != 0 && it->second->toolTip().isEmpty()) {
    // An empty tool tip marks the placeholder, since only SetLine sets one. Deleting the label
    // also removes it from the layout, which keeps layout indexes in step with the map.
    delete it->second;
    m_lines.erase(it);
  }
  // Long paths are cut in the middle so that the window keeps its width.
  QLabel* l = LineLabel(line);
  l->setText(l->fontMetrics().elidedText(text, Qt::ElideMiddle, l->width() > 0 ? l->width() : 420));
  // Keeps the uncut text, which LineText returns.
  l->setToolTip(text);
  Pump();
}

void CProgressDialog::SetBar(uint64_t done, uint64_t total) {
  // Multiplying first keeps the fraction: 1 of 3 gives 333. An unknown total of 0 shows an empty
  // bar, and done beyond total stops at 1000.
  const int value = total == 0 ? 0 : static_cast<int>(done >= total ? 1000 : done * 1000 / total);
  m_pBar->setValue(value);
  Pump();
}

bool CProgressDialog::IsCancelled() {
  // Pumping first lets a waiting Cancel click count in this very answer, unless the last pump was
  // too recent.
  Pump();
  return m_bCancelled;
}

void CProgressDialog::Pump(bool force) {
  if (!force && m_sincePump.elapsed() < kPumpEveryMs) return;
  m_sincePump.restart();
  QApplication::processEvents(QEventLoop::AllEvents);
}

// Empty for an unknown line and also for the initial placeholder, which has no tool tip.
QString CProgressDialog::LineText(int line) const {
  const auto it = m_lines.find(line);
  return it == m_lines.end() ? QString() : it->second->toolTip();
}

// Rounds down, so 999 reads as 99 and 100 appears only when the bar is full.
int CProgressDialog::BarPercent() const { return m_pBar->value() / 10; }

void CProgressDialog::Finish() {
  // Lets a later reject() close without the question.
  m_bFinished = true;
  hide();
}

// Before Finish, this never closes the window; it stays up until the run notices the flag and
// ends.
void CProgressDialog::reject() {
  if (m_bFinished) {
    QDialog::reject();
    return;
  }
  // The question runs its own event loop, so another Cancel or Escape could arrive while it is
  // open. The run itself waits meanwhile, because this is called from within its Pump.
  if (m_bCancelled || m_bAsking) return;
  m_bAsking = true;
  const auto answer = QMessageBox::question(this, windowTitle(), kCancelQuestion, QMessageBox::Yes | QMessageBox::No,
                                            QMessageBox::No);
  m_bAsking = false;
  if (answer == QMessageBox::Yes) {
    m_bCancelled = true;
    m_pCancel->setEnabled(false);
  }
}

}  // namespace tavo32::ui
