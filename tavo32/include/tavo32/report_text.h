// The number, date and time texts that reports, catalogs and set
// descriptions share.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
struct LocalTime;
}

namespace tavo32 {

// "%02d/%02d/%02d": month, day, two-digit year (year - 1900 before 2000,
// year - 2000 from 2000 on).
std::string FormatDateText(const platform::LocalTime& time);
// "%d:%02d:%02d AM" / "PM" on the 12-hour clock (hour 0 reads 12 AM).
std::string FormatTimeText(const platform::LocalTime& time);
// Date, one blank, time: "03/09/00 3:01:04 AM".
std::string FormatDateTimeText(const platform::LocalTime& time);

// Decimal digits grouped in threes from the right with ",": 1,200,000.
std::string FormatThousands(uint64_t value);
std::string FormatThousandsSigned(int64_t value);
// bytes / 1048576 printed "%02.2f": one gibibyte reads 1024.00.
std::string FormatMegabytes(uint64_t bytes);

// The date and time texts of a file time (FILETIME ticks) in local time;
// false (and both texts empty) when it does not convert to a calendar date
// from 1900 with month 1-12 and day 1-31.
bool FormatFileTimeTexts(uint64_t fileTime, std::string& date, std::string& time);

}  // namespace tavo32
