// Times of the disc file tree: the system's file times (100 ns ticks since
// 1601-01-01 UTC) and the local broken-down times ISO 9660 records carry.
#pragma once

#include <cstdint>

namespace orvo32 {

struct LocalTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

uint64_t NowFileTime();
// The local time of a file time (years outside 1900-2155 are clamped so that
// an ISO 9660 recording time can hold them).
LocalTime FileTimeToLocal(uint64_t fileTime);
// The file time of a local time (as recording times are read back).
uint64_t LocalToFileTime(const LocalTime& t);

}  // namespace orvo32
