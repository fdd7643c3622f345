// CDB layouts, attempt counts, the long-operation retry and the mode-page
// forms, checked against a scripted device.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>

#include "fake_drive.h"
#include "tesk32/mmc.h"

namespace tesk32 {
namespace {

using namespace tesk32::testing;
using Bytes = std::vector<uint8_t>;

// Appends zeros up to the given length, as for the 12-byte form of a short command: Padded({0x1E},
// 12) is 0x1E and eleven zeros. A length below the current size would cut bytes off.
Bytes Padded(Bytes cdb, std::size_t length) {
  cdb.resize(length, 0);
  return cdb;
}

struct CdbCase {
  const char* name;
  uint16_t driveType;
  // Takes the drive by non-const reference so that a case can change its settings just before the
  // call, as the useWrite10 case does.
  std::function<uint32_t(SRB&, DRIVE_INFO&)> run;
  Bytes cdb;
  // Compared with the request's SRB direction: 0x08 for data in, 0x10 for data out, 0 for no data.
  int direction;
  uint32_t length;
};

class CdbLayoutTest : public ::testing::TestWithParam<CdbCase> {};

// Nothing is scripted, so the fake drive accepts the command at once and no retry can add to the
// log. A call that sends an extra command fails the size check.
TEST_P(CdbLayoutTest, SendsTheCommandBlock) {
  const CdbCase& c = GetParam();
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, c.driveType);
  // The write state is shared between calls and outlives a test, so it is reset here to keep cases
  // independent. The address set next shows up in the write commands as the bytes 01 23 45.
  GetWriteState() = WriteState{};
  GetWriteState().nextWritableLba = 0x00012345;
  SRB srb;
  EXPECT_EQ(c.run(srb, d), 1u);
  auto log = fake->Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].cdb, c.cdb);
  EXPECT_EQ(log[0].direction, c.direction);
  EXPECT_EQ(log[0].length, c.length);
}

// Shared by the cases as source and target. Its 18816 bytes cover the largest transfer here, 3 *
// 2448 = 7344; a case that needs more has to enlarge it.
uint8_t g_buffer[8 * 2352];

// Drive type 1 expects its 6- and 10-byte commands zero-padded to 12 bytes, while types 2 and 2002
// expect the natural length. Multi-byte fields are big-endian, so block 0x100 appears as 00 00 01
// 00.
INSTANTIATE_TEST_SUITE_P(
    Commands, CdbLayoutTest,
    ::testing::Values(
        CdbCase{"OpenTrayScsi", 2, [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_OpenTray(s, d); },
                {0x1B, 0x01, 0, 0, 0x02, 0}, 0, 0},
        CdbCase{"CloseTrayAtapi", 1, [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_CloseTray(s, d); },
                Padded({0x1B, 0x01, 0, 0, 0x03}, 12), 0, 0},
        CdbCase{"LockScsi", 2, [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_Lock(s, d); },
                {0x1E, 0, 0, 0, 1, 0}, 0, 0},
        CdbCase{"UnlockAtapi", 1, [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_Unlock(s, d); },
                Padded({0x1E}, 12), 0, 0},
        CdbCase{"TestUnitReadyReader", 2002,
                [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_TestUnitReady(s, d); }, Bytes(6, 0), 0,
                0},
        CdbCase{"SeekScsi", 2,
                [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_Seek(s, d, 0x00010203); },
                Padded({0x2B, 0, 0x00, 0x01, 0x02, 0x03}, 10), 0, 0},
        CdbCase{"Read10", 2,
                [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_Read(s, d, 0x100, g_buffer, 2, 2048); },
                {0x28, 0, 0, 0, 0x01, 0, 0, 0, 2, 0}, 0x08, 4096},
        CdbCase{"Read10AtapiUserData", 1,
                [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_Read(s, d, 0x100, g_buffer, 2, 2048); },
                Padded({0x28, 0, 0, 0, 0x01, 0, 0, 0, 2}, 12), 0x08, 4096},
        CdbCase{"ReadRawAtapiIsReadCd", 1,
                [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_Read(s, d, 0x100, g_buffer, 2, 2352); },
                {0xBE, 0, 0, 0, 0x01, 0, 0, 0, 2, 0xF8, 0, 0}, 0x08, 4704},
        CdbCase{"ReadRawScsiStaysRead10", 2,
                [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_Read(s, d, 0x100, g_buffer, 1, 2352); },
                {0x28, 0, 0, 0, 0x01, 0, 0, 0, 1, 0}, 0x08, 2352},
        CdbCase{"ReadCddaWithSubChannel", 2,
                [](SRB& s, DRIVE_INFO& d) {
                  // Each block is 2352 audio bytes plus 96 of sub-channel, 2448 in all. The
                  // sub-channel request is the 0x01 in byte 10, which is zero in the next case.
                  return MMC_CDR_ReadCDDA(s, d, 0x20, g_buffer, 3, 2448, true);
                },
                {0xBE, 0x04, 0, 0, 0, 0x20, 0, 0, 3, 0x10, 0x01, 0}, 0x08, 3 * 2448},
        CdbCase{"ReadCdda", 1,
                [](SRB& s, DRIVE_INFO& d) {
                  return MMC_CDR_ReadCDDA(s, d, 0x20, g_buffer, 1, 2352, false);
                },
                {0xBE, 0x04, 0, 0, 0, 0x20, 0, 0, 1, 0x10, 0, 0}, 0x08, 2352},
        CdbCase{"PlayAudio12", 2,
                [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_PlayAudio12(s, d, 0x1000, 0x2000); },
                {0xA5, 0, 0, 0, 0x10, 0, 0, 0, 0x20, 0, 0, 0}, 0, 0},
        CdbCase{"Resume", 2, [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_PauseResume(s, d, true); },
                Padded({0x4B, 0, 0, 0, 0, 0, 0, 0, 1}, 10), 0, 0},
        CdbCase{"Pause", 1, [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_PauseResume(s, d, false); },
                Padded({0x4B}, 12), 0, 0},
        CdbCase{"StopPlay", 2, [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_StopPlay(s, d); },
                Padded({0x4E}, 10), 0, 0},
        CdbCase{"BufferCapacity", 2,
                [](SRB& s, DRIVE_INFO& d) {
                  // Left uninitialised because the fake drive returns no data and only the command
                  // block is checked.
                  uint32_t a, b;
                  return MMC_CDR_GetBufferCapacity(s, d, a, b);
                },
                Padded({0x5C, 0, 0, 0, 0, 0, 0, 0, 12}, 10), 0x08, 12},
        CdbCase{"NextWritableInvisibleTrack", 1,
                [](SRB& s, DRIVE_INFO& d) {
                  // Track 0 stands for the invisible track here and has to be sent as 0xFF in byte
                  // 5.
                  uint8_t t = 0;
                  uint32_t lba;
                  return MMC_CDR_GetNextWritableLBA(s, d, t, lba);
                },
                Padded({0x52, 1, 0, 0, 0, 0xFF, 0, 0, 28}, 12), 0x08, 28},
        CdbCase{"Write12", 1,
                [](SRB& s, DRIVE_INFO& d) {
                  // No address is passed: it comes from nextWritableLba in the write state. The
                  // 12-byte form holds the block count in bytes 6 to 9, so 3 lands in byte 9.
                  return MMC_CDR_TrackWrite(s, d, 1, g_buffer, 3, 2048);
                },
                {0xAA, 0, 0, 0x01, 0x23, 0x45, 0, 0, 0, 3, 0, 0}, 0x10, 3 * 2048},
        CdbCase{"Write10PaddedWhenFlagged", 1,
                [](SRB& s, DRIVE_INFO& d) {
                  // The flag turns WRITE(12) into WRITE(10), which moves the block count to bytes
                  // 7 and 8. The command is still padded to 12 bytes for this drive type.
                  d.useWrite10 = 1;
                  return MMC_CDR_TrackWrite(s, d, 1, g_buffer, 3, 2048);
                },
                {0x2A, 0, 0, 0x01, 0x23, 0x45, 0, 0, 3, 0, 0, 0}, 0x10, 3 * 2048},
        CdbCase{"Write10Scsi", 2,
                [](SRB& s, DRIVE_INFO& d) {
                  return MMC_CDR_TrackWrite(s, d, 1, g_buffer, 2, 2352);
                },
                {0x2A, 0, 0, 0x01, 0x23, 0x45, 0, 0, 2, 0}, 0x10, 2 * 2352},
        CdbCase{"ModeSelectBlockSizeAtapiSendsNothingElse", 1,
                [](SRB& s, DRIVE_INFO& d) {
                  // The mode select must succeed without sending anything, but the test demands
                  // exactly one logged command. This TEST UNIT READY supplies it, so any command
                  // from the mode select would make two.
                  MMC_CDR_TestUnitReady(s, d);
                  return MMC_CDR_ModeSelectBlockSize(s, d, 2352);
                },
                Padded({0x00}, 12), 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct AttemptCase {
  const char* name;
  uint16_t driveType;
  uint8_t opcode;
  std::function<uint32_t(SRB&, DRIVE_INFO&)> run;
  // Total number of commands, the first attempt included.
  int sends;
};

class AttemptTest : public ::testing::TestWithParam<AttemptCase> {};

// The default reply never runs out, so only the call's own limit can end the attempts. The result
// is the error status 4, and the request block must still hold the sense of the last attempt.
TEST_P(AttemptTest, GivesUpAfterItsCount) {
  const AttemptCase& c = GetParam();
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, c.driveType);
  fake->Default(c.opcode, Reply::Sense(3, 0x11, 0));
  SRB srb;
  EXPECT_EQ(c.run(srb, d), 4u);
  EXPECT_EQ(fake->Count(c.opcode), c.sends);
  EXPECT_EQ(SenseKey(srb), 3);
  EXPECT_EQ(SenseAsc(srb), 0x11);
}

TEST(Attempts, StopAtTheFirstSuccess) {
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, 2);
  // Two refusals are queued and no default is set, so the third command succeeds: 2 + 1 = 3 sends.
  fake->QueueN(0x00, 2, Reply::Sense(6, 0x28));
  SRB srb;
  EXPECT_EQ(MMC_CDR_TestUnitReady(srb, d), 1u);
  EXPECT_EQ(fake->Count(0x00), 3);
}

// The two tray commands give up after three attempts, the others after four.
INSTANTIATE_TEST_SUITE_P(
    Counts, AttemptTest,
    ::testing::Values(
        AttemptCase{"OpenTray", 2, 0x1B, [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_OpenTray(s, d); }, 3},
        AttemptCase{"CloseTray", 1, 0x1B, [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_CloseTray(s, d); }, 3},
        AttemptCase{"TestUnitReady", 1, 0x00, [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_TestUnitReady(s, d); }, 4},
        AttemptCase{"Lock", 2, 0x1E, [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_Lock(s, d); }, 4},
        AttemptCase{"Read", 2, 0x28,
                    [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_Read(s, d, 0, g_buffer, 1, 2048); }, 4},
        AttemptCase{"Inquiry", 1, 0x12,
                    [](SRB& s, DRIVE_INFO& d) {
                      return MMC_CDR_Inquiry(s, d.hostAdapter, 0, 0, g_buffer, 36);
                    }, 4},
        AttemptCase{"DiscId", 2, 0x43,
                    [](SRB& s, DRIVE_INFO& d) { uint32_t id; return MMC_CDR_GetDiscID(s, d, id); }, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// The long-operation retry of WRITE, CLOSE TRACK/SESSION and E1h.
// A long operation (write, close) that the drive answers with "in progress"
// or an unexpected sense: how often it is asked, how long it is waited for,
// and what the call returns.
struct LongOperationCase {
  // Trailing optional fields that a case leaves out are empty, and the test skips the matching
  // check.
  const char* name;
  uint16_t driveType;
  uint16_t baseModel;
  uint8_t op;                                 // the command the drive is scripted for
  std::function<void(FakeDrive&)> script;     // its replies
  bool vendorWrite;                           // the write state's vendor write (E1h)
  std::function<uint32_t(SRB&, DRIVE_INFO&)> run;
  uint32_t result;
  // -1 suits cases bounded by time, where the number of commands depends on the pause between
  // attempts.
  int count;                                  // commands `op` sent; -1: not checked
  std::optional<uint32_t> nextWritable;       // the write state's next writable address after
  std::optional<std::pair<uint32_t, uint32_t>> elapsedMs;  // the transport's clock, least and most
  std::optional<uint8_t> senseKey;            // of the request block returned
  std::optional<Bytes> firstCdb;              // the first command `op` sent
};

class LongOperationTest : public ::testing::TestWithParam<LongOperationCase> {};

// The write state is reset and the vendor flag set before the call, because the call reads both.
// The clock belongs to the adapter, so it can be looked up only after AttachFake has made one.
TEST_P(LongOperationTest, RetriesAsTheDriveAnswers) {
  const LongOperationCase& c = GetParam();
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, c.driveType, "atapi", c.baseModel);
  c.script(*fake);
  GetWriteState() = WriteState{};
  GetWriteState().vendorWrite = c.vendorWrite ? 1 : 0;
  platform::IScsiClock& clock = platform::ClockForAdapter(d.hostAdapter);
  const uint32_t before = clock.TickCount();
  SRB srb;
  EXPECT_EQ(c.run(srb, d), c.result);
  if (c.count >= 0) EXPECT_EQ(fake->Count(c.op), c.count);
  if (c.elapsedMs) {
    // Unsigned subtraction gives the right difference even if the tick count wraps between the two
    // readings.
    const uint32_t elapsed = clock.TickCount() - before;
    EXPECT_GE(elapsed, c.elapsedMs->first);
    EXPECT_LE(elapsed, c.elapsedMs->second);
  }
  if (c.nextWritable) EXPECT_EQ(GetWriteState().nextWritableLba, *c.nextWritable);
  if (c.senseKey) EXPECT_EQ(SenseKey(srb), *c.senseKey);
  if (c.firstCdb) {
    auto sent = fake->Sends(c.op);
    // Ends the test here when nothing was sent, since the next line reads the first element.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].cdb, *c.firstCdb);
  }
}

// Starts from a freshly reset write state, so a successful write moves the next writable address
// from 0 to 1 and a failed one must leave it at 0.
uint32_t WriteOneBlock(SRB& s, DRIVE_INFO& d) { return MMC_CDR_TrackWrite(s, d, 1, g_buffer, 1, 2048); }

const Reply kBusy = Reply::Sense(2, 0x04, 0x08);  // not ready, long write in progress

// Five busy replies and then the empty queue's success make six commands. An answer without sense
// is repeated up to 1000 times for a write but ends a close after one command. The vendor write
// carries its byte count in bytes 8 and 9: 0x0930 is 2352.
INSTANTIATE_TEST_SUITE_P(
    Retries, LongOperationTest,
    ::testing::Values(
        LongOperationCase{"BusyDriveIsAskedAgainUntilReady", 2, 1050, 0x2A,
                          [](FakeDrive& f) { f.QueueN(0x2A, 5, kBusy); }, false, WriteOneBlock, 1u, 6, 1u},
        LongOperationCase{"BusyForeverStopsAfterTwoMinutes", 1, 1050, 0xAA,
                          [](FakeDrive& f) { f.Default(0xAA, kBusy); }, false, WriteOneBlock, 4u, -1, 0u,
                          std::pair<uint32_t, uint32_t>{120000u, 121000u}},
        LongOperationCase{"BusyWithAdapterTimeoutStops", 2, 1050, 0x2A,
                          [](FakeDrive& f) {
                            // A copy, as kBusy is const and shared. The sense alone would be
                            // retried; the host status 0x09 has to end the operation after a
                            // single command.
                            Reply busy = kBusy;
                            busy.hostStatus = 0x09;
                            f.Default(0x2A, busy);
                          },
                          false, WriteOneBlock, 4u, 1},
        LongOperationCase{"NoSenseIsRepeatedAThousandTimes", 2, 1050, 0x2A,
                          [](FakeDrive& f) { f.Default(0x2A, Reply::Sense(0, 0, 0)); }, false, WriteOneBlock, 4u,
                          1000},
        LongOperationCase{"OtherSenseStopsAtOnce", 2, 1050, 0x2A,
                          [](FakeDrive& f) { f.Default(0x2A, Reply::Sense(3, 0x0C, 0)); }, false, WriteOneBlock, 4u,
                          1, std::nullopt, std::nullopt, uint8_t{3}},
        LongOperationCase{"CloseWithoutSenseStopsAtOnce", 2, 1050, 0x5B,
                          [](FakeDrive& f) { f.Default(0x5B, Reply::Sense(0, 0, 0)); }, false,
                          [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_SessionClose(s, d); }, 4u, 1},
        LongOperationCase{"VendorWriteBusyIsBounded", 1, 1070, 0xE1,
                          [](FakeDrive& f) { f.Default(0xE1, kBusy); }, true,
                          [](SRB& s, DRIVE_INFO& d) { return MMC_CDR_SessionAtOnceWrite(s, d, g_buffer, 1, 2352); },
                          4u, -1, std::nullopt, std::nullopt, std::nullopt,
                          Bytes{0xE1, 0, 0, 0, 0, 0, 0, 0, 0x09, 0x30, 0, 0}}),
    [](const ::testing::TestParamInfo<LongOperationCase>& i) { return std::string(i.param.name); });

// MODE SENSE/SELECT of the write parameters page by family, port and system.
struct PageFormCase {
  // The page length follows from two fields, alloc minus offset: 60 - 8 = 52 for the usual page
  // and 64 - 8 = 56 for the long one.
  const char* name;
  uint16_t driveType;
  const char* adapter;
  SystemFlags flags;
  uint16_t baseModel;
  uint8_t senseOp;
  uint32_t alloc;     // allocation length of MODE SENSE
  uint8_t selectOp;
  // 4 and 8 are the short and long mode headers alone; 12 and 16 are the same headers followed by
  // an 8-byte block descriptor.
  uint32_t offset;    // where the page starts
};

class WritePageFormTest : public ::testing::TestWithParam<PageFormCase> {};

// Answers MODE SENSE with a page holding marked bytes, then checks in the MODE SELECT data which
// of them were kept, changed or cleared.
TEST_P(WritePageFormTest, ReadsAndWritesThePageAtItsOffset) {
  const PageFormCase& c = GetParam();
  // The flags are global, so they must be set before the call that reads them and put back before
  // the first ASSERT below, which leaves the function on failure and would pass them on to later
  // tests.
  SetSystemFlags(c.flags);
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, c.driveType, c.adapter, c.baseModel);
  const uint32_t L = c.alloc - c.offset;
  Bytes sense(c.alloc, 0);
  // The medium type is byte 1 of the 4-byte header and byte 2 of the 8-byte one, so the position
  // follows from the offset. The value 0x42 makes it visible later whether the byte was kept or
  // cleared.
  sense[c.offset == 4 || c.offset == 12 ? 1 : 2] = 0x42;  // medium type
  // The PS bit is valid only in data read from the drive. The page sent back has to start with
  // plain 0x05.
  sense[c.offset] = 0x85;                                // PS bit + page 05h
  sense[c.offset + 1] = uint8_t(L - 2);
  sense[c.offset + 2] = 0xE0;  // bits kept from the drive
  sense[c.offset + 5] = 0x07;  // link size, unchanged
  fake->Default(c.senseOp, Reply::Ok(sense));
  SRB srb;
  EXPECT_EQ(MMC_CDR_ModeSelectTestMode(srb, d, true), 1u);
  SetSystemFlags({});

  auto senses = fake->Sends(c.senseOp);
  ASSERT_FALSE(senses.empty());
  const Bytes& cdb = senses[0].cdb;
  EXPECT_EQ(cdb[2], 0x05);
  // MODE SENSE(10) has a two-byte allocation length in bytes 7 and 8; the 6-byte command has only
  // byte 4.
  EXPECT_EQ(c.senseOp == 0x5A ? uint32_t(cdb[7] << 8 | cdb[8]) : cdb[4], c.alloc);
  auto selects = fake->Sends(c.selectOp);
  ASSERT_EQ(selects.size(), 1u);
  const Sent& sel = selects[0];
  ASSERT_EQ(sel.out.size(), c.alloc);
  EXPECT_EQ(c.selectOp == 0x55 ? uint32_t(sel.cdb[7] << 8 | sel.cdb[8]) : sel.cdb[4], c.alloc);
  EXPECT_EQ(sel.cdb[1] & 0x10, 0x10);  // PF
  const uint8_t* page = &sel.out[c.offset];
  EXPECT_EQ(page[0], 0x05);
  EXPECT_EQ(page[1], L - 2);
  // The length byte leaves out the two bytes of the page header: 52 gives 50, 56 gives 54.
  EXPECT_EQ(page[2], 0xE0 | 0x10 | 0x01);  // kept bits, test write, track-at-once
  EXPECT_EQ(page[3], 0xC4);                // multi-session 3, track mode 4
  // The upper two bits hold multi-session and the lower four the track mode: 3 << 6 | 4 = 0xC4.
  EXPECT_EQ(page[4], 0x08);                // data block type mode 1
  EXPECT_EQ(page[5], 0x07);
  EXPECT_EQ(page[14], 0x00);
  // Bytes 14 and 15 are the audio pause length, 150 blocks, which is two seconds at 75 blocks a
  // second.
  EXPECT_EQ(page[15], 150);
  // The mode data length that the drive reports is reserved in MODE SELECT, so it is sent as zero.
  EXPECT_EQ(sel.out[0], 0);
  if (c.selectOp == 0x15) {
    // The 4-byte header announces an 8-byte descriptor whose last three bytes are the block
    // length, 0x000800 = 2048. The drive's medium type 0x42 isn't sent back in this form.
    EXPECT_EQ(Bytes(sel.out.begin(), sel.out.begin() + 12),
              (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0x00, 0x08, 0x00}));
    EXPECT_EQ(fake->Count(0x1A), 2);  // read back afterwards
  } else if (c.offset == 8) {
    // In the 8-byte header the medium type is the one value carried over from the drive.
    EXPECT_EQ(Bytes(sel.out.begin(), sel.out.begin() + 8), (Bytes{0, 0, 0x42, 0, 0, 0, 0, 0}));
  }
}

// Setting the first flag without the second moves the page to offset 4 on the "atapi" port only;
// "aic78xx" with the same flags keeps offset 8. Base models 117 and 102 use the 56-byte page, so
// their allocation is 4 bytes larger.
INSTANTIATE_TEST_SUITE_P(
    Forms, WritePageFormTest,
    ::testing::Values(
        PageFormCase{"AtapiPort", 1, "atapi", {}, 1050, 0x5A, 60, 0x55, 8},
        PageFormCase{"OtherPort", 1, "aic78xx", {}, 1050, 0x5A, 60, 0x55, 8},
        PageFormCase{"UsbPort", 1, "ptcdrusb", {}, 1050, 0x5A, 68, 0x55, 16},
        PageFormCase{"NtBeforeSp4", 1, "atapi", {true, false}, 1050, 0x5A, 56, 0x55, 4},
        PageFormCase{"NtSp4", 1, "atapi", {true, true}, 1050, 0x5A, 60, 0x55, 8},
        PageFormCase{"NtOtherPort", 1, "aic78xx", {true, false}, 1050, 0x5A, 60, 0x55, 8},
        PageFormCase{"LongPageAtapi", 1, "atapi", {}, 117, 0x5A, 64, 0x55, 8},
        PageFormCase{"Scsi", 2, "aic78xx", {}, 1051, 0x1A, 64, 0x15, 12},
        PageFormCase{"ScsiLongPage", 2, "aic78xx", {}, 102, 0x1A, 68, 0x15, 12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlockSize, ScsiDriveGetsModeSelect6WithTheBlockLength) {
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, 2, "aic78xx", 1051);
  SRB srb;
  EXPECT_EQ(MMC_CDR_ModeSelectBlockSize(srb, d, 2352), 1u);
  auto sel = fake->Sends(0x15);
  ASSERT_EQ(sel.size(), 1u);
  // The list of 12 bytes is a 4-byte header and one block descriptor with no mode page after it.
  // The block length 2352 is 0x0930 in its last two bytes.
  EXPECT_EQ(sel[0].cdb, (Bytes{0x15, 0, 0, 0, 12, 0}));
  EXPECT_EQ(sel[0].out, (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0x00, 0x09, 0x30}));
  EXPECT_EQ(fake->Count(0xBB), 0);  // no speed
}

TEST(BlockSize, Model79FallsBackTo2048For2332) {
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, 2, "aic78xx", 79);
  // Only the first MODE SELECT is refused. The block length goes from 0x091C (2332) to 0x0800
  // (2048), and the call reports success although the drive now has the smaller size.
  fake->Queue(0x15, Reply::Sense(5, 0x26));
  SRB srb;
  EXPECT_EQ(MMC_CDR_ModeSelectBlockSize(srb, d, 2332), 1u);
  auto sel = fake->Sends(0x15);
  ASSERT_EQ(sel.size(), 2u);
  EXPECT_EQ(sel[0].out[10], 0x09);
  EXPECT_EQ(sel[0].out[11], 0x1C);
  EXPECT_EQ(sel[1].out[10], 0x08);
  EXPECT_EQ(sel[1].out[11], 0x00);
}

// Describes the first refusal and what the following MODE SELECT must contain.
struct PageRetryCase {
  const char* name;
  uint16_t driveType, baseModel, blockSize;
  uint8_t trackMode;
  Reply refusal;          // answer to the first MODE SELECT
  // Counts the header too: 8 + 52 = 60 for the 10-byte command and 12 + 52 = 64 for the 6-byte
  // one.
  uint32_t secondLength;  // parameter list length of the second
  uint8_t secondByte1;    // page byte 1 in the second
  uint8_t secondMode;     // track mode in the second
  // Ignored for drive type 1, whose list has no block descriptor; those cases hold 0.
  uint32_t secondBlockLength;  // block descriptor of the second (6-byte form)
};

class WritePageRetryTest : public ::testing::TestWithParam<PageRetryCase> {};

TEST_P(WritePageRetryTest, AdjustsThePageAfterARefusal) {
  const PageRetryCase& c = GetParam();
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, c.driveType, c.driveType == 1 ? "atapi" : "aic78xx", c.baseModel);
  const uint8_t selectOp = c.driveType == 1 ? 0x55 : 0x15;
  fake->Queue(selectOp, c.refusal);
  WRITE_PARAMETERS wp{};
  wp.blockSize = c.blockSize;
  wp.writeType = 1;
  wp.trackMode = c.trackMode;
  wp.dataBlockType = 13;
  SRB srb;
  EXPECT_EQ(MMC_CDR_TrackOpen(srb, d, 0, WRITE_METHOD_TAO, wp), 1u);
  auto sel = fake->Sends(selectOp);
  // TrackOpen may send further selects, so only a minimum is required and the comparison uses the
  // second.
  ASSERT_GE(sel.size(), 2u);
  const Sent& second = sel[1];
  const uint32_t header = c.driveType == 1 ? 8 : 12;
  EXPECT_EQ(second.out.size(), c.secondLength);
  EXPECT_EQ(second.out[header + 1], c.secondByte1);
  // Masked because the upper bits of this byte hold other settings, such as multi-session.
  EXPECT_EQ(second.out[header + 3] & 0x0F, c.secondMode);
  if (c.driveType != 1) {
    EXPECT_EQ(uint32_t(second.out[9] << 16 | second.out[10] << 8 | second.out[11]),
              c.secondBlockLength);
  }
}

// The reaction depends on the sense: for type 1, ASC 0x24 keeps track mode 1 where 0x26 replaces
// it, and a not-ready answer repeats the same page. Model 79 keeps track mode 4 but goes from
// 2332-byte blocks to 2048.
INSTANTIATE_TEST_SUITE_P(
    Refusals, WritePageRetryTest,
    ::testing::Values(
        // Invalid field in the parameter list with track mode 1: mode 0 next.
        PageRetryCase{"AtapiTrackMode1", 1, 1050, 2352, 1, Reply::Sense(5, 0x26), 60, 50, 0, 0},
        PageRetryCase{"AtapiOtherAsc", 1, 1050, 2352, 1, Reply::Sense(5, 0x24), 60, 50, 1, 0},
        PageRetryCase{"AtapiNotReadyKeepsPage", 1, 1050, 2048, 4, Reply::Sense(2, 0x04, 1), 60, 50, 4, 0},
        // SCSI families with the long page fall back to the 52-byte page.
        PageRetryCase{"ScsiLongPage", 2, 102, 2048, 4, Reply::Sense(5, 0x24), 64, 0x32, 4, 2048},
        PageRetryCase{"ScsiModel79Mode2Blocks", 2, 79, 2332, 4, Reply::Sense(5, 0x26), 64, 50, 4, 2048},
        PageRetryCase{"ScsiTrackModeWithoutBit2", 2, 1051, 2048, 1, Reply::Sense(5, 0x26), 64, 50, 0, 2048}),
    [](const auto& info) { return std::string(info.param.name); });

struct BlankCase {
  const char* name;
  uint8_t rewriteSpeeds;  // DRIVE_INFO byte 95
  bool atipAnswers;
  uint8_t atipSpeedByte;  // ATIP byte 16
  uint16_t maxWriteKBs;   // capabilities page, when the ATIP read fails
  uint16_t sentKBs;       // SET CD SPEED read and write
};

class BlankSpeedTest : public ::testing::TestWithParam<BlankCase> {};

// The speed comes from the ATIP if the drive returns it, otherwise from the capabilities page.
// Exactly one speed command and one blank command may result.
TEST_P(BlankSpeedTest, ChoosesTheSpeedThenBlanks) {
  const BlankCase& c = GetParam();
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, 1, "atapi", 1050);
  d.cdrwSpeeds = c.rewriteSpeeds;
  if (c.atipAnswers) {
    Bytes atip(28, 0);
    atip[16] = c.atipSpeedByte;
    fake->Default(0x43, Reply::Ok(atip));
  } else {
    // Refusing the ATIP read is what sends the code to the capabilities page scripted below.
    fake->Default(0x43, Reply::Sense(5, 0x24));
    Bytes caps(30, 0);
    caps[8] = 0x2A;
    // The page starts after the 8-byte header, and its bytes 18 and 19 hold the maximum write
    // speed, high byte first: 1408 is 0x0580, stored as 05 80.
    caps[8 + 18] = uint8_t(c.maxWriteKBs >> 8);
    caps[8 + 19] = uint8_t(c.maxWriteKBs);
    fake->Default(0x5A, Reply::Ok(caps));
  }
  SRB srb;
  EXPECT_EQ(MMC_CDR_Blank(srb, d, true, 1, 0x1234, 5), 1u);
  auto speed = fake->Sends(0xBB);
  ASSERT_EQ(speed.size(), 1u);
  EXPECT_EQ(uint32_t(speed[0].cdb[2] << 8 | speed[0].cdb[3]), c.sentKBs);
  EXPECT_EQ(uint32_t(speed[0].cdb[4] << 8 | speed[0].cdb[5]), c.sentKBs);
  auto blank = fake->Sends(0xA1);
  ASSERT_EQ(blank.size(), 1u);
  // Byte 1 joins the immediate bit 0x10 with blank type 1; the address 0x1234 ends in byte 5.
  EXPECT_EQ(blank[0].cdb, (Bytes{0xA1, 0x11, 0, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 0}));
  // The blank has to be the last command of all, as a speed set after it would come too late for
  // the erase.
  EXPECT_EQ(fake->Ops().back(), 0xA1);
}

// The expected values are multiples of 177: 1416 is 8 times, 708 four times, 354 twice. The lower
// of drive and disc speed wins: ATIP byte 0x04 gives 1416 with mask 0x1F but 708 with mask 0x07.
INSTANTIATE_TEST_SUITE_P(
    Speeds, BlankSpeedTest,
    ::testing::Values(
        BlankCase{"Mask8xDisc8x", 0x1F, true, 0x04, 0, 1416},
        BlankCase{"Mask4xDisc8x", 0x07, true, 0x04, 0, 708},
        BlankCase{"Mask8xDisc4x", 0x10, true, 0x02, 0, 708},
        BlankCase{"NoMaskBits", 0x01, true, 0x04, 0, 177},
        BlankCase{"DiscSpeedUnknown", 0x10, true, 0x00, 0, 354},
        BlankCase{"FromCapabilities", 0x08, false, 0, 1408, 1062},
        BlankCase{"CapabilitiesSlow", 0x08, false, 0, 176, 354}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BlankLimit, MinutesBecomeTheTimeLimit) {
  struct Row { uint8_t minutes; uint32_t limit; };
  // The limit is minutes * 60000 ms, and 0 counts as one minute instead of no waiting at all.
  for (Row r : {Row{2, 120000}, Row{90, 5400000}, Row{0, 60000}}) {
    // A global switch, so it is turned off again right after the call. The EXPECT in between
    // doesn't leave the function on failure, which means the reset is still reached.
    platform::SetEventCreationFails(true);
    auto fake = std::make_shared<FakeDrive>();
    DRIVE_INFO d = AttachFake(fake, 2, "aic78xx", 1051);
    // The blank never completes, so each attempt uses up its whole time limit and the call ends
    // with STATUS_TIMEOUT.
    fake->Default(0xA1, Reply::Pending());
    platform::IScsiClock& clock = platform::ClockForAdapter(d.hostAdapter);
    SRB srb;
    // Only the BLANK itself waits; the speed steps answer at once.
    fake->Default(0xBB, Reply::Ok());
    const uint32_t before = clock.TickCount();
    EXPECT_EQ(MMC_CDR_Blank(srb, d, false, 0, 0, r.minutes), STATUS_TIMEOUT);
    platform::SetEventCreationFails(false);
    // For 2 minutes the window is 480000 to 480040 ms, 10 ms of slack for each attempt. The
    // longest row needs 21600000 ms, which fits easily in 32 bits.
    const uint32_t elapsed = clock.TickCount() - before;
    // Four attempts of the whole limit each.
    EXPECT_GE(elapsed, 4 * r.limit) << int(r.minutes);
    EXPECT_LE(elapsed, 4 * (r.limit + 10)) << int(r.minutes);
  }
}

}  // namespace
}  // namespace tesk32
