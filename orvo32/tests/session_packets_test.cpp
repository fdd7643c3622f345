// Named files written in variable packets through the emulated recorder:
// where their packets, packet runs and link blocks land on the disc, and
// that the disc reader returns their bytes.
#include "session_fixture.h"

namespace orvo32::test {
namespace {

struct LandingCase {
  const char* name;
  uint32_t size;
  uint8_t packetLimit;
  std::size_t chunk;
  std::vector<uint32_t> units;  // blocks of each unit the file lies in
};

class PacketLandingTest : public CSessionTest, public ::testing::WithParamInterface<LandingCase> {};

TEST_P(PacketLandingTest, UnitsAndLinkBlocksLandWhereTheRecordSays) {
  const LandingCase& c = GetParam();
  const Bytes data = Pattern(c.size, c.size);
  CORVO32Doc doc;
  ASSERT_EQ(doc.OpenSession(m_drive.get(), Options(c.packetLimit)), 0u);
  std::string name = "data\\f.bin";
  ASSERT_EQ(doc.VP_CreateFile(name), 0u);
  CFileNode* file = doc.GetCurrentFile();
  ASSERT_NE(file, nullptr);
  const uint32_t lba = file->m_nLBA;
  EXPECT_EQ(lba, NextWritable());
  uint32_t written = 0;
  for (std::size_t pos = 0; pos < data.size(); pos += c.chunk) {
    const uint32_t n = static_cast<uint32_t>(std::min(c.chunk, data.size() - pos));
    uint32_t accepted = 0;
    ASSERT_EQ(doc.VP_WriteFile(data.data() + pos, n, accepted), 0u);
    EXPECT_EQ(accepted, n);
    written += n;
    EXPECT_EQ(doc.VP_GetCurrentSize(), written);
  }
  // Only whole 8 192-byte packets reach the drive while writing.
  const uint32_t fullPackets = c.size / kPacketBytes;
  const uint32_t runsClosed = fullPackets * 4 / c.packetLimit;
  EXPECT_EQ(NextWritable(), lba + fullPackets * 4 + runsClosed * kLinkBlocks);
  ASSERT_EQ(doc.VP_CloseFile(), 0u);

  const uint32_t sectors = (c.size + 2047) / 2048;
  EXPECT_EQ(file->m_nSize, c.size);
  EXPECT_EQ(file->m_nSectors, sectors);
  EXPECT_EQ(file->m_nJolietSize, c.size);
  EXPECT_EQ(file->m_nJolietLBA, lba);

  // Data of each unit, then the 7 link blocks of the run's close.
  vrec::CDisc* disc = m_recorder->Disc();
  ASSERT_NE(disc, nullptr);
  uint32_t at = lba, k = 0;
  Bytes block(2048);
  for (uint32_t unit : c.units) {
    for (uint32_t i = 0; i < unit; ++i, ++k, ++at) {
      ASSERT_EQ(disc->BlockAt(static_cast<int32_t>(at)), vrec::kData) << "block " << k;
      ASSERT_TRUE(disc->ReadBlocks(static_cast<int32_t>(at), 1, block.data()));
      const std::size_t from = std::size_t{k} * 2048;
      const std::size_t n = std::min<std::size_t>(2048, c.size - from);
      ASSERT_EQ(0, std::memcmp(block.data(), data.data() + from, n)) << "block " << k;
      for (std::size_t j = n; j < 2048; ++j) ASSERT_EQ(block[j], 0) << "padding of block " << k;
    }
    for (uint32_t i = 0; i < kLinkBlocks; ++i, ++at) ASSERT_EQ(disc->BlockAt(static_cast<int32_t>(at)), vrec::kLink);
  }
  EXPECT_EQ(k, sectors);
  EXPECT_EQ(NextWritable(), at);
  ASSERT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
  EXPECT_EQ(ReadBack("\\data\\f.bin", c.packetLimit), data);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PacketLandingTest,
    ::testing::Values(
        // Two packets while writing, the last 3 616 bytes as 2 blocks at the close.
        LandingCase{"Bytes20000Limit240", 20000, 240, 20000, {10}},
        LandingCase{"Bytes20000Limit240InSmallWrites", 20000, 240, 999, {10}},
        // 489 blocks: runs of 120 (240) blocks, each closed with its link blocks.
        LandingCase{"Bytes1000000Limit120", 1000000, 120, 65536, {120, 120, 120, 120, 9}},
        LandingCase{"Bytes1000000Limit240", 1000000, 240, 4096, {240, 240, 9}},
        // Writes that start inside a packet and carry several whole ones
        // (the backup's pieces of 36 312 bytes): the packets completed in
        // the buffer and those written from the caller's bytes interleave.
        LandingCase{"Bytes1000000Limit240InBackupPieces", 1000000, 240, 36312, {240, 240, 9}},
        // A file that ends exactly on a run: the run closed while writing
        // is not followed by an empty one.
        LandingCase{"ExactlyOneRunLimit120", 120 * 2048, 120, 8192, {120}},
        LandingCase{"FiveMegabytesLimit240", 5 * 1048576, 240, 1 << 20,
                    {240, 240, 240, 240, 240, 240, 240, 240, 240, 240, 160}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CSessionTest, EmptyFileTakesNoBlocksAndReadsBackEmpty) {
  CORVO32Doc doc;
  ASSERT_EQ(doc.OpenSession(m_drive.get(), Options()), 0u);
  const uint32_t before = NextWritable();
  ASSERT_EQ(WriteNamed(doc, "empty.dat", {}), 0u);
  CFileNode* file = doc.GetRootNodePtr()->FindNode("\\empty.dat");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->m_nSize, 0u);
  EXPECT_EQ(file->m_nSectors, 0u);
  EXPECT_EQ(file->m_nLBA, before);
  ASSERT_EQ(WriteNamed(doc, "after.dat", Pattern(5000, 1)), 0u);
  ASSERT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
  ErrorCode rc = 1;
  EXPECT_TRUE(ReadBack("\\empty.dat", 240, &rc).empty());
  EXPECT_EQ(rc, 0u);
  EXPECT_EQ(ReadBack("\\after.dat", 240), Pattern(5000, 1));
}

TEST_F(CSessionTest, RenameMakesNumberedNamesAndClashesGiveThree) {
  CORVO32Doc doc;
  ASSERT_EQ(doc.OpenSession(m_drive.get(), Options()), 0u);
  ASSERT_EQ(WriteNamed(doc, "data\\set.nbf", Pattern(100, 1)), 0u);

  std::string name = "data\\set.nbf";
  EXPECT_EQ(doc.VP_CreateFile(name), kErrFileExists);
  EXPECT_EQ(name, "data\\set.nbf");
  ASSERT_EQ(doc.VP_CreateFile(name, FileCreateOptions{.allowRename = true}), 0u);
  EXPECT_EQ(name, "data\\set(1).nbf");
  ASSERT_EQ(doc.VP_CloseFile(), 0u);
  // A name that a rename made is numbered again from its base.
  name = "data\\set(1).nbf";
  ASSERT_EQ(doc.VP_CreateFile(name, FileCreateOptions{.allowRename = true}), 0u);
  EXPECT_EQ(name, "data\\set(2).nbf");
  ASSERT_EQ(doc.VP_CloseFile(), 0u);
  // The same holds in any letter case, as names compare without case.
  name = "DATA\\SET.NBF";
  ASSERT_EQ(doc.VP_CreateFile(name, FileCreateOptions{.allowRename = true}), 0u);
  EXPECT_EQ(name, "DATA\\SET(3).NBF");
  ASSERT_EQ(doc.VP_CloseFile(), 0u);

  struct {
    const char* path;
    ErrorCode code;
  } refused[] = {
      {"data\\set.nbf\\inner.txt", kErrFileExists},  // a path through a file
      {"data\\..\\x.txt", kErrInvalidParameter},
      {"\\\\", kErrInvalidParameter},
  };
  for (const auto& r : refused) {
    name = r.path;
    EXPECT_EQ(doc.VP_CreateFile(name, FileCreateOptions{.allowRename = true}), r.code) << r.path;
    ASSERT_EQ(doc.VP_CloseFile(), 0u);
  }
  ASSERT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
  for (const char* p : {"\\data\\set.nbf", "\\data\\set(1).nbf", "\\data\\set(2).nbf", "\\data\\set(3).nbf"}) {
    CDriveSectorSource source(*m_drive);
    CORVO32Doc reader;
    ASSERT_EQ(reader.MountFS(&source), 0u);
    ErrorCode err = 0;
    EXPECT_NE(reader.OpenFile(p, &err), nullptr) << p;
  }
}

TEST_F(CSessionTest, OperationsWithoutDriveOrSessionAreRefused) {
  CORVO32Doc doc;
  uint32_t accepted = 7, start = 0;
  std::string name = "a.txt";
  tesk32::LINK_BLOCK_INFO links[2];
  const uint8_t byte = 1;
  // No drive: 17 from everything.
  EXPECT_EQ(doc.OpenSession(nullptr, Options()), kErrNoRecorder);
  EXPECT_EQ(doc.VP_CreateFile(name), kErrNoRecorder);
  EXPECT_EQ(doc.VP_WriteFile(&byte, 1, accepted), kErrNoRecorder);
  EXPECT_EQ(accepted, 0u);
  EXPECT_EQ(doc.VP_CloseFile(), kErrNoRecorder);
  EXPECT_EQ(doc.VP_Open(start), kErrNoRecorder);
  EXPECT_EQ(doc.VP_Write(&byte, 1, accepted, links, 2), kErrNoRecorder);
  EXPECT_EQ(doc.VP_Close(links, 2), kErrNoRecorder);
  EXPECT_EQ(doc.CloseSession({.writeFileSystem = true}), kErrNoRecorder);
  // A drive but no open session: 5.
  doc.SetDrive(m_drive.get());
  EXPECT_EQ(doc.VP_CreateFile(name), kErrNoSession);
  EXPECT_EQ(doc.VP_WriteFile(&byte, 1, accepted), kErrNoSession);
  EXPECT_EQ(doc.VP_CloseFile(), kErrNoSession);
  EXPECT_EQ(doc.VP_Open(start), kErrNoSession);
  EXPECT_EQ(doc.VP_Write(&byte, 1, accepted, links, 2), kErrNoSession);
  EXPECT_EQ(doc.VP_Close(links, 2), kErrNoSession);
  // Bad settings are refused before anything reaches the disc.
  SessionOptions kind = Options();
  kind.sessionKind = 7;
  EXPECT_EQ(doc.OpenSession(m_drive.get(), kind), kErrInvalidParameter);
  SessionOptions odd = Options(121);
  EXPECT_EQ(doc.OpenSession(m_drive.get(), odd), kErrInvalidParameter);
  EXPECT_EQ(m_recorder->Disc()->Status(), vrec::DiscStatus::kEmpty);
  // Writing before any file was created would write nothing that is listed.
  ASSERT_EQ(doc.OpenSession(m_drive.get(), Options()), 0u);
  EXPECT_EQ(doc.VP_WriteFile(&byte, 1, accepted), kErrNoSession);
  EXPECT_EQ(doc.OpenSession(m_drive.get(), Options()), kErrInvalidParameter);  // already open
  EXPECT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
}

}  // namespace
}  // namespace orvo32::test

namespace orvo32::test {
namespace {

struct SpeedCase {
  const char* name;
  const char* vendor;
  const char* product;
  vrec::Bus bus;
  uint16_t baseModel;
  bool fallsBack;
};

class SpeedFallbackTest : public CSessionTest, public ::testing::WithParamInterface<SpeedCase> {};

// A recorder that refuses packet writing above 4x: on base model 60 the
// refusal fails the session open, which is tried again at 4x.
TEST_P(SpeedFallbackTest, SessionOpenRetriesAtFourOnlyOnBaseModel60) {
  const SpeedCase& c = GetParam();
  vrec::Identity id;
  id.vendor = c.vendor;
  id.product = c.product;
  id.bus = c.bus;
  UseIdentity(id);
  ASSERT_EQ(m_drive->GetBaseModel(), c.baseModel);
  m_device->RefuseWriteSpeedAbove(4 * 177);
  CORVO32Doc doc;
  SessionOptions o = Options();
  o.writeSpeed = 8;
  const ErrorCode rc = doc.OpenSession(m_drive.get(), o);
  const auto speeds = m_device->WriteSpeeds();
  ASSERT_FALSE(speeds.empty());
  EXPECT_EQ(speeds.front(), 8u * 177);
  if (c.fallsBack) {
    ASSERT_EQ(rc, 0u);
    EXPECT_EQ(speeds.back(), 4u * 177);
    ASSERT_EQ(WriteNamed(doc, "slow.bin", Pattern(30000, 1)), 0u);
    ASSERT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
    EXPECT_EQ(ReadBack("\\slow.bin", 240), Pattern(30000, 1));
  } else {
    // Other models pass over a refused speed: no second open at 4x.
    EXPECT_EQ(rc, 0u);
    EXPECT_EQ(std::count(speeds.begin(), speeds.end(), 4u * 177), 0);
    EXPECT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Models, SpeedFallbackTest,
                         ::testing::Values(SpeedCase{"BaseModel60", "SANYO", "CD-R CRD-R800S", vrec::Bus::kScsi, 60, true},
                                           SpeedCase{"OtherModel", "RICOH", "CD-R/RW MP7080A", vrec::Bus::kAtapi, 1050, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A session whose reserved and data tracks would take the disc past track
// 99 is refused before anything is written.
TEST_F(CSessionTest, NinetyNineTracksAreTheLimit) {
  {
    CORVO32Doc doc;
    ASSERT_EQ(doc.OpenSession(m_drive.get(), Options()), 0u);
    tesk32::LINK_BLOCK_INFO links[4];
    // A file on a new track each, the track closed by an empty stream's
    // close: tracks 2 to 98.
    for (int i = 0; i < 97; ++i) {
      ASSERT_EQ(WriteNamed(doc, "f" + std::to_string(i), Pattern(100, i), 100, true), 0u) << i;
      uint32_t start = 0;
      ASSERT_EQ(doc.VP_Open(start), 0u) << i;
      ASSERT_EQ(doc.VP_Close(links, 4), 0u) << i;
    }
    ASSERT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
  }
  // 98 tracks, and the next session's empty track 99: a reserved track and
  // a data track would need track 100.
  EXPECT_EQ(m_recorder->Disc()->State().tracks.size(), 99u);
  CORVO32Doc doc;
  EXPECT_EQ(doc.OpenSession(m_drive.get(), Options()), kErrTooManyTracks);
  EXPECT_FALSE(doc.IsSessionOpen());
}

}  // namespace
}  // namespace orvo32::test
