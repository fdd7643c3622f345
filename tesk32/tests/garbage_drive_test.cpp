// Every command against a drive that answers with random status, sense and
// data: each must come back (no hang, no overrun) with a status.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "fake_drive.h"
#include "tesk32/mmc.h"

namespace tesk32 {
namespace {

// Draws each answer from one generator seeded by the constructor, so a failing seed replays the
// same answers as long as the commands come in the same order.
class GarbageDrive : public platform::IScsiDevice {
 public:
  explicit GarbageDrive(uint32_t seed) : m_rng(seed) {}
  void Execute(platform::ScsiExchange& x) override {
    std::uniform_int_distribution<int> byte(0, 255);
    // SS_COMP and SS_ERR are listed twice, giving each a chance of two in six against one in six
    // for the others. The sizeof used as an element count below works only while the elements are
    // single bytes.
    const uint8_t statuses[] = {platform::SS_COMP, platform::SS_COMP, platform::SS_ERR,
                                platform::SS_ERR, platform::SS_NO_DEVICE, platform::SS_PENDING};
    x.status = statuses[m_rng() % sizeof statuses];
    if (x.direction == platform::SRB_DIR_IN && x.data) {
      // Writes exactly dataLen bytes, so the device itself stays inside the buffer it was given,
      // whatever lengths the random data then claims.
      for (uint32_t i = 0; i < x.dataLen; ++i) x.data[i] = uint8_t(byte(m_rng));
      // Often claim more data than asked for in the length fields.
      if (x.dataLen >= 2 && m_rng() % 2) x.data[0] = x.data[1] = 0xFF;
    }
    if (x.status == platform::SS_ERR) {
      // 0x22 is key 2 with a higher bit set, so code that compares the whole byte instead of the
      // low four bits sees a different key.
      const uint8_t keys[] = {0, 1, 2, 3, 5, 6, 0x22};
      x.sense[2] = keys[m_rng() % sizeof keys];
      // ASC 0x04 is forced about half the time; with key 2 it is the not-ready answer, which a
      // uniform byte would seldom produce.
      x.sense[12] = m_rng() % 2 ? 0x04 : uint8_t(byte(m_rng));
      x.sense[13] = uint8_t(byte(m_rng));
    }
  }

 private:
  std::mt19937 m_rng;
};

class GarbageDriveTest : public ::testing::TestWithParam<int> {};

TEST_P(GarbageDriveTest, EveryCommandReturns) {
  // Each type gets a new device and adapter with its own seed: parameter 1 and type 2 give 7919 +
  // 2 = 7921.
  for (uint16_t type : {1, 2, 1001, 2003}) {
    auto device = std::make_shared<GarbageDrive>(uint32_t(GetParam() * 7919 + type));
    DRIVE_INFO d{};
    d.hostAdapter = platform::AddTestAdapter(device, GetParam() % 2 ? "atapi" : "ptcdrusb");
    d.driveType = type;
    // Together with the odd/even adapter choice this covers both models on both ports: parameters
    // 0, 1, 2 and 3 give USB with 1070, ATAPI with 79, USB with 79 and ATAPI with 1070.
    d.baseModel = uint16_t(GetParam() % 3 == 0 ? 1070 : 79);
    d.readCodes = 1;
    SRB srb;
    // 39168 bytes, more than the largest transfer below, 16 blocks of 2048 = 32768.
    std::vector<uint8_t> buf(16 * 2448);
    WRITE_PARAMETERS wp{};
    wp.blockSize = 2048;
    wp.trackMode = 5;
    wp.multiSession = 3;
    uint8_t track = 0, lo = 0, hi = 0;
    uint32_t a = 0, b = 0;
    LINK_BLOCK_INFO link{};
    MMC_DISC_TOC_INFO toc;
    auto dst = std::make_unique<DISC_SESSION_TRACK_INFO>();
    uint8_t cue[16] = {}, leadIn[96] = {};
    // The status of each call is ignored because it depends on the random answers; reaching the
    // end of the list is the check.
    MMC_CDR_Inquiry(srb, d.hostAdapter, 0, 0, buf.data(), 96);
    MMC_CDR_GetDiscSessionTrackInfo(srb, d, *dst, nullptr, nullptr, &a, true);
    MMC_CDR_GetDiscTocInfo(srb, d, toc);
    MMC_CDR_GetBufferCapacity(srb, d, a, b);
    MMC_CDR_OpenTray(srb, d);
    MMC_CDR_CloseTray(srb, d);
    MMC_CDR_Lock(srb, d);
    MMC_CDR_Unlock(srb, d);
    MMC_CDR_Read(srb, d, 0, buf.data(), 4, 2352);
    MMC_CDR_ReadCDDA(srb, d, 0, buf.data(), 4, 2448, true);
    MMC_CDR_Seek(srb, d, 100);
    MMC_CDR_SessionOpen(srb, d, false, 4, WRITE_METHOD_VARIABLE_PACKET, 0, 2048, 2, 0);
    MMC_CDR_TrackOpen(srb, d, 0, WRITE_METHOD_VARIABLE_PACKET, wp);
    MMC_CDR_PacketOpen(srb, d, 0);
    MMC_CDR_PacketWrite(srb, d, 0, buf.data(), 16, 2048, link);
    MMC_CDR_PacketClose(srb, d);
    MMC_CDR_TrackWrite(srb, d, 0, buf.data(), 4, 2048);
    MMC_CDR_TrackClose(srb, d, 1);
    MMC_CDR_SessionClose(srb, d);
    MMC_CDR_CloseSession(srb, d, 2, true);
    MMC_CDR_ReserveTrack(srb, d, track, 300, wp);
    MMC_CDR_GetNextWritableLBA(srb, d, track, a);
    MMC_CDR_Blank(srb, d, true, 1, 0, 2);
    MMC_CDR_GetCLVRecSpeed(srb, d, lo, hi);
    MMC_CDR_ModeSelectTestMode(srb, d, true);
    MMC_CDR_TestUnitReady(srb, d);
    MMC_CDR_GetDiscID(srb, d, a);
    MMC_CDR_PlayAudio12(srb, d, 0, 75);
    MMC_CDR_PauseResume(srb, d, false);
    MMC_CDR_StopPlay(srb, d);
    MMC_CDR_ModeSelectBlockSize(srb, d, 2332);
    MMC_CDR_SessionAtOnceStart(srb, d, false, 4, 0, 2352, 1, 0, wp, 0, cue, sizeof cue, leadIn,
                               sizeof leadIn);
    MMC_CDR_SessionAtOnceWrite(srb, d, buf.data(), 4, 2352);
    MMC_CDR_SessionAtOnceFinish(srb, d);
    // The entry counts derive from random device data, so they must be limited to the table sizes
    // before anything is stored by index.
    EXPECT_LE(dst->sessionEntries, DST_MAX_SESSIONS);
    EXPECT_LE(dst->trackEntries, DST_MAX_TRACKS);
  }
}

// Range excludes its end, so the seeds are 0 to 11, each run against four drive types.
INSTANTIATE_TEST_SUITE_P(Seeds, GarbageDriveTest, ::testing::Range(0, 12));

}  // namespace
}  // namespace tesk32
