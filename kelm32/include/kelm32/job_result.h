// The scheduler's reader of "BackupResult.DAT", which the main program writes
// after every backup: six texts in the class library's archive form, the
// first "QORBackup02", then the job file, the report file, the start, end
// and result texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelm32 {

inline constexpr const char* kResultFileName = "BackupResult.DAT";
inline constexpr const char* kResultSignature = "QORBackup02";
// A result file holds five paths and texts; anything larger is not one.
inline constexpr std::size_t kMaxResultFileBytes = 1u << 20;

struct JobResult {
  std::string jobFile;
  std::string reportFile;
  std::string startText;
  std::string endText;
  std::string resultText;
};

// Reads the result from the file's bytes. False (with `why`, and `out`
// emptied) when the signature is wrong or a text does not fit the bytes.
bool ParseJobResult(const uint8_t* data, std::size_t size, JobResult& out, std::string* why = nullptr);
// Reads "<dir>BackupResult.DAT"; false when it is missing or unreadable.
bool ReadJobResult(const std::string& programDirectory, JobResult& out, std::string* why = nullptr);

}  // namespace kelm32
