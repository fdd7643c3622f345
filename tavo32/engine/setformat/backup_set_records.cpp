/*
 * Converts the records of a backup set, and the timestamps in them, to and from their fixed byte
 * layout. Each record starts with a four-letter signature: the encoders write it into zeroed
 * bytes, and the decoders of complete records refuse input that carries another one. Directory and
 * file records build on the common header and add their own fields behind it. Timestamps pass
 * through PackedTime, which is filled from local, UTC or file time and can be turned back into
 * file time. The functions share no changing state, but each Encode and Decode pair must keep the
 * same offsets.
 */
#include <cstring>

#include "platform/byte_order.h"
#include "platform/clock.h"
#include "tavo32/backup_set.h"
#include "tavo32/report_text.h"

namespace tavo32 {
namespace {

// Indexed by the numeric value of RecordType in both directions, so the order must follow that
// enumeration.
constexpr const char* kSignatures[] = {"", "SSET", "DIRB", "FILE", "ESET", "DLBA", "LINK"};

// Starts a record of `size` bytes: all zero, then the signature.
void Begin(uint8_t* out, std::size_t size, RecordType type) {
  // Clearing first makes the gaps between fields zero, so the encoders need to write only the
  // fields they know.
  std::memset(out, 0, size);
  std::memcpy(out, SignatureOf(type).data(), 4);
}

// Howard Hinnant's days-to-civil conversion (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Moves day 0 to 1 March of year 0. With years starting in March, the leap day comes last and
  // month lengths follow a regular pattern.
  z += 719468;
  // Rounds down for negative values too, so dates before that origin fall into the right 400-year
  // era of 146097 days.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Five months from March span 153 days, which gives a month number counted from March. Day 0 of
  // the Unix count ends up with doy 306, so mp is 10, and the result is 1 January 1970.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February belong to the year that began the previous March.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Undoes the same shift. For 1 March 2000 the era is 5 and doe is 0, so the result is 730485 -
  // 719468 = 11017 days.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Four times of six bytes each fill 24 bytes. In directory and file records they run from 0x4E up
// to the directory number at 0x66.
void EncodeTimes(uint8_t* p, const ItemTimes& t) {
  t.write.Encode(p);
  t.creation.Encode(p + 6);
  t.backup.Encode(p + 12);
  t.access.Encode(p + 18);
}
ItemTimes DecodeTimes(const uint8_t* p) {
  ItemTimes t;
  t.write = PackedTime::Decode(p);
  t.creation = PackedTime::Decode(p + 6);
  t.backup = PackedTime::Decode(p + 12);
  t.access = PackedTime::Decode(p + 18);
  return t;
}

}  // namespace

std::string_view SignatureOf(RecordType type) { return kSignatures[static_cast<int>(type)]; }

// Compares four bytes, so the input must have at least that many. No match gives kUnknown, which
// ends the record walks in the catalog reader.
RecordType RecordTypeOf(const uint8_t* bytes) {
  for (int i = 1; i <= 6; ++i)
    if (std::memcmp(bytes, kSignatures[i], 4) == 0) return static_cast<RecordType>(i);
  return RecordType::kUnknown;
}

// Packs the fields into 45 bits, with seconds lowest and the year from bit 29. The masks stop an
// oversized field from spilling into its neighbour. The weekday sits above the day, so comparing
// two values does not order dates within a month: Sunday the 7th is below Saturday the 6th.
uint64_t PackedTime::Value() const {
  return (static_cast<uint64_t>(year) << 29) | (static_cast<uint64_t>(month & 0xF) << 25) |
         (static_cast<uint64_t>(weekday & 0x7) << 22) | (static_cast<uint64_t>(day & 0x1F) << 17) |
         (static_cast<uint64_t>(hour & 0x1F) << 12) | (static_cast<uint64_t>(minute & 0x3F) << 6) |
         static_cast<uint64_t>(second & 0x3F);
}

PackedTime PackedTime::FromValue(uint64_t v) {
  PackedTime t;
  t.year = static_cast<uint16_t>(v >> 29);
  t.month = static_cast<uint8_t>((v >> 25) & 0xF);
  t.weekday = static_cast<uint8_t>((v >> 22) & 0x7);
  t.day = static_cast<uint8_t>((v >> 17) & 0x1F);
  t.hour = static_cast<uint8_t>((v >> 12) & 0x1F);
  t.minute = static_cast<uint8_t>((v >> 6) & 0x3F);
  t.second = static_cast<uint8_t>(v & 0x3F);
  return t;
}

// Stored high byte first as 16 and then 32 bits, unlike the other record fields, which are
// little-endian.
void PackedTime::Encode(uint8_t* out) const {
  const uint64_t v = Value();
  platform::PutBe16(out, static_cast<uint16_t>(v >> 32));
  platform::PutBe32(out + 2, static_cast<uint32_t>(v));
}

PackedTime PackedTime::Decode(const uint8_t* in) {
  return FromValue(uint64_t{platform::GetBe16(in)} << 32 | platform::GetBe32(in + 2));
}

// Narrows each field without a range check, so callers must make sure the year fits in 16 bits.
PackedTime PackTime(const platform::LocalTime& t) {
  PackedTime p;
  p.year = static_cast<uint16_t>(t.year);
  p.month = static_cast<uint8_t>(t.month);
  p.weekday = static_cast<uint8_t>(t.weekday);
  p.day = static_cast<uint8_t>(t.day);
  p.hour = static_cast<uint8_t>(t.hour);
  p.minute = static_cast<uint8_t>(t.minute);
  p.second = static_cast<uint8_t>(t.second);
  return p;
}

PackedTime PackUtcTime(int64_t unixSeconds) {
  int64_t days = unixSeconds / 86400;
  int64_t rest = unixSeconds % 86400;
  // Division truncates towards zero, so times before 1970 are moved to the previous day. Second -1
  // becomes day -1 with 86399 seconds left, which is 23:59:59 on 31 December 1969.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  platform::LocalTime t;
  t.year = static_cast<int>(y);
  t.month = static_cast<int>(m);
  t.day = static_cast<int>(d);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  // 1970-01-01 was a Thursday.
  t.weekday = static_cast<int>(((days % 7) + 11) % 7);
  return PackTime(t);
}

PackedTime PackLocalFileTime(uint64_t fileTime) {
  int64_t seconds = 0;
  uint32_t ns = 0;
  platform::UnixFromFileTime(fileTime, seconds, ns);
  platform::LocalTime t;
  // A time that cannot be converted, or whose year does not fit in 16 bits, gives a default
  // PackedTime instead of a truncated one. Fractions of a second are dropped.
  if (!platform::ToLocalTime(seconds, t) || t.year < 0 || t.year > 0xFFFF) return {};
  return PackTime(t);
}

uint64_t FileTimeOfPacked(const PackedTime& p, bool local) {
  // File times begin in 1601, so earlier years cannot be expressed. Zero is the failure result,
  // the stored weekday is ignored, and seconds up to 61 leave room for leap seconds.
  if (p.year < 1601 || p.month < 1 || p.month > 12 || p.day < 1 || p.day > 31 || p.hour > 23 || p.minute > 59 ||
      p.second > 61)
    return 0;
  int64_t unix = 0;
  if (local) {
    platform::LocalTime t;
    t.year = p.year;
    t.month = p.month;
    t.day = p.day;
    t.hour = p.hour;
    t.minute = p.minute;
    t.second = p.second;
    if (!platform::FromLocalTime(t, unix)) return 0;
  } else {
    unix = DaysFromCivil(p.year, p.month, p.day) * 86400 + p.hour * 3600 + p.minute * 60 + p.second;
  }
  return platform::FileTimeFromUnix(unix, 0);
}

std::string MakeSetDescription(std::string_view setName, const platform::LocalTime& time) {
  std::string text(setName);
  text += " on ";
  text += FormatDateText(time);
  text += " at ";
  text += FormatTimeText(time);
  return text;
}

// All record fields are little-endian; positions are 64-bit (low word, then
// the high word, which the format keeps 0).
void RecordHeader::Encode(uint8_t* out) const {
  // Clears the header bytes only, so an encoder of a longer record has to clear the rest itself.
  Begin(out, kRecordHeaderSize, type);
  platform::PutLe64(out + 0x08, nextRecordOffset);
  platform::PutLe64(out + 0x12, originalSize);
  platform::PutLe64(out + 0x1A, dataOffset);
  platform::PutLe32(out + 0x2A, storedBytes);
  out[0x32] = discNumber;
  out[0x33] = partNumber;
  platform::PutLe32(out + 0x36, totalStoredBytes);
  platform::PutLe32(out + 0x3A, iconIndex);
}

// Does not reject a foreign signature; type becomes kUnknown, and the callers here check the
// signature beforehand.
RecordHeader RecordHeader::Decode(const uint8_t* in) {
  RecordHeader h;
  h.type = RecordTypeOf(in);
  h.nextRecordOffset = platform::GetLe64(in + 0x08);
  h.originalSize = platform::GetLe64(in + 0x12);
  h.dataOffset = platform::GetLe64(in + 0x1A);
  h.storedBytes = platform::GetLe32(in + 0x2A);
  h.discNumber = in[0x32];
  h.partNumber = in[0x33];
  h.totalStoredBytes = platform::GetLe32(in + 0x36);
  h.iconIndex = platform::GetLe32(in + 0x3A);
  return h;
}

void SetStartRecord::Encode(uint8_t* out) const {
  Begin(out, kSetStartRecordSize, RecordType::kSetStart);
  platform::PutLe16(out + 0x4E, compressionLevel);
  platform::PutLe16(out + 0x54, setMarker);
  platform::PutLe16(out + 0x56, discNumber);
  platform::PutLe16(out + 0x58, setNameLength);
  platform::PutLe16(out + 0x5C, descriptionLength);
  // The name length is stored twice, and ReadSetCatalog uses this second field to find the
  // description.
  platform::PutLe16(out + 0x5E, setNameLength2);
  platform::PutLe32(out + 0x68, setOffset);
  backupTime.Encode(out + 0x70);
  out[0x76] = formatByte1;
  out[0x77] = localTimes;
  // The bias is signed; it is stored as its 32-bit pattern and cast back in Decode, so negative
  // values survive.
  platform::PutLe32(out + 0x78, static_cast<uint32_t>(timeZoneBias));
}

bool SetStartRecord::Decode(const uint8_t* in, SetStartRecord& r) {
  // On false, r is left exactly as it was, as in the other record decoders that return bool.
  if (RecordTypeOf(in) != RecordType::kSetStart) return false;
  r.compressionLevel = platform::GetLe16(in + 0x4E);
  r.setMarker = platform::GetLe16(in + 0x54);
  r.discNumber = platform::GetLe16(in + 0x56);
  r.setNameLength = platform::GetLe16(in + 0x58);
  r.descriptionLength = platform::GetLe16(in + 0x5C);
  r.setNameLength2 = platform::GetLe16(in + 0x5E);
  r.setOffset = platform::GetLe32(in + 0x68);
  r.backupTime = PackedTime::Decode(in + 0x70);
  r.formatByte1 = in[0x76];
  r.localTimes = in[0x77];
  r.timeZoneBias = static_cast<int32_t>(platform::GetLe32(in + 0x78));
  return true;
}

void DirectoryRecord::Encode(uint8_t* out) const {
  std::memset(out, 0, kDirectoryRecordSize);
  // Works on a copy so that the right signature is written whatever type the caller left in
  // header.
  RecordHeader h = header;
  h.type = RecordType::kDirectory;
  h.Encode(out);
  platform::PutLe32(out + 0x4A, attributes);
  EncodeTimes(out + 0x4E, times);
  platform::PutLe32(out + 0x66, directoryNumber);
  // Counts the path bytes that follow the record; they are not part of it, and the caller stores
  // them separately.
  platform::PutLe16(out + 0x6A, pathLength);
}

bool DirectoryRecord::Decode(const uint8_t* in, DirectoryRecord& r) {
  if (RecordTypeOf(in) != RecordType::kDirectory) return false;
  r.header = RecordHeader::Decode(in);
  r.attributes = platform::GetLe32(in + 0x4A);
  r.times = DecodeTimes(in + 0x4E);
  r.directoryNumber = platform::GetLe32(in + 0x66);
  r.pathLength = platform::GetLe16(in + 0x6A);
  return true;
}

void FileRecord::Encode(uint8_t* out) const {
  std::memset(out, 0, kFileRecordSize);
  RecordHeader h = header;
  h.type = RecordType::kFile;
  h.Encode(out);
  platform::PutLe32(out + 0x4A, attributes);
  EncodeTimes(out + 0x4E, times);
  platform::PutLe32(out + 0x66, directoryNumber);
  // The file number takes the place the path length has in a directory record, which moves the
  // length to 0x6E.
  platform::PutLe32(out + 0x6A, fileNumber);
  platform::PutLe16(out + 0x6E, pathLength);
}

bool FileRecord::Decode(const uint8_t* in, FileRecord& r) {
  if (RecordTypeOf(in) != RecordType::kFile) return false;
  r.header = RecordHeader::Decode(in);
  r.attributes = platform::GetLe32(in + 0x4A);
  r.times = DecodeTimes(in + 0x4E);
  r.directoryNumber = platform::GetLe32(in + 0x66);
  r.fileNumber = platform::GetLe32(in + 0x6A);
  r.pathLength = platform::GetLe16(in + 0x6E);
  return true;
}

void DataAreaRecord::Encode(uint8_t* out) const {
  // No common header fields are written, so the next-record offset stays zero. ReadLinkTable
  // therefore steps by fixed record sizes.
  Begin(out, kDataAreaRecordSize, RecordType::kDataArea);
  platform::PutLe32(out + 0x4A, dataStartLba);
  platform::PutLe32(out + 0x4E, dataSize);
}

bool DataAreaRecord::Decode(const uint8_t* in, DataAreaRecord& r) {
  if (RecordTypeOf(in) != RecordType::kDataArea) return false;
  r.dataStartLba = platform::GetLe32(in + 0x4A);
  r.dataSize = platform::GetLe32(in + 0x4E);
  return true;
}

// Uses the same two offsets as the data-area record, so the signature alone tells them apart.
void LinkRecord::Encode(uint8_t* out) const {
  Begin(out, kLinkRecordSize, RecordType::kLink);
  platform::PutLe32(out + 0x4A, firstLba);
  platform::PutLe32(out + 0x4E, lastLba);
}

bool LinkRecord::Decode(const uint8_t* in, LinkRecord& r) {
  if (RecordTypeOf(in) != RecordType::kLink) return false;
  r.firstLba = platform::GetLe32(in + 0x4A);
  r.lastLba = platform::GetLe32(in + 0x4E);
  return true;
}

void SetEndRecord::Encode(uint8_t* out) const {
  Begin(out, kSetEndRecordSize, RecordType::kSetEnd);
  platform::PutLe16(out + 0x4E, compressionLevel);
  platform::PutLe32(out + 0x5C, setOffset);
  platform::PutLe16(out + 0x64, discNumber);
  platform::PutLe16(out + 0x66, lastDisc);
  backupTime.Encode(out + 0x68);
  platform::PutLe32(out + 0x6E, dataAreaRecordOffset);
  platform::PutLe16(out + 0x72, linkWordCount);
  out[0x74] = linkMode;
}

// The reader starts from this record: setOffset leads to the start record, and a linkMode of 1
// makes it follow dataAreaRecordOffset. linkWordCount is decoded too, but ReadLinkTable goes by
// signatures instead.
bool SetEndRecord::Decode(const uint8_t* in, SetEndRecord& r) {
  if (RecordTypeOf(in) != RecordType::kSetEnd) return false;
  r.compressionLevel = platform::GetLe16(in + 0x4E);
  r.setOffset = platform::GetLe32(in + 0x5C);
  r.discNumber = platform::GetLe16(in + 0x64);
  r.lastDisc = platform::GetLe16(in + 0x66);
  r.backupTime = PackedTime::Decode(in + 0x68);
  r.dataAreaRecordOffset = platform::GetLe32(in + 0x6E);
  r.linkWordCount = platform::GetLe16(in + 0x72);
  r.linkMode = in[0x74];
  return true;
}

}  // namespace tavo32
