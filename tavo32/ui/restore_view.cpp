// The restore panel's pages and Start.
#include "ui/restore_view.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "pelk32/drive.h"
#include "platform/drive_map.h"
#include "platform/settings.h"
#include "tavo32/catalog.h"
#include "tavo32/job_document.h"
#include "tavo32/report_text.h"
#include "tavo32/number_text.h"
#include "tavo32/restore.h"
#include "ui/dialogs/file_list_dialogs.h"
#include "ui/dialogs/find_files_dialog.h"
#include "ui/dialogs/restore_options_sheet.h"
#include "ui/job.h"
#include "ui/qt_host.h"
#include "ui/texts.h"

namespace tavo32::ui {
namespace {

// The value -2 marks the rows of the set's levels above the folders; they carry no path, and
// ApplyMarks passes over them.
constexpr int kIndexRole = Qt::UserRole;  // index into the set's files, -1 for a folder
// For a folder, its path below the level rows, joined with backslashes. ApplyMarks matches it
// against the set's directories.
constexpr int kPathRole = Qt::UserRole + 1;

QString Q(const std::string& s) { return QString::fromStdString(s); }

QLabel* Title(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

// The CD drive that reads a catalog's discs: the job's recorder, else the
// first CD drive letter of the drive map.
char CatalogDriveLetter(CJob& job) {
  // A recorder without a drive letter (0) is passed over like a missing one.
  if (const pelk32::CDrive* d = job.Recorder(); d && d->GetDriveLetter()) return char(d->GetDriveLetter());
  for (const auto& e : platform::GetDriveMapEntries())
    if (e.value.IsCdDrive()) return e.letter;
  // Used when neither the job nor the drive map names a CD drive, so the caller gets a letter in
  // any case.
  return 'R';
}

}  // namespace

// The three pages are built before ReadJob and SetMode, because both reach for widgets the pages
// create: the replace buttons, the labels and the third step's button. The panel begins in restore
// mode.
CRestoreView::CRestoreView(CJob& job, CQtHost& host, QWidget* parent)
    : CWizardPanel(parent), m_job(job), m_host(host), m_pSet(std::make_unique<RestoreSet>()),
      m_pLast(std::make_shared<RestoreOutcome>()) {
  setObjectName("restorePanel");
  AddPage(0, "(1)\nWhat", MakeWhatPage());
  AddPage(1, "(2)\nWhere", MakeWherePage());
  AddPage(2, "(3)\nHow", MakeHowPage());
  connect(this, &CWizardPanel::startRequested, this, &CRestoreView::Start);
  connect(&m_job, &CJob::documentReset, this, &CRestoreView::ReadJob);
  ReadJob();
  SetMode(2);
}

CRestoreView::~CRestoreView() = default;

QWidget* CRestoreView::MakeWhatPage() {
  auto* page = new QWidget(this);
  auto* v = new QVBoxLayout(page);
  v->addWidget(Title("What to restore / compare", page));
  auto* row = new QHBoxLayout;
  auto* fromLabel = new QLabel("&From", page);
  m_pFrom = new QComboBox(page);
  m_pFrom->setObjectName("from");
  m_pFrom->addItems({kFromBackupFile, kFromCatalog});
  fromLabel->setBuddy(m_pFrom);
  m_pPath = new QLineEdit(page);
  m_pPath->setObjectName("backupPath");
  m_pBrowse = new QPushButton("&Browse...", page);
  m_pBrowse->setObjectName("browse");
  // The list keeps its width when the path and Browse are hidden: the
  // stretch after them takes the room then.
  m_pFrom->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  m_pFrom->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  row->addWidget(fromLabel);
  row->addWidget(m_pFrom);
  row->addWidget(m_pPath, 1);
  row->addWidget(m_pBrowse);
  row->addStretch(0);
  v->addLayout(row);
  m_pWhatText = new QLabel(kRestoreWhatText, page);
  v->addWidget(m_pWhatText);
  m_pTree = new QTreeWidget(page);
  m_pTree->setObjectName("setTree");
  m_pTree->setHeaderLabels({"Name", "Size", "Modified"});
  m_pTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  m_pTree->header()->setStretchLastSection(false);
  v->addWidget(m_pTree, 1);
  // activated comes only from the person's choice, not from setCurrentIndex, so ChooseSource can
  // set the list's index without being called again.
  connect(m_pFrom, &QComboBox::activated, this, &CRestoreView::ChooseSource);
  connect(m_pPath, &QLineEdit::returnPressed, this, [this] { LoadBackupFile(m_pPath->text()); });
  connect(m_pBrowse, &QPushButton::clicked, this, [this] {
    const QString f = QFileDialog::getOpenFileName(this, "Open", QString(), kBackupFileFilter);
    // An empty name means the file dialog was cancelled; the loaded set stays as it is.
    if (f.isEmpty()) return;
    m_pPath->setText(f);
    LoadBackupFile(f);
  });
  return page;
}

QWidget* CRestoreView::MakeWherePage() {
  auto* page = new QWidget(this);
  auto* v = new QVBoxLayout(page);
  v->addWidget(Title("Where to restore / compare", page));
  m_pOriginal = new QRadioButton(kOriginalRestore, page);
  m_pOriginal->setObjectName("original");
  m_pAlternative = new QRadioButton("&Alternative location:", page);
  m_pAlternative->setObjectName("alternative");
  m_pAltEdit = new QLineEdit(page);
  m_pAltEdit->setObjectName("alternativeFolder");
  m_pAltBrowse = new QPushButton("&Browse...", page);
  m_pAltBrowse->setObjectName("alternativeBrowse");
  auto* group = new QButtonGroup(page);
  group->addButton(m_pOriginal);
  group->addButton(m_pAlternative);
  v->addWidget(m_pOriginal);
  v->addWidget(m_pAlternative);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(24, 0, 0, 0);
  row->addWidget(m_pAltEdit, 1);
  row->addWidget(m_pAltBrowse);
  v->addLayout(row);
  v->addStretch();
  m_pOriginal->setChecked(true);
  auto sync = [this] {
    m_pAltEdit->setEnabled(m_pAlternative->isChecked());
    m_pAltBrowse->setEnabled(m_pAlternative->isChecked());
  };
  // The two buttons exclude each other, so a change of one is a change of both and a single
  // connection is enough.
  connect(m_pOriginal, &QRadioButton::toggled, this, sync);
  // The first setChecked ran before the connection was made, so the starting state has to be
  // applied by hand.
  sync();
  connect(m_pAltBrowse, &QPushButton::clicked, this, [this] {
    const QString d = QFileDialog::getExistingDirectory(this, "Select a folder");
    if (d.isEmpty()) return;
    m_pAltEdit->setText(d);
    // AlternativeFolder reads the edit field, so the chosen path goes in first and is then
    // replaced by its system form with a closing backslash.
    m_pAltEdit->setText(AlternativeFolder());
  });
  return page;
}

QWidget* CRestoreView::MakeHowPage() {
  auto* page = new QWidget(this);
  auto* v = new QVBoxLayout(page);
  v->addWidget(Title("How to restore", page));
  const char* texts[3] = {kReplaceNever, kReplaceNewer, kReplaceAlways};
  auto* group = new QButtonGroup(page);
  for (int i = 0; i < 3; ++i) {
    m_pReplace[i] = new QRadioButton(texts[i], page);
    m_pReplace[i]->setObjectName(QStringLiteral("replace%1").arg(i + 1));
    // The ids 1 to 3 are the very values stored as the job's replace rule, while the array counts
    // from 0.
    group->addButton(m_pReplace[i], i + 1);
    v->addWidget(m_pReplace[i]);
  }
  connect(group, &QButtonGroup::idClicked, this, [this](int rule) {
    // Clicking the rule already in force must not mark the job as changed. ReadJob's setChecked
    // does not get here at all, since idClicked answers only to clicks.
    if (m_job.Doc().m_nRestoreReplace == static_cast<uint32_t>(rule)) return;
    m_job.Doc().m_nRestoreReplace = static_cast<uint32_t>(rule);
    m_job.SetModified();
  });
  auto* options = new QPushButton("O&ptions...", page);
  options->setObjectName("options");
  connect(options, &QPushButton::clicked, this, &CRestoreView::OpenOptions);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(options);
  v->addLayout(row);
  v->addStretch();
  return page;
}

// Shows the job's replace rule on the How page. A value outside 1 to 3 is shown as the first rule
// without being written back: 0 or 7 checks button 0, and 3 checks button 2.
void CRestoreView::ReadJob() {
  const uint32_t rule = m_job.Doc().m_nRestoreReplace;
  m_pReplace[(rule >= 1 && rule <= 3 ? rule : 1) - 1]->setChecked(true);
}

// Switches the panel between restore (2) and compare (3); any other number counts as restore. The
// loaded set and its marks are kept, so the same set can be restored and then compared.
void CRestoreView::SetMode(int mode) {
  m_nMode = mode == 3 ? 3 : 2;
  const bool compare = m_nMode == 3;
  m_pWhatText->setText(compare ? kCompareWhatText : kRestoreWhatText);
  m_pOriginal->setText(compare ? kOriginalCompare : kOriginalRestore);
  StepButton(2)->setVisible(!compare);
  StepButton(2)->setEnabled(!compare);
  // The How page has no step button in compare mode, so a person standing on it is taken back to
  // the first page.
  if (compare && CurrentStep() == 2) ShowStep(0);
}

// The set and the tree are emptied together, because the rows hold indexes into the set's files
// and would otherwise point at entries that are gone.
void CRestoreView::ClearSet() {
  *m_pSet = RestoreSet{};
  m_pTree->clear();
}

void CRestoreView::ChooseSource(int kind) {
  if (kind == m_nSource) return;  // nothing happens when the choice did not change
  m_nSource = kind;
  m_job.Doc().m_nRestoreSource = static_cast<uint32_t>(kind);
  // The old set belongs to the other source. It goes before anything new is loaded, so a cancelled
  // dialog or a failed load leaves an empty panel.
  ClearSet();
  m_pPath->setVisible(kind == kSourceBackupFile);
  m_pBrowse->setVisible(kind == kSourceBackupFile);
  // Brings the list into line when the call did not come from the list itself.
  if (m_pFrom->currentIndex() != kind) m_pFrom->setCurrentIndex(kind);
  if (kind == kSourceBackupFile) {
    // The backup file the job holds: the path last entered or browsed.
    const QString path = Q(m_job.Doc().m_strRestorePath);
    if (!path.isEmpty()) m_pPath->setText(path);
    // When the job holds no path, the one still standing in the edit field is read again.
    if (!m_pPath->text().isEmpty()) LoadBackupFile(m_pPath->text());
  } else {
    OpenCatalogDialog();
  }
}

void CRestoreView::OpenCatalogDialog() {
  CCatalogFileDlg d(platform::CSettings::Instance().ProgramDirectory(), m_host, this);
  if (d.exec() != QDialog::Accepted) return;
  // A reference into the job document: the whole choice is recorded there, although only its first
  // catalog is loaded.
  std::vector<std::string>& chosen = m_job.Doc().m_catalogsToLoad;
  chosen = d.Chosen();
  if (chosen.empty()) return;
  // A restore reads one set: the first marked catalog is loaded, and the
  // person is told which others were not.
  if (chosen.size() > 1) {
    std::string text = "One catalog is loaded at a time: " + QFileInfo(Q(chosen.front())).fileName().toStdString() +
                       ". Not loaded:";
    // Starts at 1 because the first is the one loaded: with a, b and c chosen, the message names a
    // as loaded and lists b and c.
    for (std::size_t i = 1; i < chosen.size(); ++i) text += "\n" + QFileInfo(Q(chosen[i])).fileName().toStdString();
    m_host.Show(text, platform::MessageButtons::kOk, platform::MessageIcon::kInformation);
  }
  LoadCatalog(Q(chosen.front()));
}

void CRestoreView::OpenOptions() {
  CProShRestoreOptions sheet(m_job.Doc(), this);
  if (m_helpTopics) connect(&sheet, &COptionsSheet::helpRequested, this, [this] { m_helpTopics(); });
  if (sheet.exec() == QDialog::Accepted && sheet.JobModified()) m_job.SetModified();
  // The sheet works on the job document, which also holds the replace rule, so the How page is
  // brought up to date however the sheet was closed.
  ReadJob();
}

// Lets the Find Files dialog start restores over the loaded set through hooks. A start from there
// overwrites the set's selection, but the tree keeps its marks, and the panel's own selection is
// rebuilt from them at the end.
void CRestoreView::FindFiles() {
  FindFilesHooks hooks;
  hooks.options = [this] { OpenOptions(); };
  hooks.help = [this] {
    if (m_helpTopics) m_helpTopics();
  };
  // The start hook needs the dialog, but the hooks must exist before the dialog does. The variable
  // is captured by reference and filled in before exec(), and both live until this method returns.
  CFindFilesDlg* dialog = nullptr;
  hooks.start = [this, &dialog](const std::vector<std::size_t>& files, bool alternative, const QString& folder) {
    // Only the files found and ticked are restored; folders only as their paths.
    m_pSet->files.SelectAll(false);
    for (auto& d : m_pSet->directories) d.selected = false;
    // Everything was deselected just before, so the selection is exactly this list; an index
    // beyond the set's files is ignored.
    for (std::size_t i : files)
      if (i < m_pSet->files.size()) m_pSet->files.Select(i, true);
    // The kind is always 2, restore, and the dialog rather than the panel is disabled while the
    // run works.
    Run(2, alternative, folder, dialog);
  };
  CFindFilesDlg d(*m_pSet, std::move(hooks), this);
  dialog = &d;
  d.exec();
  // The tree's marks stand for the panel's own Start again.
  ApplyMarks();
}

// Replaces the loaded set with the one a catalog describes and shows it in the tree. On failure it
// tells the person why, leaves set and tree empty and returns false.
bool CRestoreView::LoadCatalog(const QString& hostPath) {
  ClearSet();
  // Counts attempts, so a load that fails is included.
  ++m_nCatalogLoads;
  std::string why;
  int ok = 0;
  {
    // The surrounding block ends the progress object's life, and with it the window, before a
    // failure message can come up.
    auto progress = m_host.OpenProgress(kLoadingCatalogTitle);
    if (progress) progress->SetLine(0, QString(kReadingCatalog).arg(QFileInfo(hostPath).fileName()).toStdString());
    if (progress) progress->SetLine(1, "Please wait...");
    ok = LoadSetFromCatalog(hostPath.toStdString(), CatalogDriveLetter(m_job), *m_pSet, &why);
  }
  // Only 1 means success. The set may have been partly filled by then, so it is cleared again
  // after the message.
  if (ok != 1) {
    m_host.Show(hostPath.toStdString() + " is not a catalog" + (why.empty() ? "" : ": " + why),
                platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
    ClearSet();
    return false;
  }
  FillTree();
  return true;
}

// Reads a backup set from a file and fills the tree. The path may be a host path, which begins
// with a slash and is translated first, or already a system path. It is written to the job before
// the reading starts, so a file that turns out to be unreadable stays recorded there.
bool CRestoreView::LoadBackupFile(const QString& path) {
  ClearSet();
  std::string sys = path.toStdString();
  if (path.startsWith('/')) {
    std::string why;
    if (!platform::HostToSystemPath(sys, sys, &why)) {
      m_host.Show(path.toStdString() + ": " + why, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
      return false;
    }
  }
  // The job records the source it reads.
  m_job.Doc().m_strRestorePath = sys;
  CDiscMedia media(sys);
  const uint32_t rc = LoadSetFromDisc(media, m_host, *m_pSet);
  if (rc != 0) {
    // Code 201 ends the load without this message; other non-zero codes are shown. The set is
    // cleared in both cases.
    if (rc != 201)
      m_host.Show(sys + " cannot be read as a backup set (code " + std::to_string(rc) + ").",
                  platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
    ClearSet();
    return false;
  }
  FillTree();
  return true;
}

// Walks down from a row along the first count names, reusing folder rows that exist and adding
// those that are missing, and returns the last one. A count of 0 returns the starting row. For the
// file A\B\c.txt the caller passes a count of 2, so that c.txt does not become a folder.
QTreeWidgetItem* CRestoreView::FolderItem(QTreeWidgetItem* under, const QStringList& parts, int count) {
  QTreeWidgetItem* item = under;
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* next = nullptr;
    for (int c = 0; c < item->childCount() && !next; ++c)
      if (item->child(c)->data(0, kIndexRole).toInt() < 0 && item->child(c)->text(0) == parts[i]) next = item->child(c);
    if (!next) {
      next = new QTreeWidgetItem(item, QStringList{parts[i]});
      // Also keeps a file of the same name from being taken for this folder, since the search
      // above accepts negative indexes only.
      next->setData(0, kIndexRole, -1);
      // Takes the names up to and including this one: for A, B, C and i = 1 the path is A\B.
      next->setData(0, kPathRole, parts.mid(0, i + 1).join('\\'));
      // Auto-tristate ties a folder to the rows below it: ticking it ticks them all, and a mixture
      // shows as partly checked.
      next->setFlags(next->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
      next->setCheckState(0, Qt::Checked);
    }
    item = next;
  }
  return item;
}

// Rebuilds the tree from the set. The level rows are nested one inside the other, and folders and
// files hang under the innermost.
void CRestoreView::FillTree() {
  m_pTree->clear();
  QTreeWidgetItem* top = m_pTree->invisibleRootItem();
  for (const std::string& level : m_pSet->levels) {
    auto* item = new QTreeWidgetItem(top, QStringList{Q(level)});
    item->setData(0, kIndexRole, -2);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    item->setCheckState(0, Qt::Checked);
    top = item;
  }
  // Folders come from their own list as well as from the files' paths, so a folder without files
  // still gets a row.
  for (const RestoreEntry& d : m_pSet->directories) {
    const QStringList parts = Q(d.path).split('\\', Qt::SkipEmptyParts);
    FolderItem(top, parts, static_cast<int>(parts.size()));
  }
  RestoreEntryList::Reader files(m_pSet->files);
  for (std::size_t i = 0; i < m_pSet->files.size(); ++i) {
    const RestoreEntry& f = files.At(i);
    const QStringList parts = Q(f.path).split('\\', Qt::SkipEmptyParts);
    // An entry without a name gets no row, so ApplyMarks never changes its selection.
    if (parts.isEmpty()) continue;
    QTreeWidgetItem* folder = FolderItem(top, parts, static_cast<int>(parts.size()) - 1);
    auto* item = new QTreeWidgetItem(folder, QStringList{parts.back(), Q(FormatNumber(f.size))});
    std::string date, time;
    FormatFileTimeTexts(f.write, date, time);
    item->setText(2, Q(date + " " + time));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    // The link back to the set: ApplyMarks uses this index to write the mark to the right file, so
    // the set's file list must not change while the tree shows it.
    item->setData(0, kIndexRole, static_cast<int>(i));
    item->setData(0, kPathRole, Q(f.path));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, f.selected ? Qt::Checked : Qt::Unchecked);
  }
  // Depth 0 is the outermost row, so this opens the level rows and two layers of folders below
  // them. With 2 levels the depth is 3: rows 0 and 1 are levels, 2 and 3 folders.
  m_pTree->expandToDepth(static_cast<int>(m_pSet->levels.size()) + 1);
  m_pTree->resizeColumnToContents(1);
  m_pTree->resizeColumnToContents(2);
}

// Carries the tree's check marks over to the set, which is what the runs read. Files are found by
// their index, folders by their path.
void CRestoreView::ApplyMarks() {
  for (auto& d : m_pSet->directories) d.selected = false;
  // Visits the rows at every depth, whether their folders are open or not.
  QTreeWidgetItemIterator it(m_pTree);
  std::vector<std::string> folders;
  for (; *it; ++it) {
    const int index = (*it)->data(0, kIndexRole).toInt();
    if (index >= 0 && index < static_cast<int>(m_pSet->files.size()))
      m_pSet->files.Select(static_cast<std::size_t>(index), (*it)->checkState(0) == Qt::Checked);
    else if (index == -1 && (*it)->checkState(0) != Qt::Unchecked)
      folders.push_back((*it)->data(0, kPathRole).toString().toStdString());
  }
  // A partly checked folder was collected too, so its directory entry is selected even when only
  // one of its files is ticked.
  for (auto& d : m_pSet->directories) {
    QString p = Q(d.path);
    while (p.endsWith('\\')) p.chop(1);
    for (const auto& f : folders)
      if (p.compare(Q(f), Qt::CaseInsensitive) == 0) d.selected = true;
  }
}

QString CRestoreView::AlternativeFolder() { return AlternativeFolderOf(m_pAltEdit->text()); }

// Brings a typed folder into the form the run expects: trimmed, a host path translated to a system
// path, and closed with a backslash. For example, " D:\Out " becomes "D:\Out\". Empty input stays
// empty, which Run depends on to refuse it. Applying it twice changes nothing more.
QString CRestoreView::AlternativeFolderOf(const QString& typed) {
  QString text = typed.trimmed();
  if (text.startsWith('/')) {
    std::string sys;
    if (platform::HostToSystemPath(text.toStdString(), sys)) text = Q(sys);
  }
  if (!text.isEmpty() && !text.endsWith('\\')) text += '\\';
  return text;
}

// Run looks at the set and not at the tree, so the marks have to be applied before it. The folder
// is normalized in the edit field first, so the person sees the path that will be used.
void CRestoreView::Start() {
  if (m_pAlternative->isChecked()) m_pAltEdit->setText(AlternativeFolder());
  ApplyMarks();
  Run(m_nMode, m_pAlternative->isChecked(), m_pAltEdit->text(), this);
}

// Carries out one restore (2) or compare (3) over the current selection, for the panel and for
// Find Files alike. True means the run was started and has returned, not that it succeeded; its
// outcome is left in m_pLast.
bool CRestoreView::Run(int kind, bool alternative, const QString& folder, QWidget* busy) {
  CTavo32Doc& doc = m_job.Doc();
  RestoreOptions options;
  if (alternative) {
    // An alternative location left empty would put the files over their
    // originals: the run does not start.
    options.alternativeFolder = AlternativeFolderOf(folder).toStdString();
    if (options.alternativeFolder.empty()) {
      m_host.Show(kNoAlternativeFolder, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
      return false;
    }
  }
  // The job document keeps the kind of the run last started; a refused start does not touch it.
  doc.m_nJobKind = static_cast<uint32_t>(kind);
  options.kind = static_cast<uint32_t>(kind);
  options.replaceRule = doc.m_nRestoreReplace;
  options.restoreRegistry = doc.m_bRestoreRegistry != 0;
  // A job that has no path yet is named by its title.
  options.jobPath = doc.m_strPathName.empty() ? doc.m_strTitle : doc.m_strPathName;
  // Otherwise a View Report chosen after an earlier run would open a report again when this one
  // ends without its finished dialog.
  m_host.ClearViewReport();
  // The run hands window events over while it works, so a second Start could arrive in the middle
  // of it; disabling the widget keeps that out.
  if (busy) busy->setEnabled(false);
  CDiscMedia media(m_pSet->backupPath);
  if (kind == 3) RunCompare(*m_pSet, media, m_host, options, m_pLast.get());
  else RunRestore(*m_pSet, media, m_host, options, m_pLast.get());
  if (busy) busy->setEnabled(true);
  // Opened only after the widget is enabled again, and only when the person asked for it and the
  // run left a report path.
  if (m_host.ViewReportChosen() && !m_pLast->reportPath.empty()) m_host.OpenReport(m_pLast->reportPath);
  return true;
}

}  // namespace tavo32::ui
