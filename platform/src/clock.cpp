#include "platform/clock.h"

#include <ctime>

namespace platform {

uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
  const int64_t s = seconds + kFileTimeEpochOffset;
  if (s < 0) return 0;
  return static_cast<uint64_t>(s) * 10'000'000u + nanoseconds / 100u;
}

void UnixFromFileTime(uint64_t fileTime, int64_t& seconds, uint32_t& nanoseconds) {
  seconds = static_cast<int64_t>(fileTime / 10'000'000u) - kFileTimeEpochOffset;
  nanoseconds = static_cast<uint32_t>(fileTime % 10'000'000u) * 100u;
}

uint64_t NowFileTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return FileTimeFromUnix(ts.tv_sec, static_cast<uint32_t>(ts.tv_nsec));
}

int64_t NowUnixSeconds() { return static_cast<int64_t>(::time(nullptr)); }

bool ToLocalTime(int64_t unixSeconds, LocalTime& out) {
  const time_t t = static_cast<time_t>(unixSeconds);
  tm parts{};
  if (::localtime_r(&t, &parts) == nullptr) return false;
  out.year = parts.tm_year + 1900;
  out.month = parts.tm_mon + 1;
  out.day = parts.tm_mday;
  out.hour = parts.tm_hour;
  out.minute = parts.tm_min;
  out.second = parts.tm_sec;
  out.weekday = parts.tm_wday;
  return true;
}

bool CurrentLocalTime(LocalTime& out) { return ToLocalTime(NowUnixSeconds(), out); }

int32_t TimeZoneBiasMinutes(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  tm parts{};
  if (::localtime_r(&t, &parts) == nullptr) return 0;
  return static_cast<int32_t>(-parts.tm_gmtoff / 60);
}

}  // namespace platform
