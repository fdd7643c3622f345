/*
 * Each page moves one part of the shared BackupSheetFields copy into its controls with Load and
 * back with Save. The job itself is not touched here; the sheet that owns the copy commits it.
 * Values that a page does not recognise fall to its last choice, so a Load followed by a Save can
 * normalise a field. The exclusion page differs from the rest: its buttons change the copy at once
 * and then rebuild the list from it, so its Save has nothing to do.
 */
#include "ui/dialogs/backup_option_pages.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "tavo32/exclusion_list.h"

namespace tavo32::ui {
namespace {

// Relies on the layout for ownership: the button has no parent of its own and gets one when its
// layout belongs to a widget.
QRadioButton* Radio(const char* text, QLayout* into) {
  auto* r = new QRadioButton(text);
  into->addWidget(r);
  return r;
}

// Returns the box for the page's layout and hands back the box's own layout through inner. The
// call must come before any Radio call that uses inner, since inner is null or points to an
// earlier box until then.
QGroupBox* Group(const char* title, QVBoxLayout*& inner) {
  auto* g = new QGroupBox(title);
  inner = new QVBoxLayout(g);
  return g;
}

}  // namespace

CProPgBackupGeneral::CProPgBackupGeneral(BackupSheetFields& copy) : m_copy(copy) {
  auto* layout = new QVBoxLayout(this);
  m_pVerify =
      new QCheckBox("&Compare backup files and their original to verify that backup was done correctly.");
  layout->addWidget(m_pVerify);
  QVBoxLayout* inner = nullptr;
  layout->addWidget(Group("When backing up to media", inner));
  m_pNone = Radio("&No data compression\nThis option saves backup time.", inner);
  m_pNormal = Radio("N&ormal data compression\nThis option saves both time and space. (recommended)", inner);
  m_pMaximal = Radio("&Maximal data compression\nThis option maximizes space savings.", inner);
  auto* row = new QHBoxLayout;
  auto* label = new QLabel("N&ame of media:");
  m_pMediaName = new QLineEdit;
  label->setBuddy(m_pMediaName);
  row->addWidget(label);
  row->addWidget(m_pMediaName);
  layout->addLayout(row);
  layout->addStretch();
}

void CProPgBackupGeneral::Load() {
  // Any nonzero value shows as checked, and Save then writes 1.
  m_pVerify->setChecked(m_copy.verify != 0);
  // Whatever is neither none nor normal selects the maximal radio, and Save stores it as
  // kCompressionHigh.
  if (m_copy.compression == kCompressionNone) m_pNone->setChecked(true);
  else if (m_copy.compression == kCompressionNormal) m_pNormal->setChecked(true);
  else m_pMaximal->setChecked(true);
  m_pMediaName->setText(QString::fromStdString(m_copy.mediaName));
}

void CProPgBackupGeneral::Save() {
  m_copy.verify = m_pVerify->isChecked() ? 1 : 0;
  m_copy.compression = m_pNone->isChecked() ? kCompressionNone
                       : m_pNormal->isChecked() ? kCompressionNormal
                                                : kCompressionHigh;
  m_copy.mediaName = m_pMediaName->text().toStdString();
}

CProPgBackupMedia::CProPgBackupMedia(BackupSheetFields& copy) : m_copy(copy) {
  auto* layout = new QVBoxLayout(this);
  QVBoxLayout* inner = nullptr;
  layout->addWidget(Group("If the CD-RW media already contains data", inner));
  m_pAppend = Radio("&Append this backup to the media", inner);
  m_pOverwrite = Radio("&Overwrite the media with this backup\nThe media will be erased (blank) before backup.", inner);
  m_pPrompt = Radio("&Prompt me for options", inner);
  auto* note = new QLabel("Note: CD-R media can only be appended to; these options apply to CD-RW media.");
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addStretch();
}

void CProPgBackupMedia::Load() {
  // 'e' appends and 'f' overwrites; every other value selects the prompt, which Save writes as
  // 'g'.
  if (m_copy.mediaPolicy == 'e') m_pAppend->setChecked(true);
  else if (m_copy.mediaPolicy == 'f') m_pOverwrite->setChecked(true);
  else m_pPrompt->setChecked(true);
}

void CProPgBackupMedia::Save() {
  m_copy.mediaPolicy = m_pAppend->isChecked() ? 'e' : m_pOverwrite->isChecked() ? 'f' : 'g';
}

CProPgBackupType::CProPgBackupType(BackupSheetFields& copy) : m_copy(copy) {
  auto* layout = new QVBoxLayout(this);
  m_pAll = Radio("&All selected files", layout);
  m_pChanged = Radio("&New and changed files only", layout);
  auto* sub = new QVBoxLayout;
  sub->setContentsMargins(24, 0, 0, 0);
  m_pDifferential = Radio(
      "&Differential\nBackup new and changed files since the last backup of All selected files.  Restores are "
      "faster, but Backups are slower and take more media space.",
      sub);
  m_pIncremental = Radio(
      "&Incremental\nBackup new and changed files since the last backup.  Backups are faster and take less media "
      "space, but Restores are slower.",
      sub);
  layout->addLayout(sub);
  layout->addStretch();
  // All four radios end up as children of the page, and Qt makes sibling radios exclusive by
  // default. The two groups separate the pairs; without them, choosing Differential would clear
  // "New and changed files only".
  auto* outer = new QButtonGroup(this);
  outer->addButton(m_pAll);
  outer->addButton(m_pChanged);
  auto* inner = new QButtonGroup(this);
  inner->addButton(m_pDifferential);
  inner->addButton(m_pIncremental);
  // The signal is toggled, not clicked, so that a change made by Load also updates the two
  // sub-choices.
  connect(m_pAll, &QRadioButton::toggled, this, &CProPgBackupType::UpdateControls);
  // After a job of type All is loaded, neither kind may be set. Clicking this radio then picks
  // Differential, while a kind that is already set is kept. Load does not come through here, since
  // setChecked emits no clicked signal.
  connect(m_pChanged, &QRadioButton::clicked, this, [this] {
    if (!m_pDifferential->isChecked() && !m_pIncremental->isChecked()) m_pDifferential->setChecked(true);
  });
}

void CProPgBackupType::Load() {
  if (m_copy.backupType == kBackupDifferential || m_copy.backupType == kBackupIncremental) {
    m_pChanged->setChecked(true);
    (m_copy.backupType == kBackupDifferential ? m_pDifferential : m_pIncremental)->setChecked(true);
  } else {
    // The kind radios are left as they are; Save ignores them while All is checked.
    m_pAll->setChecked(true);
  }
}

void CProPgBackupType::Save() {
  // All wins over any kind still set below it. Otherwise anything but a checked Incremental is
  // saved as Differential.
  if (m_pAll->isChecked()) m_copy.backupType = kBackupAll;
  else m_copy.backupType = m_pIncremental->isChecked() ? kBackupIncremental : kBackupDifferential;
}

// The two kinds of "new and changed" take input only while that radio is set.
void CProPgBackupType::UpdateControls() {
  const bool changed = !m_pAll->isChecked();
  m_pDifferential->setEnabled(changed);
  m_pIncremental->setEnabled(changed);
}

// Only the provider is stored here. The file types are not collected until Add is pressed, so
// opening the sheet does not pay for that scan.
CProPgBackupExclude::CProPgBackupExclude(BackupSheetFields& copy, platform::CHost& host, FileTypesProvider types)
    : m_copy(copy), m_host(host), m_types(std::move(types)) {
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel("Do not back up these file &types:");
  m_pList = new QListWidget;
  m_pList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  label->setBuddy(m_pList);
  layout->addWidget(label);
  auto* row = new QHBoxLayout;
  row->addWidget(m_pList);
  auto* buttons = new QVBoxLayout;
  auto* add = new QPushButton("&Add...");
  m_pRemove = new QPushButton("&Remove");
  buttons->addWidget(add);
  buttons->addWidget(m_pRemove);
  buttons->addStretch();
  row->addLayout(buttons);
  layout->addLayout(row);
  connect(add, &QPushButton::clicked, this, &CProPgBackupExclude::Add);
  connect(m_pRemove, &QPushButton::clicked, this, &CProPgBackupExclude::Remove);
  connect(m_pList, &QListWidget::itemSelectionChanged, this, &CProPgBackupExclude::UpdateControls);
}

void CProPgBackupExclude::Load() { Fill(); }

// Adds the types in the order of excludedTypes, so that list row i is always element i of the
// vector; Remove depends on this. Rebuilding drops the selection, hence the UpdateControls call
// that disables the Remove button.
void CProPgBackupExclude::Fill() {
  m_pList->clear();
  for (const auto& t : m_copy.excludedTypes) m_pList->addItem(QString::fromStdString(t));
  UpdateControls();
}

void CProPgBackupExclude::UpdateControls() { m_pRemove->setEnabled(!m_pList->selectedItems().isEmpty()); }

void CProPgBackupExclude::Add() {
  // The provider is called anew for each dialog, and the new dialog takes the rows.
  CAddExcludeDlg dlg(m_host, m_types(), this);
  // Cancel leaves both the copy and the visible list untouched.
  if (dlg.exec() != QDialog::Accepted) return;
  AddExcludedTypes(m_copy.excludedTypes, dlg.Types());
  Fill();
}

void CProPgBackupExclude::Remove() {
  // Row numbers double as indexes into excludedTypes. They are gathered in ascending order before
  // anything is removed: with rows 0 and 2 selected, {0, 2} is passed.
  std::vector<std::size_t> rows;
  for (int i = 0; i < m_pList->count(); ++i) {
    if (m_pList->item(i)->isSelected()) rows.push_back(static_cast<std::size_t>(i));
  }
  RemoveExcludedTypes(m_copy.excludedTypes, rows);
  Fill();
}

CProPgBackupReport::CProPgBackupReport(BackupSheetFields& copy) : m_copy(copy) {
  auto* layout = new QVBoxLayout(this);
  m_pAll = new QCheckBox("Report &all files that were backed up.");
  layout->addWidget(m_pAll);
  layout->addStretch();
}

// Only 1 counts as "report all". The unchecked state is saved as 2, not 0, so a loaded 0 comes
// back as 2.
void CProPgBackupReport::Load() { m_pAll->setChecked(m_copy.report == 1); }
void CProPgBackupReport::Save() { m_copy.report = m_pAll->isChecked() ? 1 : 2; }

CProPgBackupAdvanced::CProPgBackupAdvanced(BackupSheetFields& copy) : m_copy(copy) {
  auto* layout = new QVBoxLayout(this);
  QVBoxLayout* inner = nullptr;
  layout->addWidget(Group("Registry", inner));
  m_pRegistry = new QCheckBox("Backup Windows &Registry");
  inner->addWidget(m_pRegistry);
  layout->addStretch();
}

// Treats any nonzero value as set; Save reduces it to 1 or 0.
void CProPgBackupAdvanced::Load() { m_pRegistry->setChecked(m_copy.registry != 0); }
void CProPgBackupAdvanced::Save() { m_copy.registry = m_pRegistry->isChecked() ? 1 : 0; }

}  // namespace tavo32::ui
