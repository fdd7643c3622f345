/*
 * Builds disc images in memory, mounts them in a CORVO32Doc and checks that names, contents, seeks
 * and document values come back as written. Data goes from a CDiscBuilder through Finish() into a
 * sector source, and MountFS gets a pointer to that source. The document's packet limit, and its
 * file-system type where a test picks one, are set before the mount because they decide how the
 * disc is read. The seek and read tests share a fixture that holds one open file and logs block
 * reads, so they can check the drive requests as well as the bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>

#include "disc_fixture.h"

namespace orvo32::test {
namespace {

// Deterministic file contents: a block-numbered pattern, so that a block
// read from the wrong place shows.
std::string Pattern(std::size_t size, unsigned seed) {
  // Each byte is the low 8 bits of one mt19937 draw. The standard fixes that sequence, so the same
  // size and seed give the same bytes everywhere and a test can rebuild the expected contents
  // instead of keeping them.
  std::string s(size, '\0');
  std::mt19937 rng(seed);
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Returns the text "<missing>" with the open's code when the file cannot be opened. Otherwise
// errOut ends up with the read's code, stored before CloseFile overwrites err.
std::string ReadAll(CORVO32Doc& doc, const std::string& path, ErrorCode* errOut = nullptr) {
  ErrorCode err = 0;
  CFileNode* node = doc.OpenFile(path, &err);
  if (errOut) *errOut = err;
  if (node == nullptr) return "<missing>";
  std::string out(node->m_nSize, '\0');
  const uint32_t n = doc.ReadFile(node, out.data(), node->m_nSize, &err);
  // Cut to the bytes really read, so a short read shows as a length difference and not as trailing
  // zeros.
  out.resize(n);
  if (errOut) *errOut = err;
  doc.CloseFile(node, &err);
  return out;
}

// path -> (size, contents) of every file under `dir`.
void Collect(CFileNode* dir, const std::string& prefix, std::map<std::string, uint32_t>& out) {
  for (CFileNode* c : dir->m_Children) {
    const std::string path = prefix + "\\" + c->m_szLongName;
    if (c->IsDirNode()) {
      out[path + "\\"] = 0;
      Collect(c, path, out);
    } else {
      out[path] = c->m_nSize;
    }
  }
}

// One disc layout. The label becomes part of the test name, so it must be unique and hold only
// characters that are valid there. The packet limit counts 2048-byte blocks in a unit.
struct RoundTripCase {
  std::string label;
  int fileSystemType;
  int sessionKind;
  int writeMethod;
  int packetLimit;
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, MountedDiscsGiveBackTreeAndContents) {
  const RoundTripCase& c = GetParam();
  CDiscBuilder b(DiscOptions{.fileSystemType = c.fileSystemType, .sessionKind = c.sessionKind,
                             .writeMethod = c.writeMethod, .packetLimit = c.packetLimit});
  // The sizes pick the edges: 300,000 bytes take 147 blocks, which is ten units at limit 16 but a
  // single one at 240. The last file fills one unit with no remainder, and the empty one has no
  // data to read.
  const std::map<std::string, std::string> files{
      {"\\Set 0001.nbf", Pattern(300'000, 1)},  // many packet runs
      {"\\small.txt", "small"},
      {"\\empty.bin", ""},
      {"\\docs\\Report for the year.txt", Pattern(70'000, 2)},
      {"\\docs\\sub\\exactly one unit", Pattern(std::size_t{2048} * c.packetLimit, 3)},
  };
  // The keys carry the leading backslash that OpenFile takes, while the builder gets the path
  // without it.
  for (const auto& [path, content] : files) ASSERT_NE(b.File(path.substr(1), content), nullptr) << path;
  CMemorySectorSource disc(b.Finish());

  CORVO32Doc doc;
  // Only write method 2 mounts with a packet limit. The contiguous case passes 0 here, although
  // its row says 240.
  doc.m_nPacketLimit = static_cast<uint8_t>(c.writeMethod == 2 ? c.packetLimit : 0);
  doc.m_nFileSystemType = static_cast<uint8_t>(c.fileSystemType);
  ASSERT_EQ(doc.MountFS(&disc), kOk);
  // Types 2 and 3 find a file by the name it was created with. For the others the builder's own
  // tree is asked which name the disc holds.
  const bool longNames = c.fileSystemType == 2 || c.fileSystemType == 3;
  for (const auto& [path, content] : files) {
    // Without Joliet the 8.3 names come back as the long names.
    const std::string name = longNames ? path : b.Doc().GetRootNodePtr()->FindNode(path)->GetFullPathNameA(
                                                   c.fileSystemType == 0 ? kNameIso : kNameShort);
    // Starts nonzero, so the kOk below must have been stored by ReadAll.
    ErrorCode err = 1;
    EXPECT_EQ(ReadAll(doc, name, &err), content) << name;
    EXPECT_EQ(err, kOk);
  }
  uint8_t type = 0;
  EXPECT_EQ(doc.GetDocumentInfo(21, type), kOk);
  EXPECT_EQ(type, c.fileSystemType == 2 ? 2 : c.fileSystemType);
  EXPECT_EQ(doc.UnmountFS(&disc), kOk);
  ErrorCode err = 0;
  EXPECT_EQ(doc.OpenFile("\\small.txt", &err), nullptr);
  EXPECT_EQ(err, kErrNotMounted);
}

INSTANTIATE_TEST_SUITE_P(Reader, RoundTrip,
                         ::testing::Values(RoundTripCase{"JolietXaPackets240", 2, 2, 2, 240},
                                           RoundTripCase{"JolietXaPackets16", 2, 2, 2, 16},
                                           RoundTripCase{"IsoNamesMode1Contiguous", 0, 1, 0, 240},
                                           RoundTripCase{"ShortNamesOnlyPackets", 1, 2, 2, 32},
                                           RoundTripCase{"LongPrimaryNamesPackets", 3, 1, 2, 64}),
                         [](const auto& info) { return info.param.label; });

TEST(Reader, InterleavedFilesSkipTheLinkBlocksThatAContiguousReadWouldReturn) {
  CDiscBuilder b(DiscOptions{.packetLimit = 16});
  const std::string content = Pattern(100'000, 9);  // 49 blocks: units of 16 and gaps of 7
  CFileNode* file = b.File("set.nbf", content);
  const uint32_t lba = file->m_nLBA;
  const auto image = b.Finish();
  // What a reader that ignores the interleaving gets: link blocks as data.
  const std::string contiguous(reinterpret_cast<const char*>(image.data()) + std::size_t{lba} * 2048, content.size());
  EXPECT_NE(contiguous, content);
  // Blocks 0 to 15 from the file's start are its first unit, so byte 16 * 2048 = 32,768 is the
  // first byte of the first gap.
  EXPECT_EQ(static_cast<uint8_t>(contiguous[16 * 2048]), kLinkFill);

  CMemorySectorSource disc(image);
  CORVO32Doc doc;
  doc.m_nPacketLimit = 16;
  ASSERT_EQ(doc.MountFS(&disc), kOk);
  EXPECT_EQ(ReadAll(doc, "\\set.nbf"), content);
}

// A refused mount leaves the document unmounted but still usable: the same object mounts the same
// source once its limit matches the 120 of the disc.
TEST(Reader, ASessionWrittenWithAnotherPacketLimitIsIncompatible) {
  CDiscBuilder b(DiscOptions{.packetLimit = 120});
  b.File("a.txt", "a");
  CMemorySectorSource disc(b.Finish());
  CORVO32Doc doc;
  doc.m_nPacketLimit = 240;
  EXPECT_EQ(doc.MountFS(&disc), kErrIncompatibleSession);
  EXPECT_FALSE(doc.IsMounted());
  doc.m_nPacketLimit = 120;
  EXPECT_EQ(doc.MountFS(&disc), kOk);
}

// ---- seeking and reading ----

class CCountingSource : public CMemorySectorSource {
 public:
  using CMemorySectorSource::CMemorySectorSource;
  // The request is logged before it is passed on, so a read that then fails is in the list too.
  ErrorCode ReadBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) override {
    reads.emplace_back(lba, count);
    return CMemorySectorSource::ReadBlocks(lba, count, buffer);
  }
  std::vector<std::pair<uint32_t, uint32_t>> reads;
};

// Mounts a contiguous disc with one file of 100,000 bytes and leaves it open at node. Tests
// compare the logged reads with lba, the file's first block.
class MountedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    CDiscBuilder b(DiscOptions{.sessionKind = 1, .writeMethod = 0});
    content = Pattern(100'000, 5);
    lba = b.File("data.bin", content)->m_nLBA;
    disc = std::make_unique<CCountingSource>(b.Finish());
    doc.m_nPacketLimit = 0;
    ASSERT_EQ(doc.MountFS(disc.get()), kOk);
    node = doc.OpenFile("\\DATA.BIN", &err);
    ASSERT_NE(node, nullptr);
  }
  CORVO32Doc doc;
  std::unique_ptr<CCountingSource> disc;
  std::string content;
  uint32_t lba = 0;
  CFileNode* node = nullptr;
  ErrorCode err = 0;
};

// The position is first set to start, then moved by offset from origin: 0 is the beginning, 1 the
// current position, 2 the end. The fields position and code are what the second seek must return.
struct SeekCase {
  int64_t start;
  int64_t offset;
  int origin;
  uint32_t position;
  ErrorCode code;
};

class Seeks : public MountedFile, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(Seeks, StayWithinTheFile) {
  const SeekCase& c = GetParam();
  doc.SeekFile(node, c.start, 0, &err);
  EXPECT_EQ(doc.SeekFile(node, c.offset, c.origin, &err), c.position);
  EXPECT_EQ(err, c.code);
}

// A refused seek returns the old position: from 500, an offset of 99,501 would reach 100,001, one
// past the size, so 500 comes back. The size itself is a valid position.
INSTANTIATE_TEST_SUITE_P(Reader, Seeks,
                         ::testing::Values(SeekCase{0, 100'000, 0, 100'000, kOk},       // to the size
                                           SeekCase{0, 100'001, 0, 0, kErrSeekRange},   // one more
                                           SeekCase{0, -1, 0, 0, kErrSeekRange},
                                           SeekCase{500, 99'500, 1, 100'000, kOk},
                                           SeekCase{500, 99'501, 1, 500, kErrSeekRange},
                                           SeekCase{500, -501, 1, 500, kErrSeekRange},
                                           SeekCase{500, 0, 2, 100'000, kOk},
                                           SeekCase{500, -100'000, 2, 0, kOk},
                                           SeekCase{500, -100'001, 2, 500, kErrSeekRange},
                                           SeekCase{500, 1, 2, 500, kErrSeekRange},
                                           SeekCase{500, 7, 5, 500, kOk}));  // unknown origin

TEST_F(MountedFile, FortyThousandBytesFromPositionOneThousandTakeTwoRuns) {
  doc.SeekFile(node, 1000, 0, &err);
  // Drops the reads made by the mount and the open, so that only those of the read below are
  // compared.
  disc->reads.clear();
  std::string out(40'000, '\0');
  EXPECT_EQ(doc.ReadFile(node, out.data(), 40'000, &err), 40'000u);
  EXPECT_EQ(err, kOk);
  EXPECT_EQ(out, content.substr(1000, 40'000));
  // Bytes 1,000 to 40,999 lie in blocks 0 to 20 of the file. These 21 blocks are fetched as a run
  // of 16 and a run of 5.
  EXPECT_EQ(disc->reads, (std::vector<std::pair<uint32_t, uint32_t>>{{lba, 16}, {lba + 16, 5}}));
  // Moving by 0 from the current position just reports it: 1,000 + 40,000.
  EXPECT_EQ(doc.SeekFile(node, 0, 1, &err), 41'000u);
}

TEST_F(MountedFile, ReadsStopAtTheEndAndAtADriveError) {
  doc.SeekFile(node, 99'990, 0, &err);
  char tail[64];
  EXPECT_EQ(doc.ReadFile(node, tail, sizeof tail, &err), 10u);
  EXPECT_EQ(doc.ReadFile(node, tail, sizeof tail, &err), 0u);
  doc.SeekFile(node, 0, 0, &err);
  // Block 20 falls in the second run of 16. The first run's 32,768 bytes are delivered, but blocks
  // 16 to 19 are not, even though they are readable. The drive's code comes back unchanged.
  disc->FailBlocks(lba + 20, 1, 1003);
  std::string out(100'000, '\0');
  EXPECT_EQ(doc.ReadFile(node, out.data(), 100'000, &err), 16u * 2048);
  EXPECT_EQ(err, 1003u);
  EXPECT_EQ(doc.CloseFile(node, &err), kOk);
}

TEST_F(MountedFile, DocumentInfoComesFromTheMountedDescriptor) {
  char text[129];
  // The result is the text's length without its terminator, so 129 bytes hold the longest value
  // asked for here, 128.
  EXPECT_EQ(doc.GetDocumentInfo(1, text, sizeof text), 32u);
  EXPECT_EQ(std::strlen(text), 32u);
  EXPECT_EQ(std::string(text).find_first_not_of("0123456789_"), 11u);  // "YYMMDD_HHMM", blank-padded
  EXPECT_EQ(doc.GetDocumentInfo(4, text, sizeof text), 128u);
  EXPECT_EQ(doc.GetDocumentInfo(40, text, sizeof text), 17u);
  EXPECT_EQ(doc.GetDocumentInfo(99, text, sizeof text), 0u);
  DOC_INFO_QUERY q;
  q.nNumber = 22;
  EXPECT_EQ(doc.QueryDocInfo(q), kOk);
  EXPECT_EQ(q.dwValue, 1u);
  q = DOC_INFO_QUERY{};
  q.nNumber = 4;
  q.bWrite = 1;
  std::strcpy(q.szText, "Publisher");
  EXPECT_EQ(doc.QueryDocInfo(q), kOk);
  q.bWrite = 0;
  EXPECT_EQ(doc.QueryDocInfo(q), kOk);
  // The text has 9 characters, so the blank in tenth place shows padding that strcpy did not put
  // there.
  EXPECT_EQ(std::string(q.szText).substr(0, 10), "Publisher ");
  uint8_t xa = 9;
  EXPECT_EQ(doc.GetDocumentInfo(20, xa), kOk);
  EXPECT_EQ(xa, 0);  // a mode 1 session
}

}  // namespace
}  // namespace orvo32::test
