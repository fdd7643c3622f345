// A wizard panel: the strip of three step buttons on the left, the page of
// the current step on the right and Start under the strip.
#pragma once

#include <QWidget>

class QButtonGroup;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tavo32::ui {

class CWizardPanel : public QWidget {
  Q_OBJECT
 public:
  explicit CWizardPanel(QWidget* parent = nullptr);

  // Shows step 0, 1 or 2 and presses its button.
  void ShowStep(int step);
  int CurrentStep() const;
  QToolButton* StepButton(int step) const { return m_pSteps[step]; }
  QPushButton* StartButton() const { return m_pStart; }
  QWidget* Page(int step) const;

 signals:
  void startRequested();

 protected:
  void AddPage(int step, const QString& buttonText, QWidget* page);
  QVBoxLayout* StripLayout() const { return m_pStrip; }

 private:
  QToolButton* m_pSteps[3] = {};
  QButtonGroup* m_pGroup;
  QStackedWidget* m_pPages;
  QPushButton* m_pStart;
  QVBoxLayout* m_pStrip;
};

}  // namespace tavo32::ui
