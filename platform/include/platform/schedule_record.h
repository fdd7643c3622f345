// The scheduled-job record and the contract between the main program and the
// scheduler. Both programs read and write the same 2168-byte record, so its
// layout lives here, below both of them.
//
// CScheduleProg, all integers 32-bit little-endian signed, texts 260 bytes
// NUL-terminated (bytes after the terminator are kept as they were read):
//      0  m_nType         0 once, 1 daily, 2 weekly, 3 monthly
//      4  m_nState        0 idle, 1 started, 2 done, 3 lost
//      8  m_szName        "Arvesta: <job title>"
//    268  m_szProgram     the main program to start
//    528  m_szJobFile     the job file it runs
//    788  m_szJobTitle    the job's title (never read by the scheduler)
//   1048  m_szLastStarted
//   1308  m_szLastEnded
//   1568  m_szLastResult
//   1828  m_szLogFile     the job's report
//   2088  m_nYear, m_nMonth, m_nDay, m_nWeekday (1 = Sunday), m_nHour, m_nMinute
//   2112  m_nReserved     1 in daily records
//   2116  m_bDays[7]      daily: Sunday .. Saturday, nonzero = run that day
//   2144  m_nSetYear .. m_nSetSecond  when the job was scheduled (local time)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t kScheduleRecordSize = 2168;
inline constexpr std::size_t kScheduleTextSize = 260;

enum ScheduleKind : int32_t { SCHED_ONCE = 0, SCHED_DAILY = 1, SCHED_WEEKLY = 2, SCHED_MONTHLY = 3 };
enum JobState : int32_t { JOB_IDLE = 0, JOB_STARTED = 1, JOB_DONE = 2, JOB_LOST = 3 };

// The messages the scheduler's endpoint understands: (message, wParam, lParam).
inline constexpr uint32_t WM_SCHED_TRAY = 0x401;
inline constexpr uint32_t WM_SCHED_ADD_JOB = 0x402;
inline constexpr uint32_t WM_SCHED_JOB_RESULT = 0x405;
inline constexpr uint32_t WM_SCHED_SHOW = 0x406;
// Removes the job whose 1-based list position is lParam (wParam =
// SCHED_MSG_KEY); lets the command line remove a job while the scheduler,
// which owns "KELM.DAT", runs.
inline constexpr uint32_t WM_SCHED_REMOVE_JOB = 0x407;
// Carried in both parameters of WM_SCHED_ADD_JOB and WM_SCHED_JOB_RESULT.
inline constexpr uint32_t SCHED_MSG_KEY = 0x4B454C4Du;  // "KELM"

// The scheduler's window title, which also names its endpoint.
inline constexpr const char* kSchedulerTitle = "QOR Arvesta Scheduler";
inline constexpr const char* kScheduleListFile = "KELM.DAT";
inline constexpr const char* kHandOverFile = "KELM.SLR";
inline constexpr const char* kNeverText = "Never";
inline constexpr const char* kUnknownText = "Unknown";
inline constexpr const char* kFailedText = "Failed";

// One text field: 260 raw bytes; the text is everything before the first NUL
// (all 260 bytes when there is none).
struct ScheduleText {
  std::array<char, kScheduleTextSize> bytes{};

  std::string Get() const;
  // Stores `text`, cut to 259 bytes, and its terminator; the bytes after the
  // terminator stay as they were. Returns false when the text was cut.
  bool Set(std::string_view text);
  bool operator==(const ScheduleText&) const = default;
};

struct CScheduleProg {
  int32_t m_nType = SCHED_ONCE;
  int32_t m_nState = JOB_IDLE;
  ScheduleText m_szName;
  ScheduleText m_szProgram;
  ScheduleText m_szJobFile;
  ScheduleText m_szJobTitle;
  ScheduleText m_szLastStarted;
  ScheduleText m_szLastEnded;
  ScheduleText m_szLastResult;
  ScheduleText m_szLogFile;
  int32_t m_nYear = 0;
  int32_t m_nMonth = 0;
  int32_t m_nDay = 0;
  int32_t m_nWeekday = 0;
  int32_t m_nHour = 0;
  int32_t m_nMinute = 0;
  int32_t m_nReserved = 0;
  std::array<int32_t, 7> m_bDays{};
  int32_t m_nSetYear = 0;
  int32_t m_nSetMonth = 0;
  int32_t m_nSetDay = 0;
  int32_t m_nSetHour = 0;
  int32_t m_nSetMinute = 0;
  int32_t m_nSetSecond = 0;

  bool operator==(const CScheduleProg&) const = default;
};

// The record's 2168 bytes, field by field.
void EncodeScheduleRecord(const CScheduleProg& record, uint8_t* out);
// Reads a record from 2168 bytes. Any bytes are a record: the fields carry
// what they hold and the readers of each field check its range.
CScheduleProg DecodeScheduleRecord(const uint8_t* in);

}  // namespace platform
