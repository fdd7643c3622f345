/*
 * Holds the job list in memory and drives it from three sides: start-up, timer ticks, and messages
 * or commands. Startup has to come first, since it replaces m_jobs with what the file holds and
 * decides whether saving is allowed. Tick then starts due jobs, a result message settles the
 * started ones, and both write the list back through Save. Programs and the viewer are reached
 * through the launch and view hooks, dialogs through the host.
 */
#include "kelm32/scheduler.h"

#include "kelm32/local_time.h"
#include "kelm32/schedule_store.h"
#include "kelm32/texts.h"
#include "kelm32/trigger.h"
#include "platform/files.h"
#include "platform/process.h"

namespace kelm32 {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

std::string FillArgument(std::string text, const std::string& value) {
  // Only the first %1 is replaced; a text without one comes back unchanged.
  const auto at = text.find("%1");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

ScheduleRow RowOf(const CScheduleProg& r) {
  return ScheduleRow{{r.m_szName.Get(), FormatScheduleText(r), r.m_szLastStarted.Get(), r.m_szLastEnded.Get(),
                      r.m_szLastResult.Get()}};
}

CScheduler::CScheduler(std::string programDirectory, IClock& clock, platform::CHost& host)
    : m_strDirectory(std::move(programDirectory)), m_clock(clock), m_host(host) {
  // Both hooks can be reassigned after construction, as long as the replacement keeps the
  // convention that a return code below 32 means failure.
  launch = [](const std::vector<std::string>& argv) { return platform::StartProcess(argv); };
  view = [](const std::string& path) { return platform::OpenInViewer(path); };
}

MessageAnswer CScheduler::Ask(const std::string& text, MessageButtons buttons, MessageIcon icon) {
  platform::MessageRequest request;
  request.text = text;
  request.caption = platform::kSchedulerTitle;
  request.buttons = buttons;
  request.icon = icon;
  // A yes/no question defaults to No, so removing a job or opening a report takes a deliberate
  // Yes.
  request.defaultAnswer = buttons == MessageButtons::kYesNo ? MessageAnswer::kNo : MessageAnswer::kOk;
  return m_host.ShowMessage(request);
}

void CScheduler::Save() {
  // After a refused load m_jobs does not reflect the file, so writing it would replace records
  // that were not read.
  if (m_bListRefused) return;
  std::vector<CScheduleProg> records;
  records.reserve(m_jobs.size());
  for (const auto& job : m_jobs) records.push_back(job.prog);
  // A list that cannot be written stays in memory and is written again at
  // the next save.
  SaveScheduleList(m_strDirectory, records);
}

std::vector<ScheduleRow> CScheduler::Rows() const {
  std::vector<ScheduleRow> rows;
  rows.reserve(m_jobs.size());
  for (const auto& job : m_jobs) rows.push_back(RowOf(job.prog));
  return rows;
}

void CScheduler::Startup() {
  JobResult result;
  ReadJobResult(m_strDirectory, result);  // the texts stay empty when there is none
  std::vector<CScheduleProg> records;
  std::string why;
  const LoadStatus status = LoadScheduleList(m_strDirectory, records, &why);
  // The list stays empty in this case, because LoadScheduleList clears it before reading. Jobs
  // added afterwards run from memory but are not saved.
  if (status == LoadStatus::kRefused) {
    m_bListRefused = true;
    Ask(std::string("The schedule list ") + m_strDirectory + platform::kScheduleListFile +
            " cannot be read (" + why + "); it is left as it is and no job is run from it.",
        MessageButtons::kOk, MessageIcon::kError);
  }
  m_jobs.clear();
  for (auto& r : records) {
    // A job saved as started has its result matched by job file. The state stays JOB_STARTED
    // either way, so a later result message can still settle it; only the texts are brought up to
    // date.
    if (r.m_nState == platform::JOB_STARTED) {
      if (r.m_szJobFile.Get() == result.jobFile) {
        r.m_szLastStarted.Set(result.startText);
        r.m_szLastEnded.Set(result.endText);
        r.m_szLastResult.Set(result.resultText);
        r.m_szLogFile.Set(result.reportFile);
      } else {
        r.m_szLastStarted.Set(platform::kNeverText);
        r.m_szLastEnded.Set(platform::kNeverText);
        r.m_szLastResult.Set("");
      }
    }
    m_jobs.push_back({r});
  }
  Save();
  Changed();
  WriteJobStatusReport(m_clock.Now());
}

void CScheduler::WriteJobStatusReport(int64_t now) {
  std::vector<const CScheduleProg*> records;
  for (const auto& job : m_jobs) records.push_back(&job.prog);
  const auto lines = BuildJobStatusReport(records, now);
  // With nothing to report, an earlier report file is left as it is.
  if (lines.empty()) return;
  const std::string path = m_strDirectory + kJobStatusFile;
  const std::string text = JobStatusText(lines);
  if (platform::WriteFileAtomic(path, text.data(), text.size()) != 0) {
    Ask(kCantOpenText + path, MessageButtons::kOk, MessageIcon::kError);
    return;
  }
  if (Ask(kStatusQuestion, MessageButtons::kYesNo, MessageIcon::kQuestion) != MessageAnswer::kYes) return;
  const uint32_t code = view(path);
  if (code < 32) Ask(FillArgument(kViewerFailedText, std::to_string(code)), MessageButtons::kOk, MessageIcon::kError);
}

void CScheduler::Tick() {
  // Returning here leaves launchedMinute alone, and minutes that pass while disabled are not made
  // up afterwards.
  if (!m_bEnabled) return;
  const int64_t now = m_clock.Now();
  platform::LocalTime local;
  if (!platform::ToLocalTime(now, local)) return;
  const int64_t minute = LocalMinuteKey(local);
  // Index-based: a message box shown by a failed start may let a message
  // add a job meanwhile.
  for (std::size_t i = 0; i < m_jobs.size(); ++i) {
    if (!IsDue(m_jobs[i].prog, local)) continue;
    // A timer may fire twice in a minute (late after a suspend, or the clock
    // set back), and the hour that daylight saving time repeats shows the
    // same minutes again: a job starts at most once per minute on the clock.
    if (m_jobs[i].launchedMinute == minute) continue;
    // Set before the launch, so a failed start is not tried again in the same minute, nor by a
    // tick that arrives while its message box is open.
    m_jobs[i].launchedMinute = minute;
    Launch(m_jobs[i], now);
  }
}

void CScheduler::Launch(CScheduledJob& job, int64_t now) {
  CScheduleProg& r = job.prog;
  r.m_szLastStarted.Set(FormatLocalTime(now, "%I:%M %p, %B %d, %Y"));
  // A job still marked as started keeps its old end, result and log texts when it is launched
  // again; only the start text changes. From any other state they are cleared, so results of the
  // previous run are not shown for this one.
  if (r.m_nState != platform::JOB_STARTED) {
    r.m_szLastEnded.Set("");
    r.m_szLastResult.Set("");
    r.m_szLogFile.Set("");
    r.m_nState = platform::JOB_STARTED;
  }
  // Saved before the process starts, so the file already says JOB_STARTED if the scheduler ends
  // before the result arrives, and the next Startup can pick the result up.
  Save();
  Changed();
  const uint32_t code = launch({r.m_szProgram.Get(), "-s", r.m_szJobFile.Get()});
  if (code < 32) {
    // In memory until the next save; the row shows it at the next refresh.
    r.m_szLastEnded.Set(platform::kFailedText);
    // Keep this the last use of the job: while the box is open a message may add or remove jobs,
    // after which the reference can be dangling.
    Ask(FillArgument(kStartFailedText, std::to_string(code)), MessageButtons::kOk, MessageIcon::kError);
  }
}

uint32_t CScheduler::HandleMessage(uint32_t message, uint32_t wParam, uint32_t lParam) {
  // Adding a job and taking a result carry no data in the message, so both parameters must hold
  // the key; the content comes from files.
  const bool keyed = wParam == platform::SCHED_MSG_KEY && lParam == platform::SCHED_MSG_KEY;
  switch (message) {
    case platform::WM_SCHED_ADD_JOB:
      if (!keyed) return 0;
      AddJobFromHandOver();
      return 1;
    case platform::WM_SCHED_JOB_RESULT:
      if (!keyed) return 0;
      TakeJobResult();
      return 1;
    case platform::WM_SCHED_REMOVE_JOB:
      // Here lParam carries a one-based row, so only wParam can hold the key. Zero is refused
      // before the subtraction, and lParam 1 removes index 0 without a question.
      if (wParam != platform::SCHED_MSG_KEY || lParam == 0 || lParam > m_jobs.size()) return 0;
      Remove(lParam - 1, false);
      return 1;
    case platform::WM_SCHED_SHOW:
      if (onShow) onShow();
      return 1;
    default:
      return 0;
  }
}

void CScheduler::AddJobFromHandOver() {
  CScheduleProg record;
  // A missing or short file is ignored silently. The file is not deleted after reading, so a
  // second message adds the same record again.
  if (!ReadHandOverRecord(m_strDirectory, record)) return;
  m_jobs.push_back({record});
  Changed();
  Save();
}

void CScheduler::TakeJobResult() {
  JobResult result;
  if (!ReadJobResult(m_strDirectory, result)) {
    Ask(kResultErrorText, MessageButtons::kOk, MessageIcon::kWarning);
    return;
  }
  for (auto& job : m_jobs) {
    CScheduleProg& r = job.prog;
    // One result settles every started job: those with the matching job file become done and the
    // other started ones become lost. Jobs in other states keep their texts.
    if (r.m_nState != platform::JOB_STARTED) continue;
    if (r.m_szJobFile.Get() == result.jobFile) {
      r.m_szLastStarted.Set(result.startText);
      r.m_szLastEnded.Set(result.endText);
      r.m_szLastResult.Set(result.resultText);
      r.m_szLogFile.Set(result.reportFile);
      r.m_nState = platform::JOB_DONE;
    } else {
      r.m_szLastEnded.Set(platform::kUnknownText);
      r.m_szLastResult.Set(platform::kUnknownText);
      r.m_nState = platform::JOB_LOST;
    }
  }
  Save();
  Changed();
}

void CScheduler::Remove(std::size_t index, bool ask) {
  // Checked before asking as well, so that no question is shown for a row that does not exist.
  if (index >= m_jobs.size()) return;
  if (ask && Ask(kRemoveQuestion, MessageButtons::kYesNo, MessageIcon::kQuestion) != MessageAnswer::kYes) return;
  if (index >= m_jobs.size()) return;  // the list may have changed while the question was open
  m_jobs.erase(m_jobs.begin() + static_cast<std::ptrdiff_t>(index));
  Changed();
  Save();
}

void CScheduler::ViewLog(std::size_t index) {
  if (index >= m_jobs.size()) return;
  // Only the state is tested. A job that has not run yet passes its empty log path to the viewer.
  if (m_jobs[index].prog.m_nState == platform::JOB_LOST) {
    Ask(kNoLogText, MessageButtons::kOk, MessageIcon::kError);
    return;
  }
  const uint32_t code = view(m_jobs[index].prog.m_szLogFile.Get());
  if (code < 32) Ask(FillArgument(kViewerFailedText, std::to_string(code)), MessageButtons::kOk, MessageIcon::kError);
}

bool CScheduler::WarnBeforeTerminate() {
  const int64_t now = m_clock.Now();
  for (const auto& job : m_jobs) {
    const CScheduleProg& r = job.prog;
    // Repeating kinds count as pending whatever their state, since another run can follow a
    // finished one.
    bool pending = r.m_nType == platform::SCHED_DAILY || r.m_nType == platform::SCHED_WEEKLY ||
                   r.m_nType == platform::SCHED_MONTHLY;
    if (r.m_nType == platform::SCHED_ONCE && r.m_nState != platform::JOB_DONE) {
      const auto t = MakeLocalTime(r.m_nYear, r.m_nMonth, r.m_nDay, r.m_nHour, r.m_nMinute, 0);
      // A date that cannot be converted is not pending, and neither is a time equal to now.
      pending = t && *t > now;
    }
    if (pending) {
      Ask(kTerminateWarning, MessageButtons::kOk, MessageIcon::kWarning);
      // Stops at the first pending job, so one warning covers the whole list.
      return true;
    }
  }
  return false;
}

}  // namespace kelm32
