// Requests of the runs shown as the windows' dialogs.
#include "ui/qt_host.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStringList>

#include "platform/process.h"
#include "tavo32/backup_start.h"
#include "ui/run_dialogs.h"
#include "ui/texts.h"

namespace tavo32::ui {
namespace {

using platform::MessageAnswer;
using platform::MessageButtons;

// The view's length is passed along, so the text need not end in a zero byte.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QMessageBox::Icon IconOf(platform::MessageIcon icon) {
  switch (icon) {
    case platform::MessageIcon::kInformation: return QMessageBox::Information;
    case platform::MessageIcon::kQuestion: return QMessageBox::Question;
    case platform::MessageIcon::kWarning: return QMessageBox::Warning;
    case platform::MessageIcon::kError: return QMessageBox::Critical;
    default: return QMessageBox::NoIcon;
  }
}

QString ButtonText(MessageAnswer a) {
  switch (a) {
    case MessageAnswer::kOk: return "OK";
    case MessageAnswer::kCancel: return "Cancel";
    case MessageAnswer::kAbort: return "&Abort";
    case MessageAnswer::kRetry: return "&Retry";
    case MessageAnswer::kIgnore: return "&Ignore";
    case MessageAnswer::kYes: return "&Yes";
    case MessageAnswer::kNo: return "&No";
    case MessageAnswer::kYesToAll: return "Yes to &All";
  }
  // Reached only for a value outside the cases above; the function still has to return a text.
  return "OK";
}

// The value after "label: " on one of the text's lines.
QString ValueAfter(const QString& text, const QString& label) {
  // The first line that begins with the label wins, and the spaces around its value are cut off.
  // With the label "Total file(s):", the line "Total file(s): 12" gives "12". A text without such
  // a line gives an empty string, so a changed label shows up as a blank value in the dialog, not
  // as an error.
  for (const QString& line : text.split('\n'))
    if (line.startsWith(label)) return line.mid(label.size()).trimmed();
  return {};
}

// A progress window of the engine over a CProgressDialog; destroying it
// closes the window.
class CQtProgress : public platform::CProgressWindow {
 public:
  CQtProgress(CQtHost& host, CProgressDialog* dialog) : m_host(host), m_pDialog(dialog) {}
  // The dialog is finished at once but deleted later by the event loop, so events still under way
  // for it do not meet a destroyed object.
  ~CQtProgress() override {
    if (m_pDialog) {
      m_pDialog->Finish();
      m_pDialog->deleteLater();
    }
  }
  void SetLine(int line, std::string_view text) override {
    if (m_pDialog) m_pDialog->SetLine(line, Q(text));
  }
  void SetBar(uint64_t done, uint64_t total) override {
    if (m_pDialog) m_pDialog->SetBar(done, total);
  }
  // With the dialog gone there is nobody to cancel, so the run is told to go on.
  bool IsCancelled() override { return m_pDialog ? m_pDialog->IsCancelled() : false; }

 private:
  CQtHost& m_host;
  // Turns null by itself when the dialog is deleted from elsewhere, which is why each call tests
  // it first.
  QPointer<CProgressDialog> m_pDialog;
};

}  // namespace

// Picks the dialog by the request's words: the caption is compared first, then the text, and
// whatever matches nothing becomes a plain message box. The constants must therefore stay equal to
// the engine's wording; a request whose words differ still gets asked, but with ordinary buttons.
MessageAnswer CQtHost::ShowMessage(const platform::MessageRequest& request) {
  const QString text = Q(request.text);
  if (request.caption == kReadyTitle) return ShowReady(request);
  if (request.caption == kFinishedTitle) {
    COperationFinishedDialog d(m_pOwner, text, IconOf(request.icon));
    // Only remembers the choice; the answer is OK either way. CRestoreView::Run clears this flag
    // before a run and reads it afterwards to decide whether to open the report.
    m_bViewReport = d.exec() == QDialog::Accepted;
    return MessageAnswer::kOk;
  }
  // Only the beginning has to match here, so the request may carry more text after it, while the
  // warning below must match as a whole.
  if (text.startsWith(kOverwriteOptionsText)) {
    // The engine asks Yes = Append, No = Overwrite.
    CMediaOverwriteOptionsDialog d(m_pOwner);
    const int r = d.exec();
    // Closing the dialog gives neither result and so counts as Cancel; it must not fall through to
    // Overwrite.
    return r == kResultAppend ? MessageAnswer::kYes : r == kResultOverwrite ? MessageAnswer::kNo : MessageAnswer::kCancel;
  }
  if (text == kOverwriteWarningText) {
    CMediaOverwriteWarningDialog d(m_pOwner);
    return d.exec() == QDialog::Accepted ? MessageAnswer::kOk : MessageAnswer::kCancel;
  }
  return ShowPlain(request);
}

MessageAnswer CQtHost::ShowReady(const platform::MessageRequest& request) {
  const QString text = Q(request.text);
  // The dialog shows the figures in fields of its own, so they are picked back out of the
  // message's lines by their labels.
  CReadyToBackupDialog d(m_pOwner, ValueAfter(text, "Total file(s):"), ValueAfter(text, "Total file size:"),
                         ValueAfter(text, "Estimated number of blank media needed:"));
  return d.exec() == QDialog::Accepted ? MessageAnswer::kOk : MessageAnswer::kCancel;
}

MessageAnswer CQtHost::ShowPlain(const platform::MessageRequest& request) {
  QMessageBox box(IconOf(request.icon), request.caption.empty() ? QString(kAppName) : Q(request.caption),
                  Q(request.text), QMessageBox::NoButton, m_pOwner);
  box.setObjectName("Message");
  // clickedButton() gives back a pointer, so each button is kept with the answer it stands for.
  std::vector<std::pair<QPushButton*, MessageAnswer>> buttons;
  for (MessageAnswer a : platform::AnswersOf(request.buttons)) {
    // The role tells Qt where to place the button on the platform; the answer returned does not
    // depend on it.
    const auto role = a == MessageAnswer::kCancel || a == MessageAnswer::kNo ? QMessageBox::RejectRole
                                                                              : QMessageBox::AcceptRole;
    QPushButton* b = box.addButton(ButtonText(a), role);
    buttons.emplace_back(b, a);
    if (a == request.defaultAnswer) box.setDefaultButton(b);
    // Makes the Escape key and the window's close box act as Cancel when the request offers it.
    if (a == MessageAnswer::kCancel) box.setEscapeButton(b);
  }
  box.exec();
  for (const auto& [b, a] : buttons)
    if (box.clickedButton() == b) return a;
  // Closed without a button: Cancel where there is one, else the default.
  for (const auto& [b, a] : buttons)
    if (a == MessageAnswer::kCancel) return a;
  return request.defaultAnswer;
}

std::unique_ptr<platform::CProgressWindow> CQtHost::OpenProgress(std::string_view title) {
  m_progressTitles << Q(title);
  auto* dialog = new CProgressDialog(m_pOwner, Q(title));
  dialog->show();
  dialog->Pump(true);
  // A later progress window replaces this one as the current one. Nothing resets the pointer by
  // hand; it clears when the dialog is deleted.
  m_pProgress = dialog;
  // The caller owns the returned object, and dropping it is what closes the window.
  return std::make_unique<CQtProgress>(*this, dialog);
}

MessageAnswer CQtHost::PromptDisc(const platform::DiscPrompt& prompt) {
  platform::MessageRequest r;
  // The request keeps the run's words; why the disc in the drive was not
  // taken follows as its own line.
  r.text = prompt.refusal.empty() ? prompt.text
                                  : prompt.text + "\n\nThe disc in the drive was refused: " + prompt.refusal;
  r.buttons = MessageButtons::kOkCancel;
  r.icon = platform::MessageIcon::kInformation;
  r.defaultAnswer = MessageAnswer::kOk;
  // Whatever is not an OK stops the wait for a disc.
  return ShowPlain(r) == MessageAnswer::kOk ? MessageAnswer::kOk : MessageAnswer::kCancel;
}

void CQtHost::OpenReport(const std::string& hostPath) {
  m_openedReports << Q(hostPath);
  platform::OpenInViewer(hostPath);
}

}  // namespace tavo32::ui
