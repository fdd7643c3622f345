// "Backup Options": General, Media, Type, Exclude, Report and Advanced pages
// over a copy of the job's backup fields. OK writes the copy back and marks
// the job modified when any field (the exclusion list included) differs;
// Cancel leaves the job as it was.
#pragma once

#include <functional>
#include <vector>

#include "tavo32/job_options.h"
#include "ui/dialogs/add_exclude_dialog.h"
#include "ui/dialogs/options_sheet.h"

namespace platform {
class CHost;
}

namespace tavo32::ui {

using FileTypesProvider = std::function<std::vector<RegisteredType>()>;

class CProShBackupOptions : public COptionsSheet {
  Q_OBJECT
 public:
  CProShBackupOptions(CTavo32Doc& job, platform::CHost& host, QWidget* parent = nullptr,
                      FileTypesProvider types = DesktopFileTypes);

  // After OK: whether a field differed, so that the job was marked modified.
  bool JobModified() const { return m_bModified; }
  const BackupSheetFields& Copy() const { return m_copy; }

 signals:
  // The job's fields changed (OK with a difference): the owner marks it modified.
  void jobModified();

 protected:
  void CommitCopy() override;

 private:
  CTavo32Doc& m_job;
  BackupSheetFields m_copy;
  bool m_bModified = false;
};

}  // namespace tavo32::ui
