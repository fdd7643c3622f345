// The command line's view of a run in progress and of its disc requests.
// The runs report figures (files, bytes, the disc's fill) through the host's
// progress window; this draws them on stderr as one bar redrawn in place (a
// terminal), as a plain line every few seconds and one at the end (logs of
// unattended runs), or not at all. Rates and time left are worked out here
// from the figures over time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace arvesta {

enum class ProgressMode { kBar, kLines, kNone };

// The mode of --progress (bar, lines, none; empty: bar on a terminal, else
// lines).
ProgressMode ProgressModeOf(const std::string& option, bool stderrIsTerminal);

// The terminal host with the command line's progress view and disc requests;
// lines come every `intervalSeconds` (--progress-interval).
class CCliHost : public platform::CTerminalHost {
 public:
  CCliHost(Options options, ProgressMode mode, double intervalSeconds)
      : CTerminalHost(options), m_mode(mode), m_dInterval(intervalSeconds) {}
  platform::MessageAnswer ShowMessage(const platform::MessageRequest& request) override;
  std::unique_ptr<platform::CProgressWindow> OpenProgress(std::string_view title) override;
  platform::MessageAnswer PromptDisc(const platform::DiscPrompt& prompt) override;

 private:
  ProgressMode m_mode;
  double m_dInterval;
};

// A progress view for work that cannot be cancelled (Ctrl-C ends the
// program as usual): the mode and interval of the command line's options.
std::unique_ptr<platform::CProgressWindow> OpenProgressView(std::string_view title);

// A disc request as printed: the refusal of the disc that was in the drive
// ("refused: ..."), the run's own request text, and which disc of which set
// is wanted.
std::string DiscPromptText(const platform::DiscPrompt& prompt);

// Before a line is written to stderr while a bar may be drawn: the bar's line
// is cleared (it is drawn again on its next update).
void ClearProgressLine();

}  // namespace arvesta
