/*
 * Gives six pages one shared copy of the job's backup fields, and on commit writes that copy back
 * and signals whether anything differed.
 */
#include "ui/dialogs/backup_options_sheet.h"

#include "ui/dialogs/backup_option_pages.h"

namespace tavo32::ui {

CProShBackupOptions::CProShBackupOptions(CTavo32Doc& job, platform::CHost& host, QWidget* parent,
                                         FileTypesProvider types)
    : COptionsSheet("Backup Options", parent), m_job(job), m_copy(BackupSheetFields::From(job)) {
  AddPage(new CProPgBackupGeneral(m_copy), "General");
  AddPage(new CProPgBackupMedia(m_copy), "Media");
  AddPage(new CProPgBackupType(m_copy), "Type");
  AddPage(new CProPgBackupExclude(m_copy, host, std::move(types)), "Exclude");
  AddPage(new CProPgBackupReport(m_copy), "Report");
  AddPage(new CProPgBackupAdvanced(m_copy), "Advanced");
  ShowFirstPage();
}

void CProShBackupOptions::CommitCopy() {
  // Must be compared before To() writes the job; afterwards both sides would match and the change
  // would go unnoticed.
  m_bModified = !(m_copy == BackupSheetFields::From(m_job));
  m_copy.To(m_job);
  if (m_bModified) emit jobModified();
}

}  // namespace tavo32::ui
