// The scheduler's host for the person at the screen: message boxes. Tests
// and unattended runs use an answering host instead.
#pragma once

#include "platform/host.h"

namespace kelm32 {

class CQtHost : public platform::CHost {
 public:
  platform::MessageAnswer ShowMessage(const platform::MessageRequest& request) override;
  std::unique_ptr<platform::CProgressWindow> OpenProgress(std::string_view) override { return nullptr; }
  platform::MessageAnswer PromptDisc(const platform::DiscPrompt&) override { return platform::MessageAnswer::kCancel; }
  void OpenReport(const std::string&) override {}
};

// Answers every question with its default and prints it on stderr.
class CStderrHost : public CQtHost {
 public:
  platform::MessageAnswer ShowMessage(const platform::MessageRequest& request) override;
};

}  // namespace kelm32
