// Sets laid over several in-memory discs by the spanning writer and read
// back with the readers: the cumulative catalogs, the parts of a file that
// spans discs, and the data itself, in both data formats.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "backup_set_fixture.h"
#include "platform/test_support.h"
#include "tavo32/companion.h"

#include <filesystem>

namespace tavo32 {
namespace {

using testing::CSetDiscHost;
using testing::CMemoryMedia;
using testing::CMemoryTarget;
using testing::DiscsOf;

// Not a multiple of the 2048-byte block, so in Data Format 2 chunks begin and end inside blocks.
constexpr std::size_t kChunk = 3000;

struct TestFile {
  std::string path;
  std::vector<uint8_t> data;
};

// The same seed gives the same bytes on every run. The byte is taken from bits 16 to 23 because
// the low bits of such a generator repeat after a short period.
std::vector<uint8_t> Pattern(std::size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return v;
}

SetInfo Set(bool df2) {
  SetInfo s;
  s.setName = "Span.NBF";
  s.description = "Span.NBF on 03/07/00 at 9:05:00 PM";
  s.compressionLevel = 1;
  s.backupTime = {2000, 3, 2, 7, 21, 5, 0};
  s.dataFormat2 = df2;
  return s;
}

std::vector<CatalogDirectory> Dirs() {
  CatalogDirectory d;
  d.path = "C:\\Data";
  d.directoryNumber = 1;
  return {d};
}

// Disc, part, offset and stored bytes are left alone here; the writer works them out while the
// data goes through it.
CatalogFile Meta(const TestFile& f, uint32_t number) {
  CatalogFile c;
  c.path = f.path;
  c.originalSize = f.data.size();
  c.directoryNumber = 1;
  c.fileNumber = number;
  return c;
}

// Capacity giving `room` data bytes on a disc whose catalog lists `files`.
uint32_t CapacityFor(bool df2, const std::vector<TestFile>& files, uint64_t room) {
  // This writer is only asked for CatalogReserve, so its own capacity of 0 does not matter. The
  // reserve depends on the set's strings, the directories and the bytes of file records, each a
  // fixed part, a path and a closing zero. A longer path in a test therefore raises the capacity
  // and leaves the room for data unchanged.
  CMemoryTarget scratch(df2, {0});
  CBackupSetWriter w(Set(df2), Dirs(), scratch, 0);
  uint64_t records = 0;
  for (const TestFile& f : files) records += kFileRecordSize + f.path.size() + 1;
  return static_cast<uint32_t>(room + w.CatalogReserve(records));
}

// Writes `files` in kChunk pieces; returns Finish's code.
uint32_t WriteSet(CMemoryTarget& target, bool df2, const std::vector<TestFile>& files,
                  const std::vector<bool>& readable = {}) {
  CBackupSetWriter w(Set(df2), Dirs(), target, target.FirstCapacity());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (w.BeginFile(Meta(files[i], static_cast<uint32_t>(i + 1))) != 0) continue;
    // An empty list means that every file is readable. An unreadable one is ended with false
    // before any chunk is written.
    if (!readable.empty() && !readable[i]) {
      w.EndFile(false);
      continue;
    }
    uint32_t rc = 0;
    for (std::size_t at = 0; at < files[i].data.size() && rc == 0; at += kChunk)
      rc = w.WriteChunk(files[i].data.data() + at, std::min(kChunk, files[i].data.size() - at));
    // After a cancel the set is still closed through Finish, whose code is the result. Any other
    // error is returned at once, without Finish.
    if (rc != 0) return rc == kSetErrCancelled ? w.Finish() : rc;
    w.EndFile(true);
  }
  return w.Finish();
}

// The index counts from 0 while the catalogs count discs from 1. The media hold plain pointers
// into the target, so the target must outlive them, and Insert has to come before the open because
// it closes the file.
SetCatalog CatalogOf(CMemoryTarget& target, int disc) {
  CMemoryMedia media(DiscsOf(target));
  media.Insert(disc);
  EXPECT_EQ(media.OpenBackupFile(), 0u);
  SetCatalog cat;
  EXPECT_EQ(ReadSetCatalog(media, cat), CatalogFault::kNone) << "disc " << disc + 1;
  return cat;
}

// The offset counts from the start of the data on the part's own disc. The expected total is 0
// except in the last part of a file that spans discs, where it is the sum of all its parts.
struct Part {
  std::string path;
  uint8_t disc, part;
  uint64_t offset;
  uint32_t stored, total;
};

// The count is an ASSERT because the loop indexes cat.files by the positions in parts.
void ExpectParts(const SetCatalog& cat, const std::vector<Part>& parts) {
  ASSERT_EQ(cat.files.size(), parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const RecordHeader& h = cat.files[i].record.header;
    SCOPED_TRACE(parts[i].path);
    EXPECT_EQ(cat.files[i].path, parts[i].path);
    EXPECT_EQ(h.discNumber, parts[i].disc);
    EXPECT_EQ(h.partNumber, parts[i].part);
    EXPECT_EQ(h.dataOffset, parts[i].offset);
    EXPECT_EQ(h.storedBytes, parts[i].stored);
    EXPECT_EQ(h.totalStoredBytes, parts[i].total);
  }
}

class SpanTest : public ::testing::TestWithParam<bool> {};

TEST_P(SpanTest, OneDiscSetHasOneFinalCatalog) {
  const bool df2 = GetParam();
  const std::vector<TestFile> files = {{"C:\\Data\\a", Pattern(5000, 1)}, {"C:\\Data\\empty", {}}};
  CMemoryTarget target(df2, {CapacityFor(df2, files, 100000)});
  ASSERT_EQ(WriteSet(target, df2, files), 0u);
  ASSERT_EQ(target.discs.size(), 1u);
  const SetCatalog cat = CatalogOf(target, 0);
  EXPECT_EQ(cat.end.discNumber, 1);
  EXPECT_EQ(cat.end.lastDisc, 1);
  EXPECT_EQ(cat.start.discNumber, 1);
  EXPECT_EQ(cat.end.linkMode, df2 ? 1 : 0);
  ASSERT_EQ(cat.directories.size(), 1u);
  EXPECT_EQ(cat.directories[0].record.header.discNumber, kDirectoryDiscByte);
  // The empty file is listed with no stored bytes, where the next data would go.
  ExpectParts(cat, {{"C:\\Data\\a", 1, 1, 0, 5000, 0}, {"C:\\Data\\empty", 1, 1, 5000, 0, 0}});
  if (!df2) {
    EXPECT_EQ(cat.end.setOffset, 5000u);
  }
}

TEST_P(SpanTest, FileSpanningThreeDiscsKeepsCumulativeCatalogsAndReadsBackWhole) {
  const bool df2 = GetParam();
  const std::vector<TestFile> files = {{"C:\\Data\\a", Pattern(kChunk, 1)},
                                       {"C:\\Data\\big", Pattern(10 * kChunk, 2)},
                                       {"C:\\Data\\c", Pattern(kChunk / 2, 3)}};
  // Room for four chunks per disc, plus a little that no chunk fits into.
  const uint32_t cap = CapacityFor(df2, files, 4 * kChunk + 500);
  CMemoryTarget target(df2, {cap, cap, cap});
  if (df2) target.gaps = {{1, 7}, {4, 5}};  // the recorder skipped addresses twice per disc
  ASSERT_EQ(WriteSet(target, df2, files), 0u);
  ASSERT_EQ(target.discs.size(), 3u);

  const uint32_t c = kChunk;
  ExpectParts(CatalogOf(target, 0), {{"C:\\Data\\a", 1, 1, 0, c, 0}, {"C:\\Data\\big", 1, 1, c, 3 * c, 0}});
  ExpectParts(CatalogOf(target, 1), {{"C:\\Data\\a", 1, 1, 0, c, 0}, {"C:\\Data\\big", 2, 2, 0, 4 * c, 0}});
  ExpectParts(CatalogOf(target, 2), {{"C:\\Data\\a", 1, 1, 0, c, 0},
                                     {"C:\\Data\\big", 3, 3, 0, 3 * c, 10 * c},
                                     {"C:\\Data\\c", 3, 1, 3 * c, c / 2, 0}});
  for (int d = 0; d < 3; ++d) {
    const SetCatalog cat = CatalogOf(target, d);
    EXPECT_EQ(cat.end.discNumber, d + 1);
    EXPECT_EQ(cat.start.discNumber, d + 1);
    EXPECT_EQ(cat.end.lastDisc, d == 2 ? 1 : 0);
    EXPECT_LE(target.discs[d]->file.size(), cap) << "disc " << d + 1 << " overfilled";
    if (df2) {
      EXPECT_EQ(cat.linkWords.size(), 4u);
    }
  }

  // Read the big file from disc 1 on, as a restore does.
  CMemoryMedia media(DiscsOf(target));
  CSetDiscHost host(media);
  host.inserts = {1, 2};
  ASSERT_EQ(media.OpenBackupFile(), 0u);
  CSetFileReader reader(media, host);
  ASSERT_EQ(reader.Open("C:\\Data\\big", 10 * kChunk), 0u);
  std::vector<uint8_t> back;
  std::vector<uint8_t> buf(7777);
  for (;;) {
    std::size_t got = 0;
    ASSERT_EQ(reader.Read(buf.data(), buf.size(), got), 0u);
    if (got == 0) break;
    back.insert(back.end(), buf.begin(), buf.begin() + got);
  }
  EXPECT_EQ(back, files[1].data);
  EXPECT_EQ(host.prompts, (std::vector<std::string>{"Please insert the media with label \"0002\". ",
                                                    "Please insert the media with label \"0003\". "}));
}

// Two of the three chunks fit on disc 1, so the read needs one disc change. The wrong disc costs a
// second prompt but must not disturb the data.
TEST_P(SpanTest, WrongDiscAtThePromptIsAskedForAgain) {
  const bool df2 = GetParam();
  const std::vector<TestFile> files = {{"C:\\Data\\big", Pattern(3 * kChunk, 2)}};
  const uint32_t cap = CapacityFor(df2, files, 2 * kChunk);
  CMemoryTarget target(df2, {cap});
  ASSERT_EQ(WriteSet(target, df2, files), 0u);
  ASSERT_EQ(target.discs.size(), 2u);
  CMemoryMedia media(DiscsOf(target));
  CSetDiscHost host(media);
  host.inserts = {0, 1};  // disc 1 again, then disc 2
  ASSERT_EQ(media.OpenBackupFile(), 0u);
  CSetFileReader reader(media, host);
  ASSERT_EQ(reader.Open("C:\\Data\\big", 3 * kChunk), 0u);
  std::vector<uint8_t> back(3 * kChunk);
  std::size_t got = 0;
  ASSERT_EQ(reader.Read(back.data(), back.size(), got), 0u);
  EXPECT_EQ(got, back.size());
  EXPECT_EQ(back, files[0].data);
  EXPECT_EQ(host.prompts.size(), 2u);

  // Cancelling the prompt ends the read.
  CSetDiscHost cancelling(media);
  cancelling.inserts = {-1};
  // The read above left disc 2 in the drive, and Open has to start from the disc with part 1.
  media.Insert(0);
  ASSERT_EQ(media.OpenBackupFile(), 0u);
  CSetFileReader again(media, cancelling);
  ASSERT_EQ(again.Open("C:\\Data\\big", 3 * kChunk), 0u);
  EXPECT_EQ(again.Read(back.data(), back.size(), got), kSetErrCancelled);

  // A host that answers every prompt at once with the same wrong disc is
  // not asked for ever.
  CSetDiscHost stuck(media);
  // The queue is far longer than the limit of 100. An empty queue makes the host cancel, which
  // gives the same code, so only the number of prompts shows that the reader itself gave up.
  stuck.inserts.assign(1000, 0);
  media.Insert(0);
  ASSERT_EQ(media.OpenBackupFile(), 0u);
  CSetFileReader third(media, stuck);
  ASSERT_EQ(third.Open("C:\\Data\\big", 3 * kChunk), 0u);
  EXPECT_EQ(third.Read(back.data(), back.size(), got), kSetErrCancelled);
  EXPECT_EQ(stuck.prompts.size(), 100u);
}

// Disc 1 takes a and three chunks of the big file. The next chunk asks for disc 2, and the refusal
// comes after disc 1 got its catalog, which is therefore not marked last and has no total for the
// unfinished file.
TEST_P(SpanTest, CancelAtTheNextDiscPromptLeavesTheFinishedDiscComplete) {
  const bool df2 = GetParam();
  const std::vector<TestFile> files = {{"C:\\Data\\a", Pattern(kChunk, 1)}, {"C:\\Data\\big", Pattern(9 * kChunk, 2)}};
  const uint32_t cap = CapacityFor(df2, files, 4 * kChunk);
  CMemoryTarget target(df2, {cap});
  target.cancelAtDisc = 2;
  EXPECT_EQ(WriteSet(target, df2, files), kSetErrCancelled);
  ASSERT_EQ(target.discs.size(), 1u) << "nothing is written to another disc";
  EXPECT_TRUE(target.discs[0]->ended);
  const SetCatalog cat = CatalogOf(target, 0);
  EXPECT_EQ(cat.end.lastDisc, 0);
  ExpectParts(cat, {{"C:\\Data\\a", 1, 1, 0, kChunk, 0}, {"C:\\Data\\big", 1, 1, kChunk, 3 * kChunk, 0}});
}

TEST_P(SpanTest, UnreadableFileIsInNoCatalogAndTooLargeFileIsRefused) {
  const bool df2 = GetParam();
  const std::vector<TestFile> files = {{"C:\\Data\\locked", Pattern(100, 1)}, {"C:\\Data\\b", Pattern(200, 2)}};
  CMemoryTarget target(df2, {CapacityFor(df2, files, 100000)});
  ASSERT_EQ(WriteSet(target, df2, files, {false, true}), 0u);
  ExpectParts(CatalogOf(target, 0), {{"C:\\Data\\b", 1, 1, 0, 200, 0}});

  CMemoryTarget second(df2, {1u << 20});
  CBackupSetWriter w(Set(df2), Dirs(), second, 1u << 20);
  CatalogFile huge;
  huge.path = "C:\\Data\\huge.iso";
  huge.originalSize = 0x100000000ull;
  // One byte more than 32 bits can hold. The refusal comes before any data, and the same writer
  // accepts the next file.
  EXPECT_EQ(w.BeginFile(huge), kSetErrInvalidParameter);
  huge.originalSize = 0xFFFFFFFFull;
  EXPECT_EQ(w.BeginFile(huge), 0u) << "the largest size the fields hold is accepted";
}

TEST_P(SpanTest, LaterDiscsReserveRoomForTheRecordsOfEarlierFiles) {
  const bool df2 = GetParam();
  std::vector<TestFile> files;
  for (int i = 0; i < 60; ++i) files.push_back({"C:\\Data\\small_file_number_" + std::to_string(i), Pattern(50, 7)});
  files.push_back({"C:\\Data\\big", Pattern(8 * kChunk, 2)});
  // Disc 1 is filled by the small files' data and records; the big file's
  // later parts must leave room for the cumulative catalog on every disc.
  const uint32_t cap = CapacityFor(df2, files, 4 * kChunk);
  CMemoryTarget target(df2, {cap});
  ASSERT_EQ(WriteSet(target, df2, files), 0u);
  ASSERT_GE(target.discs.size(), 3u);
  for (std::size_t d = 0; d < target.discs.size(); ++d) {
    const SetCatalog cat = CatalogOf(target, static_cast<int>(d));
    EXPECT_EQ(cat.files.size(), files.size()) << "disc " << d + 1;
    if (!df2) {
      EXPECT_LE(target.discs[d]->file.size(), cap) << "disc " << d + 1 << " overfilled";
    }
  }
}

TEST_P(SpanTest, ChunkLargerThanAFreshDiscFails) {
  const bool df2 = GetParam();
  const std::vector<TestFile> files = {{"C:\\Data\\a", Pattern(kChunk, 1)}, {"C:\\Data\\b", Pattern(kChunk, 2)}};
  const uint32_t cap = CapacityFor(df2, files, kChunk + kChunk / 2);
  CMemoryTarget target(df2, {cap, static_cast<uint32_t>(cap - kChunk)});
  CBackupSetWriter w(Set(df2), Dirs(), target, cap);
  ASSERT_EQ(w.BeginFile(Meta(files[0], 1)), 0u);
  ASSERT_EQ(w.WriteChunk(files[0].data.data(), kChunk), 0u);
  w.EndFile(true);
  ASSERT_EQ(w.BeginFile(Meta(files[1], 2)), 0u);
  EXPECT_EQ(w.WriteChunk(files[1].data.data(), kChunk), kSetErrNoSpace);
  EXPECT_EQ(target.nextDiscCalls, 1) << "a second disc is asked for once, not again and again";
}

// A run whose compressor callbacks test the space themselves changes discs
// explicitly; the chunk then fits and goes to the new disc unsplit.
TEST_P(SpanTest, ExplicitDiscChangeForCallersThatTestTheSpace) {
  const bool df2 = GetParam();
  const std::vector<TestFile> files = {{"C:\\Data\\big", Pattern(3 * kChunk, 2)}};
  const uint32_t cap = CapacityFor(df2, files, 2 * kChunk + 100);
  CMemoryTarget target(df2, {cap});
  CBackupSetWriter w(Set(df2), Dirs(), target, cap);
  ASSERT_EQ(w.BeginFile(Meta(files[0], 1)), 0u);
  EXPECT_EQ(w.RoomOnDisc(), 2 * kChunk + 100);
  for (int i = 0; i < 3; ++i) {
    if (w.RoomOnDisc() < kChunk) {
      ASSERT_EQ(w.ContinueOnNextDisc(), 0u);
    }
    ASSERT_EQ(w.WriteChunk(files[0].data.data() + i * kChunk, kChunk), 0u);
  }
  EXPECT_EQ(w.CurrentFile().partNumber, 2);
  EXPECT_EQ(w.CurrentFile().storedBytes, kChunk);
  EXPECT_EQ(w.FileStoredTotal(), 3 * kChunk);
  w.EndFile(true);
  ASSERT_EQ(w.Finish(), 0u);
  ExpectParts(CatalogOf(target, 1), {{"C:\\Data\\big", 2, 2, 0, kChunk, 3 * kChunk}});
}

// 2000 blocks come off first, and the rest, m, loses 7 blocks for each of m / packet + 1 packets.
// For 335000 free blocks m is 333000 and the packets are 1387 + 1 = 1388, which leaves 323284
// blocks of 2048 bytes. A packet size of 0 gives 0 instead of a division by zero.
TEST(DiscCapacityTest, FreeBlocksLessFileSystemAndLinkBlocks) {
  struct Case {
    uint32_t freeBlocks, packet, expected;
  } cases[] = {
      {0, 240, 0},
      {2000, 240, 0},
      {2001, 240, 0},                           // one block: p = 1, 1 <= 7
      {2008, 240, 2048},                        // m = 8, p = 1
      {2240, 240, (240 - 14) * 2048u},          // m = 240: two packets' links
      {335000, 240, (333000 - 7 * 1388) * 2048u},
      {335000, 120, (333000 - 7 * 2776) * 2048u},
      {4000000, 240, 0xFFFFFFFFu},              // beyond 32 bits: held at the top
      {5000, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DiscCapacity(c.freeBlocks, c.packet), c.expected) << c.freeBlocks;
}

// The records carry the disc number in one byte: a set that needs a 256th
// disc ends on disc 255 as its last disc, complete with every file before
// the one in hand, and the writer says so instead of wrapping to disc 0.
TEST_P(SpanTest, SetNeedingA256thDiscEndsCompleteOnDisc255) {
  const bool df2 = GetParam();
  std::vector<TestFile> files;
  for (int i = 0; i < 258; ++i) files.push_back({"C:\\Data\\f" + std::to_string(i), Pattern(kChunk, uint8_t(i))});
  // Room for one file's data on every disc: disc d lists the records of d
  // files beside the data of the d-th.
  std::vector<uint32_t> capacities;
  // The capacity grows by one record from disc to disc, as the cumulative catalog does, so the
  // room for data stays at one chunk and each file needs a disc of its own.
  for (std::size_t d = 1; d <= files.size(); ++d)
    capacities.push_back(CapacityFor(df2, {files.begin(), files.begin() + static_cast<long>(d)}, kChunk));
  CMemoryTarget target(df2, capacities);
  EXPECT_EQ(WriteSet(target, df2, files), kSetErrTooManyDiscs);
  ASSERT_EQ(target.discs.size(), 255u);
  EXPECT_TRUE(target.discs.back()->lastDisc);
  for (std::size_t d = 0; d + 1 < target.discs.size(); ++d) ASSERT_FALSE(target.discs[d]->lastDisc) << d;
  const SetCatalog last = CatalogOf(target, 254);
  EXPECT_EQ(last.end.discNumber, 255);
  EXPECT_EQ(last.end.lastDisc, 1);
  // f0 to f254 fill the 255 discs. f255, which would need the next one, must not be listed.
  ASSERT_EQ(last.files.size(), 255u);
  EXPECT_EQ(last.files.back().path, "C:\\Data\\f254");
  EXPECT_EQ(last.files.back().record.header.discNumber, 255);
  // The last file of the set reads back from its disc.
  CMemoryMedia media(DiscsOf(target));
  media.Insert(254);
  ASSERT_EQ(media.OpenBackupFile(), 0u);
  SetCatalog cat;
  ASSERT_EQ(ReadSetCatalog(media, cat), CatalogFault::kNone);
  // This host has no discs queued and would cancel any prompt, so a successful read shows that no
  // disc change was asked for.
  CSetDiscHost host(media);
  CSetFileReader reader(media, host);
  ASSERT_EQ(reader.Open(cat, "C:\\Data\\f254", 0), 0u);
  std::vector<uint8_t> back(kChunk);
  std::size_t got = 0;
  ASSERT_EQ(reader.Read(back.data(), back.size(), got), 0u);
  EXPECT_EQ(got, kChunk);
  EXPECT_EQ(back, files[254].data);
}

// A set of many small files over several discs, with its companion: each
// disc's catalog lists every file so far, with where it went, and its
// companion reads back with the parts of that disc. The writer keeps its
// records in temporary files; where it cannot make one it keeps them in
// memory, and the discs are the same byte for byte.
TEST_P(SpanTest, ManySmallFilesSpanDiscsWithTheirCompanions) {
  const bool df2 = GetParam();
  platform::CTestEnvironment env;
  constexpr std::size_t kFiles = 12'000;
  std::vector<TestFile> files;
  for (std::size_t i = 0; i < kFiles; ++i)
    files.push_back({"C:\\Data\\folder " + std::to_string(i / 500) + "\\file " + std::to_string(i) + ".txt",
                     Pattern(100 + i % 300, static_cast<uint8_t>(i))});
  auto write = [&](const std::string& spoolFolder, std::vector<std::vector<uint8_t>>& companions) {
    auto target = std::make_unique<CMemoryTarget>(df2, std::vector<uint32_t>{700'000, 700'000, 700'000, 900'000,
                                                                             4'000'000});
    target->onCompanion = [&](const uint8_t* data, std::size_t size) { companions.emplace_back(data, data + size); };
    CCompanionWriter companion(Set(df2).setName, Set(df2).backupTime, true);
    platform::PosixMetadata folder;
    folder.mode = 040755;
    companion.AddDirectory("C:\\Data", folder);
    companion.SpoolIn(spoolFolder);
    CBackupSetWriter w(Set(df2), Dirs(), *target, target->FirstCapacity());
    w.SpoolIn(spoolFolder);
    w.AttachCompanion(&companion);
    platform::PosixMetadata meta;
    meta.mode = 0100644;
    for (std::size_t i = 0; i < files.size(); ++i) {
      meta.userName = "user" + std::to_string(i % 3);
      EXPECT_EQ(w.BeginFile(Meta(files[i], static_cast<uint32_t>(i + 1)), &meta), 0u);
      EXPECT_EQ(w.WriteChunk(files[i].data.data(), files[i].data.size()), 0u) << i;
      w.EndFile(true);
    }
    EXPECT_EQ(w.Finish(), 0u);
    EXPECT_EQ(w.FileCount(), kFiles);
    return target;
  };
  std::vector<std::vector<uint8_t>> companions, inMemory;
  const std::string spools = env.Path("spools");
  std::filesystem::create_directories(spools);
  const auto target = write(spools, companions);
  EXPECT_TRUE(std::filesystem::is_empty(spools));
  const std::size_t discs = target->discs.size();
  ASSERT_GE(discs, 3u);
  ASSERT_EQ(companions.size(), discs);
  std::size_t listedBefore = 0;
  for (std::size_t d = 0; d < discs; ++d) {
    SCOPED_TRACE("disc " + std::to_string(d + 1));
    const SetCatalog cat = CatalogOf(*target, static_cast<int>(d));
    ASSERT_GT(cat.files.size(), listedBefore);
    EXPECT_EQ(cat.end.lastDisc, d + 1 == discs ? 1 : 0);
    for (std::size_t i = 0; i < cat.files.size(); i += 611) {
      EXPECT_EQ(cat.files[i].path, files[i].path);
      EXPECT_EQ(cat.files[i].record.header.originalSize, files[i].data.size());
      EXPECT_EQ(cat.files[i].record.fileNumber, i + 1);
      EXPECT_EQ(cat.files[i].record.header.discNumber > d + 1, false);
    }
    CompanionFile companion;
    std::string why;
    ASSERT_TRUE(DecodeCompanion(companions[d].data(), companions[d].size(), companion, &why)) << why;
    EXPECT_EQ(companion.discNumber, d + 1);
    // The folder, then the parts on this disc: the files whose latest part
    // the disc's catalog puts on it (a file begun on the disc before goes on
    // here with its next part).
    std::vector<std::string> parts = {"C:\\Data"};
    for (const SetFileEntry& f : cat.files)
      if (f.record.header.discNumber == d + 1) parts.push_back(f.path);
    std::vector<std::string> entries;
    for (const CompanionEntry& e : companion.entries) entries.push_back(e.path);
    EXPECT_EQ(entries, parts);
    EXPECT_EQ(companion.entries.back().meta.userName, "user" + std::to_string((cat.files.size() - 1) % 3));
    listedBefore = cat.files.size();
  }
  EXPECT_EQ(listedBefore, kFiles);

  const auto memory = write(env.Path("no such folder"), inMemory);
  ASSERT_EQ(memory->discs.size(), discs);
  for (std::size_t d = 0; d < discs; ++d) {
    EXPECT_TRUE(memory->discs[d]->file == target->discs[d]->file) << d;
    EXPECT_TRUE(memory->discs[d]->blocks == target->discs[d]->blocks) << d;
  }
  EXPECT_TRUE(inMemory == companions);
}

// When the temporary file of the records fails (here: past the process's
// file size limit), the catalog is not written and the set fails with a
// file error: no disc says it holds files it cannot list.
TEST_P(SpanTest, AFailingRecordFileFailsTheSetWithoutACatalog) {
  const bool df2 = GetParam();
  platform::CTestEnvironment env;
  std::vector<TestFile> files;
  for (std::size_t i = 0; i < 8'000; ++i)
    files.push_back({"C:\\Data\\a rather long file name for the records " + std::to_string(i), Pattern(10, 1)});
  CMemoryTarget target(df2, {50'000'000});
  CBackupSetWriter w(Set(df2), Dirs(), target, target.FirstCapacity());
  w.SpoolIn(env.Root().string());
  uint32_t finished = 0;
  {
    const platform::CFileSizeLimit limit(100'000);
    ASSERT_TRUE(limit.Ok());
    for (std::size_t i = 0; i < files.size(); ++i) {
      EXPECT_EQ(w.BeginFile(Meta(files[i], static_cast<uint32_t>(i + 1))), 0u);
      EXPECT_EQ(w.WriteChunk(files[i].data.data(), files[i].data.size()), 0u);
      w.EndFile(true);
    }
    finished = w.Finish();
  }
  EXPECT_EQ(finished, kSetErrFileIo);
  EXPECT_FALSE(w.ForEachFile([](const CatalogFile&) { return true; }));
  ASSERT_EQ(target.discs.size(), 1u);
  // The data is there, no catalog after it.
  EXPECT_EQ(target.discs[0]->file.size(), df2 ? 0u : files.size() * 10);
}

INSTANTIATE_TEST_SUITE_P(DataFormats, SpanTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "DataFormat2" : "DataFormat1"; });

}  // namespace
}  // namespace tavo32
