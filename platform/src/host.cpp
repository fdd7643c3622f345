// The parts of the host interface shared by every front end, and the
// terminal host of the command line.
#include "platform/host.h"

#include "platform/process.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

// The order matters twice: AskOnTerminal shows and tries the answers in this order, and
// Affirmative takes the first match in it.
std::vector<MessageAnswer> AnswersOf(MessageButtons buttons) {
  using A = MessageAnswer;
  switch (buttons) {
    case MessageButtons::kOk: return {A::kOk};
    case MessageButtons::kOkCancel: return {A::kOk, A::kCancel};
    case MessageButtons::kYesNo: return {A::kYes, A::kNo};
    case MessageButtons::kYesNoCancel: return {A::kYes, A::kNo, A::kCancel};
    case MessageButtons::kRetryCancel: return {A::kRetry, A::kCancel};
    case MessageButtons::kAbortRetryIgnore: return {A::kAbort, A::kRetry, A::kIgnore};
    case MessageButtons::kYesYesToAllNoCancel: return {A::kYes, A::kYesToAll, A::kNo, A::kCancel};
  }
  return {A::kOk};
}

// These names also supply the keys. AskOnTerminal compares the typed letter with the first letter
// of each name, so answers within one set need different initials. Yes to All shares its Y with
// Yes and is therefore matched by "a".
const char* AnswerName(MessageAnswer answer) {
  switch (answer) {
    case MessageAnswer::kOk: return "OK";
    case MessageAnswer::kCancel: return "Cancel";
    case MessageAnswer::kAbort: return "Abort";
    case MessageAnswer::kRetry: return "Retry";
    case MessageAnswer::kIgnore: return "Ignore";
    case MessageAnswer::kYes: return "Yes";
    case MessageAnswer::kNo: return "No";
    case MessageAnswer::kYesToAll: return "Yes to All";
  }
  return "?";
}

// The null test comes first because fileno needs an open stream.
bool IsTerminal(std::FILE* stream) { return stream != nullptr && ::isatty(::fileno(stream)) == 1; }

int TerminalColumns(std::FILE* stream) {
  struct winsize size {};
  if (!IsTerminal(stream) || ::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

MessageAnswer CHost::Show(std::string_view text, MessageButtons buttons, MessageIcon icon,
                          MessageAnswer defaultAnswer) {
  MessageRequest r;
  // The copy gives the request its own NUL-terminated text, which a string_view does not promise
  // and c_str() printing needs.
  r.text = std::string(text);
  r.buttons = buttons;
  r.icon = icon;
  r.defaultAnswer = defaultAnswer;
  return ShowMessage(r);
}

namespace {

const char* IconPrefix(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kWarning: return "warning: ";
    case MessageIcon::kError: return "error: ";
    default: return "";
  }
}

// The affirmative answer of a set of buttons, for --yes.
MessageAnswer Affirmative(MessageButtons buttons, MessageAnswer fallback) {
  // Yes to All is not looked for, so a set that offers it still yields plain Yes. Retry/Cancel and
  // Abort/Retry/Ignore hold neither Yes nor OK and give the fallback.
  for (MessageAnswer a : AnswersOf(buttons))
    if (a == MessageAnswer::kYes || a == MessageAnswer::kOk) return a;
  return fallback;
}

// Reads one answer from the terminal: the first letter of a button's name
// ("a" for Yes to All), Enter for the default. End of input gives the default.
MessageAnswer AskOnTerminal(std::FILE* in, std::FILE* err, MessageButtons buttons,
                            MessageAnswer defaultAnswer) {
  const auto answers = AnswersOf(buttons);
  // Five lines that match nothing end in the default, so a stream of unusable input cannot keep
  // the run here forever.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::fputs("[", err);
    for (std::size_t i = 0; i < answers.size(); ++i) {
      if (i) std::fputs("/", err);
      std::fputs(AnswerName(answers[i]), err);
      if (answers[i] == defaultAnswer) std::fputs("*", err);
    }
    std::fputs("] ", err);
    std::fflush(err);
    char line[64];
    // A null result also covers a read error, which can be a read broken off by one of the signals
    // below, since their handlers are installed without SA_RESTART.
    if (!std::fgets(line, sizeof line, in)) return defaultAnswer;
    char c = line[0];
    if (c == '\n' || c == '\0') return defaultAnswer;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // For Yes/Yes to All/No/Cancel, "All" becomes 'a' and gives Yes to All, while "yes" becomes
    // 'y' and gives plain Yes. In Abort/Retry/Ignore the same 'a' means Abort, because that set
    // has no Yes to All.
    for (MessageAnswer a : answers) {
      if (a == MessageAnswer::kYesToAll && c == 'a') return a;
      const char* name = AnswerName(a);
      const char first = static_cast<char>(name[0] >= 'A' && name[0] <= 'Z' ? name[0] - 'A' + 'a' : name[0]);
      if (a != MessageAnswer::kYesToAll && first == c) return a;
    }
  }
  return defaultAnswer;
}

// The handlers do no more than set these flags, as very little is allowed inside a signal handler.
// IsCancelled reads them later in ordinary code, where it can print and ask.
std::atomic<bool> g_interrupted{false};
std::atomic<bool> g_terminated{false};
extern "C" void OnInterrupt(int) { g_interrupted.store(true); }
// SIGTERM and SIGHUP: the run is asked to end, without a question (nobody
// may be there to answer), and cleans up as after a cancel.
extern "C" void OnTerminate(int) { g_terminated.store(true); }

// The signals a progress window catches, with their handlers.
struct CaughtSignal {
  int number;
  void (*handler)(int);
};
// The index into this table also indexes m_bHandler and m_oldAction, which tie each signal to its
// saved action.
constexpr CaughtSignal kCaughtSignals[] = {{SIGINT, OnInterrupt}, {SIGTERM, OnTerminate}, {SIGHUP, OnTerminate}};
constexpr std::size_t kCaughtCount = sizeof kCaughtSignals / sizeof kCaughtSignals[0];

// The progress window of the terminal: Ctrl-C asks to cancel, SIGTERM and
// SIGHUP cancel. It draws nothing: a front end that shows progress wraps it
// with its own view (the command line's draws the figures on stderr).
class CTerminalProgress : public CProgressWindow {
 public:
  explicit CTerminalProgress(const CTerminalHost::Options& options) : m_options(options) {
    g_interrupted.store(false);
    for (std::size_t i = 0; i < kCaughtCount; ++i) {
      struct sigaction sa {};
      sa.sa_handler = kCaughtSignals[i].handler;
      sigemptyset(&sa.sa_mask);
      m_bHandler[i] = ::sigaction(kCaughtSignals[i].number, &sa, &m_oldAction[i]) == 0;
    }
  }
  ~CTerminalProgress() override {
    for (std::size_t i = 0; i < kCaughtCount; ++i)
      if (m_bHandler[i]) ::sigaction(kCaughtSignals[i].number, &m_oldAction[i], nullptr);
  }
  void SetLine(int, std::string_view) override {}
  void SetBar(uint64_t, uint64_t) override {}
  bool IsCancelled() override {
    if (m_bCancelled) return true;
    if (g_terminated.load()) {
      m_bCancelled = true;
      return true;
    }
    if (!g_interrupted.exchange(false)) return false;
    if (m_options.unattended || m_options.assumeYes) {
      m_bCancelled = true;
    } else {
      std::fputs("\nDo you wish to CANCEL this operation? ", m_options.err);
      m_bCancelled = AskOnTerminal(m_options.in, m_options.err, MessageButtons::kYesNo,
                                   MessageAnswer::kNo) == MessageAnswer::kYes;
    }
    return m_bCancelled;
  }

 private:
  CTerminalHost::Options m_options;
  bool m_bCancelled = false;
  bool m_bHandler[kCaughtCount] = {};
  struct sigaction m_oldAction[kCaughtCount] = {};
};

}  // namespace

MessageAnswer CTerminalHost::ShowMessage(const MessageRequest& request) {
  std::fprintf(m_options.err, "%s%s\n", IconPrefix(request.icon), request.text.c_str());
  // With OK as the sole button there is nothing to choose, so even an attended run does not wait
  // for Enter.
  if (request.buttons == MessageButtons::kOk) return MessageAnswer::kOk;
  MessageAnswer answer;
  // assumeYes wins when both options are set. Either way the chosen answer is printed, so the log
  // shows how an unasked question was settled.
  if (m_options.assumeYes) {
    answer = Affirmative(request.buttons, request.defaultAnswer);
  } else if (m_options.unattended) {
    answer = request.defaultAnswer;
  } else {
    return AskOnTerminal(m_options.in, m_options.err, request.buttons, request.defaultAnswer);
  }
  std::fprintf(m_options.err, "(answered %s)\n", AnswerName(answer));
  return answer;
}

std::unique_ptr<CProgressWindow> CTerminalHost::OpenProgress(std::string_view) {
  return std::make_unique<CTerminalProgress>(m_options);
}

MessageAnswer CTerminalHost::PromptDisc(const DiscPrompt& prompt) {
  std::fprintf(m_options.err, "%s\n", prompt.text.c_str());
  if (m_options.assumeYes || m_options.unattended) return MessageAnswer::kOk;
  return AskOnTerminal(m_options.in, m_options.err, MessageButtons::kOkCancel, MessageAnswer::kOk);
}

void CTerminalHost::OpenReport(const std::string& hostPath) {
  // The path goes to the out stream, while messages and progress use err.
  std::fprintf(m_options.out, "Report: %s\n", hostPath.c_str());
  if (m_options.launchViewer) OpenInViewer(hostPath);
}

}  // namespace platform
