// Scheduling a job from either front end: the checks of the job, the reading
// of the answers (kind, time text, date), the record handed to the scheduler
// through "KELM.SLR", finding or starting the scheduler, and the log-on
// registration. Also the note to the scheduler after every backup.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/schedule_record.h"

namespace platform {
class CHost;
}

namespace tavo32 {

class CTavo32Doc;

inline constexpr const char* kScheduleNamePrefix = "Arvesta:";
inline constexpr const char* kScheduledInfoText =
    "In order for the scheduled Backup working properly, please close this Backup program and insert a media with "
    "enough free space into the target drive.";
inline constexpr const char* kSchedulerStartFailedText = "Failed to launch the Scheduler program; error code = %1.";
inline constexpr const char* kSelectDaysText = "Please select day(s) to backup";

// Checks before the setup: a valid backup file name, something selected, and
// no unsaved changes (`save` saves them; false stops without a message; empty:
// the job has none). Shows the reason and returns false when the job cannot
// be scheduled.
bool CheckSchedulable(const CTavo32Doc& doc, platform::CHost& host, const std::function<bool()>& save = {});

// Reads a time typed as "h:mm AM" / "h:mm pm" (12-hour clock: 12 AM is 0,
// 12 PM is 12) or, without a marker, as a 24-hour "hh:mm". False when the
// text does not begin with two numbers.
bool ReadScheduleTime(const std::string& text, int& hour, int& minute);

// The day of the current month that falls on the weekday `selected` (0 =
// Sunday) near `today`, whose weekday is `todayWeekday` (0 = Sunday).
int WeeklyDay(int today, int todayWeekday, int selected);

// The answers of the setup.
struct ScheduleAnswers {
  int kind = platform::SCHED_ONCE;
  std::string timeText;           // "9:30 PM" or "21:30"
  int year = 0, month = 0, day = 0;  // Once: all three; Monthly: day
  int weekday = 0;                // Weekly: 0 = Sunday .. 6
  std::array<int32_t, 7> days{1, 1, 1, 1, 1, 1, 1};  // Daily: Sunday .. Saturday
};

// The zero-filled record of a job at local time `now`. An impossible date or
// time (the conversion fails, a year before 1900, a month or day out of
// range) is replaced by `now`. `installDirectory` holds the main program.
// False with `why` when a path does not fit its 260-byte field.
bool BuildScheduleRecord(const CTavo32Doc& doc, const ScheduleAnswers& answers, const platform::LocalTime& now,
                         const std::string& installDirectory, platform::CScheduleProg& out,
                         std::string* why = nullptr);

// Writes "$XDG_CONFIG_HOME/autostart/kelm32.desktop" starting the scheduler
// silently at log-on. False when it cannot be written (nothing is reported).
bool RegisterSchedulerAutostart(const std::string& schedulerPath);

struct HandOverOutcome {
  bool written = false;    // "KELM.SLR" was written
  bool started = false;    // the scheduler was started
  bool delivered = false;  // the scheduler took the message
};

// Writes "KELM.SLR" (whole and closed), finds the scheduler's endpoint
// (starting `schedulerPath` and looking again when none answers), and sends
// WM_SCHED_ADD_JOB. A start that fails shows its code.
HandOverOutcome HandOverSchedule(const std::string& programDirectory, const platform::CScheduleProg& record,
                                 const std::string& schedulerPath, platform::CHost& host);

// Tells a running scheduler that "BackupResult.DAT" was written. False when
// none answers.
bool NotifySchedulerOfResult();

// Where the programs lie: the folder of the running executable.
std::string TavoProgramPath();
std::string SchedulerProgramPath();

}  // namespace tavo32
