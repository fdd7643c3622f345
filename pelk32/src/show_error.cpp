#include "pelk32/show_error.h"

#include <string>

#include "pelk32/errors.h"

namespace pelk32 {

platform::MessageAnswer ShowErrorCode(platform::CHost& host, uint32_t code, bool afterRestore) {
  std::string message;
  const ErrorKind kind = GetErrorMessage(code, message);
  platform::MessageRequest request;
  request.text = FormatRunError(code, afterRestore);
  request.buttons = platform::MessageButtons::kOk;
  // The code ends the run: only a cancel is no error.
  (void)kind;
  request.icon = code == kErrUserCancelled ? platform::MessageIcon::kWarning : platform::MessageIcon::kError;
  request.defaultAnswer = platform::MessageAnswer::kOk;
  return host.ShowMessage(request);
}

}  // namespace pelk32
