// The scheduler's time rules: pure functions of one record and the current
// local time. The scheduler never computes a next run: once a minute it asks
// of every job whether the current minute matches it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/schedule_record.h"

namespace kelm32 {

using platform::CScheduleProg;

// The separator line of the missed-job report (75 underscores, a line end).
inline constexpr const char* kReportSeparator =
    "___________________________________________________________________________\n";
inline constexpr const char* kJobStatusFile = "JobStatus.txt";

// Whether the record is due in the minute of `now` (already broken into local
// fields; weekday 0 = Sunday). Seconds play no part; a kind other than the
// four is never due. A minute that daylight saving time skips never shows on
// the clock, so a job set for it is not due that day.
bool IsDue(const CScheduleProg& record, const platform::LocalTime& now);
bool IsDue(const CScheduleProg& record, int64_t now);

// "Once, 09:30 PM, March 05, 2000", "Daily, 10:00 PM, every Monday, Friday, ",
// "Weekly, 08:00 AM, every Sunday", "Monthly, 08:00 AM, on day 15".
std::string FormatScheduleText(const CScheduleProg& record);

// The time after which runs of the record count as missed: its last-ended
// text (the job report's "month/day/yy h:mm:ss AM" form) when it holds one,
// else its creation time-stamp. Empty when neither gives a time.
std::optional<int64_t> GetReferenceTime(const CScheduleProg& record);

// The lines of the missed-job report for `records` at `now`, framed by the
// first and last line; empty when no record has anything to report.
std::vector<std::string> BuildJobStatusReport(const std::vector<const CScheduleProg*>& records, int64_t now);

// The report's text: every line followed by a line end.
std::string JobStatusText(const std::vector<std::string>& lines);

}  // namespace kelm32
