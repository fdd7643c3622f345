// The scheduler's own texts.
#pragma once

namespace kelm32 {

inline constexpr const char* kVersionText = "Version 1.03";
inline constexpr const char* kAboutTitle = "About QOR Arvesta Scheduler";
inline constexpr const char* kSuspendedTip = "QOR Arvesta Scheduler: Suspended";
// Titles and widths share one index, and the order is that of the five texts in ScheduleRow. A
// change of column must be made in all three, and the window test compares both arrays with the
// list.
inline constexpr const char* kColumnTitles[5] = {"Scheduled program", "Time scheduled to run", "Last started",
                                                 "Last ended", "Last result"};
inline constexpr int kColumnWidths[5] = {200, 250, 150, 150, 150};

// "%1" marks the place that FillArgument fills with a value, so it must survive any rewording.
inline constexpr const char* kStartFailedText = "Failed to run QOR Arvesta program; error code = %1.";
inline constexpr const char* kRemoveQuestion = "Are you sure you want to remove the scheduled program?";
inline constexpr const char* kNoLogText = "No log file is available for the backup job.";
inline constexpr const char* kViewerFailedText = "Failed to launch the NotePad program; error code = %1.";
inline constexpr const char* kStatusQuestion =
    "There is at least one scheduled job which has not been completed!\n\nWould you like to view the job's status?";
// The window test expects this as the last message after Terminate.
inline constexpr const char* kTerminateWarning =
    "Some job(s) is scheduled to perform.\n\nThe computer and QOR Arvesta Scheduler should be left running for the "
    "job(s).";
inline constexpr const char* kResultErrorText = "Getting job report error!\nThe latest job's status is unknown.";
inline constexpr const char* kCantOpenText = "Can't Open file: ";
// main prints this on stderr with the settings' load error, then ends with code 2.
inline constexpr const char* kNotInstalledText =
    "QOR Arvesta is not installed properly. Please install it again.";

}  // namespace kelm32
