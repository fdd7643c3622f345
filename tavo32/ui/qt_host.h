// The main window's host: the engine's runs ask and report through it, as
// they do through the terminal's host in the command line. Runs stay on the
// window's thread; the progress windows hand pending events over between
// blocks, so the window keeps painting and answering while a run works.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "platform/host.h"
#include "ui/run_dialogs.h"

namespace tavo32::ui {

class CQtHost : public platform::CHost {
 public:
  explicit CQtHost(QWidget* owner) : m_pOwner(owner) {}

  platform::MessageAnswer ShowMessage(const platform::MessageRequest& request) override;
  std::unique_ptr<platform::CProgressWindow> OpenProgress(std::string_view title) override;
  platform::MessageAnswer PromptDisc(const platform::DiscPrompt& prompt) override;
  void OpenReport(const std::string& hostPath) override;

  // Whether the last Operation Finished was closed with "&View Report".
  bool ViewReportChosen() const { return m_bViewReport; }
  void ClearViewReport() { m_bViewReport = false; }
  // The progress window that is open now (null when none).
  CProgressDialog* CurrentProgress() const { return m_pProgress; }
  // The titles of the progress windows opened so far, in order.
  const QStringList& ProgressTitles() const { return m_progressTitles; }
  // The reports the person was shown.
  const QStringList& OpenedReports() const { return m_openedReports; }

 private:
  friend class CQtProgress;
  platform::MessageAnswer ShowPlain(const platform::MessageRequest& request);
  platform::MessageAnswer ShowReady(const platform::MessageRequest& request);

  QPointer<QWidget> m_pOwner;
  QPointer<CProgressDialog> m_pProgress;
  bool m_bViewReport = false;
  QStringList m_progressTitles;
  QStringList m_openedReports;
};

}  // namespace tavo32::ui
