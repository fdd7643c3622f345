// MMC_CDR_GetDiscSessionTrackInfo on readers, from a scripted full TOC:
// BCD track numbers, the NEC first-track quirk, audio tracks with ISRC and
// the media catalog number, pre-gaps and unreadable run-out blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_drive.h"
#include "tesk32/mmc.h"

namespace tesk32 {
namespace {

using namespace tesk32::testing;
using Bytes = std::vector<uint8_t>;

Bytes Msf(uint32_t lba) {
  const uint32_t f = lba + 150;
  return {uint8_t(f / 4500), uint8_t(f / 75 % 60), uint8_t(f % 75)};
}

Bytes Descriptor(uint8_t point, uint8_t control, Bytes p) {
  return {1, uint8_t(0x10 | control), 0, point, 0, 0, 0, 0, p[0], p[1], p[2]};
}

Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

struct ScanCase {
  const char* name;
  uint16_t driveType;
  const char* vendor;
  const char* product;
  uint8_t firstTrack, lastTrack;      // as the session entry must hold them
  uint8_t trackA, trackB;             // track numbers of the two entries
};

class DiscScanTest : public ::testing::TestWithParam<ScanCase> {};

TEST_P(DiscScanTest, DescribesSessionsAndTracks) {
  const ScanCase& c = GetParam();
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, c.driveType, "atapi", 0);
  std::strcpy(d.vendor, c.vendor);
  std::strcpy(d.product, c.product);
  d.readCodes = 1;

  Bytes page01(16, 0);
  page01[2] = 0x02;  // medium type
  fake->Default(0x5A, Reply::Ok(page01));  // MODE SENSE(10): 8-byte header
  Bytes page01six(20, 0);
  page01six[1] = 0x02;
  fake->Default(0x1A, Reply::Ok(page01six));  // MODE SENSE(6): 4-byte header
  // Full TOC: one session, tracks 09h and 10h (BCD 9 and 10), lead-out at 30000.
  Bytes full{0, 0, 1, 1};
  for (const Bytes& desc : {Descriptor(0xA0, 0, {0x09, 0x00, 0}), Descriptor(0xA1, 4, {0x10, 0, 0}),
                            Descriptor(0xA2, 4, Msf(30000)), Descriptor(0x09, 0, Msf(0)),
                            Descriptor(0x10, 4, Msf(15000))}) {
    full.insert(full.end(), desc.begin(), desc.end());
  }
  full[1] = uint8_t(full.size() - 2);
  Bytes list{0, 26, 0x09, 0x10};
  for (const Bytes& e : {Bytes{0, 0x10, 0x09, 0}, Be32(0), Bytes{0, 0x14, 0x10, 0}, Be32(15000),
                         Bytes{0, 0x14, 0xAA, 0}, Be32(30000)}) {
    list.insert(list.end(), e.begin(), e.end());
  }
  fake->Queue(0x43, Reply::Ok(full));
  fake->Queue(0x43, Reply::Ok(list));
  Bytes header(8, 0);
  header[0] = 2;  // mode 2 data
  fake->Default(0x44, Reply::Ok(header));
  fake->Queue(0xBE, Reply::Ok());                  // raw sector 16
  fake->Queue(0xBE, Reply::Ok());                  // last block of the audio track
  fake->Queue(0xBE, Reply::Sense(3, 0x11, 0x05));  // the data track's run-out
  Bytes isrc(24, 0), mcn(24, 0);
  isrc[8] = mcn[8] = 0x80;
  std::memcpy(&isrc[9], "USRC17607839", 12);
  std::memcpy(&mcn[9], "0123456789012", 13);
  fake->Queue(0x42, Reply::Ok(isrc));
  fake->Queue(0x42, Reply::Ok(mcn));

  auto info = std::make_unique<DISC_SESSION_TRACK_INFO>();
  SRB srb;
  uint32_t own = 7;
  ASSERT_EQ(MMC_CDR_GetDiscSessionTrackInfo(srb, d, *info, nullptr, nullptr, &own, false), 1u);
  EXPECT_EQ(own, 0u);
  EXPECT_EQ(info->mediumType, 0x02);
  ASSERT_EQ(info->sessionEntries, 1);
  EXPECT_EQ(info->sessions[0].firstTrack, c.firstTrack);
  EXPECT_EQ(info->sessions[0].lastTrack, c.lastTrack);
  EXPECT_EQ(uint32_t{info->sessions[0].leadOut}, 30000u);
  ASSERT_EQ(info->trackEntries, 2);
  const DST_TRACK_ENTRY& audio = info->tracks[0];
  const DST_TRACK_ENTRY& data = info->tracks[1];
  EXPECT_EQ(audio.trackNumber, c.trackA);
  EXPECT_EQ(data.trackNumber, c.trackB);
  EXPECT_EQ(audio.dataMode, 15);
  EXPECT_EQ(uint32_t{audio.blockSize}, 2352u);
  EXPECT_EQ(uint32_t{audio.length}, 15000u - 150);  // pre-gap of the data track
  EXPECT_EQ(audio.isrcValid, 1);
  EXPECT_EQ(std::string(audio.isrc, 12), "USRC17607839");
  EXPECT_EQ(data.dataMode, 2);
  EXPECT_EQ(data.control, 4);
  EXPECT_EQ(uint32_t{data.blockSize}, 2352u);
  EXPECT_EQ(uint32_t{data.start}, 15000u);
  EXPECT_EQ(uint32_t{data.length}, 15000u - 1);  // the unreadable last block
  EXPECT_EQ(info->mcnValid, 1);
  EXPECT_EQ(std::string(info->mcn, 13), "0123456789012");
  EXPECT_EQ(info->discKind, 1);
  EXPECT_EQ(uint32_t{info->leadOut}, 30000u);
  EXPECT_EQ(uint32_t{info->discId}, (30000u << 12) | (2u << 4) | 1u);
  // READ HEADER looked at the data track 16 blocks in.
  auto headers = fake->Sends(0x44);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].cdb[5], uint8_t((15000 + 16) & 0xFF));
}

INSTANTIATE_TEST_SUITE_P(
    Readers, DiscScanTest,
    ::testing::Values(ScanCase{"BcdReader", 1001, "PIONEER", "DVD-ROM DVD-114", 9, 10, 9, 10},
                      ScanCase{"NecFirstTrackOnly", 1000, "NEC", "CD-ROM DRIVE:282", 9, 16, 9, 16},
                      ScanCase{"PlainReader", 2002, "PLEXTOR", "CD-ROM PX-40TS", 9, 16, 9, 16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiscScan, FailedTocIsReported) {
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, 1000, "atapi", 0);
  fake->Default(0x43, Reply::Sense(2, 0x3A, 0x01));
  auto info = std::make_unique<DISC_SESSION_TRACK_INFO>();
  SRB srb;
  EXPECT_EQ(MMC_CDR_GetDiscSessionTrackInfo(srb, d, *info, nullptr, nullptr, nullptr, false), 4u);
  EXPECT_EQ(SenseAsc(srb), 0x3A);
  EXPECT_EQ(info->trackEntries, 0);
}

}  // namespace
}  // namespace tesk32
