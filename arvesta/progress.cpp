#include "progress.h"

#include "commands.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <vector>

namespace arvesta {
namespace {

using Clock = std::chrono::steady_clock;

// A bar is redrawn at most this often; figures arriving between draws are
// only kept.
constexpr auto kBarPeriod = std::chrono::milliseconds(200);
// The rate is taken over the last seconds of the run, so that a pause (a disc
// request) soon stops counting.
constexpr double kRateWindowSeconds = 10.0;
constexpr std::size_t kBarWidth = 24;

std::string Megabytes(uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return buf;
}

std::string Duration(double seconds) {
  if (seconds < 0) seconds = 0;
  const auto s = static_cast<unsigned long long>(seconds + 0.5);
  char buf[32];
  if (s >= 3600) std::snprintf(buf, sizeof buf, "%llu:%02llu:%02llu", s / 3600, s / 60 % 60, s % 60);
  else std::snprintf(buf, sizeof buf, "%llu:%02llu", s / 60, s % 60);
  return buf;
}

// "Backup in progress..." -> "Backup".
std::string ShortTitle(std::string title) {
  while (!title.empty() && (title.back() == '.' || title.back() == ' ')) title.pop_back();
  const std::string tail = " in progress";
  if (title.size() > tail.size() && title.ends_with(tail)) title.resize(title.size() - tail.size());
  return title;
}

// What a view draws from: the run's figures or its bar, and the rate.
struct ProgressSample {
  platform::ProgressFigures figures;
  bool hasFigures = false;
  uint64_t barDone = 0, barTotal = 0;
  double elapsedSeconds = 0;
  double bytesPerSecond = -1;  // < 0: not known yet
};

std::string FormatProgress(const std::string& title, const std::string& lines, const ProgressSample& s, bool bar);

// The share done, 0..1, or < 0 when nothing tells it.
double Fraction(const ProgressSample& s) {
  const platform::ProgressFigures& f = s.figures;
  if (s.hasFigures && f.bytesTotal > 0) return std::min(1.0, double(f.bytesDone) / double(f.bytesTotal));
  if (s.barTotal > 0) return std::min(1.0, double(s.barDone) / double(s.barTotal));
  if (s.hasFigures && f.filesTotal > 0) return std::min(1.0, double(f.filesDone) / double(f.filesTotal));
  return -1;
}

class CCliProgress;
// The windows open now, innermost last; only the innermost draws.
std::vector<CCliProgress*> g_open;
bool g_barShown = false;  // a bar is on the terminal's last line

void ClearBar() {
  if (!g_barShown) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  g_barShown = false;
}

class CCliProgress : public platform::CProgressWindow {
 public:
  CCliProgress(std::unique_ptr<platform::CProgressWindow> inner, std::string_view title, ProgressMode mode,
               double interval)
      : m_pInner(std::move(inner)), m_strTitle(ShortTitle(std::string(title))), m_mode(mode),
        m_interval(std::chrono::duration<double>(interval > 0 ? interval : 5.0)) {
    m_start = m_lastTick = m_lastLine = Clock::now();
    m_samples.emplace_back(m_start, 0);
    g_open.push_back(this);
  }
  ~CCliProgress() override {
    // The last figures once more: the bar in its final state, or the run's
    // closing line.
    if (m_bMeasured && m_mode != ProgressMode::kNone && g_open.back() == this) {
      Sample(Clock::now());
      if (m_mode == ProgressMode::kBar) {
        Draw();
        std::fputs("\n", stderr);
        g_barShown = false;
      } else {
        Line();
      }
    }
    std::erase(g_open, this);
  }

  void SetLine(int line, std::string_view text) override {
    m_lines[line].assign(text);
    Tick();
  }
  void SetBar(uint64_t done, uint64_t total) override {
    m_barDone = done;
    m_barTotal = total;
    m_bMeasured = true;
    Tick();
  }
  void SetFigures(const platform::ProgressFigures& f) override {
    m_figures = f;
    m_bFigures = m_bMeasured = true;
    Tick();
  }
  // The inner window catches Ctrl-C and asks whether to cancel.
  bool IsCancelled() override { return m_pInner && m_pInner->IsCancelled(); }

  // After a question: the time spent waiting does not count in the rate.
  void Resume() { m_samples.clear(); }

 private:
  // Called with every update: cheap unless a draw is due.
  void Tick() {
    if (m_mode == ProgressMode::kNone || !m_bMeasured || g_open.back() != this) return;
    const auto now = Clock::now();
    if (m_mode == ProgressMode::kBar) {
      if (now - m_lastTick < kBarPeriod) return;
      m_lastTick = now;
      Sample(now);
      Draw();
    } else if (now - m_lastLine >= m_interval) {
      m_lastLine = now;
      Sample(now);
      Line();
    }
  }

  uint64_t Units() const { return m_bFigures && m_figures.bytesTotal > 0 ? m_figures.bytesDone : m_barDone; }

  void Sample(Clock::time_point now) {
    m_samples.emplace_back(now, Units());
    while (m_samples.size() > 2 &&
           std::chrono::duration<double>(now - m_samples[1].first).count() >= kRateWindowSeconds)
      m_samples.pop_front();
  }

  ProgressSample Current() const {
    ProgressSample s;
    s.figures = m_figures;
    s.hasFigures = m_bFigures;
    s.barDone = m_barDone;
    s.barTotal = m_barTotal;
    s.elapsedSeconds = std::chrono::duration<double>(Clock::now() - m_start).count();
    if (m_samples.size() >= 2) {
      const double dt = std::chrono::duration<double>(m_samples.back().first - m_samples.front().first).count();
      const uint64_t du = m_samples.back().second - std::min(m_samples.back().second, m_samples.front().second);
      if (dt >= 0.1) s.bytesPerSecond = double(du) / dt;
    }
    return s;
  }

  std::string LinesText() const {
    std::string text;
    for (const auto& [n, line] : m_lines) {
      if (line.empty()) continue;
      if (!text.empty()) text += "; ";
      text += line;
    }
    return text;
  }

  void Draw() {
    // The figures say what the lines say; the lines stand in without them.
    std::string text = FormatProgress(m_strTitle, m_bFigures ? std::string() : LinesText(), Current(), true);
    // A line longer than the terminal would wrap, and the next draw would
    // clear only its last row.
    const int columns = platform::TerminalColumns(stderr);
    const std::size_t width = columns > 1 ? static_cast<std::size_t>(columns - 1) : 160;
    if (text.size() > width) text.resize(width);
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    g_barShown = true;
  }

  void Line() {
    const std::string text = FormatProgress(m_strTitle, m_bFigures ? std::string() : LinesText(), Current(), false);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
  }

  std::unique_ptr<platform::CProgressWindow> m_pInner;  // signals and the cancel question
  std::string m_strTitle;
  ProgressMode m_mode;
  std::chrono::duration<double> m_interval;
  std::map<int, std::string> m_lines;
  platform::ProgressFigures m_figures;
  bool m_bFigures = false;
  bool m_bMeasured = false;  // a bar or figures came: the window shows progress
  uint64_t m_barDone = 0, m_barTotal = 0;
  Clock::time_point m_start, m_lastTick, m_lastLine;
  std::deque<std::pair<Clock::time_point, uint64_t>> m_samples;
};

void ResumeOpen() {
  if (!g_open.empty()) g_open.back()->Resume();
}

}  // namespace

ProgressMode ProgressModeOf(const std::string& option, bool stderrIsTerminal) {
  if (option == "bar") return ProgressMode::kBar;
  if (option == "lines") return ProgressMode::kLines;
  if (option == "none") return ProgressMode::kNone;
  return stderrIsTerminal ? ProgressMode::kBar : ProgressMode::kLines;
}

namespace {

// One line of either view: the bar (or the share done), files, megabytes,
// the lines of a run without figures, the rate, time left, the disc's fill.
std::string FormatProgress(const std::string& title, const std::string& lines, const ProgressSample& s, bool bar) {
  const platform::ProgressFigures& f = s.figures;
  std::vector<std::string> parts;
  const double fraction = Fraction(s);
  if (fraction >= 0) {
    char pct[16];
    std::snprintf(pct, sizeof pct, "%d%%", static_cast<int>(fraction * 100));
    if (bar) {
      const auto filled = static_cast<std::size_t>(fraction * kBarWidth);
      parts.push_back("[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " + pct);
    } else {
      parts.push_back(pct);
    }
  }
  if (s.hasFigures && f.filesTotal > 0)
    parts.push_back(std::to_string(f.filesDone) + (bar ? "/" : " of ") + std::to_string(f.filesTotal) + " files");
  if (s.hasFigures && f.bytesTotal > 0)
    parts.push_back(Megabytes(f.bytesDone) + (bar ? "/" : " of ") + Megabytes(f.bytesTotal) + " MB");
  if (!lines.empty()) parts.push_back(lines);
  const bool bytes = s.hasFigures && f.bytesTotal > 0;
  if (s.bytesPerSecond >= 0 && bytes) parts.push_back(Megabytes(static_cast<uint64_t>(s.bytesPerSecond)) + " MB/s");
  const uint64_t done = bytes ? f.bytesDone : s.barDone;
  const uint64_t total = bytes ? f.bytesTotal : s.barTotal;
  if (s.bytesPerSecond > 0 && total > done) parts.push_back(Duration(double(total - done) / s.bytesPerSecond) + " left");
  if (s.hasFigures && (f.disc > 0 || f.discCapacity > 0)) {
    std::string d = f.disc > 0 ? "disc " + std::to_string(f.disc) : std::string("disc");
    if (f.discCapacity > 0)
      d += " " + std::to_string(std::min<uint64_t>(100, f.discBytes * 100 / f.discCapacity)) + "% full";
    parts.push_back(d);
  }
  parts.push_back(Duration(s.elapsedSeconds) + " elapsed");
  std::string text = title;
  const char* sep = bar ? "  " : ", ";
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? (bar ? "  " : ": ") : sep) + parts[i];
  return text;
}

}  // namespace

std::string DiscPromptText(const platform::DiscPrompt& prompt) {
  std::string text;
  if (!prompt.refusal.empty()) text += "refused: " + prompt.refusal + "\n";
  text += prompt.text;
  std::string wanted;
  if (prompt.disc > 0) wanted = "disc " + std::to_string(prompt.disc);
  else if (prompt.kind == platform::DiscPrompt::kInsertDisc && prompt.label.empty()) wanted = "the last disc";
  if (!prompt.setName.empty()) wanted += (wanted.empty() ? "" : " ") + std::string("of the set ") + prompt.setName;
  if (!wanted.empty()) text += "\n(wanted: " + wanted + ")";
  return text;
}

void ClearProgressLine() { ClearBar(); }

platform::MessageAnswer CCliHost::ShowMessage(const platform::MessageRequest& request) {
  ClearBar();
  const platform::MessageAnswer answer = CTerminalHost::ShowMessage(request);
  if (request.buttons != platform::MessageButtons::kOk) ResumeOpen();
  return answer;
}

std::unique_ptr<platform::CProgressWindow> CCliHost::OpenProgress(std::string_view title) {
  return std::make_unique<CCliProgress>(CTerminalHost::OpenProgress(title), title, m_mode, m_dInterval);
}

std::unique_ptr<platform::CProgressWindow> OpenProgressView(std::string_view title) {
  return std::make_unique<CCliProgress>(nullptr, title, ProgressModeOf(Globals().progress, platform::IsTerminal(stderr)),
                                        Globals().progressInterval);
}

platform::MessageAnswer CCliHost::PromptDisc(const platform::DiscPrompt& prompt) {
  ClearBar();
  platform::DiscPrompt shown = prompt;
  shown.text = DiscPromptText(prompt);
  const platform::MessageAnswer answer = CTerminalHost::PromptDisc(shown);
  ResumeOpen();
  return answer;
}

}  // namespace arvesta
