/*
 * Answers three questions about a schedule record: whether it is due in a given local minute, how
 * it reads as text, and from which moment missed runs are counted. Due checks compare wall-clock
 * fields directly, while the text and the reference time go through MakeLocalTime and must cope
 * with a date that does not convert.
 */
#include "kelm32/trigger.h"

#include "kelm32/local_time.h"

#include <cstdio>
#include <cstring>

namespace kelm32 {
namespace {

constexpr const char* kKindWords[] = {"Once", "Daily", "Weekly", "Monthly"};
constexpr const char* kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

bool SameMinute(const CScheduleProg& r, const platform::LocalTime& now) {
  return now.hour == r.m_nHour && now.minute == r.m_nMinute;
}

}  // namespace

bool IsDue(const CScheduleProg& r, const platform::LocalTime& now) {
  switch (r.m_nType) {
    case platform::SCHED_ONCE:
      return now.year == r.m_nYear && now.month == r.m_nMonth && now.day == r.m_nDay && SameMinute(r, now);
    case platform::SCHED_DAILY:
      // The range check protects the index into m_bDays, where 0 is Sunday.
      return SameMinute(r, now) && now.weekday >= 0 && now.weekday < 7 && r.m_bDays[now.weekday] != 0;
    case platform::SCHED_WEEKLY:
      // The record counts weekdays from 1 while the clock counts from 0, so a Sunday job stores 1.
      return now.weekday + 1 == r.m_nWeekday && SameMinute(r, now);
    case platform::SCHED_MONTHLY:
      // Day 31 is not due at all in a month of 30 days; it is not moved to the last day.
      return now.day == r.m_nDay && SameMinute(r, now);
    default:
      return false;
  }
}

bool IsDue(const CScheduleProg& record, int64_t now) {
  platform::LocalTime local;
  return platform::ToLocalTime(now, local) && IsDue(record, local);
}

std::string FormatScheduleText(const CScheduleProg& r) {
  // Keeps an unknown kind from indexing past kKindWords.
  if (r.m_nType < 0 || r.m_nType > 3) return "Kind " + std::to_string(r.m_nType);
  std::string text = std::string(kKindWords[r.m_nType]) + ", ";
  const auto t = MakeLocalTime(r.m_nYear, r.m_nMonth, r.m_nDay, r.m_nHour, r.m_nMinute, 0);
  if (!t) return text + "(no valid time)";
  switch (r.m_nType) {
    case platform::SCHED_ONCE:
      return text + FormatLocalTime(*t, "%I:%M %p, %B %d, %Y");
    case platform::SCHED_DAILY:
      text += FormatLocalTime(*t, "%I:%M %p") + ", every ";
      for (int d = 0; d < 7; ++d)
        if (r.m_bDays[d] != 0) text += std::string(kDayNames[d]) + ", ";
      return text;
    case platform::SCHED_WEEKLY:
      // The weekday word comes from the stored date, whereas IsDue compares m_nWeekday, so the two
      // have to agree.
      return text + FormatLocalTime(*t, "%I:%M %p, every %A");
    default:
      return text + FormatLocalTime(*t, "%I:%M %p, on day %d");
  }
}

std::optional<int64_t> GetReferenceTime(const CScheduleProg& r) {
  const std::string ended = r.m_szLastEnded.Get();
  int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
  char marker[261] = {};
  bool fromEnd = false;
  if (ended != platform::kNeverText && ended != platform::kUnknownText) {
    // All seven conversions must succeed. "06/20/26 9:31:00 PM" gives 6, 20, 26, 9, 31, 0 and
    // "PM"; the width 260 leaves room for the terminator in marker.
    fromEnd = std::sscanf(ended.c_str(), "%d/%d/%d%d:%d:%d%260s", &month, &day, &year, &hour, &minute, &second,
                          marker) == 7;
    if (fromEnd) {
      // 9 PM becomes 21, 12 PM stays 12 and 12 AM becomes 0.
      if ((marker[0] == 'p' || marker[0] == 'P') && hour != 12) hour += 12;
      if ((marker[0] == 'a' || marker[0] == 'A') && hour == 12) hour = 0;
    }
  }
  if (!fromEnd) {
    // Also the reference when the last-ended text is no time at all (empty,
    // "Failed"): the job counts as missed from when it was scheduled.
    year = r.m_nSetYear;
    month = r.m_nSetMonth;
    day = r.m_nSetDay;
    hour = r.m_nSetHour;
    minute = r.m_nSetMinute;
    second = r.m_nSetSecond;
  }
  if (day < 1 || day > 31) day = 1;
  if (month < 1 || month > 12) month = 1;
  int64_t y = year;
  // Two-digit years pivot at 36: 26 becomes 2026, 36 becomes 2036 and 37 becomes 1937.
  if (y < 1900) y += y <= 36 ? 2000 : 1900;
  return MakeLocalTime(y, month, day, hour, minute, second);
}

std::string JobStatusText(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

}  // namespace kelm32
