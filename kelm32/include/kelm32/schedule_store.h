// The schedule files in the program directory: "KELM.DAT", every job as
// 2168-byte records back to back (no header, no count; a trailing partial
// record is ignored), and "KELM.SLR", the one record the main program hands
// over when a job is scheduled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/schedule_record.h"

namespace kelm32 {

using platform::CScheduleProg;

// Largest "KELM.DAT" read: 100,000 jobs.
inline constexpr std::size_t kMaxScheduleListBytes = 100'000 * platform::kScheduleRecordSize;

enum class LoadStatus {
  kLoaded,   // the file was read (it may have held no whole record)
  kMissing,  // no file: an empty list
  kRefused,  // a file that cannot be read or is larger than the limit; the
             // list is empty, and it must not be saved over
};

// The records of "<dir>KELM.DAT" in file order.
LoadStatus LoadScheduleList(const std::string& programDirectory, std::vector<CScheduleProg>& out,
                            std::string* why = nullptr);
// The records from the file's bytes (any length).
std::vector<CScheduleProg> ParseScheduleList(const uint8_t* data, std::size_t size);
std::vector<uint8_t> ScheduleListBytes(const std::vector<CScheduleProg>& records);

// Writes "<dir>KELM.DAT" beside and renames it over the old file, so a crash
// leaves the old list or the new one. Returns 0 or the write error.
uint32_t SaveScheduleList(const std::string& programDirectory, const std::vector<CScheduleProg>& records,
                          std::string* why = nullptr);

// Reads the hand-over record "<dir>KELM.SLR". False when the file is missing,
// unreadable or shorter than one record (nothing is then added).
bool ReadHandOverRecord(const std::string& programDirectory, CScheduleProg& out, std::string* why = nullptr);
// Parses the hand-over file's bytes: the first record; false when shorter.
bool ParseHandOverRecord(const uint8_t* data, std::size_t size, CScheduleProg& out);
// Writes "<dir>KELM.SLR" beside and renames it; the file is whole and closed
// when this returns 0.
uint32_t WriteHandOverRecord(const std::string& programDirectory, const CScheduleProg& record,
                             std::string* why = nullptr);

// True when "<dir>KELM.DAT" holds at least one whole record (a silent start
// with none ends at once).
bool HasScheduledJobs(const std::string& programDirectory);

}  // namespace kelm32
