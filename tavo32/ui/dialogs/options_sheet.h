// The frame of the option sheets: tabs of pages over a copy of the job's
// fields, OK, Cancel and Help. A page sets its controls from the copy when it
// is first shown and writes back into the copy on OK only if it was shown.
#pragma once

#include <QDialog>
#include <vector>

class QTabWidget;

namespace tavo32::ui {

class COptionsPage : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  // Controls from the copy; called once, when the page is first shown.
  virtual void Load() = 0;
  // Controls into the copy; called on OK for a page that was shown.
  virtual void Save() = 0;
  // Enables and disables the page's controls from their own state.
  virtual void UpdateControls() {}
  bool WasShown() const { return m_bShown; }
  void MarkShown() { m_bShown = true; }

 private:
  bool m_bShown = false;
};

class COptionsSheet : public QDialog {
  Q_OBJECT
 public:
  COptionsSheet(const QString& title, QWidget* parent);
  QTabWidget* Tabs() const { return m_pTabs; }
  // The pages that were shown, after OK.
  bool PageShown(int index) const { return m_pages.at(index)->WasShown(); }

  // Writes the shown pages into the copy, then CommitCopy().
  void accept() override;

 signals:
  void helpRequested(int page);

 protected:
  void AddPage(COptionsPage* page, const QString& tab);
  // Called at the end of the constructor: the first page is shown at once.
  void ShowFirstPage();
  // The copy goes back into the job.
  virtual void CommitCopy() = 0;

 private:
  void PageChanged(int index);

  QTabWidget* m_pTabs = nullptr;
  std::vector<COptionsPage*> m_pages;
};

}  // namespace tavo32::ui
