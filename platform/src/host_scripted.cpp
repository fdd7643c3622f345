// The scripted host of the tests.
#include "platform/host.h"

namespace platform {

class CScriptedHost::CProgress : public CProgressWindow {
 public:
  explicit CProgress(CScriptedHost& host) : m_host(host) {}
  // Closing is recorded by destruction, so the host must outlive its window.
  ~CProgress() override { m_host.m_events.push_back({Event::kProgressClosed, {}}); }
  void SetLine(int line, std::string_view text) override {
    Event e{Event::kProgressLine, std::string(text)};
    e.line = line;
    m_host.m_events.push_back(std::move(e));
  }
  // Just the latest values are kept, and no event is recorded.
  void SetBar(uint64_t done, uint64_t total) override {
    m_host.m_nBarDone = done;
    m_host.m_nBarTotal = total;
  }
  // Each check is counted in the host, so the count runs on across windows. With m_nCancelAt at 3,
  // the first two checks return false and the third and later ones true; a negative value never
  // cancels.
  bool IsCancelled() override {
    ++m_host.m_nChecks;
    return m_host.m_nCancelAt >= 0 && m_host.m_nChecks >= m_host.m_nCancelAt;
  }

 private:
  CScriptedHost& m_host;
};

// Answers are used up in order. A question with no answer left is counted and gets the fallback,
// so the run goes on and the count can be examined afterwards.
MessageAnswer CScriptedHost::NextAnswer(MessageAnswer fallback) {
  if (m_answers.empty()) {
    ++m_nUnexpected;
    return fallback;
  }
  const MessageAnswer a = m_answers.front();
  m_answers.pop_front();
  return a;
}

MessageAnswer CScriptedHost::ShowMessage(const MessageRequest& request) {
  Event e{Event::kMessage, request.text, request.buttons, request.icon};
  // An OK-only message takes no scripted answer, so a script lists answers for real choices alone.
  e.answer = request.buttons == MessageButtons::kOk ? MessageAnswer::kOk : NextAnswer(request.defaultAnswer);
  m_events.push_back(e);
  return e.answer;
}

std::unique_ptr<CProgressWindow> CScriptedHost::OpenProgress(std::string_view title) {
  m_events.push_back({Event::kProgressOpened, std::string(title)});
  return std::make_unique<CProgress>(*this);
}

MessageAnswer CScriptedHost::PromptDisc(const DiscPrompt& prompt) {
  Event e{Event::kDiscPrompt, prompt.text, MessageButtons::kOkCancel};
  e.answer = NextAnswer(MessageAnswer::kOk);
  m_events.push_back(e);
  return e.answer;
}

void CScriptedHost::OpenReport(const std::string& hostPath) {
  m_events.push_back({Event::kOpenReport, hostPath});
}

std::vector<std::string> CScriptedHost::Texts() const {
  std::vector<std::string> out;
  // Closing events carry no text and would add empty strings to the list.
  for (const auto& e : m_events)
    if (e.kind != Event::kProgressClosed) out.push_back(e.text);
  return out;
}

}  // namespace platform
