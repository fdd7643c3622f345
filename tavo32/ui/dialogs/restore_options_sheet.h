// "Restore Options": General (the replace rule), Report and Advanced pages
// over a copy of the job's restore fields.
#pragma once

#include "tavo32/job_options.h"
#include "ui/dialogs/options_sheet.h"

namespace tavo32::ui {

class CProShRestoreOptions : public COptionsSheet {
  Q_OBJECT
 public:
  explicit CProShRestoreOptions(CTavo32Doc& job, QWidget* parent = nullptr);

  bool JobModified() const { return m_bModified; }

 signals:
  void jobModified();

 protected:
  void CommitCopy() override;

 private:
  CTavo32Doc& m_job;
  RestoreSheetFields m_copy;
  bool m_bModified = false;
};

}  // namespace tavo32::ui
