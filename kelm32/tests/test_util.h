// Shared pieces of the scheduler's tests: a fixed time zone with daylight
// saving time, local times by their fields, and records by their kind.
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

#include "kelm32/local_time.h"
#include "platform/schedule_record.h"

namespace kelm32::test {

// Central European time with its daylight saving rule, spelled as a POSIX
// TZ value so that no zone database is needed: in 2026 the clocks go from
// 02:00 to 03:00 on 29 March and from 03:00 back to 02:00 on 25 October.
inline void UseTestTimeZone() {
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
}

// Also called by At, since test tables are built before any test runs.
inline int64_t At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  static const bool zoneSet = (UseTestTimeZone(), true);
  (void)zoneSet;
  return MakeLocalTime(y, mo, d, h, mi, s).value();
}

inline platform::CScheduleProg Record(int type, int y, int mo, int d, int h, int mi, int weekday = 1) {
  platform::CScheduleProg r;
  r.m_nType = type;
  r.m_nYear = y;
  r.m_nMonth = mo;
  r.m_nDay = d;
  r.m_nHour = h;
  r.m_nMinute = mi;
  r.m_nWeekday = weekday;
  r.m_szName.Set("Arvesta: Weekly");
  r.m_szLastStarted.Set(platform::kNeverText);
  r.m_szLastEnded.Set(platform::kNeverText);
  return r;
}

inline platform::CScheduleProg Daily(int h, int mi, const char* days /* "SMTWTFS", '-' = off */) {
  auto r = Record(platform::SCHED_DAILY, 2026, 1, 1, h, mi);
  r.m_nReserved = 1;
  for (int i = 0; i < 7; ++i) r.m_bDays[i] = days[i] != '-';
  return r;
}

}  // namespace kelm32::test
