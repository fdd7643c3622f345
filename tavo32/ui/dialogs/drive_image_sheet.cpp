/*
 * Builds a two-tab sheet that collects the settings for imaging a volume or restoring one, and
 * starts the chosen operation. Each page turns its controls into a request struct on demand; Start
 * takes the request of the current tab, passes it to the matching check and, on a zero result,
 * hands the same request to the run. The recorders and the host are held by pointer and reference,
 * so they must outlive the sheet.
 */
#include "ui/dialogs/drive_image_sheet.h"

#include <cctype>

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "pelk32/drive.h"
#include "platform/files.h"
#include "platform/host.h"
#include "tavo32/drive_image.h"
#include "tavo32/erase_disc.h"

namespace tavo32::ui {
namespace {

constexpr const char* kImageFilter = "Deviv Evidu Backup File (*.NPF);;All Files (*)";
constexpr const char* kDiscKind = "CD-R File";
constexpr const char* kFileKind = "Disk File";
constexpr const char* kDefaultImageName = "Untitle.NPF";

// The drive number travels as item data, so DriveOf can read it back without parsing the shown
// text.
void FillVolumes(QComboBox* list) {
  for (const ImageVolumeChoice& c : ImageVolumeChoices())
    list->addItem(QString::fromStdString(c.text), static_cast<uint>(c.drive));
  if (list->count()) list->setCurrentIndex(0);
}

// Returns 0 when the list has no selection, as when no volume was found.
uint32_t DriveOf(const QComboBox* list) { return list->currentIndex() < 0 ? 0 : list->currentData().toUInt(); }

// Hands out a preset answer once, then clears it so the following call asks the person. The test
// is isNull, not isEmpty: a preset of "" counts as an answer, which the Browse methods treat like
// a cancelled dialog.
QString NextOr(QString& next, const std::function<QString()>& ask) {
  if (!next.isNull()) {
    QString n = next;
    next = QString();
    return n;
  }
  return ask();
}

}  // namespace

CImageBackupPage::CImageBackupPage(const std::vector<pelk32::CDrive*>& recorders, platform::CHost& host,
                                   QWidget* parent)
    : QWidget(parent), m_host(host), m_recorders(recorders) {
  auto* layout = new QVBoxLayout(this);
  auto* sourceLabel = new QLabel("Select a &drive to backup:");
  m_pSource = new QComboBox;
  sourceLabel->setBuddy(m_pSource);
  layout->addWidget(sourceLabel);
  layout->addWidget(m_pSource);

  auto* compression = new QGroupBox("Compression:");
  auto* row = new QHBoxLayout(compression);
  m_pCompression = new QButtonGroup(this);
  // The numbers become button ids: Request sends the checked one as the compression level and
  // CompressionButton looks buttons up by it. They have a gap, so CompressionButton(2) returns
  // null.
  const std::pair<const char*, int> levels[] = {{"&No ", 1}, {"Nor&mal ", 3}, {"&High ", 4}};
  for (const auto& [text, level] : levels) {
    auto* b = new QRadioButton(text);
    m_pCompression->addButton(b, level);
    row->addWidget(b);
  }
  row->addStretch(1);
  m_pCompression->button(3)->setChecked(true);
  layout->addWidget(compression);

  auto* grid = new QGridLayout;
  auto* kindLabel = new QLabel("Backup &to:");
  m_pKind = new QComboBox;
  m_pKind->addItems({kDiscKind, kFileKind});
  kindLabel->setBuddy(m_pKind);
  grid->addWidget(kindLabel, 0, 0);
  grid->addWidget(m_pKind, 0, 1, 1, 2);
  auto* pathLabel = new QLabel("&File name:");
  m_pPath = new QLineEdit;
  m_pPath->setMinimumWidth(280);
  pathLabel->setBuddy(m_pPath);
  m_pBrowse = new QPushButton("&Browse");
  grid->addWidget(pathLabel, 1, 0);
  grid->addWidget(m_pPath, 1, 1);
  grid->addWidget(m_pBrowse, 1, 2);
  m_pRecorderLabel = new QLabel("&Recorder:");
  m_pRecorders = new QComboBox;
  m_pRecorderLabel->setBuddy(m_pRecorders);
  m_pEject = new QPushButton("&Eject");
  // Filled in the order of m_recorders, because Recorder uses the list index to pick from that
  // vector.
  for (pelk32::CDrive* d : m_recorders) m_pRecorders->addItem(QString::fromStdString(EraseDriveLabel(*d)));
  grid->addWidget(m_pRecorderLabel, 2, 0);
  grid->addWidget(m_pRecorders, 2, 1);
  grid->addWidget(m_pEject, 2, 2);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  layout->addStretch(1);

  FillVolumes(m_pSource);
  connect(m_pKind, &QComboBox::currentIndexChanged, this, &CImageBackupPage::KindChosen);
  // textEdited fires for typing but not for setText, so the texts set by KindChosen, PathEdited
  // and Browse don't come back through PathEdited.
  connect(m_pPath, &QLineEdit::textEdited, this, &CImageBackupPage::PathEdited);
  connect(m_pBrowse, &QPushButton::clicked, this, &CImageBackupPage::Browse);
  connect(m_pEject, &QPushButton::clicked, this, [this] {
    if (pelk32::CDrive* d = Recorder()) d->OpenTray(true);
  });
  // The signal was connected after the kinds were added, so the first state has to be set here,
  // once the widgets it touches exist.
  KindChosen();
}

QRadioButton* CImageBackupPage::CompressionButton(uint32_t level) const {
  return qobject_cast<QRadioButton*>(m_pCompression->button(static_cast<int>(level)));
}

// Null when no recorder is selected: Eject then does nothing, and Request passes the null on.
pelk32::CDrive* CImageBackupPage::Recorder() const {
  const int i = m_pRecorders->currentIndex();
  return i < 0 || i >= static_cast<int>(m_recorders.size()) ? nullptr : m_recorders[static_cast<std::size_t>(i)];
}

// Shows the controls that fit the kind: Browse for a disk file, the recorder row for a disc file.
void CImageBackupPage::KindChosen() {
  const bool disc = m_pKind->currentText() == kDiscKind;
  // A change of kind starts the name again: a disc file has a name, a disk file a path.
  m_strLastPath = disc ? kDefaultImageName : QString();
  m_pPath->setText(m_strLastPath);
  m_pBrowse->setVisible(!disc);
  m_pRecorderLabel->setVisible(disc);
  m_pRecorders->setVisible(disc);
  m_pEject->setVisible(disc);
}

// Checks a disc file's name on each edit and, when it holds a bad character, puts back
// m_strLastPath, the last accepted text. A disk file's path is accepted as typed.
void CImageBackupPage::PathEdited(const QString& text) {
  if (m_pKind->currentText() == kDiscKind && ImageNameHasBadCharacter(text.toStdString())) {
    m_host.Show(kImageNameCharactersText, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
    m_pPath->setText(m_strLastPath);
    return;
  }
  m_strLastPath = text;
}

void CImageBackupPage::Browse() {
  const QString path = NextOr(m_strNextFileName, [this] {
    QFileDialog d(this, "Save As", QString(), kImageFilter);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    // A name typed without an extension gets this one: "disk" becomes "disk.NPF".
    d.setDefaultSuffix("NPF");
    return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().front() : QString();
  });
  if (path.isEmpty()) return;
  // The image may not go onto the volume it is made from; a refusal leaves the previous path in
  // place.
  if (ImageFileOnSource(DriveOf(m_pSource), path.toStdString())) {
    m_host.Show(kImageOnSourceText, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
    return;
  }
  m_strLastPath = path;
  m_pPath->setText(path);
}

ImageBackupRequest CImageBackupPage::Request() const {
  ImageBackupRequest r;
  r.sourceDrive = DriveOf(m_pSource);
  r.compression = static_cast<uint32_t>(m_pCompression->checkedId());
  r.toDisc = m_pKind->currentText() == kDiscKind;
  r.imagePath = m_pPath->text().toStdString();
  // A relative disk path is made absolute; a disc file's name is passed as typed, and an empty
  // path stays empty.
  if (!r.toDisc && !r.imagePath.empty()) r.imagePath = platform::AbsoluteHostPath(r.imagePath);
  r.recorder = r.toDisc ? Recorder() : nullptr;
  r.mediaName = m_strMediaName;
  r.programDirectory = m_strProgramDirectory;
  return r;
}

CImageRestorePage::CImageRestorePage(platform::CHost& host, QWidget* parent) : QWidget(parent), m_host(host) {
  auto* layout = new QVBoxLayout(this);
  auto* pathLabel = new QLabel("Select a Deviv Evidu backup &file:");
  m_pPath = new QLineEdit;
  m_pPath->setMinimumWidth(280);
  pathLabel->setBuddy(m_pPath);
  m_pBrowse = new QPushButton("&Browse");
  auto* row = new QHBoxLayout;
  row->addWidget(m_pPath, 1);
  row->addWidget(m_pBrowse);
  layout->addWidget(pathLabel);
  layout->addLayout(row);
  auto* hint = new QLabel("An image on discs, for example: R:\\Untitle.NPF");
  hint->setWordWrap(true);
  layout->addWidget(hint);
  auto* targetLabel = new QLabel("Select a &target drive to restore:");
  m_pTarget = new QComboBox;
  targetLabel->setBuddy(m_pTarget);
  layout->addWidget(targetLabel);
  layout->addWidget(m_pTarget);
  layout->addStretch(1);
  FillVolumes(m_pTarget);
  connect(m_pBrowse, &QPushButton::clicked, this, &CImageRestorePage::Browse);
}

void CImageRestorePage::Browse() {
  const QString path = NextOr(m_strNextFileName, [this] {
    return QFileDialog::getOpenFileName(this, "Open", QString(), kImageFilter);
  });
  if (path.isEmpty()) return;
  // Set before the probe, so a file that fails it stays in the field and the message is just a
  // warning. The disc number and last-disc flag are not used here.
  m_pPath->setText(path);
  uint16_t disc = 0;
  bool last = false;
  const uint32_t rc = ProbeImageDisc(path.toStdString(), disc, last);
  if (rc == kImageErrOpen)
    m_host.Show("Failed to open file.", platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
  else if (rc != 0)
    m_host.Show(kInvalidImageText, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
}

ImageRestoreRequest CImageRestorePage::Request() const {
  ImageRestoreRequest r;
  const std::string p = m_pPath->text().trimmed().toStdString();
  // "R:\NAME.NPF" names a file on the disc in a CD drive; anything else is a host path.
  const bool system = p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && p[2] == '\\';
  // For "R:\Untitle.NPF" the letter, colon and backslash match and the text is kept as is;
  // "img/a.NPF" fails at its second character and is made absolute. The size test above guards the
  // indexing, and the cast keeps isalpha defined for negative char values.
  r.imagePath = system || p.empty() ? p : platform::AbsoluteHostPath(p);
  r.targetDrive = DriveOf(m_pTarget);
  r.programDirectory = m_strProgramDirectory;
  return r;
}

CDriveImageSheet::CDriveImageSheet(const std::vector<pelk32::CDrive*>& recorders, platform::CHost& host,
                                   QWidget* parent)
    : QDialog(parent), m_host(host) {
  setWindowTitle("Deviv Evidu");
  auto* layout = new QVBoxLayout(this);
  m_pTabs = new QTabWidget;
  m_pBackup = new CImageBackupPage(recorders, host);
  m_pRestore = new CImageRestorePage(host);
  m_pTabs->addTab(m_pBackup, "Backup");
  m_pTabs->addTab(m_pRestore, "Restore");
  layout->addWidget(m_pTabs);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_pStart = new QPushButton("&Start");
  m_pStart->setDefault(true);
  auto* cancel = new QPushButton("Cancel");
  buttons->addWidget(m_pStart);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(m_pStart, &QPushButton::clicked, this, &CDriveImageSheet::Start);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CDriveImageSheet::Start() {
  m_outcome = {};
  const bool backup = m_pTabs->currentWidget() == m_pBackup;
  // The engine's checks come first; a refusal (shown by them) keeps the sheet open.
  if (backup) {
    const ImageBackupRequest r = m_pBackup->Request();
    // On a refusal its code stays in m_nLastResult, while m_outcome is the blank one set above.
    if ((m_nLastResult = CheckImageBackup(r, m_host)) != 0) return;
    // Blocks a second click on Start while the run is in progress.
    m_pStart->setEnabled(false);
    m_nLastResult = RunImageBackup(r, m_host, &m_outcome);
  } else {
    const ImageRestoreRequest r = m_pRestore->Request();
    if ((m_nLastResult = CheckImage(r, m_host)) != 0) return;
    m_pStart->setEnabled(false);
    m_nLastResult = RunImageRestore(r, m_host, &m_outcome);
  }
  m_pStart->setEnabled(true);
  // The hook runs before the sheet closes. accept follows whatever code the run returned, so an
  // accepted sheet doesn't mean success; LastResult tells.
  if (m_afterRun) m_afterRun(m_outcome);
  accept();
}

}  // namespace tavo32::ui
