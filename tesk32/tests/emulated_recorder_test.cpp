// The command set against the emulated recorder through the real transport,
// once on an ATAPI and once on a SCSI bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <random>

#include "platform/aspi.h"
#include "platform/emulated_recorder_setup.h"
#include "tesk32/mmc.h"
#include "vrec/disc.h"
#include "vrec/recorder.h"

namespace tesk32 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// One drive the whole suite runs against. The names go into the emulated recorder's identity,
// while driveType and baseModel are copied by hand into the DRIVE_INFO and so choose the code
// paths under test.
struct BusCase {
  const char* name;
  const char* vendor;
  vrec::Bus bus;
  const char* product;
  uint16_t driveType;
  uint16_t baseModel;
};

// Gives each test its own blank disc in its own directory. The recorder list, the transport and
// the write state are global, so they are set up afresh each time and one test cannot inherit
// another's open session.
class EmulatedRecorderTest : public ::testing::TestWithParam<BusCase> {
 protected:
  void SetUp() override {
    std::random_device rd;
    // The random suffix keeps test runs going on at the same time out of each other's directories.
    m_dir = fs::temp_directory_path() / ("tesk32-vrec-" + std::to_string(rd()));
    fs::create_directories(m_dir);
    std::string error;
    // The medium is rewritable because the blanking test has to erase it. The image is created
    // before the tray file that refers to it by name.
    ASSERT_TRUE(vrec::CDisc::Create((m_dir / "disc.vdisc").string(), vrec::MediaKind::kCdRw,
                                    vrec::kBlocks74Min, error))
        << error;
    ASSERT_TRUE(vrec::WriteTray(m_dir.string(), vrec::TrayState{"disc.vdisc", false}));
    platform::EmulatedRecorder rec;
    rec.name = "VREC0";
    rec.options.identity.vendor = GetParam().vendor;
    rec.options.identity.product = GetParam().product;
    rec.options.identity.bus = GetParam().bus;
    rec.options.changer = m_dir.string();
    // "atapi" is the identifier that QueryAdapterKind looks for, so the ATAPI cases also take the
    // port-dependent branches of the transport.
    rec.identifier = GetParam().bus == vrec::Bus::kAtapi ? "atapi" : "VREC SCSI";
    platform::OverrideEmulatedRecorders(std::vector<platform::EmulatedRecorder>{rec});
    platform::ResetTransport();
    m_drive.hostAdapter = 0;
    m_drive.driveType = GetParam().driveType;
    m_drive.baseModel = GetParam().baseModel;
    m_drive.cdrwSpeeds = 0x06;
    // A failed test may have left a session open in this shared state, which would change how the
    // next one starts.
    GetWriteState() = WriteState{};
    // A fresh unit reports the power-on reset once.
    SRB srb;
    // The status is dropped on purpose: this call takes the unit attention, which would otherwise
    // fail the first command of the test itself.
    MMC_CDR_TestUnitReady(srb, m_drive);
  }

  // The recorder is detached before its directory is deleted. The error_code overload keeps a
  // failed deletion from throwing out of the teardown.
  void TearDown() override {
    platform::OverrideEmulatedRecorders(std::vector<platform::EmulatedRecorder>{});
    platform::ResetTransport();
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  // Direct access to the emulated device, used to arm faults that no command could bring about.
  std::shared_ptr<vrec::CRecorder> Recorder() { return platform::EmulatedRecorderAt(0); }

  // Write type 0 is packet writing, data block type 8 is mode 1 with 2048 user bytes, and
  // multi-session 3 allows a further session. The test flag has to agree with the one given to
  // SessionOpen.
  static WRITE_PARAMETERS PacketParams(bool test = false) {
    WRITE_PARAMETERS wp{};
    wp.blockSize = 2048;
    wp.writeType = 0;
    wp.testWrite = test;
    wp.trackMode = 5;  // data, recorded incrementally
    wp.multiSession = 3;
    wp.dataBlockType = 8;
    return wp;
  }
  // Write type 1 is track-at-once and track mode 4 is data recorded without interruption. The
  // pause of 150 blocks is two seconds.
  static WRITE_PARAMETERS TaoParams() {
    WRITE_PARAMETERS wp{};
    wp.blockSize = 2048;
    wp.writeType = 1;
    wp.trackMode = 4;
    wp.multiSession = 3;
    wp.dataBlockType = 8;
    wp.audioPauseLength = 150;
    return wp;
  }

  static Bytes Blocks(uint32_t count, uint8_t seed) {
    Bytes b(count * 2048);
    // Seven times 2048 is a multiple of 256, so without the block number every block would be
    // identical and a misplaced read could pass. Byte j of block k is seed + 7j + k, modulo 256.
    // Block 1 of seed 1 equals block 0 of seed 2, so seeds tell data apart only at the same
    // position.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(seed + i * 7 + (i >> 11));
    return b;
  }

  // The buffer starts as zeros. A failed read is recorded, and the caller's comparison then
  // normally fails as well; ASSERT cannot be used in a function that returns a value.
  Bytes ReadBack(uint32_t lba, uint16_t count) {
    Bytes b(count * 2048u);
    SRB srb;
    EXPECT_EQ(MMC_CDR_Read(srb, m_drive, lba, b.data(), count, 2048), 1u) << "read at " << lba;
    return b;
  }

  // Asks the drive itself, so that the library's own count in the write state can be checked
  // against an independent source.
  uint32_t DriveNextWritable() {
    SRB srb;
    uint8_t track = 0;
    uint32_t lba = 0;
    EXPECT_EQ(MMC_CDR_GetNextWritableLBA(srb, m_drive, track, lba), 1u);
    return lba;
  }

  // One track-at-once session holding `data`; returns the track's start.
  uint32_t WriteTaoSession(const Bytes& data, uint8_t closeKind = 1) {
    SRB srb;
    EXPECT_EQ(MMC_CDR_SessionOpen(srb, m_drive, false, 4, WRITE_METHOD_TAO, 0, 2048, closeKind, 0), 1u);
    EXPECT_EQ(MMC_CDR_TrackOpen(srb, m_drive, 0, WRITE_METHOD_TAO, TaoParams()), 1u);
    // Read between opening and writing: TrackOpen sets the address, and TrackWrite moves it on
    // past the data.
    const uint32_t start = GetWriteState().nextWritableLba;
    // TrackWrite takes a pointer to non-const data, so it is handed a copy.
    std::vector<uint8_t> copy = data;
    // The data must be whole 2048-byte blocks, at most 65535 of them, or the count would be cut.
    const uint16_t blocks = uint16_t(data.size() / 2048);
    EXPECT_EQ(MMC_CDR_TrackWrite(srb, m_drive, 0, copy.data(), blocks, 2048), 1u);
    EXPECT_EQ(MMC_CDR_TrackClose(srb, m_drive, GetWriteState().currentTrack), 1u);
    EXPECT_EQ(MMC_CDR_SessionClose(srb, m_drive), 1u);
    return start;
  }

  MMC_DISC_TOC_INFO TocInfo() {
    MMC_DISC_TOC_INFO info;
    SRB srb;
    EXPECT_EQ(MMC_CDR_GetDiscTocInfo(srb, m_drive, info), 1u);
    return info;
  }

  fs::path m_dir;
  DRIVE_INFO m_drive{};
};

// Standard INQUIRY data holds the device type in the low five bits of byte 0 (5 is a CD device),
// the vendor in bytes 8-15 and the product from byte 16.
TEST_P(EmulatedRecorderTest, InquiryIdentifiesTheRecorder) {
  SRB srb;
  uint8_t inq[44] = {};
  ASSERT_EQ(MMC_CDR_Inquiry(srb, 0, 0, 0, inq, sizeof inq), 1u);
  EXPECT_EQ(inq[0] & 0x1F, 5);
  std::string vendor = GetParam().vendor, product = GetParam().product;
  // The vendor field is padded with blanks to eight characters, so "RICOH" is compared with three
  // spaces after it. The product is compared only over its own length.
  vendor.resize(8, ' ');
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inq + 8), 8), vendor);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(inq + 16), product.size()), product);
}

TEST_P(EmulatedRecorderTest, EmptyDiscKeepsSessionBytesZero) {
  MMC_DISC_TOC_INFO info = TocInfo();
  // The low two bits of byte 2 give the disc status: 0 is empty, 1 is appendable and 2 is
  // complete. Bit 4 marks an erasable disc.
  EXPECT_EQ(info.discInfo[2] & 0x03, 0);
  EXPECT_EQ(info.discInfo[2] & 0x10, 0x10);  // CD-RW
  EXPECT_EQ(info.firstSession, 0);
  EXPECT_EQ(info.lastSession, 0);
  EXPECT_EQ(info.firstTrackLastSession, 0);
  EXPECT_EQ(uint32_t{info.lastSessionStart}, 0u);
  // 74 minutes are 333000 blocks; the looser bound leaves room for what the drive keeps back.
  EXPECT_GT(uint32_t{info.freeBlocks}, 300000u);
}

// Follows a packet session from open to close, comparing the library's address with the drive's
// after each packet and the drive's settings before and after.
TEST_P(EmulatedRecorderTest, VariablePacketSessionMatchesTheDrive) {
  SRB srb;
  // A simulated session first, so that the drive's speeds are ones this
  // disc allows and the restore below can be compared exactly.
  ASSERT_EQ(MMC_CDR_SessionOpen(srb, m_drive, true, 1, WRITE_METHOD_VARIABLE_PACKET, 0, 2048, 1, 0), 1u);
  ASSERT_EQ(MMC_CDR_SessionClose(srb, m_drive), 1u);
  DRIVE_SETTINGS before{};
  ASSERT_EQ(ReadDriveSettings(srb, m_drive, before), 1u);
  ASSERT_EQ(MMC_CDR_SessionOpen(srb, m_drive, false, 2, WRITE_METHOD_VARIABLE_PACKET, 0, 2048, 1, 0), 1u);
  DRIVE_SETTINGS during{};
  ASSERT_EQ(ReadDriveSettings(srb, m_drive, during), 1u);
  // Shows that the open really changed the speed; otherwise the comparison after the close would
  // prove nothing.
  EXPECT_EQ(during.writeSpeed, 2);
  ASSERT_EQ(MMC_CDR_TrackOpen(srb, m_drive, 0, WRITE_METHOD_VARIABLE_PACKET, PacketParams()), 1u);
  ASSERT_EQ(MMC_CDR_PacketOpen(srb, m_drive, 0), 1u);
  std::vector<std::pair<uint32_t, Bytes>> written;
  for (int p = 0; p < 3; ++p) {
    Bytes data = Blocks(16, uint8_t(p));
    // Taken before the write, because both PacketWrite and PacketClose move the address.
    const uint32_t at = GetWriteState().nextWritableLba;
    LINK_BLOCK_INFO link{};
    ASSERT_EQ(MMC_CDR_PacketWrite(srb, m_drive, 0, data.data(), 16, 2048, link), 1u);
    EXPECT_EQ(link.linked, 0u);
    ASSERT_EQ(MMC_CDR_PacketClose(srb, m_drive), 1u);
    // Each closed packet costs its 16 data blocks plus 7 link blocks, so packets starting at 0
    // would be followed by ones at 23 and 46.
    EXPECT_EQ(GetWriteState().nextWritableLba, at + 16 + 7);
    EXPECT_EQ(DriveNextWritable(), GetWriteState().nextWritableLba);
    written.emplace_back(at, std::move(data));
  }
  const uint32_t beforeClose = GetWriteState().nextWritableLba;
  ASSERT_EQ(MMC_CDR_TrackClose(srb, m_drive, GetWriteState().currentTrack), 1u);
  // Closing the track adds two run-out blocks after the last packet.
  EXPECT_EQ(GetWriteState().nextWritableLba, beforeClose + 2);
  ASSERT_EQ(MMC_CDR_SessionClose(srb, m_drive), 1u);
  EXPECT_EQ(GetWriteState().sessionOpen, 0u);

  DRIVE_SETTINGS after{};
  ASSERT_EQ(ReadDriveSettings(srb, m_drive, after), 1u);
  EXPECT_EQ(uint32_t{after.blockSize}, uint32_t{before.blockSize});
  EXPECT_EQ(after.readSpeed, before.readSpeed);
  EXPECT_EQ(after.writeSpeed, before.writeSpeed);
  // Reading waits until the session is closed, and each packet is fetched from the address noted
  // when it was written.
  for (auto& [lba, data] : written) EXPECT_EQ(ReadBack(lba, 16), data);
  // Unlocked: the tray opens.
  EXPECT_EQ(MMC_CDR_OpenTray(srb, m_drive), 1u);
  EXPECT_EQ(MMC_CDR_CloseTray(srb, m_drive), 1u);
}

// Completion through a post routine: the call returns at once and the
// routine runs on the transport's thread.
struct Posted {
  // The members are static because the post routine is a plain function that receives only the
  // request block. The address of that block identifies the finished command.
  static inline std::mutex mutex;
  static inline std::condition_variable done;
  static inline std::vector<SRB*> completed;
  static void Routine(SRB* srb) {
    std::lock_guard lock(mutex);
    completed.push_back(srb);
    done.notify_all();
  }
  static bool WaitFor(SRB* srb) {
    std::unique_lock lock(mutex);
    // The predicate is tested before sleeping, so a completion that came before this call is not
    // missed. After ten seconds without one the result is false.
    return done.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::find(completed.begin(), completed.end(), srb) != completed.end();
    });
  }
};

TEST_P(EmulatedRecorderTest, PostedCommandsReturnAtOnceAndCompleteInTheRoutine) {
  {
    std::lock_guard lock(Posted::mutex);
    // The list outlives each bus case. A stale entry could have the same stack address as a new
    // request block and end a wait too early.
    Posted::completed.clear();
  }
  SRB srb;
  ASSERT_EQ(MMC_CDR_SessionOpen(srb, m_drive, false, 4, WRITE_METHOD_VARIABLE_PACKET, 0, 2048, 1, 0), 1u);
  ASSERT_EQ(MMC_CDR_TrackOpen(srb, m_drive, 0, WRITE_METHOD_VARIABLE_PACKET, PacketParams()), 1u);
  const uint32_t at = GetWriteState().nextWritableLba;
  Bytes data = Blocks(16, 13);
  LINK_BLOCK_INFO link{};
  SRB posted;
  // The request block, the data and the link information are locals, so they have to stay in place
  // until the routine has reported this command.
  EXPECT_EQ(MMC_CDR_PacketWrite(posted, m_drive, 0, data.data(), 16, 2048, link, &Posted::Routine),
            STATUS_PENDING);
  EXPECT_EQ(GetWriteState().nextWritableLba, at + 16);  // advanced when posted
  // Only after this wait does the block hold a final status; before it, the transport's thread may
  // still be using it.
  ASSERT_TRUE(Posted::WaitFor(&posted));
  EXPECT_EQ(platform::SrbStatus(posted), STATUS_OK);
  ASSERT_EQ(MMC_CDR_PacketClose(srb, m_drive), 1u);
  Bytes back(16 * 2048);
  SRB read;
  // The same path in the reading direction: back may be looked at only once the routine has run.
  EXPECT_EQ(MMC_CDR_Read(read, m_drive, at, back.data(), 16, 2048, &Posted::Routine), STATUS_PENDING);
  ASSERT_TRUE(Posted::WaitFor(&read));
  EXPECT_EQ(platform::SrbStatus(read), STATUS_OK);
  EXPECT_EQ(back, data);
  ASSERT_EQ(MMC_CDR_SessionClose(srb, m_drive), 1u);
}

// Checks that a SessionOpen which fails after locking the tray also removes the lock.
TEST_P(EmulatedRecorderTest, RefusedOpenLeavesTheTrayUnlocked) {
  if (IsTwelveByteFamily(m_drive.driveType)) {
    GTEST_SKIP() << "ATAPI drives are sent no block size; their failed open is covered with the "
                    "scripted device";
  }
  SRB srb;
  // Locking first and seeing the eject refused shows that the emulated lock works, so the
  // successful eject at the end means that the failed open released it.
  ASSERT_EQ(MMC_CDR_Lock(srb, m_drive), 1u);  // a locked tray does not open
  EXPECT_EQ(MMC_CDR_OpenTray(srb, m_drive), 4u);
  EXPECT_EQ(SenseAsc(srb), 0x53);
  // A block length of 1000 is not one the drive accepts, so the open fails at the block size step.
  EXPECT_EQ(MMC_CDR_SessionOpen(srb, m_drive, false, 4, WRITE_METHOD_TAO, 0, 1000, 1, 0), 4u);
  EXPECT_EQ(SenseKey(srb), 5);
  EXPECT_EQ(SenseAsc(srb), 0x26);  // invalid field in parameter list: the block length
  EXPECT_EQ(GetWriteState().sessionOpen, 0u);
  EXPECT_EQ(MMC_CDR_OpenTray(srb, m_drive), 1u);
}

// Makes the drive move its write position between two packet writes and checks that the library
// reports the gap and continues at the new address.
TEST_P(EmulatedRecorderTest, MovedWriteAddressIsLinkedAndDataLandsThere) {
  SRB srb;
  ASSERT_EQ(MMC_CDR_SessionOpen(srb, m_drive, false, 4, WRITE_METHOD_VARIABLE_PACKET, 0, 2048, 1, 0), 1u);
  ASSERT_EQ(MMC_CDR_TrackOpen(srb, m_drive, 0, WRITE_METHOD_VARIABLE_PACKET, PacketParams()), 1u);
  Bytes first = Blocks(16, 1), second = Blocks(16, 2);
  LINK_BLOCK_INFO link{};
  ASSERT_EQ(MMC_CDR_PacketWrite(srb, m_drive, 0, first.data(), 16, 2048, link), 1u);
  vrec::Faults faults;
  faults.moveWriteAt = 1;  // the next write
  faults.moveBlocks = 20;
  Recorder()->ArmFaults(faults);
  // The expected address before the move, which is where the reported gap must begin.
  const uint32_t old = GetWriteState().nextWritableLba;
  ASSERT_EQ(MMC_CDR_PacketWrite(srb, m_drive, 0, second.data(), 16, 2048, link), 1u);
  // The drive skipped 20 blocks and, flushed before it was asked, closed
  // the packet there with its link blocks: everything up to its new next
  // writable address is skipped, and the data goes there.
  EXPECT_EQ(link.linked, 1u);
  EXPECT_EQ(link.firstLba, old);
  // The gap covers at least the 20 skipped blocks. With old at 16 it starts at 16 and ends at 35
  // or later, the link blocks coming on top.
  EXPECT_GE(link.lastLba, old + 20 - 1);
  // The second packet starts right behind the gap and takes 16 blocks.
  EXPECT_EQ(GetWriteState().nextWritableLba, link.lastLba + 1 + 16);
  EXPECT_EQ(ReadBack(link.lastLba + 1, 16), second);
  // The first packet was not closed before old was read, so no link blocks lie between its end and
  // old, and it starts exactly 16 blocks earlier.
  EXPECT_EQ(ReadBack(old - 16, 16), first);
  ASSERT_EQ(MMC_CDR_PacketClose(srb, m_drive), 1u);
  ASSERT_EQ(MMC_CDR_SessionClose(srb, m_drive), 1u);
}

// Simulation is requested twice, in the session and in the write parameters. Every call must
// succeed as in a real recording, yet the disc status has to stay at empty.
TEST_P(EmulatedRecorderTest, TestWriteLeavesTheDiscBlank) {
  SRB srb;
  ASSERT_EQ(MMC_CDR_SessionOpen(srb, m_drive, true, 4, WRITE_METHOD_VARIABLE_PACKET, 0, 2048, 1, 0), 1u);
  ASSERT_EQ(MMC_CDR_TrackOpen(srb, m_drive, 0, WRITE_METHOD_VARIABLE_PACKET, PacketParams(true)), 1u);
  Bytes data = Blocks(16, 3);
  LINK_BLOCK_INFO link{};
  ASSERT_EQ(MMC_CDR_PacketWrite(srb, m_drive, 0, data.data(), 16, 2048, link), 1u);
  ASSERT_EQ(MMC_CDR_PacketClose(srb, m_drive), 1u);
  ASSERT_EQ(MMC_CDR_SessionClose(srb, m_drive), 1u);
  EXPECT_EQ(TocInfo().discInfo[2] & 0x03, 0);
  EXPECT_EQ(MMC_CDR_OpenTray(srb, m_drive), 1u);
}

// Writes two sessions of different lengths and checks them in three ways: by reading the data
// back, through the short disc information and through the full session and track scan.
TEST_P(EmulatedRecorderTest, TrackAtOnceSessionsAndTocInfo) {
  Bytes one = Blocks(20, 4), two = Blocks(30, 5);
  const uint32_t start1 = WriteTaoSession(one);
  {
    MMC_DISC_TOC_INFO info = TocInfo();
    EXPECT_EQ(info.discInfo[2] & 0x03, 1);  // appendable
  }
  const uint32_t start2 = WriteTaoSession(two);
  EXPECT_EQ(ReadBack(start1, 20), one);
  EXPECT_EQ(ReadBack(start2, 30), two);

  MMC_DISC_TOC_INFO info = TocInfo();
  EXPECT_EQ(info.firstSession, 1);
  // A drive may also count the empty session that is still open for appending, so more than 2 is
  // allowed here. The exact checks further down run only when the value is 2.
  EXPECT_GE(info.lastSession, 2);
  DISC_SESSION_TRACK_INFO dst;
  SRB srb;
  // Starts at a value the scan does not produce, so the later 0 shows that it was written.
  uint32_t own = 9;
  ASSERT_EQ(MMC_CDR_GetDiscSessionTrackInfo(srb, m_drive, dst, nullptr, nullptr, &own, false), 1u);
  EXPECT_EQ(own, 0u);
  ASSERT_EQ(dst.sessionEntries, 2);
  ASSERT_EQ(dst.trackEntries, 2);
  EXPECT_EQ(uint32_t{dst.tracks[0].start}, start1);
  // The track lengths are those of the data, without the run-out blocks that the lead-out address
  // includes.
  EXPECT_EQ(uint32_t{dst.tracks[0].length}, 20u);
  EXPECT_EQ(uint32_t{dst.tracks[1].start}, start2);
  EXPECT_EQ(uint32_t{dst.tracks[1].length}, 30u);
  EXPECT_EQ(dst.tracks[1].dataMode, 1);
  EXPECT_EQ(uint32_t{dst.tracks[1].blockSize}, 2048);
  EXPECT_EQ(dst.sessions[1].firstTrack, 2);
  EXPECT_EQ(dst.sessions[1].lastTrack, 2);
  EXPECT_EQ(dst.discKind, 1);
  // B0 of the first session points at the program area the second one took.
  EXPECT_EQ(uint32_t{dst.nextProgramArea}, start2);
  EXPECT_EQ(uint32_t{dst.sessions[0].leadOut}, start1 + 20 + 2);  // data and run-out
  EXPECT_EQ(uint32_t{dst.sessions[1].leadOut}, uint32_t{dst.leadOut});
  EXPECT_EQ(dst.firstSession, 1);
  EXPECT_EQ(dst.lastSession, 2);
  EXPECT_EQ(dst.sessionCount, 2);
  if (info.lastSession == 2) {
    EXPECT_EQ(info.firstTrackLastSession, 2);
    EXPECT_EQ(uint32_t{info.lastSessionStart}, start2);
  }
  EXPECT_EQ(uint32_t{info.leadOutStart}, uint32_t{dst.leadOut});
  // The lead-out sits above bit 12, the track count from bit 4 and the session count below it, so
  // two tracks in two sessions end in 0x22.
  EXPECT_EQ(uint32_t{dst.discId}, (uint32_t{dst.leadOut} << 12) | (2u << 4) | dst.sessionCount);

  // A progress callback sees each track first and may stop the scan.
  static std::vector<uint32_t> seen;
  // The vector is static so that a lambda without captures can reach it. It therefore keeps its
  // contents between bus cases and has to be emptied.
  seen.clear();
  auto counting = [](uint32_t done, uint32_t done2, uint32_t total) {
    // Packs both numbers into one value: track 0 of 2 gives 2 and track 1 of 2 gives 102, the two
    // entries expected below.
    seen.push_back(done * 100 + total);
    EXPECT_EQ(done, done2);
    return 0;
  };
  ASSERT_EQ(MMC_CDR_GetDiscSessionTrackInfo(srb, m_drive, dst, counting, nullptr, nullptr, false), 1u);
  EXPECT_EQ(seen, (std::vector<uint32_t>{2, 102}));
  // Lets the first track pass and returns nonzero at the second, so the scan is stopped midway and
  // not before it starts.
  auto cancelling = [](uint32_t done, uint32_t, uint32_t) { return done == 1 ? 1 : 0; };
  EXPECT_EQ(MMC_CDR_GetDiscSessionTrackInfo(srb, m_drive, dst, cancelling, nullptr, nullptr, false),
            STATUS_CANCELLED);
}

// Compares the reported fields in two states of one disc: with the first session still open, and
// after it is closed and an empty session follows.
TEST_P(EmulatedRecorderTest, TocInfoOnOpenAppendableAndFinalizedDiscs) {
  SRB srb;
  // The first session still open: the drive reports one session.
  ASSERT_EQ(MMC_CDR_SessionOpen(srb, m_drive, false, 4, WRITE_METHOD_VARIABLE_PACKET, 0, 2048, 1, 0), 1u);
  ASSERT_EQ(MMC_CDR_TrackOpen(srb, m_drive, 0, WRITE_METHOD_VARIABLE_PACKET, PacketParams()), 1u);
  Bytes data = Blocks(32, 10);
  LINK_BLOCK_INFO link{};
  ASSERT_EQ(MMC_CDR_PacketWrite(srb, m_drive, 0, data.data(), 32, 2048, link), 1u);
  ASSERT_EQ(MMC_CDR_PacketClose(srb, m_drive), 1u);
  MMC_DISC_TOC_INFO open = TocInfo();
  EXPECT_EQ(open.discInfo[2] & 0x03, 1);
  EXPECT_EQ(open.discInfo[4], 1);
  // With a single session reported, the session fields stay 0 although the disc is no longer
  // blank.
  EXPECT_EQ(open.firstSession, 0);
  EXPECT_EQ(open.lastSession, 0);
  EXPECT_EQ(open.firstTrackLastSession, 0);
  EXPECT_EQ(uint32_t{open.lastSessionStart}, 0u);
  EXPECT_GT(uint32_t{open.freeBlocks}, 300000u);
  // Open session scan: the open track's information is copied.
  DISC_SESSION_TRACK_INFO dst;
  // The last argument asks for the open session. Its track appears in openTrackInfo and not among
  // the track entries, which come out empty here.
  ASSERT_EQ(MMC_CDR_GetDiscSessionTrackInfo(srb, m_drive, dst, nullptr, nullptr, nullptr, true), 1u);
  EXPECT_EQ(dst.openTrackInfo[0][2], 1);  // track 1
  EXPECT_EQ(dst.trackEntries, 0);
  ASSERT_EQ(MMC_CDR_TrackClose(srb, m_drive, GetWriteState().currentTrack), 1u);
  ASSERT_EQ(MMC_CDR_SessionClose(srb, m_drive), 1u);

  // One closed session and an empty appendable one: two sessions reported.
  MMC_DISC_TOC_INFO appendable = TocInfo();
  // The drive counts the empty session too, while the library's last session remains the one that
  // holds data. This is why the count is 2 and lastSession is 1.
  EXPECT_EQ(appendable.discInfo[4], 2);
  EXPECT_EQ(appendable.firstSession, 1);
  EXPECT_EQ(appendable.lastSession, 1);
  EXPECT_EQ(appendable.firstTrackLastSession, 1);
  EXPECT_EQ(uint32_t{appendable.lastSessionStart}, 0u);
  EXPECT_GT(uint32_t{appendable.leadOutStart}, 32u);
  // The last block is the one directly before the lead-out.
  EXPECT_EQ(uint32_t{appendable.lastBlock} + 1, uint32_t{appendable.leadOutStart});
}

// Ends the session with CloseSession and its final argument set, in place of SessionClose, so that
// no further session can follow.
TEST_P(EmulatedRecorderTest, FinalizingCloseCompletesTheDisc) {
  SRB srb;
  ASSERT_EQ(MMC_CDR_SessionOpen(srb, m_drive, false, 4, WRITE_METHOD_TAO, 0, 2048, 1, 0), 1u);
  ASSERT_EQ(MMC_CDR_TrackOpen(srb, m_drive, 0, WRITE_METHOD_TAO, TaoParams()), 1u);
  Bytes data = Blocks(40, 11);
  ASSERT_EQ(MMC_CDR_TrackWrite(srb, m_drive, 0, data.data(), 40, 2048), 1u);
  ASSERT_EQ(MMC_CDR_TrackClose(srb, m_drive, 1), 1u);
  ASSERT_EQ(MMC_CDR_CloseSession(srb, m_drive, 1, true), 1u);
  MMC_DISC_TOC_INFO info = TocInfo();
  EXPECT_EQ(info.discInfo[2] & 0x03, 2);
  EXPECT_EQ(info.discInfo[4], 1);
  EXPECT_EQ(info.firstSession, 0);   // one session: bytes 62-68 stay 0
  EXPECT_EQ(uint32_t{info.lastSessionStart}, 0u);
  EXPECT_EQ(uint32_t{info.freeBlocks}, 0u);    // not asked on a complete disc
  EXPECT_EQ(uint32_t{info.lastBlock} + 1, uint32_t{info.leadOutStart});
  DISC_SESSION_TRACK_INFO dst;
  ASSERT_EQ(MMC_CDR_GetDiscSessionTrackInfo(srb, m_drive, dst, nullptr, nullptr, nullptr, false), 1u);
  // This value stands for no next program area, since a finalized disc has none.
  EXPECT_EQ(uint32_t{dst.nextProgramArea}, 0xFFFFFFFFu);
  EXPECT_EQ(uint32_t{dst.tracks[0].length}, 40u);
  // A finalized disc takes no more writing.
  ASSERT_EQ(MMC_CDR_SessionOpen(srb, m_drive, false, 4, WRITE_METHOD_TAO, 0, 2048, 1, 0), 1u);
  // The session open still succeeds because it changes only settings and the lock; the refusal
  // comes when a track is opened.
  EXPECT_NE(MMC_CDR_TrackOpen(srb, m_drive, 0, WRITE_METHOD_TAO, TaoParams()), 1u);
  // The result does not matter here. The call is made to release the tray lock, which the eject
  // after it confirms.
  MMC_CDR_SessionClose(srb, m_drive);
  EXPECT_EQ(MMC_CDR_OpenTray(srb, m_drive), 1u);
}

TEST_P(EmulatedRecorderTest, OwnDiscIsRecognisedOnASingleSession) {
  Bytes data = Blocks(32, 6);
  // Sector 16 is where ISO 9660 keeps its primary volume descriptor. The test pattern is cleared
  // there first, so that only the bytes set below have content.
  std::memset(&data[16 * 2048], 0, 2048);
  // Descriptor type 1 and the identifier "CD001" mark the sector as a primary volume descriptor.
  data[16 * 2048] = 1;
  std::memcpy(&data[16 * 2048 + 1], "CD001", 5);
  // Offset 190 is the volume set identifier and offset 318 the publisher identifier; with both
  // filled in like this, the scan must report the disc as its own.
  std::memcpy(&data[16 * 2048 + 190], "QOR_SW_CD", 9);
  std::memcpy(&data[16 * 2048 + 318], "HALVERN (USA) INC.", 18);
  const uint32_t start = WriteTaoSession(data);
  DISC_SESSION_TRACK_INFO dst;
  SRB srb;
  // Starts at 0, so the 1 expected below can only have come from the scan.
  uint32_t own = 0;
  ASSERT_EQ(MMC_CDR_GetDiscSessionTrackInfo(srb, m_drive, dst, nullptr, nullptr, &own, false), 1u);
  EXPECT_EQ(own, 1u);
  ASSERT_EQ(dst.trackEntries, 1);
  EXPECT_EQ(uint32_t{dst.tracks[0].start}, start);
  EXPECT_EQ(uint32_t{dst.tracks[0].length}, 32u);
  EXPECT_EQ(dst.tracks[0].dataMode, 1);
  uint32_t id = 0;
  ASSERT_EQ(MMC_CDR_GetDiscID(srb, m_drive, id), 1u);
  // (last block << 12) | (tracks * 16) | sessions
  EXPECT_EQ(id, (uint32_t{TocInfo().lastBlock} << 12) | (1u << 4) | 1u);
}

// Passes track 0 to the reservation and gets back the number given to it, 1 on a blank disc. The
// reserved 100 blocks are then filled exactly.
TEST_P(EmulatedRecorderTest, ReservedTrackIsWrittenAndClosed) {
  SRB srb;
  ASSERT_EQ(MMC_CDR_SessionOpen(srb, m_drive, false, 4, WRITE_METHOD_TAO, 0, 2048, 1, 0), 1u);
  uint8_t track = 0;
  ASSERT_EQ(MMC_CDR_ReserveTrack(srb, m_drive, track, 100, TaoParams()), 1u);
  EXPECT_EQ(track, 1);
  ASSERT_EQ(MMC_CDR_TrackOpen(srb, m_drive, track, WRITE_METHOD_TAO, TaoParams()), 1u);
  const uint32_t start = GetWriteState().nextWritableLba;
  Bytes data = Blocks(100, 7);
  ASSERT_EQ(MMC_CDR_TrackWrite(srb, m_drive, track, data.data(), 100, 2048), 1u);
  ASSERT_EQ(MMC_CDR_TrackClose(srb, m_drive, track), 1u);
  ASSERT_EQ(MMC_CDR_SessionClose(srb, m_drive), 1u);
  EXPECT_EQ(ReadBack(start, 100), data);
}

TEST_P(EmulatedRecorderTest, BlankingEmptiesTheDisc) {
  WriteTaoSession(Blocks(10, 8));
  // Makes sure that the disc really holds something before it is blanked; otherwise the last check
  // would pass without any erasing.
  ASSERT_NE(TocInfo().discInfo[2] & 0x03, 0);
  SRB srb;
  EXPECT_EQ(MMC_CDR_Blank(srb, m_drive, false, 1, 0, 10), 1u);
  EXPECT_EQ(TocInfo().discInfo[2] & 0x03, 0);
}

TEST_P(EmulatedRecorderTest, RecordingSpeedsAndBuffer) {
  SRB srb;
  uint8_t lowest = 0, highest = 0;
  EXPECT_EQ(MMC_CDR_GetCLVRecSpeed(srb, m_drive, lowest, highest), 1u);
  EXPECT_GE(highest, 1);
  uint32_t size = 0, freeBytes = 0;
  EXPECT_EQ(MMC_CDR_GetBufferCapacity(srb, m_drive, size, freeBytes), 1u);
  EXPECT_GT(size, 0u);
  // The free part can equal the whole buffer when nothing is waiting to be written, so equality is
  // allowed.
  EXPECT_LE(freeBytes, size);
}

// A disc with only a data track must turn down audio reading and playing with sense key 5, an
// illegal request.
TEST_P(EmulatedRecorderTest, AudioCommandsOnADataDiscAreRefused) {
  WriteTaoSession(Blocks(10, 9));
  SRB srb;
  uint8_t buf[2352];
  EXPECT_EQ(MMC_CDR_ReadCDDA(srb, m_drive, 0, buf, 1, 2352, false), 4u);
  EXPECT_EQ(SenseKey(srb), 5);
  // Playing a data track is refused; pausing or stopping with nothing
  // playing may be refused or accepted, but is answered.
  EXPECT_EQ(MMC_CDR_PlayAudio12(srb, m_drive, 0, 10), 4u);
  EXPECT_EQ(SenseKey(srb), 5);
  // The unary plus turns each lambda into a plain function pointer, which gives the list one
  // element type to loop over.
  for (auto play : {+[](SRB& s, const DRIVE_INFO& d) { return MMC_CDR_PauseResume(s, d, true); },
                    +[](SRB& s, const DRIVE_INFO& d) { return MMC_CDR_PauseResume(s, d, false); },
                    +[](SRB& s, const DRIVE_INFO& d) { return MMC_CDR_StopPlay(s, d); }}) {
    const uint32_t status = play(srb, m_drive);
    // Either success or an illegal request will do. A timeout or any other sense key would mean
    // that the command was not answered properly.
    EXPECT_TRUE(status == 1 || (status == 4 && SenseKey(srb) == 5)) << status;
  }
}

// Cue sheet (MMC SEND CUE SHEET): one mode 1 data track of `blocks`.
Bytes DataCueSheet(uint32_t blocks) {
  // Cue sheet times count from the start of the pre-gap, 150 blocks before address 0. For 60
  // blocks the end is 210, which is written as 00:02:60.
  const uint32_t end = blocks + 150;
  // Each entry has eight bytes: control and address type, track, index, data form, two unused
  // here, then minute, second and frame in the last three.
  return {0x41, 0x00, 0x00, 0x14, 0, 0, 0, 0,      // lead-in
          0x41, 0x01, 0x00, 0x10, 0, 0, 0, 0,      // track 1 pre-gap at 00:00:00
          0x41, 0x01, 0x01, 0x10, 0, 0, 2, 0,      // track 1 at 00:02:00
          0x41, 0xAA, 0x01, 0x14, 0, uint8_t(end / 4500), uint8_t(end / 75 % 60),
          uint8_t(end % 75)};                      // lead-out
}

// Runs start, writes and finish on both write paths. Only the case with model 1070 supplies
// lead-in data, as UsesVendorWrite rejects the other two models of this suite.
TEST_P(EmulatedRecorderTest, SessionAtOnceWritesTheCueSheetsTrack) {
  const bool vendor = GetParam().baseModel == 1070;
  WRITE_PARAMETERS wp{};
  wp.blockSize = 2048;
  wp.writeType = 2;
  wp.trackMode = 4;
  wp.dataBlockType = 8;
  wp.multiSession = 0;
  Bytes cue = DataCueSheet(60);
  // Four blocks of sub-channel data are far fewer than a lead-in holds, so SendLeadIn has to start
  // again from the beginning many times.
  Bytes leadIn(96 * 4, 0x5A);
  SRB srb;
  ASSERT_EQ(MMC_CDR_SessionAtOnceStart(srb, m_drive, false, 4, 0, 2048, 1, 0, wp, 0, cue.data(),
                                       uint32_t(cue.size()), vendor ? leadIn.data() : nullptr,
                                       vendor ? uint32_t(leadIn.size()) : 0),
            1u);
  EXPECT_EQ(GetWriteState().vendorWrite, vendor ? 1u : 0u);
  EXPECT_EQ(GetWriteState().writeMethod, WRITE_METHOD_SAO);
  if (vendor) {
    EXPECT_GT(GetWriteState().leadInBlocks, 0);
    // The stored address is unsigned, so it is turned back into a signed number before it is
    // compared with the negative one.
    EXPECT_EQ(int32_t(GetWriteState().nextWritableLba), -int32_t(GetWriteState().leadInBlocks) - 150);
  } else {
    EXPECT_EQ(int32_t(GetWriteState().nextWritableLba), -150);
  }
  Bytes pregap(150 * 2048, 0), data = Blocks(60, 12);
  // The host sends the pre-gap itself in session-at-once. On the standard path these 150 blocks
  // move the address from -150 to 0, where the data then begins.
  ASSERT_EQ(MMC_CDR_SessionAtOnceWrite(srb, m_drive, pregap.data(), 150, 2048), 1u);
  ASSERT_EQ(MMC_CDR_SessionAtOnceWrite(srb, m_drive, data.data(), 60, 2048), 1u);
  ASSERT_EQ(MMC_CDR_SessionAtOnceFinish(srb, m_drive), 1u);
  EXPECT_EQ(GetWriteState().sessionOpen, 0u);
  EXPECT_EQ(ReadBack(0, 60), data);
  MMC_DISC_TOC_INFO info = TocInfo();
  EXPECT_EQ(info.discInfo[2] & 0x03, 2);  // no next session allowed
  // The lead-out follows the data directly. The track-at-once sessions above have two run-out
  // blocks in between.
  EXPECT_EQ(uint32_t{info.leadOutStart}, 60u);
  EXPECT_EQ(MMC_CDR_OpenTray(srb, m_drive), 1u);
}

// The first two cases differ in bus and drive type and both use the standard write command. The
// third is needed to reach the vendor path of session-at-once; the name function puts the case
// name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Buses, EmulatedRecorderTest,
    ::testing::Values(BusCase{"Atapi", "RICOH", vrec::Bus::kAtapi, "CD-R/RW MP7080A", 1, 1050},
                      BusCase{"Scsi", "RICOH", vrec::Bus::kScsi, "CD-R/RW MP7080S", 2, 1051},
                      // Caching page and vendor write E1h for session-at-once.
                      BusCase{"AtapiVendorWrite", "SONY", vrec::Bus::kAtapi, "CD-RW  CRX140E", 1,
                              1070}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tesk32

