// Conformance of the emulated recorder, driven only through the transport
// with raw CDBs: data layouts on empty, incomplete and complete discs, packet
// and track-at-once recording, session close, blanking, the tray, faults.
// The Conformance cases run on the emulated recorder and again on the real
// drive ARVESTA_TEST_SG names (each skips with its reason when there is none,
// when its disc does not fit, or when it needs the emulation's own powers).
#include "aspi_raw_drive.h"

#include <array>
#include <filesystem>
#include <fstream>

namespace platform::testing {
namespace {

using vrec::MediaKind;

// The parameter is passed on to the fixture through Kind(), so one test body serves both devices.
// A body that needs fault injection, a chosen identity or the tray file must say so with
// REQUIRE_EMULATED before it uses them.
class Conformance : public CRecorderFixture, public ::testing::WithParamInterface<DeviceKind> {
 protected:
  DeviceKind Kind() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Devices, Conformance, ::testing::Values(DeviceKind::kEmulated, DeviceKind::kRealDrive),
                         DeviceName);

TEST_P(Conformance, EmptyDiscLayouts) {
  START_BLANK(MediaKind::kCdRw, vrec::kBlocks74Min);
  ASSERT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Ok());
  auto di = DiscInfo();
  // The length field does not count its own two bytes: a reply of 34 bytes announces 32.
  EXPECT_EQ(Be16(di.data()), 32);
  EXPECT_EQ(di[2], 0x10);  // erasable, empty session, empty disc
  EXPECT_EQ(di[3], 1);
  EXPECT_EQ(di[4], 1);     // one (empty) session
  EXPECT_EQ(di[5], 1);
  EXPECT_EQ(di[6], 1);
  EXPECT_EQ((std::vector<uint8_t>{di[17], di[18], di[19]}), (std::vector<uint8_t>{97, 26, 66}));
  EXPECT_EQ((std::vector<uint8_t>{di[21], di[22], di[23]}), (std::vector<uint8_t>{74, 2, 0}));  // 333,000 + 150
  // Track 0xFF asks for the invisible track, the still unwritten area where the next track will
  // begin. On an empty disc it is track 1, starts at 0, is writable at 0 and has the whole disc
  // free.
  auto ti = TrackInfo(0xFF);
  EXPECT_EQ(ti[2], 1);
  EXPECT_EQ(ti[3], 1);
  EXPECT_EQ(ti[6] & 0x40, 0x40);  // blank
  EXPECT_EQ(ti[7] & 0x01, 0x01);  // next writable address valid
  EXPECT_EQ(Be32(ti.data() + 8), 0u);
  EXPECT_EQ(Be32(ti.data() + 12), 0u);
  EXPECT_EQ(Be32(ti.data() + 16), uint32_t(vrec::kBlocks74Min));
  Result r;
  Data({0x43, 0, 0, 0, 0, 0, 1, 0x03, 0x24, 0}, 804, &r);
  EXPECT_TRUE(r.Is(5, 0x24, 0)) << r;  // no complete session: no TOC
  auto atip = Data({0x43, 2, 4, 0, 0, 0, 0, 0, 28, 0}, 28);
  EXPECT_EQ(atip[6], 0xC4);            // CD-RW, A1 valid
  EXPECT_EQ(atip[16], 0x12);           // 2x to 4x
  EXPECT_EQ(atip[8], 97);
  Data(Cdb10(0x28, 0, 1), 2048, &r);
  EXPECT_TRUE(r.Is(8, 0, 0)) << r;     // blank check
}

TEST_P(Conformance, InquiryReportsTheConfiguredIdentity) {
  REQUIRE_EMULATED("it takes the identity of each row");
  struct Row {
    vrec::Identity id;
    uint8_t version;
  };
  vrec::Identity scsi{"YAMAHA", "CRW8424S", "1.0j", "", vrec::Bus::kScsi};
  // The rows cover both kinds of bus: the version byte is 2 for the SCSI unit and 0 for the other
  // two.
  for (const Row& row : {Row{vrec::Identity{}, 0}, Row{scsi, 2}, Row{vrec::ModernIdentity(), 0}}) {
    Configure(row.id, false);
    auto d = Data({0x12, 0, 0, 0, 44, 0}, 44);
    EXPECT_EQ(d[0], 0x05);
    EXPECT_EQ(d[2], row.version);
    std::string vendor(d.begin() + 8, d.begin() + 16), product(d.begin() + 16, d.begin() + 32);
    // Vendor and product are fields of fixed width, 8 and 16 characters, so only the length of the
    // configured name is compared and the padding is left out. The revision is compared whole, so
    // a new row needs one of exactly 4 characters.
    EXPECT_EQ(vendor.substr(0, row.id.vendor.size()), row.id.vendor);
    EXPECT_EQ(product.substr(0, row.id.product.size()), row.id.product);
    EXPECT_EQ(std::string(d.begin() + 32, d.begin() + 36), row.id.revision);
  }
}

TEST_P(Conformance, GetConfigurationOnlyOnTheModernDrive) {
  REQUIRE_EMULATED("it switches between an older and a newer unit");
  Insert(MediaKind::kCdRw, 3000);
  Result r;
  // Request type 2 in byte 1 asks for the one feature named in bytes 2 and 3, here 0x002D, track
  // at once.
  Data({0x46, 0x02, 0, 0x2D, 0, 0, 0, 0, 64, 0}, 64, &r);
  EXPECT_TRUE(r.Is(5, 0x20, 0)) << "an MMC-2 unit does not know the command";
  Configure(vrec::ModernIdentity(), false);
  auto all = Data({0x46, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 256);
  EXPECT_EQ(Be16(all.data() + 6), 0x000A);  // current profile CD-RW
  EXPECT_EQ(Be16(all.data() + 8), 0x0000);  // the profile list comes first
  auto tao = Data({0x46, 0x02, 0, 0x2D, 0, 0, 0, 0, 64, 0}, 64);
  // The length counts what follows it: the other 4 header bytes and a single 8-byte feature
  // descriptor.
  EXPECT_EQ(Be32(tao.data()), 4u + 8u);
  EXPECT_EQ(Be16(tao.data() + 8), 0x002D);
  EXPECT_EQ(tao[10] & 0x01, 1);             // current
}

// Each synchronize ends a packet run and costs 7 link blocks. With 8 data blocks per run the runs
// start at 0, 15 and 30, and the next writable address ends at 45.
TEST_P(Conformance, PacketRunsLeaveSevenLinkBlocks) {
  START_BLANK(MediaKind::kCdR, 20000);
  ASSERT_TRUE(WriteParameters(0).Ok());
  for (uint32_t run = 0; run < 3; ++run) {
    const uint32_t nwa = NextWritable();
    EXPECT_EQ(nwa, run * (8 + 7));
    ASSERT_TRUE(WriteBlocks(nwa, 4).Ok());
    ASSERT_TRUE(WriteBlocks(nwa + 4, 4).Ok());
    // Before the synchronize the address moves only by the data written, so a run may be built
    // from several writes. The link blocks are added when the run is closed.
    EXPECT_EQ(NextWritable(), nwa + 8);
    ASSERT_TRUE(Sync().Ok());
  }
  EXPECT_EQ(NextWritable(), 45u);
  auto ti = TrackInfo(0xFF);
  EXPECT_EQ(ti[6] & 0x60, 0x20);            // packet, not blank
  // The last run starts at 30 and holds 8 blocks, so its last data block is 37; the link blocks
  // after it do not count as recorded data.
  EXPECT_EQ(Be32(ti.data() + 28), 37u);     // last recorded address
  EXPECT_TRUE(WriteBlocks(44, 4).Is(5, 0x21, 0x02)) << "a write must start at the next writable address";
  Result r;
  auto data = Data(Cdb10(0x28, 15, 2), 4096);
  // WriteBlocks puts the low byte of a block's address at its start, so reading 15 and 16 back
  // proves that the data landed at the right addresses and was not shifted by the links.
  EXPECT_EQ(data[0], 15);
  EXPECT_EQ(data[2048], 16);
  // Block 8 is the first link block after run 0, which held blocks 0 to 7.
  Data(Cdb10(0x28, 8, 1), 2048, &r);
  EXPECT_TRUE(r.Is(3, 0x11, 0x05)) << r;    // a link block
  EXPECT_EQ(Be32(r.sense + 3), 8u);         // information: the failing block
  auto di = DiscInfo();
  EXPECT_EQ(di[2], 0x04 | 0x01);            // incomplete session, incomplete disc
}

// Follows one disc through its whole life, and each step builds on the addresses of the one
// before. Track 1 is 16 blocks plus 2 run-out, so track 2 starts at 18 + 150 = 168. With its 10
// blocks and 2 run-out blocks the lead-out is at 180.
TEST_P(Conformance, TrackAndSessionCloseThenFinalize) {
  START_BLANK(MediaKind::kCdR, 30000);
  ASSERT_TRUE(WriteParameters(0).Ok());
  ASSERT_TRUE(WriteBlocks(0, 16).Ok());
  ASSERT_TRUE(Sync().Ok());
  ASSERT_TRUE(CloseTrack(1).Ok());
  auto t1 = TrackInfo(1);
  EXPECT_EQ(Be32(t1.data() + 24), 18u);     // data and the 2 run-out blocks
  EXPECT_EQ(t1[7] & 0x01, 0);               // closed: no next writable address
  EXPECT_EQ(NextWritable(), 18u + 150);     // the next track after its pre-gap
  ASSERT_TRUE(WriteBlocks(168, 10).Ok());
  ASSERT_TRUE(Sync().Ok());
  // Track 2 is still open here; closing the session closes it too, with its 2 run-out blocks, as
  // the lead-out address below shows.
  ASSERT_TRUE(CloseSession().Ok());
  auto di = DiscInfo();
  EXPECT_EQ(di[2], 0x01);                   // incomplete disc, empty last session
  // The new empty session already counts as the second one, and its first track will be number 3.
  EXPECT_EQ(di[4], 2);
  EXPECT_EQ(di[5], 3);
  const uint32_t leadOut = 168 + 10 + 2;
  // A further session lies behind 6750 blocks of lead-out, 4500 of lead-in and a pre-gap of 150:
  // 180 + 11400 = 11580.
  EXPECT_EQ(NextWritable(), leadOut + 6750 + 4500 + 150);
  auto toc = Data({0x43, 0, 0, 0, 0, 0, 1, 0x03, 0x24, 0}, 804);
  // Three descriptors of 8 bytes: tracks 1 and 2 and the lead-out, which has track number 0xAA.
  // The length also counts the 2 bytes for first and last track, so it is 26.
  EXPECT_EQ(Be16(toc.data()), 2 + 3 * 8);
  EXPECT_EQ(toc[3], 2);
  EXPECT_EQ(toc[6], 1);
  EXPECT_EQ(toc[5], 0x15);                  // ADR 1, data recorded incrementally
  EXPECT_EQ(Be32(toc.data() + 16), 168u);
  EXPECT_EQ(toc[22], 0xAA);
  EXPECT_EQ(Be32(toc.data() + 24), leadOut);
  // Times run 150 frames ahead of block addresses: lead-out 180 becomes 330 frames, which is 4
  // seconds and 30 frames.
  auto msf = Data({0x43, 2, 0, 0, 0, 0, 0xAA, 0, 12, 0}, 12);
  EXPECT_EQ((std::vector<uint8_t>{msf[9], msf[10], msf[11]}), (std::vector<uint8_t>{0, 4, 30}));  // 330 frames
  auto sessions = Data({0x43, 0, 1, 0, 0, 0, 0, 0, 12, 0}, 12);
  // Only the complete session is listed here, although the disc information above counts the empty
  // one as well.
  EXPECT_EQ(sessions[2], 1);
  EXPECT_EQ(sessions[3], 1);
  EXPECT_EQ(sessions[6], 1);
  auto full = Data({0x43, 2, 2, 0, 0, 0, 1, 0x04, 0x50, 0}, 1104);
  // Full TOC entries are 11 bytes long after a 4-byte header, with the point in byte 3 of each.
  // The length includes 2 header bytes, so seven entries give 79 and (79 - 2) / 11 = 7.
  const size_t n = (Be16(full.data()) - 2) / 11;
  std::vector<uint8_t> points;
  for (size_t i = 0; i < n; ++i) points.push_back(full[4 + i * 11 + 3]);
  EXPECT_EQ(points, (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 1, 2, 0xB0, 0xC0}));
  // Point 0xB0 is the sixth entry, index 5, and tells where the next session may start recording.
  // The first 150 below is the pre-gap, the second turns a block address into a time: 11730 frames
  // are 02:36:30.
  const uint8_t* b0 = full.data() + 4 + 5 * 11;
  const uint32_t next = leadOut + 6750 + 4500 + 150 + 150;
  EXPECT_EQ((std::vector<uint8_t>{b0[4], b0[5], b0[6]}),
            (std::vector<uint8_t>{uint8_t(next / 4500), uint8_t(next / 75 % 60), uint8_t(next % 75)}));
  // A second session, closed with no next session allowed, completes the disc.
  ASSERT_TRUE(WriteParameters(0, 0).Ok());
  // Must be asked before writing, because the checks after the close compute from it: once the
  // disc is complete there is no next writable address to ask for.
  const uint32_t start = NextWritable();
  ASSERT_TRUE(WriteBlocks(start, 4).Ok());
  ASSERT_TRUE(CloseSession().Ok());
  di = DiscInfo();
  EXPECT_EQ(di[2], 0x0E);                   // complete session, complete disc
  EXPECT_EQ(di[4], 2);
  Result r;
  Data(TrackInfoCdb(0xFF), 36, &r);
  EXPECT_TRUE(r.Is(5, 0x24, 0)) << r;       // no invisible track left
  EXPECT_TRUE(WriteBlocks(start + 100, 1).Is(7, 0x27, 0));
  auto cap = Data({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
  // Read capacity gives the last address, not the number of blocks: 4 data blocks and 2 run-out
  // blocks from 11580 end at 11585.
  EXPECT_EQ(Be32(cap.data()), start + 4 + 2 - 1);
  EXPECT_EQ(Be32(cap.data() + 4), 2048u);
}

// In track-at-once mode the synchronize alone ends the track; no close command is sent. 300 blocks
// and 2 run-out make 302, and with the 150 of the next pre-gap the next track starts at 452.
TEST_P(Conformance, TrackAtOnceTrackEndsAtSynchronize) {
  START_BLANK(MediaKind::kCdR, 20000);
  ASSERT_TRUE(WriteParameters(1, 3, false, 0, 8, 4).Ok());
  ASSERT_TRUE(WriteBlocks(0, 300).Ok());
  ASSERT_TRUE(Sync().Ok());
  auto t1 = TrackInfo(1);
  EXPECT_EQ(Be32(t1.data() + 24), 302u);
  EXPECT_EQ(t1[5] & 0x0F, 4);
  EXPECT_EQ(t1[6] & 0x20, 0);               // not packet
  EXPECT_EQ(NextWritable(), 452u);
  EXPECT_EQ(TrackInfo(0xFF)[2], 2);
  Result r;
  // Block 300 is the first of the two run-out blocks: it belongs to the track's size but holds no
  // readable data.
  Data(Cdb10(0x28, 300, 1), 2048, &r);
  EXPECT_TRUE(r.Is(3, 0x11, 0x05)) << "run-out blocks do not read";
}

TEST_P(Conformance, ReservedTrackThenInvisibleTrack) {
  START_BLANK(MediaKind::kCdR, 20000);
  ASSERT_TRUE(WriteParameters(0).Ok());
  ASSERT_TRUE(Cmd({0x53, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0}).Ok());  // 256 blocks
  // The reservation makes track 1 exactly 256 blocks long, all still free, and moves the invisible
  // track behind it and a pre-gap, to 406.
  auto t1 = TrackInfo(1);
  EXPECT_EQ(t1[6] & 0x80, 0x80);
  EXPECT_EQ(Be32(t1.data() + 24), 256u);
  EXPECT_EQ(Be32(t1.data() + 16), 256u);
  EXPECT_EQ(NextWritable(), 256u + 150);
  EXPECT_TRUE(Cmd({0x53, 0, 0, 0, 0, 0, 0, 0, 4, 0}).Ok()) << "another reservation on the invisible track";
  // Asks for the address again because the second reservation has moved the invisible track. Once
  // data is in it, no further track can be reserved.
  ASSERT_TRUE(WriteBlocks(NextWritable(), 4).Ok());
  EXPECT_TRUE(Cmd({0x53, 0, 0, 0, 0, 0, 0, 0, 4, 0}).Is(5, 0x2C, 0)) << "the invisible track holds data";
  ASSERT_TRUE(WriteBlocks(0, 4).Ok());      // into the reserved track
  EXPECT_EQ(NextWritable(1), 4u);
  // Track 1 continues at 4, so 254 is not its next writable address; four blocks from there would
  // also run past its end at 256.
  EXPECT_TRUE(WriteBlocks(254, 4).Is(5, 0x21, 0x02));
  ASSERT_TRUE(Sync().Ok());
  ASSERT_TRUE(CloseTrack(1).Ok());
  // WriteBlocks would have left 200 in the first byte, so a 0 shows that the close filled the
  // block.
  EXPECT_EQ(Data(Cdb10(0x28, 200, 1), 2048)[0], 0) << "a closed reserved track is padded";
}

// The first session writes blocks 0 to 7, the one after blanking only 0 to 3. Block 6 is therefore
// the proof: it must read as blank and not give the old data.
TEST_P(Conformance, BlankQuickWithProgressThenRewrite) {
  START_BLANK(MediaKind::kCdRw, 20000);
  ASSERT_TRUE(WriteParameters(0, 0).Ok());
  ASSERT_TRUE(WriteBlocks(0, 8).Ok());
  ASSERT_TRUE(CloseSession().Ok());
  EXPECT_EQ(DiscInfo()[2] & 0x03, 2);
  // Byte 1 holds the immediate bit 0x10 and blanking type 1. The command returns at once, and
  // until the blanking ends the unit answers 2/04/07, also to the disc information below.
  ASSERT_TRUE(Cmd({0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Ok());  // minimal blank, IMMED
  Result r = Cmd({0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(r.Is(2, 0x04, 0x07)) << r;
  ClockForAdapter(0).Sleep(20000);
  r = Cmd({0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(r.Is(2, 0x04, 0x07)) << r;
  auto rs = Data({0x03, 0, 0, 0, 18, 0}, 18);  // REQUEST SENSE carries the progress indication
  // The sense key is 0 because the request itself succeeds. Byte 15 with 0x80 marks bytes 16 and
  // 17 as a valid progress value, counted in parts of 65536: the bounds stand for about 31 and 56
  // percent.
  EXPECT_EQ(rs[2], 0);
  EXPECT_EQ(rs[15], 0x80);
  const uint32_t progress = Be16(rs.data() + 16);
  EXPECT_GT(progress, 0x5000u);
  EXPECT_LT(progress, 0x9000u);
  Result di;
  Data(Cdb10(0x51, 0, 34), 34, &di);
  EXPECT_TRUE(di.Is(2, 0x04, 0x07)) << di;
  // Together with the first wait this must cover the whole blanking, since the next command is
  // expected to find the unit ready.
  ClockForAdapter(0).Sleep(30000);
  ASSERT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Ok());
  EXPECT_EQ(DiscInfo()[2], 0x10);
  ASSERT_TRUE(WriteParameters(0).Ok());
  EXPECT_EQ(NextWritable(), 0u);
  ASSERT_TRUE(WriteBlocks(0, 4).Ok());
  EXPECT_EQ(Data(Cdb10(0x28, 3, 1), 2048)[0], 3);
  Data(Cdb10(0x28, 6, 1), 2048, &r);
  EXPECT_TRUE(r.Is(8, 0, 0)) << "blocks of the old session are gone";
}

// Without the immediate bit the command comes back only when blanking is over, so the time is
// measured around the call and the unit is ready straight afterwards.
TEST_P(Conformance, BlankFullWithoutImmediateTakesItsTime) {
  START_BLANK(MediaKind::kCdRw, 3000);
  const uint32_t before = ClockForAdapter(0).TickCount();
  ASSERT_TRUE(Cmd({0xA1, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Ok());
  EXPECT_EQ(ClockForAdapter(0).TickCount() - before, 10000u);  // 3000 blocks at 300 a second
  EXPECT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Ok());
}

TEST_P(Conformance, BlankRefusedOnCdR) {
  START_BLANK(MediaKind::kCdR, 3000);
  // The disc is blank and writable, so the refusal can only come from its type: 5/30/05 is the
  // sense for a medium that cannot be erased.
  EXPECT_TRUE(Cmd({0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Is(5, 0x30, 0x05));
}

// In session-at-once mode the cue sheet fixes the layout before any data. Lead-out at 6 seconds is
// frame 450, or address 300, so 150 pre-gap blocks from -150 and 300 data blocks fill it exactly.
TEST_P(Conformance, SessionAtOnceWithCueSheet) {
  START_BLANK(MediaKind::kCdR, 20000);
  ASSERT_TRUE(WriteParameters(2, 0, false, 0, 8, 4).Ok());
  // Lead-in, track 1 pre-gap at 00:00:00 and start at 00:02:00, lead-out at 00:06:00.
  std::vector<uint8_t> cue = {0x41, 0, 0, 0x14, 0, 0, 0, 0,     0x41, 1, 0, 0x10, 0, 0, 0, 0,
                              0x41, 1, 1, 0x10, 0, 0, 2, 0,     0x41, 0xAA, 1, 0x14, 0, 0, 6, 0};
  // The transfer length in byte 8 must match the sheet: 4 entries of 8 bytes are 32.
  ASSERT_TRUE(Out({0x5D, 0, 0, 0, 0, 0, 0, 0, 32, 0}, cue).Ok());
  EXPECT_TRUE(WriteBlocks(0, 4).Is(5, 0x21, 0x02)) << "data must start at the pre-gap";
  // Addresses before zero travel as 32-bit two's complement, so -150 is sent as 0xFFFFFF6A. The
  // refused write above has not moved the expected start.
  ASSERT_TRUE(WriteBlocks(uint32_t(-150), 150).Ok());
  ASSERT_TRUE(WriteBlocks(0, 300).Ok());
  ASSERT_TRUE(Sync().Ok());
  ASSERT_TRUE(CloseSession().Ok()) << "a close after session-at-once is accepted";
  auto di = DiscInfo();
  EXPECT_EQ(di[2] & 0x03, 2);
  auto toc = Data({0x43, 0, 0, 0, 0, 0, 1, 0, 20, 0}, 20);
  EXPECT_EQ(Be32(toc.data() + 8), 0u);
  // The second descriptor is the lead-out, at the address the cue sheet asked for.
  EXPECT_EQ(Be32(toc.data() + 16), 300u);
  EXPECT_EQ(Data(Cdb10(0x28, 299, 1), 2048)[0], 299 & 0xFF);
}

TEST_P(Conformance, ReadCdAndHeaderOfADataBlock) {
  START_BLANK(MediaKind::kCdR, 3000);
  ASSERT_TRUE(WriteParameters(0).Ok());
  ASSERT_TRUE(WriteBlocks(0, 20).Ok());
  // Byte 9, 0xF8, asks for the whole sector: 12 sync bytes, 4 header bytes, user data from byte 16
  // and the error correction after it, 2352 bytes in all.
  auto raw = Data({0xBE, 0, 0, 0, 0, 16, 0, 0, 1, 0xF8, 0, 0}, 2352);
  EXPECT_EQ(raw[0], 0x00);
  EXPECT_EQ(raw[1], 0xFF);
  // The header time is in BCD and runs 150 frames ahead: block 16 is frame 166, or 00:02:16, and
  // so 0x16 and not 16. The last byte is the sector mode.
  EXPECT_EQ((std::vector<uint8_t>{raw[12], raw[13], raw[14], raw[15]}), (std::vector<uint8_t>{0x00, 0x02, 0x16, 1}));
  EXPECT_EQ(raw[16], 16);
  auto user = Data({0xBE, 0x08, 0, 0, 0, 16, 0, 0, 1, 0x10, 0, 0}, 2048);  // expected type mode 1
  EXPECT_EQ(user[0], 16);
  Result r;
  // The expected type 1 in byte 1 means audio. The unit must refuse a data sector and not hand it
  // over as sound.
  Data({0xBE, 0x04, 0, 0, 0, 16, 0, 0, 1, 0x10, 0, 0}, 2048, &r);
  EXPECT_TRUE(r.Is(5, 0x64, 0)) << "not an audio sector";
  auto h = Data(Cdb10(0x44, 16, 8), 8);
  EXPECT_EQ(h[0], 1);
  EXPECT_EQ(Be32(h.data() + 4), 16u);
}

TEST_P(Conformance, ModePagesRoundTrip) {
  START_BLANK(MediaKind::kCdR, 3000);
  // Fixed packets of 32 blocks. Byte 3 of the page then combines multi-session 3 (0xC0), the fixed
  // packet bit (0x20) and track mode 5 into 0xE5.
  ASSERT_TRUE(WriteParameters(0, 3, true, 32).Ok());
  auto p = Data({0x5A, 0, 0x05, 0, 0, 0, 0, 0, 60, 0}, 60);
  // The length leaves out its own 2 bytes: an 8-byte header and a page of 52 bytes make 60.
  // Without a block descriptor the page starts right at byte 8.
  EXPECT_EQ(Be16(p.data()), 58);
  EXPECT_EQ(p[2], 0x10);                    // medium: CD-R
  EXPECT_EQ(Be16(p.data() + 6), 0);         // no block descriptor on an ATAPI unit
  EXPECT_EQ(p[8], 0x05);
  EXPECT_EQ(p[10] & 0x0F, 0);
  EXPECT_EQ(p[11], 0xE5);
  EXPECT_EQ(Be32(p.data() + 18), 32u);
  ASSERT_TRUE(Cmd({0xBB, 0, 0x02, 0xC4, 0x02, 0xC4, 0, 0, 0, 0, 0, 0}).Ok());  // 708 kB/s both
  auto caps = Data({0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 34, 0}, 34);
  EXPECT_EQ(caps[8], 0x2A);
  // Speeds are in kB/s, 176 for single speed. The integer division absorbs rounding, so 704 and
  // 708 both count as 4x.
  EXPECT_EQ(Be16(caps.data() + 8 + 14) / 176, 4);
  EXPECT_EQ(Be16(caps.data() + 8 + 20) / 176, 4);
  Result r;
  Data({0x1A, 0, 0x2A, 0, 34, 0}, 34, &r);
  EXPECT_TRUE(r.Is(5, 0x20, 0)) << "ATAPI units have no 6-byte mode commands";
}

// The counterpart of the ATAPI case: the 6-byte mode commands work, and a block descriptor stands
// between header and page. The 4-byte header and 8-byte descriptor put the page at byte 12.
TEST_P(Conformance, ScsiUnitHasSixByteModeDataWithBlockDescriptor) {
  REQUIRE_EMULATED("it is set up as a SCSI unit");
  Configure(vrec::Identity{"YAMAHA", "CRW8424S", "1.0j", "", vrec::Bus::kScsi}, false, "VREC SCSI");
  Insert(MediaKind::kCdR, 3000);
  // The 8 in byte 3 is the descriptor's length. The last two bytes are the low part of the block
  // length, 0x091C = 2332, and must come back from mode sense.
  std::vector<uint8_t> sel = {0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0x09, 0x1C};  // block length 2332
  ASSERT_TRUE(Out({0x15, 0, 0, 0, 12, 0}, sel).Ok());
  auto p = Data({0x1A, 0, 0x2A, 0, 34, 0}, 34);
  EXPECT_EQ(p[3], 8);
  EXPECT_EQ(Be16(p.data() + 10), 2332);
  EXPECT_EQ(p[12], 0x2A);
}

struct FaultCase {
  const char* name;
  const char* faults;
  int atWrite;               // the write that shows the fault (0: none)
  Result expect;
};

class Faults : public CRecorderFixture, public ::testing::WithParamInterface<FaultCase> {};

// Faults count writes from 1 after arming. The three writes show that the fault hits the chosen
// one and that the others, also those after it, succeed.
TEST_P(Faults, ShowTheirSense) {
  const FaultCase& c = GetParam();
  Insert(MediaKind::kCdR, 3000);
  vrec::Faults f;
  std::string error;
  ASSERT_TRUE(vrec::ParseFaults(c.faults, f, error)) << error;
  EmulatedRecorderAt(0)->ArmFaults(f);
  ASSERT_TRUE(WriteParameters(0).Ok());
  for (int i = 1; i <= 3; ++i) {
    // Asked anew before each write, because a fault may move the drive's address; a count kept by
    // the test would then miss it.
    const uint32_t nwa = NextWritable();
    Result r = WriteBlocks(nwa, 4);
    if (i == c.atWrite) {
      EXPECT_EQ(r.status, c.expect.status) << r;
      EXPECT_EQ(r.key, c.expect.key) << r;
      EXPECT_EQ(r.asc, c.expect.asc) << r;
    } else {
      EXPECT_TRUE(r.Ok()) << r << " at write " << i;
    }
  }
}

// In the fault text the number before the first colon is the write that is hit. A moved write
// gives the blocks to move by next, and then an optional sense that replaces the usual 5/21/02.
INSTANTIATE_TEST_SUITE_P(
    Table, Faults,
    ::testing::Values(FaultCase{"FailWrite", "failwrite=2:3/0C/00", 2, {SS_ERR, 3, 0x0C, 0}},
                      FaultCase{"FailWriteOtherSense", "failwrite=1:5/21/00", 1, {SS_ERR, 5, 0x21, 0}},
                      FaultCase{"MoveWrite", "movewrite=2:20", 2, {SS_ERR, 5, 0x21, 2}},
                      FaultCase{"MoveWriteInvalidField", "movewrite=3:9:5/24/00", 3, {SS_ERR, 5, 0x24, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(Conformance, MovedWriteAddressIsReadBack) {
  REQUIRE_EMULATED("it injects a moved write address");
  Insert(MediaKind::kCdR, 3000);
  vrec::Faults f;
  // The second write is refused and the address jumps by 20 blocks, from 4 to 24. A host recovers
  // by asking for the new address and writing there.
  f.moveWriteAt = 2;
  f.moveBlocks = 20;
  EmulatedRecorderAt(0)->ArmFaults(f);
  ASSERT_TRUE(WriteParameters(0).Ok());
  ASSERT_TRUE(WriteBlocks(0, 4).Ok());
  EXPECT_TRUE(WriteBlocks(4, 4).Is(5, 0x21, 2));
  EXPECT_EQ(NextWritable(), 24u);
  ASSERT_TRUE(WriteBlocks(24, 4).Ok());
  EXPECT_EQ(Data(Cdb10(0x28, 24, 1), 2048)[0], 24);
}

TEST_P(Conformance, ReadErrorAndNotReadySpell) {
  REQUIRE_EMULATED("it injects a read error and a not-ready spell");
  Insert(MediaKind::kCdR, 3000);
  ASSERT_TRUE(WriteParameters(0).Ok());
  ASSERT_TRUE(WriteBlocks(0, 8).Ok());
  vrec::Faults f;
  f.readErrorLba = 5;
  f.notReadyCommands = 3;
  // Armed only after the disc is written, so that the not-ready spell falls on the three commands
  // below and not on the preparation.
  EmulatedRecorderAt(0)->ArmFaults(f);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Is(2, 0x04, 0x01));
  EXPECT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Ok());
  Result r;
  // Reads blocks 3 to 6 with the bad one at 5. The sense information must name block 5, and blocks
  // 3 and 4 must already be in the buffer.
  auto d = Data(Cdb10(0x28, 3, 4), 8192, &r);
  EXPECT_TRUE(r.Is(3, 0x11, 0)) << r;
  EXPECT_EQ(Be32(r.sense + 3), 5u);
  EXPECT_EQ(d[2048], 4) << "the blocks before the bad one arrive";
}

TEST_P(Conformance, PowerLossReloadsAsAnOpenSession) {
  REQUIRE_EMULATED("it cuts the power in the middle of a write");
  Insert(MediaKind::kCdR, 3000);
  vrec::Faults f;
  // The writes below start at 0, 11, 15 and 19, so the power goes at the one for 19. 11 is 4 data
  // blocks and 7 link blocks.
  f.powerLossAt = 4;
  EmulatedRecorderAt(0)->ArmFaults(f);
  ASSERT_TRUE(WriteParameters(0).Ok());
  ASSERT_TRUE(WriteBlocks(0, 4).Ok());
  ASSERT_TRUE(Sync().Ok());
  ASSERT_TRUE(WriteBlocks(11, 4).Ok());
  ASSERT_TRUE(WriteBlocks(15, 4).Ok());
  Result r = WriteBlocks(19, 4);
  EXPECT_EQ(r.status, SS_NO_DEVICE) << r;
  EXPECT_EQ(Cmd({0, 0, 0, 0, 0, 0}).status, SS_NO_DEVICE) << "the unit no longer answers";
  EmulatedRecorderAt(0)->PowerCycle();  // power back: the disc as the cut left it
  // The reset is reported once, to the first command after power-up. Taking it here keeps it from
  // failing the disc information that follows.
  EXPECT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Is(6, 0x29, 0)) << "power-on reset";
  auto di = DiscInfo();
  EXPECT_EQ(di[2], 0x05);                   // incomplete session on an incomplete disc
  // The run from 11 to 18 was never synchronized, so no link blocks follow it and the address is
  // 19. Both the closed run and the open one can still be read.
  EXPECT_EQ(NextWritable(), 19u);
  EXPECT_EQ(Data(Cdb10(0x28, 18, 1), 2048)[0], 18);
  EXPECT_EQ(Data(Cdb10(0x28, 2, 1), 2048)[0], 2);
}

TEST_P(Conformance, TrayEjectLoadAndUnitAttention) {
  REQUIRE_EMULATED("another process empties its tray file");
  Insert(MediaKind::kCdR, 3000);
  // While removal is prevented, the eject (2 in byte 4) must fail with 5/53/02; it works only
  // after the lock is released. A load is 3 in the same byte.
  ASSERT_TRUE(Cmd({0x1E, 0, 0, 0, 1, 0}).Ok());
  EXPECT_TRUE(Cmd({0x1B, 1, 0, 0, 2, 0}).Is(5, 0x53, 0x02));
  ASSERT_TRUE(Cmd({0x1E, 0, 0, 0, 0, 0}).Ok());
  ASSERT_TRUE(Cmd({0x1B, 1, 0, 0, 2, 0}).Ok());
  EXPECT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Is(2, 0x3A, 0x02));
  ASSERT_TRUE(Cmd({0x1B, 1, 0, 0, 3, 0}).Ok());
  // A newly loaded disc is announced by a single unit attention; the command after it succeeds.
  EXPECT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Is(6, 0x28, 0));
  EXPECT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Ok());
  // Another process empties the tray: the unit reports no medium.
  vrec::WriteTray(changer, vrec::TrayState{"", false});
  // Moves the tray file's time clearly ahead, so that it differs from the earlier one even where
  // the file system keeps coarse times.
  std::filesystem::last_write_time(changer + "/tray", std::filesystem::file_time_type::clock::now() +
                                                          std::chrono::seconds(2));
  EXPECT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Is(2, 0x3A, 0x01));
}

TEST_P(Conformance, AutoFeedLoadsTheNextBlankDisc) {
  REQUIRE_EMULATED("its changer feeds the next blank disc");
  Configure(vrec::Identity{}, true);
  Insert(MediaKind::kCdRw, 3000);
  // Multi-session 0 makes the session close complete the disc, so the blank one found after the
  // reload cannot be the same disc.
  ASSERT_TRUE(WriteParameters(0, 0).Ok());
  ASSERT_TRUE(WriteBlocks(0, 4).Ok());
  ASSERT_TRUE(CloseSession().Ok());
  ASSERT_TRUE(Cmd({0x1B, 1, 0, 0, 2, 0}).Ok());
  ASSERT_TRUE(Cmd({0x1B, 1, 0, 0, 3, 0}).Ok());
  EXPECT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Is(6, 0x28, 0));
  EXPECT_EQ(DiscInfo()[2], 0x10) << "a blank CD-RW like the first";
  vrec::TrayState tray;
  vrec::ReadTray(changer, tray);
  EXPECT_EQ(tray.disc, "disc-0001.vdisc");
  // The recorded disc stays in the changer beside the new one.
  EXPECT_EQ(vrec::ListDiscs(changer).size(), 2u);
}

struct BadCdb {
  const char* name;
  std::vector<uint8_t> cdb;
  uint32_t dataIn;
  Result expect;
};

class Refusals : public CRecorderFixture, public ::testing::WithParamInterface<BadCdb> {};

// The disc is blank and has 3000 blocks, and the expected senses depend on that. The extra byte
// keeps the buffer from being empty when a case transfers no data.
TEST_P(Refusals, GiveTheSenseARealDriveGives) {
  Insert(MediaKind::kCdR, 3000);
  const BadCdb& c = GetParam();
  std::vector<uint8_t> buf(c.dataIn + 1);
  Result r = c.dataIn ? In(c.cdb, buf) : Cmd(c.cdb);
  EXPECT_TRUE(r.Is(c.expect.key, c.expect.asc, c.expect.ascq)) << r;
}

// The values lie just outside what is allowed: 0x0BB8 is 3000, the first address behind the disc,
// and 0x1000 reserves 4096 blocks on it. 0xC5 is page 5 with the bits for saved values, and 3 in a
// close sets the track and session bits together.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        BadCdb{"UnknownOpcode", {0xD7, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {SS_ERR, 5, 0x20, 0}},
        BadCdb{"ShortCdb", {0x28, 0, 0, 0}, 0, {SS_ERR, 5, 0x24, 0}},
        BadCdb{"ReadBeyondDisc", {0x28, 0, 0, 0, 0x0B, 0xB8, 0, 0, 1, 0}, 2048, {SS_ERR, 5, 0x21, 0}},
        BadCdb{"ReadNegative", {0x28, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 1, 0}, 2048, {SS_ERR, 5, 0x21, 0}},
        BadCdb{"ReadLongerThanBuffer", {0x28, 0, 0, 0, 0, 0, 0, 0, 9, 0}, 2048, {SS_ERR, 5, 0x24, 0}},
        BadCdb{"TrackZero", {0x52, 1, 0, 0, 0, 0, 0, 0, 28, 0}, 28, {SS_ERR, 5, 0x24, 0}},
        BadCdb{"TrackBeyondLast", {0x52, 1, 0, 0, 0, 7, 0, 0, 28, 0}, 28, {SS_ERR, 5, 0x24, 0}},
        BadCdb{"SavedModePage", {0x5A, 0, 0xC5, 0, 0, 0, 0, 0, 60, 0}, 60, {SS_ERR, 5, 0x39, 0}},
        BadCdb{"UnknownModePage", {0x5A, 0, 0x1D, 0, 0, 0, 0, 0, 60, 0}, 60, {SS_ERR, 5, 0x24, 0}},
        BadCdb{"InquiryVpd", {0x12, 1, 0x83, 0, 36, 0}, 36, {SS_ERR, 5, 0x24, 0}},
        BadCdb{"TocFormatPma", {0x43, 0, 3, 0, 0, 0, 0, 0, 20, 0}, 20, {SS_ERR, 5, 0x24, 0}},
        BadCdb{"CloseBothBits", {0x5B, 0, 3, 0, 0, 1, 0, 0, 0, 0}, 0, {SS_ERR, 5, 0x24, 0}},
        BadCdb{"CloseBlankInvisible", {0x5B, 0, 1, 0, 0, 0xFF, 0, 0, 0, 0}, 0, {SS_ERR, 5, 0x2C, 0}},
        BadCdb{"ReserveZero", {0x53, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {SS_ERR, 5, 0x24, 0}},
        BadCdb{"ReserveTooBig", {0x53, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}, 0, {SS_ERR, 5, 0x24, 0}},
        BadCdb{"CueWithoutSao", {0x5D, 0, 0, 0, 0, 0, 0, 0, 8, 0}, 0, {SS_ERR, 5, 0x2C, 0}},
        BadCdb{"VendorWriteWithoutCue", {0xE1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {SS_ERR, 5, 0x2C, 0}},
        BadCdb{"ReadCdBadSubChannel", {0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0x10, 3, 0}, 2048, {SS_ERR, 5, 0x24, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadSelect {
  const char* name;
  std::vector<uint8_t> list;
  Result expect;
};

class ModeSelectRefusals : public CRecorderFixture, public ::testing::WithParamInterface<BadSelect> {};

// Builds a whole parameter list: 8 header bytes of zero, the page code and length, then len bytes.
// Page byte n is thus at 8 + n, and the session format, byte 8, at 16. The size check protects
// that write when len is 6 or less.
std::vector<uint8_t> Page05(uint8_t b2, uint8_t b3, uint8_t b4, uint8_t len = 0x32, uint8_t format = 0) {
  std::vector<uint8_t> p(8 + 2 + len, 0);
  p[8] = 5;
  p[9] = len;
  p[10] = b2;
  p[11] = b3;
  p[12] = b4;
  if (p.size() > 16) p[16] = format;
  return p;
}

TEST_P(ModeSelectRefusals, GiveParameterListSense) {
  Insert(MediaKind::kCdR, 3000);
  const BadSelect& c = GetParam();
  // The list length goes into a single CDB byte, so a list must stay below 256 bytes; a full page
  // 05 gives 60.
  Result r = Out({0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(c.list.size()), 0}, c.list);
  EXPECT_TRUE(r.Is(c.expect.key, c.expect.asc, c.expect.ascq)) << r;
}

// Each list breaks one field. 0x84 sets multi-session to 2, and 0x25 asks for fixed packets while
// the packet size stays 0. The overrunning page claims 0x32 bytes where one follows, which is a
// fault of the list length and so gives 5/1A, not 5/26.
INSTANTIATE_TEST_SUITE_P(
    Table, ModeSelectRefusals,
    ::testing::Values(BadSelect{"ShortPage", Page05(0, 4, 8, 0x20), {SS_ERR, 5, 0x26, 0}},
                      BadSelect{"WriteTypeFour", Page05(4, 4, 8), {SS_ERR, 5, 0x26, 0}},
                      BadSelect{"ReservedBlockType", Page05(0, 4, 5), {SS_ERR, 5, 0x26, 0}},
                      BadSelect{"MultiSessionTwo", Page05(0, 0x84, 8), {SS_ERR, 5, 0x26, 0}},
                      BadSelect{"FixedPacketWithoutSize", Page05(0, 0x25, 8), {SS_ERR, 5, 0x26, 0}},
                      BadSelect{"BadSessionFormat", Page05(0, 4, 8, 0x32, 0x30), {SS_ERR, 5, 0x26, 0}},
                      BadSelect{"CapabilitiesPage", {0, 0, 0, 0, 0, 0, 0, 0, 0x2A, 2, 0, 0}, {SS_ERR, 5, 0x26, 0}},
                      BadSelect{"PageOverrunsList", {0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x32, 0}, {SS_ERR, 5, 0x1A, 0}},
                      BadSelect{"BadDescriptorLength", {0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0}, {SS_ERR, 5, 0x26, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// No disc is inserted before these commands. Identity and mode data must still be available, with
// medium type 0x70, while commands that need a disc report 2/3A/01.
TEST_P(Conformance, NoDiscAndOpenTray) {
  REQUIRE_EMULATED("its tray is empty");
  ASSERT_TRUE(Data({0x12, 0, 0, 0, 36, 0}, 36)[0] == 5) << "INQUIRY answers without a disc";
  EXPECT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Is(2, 0x3A, 0x01));
  Result r;
  Data(Cdb10(0x51, 0, 34), 34, &r);
  EXPECT_TRUE(r.Is(2, 0x3A, 0x01)) << r;
  EXPECT_EQ(Data({0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 34, 0}, 34)[2], 0x70);
}

TEST(DiscFile, DamagedFilesAreRefusedWithAMessage) {
  CTestEnvironment env;
  const std::string path = env.Path("d.vdisc");
  std::string error;
  ASSERT_TRUE(vrec::CDisc::Create(path, MediaKind::kCdR, 1000, error));
  EXPECT_FALSE(vrec::CDisc::Create(path, MediaKind::kCdR, 1000, error)) << "an existing disc is kept";
  struct Damage {
    uint64_t offset;
    const char* why;
  };
  // Each offset hits another check on opening: byte 0 the mark of the file type, byte 10 the
  // header checksum, and byte 12318 the stored disc state. Each round starts from a fresh copy, so
  // the damage does not add up.
  for (Damage d : {Damage{0, "not a disc file"}, Damage{10, "header checksum"}, Damage{4096 + 8192 + 30, "no valid disc state"}}) {
    std::filesystem::copy_file(path, path + ".bad", std::filesystem::copy_options::overwrite_existing);
    std::fstream f(path + ".bad", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(d.offset));
    f.put('\x5A');
    // Closing writes the changed byte out before Open reads the file.
    f.close();
    EXPECT_FALSE(vrec::CDisc::Open(path + ".bad", error));
    EXPECT_NE(error.find(d.why), std::string::npos) << error;
  }
  // This shortens the original itself, so it has to come after the loop that copies it.
  std::filesystem::resize_file(path, 5000);
  EXPECT_FALSE(vrec::CDisc::Open(path, error));
  EXPECT_NE(error.find("truncated"), std::string::npos) << error;
  EXPECT_FALSE(vrec::CDisc::Create(env.Path("tiny.vdisc"), MediaKind::kCdR, 10, error));
}

}  // namespace
}  // namespace platform::testing

namespace platform::testing {
namespace {

// Every reading and status command on an empty, an incomplete and a
// complete disc: which ones answer and which refuse, with what sense.
enum class DiscKind { kEmpty, kIncomplete, kComplete };

// A length of 0 means a command without data. The entries of expect are in the order of DiscKind,
// whose value is used as the index.
struct StateCase {
  const char* name;
  std::vector<uint8_t> cdb;
  uint32_t length;
  // Expected sense key/ASC per disc kind; key 0 = success.
  std::array<std::pair<uint8_t, uint8_t>, 3> expect;
};

class CommandsOnEachDisc : public CRecorderFixture {};

// Runs the whole table on three discs of the same size. The table of contents needs a complete
// session, so it is refused on the first two; reading block 0 fails only on the empty disc; and
// the invisible track is gone once the disc is complete.
TEST_F(CommandsOnEachDisc, AnswerOrRefuseAsARealDrive) {
  constexpr std::pair<uint8_t, uint8_t> ok{0, 0}, field{5, 0x24}, blank{8, 0}, range{5, 0x21},
      opcode{5, 0x20};
  // The cases run in this order on one disc, so they must not disturb each other: Prevent is
  // followed by Allow, and nothing here writes.
  const std::vector<StateCase> cases = {
      {"TestUnitReady", {0, 0, 0, 0, 0, 0}, 0, {ok, ok, ok}},
      {"Inquiry", {0x12, 0, 0, 0, 36, 0}, 36, {ok, ok, ok}},
      {"DiscInformation", Cdb10(0x51, 0, 34), 34, {ok, ok, ok}},
      {"TrackInformation1", TrackInfoCdb(1, 28), 28, {ok, ok, ok}},
      {"TrackInformationInvisible", TrackInfoCdb(0xFF, 28), 28, {ok, ok, field}},
      {"TrackInformationByLba", TrackInfoCdb(0, 28, 0), 28, {ok, ok, ok}},
      {"TrackInformationSession1", TrackInfoCdb(1, 28, 2), 28, {ok, ok, ok}},
      {"TocFormat0Lba", {0x43, 0, 0, 0, 0, 0, 1, 0x03, 0x24, 0}, 804, {field, field, ok}},
      {"TocFormat0Msf", {0x43, 2, 0, 0, 0, 0, 0xAA, 0, 12, 0}, 12, {field, field, ok}},
      {"TocFormat1", {0x43, 0, 1, 0, 0, 0, 0, 0, 12, 0}, 12, {field, field, ok}},
      {"TocFormat1Msf", {0x43, 2, 1, 0, 0, 0, 0, 0, 12, 0}, 12, {field, field, ok}},
      {"TocFormat2", {0x43, 2, 2, 0, 0, 0, 1, 0x04, 0x50, 0}, 1104, {field, field, ok}},
      {"TocFormat0OldAtapiForm", {0x43, 0, 0, 0, 0, 0, 0, 0, 12, 0x40}, 12, {field, field, ok}},
      {"Atip", {0x43, 2, 4, 0, 0, 0, 0, 0, 28, 0}, 28, {ok, ok, ok}},
      {"ReadCapacity", {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, {ok, ok, ok}},
      {"ModeSensePage01", {0x5A, 0, 0x01, 0, 0, 0, 0, 0, 20, 0}, 20, {ok, ok, ok}},
      {"ModeSensePage05", {0x5A, 0, 0x05, 0, 0, 0, 0, 0, 60, 0}, 60, {ok, ok, ok}},
      {"ModeSensePage08", {0x5A, 0, 0x08, 0, 0, 0, 0, 0, 20, 0}, 20, {ok, ok, ok}},
      {"ModeSenseChangeable05", {0x5A, 0, 0x45, 0, 0, 0, 0, 0, 60, 0}, 60, {ok, ok, ok}},
      {"ModeSenseAllPages", {0x5A, 0, 0x3F, 0, 0, 0, 0, 0, 255, 0}, 255, {ok, ok, ok}},
      {"BufferCapacity", Cdb10(0x5C, 0, 12), 12, {ok, ok, ok}},
      {"SubChannelPosition", {0x42, 0, 0x40, 1, 0, 0, 0, 0, 16, 0}, 16, {ok, ok, ok}},
      {"SubChannelCatalog", {0x42, 0, 0x40, 2, 0, 0, 0, 0, 24, 0}, 24, {ok, ok, ok}},
      {"SubChannelIsrc", {0x42, 0, 0x40, 3, 0, 0, 1, 0, 24, 0}, 24, {ok, ok, ok}},
      {"SubChannelHeaderOnly", {0x42, 0, 0, 1, 0, 0, 0, 0, 4, 0}, 4, {ok, ok, ok}},
      {"Seek", Cdb10(0x2B, 100, 0), 0, {ok, ok, ok}},
      {"SeekBeyondDisc", Cdb10(0x2B, 5000, 0), 0, {range, range, range}},
      {"SetCdSpeed", {0xBB, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, 0, {ok, ok, ok}},
      {"Prevent", {0x1E, 0, 0, 0, 1, 0}, 0, {ok, ok, ok}},
      {"Allow", {0x1E, 0, 0, 0, 0, 0}, 0, {ok, ok, ok}},
      {"Read10", Cdb10(0x28, 0, 1), 2048, {blank, ok, ok}},
      {"Read12", {0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, 2048, {blank, ok, ok}},
      {"ReadCdRaw", {0xBE, 0, 0, 0, 0, 0, 0, 0, 1, 0xF8, 0, 0}, 2352, {blank, ok, ok}},
      {"ReadHeader", Cdb10(0x44, 0, 8), 8, {blank, ok, ok}},
      {"RequestSense", {0x03, 0, 0, 0, 18, 0}, 18, {ok, ok, ok}},
      // No audio play feature: the play commands are unknown operation codes.
      {"PlayAudio12", {0xA5, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0}, 0, {opcode, opcode, opcode}},
      {"PauseResume", {0x4B, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 0, {opcode, opcode, opcode}},
      {"StopPlayScan", {0x4E, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {opcode, opcode, opcode}},
  };
  for (DiscKind kind : {DiscKind::kEmpty, DiscKind::kIncomplete, DiscKind::kComplete}) {
    const std::string name = "d" + std::to_string(int(kind)) + ".vdisc";
    // A disc file of its own for each kind, so no state carries over from the one before.
    Insert(MediaKind::kCdRw, 3000, name);
    if (kind != DiscKind::kEmpty) {
      ASSERT_TRUE(WriteParameters(0, 0).Ok());
      ASSERT_TRUE(WriteBlocks(0, 8).Ok());
      ASSERT_TRUE(Sync().Ok());
      // The complete disc differs from the incomplete one only by this close. Multi-session 0, set
      // above, makes it final and leaves no open session behind.
      if (kind == DiscKind::kComplete) ASSERT_TRUE(CloseSession().Ok());
    }
    for (const auto& c : cases) {
      // The buffer is 16 bytes longer than the length passed on and filled with 0xEE, so a unit
      // that returns too much overwrites the marker checked at the end.
      std::vector<uint8_t> buf(c.length + 16, 0xEE);
      Result r = c.length ? Send(0, c.cdb, SRB_DIR_IN, buf.data(), c.length) : Cmd(c.cdb);
      const auto [key, asc] = c.expect[size_t(kind)];
      if (key == 0) {
        EXPECT_TRUE(r.Ok()) << c.name << " on disc kind " << int(kind) << ": " << r;
      } else {
        EXPECT_TRUE(r.status == SS_ERR && r.key == key && r.asc == asc) << c.name << " on disc kind " << int(kind)
                                                                        << ": " << r;
      }
      EXPECT_EQ(buf[c.length], 0xEE) << c.name << ": no byte beyond the allocation";
    }
  }
}

}  // namespace
}  // namespace platform::testing
