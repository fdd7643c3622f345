// File times, local time and the time-zone bias.
//
// A FILETIME is the count of 100-nanosecond ticks since 1601-01-01 00:00 UTC.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeEpochOffset = 11644473600;

// A FILETIME of a Unix time; 0 before 1601, the largest FILETIME for a time
// too late for 64 bits of 100 ns ticks.
uint64_t FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds);
// Nanoseconds since 1970 of a Unix time, saturated at the ends of a signed
// 64-bit count (which ends in the year 2262): file times of any year, also
// ones a hostile set gave a file, never overflow.
int64_t UnixNanoseconds(int64_t seconds, int64_t nanoseconds);
void UnixFromFileTime(uint64_t fileTime, int64_t& seconds, uint32_t& nanoseconds);
uint64_t NowFileTime();

// A calendar time in the local time zone.
struct LocalTime {
  int year = 0;    // e.g. 2000
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0, minute = 0, second = 0;
  int weekday = 0; // 0 = Sunday
};

// The local calendar time of `unixSeconds`; false when it cannot be turned
// into a calendar time.
bool ToLocalTime(int64_t unixSeconds, LocalTime& out);
// The seconds since 1970 of a local calendar time (daylight saving time by
// the zone's rules); false when it cannot be represented.
bool FromLocalTime(const LocalTime& local, int64_t& unixSeconds);
// A local calendar time written by the strftime `pattern`; empty when the
// text would not fit 255 bytes.
std::string FormatLocalTime(const LocalTime& local, const char* pattern);
// The current local time.
bool CurrentLocalTime(LocalTime& out);
int64_t NowUnixSeconds();

// Minutes to add to local time to get UTC (west of Greenwich is positive),
// for the time `unixSeconds` (daylight saving time taken into account).
int32_t TimeZoneBiasMinutes(int64_t unixSeconds);

}  // namespace platform
