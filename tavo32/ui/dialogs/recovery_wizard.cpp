/*
 * Builds the pages of the recovery wizard and runs the making of the diskette and the CD. The
 * pages share their answers through CRecoveryWizard: the drive letter, the CD choice, the current
 * recorder and the list of driver entries. That list owns the entries, while the rows of the lines
 * and files pages carry raw pointers to them, so removing an entry and its row go together and the
 * file rows are rebuilt on entering their page. isComplete and validatePage decide whether the
 * person may go on. The last page starts Run from a timer, which reads the answers and blocks
 * until the work ends.
 */
#include "ui/dialogs/recovery_wizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "pelk32/drive.h"
#include "pelk32/errors.h"
#include "platform/diskette.h"
#include "platform/host.h"
#include "tavo32/backup_start.h"
#include "tavo32/erase_disc.h"
#include "ui/dialogs/locate_file_dialog.h"

namespace tavo32::ui {
namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

constexpr const char* kPageTitle = "Emergency Recovery Diskette and CD";
constexpr const char* kProvidePath = "Please provide path...";

QString Q(const std::string& s) { return QString::fromStdString(s); }

QLabel* Text(const QString& text) {
  auto* l = new QLabel(text);
  l->setWordWrap(true);
  return l;
}

// The run's progress shown in one of page 5's bars; the run's messages go
// to the window's own host.
class CPageHost final : public platform::CHost {
 public:
  CPageHost(platform::CHost& inner, QProgressBar* bar) : m_inner(inner), m_pBar(bar) {}
  MessageAnswer ShowMessage(const platform::MessageRequest& r) override { return m_inner.ShowMessage(r); }
  MessageAnswer PromptDisc(const platform::DiscPrompt& p) override { return m_inner.PromptDisc(p); }
  void OpenReport(const std::string& path) override { m_inner.OpenReport(path); }
  // The title is dropped, and each window opened draws into the same bar, so a later one
  // overwrites what an earlier one showed.
  std::unique_ptr<platform::CProgressWindow> OpenProgress(std::string_view) override {
    return std::make_unique<CBar>(m_pBar);
  }

 private:
  class CBar final : public platform::CProgressWindow {
   public:
    explicit CBar(QProgressBar* bar) : m_pBar(bar) {}
    void SetLine(int, std::string_view) override {}
    void SetBar(uint64_t done, uint64_t total) override {
      // Done is capped at total, so 3 of 4 gives 75 and 5 of 4 gives 100. A total of 0 shows 0
      // instead of dividing by zero.
      m_pBar->setValue(total ? static_cast<int>(std::min(done, total) * 100 / total) : 0);
      // The run blocks the event loop, so the bar repaints only if events are handled here. Clicks
      // and key presses get through as well, which is why CRecoveryWizard::reject has to refuse
      // during a run.
      QApplication::processEvents();
    }
    bool IsCancelled() override { return false; }

   private:
    QProgressBar* m_pBar;
  };
  platform::CHost& m_inner;
  QProgressBar* m_pBar;
};

}  // namespace

// ---- page 1: the diskette drive ----

CRecoveryDrivePage::CRecoveryDrivePage(CRecoveryWizard& wizard) : m_wizard(wizard) {
  setTitle(kPageTitle);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text("Select the drive to create the Emergency Recovery Diskette or the Startup Disk for "
                         "Emergency Recovery CD on."));
  auto* row = new QHBoxLayout;
  auto* label = new QLabel("&Drive:");
  m_pDrives = new QComboBox;
  label->setBuddy(m_pDrives);
  // Only a letter for which GetDisketteDrive succeeds gets a row. The letter is stored as the
  // row's data, and validatePage reads it from there and not from the label.
  for (char letter : {'A', 'B'}) {
    platform::DisketteDrive d;
    if (platform::GetDisketteDrive(letter, d)) m_pDrives->addItem(QString("Diskette (%1:)").arg(letter), QChar(letter));
  }
  row->addWidget(label);
  row->addWidget(m_pDrives, 1);
  layout->addLayout(row);
  if (m_pDrives->count() == 0) {
    // Without a diskette drive the wizard cannot go on; say why.
    auto* none = Text("No diskette drive is set up: the drive map names no floppy device or diskette image for A: "
                      "or B:.");
    none->setObjectName("noDiskette");
    layout->addWidget(none);
  }
  layout->addStretch(1);
}

// With no drive listed Next stays disabled, so the button cannot lead to validatePage without a
// letter to read.
bool CRecoveryDrivePage::isComplete() const { return m_pDrives->count() > 0; }

bool CRecoveryDrivePage::validatePage() {
  m_wizard.m_cDrive = m_pDrives->currentData().toChar().toLatin1();
  // For Windows 98 the diskette must already be a startup disk when Next is pressed. Returning
  // false keeps this page open, so the person can change the diskette and press Next again, which
  // repeats the test.
  if (m_wizard.Windows98() && !IsWindows98StartupDisk(m_wizard.m_cDrive)) {
    m_wizard.Host().Show(kNoStartupDiskText, MessageButtons::kOk, MessageIcon::kWarning);
    return false;
  }
  return true;
}

// ---- page 2: the recovery CD ----

CRecoveryCdPage::CRecoveryCdPage(CRecoveryWizard& wizard) : m_wizard(wizard) {
  setTitle(kPageTitle);
  auto* layout = new QVBoxLayout(this);
  m_pCreate = new QCheckBox("Create Emergency Recovery &CD (Bootable CD)");
  m_pCreate->setChecked(true);
  layout->addWidget(m_pCreate);
  layout->addWidget(Text("Select the drive to create the Emergency Recovery CD on."));
  auto* row = new QHBoxLayout;
  m_pRecorders = new QComboBox;
  m_pEject = new QPushButton("&Eject");
  int current = 0;
  const auto& recorders = m_wizard.Setup().recorders;
  for (std::size_t i = 0; i < recorders.size(); ++i) {
    m_pRecorders->addItem(Q(EraseDriveLabel(*recorders[i])));
    // A recorder given in the setup selects its own row. If it is null or not in the list, current
    // stays 0 and the first recorder is taken.
    if (recorders[i] == m_wizard.Recorder()) current = static_cast<int>(i);
  }
  m_pRecorders->setCurrentIndex(current);
  // The signal below is not connected yet, so the wizard's recorder has to be set by hand to match
  // the row. It becomes null when the list is empty.
  m_wizard.SetRecorder(recorders.empty() ? nullptr : recorders[static_cast<std::size_t>(current)]);
  row->addWidget(m_pRecorders, 1);
  row->addWidget(m_pEject);
  layout->addLayout(row);
  layout->addWidget(Text("Please insert a blank CD-R media into the drive."));
  layout->addStretch(1);
  connect(m_pRecorders, &QComboBox::currentIndexChanged, this, [this](int i) {
    const auto& r = m_wizard.Setup().recorders;
    // Rows were added in the order of the recorders, so the row number is the index. A row of -1,
    // meaning no selection, gives null.
    m_wizard.SetRecorder(i >= 0 && i < static_cast<int>(r.size()) ? r[static_cast<std::size_t>(i)] : nullptr);
  });
  connect(m_pEject, &QPushButton::clicked, this, [this] {
    if (pelk32::CDrive* d = m_wizard.Recorder()) d->OpenTray(true);
  });
  connect(m_pCreate, &QCheckBox::toggled, this, &CRecoveryCdPage::Ticked);
  // The box was ticked before toggled was connected, so the first state of the controls is set
  // here.
  Ticked();
}

void CRecoveryCdPage::Ticked() {
  m_pRecorders->setEnabled(m_pCreate->isChecked());
  m_pEject->setEnabled(m_pCreate->isChecked() && m_pRecorders->count() > 0);
}

bool CRecoveryCdPage::validatePage() {
  pelk32::CDrive* recorder = m_wizard.Recorder();
  if (recorder == nullptr) {
    // Without a recorder the wizard makes the diskette only.
    m_wizard.Host().Show(kNoRecorderText, MessageButtons::kOk, MessageIcon::kWarning);
    m_wizard.m_bCreateCD = false;
    return true;
  }
  m_wizard.m_bCreateCD = m_pCreate->isChecked();
  // Repeats until a blank disc is found. Each round opens the tray, waits for the answer and
  // closes the tray again, also after Cancel, which then keeps the person on this page. With the
  // box cleared the loop is skipped and the disc is not looked at.
  while (m_wizard.m_bCreateCD && !RecorderHasBlankDisc(*recorder)) {
    recorder->OpenTray(true);
    const MessageAnswer a = m_wizard.Host().Show("Please insert a blank media into the drive.",
                                                 MessageButtons::kRetryCancel, MessageIcon::kWarning,
                                                 MessageAnswer::kRetry);
    recorder->CloseTray(true);
    if (a != MessageAnswer::kRetry) return false;
  }
  return true;
}

// ---- page 3: the CD-ROM driver lines ----

CRecoveryLinesPage::CRecoveryLinesPage(CRecoveryWizard& wizard) : m_wizard(wizard) {
  setTitle(kPageTitle);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text("The CD-ROM drive needs its driver lines in the CONFIG.SYS file of the diskette. Check "
                         "the lines below; add, edit or remove lines for your CD-ROM drive."));
  layout->addWidget(Text("Example for a SCSI CD-ROM drive:\n  DEVICE=ASPI8DOS.SYS /D\n  DEVICE=ASPICD.SYS /D:ASPICD0"));
  auto* row = new QHBoxLayout;
  m_pLines = new QListWidget;
  m_pLines->setMinimumWidth(400);
  m_pLines->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
  auto* side = new QVBoxLayout;
  m_pAdd = new QPushButton("&Add");
  m_pEdit = new QPushButton("&Edit");
  m_pRemove = new QPushButton("&Remove");
  side->addWidget(m_pAdd);
  side->addWidget(m_pEdit);
  side->addWidget(m_pRemove);
  side->addStretch(1);
  row->addWidget(m_pLines, 1);
  row->addLayout(side);
  layout->addLayout(row, 1);
  connect(m_pAdd, &QPushButton::clicked, this, [this] {
    auto entry = std::make_unique<CDriverEntry>("DEVICE=", "");
    // The raw pointer is taken before the move empties entry. It stays good as the list grows,
    // because the list holds the unique_ptr and the entry itself does not move.
    CDriverEntry* e = entry.get();
    m_wizard.Drivers().push_back(std::move(entry));
    AddRow(e);
    m_pLines->setCurrentRow(m_pLines->count() - 1);
    m_pLines->setFocus();
    m_pLines->editItem(m_pLines->item(m_pLines->count() - 1));
    // isComplete goes through the new entry too, so the wizard must ask it again to set Next.
    emit completeChanged();
  });
  connect(m_pEdit, &QPushButton::clicked, this, [this] {
    if (QListWidgetItem* item = m_pLines->currentItem()) m_pLines->editItem(item);
  });
  connect(m_pRemove, &QPushButton::clicked, this, &CRecoveryLinesPage::Remove);
  connect(m_pLines, &QListWidget::itemChanged, this, &CRecoveryLinesPage::Edited);
  connect(m_pLines, &QListWidget::currentRowChanged, this, &CRecoveryLinesPage::UpdateButtons);
  UpdateButtons();
}

void CRecoveryLinesPage::initializePage() {
  // The default lines are made once; they live as long as the wizard.
  if (!m_bFilled) {
    m_bFilled = true;
    pelk32::CDrive* r = m_wizard.Recorder();
    // The recorder current at the first visit supplies the drive type, or 0 stands in when there
    // is none. Choosing another recorder later leaves the lines as they are.
    AddDefaultDriverEntries(m_wizard.Drivers(), m_wizard.Setup().windowsDir, r ? r->Info().driveType : 0);
    // An entry whose line is exactly MSCDEX.EXE gets no row, so it can be neither edited nor
    // removed here. It stays in the list, and the files page shows it and asks for its location.
    for (const auto& e : m_wizard.Drivers())
      if (e->m_strLine != "MSCDEX.EXE") AddRow(e.get());
  }
  UpdateButtons();
}

void CRecoveryLinesPage::AddRow(CDriverEntry* entry) {
  // Edited returns at once while this flag is set, so changes made by code are not taken for the
  // person's typing.
  m_bFilling = true;
  auto* item = new QListWidgetItem(Q(entry->m_strLine));
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  // The entry travels as a void pointer; Edited and Remove must cast it back to exactly
  // CDriverEntry*.
  item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(entry)));
  m_pLines->addItem(item);
  m_bFilling = false;
}

void CRecoveryLinesPage::Edited(QListWidgetItem* item) {
  if (m_bFilling) return;
  auto* entry = static_cast<CDriverEntry*>(item->data(Qt::UserRole).value<void*>());
  const std::string text = item->text().trimmed().toStdString();
  // Both setText calls below can emit itemChanged, which would enter this method again without the
  // flag.
  m_bFilling = true;
  if (text.empty()) {
    item->setText(Q(entry->m_strLine));  // an empty text changes nothing
  } else {
    // The text is stored before it is checked. A line without a file name is therefore kept, with
    // a warning, and isComplete holds Next back until it is corrected or removed.
    entry->m_strLine = text;
    item->setText(Q(text));
    if (GetDriverFileName(text) == kDriverNotFound)
      m_wizard.Host().Show("This line contains no system file name.\nProvide a system file to go to next step.",
                           MessageButtons::kOk, MessageIcon::kWarning);
  }
  m_bFilling = false;
  emit completeChanged();
}

void CRecoveryLinesPage::Remove() {
  QListWidgetItem* item = m_pLines->currentItem();
  if (!item) return;
  if (m_wizard.Host().Show("Are you sure you want to remove this line?", MessageButtons::kYesNo,
                           MessageIcon::kQuestion, MessageAnswer::kNo) != MessageAnswer::kYes)
    return;
  auto* entry = static_cast<CDriverEntry*>(item->data(Qt::UserRole).value<void*>());
  auto& d = m_wizard.Drivers();
  // Entries are compared by address, so of two lines with the same text only the chosen one goes.
  // Erasing destroys the entry and leaves the row's pointer dangling; the row is deleted next,
  // before anything reads it.
  d.erase(std::remove_if(d.begin(), d.end(), [entry](const auto& e) { return e.get() == entry; }), d.end());
  delete item;
  UpdateButtons();
  emit completeChanged();
}

void CRecoveryLinesPage::UpdateButtons() {
  const bool row = m_pLines->currentItem() != nullptr;
  m_pEdit->setEnabled(row);
  m_pRemove->setEnabled(row);
}

// Checks the entries and not the rows, so an entry without a row counts too. An empty list is
// complete.
bool CRecoveryLinesPage::isComplete() const {
  for (const auto& e : m_wizard.Drivers())
    if (GetDriverFileName(e->m_strLine) == kDriverNotFound) return false;
  return true;
}

// ---- page 4: the driver files ----

CRecoveryFilesPage::CRecoveryFilesPage(CRecoveryWizard& wizard) : m_wizard(wizard) {
  setTitle(kPageTitle);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text("The files below are copied onto the diskette. Provide where each one is on this "
                         "computer: search for it with Locate, or choose it with Browse."));
  auto* row = new QHBoxLayout;
  m_pFiles = new QTreeWidget;
  m_pFiles->setHeaderLabels({"File", "Location"});
  m_pFiles->setRootIsDecorated(false);
  m_pFiles->setColumnWidth(0, 150);
  m_pFiles->setMinimumWidth(400);
  // The location keeps its file name in sight; the whole path is the tooltip.
  m_pFiles->setTextElideMode(Qt::ElideMiddle);
  m_pFiles->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* side = new QVBoxLayout;
  m_pLocate = new QPushButton("&Locate...");
  // "&Browse..." would take the letter of the wizard's "< &Back".
  m_pBrowse = new QPushButton("B&rowse...");
  side->addWidget(m_pLocate);
  side->addWidget(m_pBrowse);
  side->addStretch(1);
  row->addWidget(m_pFiles, 1);
  row->addLayout(side);
  layout->addLayout(row, 1);
  connect(m_pLocate, &QPushButton::clicked, this, &CRecoveryFilesPage::Locate);
  connect(m_pBrowse, &QPushButton::clicked, this, &CRecoveryFilesPage::Browse);
  connect(m_pFiles, &QTreeWidget::currentItemChanged, this, [this] {
    m_pLocate->setEnabled(Selected() != nullptr);
    m_pBrowse->setEnabled(Selected() != nullptr);
  });
}

void CRecoveryFilesPage::initializePage() { Fill(); }

void CRecoveryFilesPage::Fill() {
  // Clearing the tree loses the selection, so the row number is remembered and restored if that
  // row still exists. If row 2 was current and only two entries are left, it is not restored.
  const int row = m_pFiles->currentIndex().row();
  m_pFiles->clear();
  for (const auto& e : m_wizard.Drivers()) {
    // The placeholder is only displayed; the entry's own location stays empty.
    auto* item = new QTreeWidgetItem(
        {Q(GetDriverFileName(e->m_strLine)), e->m_strLocation.empty() ? QString(kProvidePath) : Q(e->m_strLocation)});
    item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(e.get())));
    item->setToolTip(1, item->text(1));
    m_pFiles->addTopLevelItem(item);
  }
  if (row >= 0 && row < m_pFiles->topLevelItemCount()) m_pFiles->setCurrentItem(m_pFiles->topLevelItem(row));
  // The buttons are set here as well, so that they are right even when no row becomes current and
  // no signal comes, as with an empty list.
  m_pLocate->setEnabled(Selected() != nullptr);
  m_pBrowse->setEnabled(Selected() != nullptr);
  emit completeChanged();
}

CDriverEntry* CRecoveryFilesPage::Selected() const {
  QTreeWidgetItem* item = m_pFiles->currentItem();
  return item ? static_cast<CDriverEntry*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

void CRecoveryFilesPage::Locate() {
  CDriverEntry* e = Selected();
  if (!e) return;
  QString chosen = m_strNextLocated;
  // A preset answer serves once. Null means there is none and the dialog opens; a preset that is
  // empty but not null skips the dialog and changes nothing, like a cancelled choice.
  m_strNextLocated = QString();
  if (chosen.isNull()) {
    CLocateFileDlg d(Q(GetDriverFileName(e->m_strLine)).toUpper(), this);
    if (d.exec() != QDialog::Accepted) return;
    chosen = d.ChosenFile();
  }
  if (chosen.isEmpty()) return;
  e->m_strLocation = chosen.toStdString();
  // Rebuilds the rows to show the new location and, through completeChanged, has Next evaluated
  // again.
  Fill();
}

void CRecoveryFilesPage::Browse() {
  CDriverEntry* e = Selected();
  if (!e) return;
  const QString name = Q(GetDriverFileName(e->m_strLine));
  const QString upper = name.toUpper();
  QString path = m_strNextFileName;
  m_strNextFileName = QString();
  if (path.isNull()) {
    // The dialog starts with the first filter in the string, so the kind of file wanted is put
    // first: ASPICD.SYS starts with system files, MSCDEX.EXE with program files, and a name with
    // neither ending with all files.
    const char* filter = upper.contains(".SYS")   ? "System Files (*.SYS);;Program Files (*.EXE);;All Files (*)"
                         : upper.contains(".EXE") ? "Program Files (*.EXE);;System Files (*.SYS);;All Files (*)"
                                                  : "All Files (*);;Program Files (*.EXE);;System Files (*.SYS)";
    QFileDialog d(this, "Open", QString(), filter);
    d.setFileMode(QFileDialog::ExistingFile);
    d.selectFile(name);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return;
    path = d.selectedFiles().front();
  }
  // Only the last part of the path is compared, ignoring case. For ASPICD.SYS, /dos/aspicd.sys is
  // accepted, while /dos/aspi8dos.sys is refused and the earlier location stays.
  if (QFileInfo(path).fileName().compare(name, Qt::CaseInsensitive) != 0) {
    m_wizard.Host().Show("The two file names do not match.", MessageButtons::kOk, MessageIcon::kWarning);
    return;
  }
  e->m_strLocation = QFileInfo(path).absoluteFilePath().toStdString();
  Fill();
}

// An empty location and the placeholder text both count as missing. With no entries the page is
// complete at once.
bool CRecoveryFilesPage::isComplete() const {
  for (const auto& e : m_wizard.Drivers())
    if (e->m_strLocation.empty() || e->m_strLocation == kProvidePath) return false;
  return true;
}

// ---- page 5: making the diskette and the CD ----

CRecoveryCreatePage::CRecoveryCreatePage(CRecoveryWizard& wizard) : m_wizard(wizard) {
  setTitle(kPageTitle);
  // Makes this page show Finish, which stays disabled until isComplete returns true, that is,
  // until Run has set m_bDone.
  setFinalPage(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Text("Creating the Emergency Recovery Diskette..."));
  m_pDisketteBar = new QProgressBar;
  m_pDisketteBar->setRange(0, 100);
  m_pDisketteBar->setValue(0);
  layout->addWidget(m_pDisketteBar);
  m_pCdText = Text("Creating recovery CD-ROM (bootable  CD)...");
  m_pCdBar = new QProgressBar;
  m_pCdBar->setRange(0, 100);
  m_pCdBar->setValue(0);
  m_pCdText->hide();
  m_pCdBar->hide();
  layout->addWidget(m_pCdText);
  layout->addWidget(m_pCdBar);
  m_pDone = Text("The bootable CD is made successfully!\nNow, you can use this CD for data backup.");
  m_pDone->hide();
  layout->addWidget(m_pDone);
  layout->addStretch(1);
}

void CRecoveryCreatePage::initializePage() {
  if (m_bStarted) return;  // once per opening of the wizard
  m_bStarted = true;
  // Run blocks, so the delay gives the page time to appear first. m_bStarted is already set, so
  // Running() is true during the wait too and the wizard cannot be closed then.
  QTimer::singleShot(m_wizard.Setup().startDelayMs, this, &CRecoveryCreatePage::Run);
}

void CRecoveryCreatePage::Run() {
  const RecoveryWizardSetup& s = m_wizard.Setup();
  // The run cannot be stopped half-way (a diskette half written is no startup disk).
  QAbstractButton* cancel = m_wizard.button(QWizard::CancelButton);
  if (cancel) cancel->setEnabled(false);
  CPageHost disketteHost(m_wizard.Host(), m_pDisketteBar);
  RecoveryOptions o;
  o.driveLetter = m_wizard.m_cDrive;
  o.flavour = s.flavour;
  o.windowsDir = s.windowsDir;
  o.programDirectory = s.programDirectory;
  CRecoveryDiskette diskette(disketteHost, o);
  // For a Windows 98 disk the driver pages do not exist to fill the list, so it is empty here.
  bool ok = diskette.CreateRecoveryDiskette(m_wizard.Drivers());
  // On success the bar is filled whatever the last progress report said.
  if (ok) m_pDisketteBar->setValue(100);
  // The CD is attempted only after the diskette has succeeded, and needs both the person's choice
  // and a recorder.
  const bool cd = ok && m_wizard.m_bCreateCD && m_wizard.Recorder() != nullptr;
  if (cd) {
    m_pCdText->show();
    m_pCdBar->show();
    // Draws the newly shown label and bar before the next long call.
    QApplication::processEvents();
    RecoveryCdOptions c;
    c.driveNumber = m_wizard.m_cDrive == 'B' ? 2 : 1;
    c.volumeId = s.volumeId;
    c.tempDir = s.tempDir;
    c.progress = [this](uint32_t done, uint32_t total) {
      // The 100ull makes the product 64 bits wide. At 50,000,000 of 100,000,000 it is
      // 5,000,000,000, too large for 32 bits, and the division then gives 50.
      m_pCdBar->setValue(total ? static_cast<int>(std::min(done, total) * 100ull / total) : 0);
      QApplication::processEvents();
      return 1;
    };
    std::string why;
    const uint32_t rc = WriteRecoveryCD(*m_wizard.Recorder(), c, &why);
    if (rc != 0) {
      // The CD stage's failure is named, so that nobody takes the disc for a recovery CD.
      std::string message;
      pelk32::GetErrorMessage(rc, message);
      m_wizard.Host().Show("The recovery CD was not made.\n" + message + (why.empty() ? "" : "\n" + why),
                           MessageButtons::kOk, MessageIcon::kError);
      // A failed CD fails the whole run: m_bDone stays false and Finish stays disabled, although
      // the diskette was made.
      ok = false;
    } else {
      m_pCdBar->setValue(100);
    }
  }
  // From here Running() is false and reject works again, so this must be set on failure as well or
  // the re-enabled Cancel would do nothing.
  m_bFinished = true;
  if (ok) {
    m_bDone = true;
    if (cd) m_pDone->show();
  } else if (cancel) {
    cancel->setEnabled(true);  // after a failure the person leaves with Cancel
  }
  // Makes the wizard call isComplete again, which enables Finish after a success.
  emit completeChanged();
}

// ---- the wizard ----

CRecoveryWizard::CRecoveryWizard(RecoveryWizardSetup setup, platform::CHost& host, QWidget* parent)
    : QWizard(parent), m_setup(std::move(setup)), m_host(host) {
  setWindowTitle("Emergency Recovery CD and Diskettes");
  setWizardStyle(QWizard::ClassicStyle);
  setOptions(QWizard::NoBackButtonOnStartPage | QWizard::NoBackButtonOnLastPage | QWizard::NoDefaultButton);
  setButtonText(QWizard::CancelButton, "Cancel");
  setButtonText(QWizard::FinishButton, "&Finish");
  // The page constructors use the wizard straight away, the CD page even setting its recorder.
  // This works because m_setup and m_host are initialised before this body runs.
  setPage(kDrivePage, m_pDrive = new CRecoveryDrivePage(*this));
  setPage(kCdPage, m_pCd = new CRecoveryCdPage(*this));
  // A Windows 98 startup disk keeps its own CONFIG.SYS: no driver pages.
  if (!Windows98()) {
    setPage(kLinesPage, m_pLines = new CRecoveryLinesPage(*this));
    setPage(kFilesPage, m_pFiles = new CRecoveryFilesPage(*this));
  }
  // QWizard goes to the next higher page id by default. Without pages 3 and 4 the CD page, id 2,
  // is followed directly by this one, id 5, and LinesPage() and FilesPage() return null.
  setPage(kCreatePage, m_pCreate = new CRecoveryCreatePage(*this));
  setStartId(kDrivePage);
  setMinimumSize(560, 380);
}

// Disabling the Cancel button is not enough, since Escape and the window's close box also end here
// and events are handled during the run. The call is ignored from the moment page 5 is entered
// until Run has finished.
void CRecoveryWizard::reject() {
  if (m_pCreate && m_pCreate->Running()) return;
  QWizard::reject();
}

}  // namespace tavo32::ui
