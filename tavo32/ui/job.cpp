// The open job.
#include "ui/job.h"

#include "pelk32/drive.h"
#include "tavo32/backup_start.h"

namespace tavo32::ui {

// Signals changes of the job's unsaved flag and document to the windows, and keeps the list of
// recorders offered for backup.
void CJob::SetModified(bool modified) {
  if (m_bModified == modified) return;
  m_bModified = modified;
  emit modifiedChanged(modified);
}

void CJob::Reset() {
  m_bModified = false;
  emit modifiedChanged(false);
  emit documentReset();
}

void CJob::RebuildRecorders() {
  m_recorders.clear();
  pelk32::BuildCDWriterList(m_recorders, true);
  // Null entries are dropped by the first test, so Info() is not called on them.
  std::erase_if(m_recorders, [](const std::unique_ptr<pelk32::CDrive>& d) { return !d || !OfferedForBackup(d->Info()); });
}

pelk32::CDrive* CJob::Recorder() const { return JobRecorder(m_recorders, m_doc); }

}  // namespace tavo32::ui
