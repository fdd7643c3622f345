// Recording flows against a scripted device, for the drive answers the
// emulated recorder does not give: refused session opens, moved write
// addresses, closes refused with the sense that asks for finalizing.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_drive.h"
#include "tesk32/mmc.h"

namespace tesk32 {
namespace {

using namespace tesk32::testing;
using Bytes = std::vector<uint8_t>;

// Builds the drive's reply to READ TRACK INFORMATION (0x52). The two addresses are stored high
// byte first, so 1000 (0x3E8) puts 0x03 in byte 14 and 0xE8 in byte 15. Bytes that are not set
// stay zero.
Bytes TrackInfo(uint8_t track, uint32_t nextWritable, uint32_t freeBlocks = 0) {
  Bytes b(28, 0);
  b[2] = track;
  b[12] = uint8_t(nextWritable >> 24);
  b[13] = uint8_t(nextWritable >> 16);
  b[14] = uint8_t(nextWritable >> 8);
  b[15] = uint8_t(nextWritable);
  b[16] = uint8_t(freeBlocks >> 24);
  b[17] = uint8_t(freeBlocks >> 16);
  b[18] = uint8_t(freeBlocks >> 8);
  b[19] = uint8_t(freeBlocks);
  return b;
}

// Reads back the big-endian address in bytes 2 to 5, where both WRITE(10) and WRITE(12) carry it.
// The casts come before the shifts because a byte of 0x80 or more, promoted to signed int, would
// not fit after a shift by 24.
uint32_t CdbAddress(const Sent& s) {
  return uint32_t(s.cdb[2]) << 24 | uint32_t(s.cdb[3]) << 16 | uint32_t(s.cdb[4]) << 8 | s.cdb[5];
}

// Source for the packet writes. It must hold at least the largest write below, 16 blocks of 2048
// bytes; its contents are not checked.
uint8_t g_data[32 * 2048];

// One way for a session open to fail: the drive type decides which commands are sent, and
// failingOp is the one that gets refused.
struct OpenFailure {
  const char* name;
  uint16_t driveType;
  uint8_t failingOp;
};

class SessionOpenFailureTest : public ::testing::TestWithParam<OpenFailure> {};

// An open that fails after locking the tray must undo the lock, or the disc could not be taken
// out. The two 0x1E commands are therefore a lock (1) followed by an unlock (0), and the unlock is
// the last command sent.
TEST_P(SessionOpenFailureTest, LeavesTheTrayUnlocked) {
  const OpenFailure& c = GetParam();
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, c.driveType, "atapi", 1050);
  // The queued reply serves the first MODE SENSE, so the refusal set as the default on the next
  // line hits a later one.
  if (c.failingOp == 0x5A) fake->Queue(0x5A, Reply::Ok());  // the settings read at open
  fake->Default(c.failingOp, Reply::Sense(5, 0x24));
  SRB srb;
  EXPECT_EQ(MMC_CDR_SessionOpen(srb, d, false, 4, WRITE_METHOD_VARIABLE_PACKET, 0, 2048, 2, 0), 4u);
  EXPECT_EQ(GetWriteState().sessionOpen, 0u);
  auto locks = fake->Sends(0x1E);
  // Fatal on a wrong count, because the next lines index both entries.
  ASSERT_EQ(locks.size(), 2u);
  EXPECT_EQ(locks[0].cdb[4], 1);
  EXPECT_EQ(locks[1].cdb[4], 0);
  EXPECT_EQ(fake->Log().back().op(), 0x1E);
  // The caller still sees why the open failed.
  EXPECT_EQ(SenseKey(srb), 5);
  EXPECT_EQ(SenseAsc(srb), 0x24);
}

// Type 1 is refused at MODE SENSE(10), 0x5A, and type 2 at MODE SELECT(6), 0x15, so the clean-up
// is checked at two different steps of the open.
INSTANTIATE_TEST_SUITE_P(Drives, SessionOpenFailureTest,
                         ::testing::Values(OpenFailure{"AtapiSpeedCheck", 1, 0x5A},
                                           OpenFailure{"ScsiBlockSize", 2, 0x15}),
                         [](const auto& info) { return std::string(info.param.name); });

// The open saves the speeds the drive reports, then sets new ones: the reading speed is kept and
// the writing speed is the one the caller asked for.
TEST(SessionOpen, SetsBlockSizeAndSpeedFromTheDrive) {
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, 1, "atapi", 1050);
  Bytes caps(30, 0);
  // The capabilities page starts at byte 8, directly after the header of a MODE SENSE(10) reply
  // without a block descriptor. The offsets 14 and 20 below count from there.
  caps[8] = 0x2A;
  // 176 * 8 is 1408, or 0x0580, which is stored high byte first and must come back as speed 8.
  caps[8 + 14] = uint8_t((176 * 8) >> 8);  // reading at 8x
  caps[8 + 15] = uint8_t(176 * 8);
  caps[8 + 20] = 0;                       // writing speed below 1x: taken as 1x
  caps[8 + 21] = 100;
  fake->Default(0x5A, Reply::Ok(caps));
  SRB srb;
  EXPECT_EQ(MMC_CDR_SessionOpen(srb, d, true, 4, WRITE_METHOD_VARIABLE_PACKET, 7, 2048, 2, 9), 1u);
  const WriteState& ws = GetWriteState();
  EXPECT_EQ(ws.sessionOpen, 1u);
  EXPECT_EQ(ws.testWrite, 1);
  EXPECT_EQ(ws.savedBlockSize, 2048);
  EXPECT_EQ(ws.savedReadSpeed, 8);
  EXPECT_EQ(ws.savedWriteSpeed, 1);
  auto speed = fake->Sends(0xBB);
  ASSERT_EQ(speed.size(), 1u);
  // Speeds are read in units of 176 but sent in units of 177: the saved 8 goes out as 1416
  // (0x0588), and the requested 4 as 708 (0x02C4), not as the saved writing speed of 1.
  EXPECT_EQ(speed[0].cdb, (Bytes{0xBB, 0, 0x05, 0x88, 0x02, 0xC4, 0, 0, 0, 0, 0, 0}));  // 8x177, 4x177
}

// One packet write that is refused for its address, with the answers the drive then gives and the
// gap the caller should be told about.
struct Relink {
  const char* name;
  std::vector<uint32_t> moves;  // next writable addresses the drive reports, in turn
  uint32_t status;
  LINK_BLOCK_INFO link;
  // Looked at only when status is 1, so the failing rows leave it 0.
  uint32_t landedAt;            // address of the successful write
};

class PacketRelinkTest : public ::testing::TestWithParam<Relink> {};

// Packet open finds track 1 with address 1000. Each refused round of writes then leads to a track
// query, and the write is tried again only if the reported address lies further on.
TEST_P(PacketRelinkTest, FollowsTheDrivesAddress) {
  const Relink& c = GetParam();
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, 1, "atapi", 1050);
  fake->Queue(0x52, Reply::Ok(TrackInfo(1, 1000)));
  SRB srb;
  GetWriteState() = WriteState{};
  GetWriteState().writeMethod = WRITE_METHOD_VARIABLE_PACKET;
  ASSERT_EQ(MMC_CDR_PacketOpen(srb, d, 0), 1u);
  ASSERT_EQ(GetWriteState().nextWritableLba, 1000u);
  for (uint32_t next : c.moves) {
    // Four refusals make up one round, since a failing write is sent four times before the code
    // gives up on that address. Fewer would let a repeat at the old address succeed.
    fake->QueueN(0xAA, 4, Reply::Sense(5, 0x21, 0x02));
    fake->Queue(0x52, Reply::Ok(TrackInfo(1, next)));
  }
  // Keeps refusing once the queue is used up, so a write wrongly retried in a failing row cannot
  // succeed by default.
  if (c.status != 1) fake->Default(0xAA, Reply::Sense(5, 0x21, 0x02));
  // Starts with values no row expects, which proves that the call fills in the link information
  // even when nothing moved.
  LINK_BLOCK_INFO link{7, 7, 7};
  EXPECT_EQ(MMC_CDR_PacketWrite(srb, d, 0, g_data, 16, 2048, link), c.status);
  EXPECT_EQ(link.linked, c.link.linked);
  EXPECT_EQ(link.firstLba, c.link.firstLba);
  EXPECT_EQ(link.lastLba, c.link.lastLba);
  auto writes = fake->Sends(0xAA);
  if (c.status == 1) {
    EXPECT_EQ(CdbAddress(writes.back()), c.landedAt);
    // The state must continue from where the data really went: landing at 1100 with 16 blocks
    // gives 1116.
    EXPECT_EQ(GetWriteState().nextWritableLba, c.landedAt + 16);
  } else {
    EXPECT_EQ(SenseKey(srb), 5);  // the write's own sense, not the track query's
    EXPECT_EQ(SenseAsc(srb), 0x21);
    // A failed write must not take over the address from the track query, so the one from packet
    // open stays.
    EXPECT_EQ(GetWriteState().nextWritableLba, 1000u);
  }
  // The track asked about is the one packet open found.
  for (auto& rti : fake->Sends(0x52)) EXPECT_EQ(rti.cdb[5], rti.cdb[5] == 0xFF ? 0xFF : 1);
}

// Two moves are reported as one gap: 1000 to 1100 and then to 1207 gives 1000 through 1206, ending
// just before the data. An address equal to the old one counts as no move, just like a lower one.
INSTANTIATE_TEST_SUITE_P(
    Cases, PacketRelinkTest,
    ::testing::Values(Relink{"NoMove", {}, 1, {0, 0, 0}, 1000},
                      Relink{"MovedForward", {1100}, 1, {1, 1000, 1099}, 1100},
                      Relink{"MovedTwice", {1100, 1207}, 1, {1, 1000, 1206}, 1207},
                      Relink{"NotBeyond", {1000}, 4, {0, 0, 0}, 0},
                      Relink{"Backwards", {900}, 4, {0, 0, 0}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Sense 3/0C is not about the address, so the write is sent its four times and fails without a
// track query. Type 2 writes with 0x2A where type 1 uses 0xAA.
TEST(PacketWrite, OtherFailuresKeepTheAddress) {
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, 2, "aic78xx", 1051);
  fake->Default(0x2A, Reply::Sense(3, 0x0C, 0x00));
  GetWriteState() = WriteState{};
  GetWriteState().nextWritableLba = 50;
  SRB srb;
  LINK_BLOCK_INFO link{};
  EXPECT_EQ(MMC_CDR_PacketWrite(srb, d, 1, g_data, 2, 2048, link), 4u);
  EXPECT_EQ(fake->Count(0x2A), 4);
  EXPECT_EQ(fake->Count(0x52), 0);
  EXPECT_EQ(GetWriteState().nextWritableLba, 50u);
}

// Both the ready check and the track query keep answering "becoming ready", so only the retry
// limit can end the open. The exact counts pin that limit, and changing the loop means changing
// them too.
TEST(PacketOpen, ADriveThatNeverGetsReadyDoesNotHang) {
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, 1, "atapi", 1050);
  fake->Default(0x00, Reply::Sense(2, 0x04, 0x01));
  fake->Default(0x52, Reply::Sense(2, 0x04, 0x01));
  SRB srb;
  EXPECT_EQ(MMC_CDR_PacketOpen(srb, d, 0), 4u);
  EXPECT_EQ(fake->Count(0x00), 1201);
  EXPECT_EQ(fake->Count(0x52), 1200 + 4);
}

// When the query for the invisible track (0xFF) is refused, the open falls back on currentTrack
// from the write state. That is why the state is set before the call. Exactly two queries also
// shows that the refused one is not repeated.
TEST(PacketOpen, FailedInvisibleTrackQueryAsksForTheCurrentTrack) {
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, 1, "atapi", 1050);
  fake->Queue(0x52, Reply::Sense(5, 0x24));
  fake->Queue(0x52, Reply::Ok(TrackInfo(3, 4242)));
  GetWriteState() = WriteState{};
  GetWriteState().currentTrack = 3;
  SRB srb;
  EXPECT_EQ(MMC_CDR_PacketOpen(srb, d, 0), 1u);
  auto rti = fake->Sends(0x52);
  ASSERT_EQ(rti.size(), 2u);
  EXPECT_EQ(rti[0].cdb[5], 0xFF);
  EXPECT_EQ(rti[1].cdb[5], 3);
  EXPECT_EQ(GetWriteState().nextWritableLba, 4242u);
}

// advance is the number of blocks the close itself should add to the next writable address.
struct CloseCase {
  const char* name;
  uint8_t writeMethod;
  // Picks the call under test: true for the packet close, false for the track close.
  bool packetClose;
  uint32_t advance;
};

class CloseAdvanceTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseAdvanceTest, MovesTheWriteAddress) {
  const CloseCase& c = GetParam();
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, 1, "atapi", 1050);
  GetWriteState() = WriteState{};
  GetWriteState().writeMethod = c.writeMethod;
  // A start other than zero tells an advance from a reset: the variable packet close must end at
  // 507.
  GetWriteState().nextWritableLba = 500;
  SRB srb;
  EXPECT_EQ(c.packetClose ? MMC_CDR_PacketClose(srb, d) : MMC_CDR_TrackClose(srb, d, 1), 1u);
  EXPECT_EQ(GetWriteState().nextWritableLba, 500 + c.advance);
}

// The packet close depends on the write method and moves the address only for variable packets.
// The track close adds 2 for both methods tried here, so with variable packets it gives 502 and
// not 509.
INSTANTIATE_TEST_SUITE_P(
    Closes, CloseAdvanceTest,
    ::testing::Values(CloseCase{"VariablePacketClose", WRITE_METHOD_VARIABLE_PACKET, true, 7},
                      CloseCase{"FixedPacketClose", WRITE_METHOD_FIXED_PACKET, true, 0},
                      CloseCase{"TaoPacketCloseDoesNothing", WRITE_METHOD_TAO, true, 0},
                      CloseCase{"TrackCloseTao", WRITE_METHOD_TAO, false, 2},
                      CloseCase{"TrackClosePackets", WRITE_METHOD_VARIABLE_PACKET, false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Only type 1 gets the immediate form, and models 3, 22, 77 and 110 of that type are excluded from
// it.
TEST(PacketClose, ImmediateExceptOnTheListedFamilies) {
  struct Row { uint16_t type, model; bool immed; };
  for (Row r : {Row{1, 1050, true}, Row{1, 3, false}, Row{1, 22, false}, Row{1, 77, false},
                Row{1, 110, false}, Row{1, 116, true}, Row{2, 1051, false}}) {
    // A new fake for each row starts the command counts from zero.
    auto fake = std::make_shared<FakeDrive>();
    DRIVE_INFO d = AttachFake(fake, r.type, "atapi", r.model);
    GetWriteState() = WriteState{};
    GetWriteState().writeMethod = WRITE_METHOD_VARIABLE_PACKET;
    SRB srb;
    EXPECT_EQ(MMC_CDR_PacketClose(srb, d), 1u);
    auto sync = fake->Sends(0x35);
    ASSERT_EQ(sync.size(), 1u);
    // Bit 1 of byte 1 is IMMED in SYNCHRONIZE CACHE: the drive answers before the data is on the
    // disc.
    EXPECT_EQ(sync[0].cdb[1], r.immed ? 0x02 : 0x00) << r.model;
    // After an immediate flush the drive has to be asked whether it is done, here with one READ
    // DISC INFORMATION. Without IMMED the reply itself means done, so nothing is asked.
    EXPECT_EQ(fake->Count(0x51), r.immed ? 1 : 0) << r.model;
  }
}

// Sense key 1 means the drive recovered, so the flush is repeated but in the end taken as done.
// The two sevens are unrelated: seven sends of 0x35, and an address that moves from 0 by the 7
// blocks of a variable packet close.
TEST(PacketClose, RecoveredErrorCountsAsSuccess) {
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, 1, "atapi", 1050);
  fake->Default(0x35, Reply::Sense(1, 0x17, 0x01));
  GetWriteState() = WriteState{};
  GetWriteState().writeMethod = WRITE_METHOD_VARIABLE_PACKET;
  SRB srb;
  EXPECT_EQ(MMC_CDR_PacketClose(srb, d), 1u);
  EXPECT_EQ(fake->Count(0x35), 7);
  EXPECT_EQ(GetWriteState().nextWritableLba, 7u);
}

// The sense given to the first session close, and whether it should lead to a second, finalizing
// one.
struct FinalizeCase {
  const char* name;
  uint8_t key, asc;
  bool finalizes;
};

class SessionCloseFinalizeTest : public ::testing::TestWithParam<FinalizeCase> {};

// For a sense that asks for finalizing, the code rewrites the write parameters page, sends it with
// MODE SELECT(10) and closes again. With any other sense it gives up after the first close.
TEST_P(SessionCloseFinalizeTest, RetriesAsFinalizingCloseOnlyForItsSense) {
  const FinalizeCase& c = GetParam();
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, 1, "atapi", 1050);
  Bytes page(60, 0);
  page[8] = 0x05;
  // The page length counts the bytes after its own two-byte head, so 8 + 2 + 50 fills the 60-byte
  // reply exactly.
  page[9] = 50;
  page[10] = 0x11;  // test write left on, track-at-once
  page[11] = 0xC4;  // next session allowed, track mode 4
  fake->Default(0x5A, Reply::Ok(page));
  // Queued once only, so that a second close meets the normal good answer.
  fake->Queue(0x5B, Reply::Sense(c.key, c.asc, 0));
  GetWriteState() = WriteState{};
  GetWriteState().closeKind = 2;
  SRB srb;
  EXPECT_EQ(MMC_CDR_SessionClose(srb, d), c.finalizes ? 1u : 4u);
  auto closes = fake->Sends(0x5B);
  ASSERT_EQ(closes.size(), c.finalizes ? 2u : 1u);
  for (auto& close : closes) {
    EXPECT_EQ(close.cdb[1], 0x01);  // IMMED on ATAPI
    EXPECT_EQ(close.cdb[2], 0x02);  // session
  }
  auto selects = fake->Sends(0x55);
  ASSERT_EQ(selects.size(), c.finalizes ? 1u : 0u);
  if (c.finalizes) {
    // Skips the same 8 header bytes as in the reply, so p[2] corresponds to page[10] and p[3] to
    // page[11]. p[8] was zero in the reply, so its 0x20 can only come from the code.
    const uint8_t* p = &selects[0].out[8];
    EXPECT_EQ(p[2] & 0x10, 0);     // test write cleared
    EXPECT_EQ(p[3] & 0xC0, 0x40);  // no next session
    // Only the top two bits of this byte may change; the track mode must survive.
    EXPECT_EQ(p[3] & 0x0F, 0x04);
    EXPECT_EQ(p[8], 0x20);         // CD-ROM XA
  }
  // The drive's settings are restored and the tray unlocked either way.
  auto locks = fake->Sends(0x1E);
  ASSERT_FALSE(locks.empty());
  EXPECT_EQ(locks.back().cdb[4], 0);
}

// Key and code are matched together: 5/24 shares its key with two finalizing senses and still must
// not finalize.
INSTANTIATE_TEST_SUITE_P(Senses, SessionCloseFinalizeTest,
                         ::testing::Values(FinalizeCase{"UnitAttention3B", 6, 0x3B, true},
                                           FinalizeCase{"Illegal63", 5, 0x63, true},
                                           FinalizeCase{"Illegal30", 5, 0x30, true},
                                           FinalizeCase{"WriteError", 3, 0x0C, false},
                                           FinalizeCase{"IllegalOther", 5, 0x24, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The session is opened for real, so the test-write flag comes from the open. Nothing was
// recorded, so no CLOSE TRACK/SESSION is sent, yet the state is closed and the tray unlocked as
// usual.
TEST(SessionClose, TestWriteSendsNoClose) {
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, 1, "atapi", 1050);
  SRB srb;
  ASSERT_EQ(MMC_CDR_SessionOpen(srb, d, true, 4, WRITE_METHOD_VARIABLE_PACKET, 0, 2048, 2, 0), 1u);
  EXPECT_EQ(MMC_CDR_SessionClose(srb, d), 1u);
  EXPECT_EQ(fake->Count(0x5B), 0);
  EXPECT_EQ(GetWriteState().sessionOpen, 0u);
  EXPECT_EQ(fake->Sends(0x1E).back().cdb[4], 0);
}

// A disc as the drive describes it, the fields expected from it, and how many queries of two kinds
// it should cost.
struct TocCase {
  const char* name;
  uint8_t discStatus, sessions;
  bool tocAaFails;
  uint8_t firstSession, lastSession, firstTrack;
  uint32_t lastStart, freeBlocks, leadOut;
  int formatOneReads, invisibleReads;
};

class DiscTocInfoTest : public ::testing::TestWithParam<TocCase> {};

// Each row changes the disc status, the session count or the TOC answer; the other replies are the
// same for all.
TEST_P(DiscTocInfoTest, FillsBytes62To80ByTheDiscState) {
  const TocCase& c = GetParam();
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, 1, "atapi", 1050);
  Bytes disc(34, 0);
  disc[2] = c.discStatus;
  disc[4] = c.sessions;
  disc[5] = 2;  // first track of the last session
  fake->Default(0x51, Reply::Ok(disc));
  // Multi-session reply: sessions 1 to 2, with track 2 starting at 0x3039, which is 12345.
  Bytes toc1{0, 10, 1, 2, 0, 0x14, 2, 0, 0x00, 0x00, 0x30, 0x39};
  // Normal TOC: track 1 at 0 and the lead-out, track 0xAA, at 0x186A0, which is 100000.
  Bytes toc0{0, 18, 1, 2, 0, 0x14, 1, 0, 0, 0, 0, 0, 0, 0x14, 0xAA, 0, 0x00, 0x01, 0x86, 0xA0};
  // READ CAPACITY gives the last block, not the count: 0x1869F is 99999, one less than the
  // lead-out.
  Bytes capacity{0x00, 0x01, 0x86, 0x9F, 0, 0, 8, 0};
  fake->Default(0x25, Reply::Ok(capacity));
  fake->Default(0x52, Reply::Ok(TrackInfo(2, 12345, 300000)));
  fake->Default(0x43, Reply::Ok(toc0));
  // Only a recorded disc with several sessions is asked for the multi-session form. The queued
  // reply relies on that being the first 0x43 sent.
  if (c.sessions > 1 && c.discStatus) fake->Queue(0x43, Reply::Ok(toc1));
  if (c.tocAaFails) fake->Default(0x43, Reply::Sense(5, 0x24));
  MMC_DISC_TOC_INFO info;
  // Fills the result with a pattern, so a field expected to be 0 passes only if the call wrote it.
  std::memset(&info, 0xEE, sizeof info);
  SRB srb;
  EXPECT_EQ(MMC_CDR_GetDiscTocInfo(srb, d, info), 1u);
  EXPECT_EQ(info.discInfo[2], c.discStatus);
  EXPECT_EQ(info.firstSession, c.firstSession);
  EXPECT_EQ(info.lastSession, c.lastSession);
  EXPECT_EQ(info.firstTrackLastSession, c.firstTrack);
  // The braces make a temporary copy, because EXPECT_EQ takes its arguments by reference.
  EXPECT_EQ(uint32_t{info.lastSessionStart}, c.lastStart);
  EXPECT_EQ(uint32_t{info.freeBlocks}, c.freeBlocks);
  EXPECT_EQ(uint32_t{info.lastBlock}, 99999u);
  EXPECT_EQ(uint32_t{info.leadOutStart}, c.leadOut);
  EXPECT_EQ(info.lastSessionTrack[2], 2);
  int formatOne = 0;
  for (auto& s : fake->Sends(0x43)) formatOne += (s.cdb[2] == 1);
  EXPECT_EQ(formatOne, c.formatOneReads);
  int invisible = 0;
  for (auto& s : fake->Sends(0x52)) invisible += (s.cdb[5] == 0xFF);
  EXPECT_EQ(invisible, c.invisibleReads);
}

// Session fields stay 0 with a single session. A complete disc has no free blocks and is not asked
// for its invisible track. If the TOC is refused, the lead-out expected is the free block count,
// 300000, on an open disc and 0 on a complete one.
INSTANTIATE_TEST_SUITE_P(
    Discs, DiscTocInfoTest,
    ::testing::Values(
        TocCase{"Empty", 0, 1, false, 0, 0, 0, 0, 300000, 100000, 0, 1},
        TocCase{"OneSession", 1, 1, false, 0, 0, 0, 0, 300000, 100000, 0, 1},
        TocCase{"TwoSessions", 1, 2, false, 1, 2, 2, 12345, 300000, 100000, 1, 1},
        TocCase{"Complete", 2, 2, false, 1, 2, 2, 12345, 0, 100000, 1, 0},
        TocCase{"LeadOutUnknownSingle", 1, 1, true, 0, 0, 0, 0, 300000, 300000, 0, 1},
        TocCase{"LeadOutUnknownComplete", 2, 1, true, 0, 0, 0, 0, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tesk32

namespace tesk32 {
namespace {

using namespace tesk32::testing;

// With no event to wait on, the close is followed by polling. It must still report success,
// refusal and a hang as different statuses, the last after at least 300000 ms.
TEST(CloseWithoutEvents, WatchesTheDriveWithTestUnitReady) {
  struct Row { const char* name; Reply close; int turBefore; uint32_t status; uint32_t minElapsed; };
  for (const Row& r : {Row{"completes", Reply::Ok(), 0, 1, 0},
                       Row{"refused", Reply::Sense(5, 0x2C), 0, 4, 0},
                       // Never completes: TEST UNIT READY answers, then the close's own limit.
                       Row{"hangs", Reply::Pending(), 1, 5, 300000}}) {
    platform::SetEventCreationFails(true);
    auto fake = std::make_shared<FakeDrive>();
    DRIVE_INFO d = AttachFake(fake, 2, "aic78xx", 1051);
    fake->Default(0x5B, r.close);
    GetWriteState() = WriteState{};
    platform::IScsiClock& clock = platform::ClockForAdapter(d.hostAdapter);
    const uint32_t before = clock.TickCount();
    SRB srb;
    EXPECT_EQ(MMC_CDR_SessionClose(srb, d), r.status) << r.name;
    // The setting is global, so it is cleared before the fatal check below, which could leave the
    // test early.
    platform::SetEventCreationFails(false);
    EXPECT_GE(clock.TickCount() - before, r.minElapsed) << r.name;
    // TEST UNIT READY before the close (the ready check), and while it runs.
    auto ops = fake->Ops();
    auto close = std::find(ops.begin(), ops.end(), 0x5B);
    ASSERT_NE(close, ops.end());
    // Counting from the close onwards leaves out the ready check sent ahead of it.
    EXPECT_EQ(std::count(close, ops.end(), 0x00), r.turBefore) << r.name;
    // Sense 5/2C is not one that asks for finalizing, so even the refused close is sent once.
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 0x5B), 1) << r.name;
  }
}

}  // namespace
}  // namespace tesk32
