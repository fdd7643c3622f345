// The scheduler's document and view without windows: the job list, the
// start-up rule, the minute tick that starts due jobs, the messages from the
// main program, and the commands of the window (Remove, View Log, Suspend,
// Terminate). The Qt program and the tests drive the same object; it asks
// its host every question and tells `onChanged` when the list must be drawn
// again.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kelm32/clock.h"
#include "kelm32/job_result.h"
#include "platform/host.h"
#include "platform/schedule_record.h"

namespace kelm32 {

using platform::CScheduleProg;

// One job of the list: the stored record and, in memory only, the local
// minute in which the tick last started it.
struct CScheduledJob {
  CScheduleProg prog;
  int64_t launchedMinute = std::numeric_limits<int64_t>::min();
};

// The five texts of a row of the list.
struct ScheduleRow {
  std::string texts[5];
};
ScheduleRow RowOf(const CScheduleProg& record);

class CScheduler {
 public:
  using Launcher = std::function<uint32_t(const std::vector<std::string>& argv)>;
  using Viewer = std::function<uint32_t(const std::string& path)>;

  CScheduler(std::string programDirectory, IClock& clock, platform::CHost& host);

  // Reads the result on file, loads "KELM.DAT" applying the start-up rule to
  // started jobs, saves the list and writes the missed-job report.
  void Startup();
  // The minute tick: starts every due job once in its minute (while enabled).
  void Tick();
  // A message of the endpoint; returns the answer sent back (1 handled,
  // 0 ignored). WM_SCHED_SHOW calls `onShow`.
  uint32_t HandleMessage(uint32_t message, uint32_t wParam, uint32_t lParam);
  void AddJobFromHandOver();
  void TakeJobResult();

  // The window's commands; `index` is the selected row.
  void Remove(std::size_t index, bool ask = true);
  void ViewLog(std::size_t index);
  void ToggleSuspend() { m_bEnabled = !m_bEnabled; }
  bool Enabled() const { return m_bEnabled; }
  // Before the program ends: warns once when a job still has runs to come.
  // Returns whether it warned.
  bool WarnBeforeTerminate();
  // The program ends: the list is saved.
  void Shutdown() { Save(); }

  const std::vector<CScheduledJob>& Jobs() const { return m_jobs; }
  std::vector<ScheduleRow> Rows() const;
  const std::string& ProgramDirectory() const { return m_strDirectory; }

  std::function<void()> onChanged;
  std::function<void()> onShow;
  // How programs are started: platform::StartProcess and OpenInViewer.
  Launcher launch;
  Viewer view;

 private:
  void Launch(CScheduledJob& job, int64_t now);
  void WriteJobStatusReport(int64_t now);
  void Save();
  void Changed() {
    if (onChanged) onChanged();
  }
  platform::MessageAnswer Ask(const std::string& text, platform::MessageButtons buttons,
                              platform::MessageIcon icon);

  std::string m_strDirectory;
  IClock& m_clock;
  platform::CHost& m_host;
  std::vector<CScheduledJob> m_jobs;
  bool m_bEnabled = true;
  // "KELM.DAT" existed but could not be read: it is never saved over.
  bool m_bListRefused = false;
};

// "%1" in `text` replaced by `value`.
std::string FillArgument(std::string text, const std::string& value);

}  // namespace kelm32
