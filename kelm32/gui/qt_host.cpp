/*
 * Shows the scheduler's messages either as a modal Qt box or as a line on stderr, and turns the
 * outcome into the host's answer. The box holds up the caller until the person responds, while the
 * stderr form returns at once.
 */
#include "gui/qt_host.h"

#include <QMessageBox>

#include <cstdio>

namespace kelm32 {

platform::MessageAnswer CQtHost::ShowMessage(const platform::MessageRequest& request) {
  QMessageBox box;
  box.setWindowTitle(QString::fromStdString(request.caption));
  box.setText(QString::fromStdString(request.text));
  switch (request.icon) {
    case platform::MessageIcon::kQuestion: box.setIcon(QMessageBox::Question); break;
    case platform::MessageIcon::kWarning: box.setIcon(QMessageBox::Warning); break;
    case platform::MessageIcon::kError: box.setIcon(QMessageBox::Critical); break;
    default: box.setIcon(QMessageBox::Information); break;
  }
  if (request.buttons == platform::MessageButtons::kYesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(request.defaultAnswer == platform::MessageAnswer::kYes ? QMessageBox::Yes : QMessageBox::No);
    // Closing the box without choosing Yes counts as No, whatever the default button was.
    return box.exec() == QMessageBox::Yes ? platform::MessageAnswer::kYes : platform::MessageAnswer::kNo;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return platform::MessageAnswer::kOk;
}

platform::MessageAnswer CStderrHost::ShowMessage(const platform::MessageRequest& request) {
  // Only the text is printed; caption, icon and buttons are dropped.
  std::fprintf(stderr, "kelm32: %s\n", request.text.c_str());
  return request.defaultAnswer;
}

}  // namespace kelm32
