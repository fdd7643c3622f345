// The interface between a run and the person using it. Runs never show
// anything themselves: they ask a CHost for message boxes, a progress window
// and discs, and hand it the reports they want opened. Each front end brings
// its own host: CTerminalHost for the command line, CScriptedHost for tests
// (answers from a queue, records every text it was shown), the GUI its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class MessageIcon { kNone, kInformation, kQuestion, kWarning, kError };

enum class MessageButtons {
  kOk,
  kOkCancel,
  kYesNo,
  kYesNoCancel,
  kRetryCancel,
  kAbortRetryIgnore,
  kYesYesToAllNoCancel,  // the duplicate-file question of the disc file tree
};

// The values the system's dialogs return.
enum class MessageAnswer : int {
  kOk = 1,
  kCancel = 2,
  kAbort = 3,
  kRetry = 4,
  kIgnore = 5,
  kYes = 6,
  kNo = 7,
  kYesToAll = 107,
};

struct MessageRequest {
  std::string text;
  std::string caption;  // empty: the program's name
  MessageButtons buttons = MessageButtons::kOk;
  MessageIcon icon = MessageIcon::kInformation;
  // What an unattended run answers, and what Enter picks on a terminal.
  MessageAnswer defaultAnswer = MessageAnswer::kOk;
};

// The buttons' answers in the order they are offered.
std::vector<MessageAnswer> AnswersOf(MessageButtons buttons);
// "Yes", "No", "Yes to All", ...
const char* AnswerName(MessageAnswer answer);

// The figures of a run in progress, as values, for front ends that draw
// their own view of them (rates and time left are the front end's). A total
// of 0 means the run does not know it.
struct ProgressFigures {
  uint64_t filesDone = 0;
  uint64_t filesTotal = 0;
  uint64_t bytesDone = 0;   // of the run's files (or blocks, for an image or a disc)
  uint64_t bytesTotal = 0;
  uint16_t disc = 0;        // the disc in hand (1 = the set's first); 0: none
  uint64_t discBytes = 0;   // bytes this run has recorded on that disc
  uint64_t discCapacity = 0;  // bytes it may record there; 0 for a run that reads
};

// A progress window: numbered text lines, one bar, and a cancel flag that is
// set after the person asked to cancel and confirmed it. A run tests the flag
// between blocks. Closing the window is destroying the object.
class CProgressWindow {
 public:
  virtual ~CProgressWindow() = default;
  virtual void SetLine(int line, std::string_view text) = 0;
  virtual void SetBar(uint64_t done, uint64_t total) = 0;
  // The run's figures, given as often as the bar (cheap: a window that
  // draws them keeps the values and draws on its own schedule).
  virtual void SetFigures(const ProgressFigures&) {}
  virtual bool IsCancelled() = 0;
};

// A request for a disc in a recorder.
struct DiscPrompt {
  enum Kind { kInsertDisc, kInsertBlankDisc, kNextDisc, kRemoveDisc } kind = kInsertDisc;
  std::string text;      // the whole question as the run words it
  std::string label;     // the media label asked for ("Weekly - 0002"), may be empty
  std::string recorder;  // which recorder, as the run names it
  std::string set;       // which backup set the disc must hold, in the engine's own form (may be empty)
  std::string setName;   // the set as a person knows it (the job's title), may be empty
  uint16_t disc = 0;     // the disc number asked for (1 = the set's first); 0: not a disc of a set
  // Why the disc that was in the recorder was refused ("the disc is blank");
  // empty on the first request.
  std::string refusal;
};

class CHost {
 public:
  virtual ~CHost() = default;
  virtual MessageAnswer ShowMessage(const MessageRequest& request) = 0;
  virtual std::unique_ptr<CProgressWindow> OpenProgress(std::string_view title) = 0;
  // kOk when the disc is in place, kCancel to give up.
  virtual MessageAnswer PromptDisc(const DiscPrompt& prompt) = 0;
  // A report or text result the person should see ("open this report").
  virtual void OpenReport(const std::string& hostPath) = 0;

  // A message with the usual defaults.
  MessageAnswer Show(std::string_view text, MessageButtons buttons = MessageButtons::kOk,
                     MessageIcon icon = MessageIcon::kInformation,
                     MessageAnswer defaultAnswer = MessageAnswer::kOk);
};

// True when the stream is a terminal.
bool IsTerminal(std::FILE* stream);
// The width of the terminal behind the stream in columns; 0 when it is not
// a terminal or does not say.
int TerminalColumns(std::FILE* stream);

// The command line's host. Messages and questions go to `err` (stderr);
// answers are read from `in` (stdin) when the run is interactive. Its
// progress windows catch Ctrl-C (asking whether to cancel) and draw nothing;
// a front end that shows progress wraps them.
class CTerminalHost : public CHost {
 public:
  struct Options {
    bool assumeYes = false;     // --yes: every question is answered Yes (or OK)
    bool unattended = false;    // no questions: each gets its default answer
    bool launchViewer = false;  // OpenReport also starts the viewer
    std::FILE* in = stdin;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
  };
  explicit CTerminalHost(Options options) : m_options(options) {}

  MessageAnswer ShowMessage(const MessageRequest& request) override;
  std::unique_ptr<CProgressWindow> OpenProgress(std::string_view title) override;
  MessageAnswer PromptDisc(const DiscPrompt& prompt) override;
  void OpenReport(const std::string& hostPath) override;

 private:
  Options m_options;
};

// The tests' host: answers from a queue (the request's default when the
// queue is empty, counted as unexpected) and records everything it shows.
class CScriptedHost : public CHost {
 public:
  struct Event {
    enum Kind { kMessage, kProgressOpened, kProgressLine, kProgressClosed, kDiscPrompt, kOpenReport } kind;
    std::string text;
    MessageButtons buttons = MessageButtons::kOk;
    MessageIcon icon = MessageIcon::kNone;
    MessageAnswer answer = MessageAnswer::kOk;
    int line = 0;
  };

  void QueueAnswer(MessageAnswer answer) { m_answers.push_back(answer); }
  // The progress windows report a cancel from their n-th test of the flag on
  // (1 = the first test); a negative n never cancels.
  void CancelAtCheck(long n) { m_nCancelAt = n; }

  MessageAnswer ShowMessage(const MessageRequest& request) override;
  std::unique_ptr<CProgressWindow> OpenProgress(std::string_view title) override;
  MessageAnswer PromptDisc(const DiscPrompt& prompt) override;
  void OpenReport(const std::string& hostPath) override;

  const std::vector<Event>& Events() const { return m_events; }
  // Every text shown, in order (messages, progress titles and lines, prompts).
  std::vector<std::string> Texts() const;
  int UnexpectedQuestions() const { return m_nUnexpected; }
  long CancelChecks() const { return m_nChecks; }
  uint64_t BarDone() const { return m_nBarDone; }
  uint64_t BarTotal() const { return m_nBarTotal; }

 private:
  class CProgress;
  MessageAnswer NextAnswer(MessageAnswer fallback);

  std::deque<MessageAnswer> m_answers;
  std::vector<Event> m_events;
  int m_nUnexpected = 0;
  long m_nCancelAt = -1;
  long m_nChecks = 0;
  uint64_t m_nBarDone = 0;
  uint64_t m_nBarTotal = 0;
};

}  // namespace platform
