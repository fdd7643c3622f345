// Track-at-once files on the emulated recorder: one track per file, padded
// to 300 blocks, checked against the recorder's own track list and by
// outside readers of the exported disc.
#include <filesystem>
#include <sstream>

#include "session_fixture.h"
#include "test_support/tool_run.h"

namespace orvo32::test {
namespace {

using test_support::ReadFileBytes;
using test_support::RunOutsideTool;

constexpr uint32_t kRunOut = 2;  // blocks a closed track-at-once track ends with

// The same file is named twice: `name` with backslashes, as the document takes it, and `joliet`
// with forward slashes, as the outside readers of the exported image give it.
struct TaoCase {
  const char* name;
  const char* joliet;
  uint32_t size;
  uint32_t sectors;     // what the node declares
  uint32_t trackData;   // data and padding blocks of the track
};

// The sizes sit on both sides of the 300-block minimum. 299 * 2048 + 1 bytes already need 300
// blocks, so that track gets no padding, while 100000 bytes need 49 blocks and get 251 more. An
// empty file still takes a whole padded track. The row order matters, because seeds and start
// addresses are matched to rows by position.
const TaoCase kCases[] = {
    {"empty.dat", "/empty.dat", 0, 0, 300},
    {"one block.bin", "/one block.bin", 2048, 1, 300},
    {"hundred.bin", "/hundred.bin", 100000, 49, 300},
    {"d\\b299.bin", "/d/b299.bin", 299 * 2048, 299, 300},
    {"d\\b299plus.bin", "/d/b299plus.bin", 299 * 2048 + 1, 300, 300},
    {"d\\b300.bin", "/d/b300.bin", 300 * 2048, 300, 300},
    {"d\\b301.bin", "/d/b301.bin", 301 * 2048, 301, 301},
    {"Five Megabytes.data", "/Five Megabytes.data", 5 * 1048576, 2560, 2560},
};

class CTaoTest : public CSessionTest {
 protected:
  static SessionOptions TaoOptions(uint8_t writeMethod = kWriteTrackAtOnce) {
    SessionOptions o = Options(240, false);
    o.writeMethod = writeMethod;
    return o;
  }

  // Stops at the first error code. 9999 marks a call that reported success but accepted fewer
  // bytes than it was given. The default chunk of 7001 bytes is no multiple of 2048, so calls end
  // in the middle of blocks. Empty data skips the loop and goes straight from create to close.
  ErrorCode WriteTao(CORVO32Doc& doc, std::string name, const Bytes& data, std::size_t chunk = 7001) {
    if (ErrorCode rc = doc.TAO_CreateFile(name, false)) return rc;
    for (std::size_t pos = 0; pos < data.size(); pos += chunk) {
      const uint32_t n = static_cast<uint32_t>(std::min(chunk, data.size() - pos));
      uint32_t accepted = 0;
      if (ErrorCode rc = doc.TAO_WriteFile(data.data() + pos, n, accepted)) return rc;
      if (accepted != n) return 9999;
    }
    return doc.TAO_CloseFile();
  }

  // The recorder's track that starts at `lba`.
  const vrec::Track* TrackStartingAt(uint32_t lba) {
    for (const auto& t : m_recorder->Disc()->State().tracks)
      if (t.start == static_cast<int32_t>(lba)) return &t;
    // Callers must test for null before they use the track; it means that no track begins exactly
    // at this address.
    return nullptr;
  }
};

TEST_F(CTaoTest, EveryFileIsOnePaddedTrackThatOutsideReadersReadBack) {
  CORVO32Doc doc;
  ASSERT_EQ(doc.OpenSession(m_drive.get(), TaoOptions()), 0u);
  // Each pass over kCases restarts the seed at 40 and raises it once per row, so the expected
  // bytes are generated again instead of being kept.
  uint32_t seed = 40;
  std::vector<uint32_t> starts;
  for (const TaoCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(WriteTao(doc, c.name, Pattern(c.size, seed++)), 0u);
    EXPECT_EQ(doc.TAO_GetCurrentFileSize(), c.size);
    // The document still answers for the current file after its close, which is when the final
    // size and block counts can be checked.
    const CFileNode* node = doc.GetCurrentFile();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->m_nSize, c.size);
    EXPECT_EQ(node->m_nSectors, c.sectors);
    EXPECT_EQ(node->m_nJolietLBA, node->m_nLBA);
    EXPECT_EQ(node->m_nJolietSize, c.size);
    EXPECT_EQ(node->m_nJolietSectors, c.sectors);
    starts.push_back(node->m_nLBA);
    const vrec::Track* track = TrackStartingAt(node->m_nLBA);
    ASSERT_NE(track, nullptr) << "no track at " << node->m_nLBA;
    EXPECT_TRUE(track->closed);
    EXPECT_FALSE(track->packet);
    // The node declares only the file's own blocks, the track also its padding and run-out:
    // hundred.bin has 49 blocks in its node but a track of 300 + 2 = 302.
    EXPECT_EQ(static_cast<uint32_t>(track->size), c.trackData + kRunOut);
  }
  ASSERT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
  // One track per file, each after the previous one's pre-gap.
  for (std::size_t i = 1; i < starts.size(); ++i) {
    const vrec::Track* prev = TrackStartingAt(starts[i - 1]);
    // The run-out is already part of `size`, so only the pre-gap is added: after a 302-block track
    // the next file starts 302 + kPregapBlocks above the previous start.
    EXPECT_EQ(starts[i], prev->start + prev->size + vrec::kPregapBlocks);
  }

  seed = 40;
  for (const TaoCase& c : kCases) {
    ErrorCode mountRc = 0;
    // ReadBack returns no bytes when the mount fails, so the mount code is printed to tell that
    // case from wrong contents.
    EXPECT_EQ(ReadBack(c.name, 0, &mountRc), Pattern(c.size, seed++)) << c.name << " mount " << mountRc;
  }

  const std::string image = Export();
  const std::string out = m_env.MakeFolder("gathered");
  int status = 0;
  // The script's path is relative, so the test has to run from the directory that holds orvo32.
  // The script reports one FILE line per file and leaves the contents under `out`, both of which
  // are used below.
  const std::string log = RunOutsideTool("/usr/bin/python3 orvo32/tests/session_check.py '" + image + "' '" + out + "'",
                                         &status);
  ASSERT_EQ(status, 0) << log;
  const std::string listing = RunOutsideTool("isoinfo -J -l -i '" + image + "'", &status);
  EXPECT_EQ(status, 0) << listing;
  seed = 40;
  for (const TaoCase& c : kCases) {
    SCOPED_TRACE(c.joliet);
    // Contiguous data: no file unit, no interleave gap.
    std::ostringstream line;
    // `c` refers into kCases itself, so the pointer difference is the row number and picks the
    // matching start address. A copy of the row in the loop would break this.
    line << "FILE " << c.joliet << " " << starts[&c - kCases] << " " << c.size << " 0 0\n";
    EXPECT_NE(log.find(line.str()), std::string::npos) << log;
    EXPECT_EQ(ReadFileBytes(out + c.joliet), Pattern(c.size, seed++));
    // isoinfo lists names directory by directory, so only the last part of the path can be
    // searched for.
    const std::string leaf = std::filesystem::path(c.joliet).filename().string();
    EXPECT_NE(listing.find(leaf), std::string::npos) << listing;
  }
}

TEST_F(CTaoTest, WritesInWholeBuffersOfSixteenBlocksThenOfFourAfterAPacketOperation) {
  CORVO32Doc doc;
  ASSERT_EQ(doc.OpenSession(m_drive.get(), Options(240, false)), 0u);
  // The recorder's list covers all writes since it was set up, so the count taken here separates
  // this file's writes from earlier ones.
  const uint32_t before = static_cast<uint32_t>(m_device->WriteLengths().size());
  ASSERT_EQ(WriteTao(doc, "forty.bin", Pattern(40000, 1), 40000), 0u);
  auto lengths = m_device->WriteLengths();
  std::vector<uint32_t> tao(lengths.begin() + before, lengths.end());
  // One 16-block write while writing, 4 blocks at close, then the padding
  // to 300 blocks in buffers of 16.
  ASSERT_GE(tao.size(), 3u);
  // 40000 bytes fill one buffer of 16 * 2048 = 32768 bytes. The 7232 left over need 4 blocks at
  // the close, which makes 20 blocks, and 280 blocks of padding bring the track to 300.
  EXPECT_EQ(tao[0], 16u);
  EXPECT_EQ(tao[1], 4u);
  uint32_t total = 0;
  for (uint32_t n : tao) total += n;
  EXPECT_EQ(total, 300u);

  // A packet-written file narrows the buffer to one packet.
  ASSERT_EQ(WriteNamed(doc, "packets.bin", Pattern(20000, 2)), 0u);
  const uint32_t mark = static_cast<uint32_t>(m_device->WriteLengths().size());
  ASSERT_EQ(WriteTao(doc, "after.bin", Pattern(40000, 3), 40000), 0u);
  lengths = m_device->WriteLengths();
  // Four blocks are one 8192-byte packet. The limit holds for the padding too, since every write
  // after `mark` is checked.
  for (std::size_t i = mark; i < lengths.size(); ++i) EXPECT_LE(lengths[i], 4u) << "write " << i - mark;
  ASSERT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);

  // In a packet session the track-at-once file's records declare no units.
  const std::string image = Export();
  const std::string out = m_env.MakeFolder("mixed");
  int status = 0;
  const std::string log = RunOutsideTool("/usr/bin/python3 orvo32/tests/session_check.py '" + image + "' '" + out + "'",
                                         &status);
  ASSERT_EQ(status, 0) << log;
  EXPECT_NE(log.find(" 40000 0 0\n"), std::string::npos) << log;
  // The packet file's record declares units of 240 blocks with a gap of 7, the link blocks that
  // follow each run.
  EXPECT_NE(log.find(" 20000 240 7\n"), std::string::npos) << log;
  EXPECT_EQ(ReadFileBytes(out + "/after.bin"), Pattern(40000, 3));
  EXPECT_EQ(ReadFileBytes(out + "/forty.bin"), Pattern(40000, 1));
  EXPECT_EQ(ReadFileBytes(out + "/packets.bin"), Pattern(20000, 2));
}

TEST_F(CTaoTest, APathOfNewDirectoriesRecordsTheFileAtItsTracksFirstBlock) {
  CORVO32Doc doc;
  ASSERT_EQ(doc.OpenSession(m_drive.get(), TaoOptions()), 0u);
  // Read before the create, because the file must be recorded at the address that was writable at
  // that moment.
  const uint32_t next = NextWritable();
  std::string name = "a\\b\\file.dat";
  ASSERT_EQ(doc.TAO_CreateFile(name, false), 0u);
  EXPECT_EQ(doc.GetCurrentFile()->m_nLBA, next);
  ASSERT_NE(doc.GetRootNodePtr()->FindChildNode("a"), nullptr);
  EXPECT_TRUE(doc.GetRootNodePtr()->FindChildNode("a")->IsDirNode());
  // Closing without any write still produces a track, so the empty file has a real start address.
  ASSERT_EQ(doc.TAO_CloseFile(), 0u);
  EXPECT_NE(TrackStartingAt(next), nullptr);

  // The same name again: 3 without renaming, "file(1).dat" with it.
  std::string again = "a\\b\\file.dat";
  EXPECT_EQ(doc.TAO_CreateFile(again, false), kErrFileExists);
  EXPECT_EQ(doc.TAO_CreateFile(again, true), 0u);
  // The name is passed by reference and rewritten, which is how a caller learns what the file is
  // really called.
  EXPECT_EQ(again, "a\\b\\file(1).dat");
  ASSERT_EQ(doc.TAO_CloseFile(), 0u);
  ASSERT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
  ErrorCode mountRc = 1;
  // An empty result alone would not prove the file was reached, so `mountRc` starts at 1 and must
  // have become 0.
  EXPECT_EQ(ReadBack("a\\b\\file.dat", 0, &mountRc), Bytes{});
  EXPECT_EQ(mountRc, 0u);
}

TEST_F(CTaoTest, CallsOutOfOrderGiveTheirCodes) {
  CORVO32Doc noDrive;
  std::string name = "x.bin";
  // Starts at a value other than 0 so that the check below shows a refused write resets the count.
  uint32_t accepted = 7;
  EXPECT_EQ(noDrive.TAO_CreateFile(name, false), kErrNoRecorder);
  EXPECT_EQ(noDrive.TAO_WriteFile("x", 1, accepted), kErrNoRecorder);
  EXPECT_EQ(accepted, 0u);
  EXPECT_EQ(noDrive.TAO_CloseFile(), kErrNoRecorder);

  CORVO32Doc doc;
  // Attaches a drive without opening a session, so the refusals change from kErrNoRecorder to
  // kErrNoSession.
  doc.SetDrive(m_drive.get());
  EXPECT_EQ(doc.TAO_CreateFile(name, false), kErrNoSession);
  EXPECT_EQ(doc.TAO_WriteFile("x", 1, accepted), kErrNoSession);
  EXPECT_EQ(doc.TAO_CloseFile(), kErrNoSession);
  ASSERT_EQ(doc.OpenSession(m_drive.get(), TaoOptions()), 0u);
  // No file created yet: nothing to write into.
  EXPECT_EQ(doc.TAO_WriteFile("x", 1, accepted), kErrNoSession);
  EXPECT_EQ(doc.TAO_CloseFile(), kErrNoSession);
  EXPECT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
}

TEST_F(CTaoTest, AFailedWriteClosesTheTrackAndKeepsWhatWasAccepted) {
  CORVO32Doc doc;
  ASSERT_EQ(doc.OpenSession(m_drive.get(), TaoOptions()), 0u);
  std::string name = "broken.bin";
  ASSERT_EQ(doc.TAO_CreateFile(name, false), 0u);
  const Bytes first = Pattern(32768, 5);
  uint32_t accepted = 0;
  // 30000 bytes stay below the 32768 of a 16-block buffer, so they wait in memory. The fault is
  // armed only afterwards and meets the write that the next call causes when it fills the buffer.
  ASSERT_EQ(doc.TAO_WriteFile(first.data(), 30000, accepted), 0u);
  vrec::Faults f;
  f.failWriteAt = 1;
  m_recorder->ArmFaults(f);
  EXPECT_NE(doc.TAO_WriteFile(first.data(), 32768, accepted), 0u);
  // Although 2768 bytes of this call would have filled the buffer, none count as accepted and the
  // file size stays at 30000.
  EXPECT_EQ(accepted, 0u);
  EXPECT_EQ(doc.TAO_GetCurrentFileSize(), 30000u);
  // The close after the failure succeeds and leaves the drive without an open track, so the
  // session can still be closed normally.
  EXPECT_EQ(doc.TAO_CloseFile(), 0u);
  EXPECT_FALSE(m_drive->IsTrackOpen());
  EXPECT_EQ(doc.GetCurrentFile()->m_nSize, 30000u);
  EXPECT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
}

// Image preparation works on the document's tree alone.
class CTrackImages : public ::testing::Test {
 protected:
  // Writes a source file on the host and adds a node of the same size for it. Group 0 gives the
  // file no image of its own; files with another group number go into that group's image.
  CFileNode* AddSource(const std::string& name, const std::string& content, uint32_t group) {
    FILE_FIND_DATA fd;
    fd.dwFileAttributes = kAttrNormal;
    fd.nFileSizeLow = static_cast<uint32_t>(content.size());
    fd.cFileName = name;
    CFileNode* node = m_doc.AddFileNode(fd, m_env.WriteFile("src/" + name, content), nullptr, nullptr, 2, nullptr);
    node->m_nImageGroup = group;
    return node;
  }
  ErrorCode Prepare() {
    // The work buffer holds three blocks, 6144 bytes, which is less than the 9000-byte source used
    // below.
    std::vector<uint8_t> work(3 * 2048);
    return m_doc.PrepareDataTrackSmallFiles(nullptr, 0, m_temp, work.data(), static_cast<uint32_t>(work.size()));
  }

  // Must stay declared before m_temp, whose initializer calls it.
  platform::CTestEnvironment m_env;
  std::string m_temp = m_env.MakeFolder("temp");
  CORVO32Doc m_doc;
};

TEST_F(CTrackImages, TheBaseImageHoldsTheHeaderAndAGroupImageItsFilesBlocks) {
  AddSource("plain.txt", "stays in the base image", 0);
  const std::string data(5000, 'q');
  CFileNode* grouped = AddSource("grouped.bin", data, 1);
  ASSERT_EQ(Prepare(), 0u);
  ASSERT_EQ(m_doc.GetImageFiles().size(), 2u);
  EXPECT_EQ(m_doc.GetBaseImage(), m_temp + "/~~000000.TMP");
  EXPECT_EQ(m_doc.GetImageFiles()[0], m_temp + "/~~000000.TMP");
  EXPECT_EQ(m_doc.GetImageFiles()[1], m_temp + "/~0000001.TMP");
  EXPECT_EQ(grouped->m_szImageFile, m_temp + "/~0000001.TMP");

  const Bytes base = ReadFileBytes(m_doc.GetBaseImage());
  // System area, four descriptors, four one-block path tables (Joliet).
  ASSERT_EQ(base.size(), (16u + 4 + 4) * 2048);
  // Block 16 is the first descriptor; its identifier follows one type byte, hence the + 1.
  EXPECT_EQ(std::string(base.begin() + 16 * 2048 + 1, base.begin() + 16 * 2048 + 6), "CD001");
  // Type 0xFF marks the descriptor that ends the set, here the fourth one, in block 19.
  EXPECT_EQ(base[19 * 2048], 0xFF);
  const Bytes group = ReadFileBytes(m_doc.GetImageFiles()[1]);
  ASSERT_EQ(group.size(), base.size() + 3 * 2048);
  // A group image begins with as many blocks as the base image, and its files' data follow. 5000
  // bytes take 3 blocks, so the last 1144 bytes are zero padding.
  EXPECT_EQ(std::string(group.begin() + base.size(), group.begin() + base.size() + 5000), data);
  EXPECT_EQ(group.back(), 0);
}

TEST_F(CTrackImages, ASourceShorterThanItsNodeGives12AndDeletesEveryImage) {
  AddSource("first.bin", std::string(100, 'a'), 1);
  CFileNode* shrunk = AddSource("second.bin", std::string(9000, 'b'), 2);
  // 9000 bytes fill only 5 blocks, so reading runs out before the declared 9.
  shrunk->m_nSectors = 9;  // the node says more than the file holds now
  EXPECT_EQ(Prepare(), kErrFileIo);
  EXPECT_TRUE(m_doc.GetImageFiles().empty());
  EXPECT_TRUE(std::filesystem::is_empty(m_temp));

  // A source that is gone altogether gives the same code as one that is too short, and again no
  // image is left in the folder.
  std::filesystem::remove(m_env.Path("src/first.bin"));
  EXPECT_EQ(Prepare(), kErrFileIo);
  EXPECT_TRUE(std::filesystem::is_empty(m_temp));
}

}  // namespace
}  // namespace orvo32::test
