/*
 * Converts between Unix seconds and local wall-clock fields through the platform layer, and packs
 * a local minute into one integer that can be compared for equality.
 */
#include "kelm32/local_time.h"

#include "kelm32/clock.h"

namespace kelm32 {

int64_t CSystemClock::Now() { return platform::NowUnixSeconds(); }

std::optional<int64_t> MakeLocalTime(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                                     int64_t second) {
  // Guards only the narrowing to int below; a month of 13 passes here and is left to
  // FromLocalTime.
  constexpr int64_t kLimit = 1'000'000;
  for (int64_t v : {year, month, day, hour, minute, second})
    if (v > kLimit || v < -kLimit) return std::nullopt;
  platform::LocalTime local;
  local.year = static_cast<int>(year);
  local.month = static_cast<int>(month);
  local.day = static_cast<int>(day);
  local.hour = static_cast<int>(hour);
  local.minute = static_cast<int>(minute);
  local.second = static_cast<int>(second);
  int64_t t = 0;
  if (!platform::FromLocalTime(local, t)) return std::nullopt;
  return t;
}

std::string FormatLocalTime(int64_t t, const char* pattern) {
  platform::LocalTime local;
  if (!platform::ToLocalTime(t, local)) return {};
  return platform::FormatLocalTime(local, pattern);
}

int64_t LocalMinuteKey(const platform::LocalTime& local) {
  // Widening the year first keeps the whole product in 64 bits. Hour 2, minute 30 contributes 150;
  // seconds are left out.
  return ((((int64_t{local.year} * 13 + local.month) * 32 + local.day) * 24 + local.hour) * 60) + local.minute;
}

}  // namespace kelm32
