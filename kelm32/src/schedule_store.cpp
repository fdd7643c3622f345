/*
 * Stores the schedule list and the single hand-over record as files of fixed-size binary records.
 * Reading takes in the whole file under a size limit and then decodes it; writing encodes
 * everything in memory and replaces the file atomically. The list loader tells a missing file from
 * a failed read, because the scheduler treats the two differently.
 */
#include "kelm32/schedule_store.h"

#include "platform/files.h"

namespace kelm32 {
namespace {

constexpr std::size_t kRecord = platform::kScheduleRecordSize;
// "KELM.SLR" holds one record; anything far larger is not one.
constexpr std::size_t kMaxHandOverBytes = 1u << 20;

}  // namespace

std::vector<CScheduleProg> ParseScheduleList(const uint8_t* data, std::size_t size) {
  std::vector<CScheduleProg> records;
  records.reserve(size / kRecord);
  // A partial record at the end is dropped: with 2168-byte records, 5000 bytes give two records
  // and the last 664 bytes are ignored.
  for (std::size_t at = 0; at + kRecord <= size; at += kRecord) records.push_back(platform::DecodeScheduleRecord(data + at));
  return records;
}

std::vector<uint8_t> ScheduleListBytes(const std::vector<CScheduleProg>& records) {
  std::vector<uint8_t> bytes(records.size() * kRecord);
  for (std::size_t i = 0; i < records.size(); ++i) platform::EncodeScheduleRecord(records[i], bytes.data() + i * kRecord);
  return bytes;
}

LoadStatus LoadScheduleList(const std::string& dir, std::vector<CScheduleProg>& out, std::string* why) {
  out.clear();
  const std::string path = dir + platform::kScheduleListFile;
  std::vector<uint8_t> bytes;
  const uint32_t rc = platform::ReadWholeFile(path, bytes, kMaxScheduleListBytes, why);
  // A missing file is an ordinary empty start, which may be saved over; any other error is
  // kRefused, which makes the scheduler stop saving.
  if (rc == platform::kErrFileNotFound) return LoadStatus::kMissing;
  if (rc != 0) return LoadStatus::kRefused;
  out = ParseScheduleList(bytes.data(), bytes.size());
  return LoadStatus::kLoaded;
}

uint32_t SaveScheduleList(const std::string& dir, const std::vector<CScheduleProg>& records, std::string* why) {
  return platform::WriteFileAtomic(dir + platform::kScheduleListFile, ScheduleListBytes(records), 0600, why);
}

bool ParseHandOverRecord(const uint8_t* data, std::size_t size, CScheduleProg& out) {
  // Longer input is accepted, and only its first record is decoded.
  if (size < kRecord) return false;
  out = platform::DecodeScheduleRecord(data);
  return true;
}

bool ReadHandOverRecord(const std::string& dir, CScheduleProg& out, std::string* why) {
  std::vector<uint8_t> bytes;
  if (platform::ReadWholeFile(dir + platform::kHandOverFile, bytes, kMaxHandOverBytes, why) != 0) return false;
  if (!ParseHandOverRecord(bytes.data(), bytes.size(), out)) {
    if (why) *why = "the file holds " + std::to_string(bytes.size()) + " bytes, less than one record";
    return false;
  }
  return true;
}

uint32_t WriteHandOverRecord(const std::string& dir, const CScheduleProg& record, std::string* why) {
  std::vector<uint8_t> bytes(kRecord);
  platform::EncodeScheduleRecord(record, bytes.data());
  return platform::WriteFileAtomic(dir + platform::kHandOverFile, bytes, 0600, why);
}

bool HasScheduledJobs(const std::string& dir) {
  std::vector<uint8_t> bytes;
  // Only the size matters; a file too large to read still holds jobs.
  const uint32_t rc = platform::ReadWholeFile(dir + platform::kScheduleListFile, bytes, kMaxScheduleListBytes);
  if (rc == platform::kErrFileNotFound) return false;
  // Any other read error counts as jobs too, while a file shorter than one record counts as none,
  // just as ParseScheduleList would return none for it.
  return rc != 0 || bytes.size() >= kRecord;
}

}  // namespace kelm32
