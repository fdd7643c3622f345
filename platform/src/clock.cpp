#include "platform/clock.h"

#include <limits>

#include <cstdlib>
#include <ctime>
#include <mutex>

namespace platform {
namespace {

// With TZ unset the C library looks at /etc/localtime again on every local
// time conversion (one stat each: 15,000 of them for one restore of 2,500
// files). Naming the same zone file in TZ once makes it load the zone a
// single time; a TZ the user set is left as it is.
void LoadTimeZoneOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
  });
}

// The C library's broken-down time of a local calendar time.
tm PartsOf(const LocalTime& local) {
  tm parts{};
  parts.tm_year = local.year - 1900;
  parts.tm_mon = local.month - 1;
  parts.tm_mday = local.day;
  parts.tm_hour = local.hour;
  parts.tm_min = local.minute;
  parts.tm_sec = local.second;
  parts.tm_wday = local.weekday;
  return parts;
}

}  // namespace

uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
  if (seconds < -kFileTimeEpochOffset) return 0;
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const uint64_t s = static_cast<uint64_t>(seconds) + static_cast<uint64_t>(kFileTimeEpochOffset);
  if (s > (kMax - 9'999'999u) / 10'000'000u) return kMax;
  return s * 10'000'000u + nanoseconds / 100u;
}

int64_t UnixNanoseconds(int64_t seconds, int64_t nanoseconds) {
  constexpr int64_t kBillion = 1'000'000'000;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (seconds > (kMax - nanoseconds) / kBillion) return kMax;
  if (seconds < (kMin + kBillion) / kBillion) return kMin;
  return seconds * kBillion + nanoseconds;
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
  LoadTimeZoneOnce();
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
  LoadTimeZoneOnce();
  const time_t t = static_cast<time_t>(unixSeconds);
  tm parts{};
  if (::localtime_r(&t, &parts) == nullptr) return 0;
  return static_cast<int32_t>(-parts.tm_gmtoff / 60);
}

bool FromLocalTime(const LocalTime& local, int64_t& unixSeconds) {
  LoadTimeZoneOnce();
  tm parts = PartsOf(local);
  parts.tm_isdst = -1;  // the zone's own rule decides daylight saving time
  const time_t t = ::mktime(&parts);
  // -1 is also the valid answer for 1969-12-31 23:59:59 UTC.
  if (t == static_cast<time_t>(-1) && !(local.year == 1969 || local.year == 1970)) return false;
  unixSeconds = static_cast<int64_t>(t);
  return true;
}

std::string FormatLocalTime(const LocalTime& local, const char* pattern) {
  const tm parts = PartsOf(local);
  char buffer[256];
  const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &parts);
  return std::string(buffer, n);
}

}  // namespace platform
