// The transport side: CDB lengths by family, the wait modes and their
// limits, adapter kind and the mode-page offset table.
#include <gtest/gtest.h>

#include "fake_drive.h"
#include "platform/emulated_recorder_setup.h"
#include "tesk32/mmc.h"
#include "tesk32/transport.h"

namespace tesk32::testing {
// Runs once before the first test. The list is emptied before the transport is reset, so the tests
// start with no recorder but the fakes they attach.
void NoConfiguredRecorders::SetUp() {
  platform::OverrideEmulatedRecorders(std::vector<platform::EmulatedRecorder>{});
  platform::ResetTransport();
}
// The initializer does the work: it registers the environment before main runs the tests.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new NoConfiguredRecorders);
}  // namespace tesk32::testing

namespace tesk32 {
namespace {

using namespace tesk32::testing;
using platform::SRB_ExecSCSICmd;

// Makes event creation fail for the length of a scope, which forces the polling way of waiting.
// The destructor clears the global setting even when an assertion leaves the test early. It does
// not restore an earlier value, so these objects should not be nested.
class EventsFail {
 public:
  explicit EventsFail(bool fail) { platform::SetEventCreationFails(fail); }
  ~EventsFail() { platform::SetEventCreationFails(false); }
};

// The inquiry is given an adapter and not a drive, so it cannot depend on the drive type: even
// types that pad other commands to 12 bytes get 6 here. Byte 4 carries the buffer size, 44.
TEST(CdbLength, InquiryIsSixBytesForEveryDriveType) {
  for (uint16_t type : {1, 2, 1000, 1001, 2002, 2003}) {
    auto fake = std::make_shared<FakeDrive>();
    DRIVE_INFO d = AttachFake(fake, type);
    SRB_ExecSCSICmd srb;
    uint8_t buf[44] = {};
    EXPECT_EQ(MMC_CDR_Inquiry(srb, d.hostAdapter, 0, 0, buf, sizeof buf), 1u);
    auto sent = fake->Sends(0x12);
    ASSERT_EQ(sent.size(), 1u) << type;
    EXPECT_EQ(sent[0].cdb, (std::vector<uint8_t>{0x12, 0, 0, 0, 44, 0})) << type;
    EXPECT_EQ(sent[0].direction, platform::SRB_DIR_IN);
    EXPECT_EQ(sent[0].length, 44u);
  }
}

// Types 1, 1000 and 1001 take every command as 12 bytes, while the others keep the natural 6 or
// 10.
TEST(CdbLength, TwelveByteFamilyPadsEveryCommand) {
  struct Row { uint16_t type; uint8_t tur, read10; };
  for (Row r : {Row{1, 12, 12}, Row{1000, 12, 12}, Row{1001, 12, 12}, Row{2, 6, 10},
                Row{2002, 6, 10}, Row{2003, 6, 10}}) {
    auto fake = std::make_shared<FakeDrive>();
    DRIVE_INFO d = AttachFake(fake, r.type);
    SRB_ExecSCSICmd srb;
    uint8_t buf[2048];
    MMC_CDR_TestUnitReady(srb, d);
    // The address has four different bytes, so a wrong byte order would show: byte 2 must be 0x12
    // and byte 5 must be 0x78.
    MMC_CDR_Read(srb, d, 0x12345678, buf, 1, 2048);
    auto log = fake->Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].cdb.size(), r.tur) << r.type;
    EXPECT_EQ(log[1].cdb.size(), r.read10) << r.type;
    EXPECT_EQ(log[1].cdb[2], 0x12);
    EXPECT_EQ(log[1].cdb[5], 0x78);
    // Does nothing for a 10-byte command; for a padded one it checks that bytes 10 and 11 are
    // zero.
    for (std::size_t i = 10; i < log[1].cdb.size(); ++i) EXPECT_EQ(log[1].cdb[i], 0);
  }
}

// One command through IssueCommand, with the virtual time it took.
struct Issued {
  uint32_t status;
  // Kept apart from status because the request block must agree with the returned value when a
  // wait ends in an error.
  uint8_t srbStatus;
  uint32_t elapsedMs;
};

// Sends a command without data straight through IssueCommand, so a test sees the wait alone,
// without the retries of the MMC calls. The time comes from the adapter's own clock, the one the
// wait moves forward.
Issued IssueOnce(const DRIVE_INFO& d, uint8_t opcode, uint32_t timeoutMs,
                 bool pendingIsErrorForAll = false) {
  Command c;
  c.driveType = d.driveType;
  c.hostAdapter = d.hostAdapter;
  c.cdb[0] = opcode;
  c.cdbLength = IsTwelveByteFamily(d.driveType) ? 12 : 10;
  c.timeoutMs = timeoutMs;
  c.pendingIsErrorForAll = pendingIsErrorForAll;
  platform::IScsiClock& clock = platform::ClockForAdapter(d.hostAdapter);
  SRB_ExecSCSICmd srb;
  uint32_t before = clock.TickCount();
  uint32_t status = IssueCommand(srb, c);
  return {status, platform::SrbStatus(srb), clock.TickCount() - before};
}

struct WaitCase {
  const char* name;
  bool eventsFail;
  uint16_t driveType;
  Reply reply;
  bool pendingIsErrorForAll;
  uint32_t timeoutMs;
  uint32_t status;
  // A range and not one value, since polling may overshoot its limit by a step.
  uint32_t minElapsed, maxElapsed;  // virtual milliseconds
};

class WaitTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitTest, EndsAsExpected) {
  const WaitCase& w = GetParam();
  // Has to live until the command is finished, so it is declared ahead of everything else.
  EventsFail events(w.eventsFail);
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, w.driveType);
  fake->Default(0x35, w.reply);
  Issued r = IssueOnce(d, 0x35, w.timeoutMs, w.pendingIsErrorForAll);
  EXPECT_EQ(r.status, w.status);
  EXPECT_GE(r.elapsedMs, w.minElapsed);
  EXPECT_LE(r.elapsedMs, w.maxElapsed);
  // A command still pending at the limit has no final status of its own, so the wait must also
  // store the error in the request block.
  if (w.status == STATUS_ERROR) {
    EXPECT_EQ(r.srbStatus, STATUS_ERROR);
  }
}

// Types 1 and 1000 turn a pending command into error 4, while type 2 reports time-out 5 unless
// pendingIsErrorForAll is set. Adapter statuses 0x09 and 0x0B stop the polling within 1 ms; 0x11
// does not and uses up its whole 1000 ms.
INSTANTIATE_TEST_SUITE_P(
    Modes, WaitTest,
    ::testing::Values(
        WaitCase{"EventOk", false, 2, Reply::Ok(), false, 60000, 1, 0, 0},
        WaitCase{"EventSense", false, 1, Reply::Sense(3, 0x11), false, 60000, 4, 0, 0},
        // Never completes with an event: the limit passes, then the family rule.
        WaitCase{"EventPendingScsi", false, 2, Reply::Pending(), false, 60000, 5, 60000, 60000},
        WaitCase{"EventPendingAtapi", false, 1, Reply::Pending(), false, 60000, 4, 60000, 60000},
        WaitCase{"PollOk", true, 2, Reply::Ok(), false, 60000, 1, 0, 1},
        WaitCase{"PollSense", true, 1, Reply::Sense(5, 0x24), false, 60000, 4, 0, 1},
        // Never completes: the same time limit as with an event.
        WaitCase{"PollLimitScsi", true, 2, Reply::Pending(), false, 60000, 5, 60000, 60010},
        WaitCase{"PollLongLimit", true, 2, Reply::Pending(), false, 240000, 5, 240000, 240010},
        // Still pending after the wait: an error for the 12-byte family.
        WaitCase{"PollLimitAtapi", true, 1, Reply::Pending(), false, 60000, 4, 60000, 60010},
        WaitCase{"PollLimitAtapiReader", true, 1000, Reply::Pending(), false, 60000, 4, 60000,
                 60010},
        WaitCase{"PlayPendingAnyType", true, 2, Reply::Pending(), true, 60000, 4, 60000, 60010},
        // Adapter time-out ends the polling at once.
        WaitCase{"AdapterTimeout09", true, 2, Reply::Pending(0x09), false, 60000, 5, 0, 1},
        WaitCase{"AdapterTimeout0B", true, 2, Reply::Pending(0x0B), false, 60000, 5, 0, 1},
        WaitCase{"AdapterTimeoutAtapi", true, 1, Reply::Pending(0x09), false, 60000, 4, 0, 1},
        WaitCase{"OtherAdapterStatusWaits", true, 2, Reply::Pending(0x11), false, 1000, 5, 1000,
                 1010}),
    [](const auto& info) { return std::string(info.param.name); });

// A clock whose tick counter starts just before the wrap.
class WrappingClock : public platform::IScsiClock {
 public:
  explicit WrappingClock(uint32_t start) : m_now(start) {}
  uint32_t TickCount() override { return m_now; }
  // Time moves only here, so a wait that never slept would never end. The tick wraps at 32 bits
  // while the total does not, and the hook runs last so that it sees the total with this sleep
  // included.
  void Sleep(uint32_t ms) override {
    m_now += ms;
    m_slept += ms;
    if (m_onSleep) m_onSleep(m_slept);
  }
  uint64_t Slept() const { return m_slept; }
  // Optional; lets a test change something in the middle of a wait.
  std::function<void(uint64_t)> m_onSleep;

 private:
  uint32_t m_now;
  uint64_t m_slept = 0;
};

// After a wrap the start tick is larger than the current one, so the wait starts measuring again.
// That makes it longer, 1000 + 5000 = 6000 ms, but never endless or cut short.
TEST(Wait, TickWrapRestartsThePollingTime) {
  WrappingClock clock(0xFFFFFFFFu - 999);  // wraps after 1000 ms
  SRB_ExecSCSICmd srb{};
  EXPECT_EQ(PollForCompletion(srb, clock, 5000), STATUS_TIMEOUT);
  // 1000 ms up to the wrap, then the full limit measured from the wrap.
  EXPECT_GE(clock.Slept(), 6000u);
  EXPECT_LE(clock.Slept(), 6010u);
}

TEST(Wait, PollingReturnsWhenTheStatusArrives) {
  WrappingClock clock(100);
  // Zeroed, so the status reads as pending until something sets it.
  SRB_ExecSCSICmd srb{};
  clock.m_onSleep = [&](uint64_t slept) {
    // Needs the sleeps to add up to exactly 300, so the polling step must divide 300. With a step
    // of 7 the status would never arrive and the wait would time out.
    if (slept == 300) platform::SetSrbStatus(srb, 1);
  };
  EXPECT_EQ(PollForCompletion(srb, clock, 60000), 1u);
  EXPECT_EQ(clock.Slept(), 300u);
}

// Without a wrap the wait is exact. Starting 500 ms before the wrap, it takes those 500 and then
// the full 2000, at least 2500 in all.
TEST(SpinWaitTest, WaitsTheTimeAndRestartsAtTheWrap) {
  WrappingClock plain(5000);
  SpinWait(plain, 2000);
  EXPECT_EQ(plain.Slept(), 2000u);
  WrappingClock wrapping(0xFFFFFFFFu - 499);
  SpinWait(wrapping, 2000);
  EXPECT_GE(wrapping.Slept(), 2500u);
}

// Covers the overload that takes an adapter number: it must use that adapter's virtual clock, or
// the test would really last 61 seconds.
TEST(SpinWaitTest, GoesThroughTheAdapterClock) {
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, 1);
  platform::IScsiClock& clock = platform::ClockForAdapter(d.hostAdapter);
  uint32_t before = clock.TickCount();
  SpinWait(d.hostAdapter, 61000);
  // Unsigned subtraction gives the right difference even if the tick wraps in between.
  EXPECT_GE(clock.TickCount() - before, 61000u);
}

// The offset is where the mode page begins in a reply, so it depends on the header and on whether
// a block descriptor follows.
struct OffsetCase {
  uint16_t driveType;
  AdapterKind kind;
  bool isNt, hasSp4;
  uint32_t offset;
};

class ModePageOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(ModePageOffsetTest, FollowsFamilyPortAndSystem) {
  const OffsetCase& c = GetParam();
  EXPECT_EQ(ModePageOffset(c.driveType, c.kind, c.isNt, c.hasSp4), c.offset);
}

// The members are atapiPort and then usbPort; kOther is neither.
constexpr AdapterKind kAtapi{true, false}, kUsb{false, true}, kOther{false, false};

// The 4-byte header needs all of its conditions at once: a 12-byte type, the ATAPI port, NT, and
// no service pack 4. Changing any one of the last three gives 8 or, on the USB port, 16.
INSTANTIATE_TEST_SUITE_P(
    Table, ModePageOffsetTest,
    ::testing::Values(
        // Six-byte mode commands: 4-byte header + 8-byte block descriptor.
        OffsetCase{2, kAtapi, true, false, 12}, OffsetCase{2, kUsb, false, false, 12},
        OffsetCase{2002, kOther, false, false, 12}, OffsetCase{2003, kAtapi, true, true, 12},
        // NT before service pack 4 on its ATAPI port: a 4-byte header.
        OffsetCase{1, kAtapi, true, false, 4}, OffsetCase{1000, kAtapi, true, false, 4},
        OffsetCase{1001, kAtapi, true, false, 4},
        OffsetCase{1, kAtapi, true, true, 8}, OffsetCase{1, kAtapi, false, false, 8},
        OffsetCase{1, kOther, true, false, 8}, OffsetCase{1, kOther, false, false, 8},
        // USB port: 8-byte header + block descriptor.
        OffsetCase{1, kUsb, false, false, 16}, OffsetCase{1, kUsb, true, false, 16},
        OffsetCase{1000, kUsb, true, true, 16}));

// The whole identifier has to match, so "atapi2" is neither kind although it begins with a known
// name.
TEST(AdapterKindTest, IdentifierDecidesIgnoringCase) {
  struct Row { const char* id; bool atapi, usb; };
  for (Row r : {Row{"atapi", true, false}, Row{"ATAPI", true, false}, Row{"PtCdrUsb", false, true},
                Row{"ptcdrusb", false, true}, Row{"aic78xx", false, false},
                Row{"atapi2", false, false}}) {
    auto fake = std::make_shared<FakeDrive>();
    DRIVE_INFO d = AttachFake(fake, 1, r.id);
    AdapterKind k = QueryAdapterKind(d.hostAdapter);
    EXPECT_EQ(k.atapiPort, r.atapi) << r.id;
    EXPECT_EQ(k.usbPort, r.usb) << r.id;
  }
}

// Without an answer the adapter is taken as ATAPI. An adapter that answers with an unknown name
// differs: it gets neither flag.
TEST(AdapterKindTest, FailedInquiryKeepsTheDefaults) {
  AdapterKind k = QueryAdapterKind(250);  // no such adapter
  EXPECT_TRUE(k.atapiPort);
  EXPECT_FALSE(k.usbPort);
}

// Each busy reply makes the write wait, and each wait calls the hook once: three busy replies give
// three calls, then the fourth write succeeds.
TEST(MessagePumpTest, LongWaitsDispatchThroughTheHook) {
  static int calls = 0;
  // A static keeps its value between runs in one process, so a repeated test has to start again
  // from zero.
  calls = 0;
  SetMessagePump([](void*) { ++calls; });
  auto fake = std::make_shared<FakeDrive>();
  DRIVE_INFO d = AttachFake(fake, 1);
  fake->QueueN(0x2A, 3, Reply::Sense(2, 0x04, 0x08));  // busy writing
  fake->Default(0x25, Reply::Ok());
  uint8_t block[2048] = {};
  SRB_ExecSCSICmd srb;
  GetWriteState() = WriteState{};
  // Makes the write go out as 0x2A, the opcode the busy replies are queued for.
  d.useWrite10 = 1;
  EXPECT_EQ(MMC_CDR_TrackWrite(srb, d, 1, block, 1, 2048), 1u);
  EXPECT_EQ(calls, 3);
  // The hook is global; left in place, it would go on counting in later tests.
  SetMessagePump(nullptr);
}

}  // namespace
}  // namespace tesk32
