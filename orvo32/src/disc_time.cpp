/*
 * Converts between 100 ns file times and local calendar times. Reading goes through Unix seconds
 * to local time and drops the fraction of a second; the way back uses mktime.
 */
#include "disc_time.h"

#include <algorithm>
#include <ctime>

#include "platform/clock.h"

namespace orvo32 {
namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kEpochDifference = 11'644'473'600;  // seconds from 1601 to 1970

}  // namespace

uint64_t NowFileTime() { return platform::NowFileTime(); }

LocalTime FileTimeToLocal(uint64_t fileTime) {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  platform::UnixFromFileTime(fileTime, seconds, nanoseconds);
  platform::LocalTime local;
  LocalTime out;
  // If the platform can't convert the time, the caller gets LocalTime's defaults, 1980-01-01
  // 00:00:00.
  if (!platform::ToLocalTime(seconds, local)) return out;
  out.year = local.year;
  out.month = local.month;
  out.day = local.day;
  out.hour = local.hour;
  out.minute = local.minute;
  out.second = local.second;
  if (out.year < 1900) out = LocalTime{1900, 1, 1, 0, 0, 0};
  if (out.year > 2155) out = LocalTime{2155, 12, 31, 23, 59, 59};
  return out;
}

uint64_t LocalToFileTime(const LocalTime& t) {
  std::tm tm{};
  tm.tm_year = t.year - 1900;
  tm.tm_mon = std::clamp(t.month, 1, 12) - 1;
  tm.tm_mday = std::clamp(t.day, 1, 31);
  tm.tm_hour = std::clamp(t.hour, 0, 23);
  tm.tm_min = std::clamp(t.minute, 0, 59);
  tm.tm_sec = std::clamp(t.second, 0, 59);
  // With -1, mktime itself works out whether daylight saving applies on that date.
  tm.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&tm);
  if (seconds == static_cast<std::time_t>(-1)) return 0;
  // The start of 1970 (seconds = 0) gives 116,444,736,000,000,000 ticks; times before 1601 come
  // out negative and become 0.
  const int64_t ticks = (static_cast<int64_t>(seconds) + kEpochDifference) * kTicksPerSecond;
  return ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
}

}  // namespace orvo32
