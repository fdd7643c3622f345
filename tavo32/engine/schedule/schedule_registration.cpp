/*
 * Turns the open job and the user's timing answers into a schedule record and passes it to a
 * separate scheduler process. CheckSchedulable decides whether the job may be scheduled,
 * BuildScheduleRecord settles the moment and fills the record, and HandOverSchedule writes it to a
 * file, then signals the scheduler, starting that program if the first message does not get
 * through. Nothing is remembered between calls. The file has to be written before the message goes
 * out, because the message itself carries nothing but a key.
 */
#include "tavo32/schedule_registration.h"

#include "platform/files.h"
#include "platform/host.h"
#include "platform/ipc_endpoint.h"
#include "platform/process.h"
#include "tavo32/backup_start.h"
#include "tavo32/job_document.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace tavo32 {

// The save callback runs last, so a job with a bad name or an empty selection is refused before
// anything is saved. An empty callback skips the step, and a failed save returns false with no
// message from here.
bool CheckSchedulable(const CTavo32Doc& doc, platform::CHost& host, const std::function<bool()>& save) {
  if (doc.m_strBackupFileName.empty() || doc.m_strBackupFileName.size() > 64) {
    host.Show(kBadBackupNameText, platform::MessageButtons::kOk, platform::MessageIcon::kError);
    return false;
  }
  if (doc.m_selected.IsEmpty()) {
    host.Show(kNothingToBackUpText, platform::MessageButtons::kOk, platform::MessageIcon::kInformation);
    return false;
  }
  if (save && !save()) return false;
  return true;
}

// Returns false when fewer than two numbers are found, but hour may already be overwritten by
// then. Ranges are not checked here; BuildScheduleRecord does that through ValidMoment.
bool ReadScheduleTime(const std::string& text, int& hour, int& minute) {
  char marker[32] = {};
  // The %31s conversion skips blanks, so "1:30pm" and "1:30 PM" read alike, and its width leaves
  // room for the NUL in marker. Text without a marker is taken as a 24-hour time.
  const int n = std::sscanf(text.c_str(), "%d:%d%31s", &hour, &minute, marker);
  if (n < 2) return false;
  // Noon and midnight are the special cases: 1:30pm becomes 13:30, 12:15pm stays 12:15, and
  // 12:05am becomes 0:05.
  if ((marker[0] == 'p' || marker[0] == 'P') && hour != 12) hour += 12;
  if (hour == 12 && (marker[0] == 'a' || marker[0] == 'A')) hour = 0;
  return true;
}

// Takes the chosen weekday in the current week and moves it a week towards the middle of the
// month, so the result never leaves the month. On the 10th, a Wednesday (3), choosing Friday (5)
// gives 12, then 19; on the 20th, a Wednesday, choosing Monday (1) gives 18, then 11.
int WeeklyDay(int today, int todayWeekday, int selected) {
  const int day = today + selected - todayWeekday;
  return day <= 15 ? day + 7 : day - 7;
}

namespace {

bool ValidMoment(int year, int month, int day, int hour, int minute) {
  platform::LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  int64_t seconds = 0;
  // The bounds are tested before FromLocalTime runs, so it receives limited values. The hour and
  // minute bounds are wide, which leaves the finer verdict to that call.
  return year >= 1900 && year < 100000 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour > -100000 &&
         hour < 100000 && minute > -100000 && minute < 100000 && platform::FromLocalTime(t, seconds);
}

bool SetPath(platform::ScheduleText& field, const std::string& text, const char* what, std::string* why) {
  if (field.Set(text)) return true;
  if (why) *why = std::string(what) + " is longer than 259 bytes: " + text;
  return false;
}

}  // namespace

// Assigns out only on success; a path that does not fit returns false and leaves it untouched. An
// unusable time is no error, as the record then takes the current moment.
bool BuildScheduleRecord(const CTavo32Doc& doc, const ScheduleAnswers& a, const platform::LocalTime& now,
                         const std::string& installDirectory, platform::CScheduleProg& out, std::string* why) {
  int hour = now.hour, minute = now.minute;
  if (!ReadScheduleTime(a.timeText, hour, minute)) hour = -1;  // fails the check below
  // now.weekday counts from 0 but the record stores weekdays from 1, hence the + 1 here and in the
  // weekly case.
  int year = now.year, month = now.month, day = now.day, weekday = now.weekday + 1;
  switch (a.kind) {
    case platform::SCHED_ONCE:
      year = a.year;
      month = a.month;
      day = a.day;
      break;
    case platform::SCHED_WEEKLY:
      day = WeeklyDay(now.day, now.weekday, a.weekday);
      weekday = a.weekday + 1;
      break;
    case platform::SCHED_MONTHLY:
      day = a.day;
      break;
    default:
      break;
  }
  // All six values are replaced together, so the record never mixes a chosen date with the current
  // time or weekday.
  if (hour < 0 || !ValidMoment(year, month, day, hour, minute)) {
    year = now.year;
    month = now.month;
    day = now.day;
    hour = now.hour;
    minute = now.minute;
    weekday = now.weekday + 1;
  }
  platform::CScheduleProg r;  // every byte zero
  r.m_nType = a.kind;
  r.m_nState = platform::JOB_IDLE;
  r.m_szName.Set(std::string(kScheduleNamePrefix) + " " + doc.m_strTitle);
  if (!SetPath(r.m_szProgram, installDirectory + "tavo32", "the program path", why) ||
      !SetPath(r.m_szJobFile, doc.m_strPathName, "the job file path", why))
    return false;
  r.m_szJobTitle.Set(doc.m_strTitle);
  r.m_szLastStarted.Set(platform::kNeverText);
  r.m_szLastEnded.Set(platform::kNeverText);
  r.m_nYear = year;
  r.m_nMonth = month;
  r.m_nDay = day;
  r.m_nWeekday = weekday;
  r.m_nHour = hour;
  r.m_nMinute = minute;
  if (a.kind == platform::SCHED_DAILY) {
    r.m_nReserved = 1;
    r.m_bDays = a.days;
  }
  r.m_nSetYear = now.year;
  r.m_nSetMonth = now.month;
  r.m_nSetDay = now.day;
  r.m_nSetHour = now.hour;
  r.m_nSetMinute = now.minute;
  r.m_nSetSecond = now.second;
  out = r;
  return true;
}

bool RegisterSchedulerAutostart(const std::string& schedulerPath) {
  std::string config = platform::GetEnv("XDG_CONFIG_HOME");
  // Without XDG_CONFIG_HOME the desktop convention is the .config folder in the home directory.
  if (config.empty()) config = platform::GetEnv("HOME") + "/.config";
  const std::string folder = config + "/autostart";
  if (!platform::MakeFolders(folder)) return false;
  // The desktop entry quotes the path (Exec rules: \, ", ` and $ escaped).
  std::string quoted;
  for (char c : schedulerPath) {
    // The text is unescaped twice, first as a desktop-file string and then as a quoted Exec
    // argument. One backslash is therefore written as four, and a dollar sign gets two backslashes
    // before it.
    if (c == '\\') quoted += "\\\\\\\\";
    else if (c == '"' || c == '`' || c == '$') quoted += std::string("\\\\") + c;
    else quoted += c;
  }
  const std::string text = "[Desktop Entry]\nType=Application\nName=QOR Arvesta Scheduler\nExec=\"" + quoted +
                           "\" -s\nX-GNOME-Autostart-enabled=true\n";
  return platform::WriteFileAtomic(folder + "/kelm32.desktop", text.data(), text.size(), 0600) == 0;
}

HandOverOutcome HandOverSchedule(const std::string& programDirectory, const platform::CScheduleProg& record,
                                 const std::string& schedulerPath, platform::CHost& host) {
  HandOverOutcome out;
  std::vector<uint8_t> bytes(platform::kScheduleRecordSize);
  platform::EncodeScheduleRecord(record, bytes.data());
  // A failed write is noted in out.written but does not stop the message from being sent.
  out.written = platform::WriteFileAtomic(programDirectory + platform::kHandOverFile, bytes) == 0;
  auto send = [] {
    return platform::SendEndpointMessage(platform::kSchedulerTitle, platform::WM_SCHED_ADD_JOB,
                                         platform::SCHED_MSG_KEY, platform::SCHED_MSG_KEY);
  };
  if (send()) {
    out.delivered = true;
    return out;
  }
  const uint32_t code = platform::StartProcess({schedulerPath});
  // Codes below 32 are treated as start failures and shown to the user in place of %1. The text
  // must contain %1, or replace throws.
  if (code < 32) {
    std::string text = kSchedulerStartFailedText;
    text.replace(text.find("%1"), 2, std::to_string(code));
    host.Show(text, platform::MessageButtons::kOk, platform::MessageIcon::kError);
  } else {
    out.started = true;
  }
  // The new scheduler opens its endpoint once it has read its list.
  for (int i = 0; out.started && i < 100 && !out.delivered; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    out.delivered = send();
  }
  return out;
}

bool NotifySchedulerOfResult() {
  return platform::SendEndpointMessage(platform::kSchedulerTitle, platform::WM_SCHED_JOB_RESULT,
                                       platform::SCHED_MSG_KEY, platform::SCHED_MSG_KEY);
}

// The program name is appended directly, so ExecutableDirectory has to end with a separator.
std::string TavoProgramPath() { return platform::ExecutableDirectory() + "tavo32"; }
std::string SchedulerProgramPath() { return platform::ExecutableDirectory() + "kelm32"; }

}  // namespace tavo32
