// Write parameters, write block sizes and maximum write speeds: the
// arithmetic of CDrive that needs no drive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pelk32/drive.h"
#include "pelk32/errors.h"
#include "pelk32/model_table.h"

namespace pelk32 {
namespace {

// One call of BuildWriteParameters and the record it must give. The block size has no expected
// field because the test compares it with the track's own.
struct ParamCase {
  const char* label;
  uint16_t baseModel;
  uint8_t rawDao;  // DRIVE_INFO byte 89
  SessionSettings session;
  TrackSettings track;
  uint32_t code;
  // Expected record (when code is 0).
  uint8_t writeType, trackMode, multiSession, dataBlockType, sessionFormat;
};

// The defaults describe a session that leaves the disc open and really writes, so a case names
// only what it changes.
SessionSettings S(uint16_t blockSize, uint8_t closeKind = 0, bool closeDisc = false, bool testWrite = false) {
  SessionSettings s;
  s.blockSize = blockSize;
  s.closeKind = closeKind;
  s.closeDisc = closeDisc;
  s.testWrite = testWrite;
  return s;
}

TrackSettings T(uint8_t method, uint8_t dataMode, uint16_t blockSize) {
  TrackSettings t;
  t.writeMethod = method;
  t.dataMode = dataMode;
  t.blockSize = blockSize;
  return t;
}

// Method 0 gives write type 1, the packet methods 1 and 2 give 0, and method 4 gives 2. Method 3
// gives 3 when byte 89 is set and 2 otherwise, except on base models 33, 51 and 53, where it gives
// 1 whatever the byte says. The multi-session value is 3, or 1 when the session closes the disc.
// The data block type comes from the session's block size: a 2352 session with a 2048 track gives
// type 0, not 8, while the record's block size stays 2048.
const ParamCase kParamCases[] = {
    {"TaoMode1", 56, 0, S(2048), T(0, 1, 2048), 0, 1, 4, 3, 8, 0x00},
    {"TaoMode2", 56, 0, S(2048), T(0, 2, 2048), 0, 1, 4, 3, 10, 0x00},
    {"TaoAudio", 56, 0, S(2352), T(0, 0, 2352), 0, 1, 0, 3, 0, 0x00},
    {"FixedPacketsRecordIncrementally", 56, 0, S(2048), T(1, 1, 2048), 0, 0, 5, 3, 8, 0x00},
    {"VariablePacketsLastSession", 56, 0, S(2048, 0, true), T(2, 1, 2048), 0, 0, 5, 1, 8, 0x00},
    {"VariablePacketsXa", 56, 0, S(2048, kSessionCdRomXa), T(2, 2, 2048), 0, 0, 5, 3, 10, 0x20},
    {"CdISession", 56, 0, S(2048, kSessionCdI), T(0, 1, 2048), 0, 1, 4, 3, 8, 0x10},
    {"DaoRawWhenTheDriveSaysSo", 35, 1, S(2352), T(3, 0, 2352), 0, 3, 0, 3, 0, 0x00},
    {"DaoSessionAtOnceOtherwise", 56, 0, S(2352), T(3, 0, 2352), 0, 2, 0, 3, 0, 0x00},
    {"DaoAsTaoOnBase33", 33, 1, S(2352), T(3, 0, 2352), 0, 1, 0, 3, 0, 0x00},
    {"DaoAsTaoOnBase51", 51, 1, S(2352), T(3, 0, 2352), 0, 1, 0, 3, 0, 0x00},
    {"DaoAsTaoOnBase53", 53, 0, S(2352), T(3, 0, 2352), 0, 1, 0, 3, 0, 0x00},
    {"DaoRawOnBase54", 54, 1, S(2352), T(3, 0, 2352), 0, 3, 0, 3, 0, 0x00},
    {"SessionAtOnceMode2Form", 56, 0, S(2332), T(4, 2, 2332), 0, 2, 4, 3, 13, 0x00},
    {"DataBlockTypeFollowsTheSessionBlockSize", 56, 0, S(2352), T(0, 1, 2048), 0, 1, 4, 3, 0, 0x00},
    {"MethodAboveFour", 56, 0, S(2048), T(5, 1, 2048), kErrInvalidParameter, 0, 0, 0, 0, 0},
    {"MethodFarAboveFour", 56, 0, S(2048), T(255, 1, 2048), kErrInvalidParameter, 0, 0, 0, 0, 0},
    {"UnknownBlockSize2336", 56, 0, S(2336), T(0, 2, 2336), kErrInvalidParameter, 0, 0, 0, 0, 0},
    {"UnknownBlockSize0", 56, 0, S(0), T(0, 1, 0), kErrInvalidParameter, 0, 0, 0, 0, 0},
};

class WriteParametersTest : public ::testing::TestWithParam<ParamCase> {};

TEST_P(WriteParametersTest, Record) {
  const ParamCase& c = GetParam();
  DRIVE_INFO drive{};
  drive.driveType = 1;
  drive.baseModel = c.baseModel;
  drive.rawDiscAtOnce = c.rawDao;
  WRITE_PARAMETERS p;
  // Filled with a non-zero pattern so that a field the build leaves unset fails the comparisons
  // with zero below.
  std::memset(&p, 0xEE, sizeof p);
  ASSERT_EQ(BuildWriteParameters(drive, c.session, c.track, p), c.code);
  // A refused call promises only its code, so the record is not looked at.
  if (c.code != 0) return;
  EXPECT_EQ(p.blockSize, c.track.blockSize);
  EXPECT_EQ(p.writeType, c.writeType);
  EXPECT_EQ(p.trackMode, c.trackMode);
  EXPECT_EQ(p.multiSession, c.multiSession);
  EXPECT_EQ(p.dataBlockType, c.dataBlockType);
  EXPECT_EQ(p.sessionFormat, c.sessionFormat);
  // The cases leave these track settings at their defaults, which must come out as zeros, not as
  // leftovers of the fill.
  EXPECT_EQ(p.testWrite, 0u);
  EXPECT_EQ(p.copy, 0u);
  EXPECT_EQ(p.fixedPacket, 0u);
  EXPECT_EQ(p.packetSize, 0u);
  const uint8_t zero[16] = {};
  EXPECT_EQ(std::memcmp(p.mediaCatalogNumber, zero, 16), 0);
  EXPECT_EQ(std::memcmp(p.isrc, zero, 16), 0);
  EXPECT_EQ(std::memcmp(p.subHeader, zero, 4), 0);
}

// The labels become test names, so each must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(EveryMethodModeAndSize, WriteParametersTest, ::testing::ValuesIn(kParamCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(WriteParameters, TrackArgumentsAreCopied) {
  DRIVE_INFO drive{};
  drive.driveType = 2;
  drive.baseModel = 117;
  TrackSettings t = T(1, 1, 2048);
  t.copy = true;
  t.fixedPacket = true;
  t.hostApplicationCode = 0x2A;
  t.packetSize = 32;
  t.audioPause = 150;
  // Thirteen digits and three zero bytes; the comparison covers all 16, so the padding must arrive
  // as well.
  const uint8_t mcn[16] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3'};
  const uint8_t isrc[16] = {'U', 'S', 'A', 'B', 'C', '9', '9', '0', '0', '0', '0', '1'};
  const uint8_t sub[4] = {0, 0, 8, 0};
  // The settings refer to these arrays and do not hold the bytes, so the arrays must live until
  // the build call returns.
  t.mediaCatalogNumber = mcn;
  t.isrc = isrc;
  t.subHeader = sub;
  WRITE_PARAMETERS p;
  ASSERT_EQ(BuildWriteParameters(drive, S(2048, 0, false, true), t, p), 0u);
  EXPECT_EQ(p.testWrite, 1u);
  EXPECT_EQ(p.copy, 1u);
  EXPECT_EQ(p.fixedPacket, 1u);
  EXPECT_EQ(p.hostApplicationCode, 0x2A);
  EXPECT_EQ(p.packetSize, 32u);
  EXPECT_EQ(p.audioPauseLength, 150);
  EXPECT_EQ(std::memcmp(p.mediaCatalogNumber, mcn, 16), 0);
  EXPECT_EQ(std::memcmp(p.isrc, isrc, 16), 0);
  EXPECT_EQ(std::memcmp(p.subHeader, sub, 4), 0);
}

TEST(WriteBlockSize, ByBaseModelAndDataKind) {
  // Data kinds 0 to 6: audio/other, 1 mode 1, 2 mode 2, 3 to 5 the XA forms, 6 other.
  const uint16_t xaFamilies[7] = {2352, 2048, 2336, 2336, 2336, 2336, 2352};
  const uint16_t others[7] = {2352, 2048, 2336, 2048, 2332, 2332, 2352};
  // These four base models take 2336 bytes for each of the kinds 3 to 5, where the others take
  // 2048 for kind 3 and 2332 for kinds 4 and 5.
  for (uint16_t base : {1, 2, 80, 81})
    for (uint8_t kind = 0; kind < 7; ++kind) EXPECT_EQ(WriteBlockSizeFor(base, kind), xaFamilies[kind]) << base;
  // 3, 79 and 82 lie right beside the special base models and pin the edges of that choice. The
  // list needs one element type, hence the explicit uint16_t.
  for (uint16_t base : {uint16_t{3}, uint16_t{35}, uint16_t{56}, uint16_t{79}, uint16_t{82}, uint16_t{1070}, kGenericBaseModel})
    for (uint8_t kind = 0; kind < 7; ++kind) EXPECT_EQ(WriteBlockSizeFor(base, kind), others[kind]) << base;
}

// A CDrive built straight from a description, so a test can set the very bytes its answers are
// worked out from.
class CDescribedDrive : public CDrive {
 public:
  explicit CDescribedDrive(const DRIVE_INFO& info) : CDrive(info, 0) {}
};

// The highest of the five speed bits decides: 0x17 holds 1x, 2x, 4x and 8x and gives 8. Kind 2
// reads the CD-R mask and kind 3 the CD-RW mask, and the other mask has no say. With no usable bit
// the answer is 1, not 0.
TEST(MaxWriteSpeed, FromTheMediaMasks) {
  const struct {
    uint8_t kind;
    uint8_t cdrMask, cdrwMask;
    uint8_t speed;
  } cases[] = {
      {2, 0x17, 0x00, 8}, {2, 0x0F, 0x00, 6}, {2, 0x00, 0x1F, 1}, {2, 0x07, 0x00, 4},
      {2, 0x03, 0x00, 2}, {2, 0x01, 0x00, 1}, {2, 0xE0, 0x00, 1},  // bits above 8x do not count
      {3, 0x1F, 0x06, 4}, {3, 0x1F, 0x02, 2}, {3, 0x1F, 0x00, 1},
  };
  for (const auto& c : cases) {
    DRIVE_INFO info{};
    info.driveType = 1;
    info.cdrSpeeds = c.cdrMask;
    info.cdrwSpeeds = c.cdrwMask;
    CDescribedDrive drive(info);
    // No case expects 0, so a call that leaves the speed unwritten fails.
    uint8_t speed = 0;
    EXPECT_EQ(drive.GetMaxWriteSpeed(c.kind, speed), 0u);
    EXPECT_EQ(speed, c.speed) << int(c.kind) << " " << int(c.cdrMask) << " " << int(c.cdrwMask);
  }
}

// The answer is 1 only when raw is set and session-at-once is not; a drive with both has a choice
// and gives 0.
TEST(SupportOnlyRawDao, FromBytes89And90) {
  const struct {
    uint8_t raw, sao;
    uint16_t only;
  } cases[] = {{1, 0, 1}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    DRIVE_INFO info{};
    info.rawDiscAtOnce = c.raw;
    info.sessionAtOnce = c.sao;
    EXPECT_EQ(CDescribedDrive(info).SupportOnlyRawDAO(), c.only);
  }
  // Both lookups must find a row, since the result is dereferenced unchecked. "ANY" matches
  // because the CRW9624 row has an empty vendor.
  EXPECT_EQ(CDescribedDrive(*FindModelRow("ATAPI", "CD-R/RW CRW6206A")).SupportOnlyRawDAO(), 1);
  EXPECT_EQ(CDescribedDrive(*FindModelRow("ANY", "CRW9624")).SupportOnlyRawDAO(), 0);
}

}  // namespace
}  // namespace pelk32
