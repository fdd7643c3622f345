// The pages of the Backup Options sheet, each over the sheet's copy.
#pragma once

#include "ui/dialogs/backup_options_sheet.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace tavo32::ui {

// Covers verification, compression and the media name, which are read and written together.
class CProPgBackupGeneral : public COptionsPage {
  Q_OBJECT
 public:
  explicit CProPgBackupGeneral(BackupSheetFields& copy);
  void Load() override;
  void Save() override;

 private:
  // Refers to the sheet's own copy, which all pages share; what Save puts here is what the sheet
  // later compares with the job and commits.
  BackupSheetFields& m_copy;
  QCheckBox* m_pVerify;
  QRadioButton* m_pNone;
  QRadioButton* m_pNormal;
  QRadioButton* m_pMaximal;
  QLineEdit* m_pMediaName;
};

class CProPgBackupMedia : public COptionsPage {
  Q_OBJECT
 public:
  explicit CProPgBackupMedia(BackupSheetFields& copy);
  void Load() override;
  void Save() override;

 private:
  BackupSheetFields& m_copy;
  QRadioButton* m_pAppend;
  QRadioButton* m_pOverwrite;
  QRadioButton* m_pPrompt;
};

// Two levels of choice stored in one field: All, or one of the two kinds under "New and changed".
class CProPgBackupType : public COptionsPage {
  Q_OBJECT
 public:
  explicit CProPgBackupType(BackupSheetFields& copy);
  void Load() override;
  void Save() override;
  // Enables the two kinds according to m_pAll; it changes no field of the copy.
  void UpdateControls() override;

 private:
  BackupSheetFields& m_copy;
  QRadioButton* m_pAll;
  QRadioButton* m_pChanged;
  QRadioButton* m_pDifferential;
  QRadioButton* m_pIncremental;
};

// Edits excludedTypes directly, so the copy is current even before Save is called.
class CProPgBackupExclude : public COptionsPage {
  Q_OBJECT
 public:
  CProPgBackupExclude(BackupSheetFields& copy, platform::CHost& host, FileTypesProvider types);
  void Load() override;
  void Save() override {}  // Add and Remove edit the copy at once
  void UpdateControls() override;

 private:
  void Add();
  void Remove();
  // Must follow each change to excludedTypes, or the rows would no longer match its indexes.
  void Fill();

  BackupSheetFields& m_copy;
  platform::CHost& m_host;
  // Must hold a callable, since Add invokes it without a test and an empty std::function throws.
  FileTypesProvider m_types;
  QListWidget* m_pList;
  QPushButton* m_pRemove;
};

class CProPgBackupReport : public COptionsPage {
  Q_OBJECT
 public:
  explicit CProPgBackupReport(BackupSheetFields& copy);
  void Load() override;
  void Save() override;

 private:
  BackupSheetFields& m_copy;
  QCheckBox* m_pAll;
};

class CProPgBackupAdvanced : public COptionsPage {
  Q_OBJECT
 public:
  explicit CProPgBackupAdvanced(BackupSheetFields& copy);
  void Load() override;
  void Save() override;

 private:
  BackupSheetFields& m_copy;
  QCheckBox* m_pRegistry;
};

}  // namespace tavo32::ui
