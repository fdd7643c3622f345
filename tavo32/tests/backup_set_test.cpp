// Byte-exact checks of the backup set records and one disc's catalog. The
// expected bytes are spelled out field by field from the record layouts, not
// produced by the encoder under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "backup_set_fixture.h"
#include "platform/clock.h"
#include "tavo32/backup_set.h"
#include "tavo32/backup_set_writer.h"
#include "tavo32/file_node.h"

namespace tavo32 {
namespace {

// A record image built from its documented offsets.
struct Bytes {
  std::vector<uint8_t> b;
  // The image starts as zeros, so an offset that a test does not set is expected to be zero in the
  // encoder's output too, and a stray byte there fails the comparison.
  explicit Bytes(std::size_t n) : b(n, 0) {}
  Bytes& Sig(const char* s) {
    // Copies exactly four characters, so the literal's terminating NUL does not land on offset 4.
    std::memcpy(b.data(), s, 4);
    return *this;
  }
  Bytes& U8(std::size_t at, uint8_t v) {
    // The checked at() throws when an offset lies past the fixed part, so a mistyped offset stops
    // the test instead of writing outside the image.
    b.at(at) = v;
    return *this;
  }
  Bytes& U16(std::size_t at, uint16_t v) {
    b.at(at) = v & 0xFF;
    b.at(at + 1) = v >> 8;
    return *this;
  }
  Bytes& U32(std::size_t at, uint32_t v) {
    // Least significant byte first: 1234 is 0x4D2 and is stored as D2 04 00 00. The packed times
    // run the other way, which is why they go in through Raw.
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }
  Bytes& Raw(std::size_t at, std::initializer_list<uint8_t> v) {
    std::size_t i = at;
    for (uint8_t x : v) b.at(i++) = x;
    return *this;
  }
  // Appends after the fixed part and adds the terminating NUL, so the length fields in the records
  // count one more than the string's size: "Job.NBF" has 7 characters and its field holds 8. Call
  // it only after the fixed fields are set, in the order in which the texts follow the record.
  Bytes& Text(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return *this;
  }
};

// 21:05:00 on Tuesday 7 March 2000.
const PackedTime kMarch7 = {2000, 3, 2, 7, 21, 5, 0};
// The 48-bit value 0x00FA068F5140, high byte first. The year gives 2000 << 29 = 0xFA00000000;
// month, weekday, day, hour and minute add up to 0x068F5140.
const std::initializer_list<uint8_t> kMarch7Bytes = {0x00, 0xFA, 0x06, 0x8F, 0x51, 0x40};
// 08:30:15 on Sunday 2 January 1999.
const PackedTime kJan2 = {1999, 1, 6, 2, 8, 30, 15};

TEST(PackedTimeTest, EncodesTheBitFieldMostSignificantByteFirst) {
  uint8_t out[6];
  kMarch7.Encode(out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(kMarch7Bytes));
  // The weights show the layout from the low end: second at bit 0, minute at 6, hour at 12, day at
  // 17, weekday at 22, month at 25 and year from 29 up. The ull on the first product matters,
  // because 2000 << 29 does not fit in 32 bits.
  EXPECT_EQ(kMarch7.Value(), 2000ull * (1u << 29) + 3 * (1u << 25) + 2 * (1u << 22) + 7 * (1u << 17) +
                                 21 * (1u << 12) + 5 * (1u << 6));
  EXPECT_EQ(PackedTime::Decode(out), kMarch7);
}

// The third member of each expected time is the weekday, counted so that Tuesday is 2 and Thursday
// is 4. For 952463100, 11023 whole days leave 75900 seconds, which is 21:05:00. The last case lies
// above the range of a signed 32-bit count, so the seconds must stay 64 bits wide.
TEST(PackedTimeTest, UtcCalendarOfUnixSeconds) {
  struct Case {
    int64_t seconds;
    PackedTime expected;
  } cases[] = {
      {952463100, kMarch7},                      // 2000-03-07 21:05:00 UTC, a Tuesday
      {0, {1970, 1, 4, 1, 0, 0, 0}},             // a Thursday
      {951782400, {2000, 2, 2, 29, 0, 0, 0}},    // leap day, a Tuesday
      {4102444799, {2099, 12, 4, 31, 23, 59, 59}},
  };
  for (const Case& c : cases) EXPECT_EQ(PackUtcTime(c.seconds), c.expected) << c.seconds;
}

// The cases sit on the edges of the twelve-hour clock: hour 0 is written as 12 AM, hour 12 as 12
// PM, and 21 as 9 PM without a leading zero. LocalTime keeps its weekday last, unlike PackedTime,
// which has it third.
TEST(SetDescriptionTest, DateAndTwelveHourClock) {
  struct Case {
    platform::LocalTime t;
    const char* expected;
  } cases[] = {
      {{2000, 3, 7, 21, 5, 0, 2}, "MyBackup.NBF on 03/07/00 at 9:05:00 PM"},
      {{1999, 12, 31, 0, 0, 9, 5}, "MyBackup.NBF on 12/31/99 at 12:00:09 AM"},
      {{2001, 1, 1, 12, 30, 0, 1}, "MyBackup.NBF on 01/01/01 at 12:30:00 PM"},
      {{2000, 6, 15, 11, 59, 59, 4}, "MyBackup.NBF on 06/15/00 at 11:59:59 AM"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeSetDescription("MyBackup.NBF", c.t), c.expected);
}

SetInfo OneSet(bool df2) {
  SetInfo s;
  s.setName = "Job.NBF";
  s.description = "Job.NBF on 03/07/00 at 9:05:00 PM";
  s.compressionLevel = 3;
  s.backupTime = kMarch7;
  // A negative bias checks the sign: -60 must appear in the record as the two's complement
  // 0xFFFFFFC4.
  s.timeZoneBias = -60;
  s.dataFormat2 = df2;
  return s;
}

CatalogDirectory OneDirectory() {
  CatalogDirectory d;
  d.path = "C:\\Data";
  d.attributes = 0x10;
  d.writeTime = kJan2;
  d.creationTime = kJan2;
  d.accessTime = kJan2;
  // Four different bytes, so a swapped byte order would show in the image.
  d.directoryNumber = 0x01020304;
  return d;
}

// The file's 1234 stored bytes begin at offset 0, so they end exactly where the first catalog test
// places its set. totalStoredBytes is left alone here, and that test expects zero at 0x36.
CatalogFile OneFile() {
  CatalogFile f;
  f.path = "C:\\Data\\a.txt";
  f.attributes = 0x21;
  f.writeTime = kJan2;
  f.creationTime = kJan2;
  f.accessTime = kJan2;
  f.directoryNumber = 1;
  f.fileNumber = 0x0A0B0C0D;
  f.originalSize = 5000;
  f.dataOffset = 0;
  f.storedBytes = 1234;
  f.discNumber = 1;
  f.partNumber = 1;
  return f;
}

// The storage is static because an initializer_list does not own its elements; one returned from a
// local array would dangle. Encode has to run before the list is first initialised, since the list
// copies the bytes at that moment. These bytes come from Encode, so the records built with them
// check where the times sit, while PackedTimeTest checks the packing itself.
std::initializer_list<uint8_t> Jan2Bytes() {
  static uint8_t b[6];
  kJan2.Encode(b);
  static const std::initializer_list<uint8_t> list = {b[0], b[1], b[2], b[3], b[4], b[5]};
  return list;
}

// The catalog of a Data Format 1 disc whose data ends at 1234: set start,
// texts, one directory, one file, set end.
TEST(CatalogBytesTest, DataFormat1DiscSpelledOutFieldByField) {
  std::vector<uint8_t> out;
  ASSERT_EQ(BuildCatalog(OneSet(false), 1, true, 1234, {OneDirectory()}, {OneFile()}, nullptr, out), 0u);

  const std::string name = "Job.NBF", desc = "Job.NBF on 03/07/00 at 9:05:00 PM";
  Bytes expect(158);
  // 0x5C holds the length of the description, 33 characters and a NUL making 34, and 0x5E that of
  // the name, although the name comes first in the text that follows.
  expect.Sig("SSET")
      .U16(0x4E, 3)
      .U16(0x54, 0x8888)
      .U16(0x56, 1)
      .U16(0x58, 8)
      .U16(0x5C, static_cast<uint16_t>(desc.size() + 1))
      .U16(0x5E, 8)
      .U32(0x68, 1234)
      .Raw(0x70, kMarch7Bytes)
      .U8(0x76, 2)
      .U8(0x77, 1)
      .U32(0x78, 0xFFFFFFC4);
  expect.Text(name).Text(desc);

  // Record positions count from the start of the disc's file, not of the catalog. The set start
  // takes 158 + 8 + 34 = 200 bytes, so the directory record stands at 1434.
  const uint32_t dirPos = 1234 + static_cast<uint32_t>(expect.b.size());
  Bytes dir(110);
  dir.Sig("DIRB")
      .U32(0x1A, dirPos)
      .U8(0x32, 232)
      .U32(0x3A, 3)
      .U32(0x4A, 0x10)
      .Raw(0x4E, Jan2Bytes())
      .Raw(0x54, Jan2Bytes())
      .Raw(0x5A, kMarch7Bytes)
      .Raw(0x60, Jan2Bytes())
      .U32(0x66, 0x01020304)
      .U16(0x6A, 8);
  dir.Text("C:\\Data");
  expect.b.insert(expect.b.end(), dir.b.begin(), dir.b.end());

  const uint32_t filePos = 1234 + static_cast<uint32_t>(expect.b.size());
  Bytes file(114);
  // The directory takes 110 + 8 = 118 bytes, which puts this record at 1552. Its field at 0x08
  // points past its own 114 bytes and 14 bytes of path to 1680, where the set end begins.
  file.Sig("FILE")
      .U32(0x08, filePos + 114 + 14)
      .U32(0x12, 5000)
      .U32(0x1A, 0)
      .U32(0x2A, 1234)
      .U8(0x32, 1)
      .U8(0x33, 1)
      .U32(0x36, 0)
      .U32(0x3A, 3)
      .U32(0x4A, 0x21)
      .Raw(0x4E, Jan2Bytes())
      .Raw(0x54, Jan2Bytes())
      .Raw(0x5A, kMarch7Bytes)
      .Raw(0x60, Jan2Bytes())
      .U32(0x66, 1)
      .U32(0x6A, 0x0A0B0C0D)
      .U16(0x6E, 14);
  file.Text("C:\\Data\\a.txt");
  expect.b.insert(expect.b.end(), file.b.begin(), file.b.end());

  Bytes end(142);
  // 0x5C repeats the position of the set start, so the set can be found from its end.
  end.Sig("ESET").U16(0x4E, 3).U32(0x5C, 1234).U16(0x64, 1).U16(0x66, 1).Raw(0x68, kMarch7Bytes);
  expect.b.insert(expect.b.end(), end.b.begin(), end.b.end());

  EXPECT_EQ(out, expect.b);
}

// Data Format 2: the catalog file starts at 0 and ends with the data-area
// record, the link records and an end record in link mode.
TEST(CatalogBytesTest, DataFormat2AddsDataAreaAndLinkRecords) {
  // The four link numbers are expected in pairs, one LINK record for each pair: 40010 with 40016,
  // then 40100 with 40106.
  DataAreaInfo area{40000, 123456, {40010, 40016, 40100, 40106}};
  CatalogFile f = OneFile();
  f.discNumber = 2;
  f.partNumber = 2;
  // 99999 is 0x1869F, so the bytes at 0x36 must read 9F 86 01 00.
  f.totalStoredBytes = 99999;
  std::vector<uint8_t> out;
  ASSERT_EQ(BuildCatalog(OneSet(true), 2, false, 0, {}, {f}, &area, out), 0u);

  // With no directory, the file record follows the set start at 200, and its 114 + 14 bytes bring
  // the data-area record to 328. The set offset is 0 here, so an index into the output is also the
  // position a record stores.
  const std::size_t head = 158 + 8 + OneSet(true).description.size() + 1;
  const std::size_t dlba = head + 114 + 14;
  ASSERT_EQ(out.size(), dlba + 82 * 3 + 142);
  EXPECT_EQ(out[head + 0x32], 2);
  EXPECT_EQ(out[head + 0x33], 2);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + head + 0x36, out.begin() + head + 0x3A),
            (std::vector<uint8_t>{0x9F, 0x86, 0x01, 0x00}));

  // The tail is compared as one block: three records of 82 bytes at 0, 82 and 164, then the end
  // record at 246.
  Bytes expect(82 * 3 + 142);
  Bytes rec(82);
  rec.Sig("DLBA").U32(0x4A, 40000).U32(0x4E, 123456);
  std::copy(rec.b.begin(), rec.b.end(), expect.b.begin());
  Bytes l1(82), l2(82);
  l1.Sig("LINK").U32(0x4A, 40010).U32(0x4E, 40016);
  l2.Sig("LINK").U32(0x4A, 40100).U32(0x4E, 40106);
  std::copy(l1.b.begin(), l1.b.end(), expect.b.begin() + 82);
  std::copy(l2.b.begin(), l2.b.end(), expect.b.begin() + 164);
  Bytes end(142);
  // Link mode fills fields that stay zero in the Data Format 1 end record, among them the position
  // of the data-area record at 0x6E, which is 328 here.
  end.Sig("ESET")
      .U16(0x4E, 3)
      .U32(0x5C, 0)
      .U16(0x64, 2)
      .U16(0x66, 0)
      .Raw(0x68, kMarch7Bytes)
      .U32(0x6E, static_cast<uint32_t>(dlba))
      .U16(0x72, 4)
      .U8(0x74, 1);
  std::copy(end.b.begin(), end.b.end(), expect.b.begin() + 246);
  EXPECT_EQ(std::vector<uint8_t>(out.begin() + dlba, out.end()), expect.b);
}

TEST(CatalogBytesTest, RefusesWhatTheFieldsCannotHold) {
  struct Case {
    const char* what;
    SetInfo set;
    CatalogFile file;
    uint64_t setOffset;
  };
  CatalogFile huge = OneFile();
  // One more than a 32-bit size field can hold; cut to 32 bits it would read as an empty file.
  huge.originalSize = 0x100000000ull;
  CatalogFile nul = OneFile();
  // The explicit length keeps the bytes after the NUL; built from the literal alone, the path
  // would end at "C:\a" and be accepted.
  nul.path = std::string("C:\\a\0b", 6);
  CatalogFile longPath = OneFile();
  // The path has 65538 characters. With its NUL, a 16-bit length would wrap to 3.
  longPath.path = "C:\\" + std::string(0xFFFF, 'x');
  SetInfo longName = OneSet(false);
  longName.setName.assign(70000, 'n');
  const Case cases[] = {
      {"file of 4 GiB", OneSet(false), huge, 0},
      {"path holding a NUL", OneSet(false), nul, 0},
      {"path longer than 16 bits count", OneSet(false), longPath, 0},
      {"set name longer than 16 bits count", longName, OneFile(), 0},
      {"set offset beyond 32 bits", OneSet(false), OneFile(), 0x100000000ull},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    EXPECT_EQ(BuildCatalog(c.set, 1, true, c.setOffset, {}, {c.file}, nullptr, out), kSetErrInvalidParameter)
        << c.what;
  }
  std::vector<uint8_t> out;
  // The refusal does not depend on the lists, which are both empty here.
  EXPECT_EQ(BuildCatalog(OneSet(true), 1, true, 0, {}, {}, nullptr, out), kSetErrInvalidParameter)
      << "Data Format 2 without its data area";
  CatalogFile biggest = OneFile();
  // The largest size that fits is still accepted, which fixes the limit from the other side.
  biggest.originalSize = 0xFFFFFFFFull;
  EXPECT_EQ(BuildCatalog(OneSet(false), 1, true, 0, {}, {biggest}, nullptr, out), 0u);
}

TEST(CatalogEntryTest, NodesGiveTheirFieldsAndTakeBackTheirLocation) {
  CFileNode node;
  node.m_strPath = "C:\\Data\\a.txt";
  node.m_dwAttributes = 0x21;
  node.m_ftWrite = platform::FileTimeFromUnix(952463100, 999);
  node.m_nDirNumber = 4;
  node.m_nFileNumber = 9;
  node.m_nIcon = 3;
  node.SetSize(5000);
  node.m_nDisc = 2;
  node.m_nPart = 3;
  node.m_nStart = 77;
  node.m_nStored = 88;
  node.m_nTotalStored = 99;
  const CatalogFile f = CatalogFileOf(node);
  platform::LocalTime local;
  // The expected time goes through the platform's own conversion, so the test holds in whatever
  // time zone it runs.
  ASSERT_TRUE(platform::ToLocalTime(952463100, local));
  EXPECT_EQ(f.writeTime, PackTime(local)) << "file times are packed in local time";
  EXPECT_EQ(f.originalSize, 5000u);
  EXPECT_EQ(f.fileNumber, 9u);
  EXPECT_EQ(f.dataOffset, 77u);
  EXPECT_EQ(f.totalStoredBytes, 99u);

  CatalogFile moved = f;
  moved.discNumber = 5;
  moved.partNumber = 1;
  moved.dataOffset = 1234;
  moved.storedBytes = 4321;
  // A zero must overwrite the node's old 99; skipping zeros would leave the total of an earlier
  // location behind.
  moved.totalStoredBytes = 0;
  StoreLocation(moved, node);
  EXPECT_EQ(node.m_nDisc, 5);
  EXPECT_EQ(node.m_nStart, 1234u);
  EXPECT_EQ(node.m_nStored, 4321u);
  EXPECT_EQ(node.m_nTotalStored, 0u);

  CFileNode dir;
  // The node's path ends in a backslash, and the catalog's form drops it.
  dir.m_strPath = "C:\\Data\\";
  dir.m_nDirNumber = 4;
  EXPECT_EQ(CatalogDirectoryOf(dir).path, "C:\\Data");
}

// Fields such as 0x1A, 0x66 and 0x6A are not on four-byte boundaries, so a padded struct would
// misplace them. The values have differing bytes and often the high bit set, which exposes
// swapped, shortened or sign-extended fields.
TEST(RecordTest, OddOffsetFieldsRoundTrip) {
  FileRecord r;
  r.header.nextRecordOffset = 0x11223344;
  r.header.originalSize = 0xFFFFFFFF;
  r.header.dataOffset = 0x55667788;
  r.header.storedBytes = 0x99AABBCC;
  r.header.discNumber = 7;
  r.header.partNumber = 3;
  r.header.totalStoredBytes = 0xDDEEFF00;
  r.header.iconIndex = kRegistryIconIndex;
  r.attributes = 0x27;
  r.times = {kMarch7, kJan2, kMarch7, kJan2};
  r.directoryNumber = 0xA1B2C3D4;
  r.fileNumber = 0x0F1E2D3C;
  r.pathLength = 0xBEEF;
  uint8_t bytes[kFileRecordSize];
  r.Encode(bytes);
  EXPECT_EQ(bytes[0x66], 0xD4);
  EXPECT_EQ(bytes[0x6A], 0x3C);
  FileRecord back;
  ASSERT_TRUE(FileRecord::Decode(bytes, back));
  EXPECT_EQ(back.header.nextRecordOffset, r.header.nextRecordOffset);
  EXPECT_EQ(back.header.totalStoredBytes, r.header.totalStoredBytes);
  EXPECT_EQ(back.header.iconIndex, r.header.iconIndex);
  EXPECT_EQ(back.directoryNumber, r.directoryNumber);
  EXPECT_EQ(back.fileNumber, r.fileNumber);
  EXPECT_EQ(back.pathLength, r.pathLength);
  EXPECT_EQ(back.times.creation, kJan2);
  // Changes only the last of the four signature bytes, so a comparison over three would still
  // accept the record.
  bytes[3] = 'X';
  EXPECT_FALSE(FileRecord::Decode(bytes, back)) << "signatures compare over exactly four bytes";
}

// A catalog of several megabytes goes to the disc in pieces: the bytes the
// disc gets are the catalog BuildCatalog makes whole of the same lists.
TEST(CatalogBytesTest, ALargeCatalogWrittenInPiecesIsTheWholeOne) {
  testing::CMemoryTarget target(false, {400u << 20});
  SetInfo set;
  set.setName = "BIG.NBF";
  set.description = "BIG.NBF on 01/02/27 at 3:04:05 PM";
  std::vector<CatalogDirectory> dirs(40);
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    dirs[i].path = "C:\\data\\folder_" + std::to_string(i);
    dirs[i].directoryNumber = static_cast<uint32_t>(i + 1);
  }
  CBackupSetWriter writer(set, dirs, target, 400u << 20);
  const uint8_t byte = 'x';
  for (uint32_t i = 0; i < 12'000; ++i) {
    CatalogFile f;
    // The long names are needed for the size: 12,000 fixed parts of 114 bytes come to 1,368,000,
    // which is below the 2,097,152 asserted further down.
    f.path = dirs[i % dirs.size()].path + "\\a_file_name_long_enough_to_make_the_catalog_large_" + std::to_string(i) +
             ".txt";
    f.originalSize = 1;
    f.fileNumber = i + 1;
    f.directoryNumber = i % 40 + 1;
    ASSERT_EQ(writer.BeginFile(f), 0u);
    // One byte per file keeps the data small: it ends at 12,000, and the catalog must start there.
    ASSERT_EQ(writer.WriteChunk(&byte, 1), 0u);
    writer.EndFile(true);
  }
  ASSERT_EQ(writer.Finish(), 0u);
  std::vector<uint8_t> whole;
  // Uses the writer's own file list, because that holds the locations given to the files during
  // the run.
  ASSERT_EQ(BuildCatalog(set, 1, true, 12'000, dirs, writer.Files(), nullptr, whole), 0u);
  ASSERT_GT(whole.size(), 2u << 20);  // three pieces
  const std::vector<uint8_t>& file = target.discs.at(0)->file;
  ASSERT_EQ(file.size(), 12'000 + whole.size());
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), file.begin() + 12'000));
}

}  // namespace
}  // namespace tavo32
