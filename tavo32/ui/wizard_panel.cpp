// The wizard panels' common frame.
#include "ui/wizard_panel.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavo32::ui {
namespace {
// Builds the step buttons and the page stack and keeps them matched. The constructor leaves the
// buttons without text and the stack empty; AddPage fills both for one step, and ShowStep changes
// the page for button clicks and callers alike. Start merely emits startRequested, leaving the
// action to whoever connects to it.
constexpr int kStripWidth = 95;
constexpr int kStepHeight = 60;
constexpr int kStartHeight = 40;
}  // namespace

CWizardPanel::CWizardPanel(QWidget* parent)
    : QWidget(parent), m_pGroup(new QButtonGroup(this)), m_pPages(new QStackedWidget(this)),
      m_pStart(new QPushButton("Start", this)), m_pStrip(new QVBoxLayout) {
  auto* h = new QHBoxLayout(this);
  m_pStrip->setSpacing(4);
  for (int i = 0; i < 3; ++i) {
    m_pSteps[i] = new QToolButton(this);
    m_pSteps[i]->setCheckable(true);
    m_pSteps[i]->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_pSteps[i]->setMinimumSize(kStripWidth, kStepHeight);
    m_pSteps[i]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_pSteps[i]->setObjectName(QStringLiteral("step%1").arg(i + 1));
    // The id is the index 0 to 2, so idClicked can feed ShowStep directly, while object names run
    // from step1 to step3.
    m_pGroup->addButton(m_pSteps[i], i);
    m_pStrip->addWidget(m_pSteps[i]);
  }
  m_pStrip->addSpacing(8);
  m_pStart->setObjectName("start");
  m_pStart->setMinimumSize(kStripWidth, kStartHeight);
  m_pStart->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  m_pStrip->addWidget(m_pStart);
  m_pStrip->addStretch();
  h->addLayout(m_pStrip);
  h->addWidget(m_pPages, 1);
  connect(m_pGroup, &QButtonGroup::idClicked, this, &CWizardPanel::ShowStep);
  connect(m_pStart, &QPushButton::clicked, this, &CWizardPanel::startRequested);
}

// The step must be 0 to 2, as it indexes m_pSteps unchecked. Adding 0, 1, 2 in order puts each
// page at its own index without fillers.
void CWizardPanel::AddPage(int step, const QString& buttonText, QWidget* page) {
  m_pSteps[step]->setText(buttonText);
  while (m_pPages->count() < step) m_pPages->addWidget(new QWidget(this));
  m_pPages->insertWidget(step, page);
  if (step == 0) ShowStep(0);
}

void CWizardPanel::ShowStep(int step) {
  // With one page added, step 1 returns here because 1 >= 1, and the current page stays.
  if (step < 0 || step > 2 || step >= m_pPages->count()) return;
  for (int i = 0; i < m_pPages->count(); ++i) m_pPages->widget(i)->setEnabled(i == step);
  m_pPages->setCurrentIndex(step);
  // setChecked does not emit idClicked, so this cannot call ShowStep again.
  m_pSteps[step]->setChecked(true);
}

// Gives -1 while no page has been added.
int CWizardPanel::CurrentStep() const { return m_pPages->currentIndex(); }

QWidget* CWizardPanel::Page(int step) const { return m_pPages->widget(step); }

}  // namespace tavo32::ui
