// The readers against good and hostile backup files: browsing questions,
// damaged catalogs (each must give its message, never a crash or a hang),
// finding a file, and the data-area reader's link map, buffer and retries.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "backup_set_fixture.h"
#include "tavo32/set_identity.h"

namespace tavo32 {
namespace {

using platform::MessageAnswer;
using platform::MessageIcon;
using testing::CSetDiscHost;
using testing::CMemoryMedia;
using testing::MemoryDisc;

// The lengths of these two strings feed the offsets below, since both are stored in the catalog
// ahead of the directory record. The name is 5 characters and the description 31. kDir calls this
// function for the lengths, so other strings move the offsets by themselves.
SetInfo Set() {
  SetInfo s;
  s.setName = "R.NBF";
  s.description = "R.NBF on 01/02/99 at 8:30:15 AM";
  s.compressionLevel = 1;
  return s;
}

// Stored and original size are set alike, so a file made here takes up as many data bytes as it
// claims to hold. The offset counts from the start of the disc's data. An icon of
// kRegistryIconIndex is what makes a file a registry file to the browsing code.
CatalogFile File(const std::string& path, uint32_t stored, uint64_t offset, uint32_t icon = kUnknownIconIndex) {
  CatalogFile f;
  f.path = path;
  f.originalSize = stored;
  f.storedBytes = stored;
  f.dataOffset = offset;
  f.iconIndex = icon;
  return f;
}

// A one-disc Data Format 1 backup file: 100 data bytes, then the catalog.
MemoryDisc Disc(bool last, uint16_t number = 1, std::vector<CatalogFile> files = {File("C:\\D\\x", 100, 0)}) {
  // The data bytes come first because the catalog is built for position 100 and must then really
  // start there. Files passed in should fit their offsets and sizes into those 100 bytes if a test
  // is to read their data.
  MemoryDisc d;
  d.file.assign(100, 0x5A);
  CatalogDirectory dir;
  dir.path = "C:\\D";
  std::vector<uint8_t> cat;
  // EXPECT is used here and not ASSERT, because a fatal assertion returns without a value and
  // cannot stand in a function that returns a disc.
  EXPECT_EQ(BuildCatalog(Set(), number, last, 100, {dir}, files, nullptr, cat), 0u);
  d.file.insert(d.file.end(), cat.begin(), cat.end());
  return d;
}

// Offsets inside Disc()'s file.
constexpr std::size_t kStart = 100;
// Each offset is the one before plus a fixed record and its strings with their ending NUL. The
// directory is at 100 + 158 + 6 + 32 = 296, the file record at 296 + 110 + 5 = 411 ("C:\D" and
// NUL), the end record at 411 + 114 + 7 = 532 ("C:\D\x" and NUL). They hold only for the default
// file list of Disc().
const std::size_t kDir = kStart + 158 + Set().setName.size() + 1 + Set().description.size() + 1;
const std::size_t kFile = kDir + 110 + 5;
const std::size_t kEnd = kFile + 114 + 7;  // the set end record

// Writes the value low byte first, as the records store it. Going through at() makes an offset
// outside the file throw instead of writing past the vector.
void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, std::size_t at, uint16_t v) {
  b.at(at) = v & 0xFF;
  b.at(at + 1) = v >> 8;
}

// The host has no queued answers, so a question would be recorded in `shown` and get its default
// answer; the empty list proves that none was asked.
TEST(BrowseTest, LastDiscOpensWithoutQuestions) {
  MemoryDisc d = Disc(true);
  CMemoryMedia media({&d});
  CSetDiscHost host(media);
  SetCatalog cat;
  ASSERT_EQ(OpenSetForBrowsing(media, host, cat), 0u);
  EXPECT_TRUE(host.shown.empty());
  EXPECT_EQ(cat.setName, "R.NBF");
  EXPECT_EQ(cat.description, Set().description);
  ASSERT_EQ(cat.files.size(), 1u);
  EXPECT_EQ(cat.files[0].path, "C:\\D\\x");
}

// Three outcomes of the same question: going on with a partial set, changing discs until the last
// one is in, and giving up at the prompt. Each block builds its own media and host, so queues and
// the inserted disc start afresh.
TEST(BrowseTest, DiscThatIsNotTheLastAsksWhetherToGoOn) {
  MemoryDisc first = Disc(false, 1), alsoFirst = Disc(false, 1), last = Disc(true, 2);
  {
    CMemoryMedia media({&first, &last});
    CSetDiscHost host(media);
    host.answers = {MessageAnswer::kYes};
    SetCatalog cat;
    EXPECT_EQ(OpenSetForBrowsing(media, host, cat), 0u);
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0],
              "This media is not the last media of the backup. It may contain partial backup data.  Would you still "
              "like to continue?");
    // Disc 1 is still the one described, so answering Yes keeps the inserted disc and does not
    // move on to the last.
    EXPECT_EQ(cat.end.discNumber, 1);
  }
  {
    // No: asked for the last media until one is inserted.
    CMemoryMedia media({&first, &alsoFirst, &last});
    CSetDiscHost host(media);
    host.answers = {MessageAnswer::kNo};
    // Index 1 is another disc that is not the last, index 2 is the last. The wrong disc must lead
    // straight to a second prompt, which is why two prompts are expected from one queued No.
    host.inserts = {1, 2};
    SetCatalog cat;
    EXPECT_EQ(OpenSetForBrowsing(media, host, cat), 0u);
    EXPECT_EQ(host.prompts, (std::vector<std::string>{"Please insert the last media.", "Please insert the last media."}));
    EXPECT_EQ(cat.end.discNumber, 2);
    EXPECT_EQ(cat.end.lastDisc, 1);
  }
  {
    CMemoryMedia media({&first});
    CSetDiscHost host(media);
    host.answers = {MessageAnswer::kNo};
    // The host turns -1 into a Cancel answer and leaves the inserted disc as it was.
    host.inserts = {-1};
    SetCatalog cat;
    EXPECT_EQ(OpenSetForBrowsing(media, host, cat), kSetErrCancelled);
  }
}

// The disc is marked as the last, so the question about a missing last media cannot be the cause
// here; the registry icon of its only file is what leads to the message.
TEST(BrowseTest, DiscWithOnlyRegistryFilesHoldsPartialData) {
  MemoryDisc d = Disc(true, 1, {File("C:\\WINDOWS\\SYSTEM.DAT", 100, 0, kRegistryIconIndex)});
  CMemoryMedia media({&d});
  CSetDiscHost host(media);
  SetCatalog cat;
  EXPECT_EQ(OpenSetForBrowsing(media, host, cat), kSetErrReadFile);
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0],
            "This media contains partial data of a backup file. Please insert next media or last media then click "
            "Refresh on View menu.");
}

// One way to spoil a good backup file. `what` also becomes the test's name, so it must stay unique
// after its punctuation is replaced.
struct Damage {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> apply;
  MessageIcon icon;  // the end record's fault shows the stop icon, others none
};

class DamagedSetTest : public ::testing::TestWithParam<Damage> {};

// Runs one damage through the browsing code, the search for a single file and all three forms of
// the catalog read, each of which has to refuse the file.
TEST_P(DamagedSetTest, IsAnInvalidBackupFile) {
  MemoryDisc d = Disc(true);
  // The four signatures are checked before the damage is applied, because the damages write at
  // fixed offsets. If the layout moved, they would hit other bytes and the test could pass for the
  // wrong reason.
  ASSERT_EQ(std::memcmp(d.file.data() + kStart, "SSET", 4), 0);
  ASSERT_EQ(std::memcmp(d.file.data() + kDir, "DIRB", 4), 0);
  ASSERT_EQ(std::memcmp(d.file.data() + kFile, "FILE", 4), 0);
  ASSERT_EQ(std::memcmp(d.file.data() + kEnd, "ESET", 4), 0);
  GetParam().apply(d.file);
  CMemoryMedia media({&d});
  CSetDiscHost host(media);
  SetCatalog cat;
  EXPECT_EQ(OpenSetForBrowsing(media, host, cat), kSetErrReadFile);
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_EQ(host.shown[0], "Invalid Backup File.");
  EXPECT_EQ(host.icons[0], GetParam().icon);
  FilePart part;
  // Insert marks the backup file closed, and the memory media reports size 0 and fails reads until
  // it is opened again. The open is therefore needed before the direct calls that follow.
  media.Insert(0);
  ASSERT_EQ(media.OpenBackupFile(), 0u);
  EXPECT_EQ(FindFilePart(media, "C:\\D\\x", part), kSetErrReadFile);
  // The count covers the browsing above and this search together. A next-record offset that leads
  // backwards would otherwise keep a walk going round the same records.
  EXPECT_LT(media.fileReads, 10000) << "the walk must end";
  // Every form of the read checks the walk alike.
  SetCatalog full;
  // The fault of the full read is the measure for the other two. Even the head form, which keeps
  // no records, has to walk them to find a bad path length or next offset.
  const CatalogFault fault = ReadSetCatalog(media, full);
  EXPECT_NE(fault, CatalogFault::kNone);
  for (const CatalogForm form : {CatalogForm::kCompact, CatalogForm::kHead}) {
    SetCatalog other;
    EXPECT_EQ(ReadSetCatalog(media, other, form), fault) << static_cast<int>(form);
  }
}

// The undamaged file is 674 bytes, its last 142 being the end record at 532. The first three
// damages spoil that record; the others leave its signature whole and break what is reached
// through it. A set offset of size - 20 lies inside the file but leaves no room for a 158-byte
// start record, and kFile + 115 is the second byte of the file's own path. The value at 0x0C is
// the high half of the next offset, so 1 there adds 4 GiB.
INSTANTIATE_TEST_SUITE_P(
    Catalogs, DamagedSetTest,
    ::testing::Values(
        Damage{"shorter than an end record", [](auto& b) { b.resize(141); }, MessageIcon::kError},
        Damage{"empty", [](auto& b) { b.clear(); }, MessageIcon::kError},
        Damage{"end signature", [](auto& b) { b[b.size() - 142] = 'e'; }, MessageIcon::kError},
        Damage{"set offset beyond the file", [](auto& b) { Put32(b, kEnd + 0x5C, 0xFFFFFF00); }, MessageIcon::kNone},
        Damage{"set offset in the last bytes", [](auto& b) { Put32(b, kEnd + 0x5C, b.size() - 20); },
               MessageIcon::kNone},
        Damage{"set marker", [](auto& b) { Put16(b, kStart + 0x54, 0x8887); }, MessageIcon::kNone},
        Damage{"start signature", [](auto& b) { b[kStart] = 'X'; }, MessageIcon::kNone},
        Damage{"name length beyond the file", [](auto& b) { Put16(b, kStart + 0x5E, 0xFFFF); }, MessageIcon::kNone},
        Damage{"description length beyond the file", [](auto& b) { Put16(b, kStart + 0x5C, 0xFFFF); },
               MessageIcon::kNone},
        Damage{"directory path length beyond the file", [](auto& b) { Put16(b, kDir + 0x6A, 0xFFFF); },
               MessageIcon::kNone},
        Damage{"file path length beyond the file", [](auto& b) { Put16(b, kFile + 0x6E, 0xFFFF); },
               MessageIcon::kNone},
        Damage{"next record pointing back at itself", [](auto& b) { Put32(b, kFile + 0x08, kFile); },
               MessageIcon::kNone},
        Damage{"next record inside its own path", [](auto& b) { Put32(b, kFile + 0x08, kFile + 115); },
               MessageIcon::kNone},
        Damage{"next record beyond the file", [](auto& b) { Put32(b, kFile + 0x0C, 1); }, MessageIcon::kNone},
        Damage{"link mode with the data-area record beyond the file",
               [](auto& b) {
                 // Two changes work together: this byte turns link mode on, and the offset written
                 // next then points the reader near 4 GiB in a file of a few hundred bytes.
                 b[kEnd + 0x74] = 1;
                 Put32(b, kEnd + 0x6E, 0xFFFFFFF0);
               },
               MessageIcon::kNone}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "set marker" becomes
      // "set_marker". The cast is needed because isalnum is undefined for negative char values.
      std::string n;
      for (const char* p = info.param.what; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return n;
    });

TEST(FindFileTest, PathsCompareByteForByte) {
  // The two files share the 100 data bytes: x has 0 to 59, y has 60 to 99. The offset and size
  // found therefore tell which record was matched.
  MemoryDisc d = Disc(true, 1, {File("C:\\D\\x", 60, 0), File("C:\\D\\y", 40, 60)});
  CMemoryMedia media({&d});
  ASSERT_EQ(media.OpenBackupFile(), 0u);
  FilePart part;
  ASSERT_EQ(FindFilePart(media, "C:\\D\\y", part), 0u);
  EXPECT_EQ(part.entry.record.header.dataOffset, 60u);
  EXPECT_EQ(part.entry.record.header.storedBytes, 40u);
  EXPECT_EQ(FindFilePart(media, "C:\\d\\y", part), kSetErrFileNotFound);
  EXPECT_EQ(FindFilePart(media, "C:\\D\\z", part), kSetErrFileNotFound);
}

TEST(FindFileTest, ManyFilesOfOneDiscReadItsCatalogOnce) {
  std::vector<CatalogFile> files;
  // Only the first 100 files have a byte of data, file i at offset i, which uses up the 100 data
  // bytes exactly. The other 400 are empty and just make the catalog long, so that a repeated walk
  // would show in the read count.
  for (uint32_t i = 0; i < 500; ++i) files.push_back(File("C:\\D\\f" + std::to_string(i), i < 100 ? 1 : 0, i));
  files.push_back(File("C:\\D\\f7", 1, 99));  // a later record of the same path is not the one found
  MemoryDisc d = Disc(true, 1, files);
  CMemoryMedia media({&d});
  CSetDiscHost host(media);
  ASSERT_EQ(media.OpenBackupFile(), 0u);
  SetCatalog cat;
  ASSERT_EQ(ReadSetCatalog(media, cat), CatalogFault::kNone);
  // Taken after the catalog read, so the difference checked below counts only what the file
  // readers do.
  const int catalogReads = media.fileReads;
  for (uint32_t i = 0; i < 100; ++i) {
    CSetFileReader reader(media, host);
    ASSERT_EQ(reader.Open(cat, "C:\\D\\f" + std::to_string(i)), 0u);
    uint8_t b = 0;
    std::size_t got = 0;
    ASSERT_EQ(reader.Read(&b, 1, got), 0u);
    EXPECT_EQ(got, 1u);
  }
  EXPECT_EQ(media.fileReads - catalogReads, 100) << "one data read per file, no catalog walk";
  ASSERT_NE(cat.FindFile("C:\\D\\f7"), nullptr);
  EXPECT_EQ(cat.FindFile("C:\\D\\f7")->record.header.dataOffset, 7u);
  EXPECT_EQ(cat.FindFile("C:\\D\\F7"), nullptr);
}

// Comparing the encoded bytes checks everything that is stored in a record at once, without
// listing its fields.
std::vector<uint8_t> RecordBytes(const FileRecord& r) {
  std::vector<uint8_t> b(kFileRecordSize);
  r.Encode(b.data());
  return b;
}

struct FormCase {
  const char* name;
  bool spool;  // false: no spool can be made, the records stay in memory
};

class CatalogFormTest : public ::testing::TestWithParam<FormCase> {};

// The compact form gives back what the full form holds, record for record
// and by path (the first record of a path wins), and the head form the
// full form's head; a table of odd records among many ordinary ones.
TEST_P(CatalogFormTest, CompactAndHeadGiveWhatTheFullReadGives) {
  // The order matters: entry 6 is checked by index after its path is changed, and the two "twice"
  // records need the one with offset 4 first. With the 3000 ordinary files after these eight there
  // are 3008 records.
  std::vector<CatalogFile> files;
  files.push_back(File("C:\\D\\" + std::string(3000, 'p'), 5, 1));                 // a long path
  files.push_back(File("C:\\D\\reg", 7, 2, kRegistryIconIndex));                   // a registry file
  files.push_back(File("C:\\D\\h\xC3\xA9t\xE9r\x01\x7F", 9, 3));                // bytes of any value
  files.push_back(File("C:\\D\\twice", 11, 4));
  files.push_back(File("C:\\D\\TWICE", 13, 5));                                    // differs only by case
  files.push_back(File("C:\\D\\twice", 15, 6));                                    // a later record of a path
  files.push_back(File("C:\\D\\nul", 17, 7));                                      // gets a NUL inside below
  // Values at the top of their ranges, so a compact form that packed a field too narrowly would
  // give back a different record.
  CatalogFile big = File("C:\\D\\big", 0xFFFFFFFFu, 0xFFFFFFFFu);
  big.originalSize = 0xFFFFFFFFull;
  big.partNumber = 255;
  big.discNumber = 7;
  big.attributes = 0xFFFFFFFFu;
  big.fileNumber = 0xFFFFFFFFu;
  files.push_back(big);
  for (uint32_t i = 0; i < 3000; ++i)
    files.push_back(File("C:\\D\\d" + std::to_string(i % 11) + "\\f" + std::to_string(i), i, 100 + i,
                         i % 500 == 0 ? kRegistryIconIndex : kUnknownIconIndex));
  MemoryDisc d = Disc(true, 1, files);
  // "C:\D\nul" becomes "C:\D\n" NUL "l": its path ends at the NUL.
  const std::string nul = std::string("C:\\D\\nul") + '\0';
  // The search pattern includes the ending NUL, so it matches the whole path and not the start of
  // a longer one.
  auto at = std::search(d.file.begin(), d.file.end(), nul.begin(), nul.end());
  ASSERT_NE(at, d.file.end());
  // Index 6 is the "u". The stored path length stays 8, so the readers meet a NUL before the
  // length runs out and must all cut the path at the same place.
  at[6] = 0;
  CMemoryMedia media({&d});
  ASSERT_EQ(media.OpenBackupFile(), 0u);
  SetCatalog full, compact, head;
  ASSERT_EQ(ReadSetCatalog(media, full), CatalogFault::kNone);
  // The last argument is the folder for the spool. One that does not exist makes the spool fail,
  // and the read must still succeed with the records held in memory.
  ASSERT_EQ(ReadSetCatalog(media, compact, CatalogForm::kCompact, {}, nullptr,
                           GetParam().spool ? "" : "/nonexistent/folder"),
            CatalogFault::kNone);
  ASSERT_EQ(ReadSetCatalog(media, head, CatalogForm::kHead), CatalogFault::kNone);
  ASSERT_EQ(full.files.size(), files.size());
  EXPECT_EQ(full.files[6].path, "C:\\D\\n");

  EXPECT_TRUE(compact.Compact());
  EXPECT_TRUE(compact.files.empty());
  ASSERT_EQ(compact.FileCount(), full.files.size());
  EXPECT_EQ(compact.ShownFileCount(), full.ShownFileCount());
  EXPECT_EQ(head.ShownFileCount(), full.ShownFileCount());
  for (std::size_t i = 0; i < full.files.size(); ++i) {
    const SetFileEntry& want = full.files[i];
    const std::optional<SetFileEntry> got = compact.FileAt(i);
    ASSERT_TRUE(got.has_value()) << i;
    EXPECT_EQ(got->path, want.path);
    EXPECT_EQ(RecordBytes(got->record), RecordBytes(want.record)) << want.path;
    const std::optional<SetFileEntry> byPath = compact.LookUpFile(want.path);
    ASSERT_TRUE(byPath.has_value()) << want.path;
    // The lookup is compared with the full form's own lookup and not with `want`. For the second
    // "twice", at index 5, the path leads to the record at index 3, so `want` would be the wrong
    // measure.
    EXPECT_EQ(RecordBytes(byPath->record), RecordBytes(full.FindFile(want.path)->record)) << want.path;
  }
  EXPECT_EQ(compact.LookUpFile("C:\\D\\twice")->record.header.dataOffset, 4u) << "the first of a path";
  // An index one past the last record gives an empty result and not an error.
  EXPECT_FALSE(compact.FileAt(full.files.size()).has_value());
  // Near misses: the empty path, the path as it was before the NUL, another case, a directory, and
  // a file name that is not in an existing folder.
  for (const char* missing : {"", "C:\\D\\nul", "C:\\D\\Twice", "C:\\D", "C:\\D\\d1\\f99999"}) {
    EXPECT_FALSE(compact.LookUpFile(missing).has_value()) << missing;
    EXPECT_EQ(full.FindFile(missing), nullptr) << missing;
  }
  // A copy shares the kept records.
  const SetCatalog copy = compact;
  ASSERT_TRUE(copy.LookUpFile(full.files[100].path).has_value());
  EXPECT_EQ(copy.LookUpFile(full.files[100].path)->path, full.files[100].path);

  // The head: every field but the records.
  EXPECT_TRUE(head.files.empty());
  EXPECT_TRUE(head.directories.empty());
  EXPECT_EQ(head.FileCount(), 0u);
  EXPECT_FALSE(head.LookUpFile(full.files[0].path).has_value());
  for (const SetCatalog* c : {&compact, &head}) {
    std::vector<uint8_t> a(kSetEndRecordSize), b(kSetEndRecordSize);
    c->end.Encode(a.data());
    full.end.Encode(b.data());
    EXPECT_EQ(a, b);
    std::vector<uint8_t> sa(kSetStartRecordSize), sb(kSetStartRecordSize);
    c->start.Encode(sa.data());
    full.start.Encode(sb.data());
    EXPECT_EQ(sa, sb);
    EXPECT_EQ(c->setName, full.setName);
    EXPECT_EQ(c->description, full.description);
    EXPECT_EQ(c->hasDataArea, full.hasDataArea);
    EXPECT_EQ(c->linkWords, full.linkWords);
    // The identity must not depend on the form a catalog was read in, or a set read as a head
    // would not match the same set read in full.
    EXPECT_TRUE(SetIdentity::Of(*c).Key() == SetIdentity::Of(full).Key());
  }
  EXPECT_EQ(compact.directories.size(), full.directories.size());
}

INSTANTIATE_TEST_SUITE_P(Forms, CatalogFormTest,
                         ::testing::Values(FormCase{"Spooled", true}, FormCase{"InMemory", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A run's threads look records up in the compact form at once.
TEST(CatalogFormTest, CompactLookUpsFromSeveralThreadsAtOnce) {
  std::vector<CatalogFile> files;
  // Each file's offset equals its index, so a thread can tell from the record alone whether the
  // lookup found the right one.
  for (uint32_t i = 0; i < 4000; ++i) files.push_back(File("C:\\D\\f" + std::to_string(i), i, i));
  MemoryDisc d = Disc(true, 1, files);
  CMemoryMedia media({&d});
  ASSERT_EQ(media.OpenBackupFile(), 0u);
  SetCatalog compact;
  ASSERT_EQ(ReadSetCatalog(media, compact, CatalogForm::kCompact), CatalogFault::kNone);
  // The threads only count mismatches; the one assertion is made after they have ended.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (uint32_t k = 0; k < files.size(); ++k) {
        // Each thread starts elsewhere and uses another stride: thread 0 goes 0, 1, 2 and thread 1
        // goes 977, 980, 983. Lookups running at the same time thus reach for different parts of
        // the kept records.
        const uint32_t i = (k * (2 * t + 1) + t * 977) % files.size();
        const std::optional<SetFileEntry> f = compact.LookUpFile(files[i].path);
        if (!f || f->path != files[i].path || f->record.header.dataOffset != i) ++wrong;
      }
    });
  // Joining comes before the count is read, and it also keeps `compact`, `files` and `wrong` alive
  // for the threads, which hold them by reference.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Links come in pairs, the first and last skipped address, both included. An address at or after a
// range's start moves on by the range's length: {100, 106} skips 7, so 99 stays and 100 becomes
// 107. The ranges are applied in order to the already moved address: 195 becomes 202, which is
// past 200, and then 207, while 150 becomes 157 and stays there.
TEST(LinkMapTest, SkippedRangesShiftLaterAddresses) {
  struct Case {
    uint64_t address;
    std::vector<uint32_t> links;
    uint32_t expected;
  } cases[] = {
      {500, {}, 500},
      {99, {100, 106}, 99},
      {100, {100, 106}, 107},
      {106, {100, 106}, 113},
      {300, {100, 106}, 307},
      {150, {100, 106, 200, 204}, 157},
      {195, {100, 106, 200, 204}, 207},  // shifted into the second range's reach
      {300, {100, 106, 200, 204}, 312},
      {150, {100, 102}, 153},            // a gap of another size than 7 blocks
  };
  for (const Case& c : cases) {
    uint32_t mapped = 0;
    ASSERT_TRUE(MapLinkedAddress(c.address, c.links, mapped));
    EXPECT_EQ(mapped, c.expected) << c.address;
  }
  uint32_t mapped = 0;
  // The range covers 0xFFFFFFF1 addresses, so the sum needs 33 bits. The map has to report failure
  // and not wrap round to a low address.
  EXPECT_FALSE(MapLinkedAddress(0xFFFFFFFEu, {0, 0xFFFFFFF0u}, mapped)) << "beyond 32 bits";
}

// A data area of `blocks` blocks at 1000 whose bytes count up.
MemoryDisc Area(uint32_t blocks, std::vector<uint32_t> links) {
  MemoryDisc d;
  std::vector<uint8_t> stream(blocks * 2048);
  // Adding the block number makes neighbouring blocks differ. Without it the pattern would repeat
  // every 256 bytes and each block would look the same, so data from a wrong block would go
  // unnoticed. Block b starts with the byte b.
  for (std::size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<uint8_t>(i * 7 + i / 2048);
  for (uint32_t b = 0; b < blocks; ++b) {
    uint32_t at = 0;
    // Blocks are placed with the same map the reader relies on, whose numbers LinkMapTest checks.
    // With links {1003, 1009}, block 3 goes to 1010 and nothing is stored at 1003 to 1009, so a
    // reader that ignores the gap gets an error from the media.
    EXPECT_TRUE(MapLinkedAddress(1000 + b, links, at));
    d.blocks[at].assign(stream.begin() + b * 2048, stream.begin() + (b + 1) * 2048);
  }
  d.links = links;
  d.file = stream;  // kept here for comparison
  return d;
}

TEST(DataAreaReaderTest, ReadsThroughTheBufferAcrossGaps) {
  MemoryDisc d = Area(80, {1003, 1009, 1040, 1044});
  CMemoryMedia media({&d});
  // The stream ends 100 bytes before the end of its last block, at 163740, so the reader has to
  // stop at the stream's size and not at the block's.
  CDataAreaReader reader(media, 1000, 80 * 2048 - 100, d.links);
  ASSERT_TRUE(reader.Seek(5000));
  std::vector<uint8_t> out(100);
  std::size_t got = 0;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(reader.Read(out.data(), out.size(), got), 0u);
    ASSERT_EQ(got, 100u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), d.file.begin() + 5000 + i * 100));
  }
  const int afterSmallReads = media.blockReads;
  // The reads cover bytes 5000 to 5999, all in block 2. A refill of 32 blocks from there breaks
  // into three runs at the gaps: 1002, then 1010 to 1039, then 1045. Hence the limit of three
  // block reads.
  EXPECT_LE(afterSmallReads, 3) << "small reads come out of one 64 KiB refill";

  // A long read over both gaps, to the end of the stream.
  ASSERT_TRUE(reader.Seek(3000));
  std::vector<uint8_t> all(200000);
  ASSERT_EQ(reader.Read(all.data(), all.size(), got), 0u);
  // Asking for 200000 bytes succeeds with the 160740 that are left, so callers must go by `got`
  // and not by the size they asked for.
  EXPECT_EQ(got, 80u * 2048 - 100 - 3000);
  EXPECT_TRUE(std::equal(all.begin(), all.begin() + got, d.file.begin() + 3000));
  ASSERT_EQ(reader.Read(all.data(), 10, got), 0u);
  EXPECT_EQ(got, 0u) << "a read at the end returns nothing";
  // 163840 is the end of the last block but lies beyond the stream's 163740 bytes, so the seek is
  // refused. The relative seek would land before the start.
  EXPECT_FALSE(reader.Seek(80u * 2048));
  EXPECT_FALSE(reader.SeekRelative(-1000000));
}

TEST(DataAreaReaderTest, RefillIsTriedThreeTimes) {
  MemoryDisc d = Area(4, {});
  CMemoryMedia media({&d});
  std::vector<uint8_t> out(10);
  std::size_t got = 0;
  {
    // The media fails this many block reads and then recovers, so the third try is the one that
    // succeeds.
    media.failBlockReads = 2;
    CDataAreaReader reader(media, 1000, 4 * 2048, {});
    EXPECT_EQ(reader.Read(out.data(), out.size(), got), 0u);
    EXPECT_EQ(got, 10u);
  }
  {
    media.failBlockReads = 3;
    // A new reader starts with an empty buffer; the earlier one could have answered from memory
    // without touching the media. After the third failure the media's own error code comes back
    // unchanged.
    CDataAreaReader reader(media, 1000, 4 * 2048, {});
    EXPECT_EQ(reader.Read(out.data(), out.size(), got), 1003u);
  }
}

}  // namespace
}  // namespace tavo32
