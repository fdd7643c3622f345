/*
 * Loads the pages of a tabbed dialog lazily. The first time a tab is shown its page is marked,
 * loaded and has its controls set, and OK saves the marked pages before CommitCopy passes the copy
 * on. Pages must be added before ShowFirstPage is called.
 */
#include "ui/dialogs/options_sheet.h"

#include "ui/dialogs/dialog_buttons.h"
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tavo32::ui {

COptionsSheet::COptionsSheet(const QString& title, QWidget* parent) : QDialog(parent) {
  setObjectName(QString(title).remove(QLatin1Char(' ')));
  setWindowTitle(title);
  m_pTabs = new QTabWidget;
  auto* buttons = PlainButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
  connect(buttons, &QDialogButtonBox::accepted, this, &COptionsSheet::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &COptionsSheet::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { emit helpRequested(m_pTabs->currentIndex()); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_pTabs);
  layout->addWidget(buttons);
  connect(m_pTabs, &QTabWidget::currentChanged, this, &COptionsSheet::PageChanged);
}

void COptionsSheet::AddPage(COptionsPage* page, const QString& tab) {
  m_pages.push_back(page);
  // QTabWidget makes the first tab added current and emits currentChanged, which would load that
  // page before ShowFirstPage.
  m_pTabs->blockSignals(true);
  m_pTabs->addTab(page, tab);
  m_pTabs->blockSignals(false);
}

void COptionsSheet::ShowFirstPage() {
  m_pTabs->setCurrentIndex(0);
  // Tab 0 is normally current already and setCurrentIndex then emits nothing, hence the direct
  // call; WasShown prevents a second load.
  PageChanged(0);
}

void COptionsSheet::PageChanged(int index) {
  if (index < 0 || index >= static_cast<int>(m_pages.size())) return;
  COptionsPage* page = m_pages[index];
  if (page->WasShown()) return;
  page->MarkShown();
  page->Load();
  page->UpdateControls();
}

void COptionsSheet::accept() {
  for (COptionsPage* page : m_pages) {
    if (page->WasShown()) page->Save();
  }
  CommitCopy();
  QDialog::accept();
}

}  // namespace tavo32::ui
