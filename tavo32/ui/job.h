// The open job as the windows share it: the document, whether it has
// unsaved changes, and the recorders offered for it.
#pragma once

#include <QObject>

#include "pelk32/drive_list.h"
#include "tavo32/job_document.h"

namespace tavo32::ui {

class CJob : public QObject {
  Q_OBJECT
 public:
  CTavo32Doc& Doc() { return m_doc; }
  const CTavo32Doc& Doc() const { return m_doc; }
  bool IsModified() const { return m_bModified; }
  void SetModified(bool modified = true);
  // The document was replaced (New, Open): every page reads it again.
  void Reset();

  // The recorders the Where step offers (rebuilt by RebuildRecorders).
  pelk32::CDriveList& Recorders() { return m_recorders; }
  // Lists the recorders and keeps those offered for backups.
  void RebuildRecorders();
  // The job's recorder among them (null when none is offered).
  pelk32::CDrive* Recorder() const;

  // Started without a person ("s"): nothing is asked.
  bool m_bScheduledRun = false;

 signals:
  void modifiedChanged(bool modified);
  void documentReset();
  void selectionChanged();

 private:
  CTavo32Doc m_doc;
  bool m_bModified = false;
  pelk32::CDriveList m_recorders;
};

}  // namespace tavo32::ui
