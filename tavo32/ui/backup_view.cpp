// The backup panel's pages and Start.
#include "ui/backup_view.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "pelk32/drive.h"
#include "platform/files.h"
#include "tavo32/backup_start.h"
#include "ui/dialogs/backup_options_sheet.h"
#include "ui/dialogs/scheduler_setup_dialog.h"
#include "ui/explorer_pane.h"
#include "ui/job.h"
#include "ui/qt_host.h"
#include "ui/texts.h"

namespace tavo32::ui {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A drive without a letter shows a question mark, as in "(?:)". All three values go through a
// single arg call, so a percent sign in a drive's name is not taken for a placeholder.
QString RecorderText(const pelk32::CDrive& d) {
  const auto& i = d.Info();
  const QChar letter = d.GetDriveLetter() ? QChar(char(d.GetDriveLetter())) : QChar('?');
  return QString("%1 (%2) (%3:)").arg(QString::fromLatin1(i.name), QString::fromLatin1(i.revision), letter);
}

QLabel* Title(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  l->setWordWrap(true);
  return l;
}

}  // namespace

// The pages must exist before FillRecorders and ReadJob run, since both write to widgets made
// there. m_pLast is allocated here so that Start has an outcome to fill in.
CBackupView::CBackupView(CJob& job, CQtHost& host, QWidget* parent)
    : CWizardPanel(parent), m_job(job), m_host(host), m_pLast(std::make_shared<BackupStartOutcome>()) {
  setObjectName("backupPanel");
  AddPage(0, "(1)\nWhat", MakeWhatPage());
  AddPage(1, "(2)\nWhere", MakeWherePage());
  AddPage(2, "(3)\nHow", MakeHowPage());
  auto* schedule = new QPushButton("&Schedule...", this);
  schedule->setObjectName("schedule");
  schedule->setMinimumSize(95, 40);
  schedule->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Goes in just before the last item of the strip's layout.
  StripLayout()->insertWidget(StripLayout()->count() - 1, schedule);
  connect(schedule, &QPushButton::clicked, this, &CBackupView::Schedule);
  connect(this, &CWizardPanel::startRequested, this, &CBackupView::Start);
  connect(&m_job, &CJob::documentReset, this, &CBackupView::ReadJob);
  // Comes before ReadJob, which looks for the job's recorder in the list filled here.
  FillRecorders();
  ReadJob();
}

QWidget* CBackupView::MakeWhatPage() {
  auto* page = new QWidget(this);
  auto* v = new QVBoxLayout(page);
  v->addWidget(Title("What to back up", page));
  v->addWidget(new QLabel(kBackupWhatText, page));
  m_pExplorer = new CExplorerPane(m_job, page);
  v->addWidget(m_pExplorer, 1);
  // Start in the person's home folder.
  m_pExplorer->ShowFolder(Q(platform::GetEnv("HOME", "/")));
  return page;
}

QWidget* CBackupView::MakeWherePage() {
  auto* page = new QWidget(this);
  auto* v = new QVBoxLayout(page);
  v->addWidget(Title("Where to back up", page));
  v->addWidget(new QLabel(kRecorderIntro, page));
  auto* row = new QHBoxLayout;
  auto* recLabel = new QLabel("CD-&Recorder:", page);
  m_pRecorders = new QComboBox(page);
  m_pRecorders->setObjectName("recorders");
  m_pRecorders->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  recLabel->setBuddy(m_pRecorders);
  m_pEject = new QPushButton("&Eject", page);
  m_pEject->setObjectName("eject");
  row->addWidget(recLabel);
  row->addWidget(m_pRecorders, 1);
  row->addWidget(m_pEject);
  v->addLayout(row);
  v->addSpacing(16);
  v->addWidget(new QLabel(kBackupFileIntro, page));
  auto* row2 = new QHBoxLayout;
  auto* fileLabel = new QLabel("&Backup file:", page);
  m_pFileName = new QLineEdit(page);
  m_pFileName->setObjectName("backupFile");
  fileLabel->setBuddy(m_pFileName);
  row2->addWidget(fileLabel);
  row2->addWidget(m_pFileName, 1);
  v->addLayout(row2);
  v->addStretch();
  // Qt emits activated only when the person picks an entry. FillRecorders and ReadJob can
  // therefore set the index without writing to the job.
  connect(m_pRecorders, &QComboBox::activated, this, &CBackupView::OnRecorderChosen);
  // The recorder is looked up at the click, so the button acts on the current choice and does
  // nothing when there is none.
  connect(m_pEject, &QPushButton::clicked, this, [this] {
    if (auto* d = m_job.Recorder()) d->OpenTray(false);
  });
  // textEdited is not emitted by setText, so ReadJob and the handler's own reset of the field do
  // not call the handler again.
  connect(m_pFileName, &QLineEdit::textEdited, this, &CBackupView::OnFileNameEdited);
  return page;
}

QWidget* CBackupView::MakeHowPage() {
  auto* page = new QWidget(this);
  auto* v = new QVBoxLayout(page);
  v->addWidget(Title("How to back up", page));
  m_pAll = new QRadioButton(kAllFiles, page);
  m_pAll->setObjectName("typeAll");
  m_pNewChanged = new QRadioButton(kNewAndChanged, page);
  m_pNewChanged->setObjectName("typeNewChanged");
  // Two groups are needed because radio buttons with the same parent otherwise exclude one
  // another. All four would then allow a single choice, while the page needs one in the outer pair
  // and one in the inner pair.
  auto* outer = new QButtonGroup(page);
  outer->addButton(m_pAll);
  outer->addButton(m_pNewChanged);
  m_pDifferential = new QRadioButton(kDifferential, page);
  m_pDifferential->setObjectName("typeDifferential");
  m_pIncremental = new QRadioButton(kIncremental, page);
  m_pIncremental->setObjectName("typeIncremental");
  auto* inner = new QButtonGroup(page);
  inner->addButton(m_pDifferential);
  inner->addButton(m_pIncremental);
  v->addWidget(m_pAll);
  v->addWidget(m_pNewChanged);
  auto* indent = new QVBoxLayout;
  indent->setContentsMargins(24, 0, 0, 0);
  // The first line of each text is the button's; the explanation under it
  // wraps with the page's width.
  for (QRadioButton* b : {m_pDifferential, m_pIncremental}) {
    const QString text = b->text();
    b->setText(text.section('\n', 0, 0));
    auto* explain = new QLabel(text.section('\n', 1), page);
    explain->setWordWrap(true);
    explain->setContentsMargins(24, 0, 0, 6);
    explain->setEnabled(false);
    // Kept so that OnTypeClicked and ReadJob can grey the explanations together with their
    // buttons.
    m_explanations.push_back(explain);
    indent->addWidget(b);
    indent->addWidget(explain);
  }
  v->addLayout(indent);
  v->addSpacing(12);
  auto* box = new QGroupBox("Summary", page);
  auto* bv = new QVBoxLayout(box);
  m_pSummary = new QLabel(box);
  m_pSummary->setObjectName("summary");
  m_pSummary->setWordWrap(true);
  bv->addWidget(m_pSummary);
  v->addWidget(box);
  auto* options = new QPushButton("&Options...", page);
  options->setObjectName("options");
  connect(options, &QPushButton::clicked, this, &CBackupView::OpenOptions);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(options);
  v->addLayout(row);
  v->addStretch();
  for (QRadioButton* b : {m_pAll, m_pNewChanged, m_pDifferential, m_pIncremental})
    connect(b, &QRadioButton::clicked, this, &CBackupView::OnTypeClicked);
  return page;
}

// Combo entries are added in the order of Recorders(), and OnRecorderChosen uses the combo index
// directly as an index into that list. Both have to change together. If the job's recorder is not
// in the list, the loop leaves the combo's selection as it is.
void CBackupView::FillRecorders() {
  m_job.RebuildRecorders();
  m_pRecorders->clear();
  for (const auto& d : m_job.Recorders()) m_pRecorders->addItem(RecorderText(*d));
  const pelk32::CDrive* chosen = m_job.Recorder();
  for (std::size_t i = 0; i < m_job.Recorders().size(); ++i)
    if (m_job.Recorders()[i].get() == chosen) m_pRecorders->setCurrentIndex(static_cast<int>(i));
  m_pEject->setEnabled(!m_job.Recorders().empty());
}

void CBackupView::OnRecorderChosen(int index) {
  // Covers the combo's -1 for no entry and an index beyond the current list.
  if (index < 0 || index >= static_cast<int>(m_job.Recorders().size())) return;
  const auto& info = m_job.Recorders()[index]->Info();
  CTavo32Doc& doc = m_job.Doc();
  // Picking the recorder the job already has must not mark the job as modified.
  if (doc.m_nHostAdapter == info.hostAdapter && doc.m_nTarget == info.target && doc.m_nLun == info.lun) return;
  doc.m_nHostAdapter = info.hostAdapter;
  doc.m_nTarget = info.target;
  doc.m_nLun = info.lun;
  // The same address is stored twice, in the three fields above and in m_targetRecorder, so a
  // change to one has to be made to the other.
  doc.m_targetRecorder = RecorderAddress{info.hostAdapter, info.target, info.lun};
  m_job.SetModified();
}

// Runs on every edit and stores each accepted text, so the document holds the last good name. If
// that is Monday and a question mark is typed after it, the warning appears and the field goes
// back to Monday.
void CBackupView::OnFileNameEdited(const QString& text) {
  // The characters that Windows does not allow in file names.
  static const QString kBad = "\\/:*?\"<>|";
  for (QChar c : text) {
    if (kBad.contains(c)) {
      QMessageBox::warning(this, kAppName, kBadNameChars);
      m_pFileName->setText(Q(m_job.Doc().m_strBackupFileName));
      return;
    }
  }
  if (text.toStdString() == m_job.Doc().m_strBackupFileName) return;
  m_job.Doc().m_strBackupFileName = text.toStdString();
  m_job.SetModified();
}

// Takes the type from the buttons, then brings the enabled state of the inner pair and its
// explanations into line.
void CBackupView::OnTypeClicked() {
  if (m_bReading) return;
  CTavo32Doc& doc = m_job.Doc();
  // Remembered so that clicking the button that is already chosen does not mark the job as
  // modified.
  const uint32_t was = doc.m_nBackupType;
  if (m_pAll->isChecked()) {
    doc.m_nBackupType = kBackupAll;
  } else {
    // Moving from all files to new and changed starts with differential. The check has to come
    // before the next line reads the inner pair. Clicking the outer button again while incremental
    // is chosen keeps incremental.
    if (sender() == m_pNewChanged && doc.m_nBackupType == kBackupAll) m_pDifferential->setChecked(true);
    doc.m_nBackupType = m_pIncremental->isChecked() ? kBackupIncremental : kBackupDifferential;
  }
  m_pDifferential->setEnabled(doc.m_nBackupType != kBackupAll);
  m_pIncremental->setEnabled(doc.m_nBackupType != kBackupAll);
  for (QLabel* l : m_explanations) l->setEnabled(doc.m_nBackupType != kBackupAll);
  if (doc.m_nBackupType != was) m_job.SetModified();
}

// Verify and Compress appear only when they are on, while a media policy is named in each case.
// With verify on, no compression and policy f, the text is "Verify, Overwrite (CD-RW)".
void CBackupView::UpdateSummary() {
  const CTavo32Doc& doc = m_job.Doc();
  QStringList parts;
  if (doc.m_bVerify) parts << "Verify";
  if (doc.m_nCompression != kCompressionNone) parts << "Compress";
  switch (doc.m_cMediaPolicy) {
    case 'e': parts << "Append "; break;
    case 'f': parts << "Overwrite (CD-RW)"; break;
    // Any policy other than e and f is shown as prompting.
    default: parts << "Prompt (CD-RW)"; break;
  }
  m_pSummary->setText(parts.join(", "));
}

// Copies the job into the widgets and never the other way. m_bReading is set meanwhile, so
// OnTypeClicked would return at once instead of writing half-updated buttons back to the job.
void CBackupView::ReadJob() {
  m_bReading = true;
  const CTavo32Doc& doc = m_job.Doc();
  m_pFileName->setText(Q(doc.m_strBackupFileName));
  const bool all = doc.m_nBackupType == kBackupAll;
  m_pAll->setChecked(all);
  m_pNewChanged->setChecked(!all);
  // For a backup of all files this leaves differential checked but greyed, so one button of the
  // inner pair is set in each case.
  m_pDifferential->setChecked(doc.m_nBackupType != kBackupIncremental);
  m_pIncremental->setChecked(doc.m_nBackupType == kBackupIncremental);
  m_pDifferential->setEnabled(!all);
  m_pIncremental->setEnabled(!all);
  for (QLabel* l : m_explanations) l->setEnabled(!all);
  UpdateSummary();
  if (m_pExplorer) m_pExplorer->UpdateMarks();
  const pelk32::CDrive* chosen = m_job.Recorder();
  for (std::size_t i = 0; i < m_job.Recorders().size(); ++i)
    if (m_job.Recorders()[i].get() == chosen) m_pRecorders->setCurrentIndex(static_cast<int>(i));
  m_bReading = false;
}

void CBackupView::OpenOptions() {
  CProShBackupOptions sheet(m_job.Doc(), m_host, this);
  // The help callback is optional, so the sheet's request is connected only when one has been set.
  if (m_helpTopics) connect(&sheet, &COptionsSheet::helpRequested, this, [this] { m_helpTopics(); });
  // Closing with OK is not enough to mark the job as modified; the sheet must also report a
  // change. The page is read again in either case.
  if (sheet.exec() == QDialog::Accepted && sheet.JobModified()) m_job.SetModified();
  ReadJob();
}

bool CBackupView::Schedule() {
  // Hooks supplied through m_scheduleHooks replace the program's own. The save callback returns
  // true at once for an unmodified job; a modified one needs m_save to be set and to succeed,
  // otherwise the answer is false.
  return ScheduleJob(this, m_job.Doc(), m_host, m_scheduleHooks ? m_scheduleHooks() : ProgramSchedulerHooks(m_host),
                     [this] { return !m_job.IsModified() || (m_save && m_save()); });
}

// Returns only after StartBackup has finished, and everything after that call works on its
// outcome.
void CBackupView::Start() {
  CTavo32Doc& doc = m_job.Doc();
  BackupStartOptions options;
  options.unattended = m_job.m_bScheduledRun;
  options.save = [this] { return !m_job.IsModified() || (m_save && m_save()); };
  // Clears the choice of an earlier run, so that the check at the end concerns this run alone.
  m_host.ClearViewReport();
  // Keeps the panel from taking edits or a second Start while the run uses the same document.
  setEnabled(false);
  StartBackup(doc, m_job.Recorder(), m_host, options, m_pLast.get());
  setEnabled(true);
  // The run may have changed the job's last backup name and media option.
  ReadJob();
  // The report opens only if it was asked for during this run and the outcome names a file.
  if (m_host.ViewReportChosen() && !m_pLast->run.reportPath.empty()) m_host.OpenReport(m_pLast->run.reportPath);
}

}  // namespace tavo32::ui
