/*
 * Turns local times, counts and byte sizes into text. The date and time formatters check no
 * ranges; FormatFileTimeTexts converts a raw file time and vets the date before it calls them.
 */
#include "tavo32/report_text.h"

#include <cstdio>

#include "platform/clock.h"

namespace tavo32 {

std::string FormatDateText(const platform::LocalTime& t) {
  // Keeps two digits for 1900 to 2099: 1999 gives 99, 2026 gives 26.
  const int year = t.year < 2000 ? t.year - 1900 : t.year - 2000;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", t.month, t.day, year);
  return buf;
}

std::string FormatTimeText(const platform::LocalTime& t) {
  // Hours 0 and 12 both leave remainder 0 and show as 12; 13 shows as 1.
  int hour = t.hour % 12;
  if (hour == 0) hour = 12;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", hour, t.minute, t.second, t.hour < 12 ? "AM" : "PM");
  return buf;
}

std::string FormatDateTimeText(const platform::LocalTime& t) {
  return FormatDateText(t) + " " + FormatTimeText(t);
}

std::string FormatThousands(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A comma goes where the digits left are a multiple of three: 1234567 gets them at i = 1 and
    // 4, giving 1,234,567.
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string FormatThousandsSigned(int64_t value) {
  if (value >= 0) return FormatThousands(static_cast<uint64_t>(value));
  // Negating as unsigned keeps the lowest int64_t value defined; its magnitude, 2^63, doesn't fit
  // the signed type.
  return "-" + FormatThousands(0 - static_cast<uint64_t>(value));
}

std::string FormatMegabytes(uint64_t bytes) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02.2f", static_cast<double>(bytes) / 1048576.0);
  return buf;
}

bool FormatFileTimeTexts(uint64_t fileTime, std::string& date, std::string& time) {
  // Cleared first, so every failure leaves both texts empty.
  date.clear();
  time.clear();
  // The system's own conversion refuses file times of 2^63 ticks and more.
  if (fileTime >= 0x8000000000000000ull) return false;
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  platform::UnixFromFileTime(fileTime, seconds, nanoseconds);
  platform::LocalTime t;
  if (!platform::ToLocalTime(seconds, t)) return false;
  // Years before 1900 would come out negative in FormatDateText.
  if (t.year < 1900 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31) return false;
  date = FormatDateText(t);
  time = FormatTimeText(t);
  return true;
}

}  // namespace tavo32
