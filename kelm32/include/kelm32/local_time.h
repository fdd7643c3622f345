// Local calendar times for the scheduler's rules: building a time from
// record fields (which may hold anything a file held) and formatting times
// with the standard strftime conversions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace kelm32 {

// The local time of the calendar fields, normalised the usual way (the 31st
// of a 30-day month is the 1st of the next), daylight saving time by the
// zone's rules. Empty when a field is so far out of range that no time can
// be built from it (|field| above 1,000,000) or the conversion fails.
std::optional<int64_t> MakeLocalTime(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                                     int64_t second);

// `t` in local time with a strftime pattern; empty when `t` has no calendar time.
std::string FormatLocalTime(int64_t t, const char* pattern);

// A number naming the local minute of `local` (year, month, day, hour,
// minute): equal for two instants that show the same minute on the clock.
int64_t LocalMinuteKey(const platform::LocalTime& local);

}  // namespace kelm32
