/*
 * Edits a job's restore settings on three pages that share one RestoreSheetFields copy by
 * reference. The pages move values between their controls and the copy, and CommitCopy writes the
 * copy to the job on OK. Cancel therefore leaves the job as it was.
 */
#include "ui/dialogs/restore_options_sheet.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tavo32::ui {
namespace {

class CProPgRestoreGeneral : public COptionsPage {
 public:
  explicit CProPgRestoreGeneral(RestoreSheetFields& copy) : m_copy(copy) {
    auto* layout = new QVBoxLayout(this);
    m_pNever = new QRadioButton("&Never replace a file with its backup copy");
    m_pNewer = new QRadioButton("&Replace a file only if its backup copy has newer file date and time");
    m_pAlways = new QRadioButton("&Always replace a file with its backup copy");
    for (auto* r : {m_pNever, m_pNewer, m_pAlways}) layout->addWidget(r);
    layout->addStretch();
  }
  // 2 selects "newer" and 3 "always"; any other value, 1 included, falls back to "never", which
  // Save writes as 1.
  void Load() override {
    (m_copy.replace == 2 ? m_pNewer : m_copy.replace == 3 ? m_pAlways : m_pNever)->setChecked(true);
  }
  void Save() override { m_copy.replace = m_pNewer->isChecked() ? 2 : m_pAlways->isChecked() ? 3 : 1; }

 private:
  RestoreSheetFields& m_copy;
  QRadioButton* m_pNever;
  QRadioButton* m_pNewer;
  QRadioButton* m_pAlways;
};

class CProPgRestoreReport : public COptionsPage {
 public:
  explicit CProPgRestoreReport(RestoreSheetFields& copy) : m_copy(copy) {
    auto* layout = new QVBoxLayout(this);
    m_pAll = new QCheckBox("Report &all files that were restored.");
    layout->addWidget(m_pAll);
    layout->addStretch();
  }
  // Only 1 ticks the box. Save writes 2, not 0, for an unticked one.
  void Load() override { m_pAll->setChecked(m_copy.report == 1); }
  void Save() override { m_copy.report = m_pAll->isChecked() ? 1 : 2; }

 private:
  RestoreSheetFields& m_copy;
  QCheckBox* m_pAll;
};

class CProPgRestoreAdvanced : public COptionsPage {
 public:
  explicit CProPgRestoreAdvanced(RestoreSheetFields& copy) : m_copy(copy) {
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Registry");
    auto* inner = new QVBoxLayout(group);
    m_pRegistry = new QCheckBox("Restore Windows &Registry");
    inner->addWidget(m_pRegistry);
    layout->addWidget(group);
    layout->addStretch();
  }
  // Any nonzero value ticks the box, and Save reduces it to 1.
  void Load() override { m_pRegistry->setChecked(m_copy.registry != 0); }
  void Save() override { m_copy.registry = m_pRegistry->isChecked() ? 1 : 0; }

 private:
  RestoreSheetFields& m_copy;
  QCheckBox* m_pRegistry;
};

}  // namespace

// m_copy is filled from the job before the body runs, so the pages bind to a ready copy and
// ShowFirstPage can load from it.
CProShRestoreOptions::CProShRestoreOptions(CTavo32Doc& job, QWidget* parent)
    : COptionsSheet("Restore Options", parent), m_job(job), m_copy(RestoreSheetFields::From(job)) {
  AddPage(new CProPgRestoreGeneral(m_copy), "General");
  AddPage(new CProPgRestoreReport(m_copy), "Report");
  AddPage(new CProPgRestoreAdvanced(m_copy), "Advanced");
  ShowFirstPage();
}

// The restore fields are saved with the job too, so a change marks it
// modified like the backup sheet's.
void CProShRestoreOptions::CommitCopy() {
  // Compared before To() overwrites the job's fields; afterwards there would be no difference left
  // to find.
  m_bModified = !(m_copy == RestoreSheetFields::From(m_job));
  m_copy.To(m_job);
  // The flag is set and the job updated by now, so a slot sees the new values, while the sheet has
  // not yet closed.
  if (m_bModified) emit jobModified();
}

}  // namespace tavo32::ui
