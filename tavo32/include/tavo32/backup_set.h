// The records of a backup set: the typed, packed catalog records that follow
// the stored file data in the backup file of every disc, and the 6-byte packed
// time they carry.
//
// Every record starts with the 74-byte record header. Records are packed and
// little-endian with most fields at odd offsets, so they are encoded and
// decoded field by field into byte buffers, never through packed structs.
// Positions are 64-bit values written as two 32-bit words with the high word
// 0. docs/formats/backup-set.md describes the layout byte by byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {
struct LocalTime;
}

namespace tavo32 {

inline constexpr std::size_t kRecordHeaderSize = 74;
inline constexpr std::size_t kSetStartRecordSize = 158;
inline constexpr std::size_t kDirectoryRecordSize = 110;
inline constexpr std::size_t kFileRecordSize = 114;
inline constexpr std::size_t kDataAreaRecordSize = 82;
inline constexpr std::size_t kLinkRecordSize = 82;
inline constexpr std::size_t kSetEndRecordSize = 142;

inline constexpr uint16_t kSetMarker = 0x8888;
inline constexpr uint8_t kFormatByte1 = 2;
// The disc byte of a directory node, which directories keep.
inline constexpr uint8_t kDirectoryDiscByte = 232;
inline constexpr uint32_t kUnknownIconIndex = 3;
// The icon index that marks a registry file of the set.
inline constexpr uint32_t kRegistryIconIndex = 0xFFFFFFFF;

// The four-letter record types, compared over exactly four bytes.
enum class RecordType { kUnknown, kSetStart, kDirectory, kFile, kSetEnd, kDataArea, kLink };
// "SSET", "DIRB", "FILE", "ESET", "DLBA", "LINK".
std::string_view SignatureOf(RecordType type);
// The type of the record whose first four bytes are `bytes`.
RecordType RecordTypeOf(const uint8_t* bytes);

// A moment as the set stores it: a 48-bit big-endian bit field of (from the
// most significant bit) 3 zero bits, year 16, month 4, weekday 3 (0 =
// Sunday), day 5, hour 5, minute 6, second 6. Milliseconds are not kept.
struct PackedTime {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t weekday = 0;
  uint8_t day = 0;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;

  // value = year*2^29 + month*2^25 + weekday*2^22 + day*2^17 + hour*2^12 + minute*2^6 + second
  uint64_t Value() const;
  static PackedTime FromValue(uint64_t value);
  void Encode(uint8_t* out) const;  // 6 bytes, most significant first
  static PackedTime Decode(const uint8_t* in);
  bool operator==(const PackedTime&) const = default;
};

PackedTime PackTime(const platform::LocalTime& time);
// The UTC calendar time of `unixSeconds`, packed (the set's backup time).
PackedTime PackUtcTime(int64_t unixSeconds);
// A file time (FILETIME ticks) turned into local time and packed; all zero
// when it has no calendar time.
PackedTime PackLocalFileTime(uint64_t fileTime);
// The way back: a file time (UTC FILETIME) from a packed set time; `local`
// when the packed time is local time (the set's LocalTimes 1). 0 when it has
// no calendar time.
uint64_t FileTimeOfPacked(const PackedTime& packed, bool local);

// The set description: "<set name> on MM/DD/YY at H:MM:SS AM" in local time.
std::string MakeSetDescription(std::string_view setName, const platform::LocalTime& time);

// The fields of the 74-byte header that some records use; the others are 0.
struct RecordHeader {
  RecordType type = RecordType::kUnknown;
  uint64_t nextRecordOffset = 0;  // FILE: position after this record and its path
  uint64_t originalSize = 0;      // FILE: size before compression
  uint64_t dataOffset = 0;        // FILE: first stored byte on this disc; DIRB: this record
  uint32_t storedBytes = 0;       // FILE: stored bytes of the part on this disc
  uint8_t discNumber = 0;         // FILE: disc of the part; DIRB: 232
  uint8_t partNumber = 0;         // FILE: 1 = the file starts on this disc
  uint32_t totalStoredBytes = 0;  // FILE: all parts when the file continued, else 0
  uint32_t iconIndex = 0;         // FILE, DIRB

  void Encode(uint8_t* out) const;  // 74 bytes
  static RecordHeader Decode(const uint8_t* in);
};

// "SSET", 158 bytes, followed by the set name and the description texts.
struct SetStartRecord {
  uint16_t compressionLevel = 0;
  uint16_t setMarker = kSetMarker;
  uint16_t discNumber = 0;
  uint16_t setNameLength = 0;     // NUL included
  uint16_t descriptionLength = 0; // NUL included
  uint16_t setNameLength2 = 0;    // the same as setNameLength; readers skip the name by it
  uint32_t setOffset = 0;         // position of this record
  PackedTime backupTime;          // UTC
  uint8_t formatByte1 = kFormatByte1;
  uint8_t localTimes = 1;         // 1: file times in the records are local times
  int32_t timeZoneBias = 0;       // minutes, UTC = local + bias

  void Encode(uint8_t* out) const;
  // False when the signature is not "SSET" (nothing else is checked).
  static bool Decode(const uint8_t* in, SetStartRecord& out);
};

// The attributes and times shared by directory and file records.
struct ItemTimes {
  PackedTime write;
  PackedTime creation;
  PackedTime backup;
  PackedTime access;
};

// "DIRB", 110 bytes, followed by the directory's full path.
struct DirectoryRecord {
  RecordHeader header;  // dataOffset = position of this record, discNumber, iconIndex
  uint32_t attributes = 0;
  ItemTimes times;
  uint32_t directoryNumber = 0;
  uint16_t pathLength = 0;  // NUL included

  void Encode(uint8_t* out) const;
  static bool Decode(const uint8_t* in, DirectoryRecord& out);
};

// "FILE", 114 bytes, followed by the file's full path.
struct FileRecord {
  RecordHeader header;
  uint32_t attributes = 0;
  ItemTimes times;
  uint32_t directoryNumber = 0;
  uint32_t fileNumber = 0;
  uint16_t pathLength = 0;  // NUL included

  void Encode(uint8_t* out) const;
  static bool Decode(const uint8_t* in, FileRecord& out);
};

// "DLBA", 82 bytes (Data Format 2).
struct DataAreaRecord {
  uint32_t dataStartLba = 0;
  uint32_t dataSize = 0;

  void Encode(uint8_t* out) const;
  static bool Decode(const uint8_t* in, DataAreaRecord& out);
};

// "LINK", 82 bytes (Data Format 2): one address range the recorder skipped.
struct LinkRecord {
  uint32_t firstLba = 0;
  uint32_t lastLba = 0;

  void Encode(uint8_t* out) const;
  static bool Decode(const uint8_t* in, LinkRecord& out);
};

// "ESET", 142 bytes, always the last bytes of the backup file.
struct SetEndRecord {
  uint16_t compressionLevel = 0;
  uint32_t setOffset = 0;  // position of this disc's set start record
  uint16_t discNumber = 0;
  uint16_t lastDisc = 0;   // 1 on the disc that ends the set
  PackedTime backupTime;
  uint32_t dataAreaRecordOffset = 0;  // Data Format 2
  uint16_t linkWordCount = 0;         // Data Format 2: twice the link records
  uint8_t linkMode = 0;               // 1 for Data Format 2

  void Encode(uint8_t* out) const;
  static bool Decode(const uint8_t* in, SetEndRecord& out);
};

}  // namespace tavo32
