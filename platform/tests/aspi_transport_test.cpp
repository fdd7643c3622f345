// The transport itself: adapter table and inquiry, request-block checks,
// the three completion modes, the clocks, and the SG_IO status mapping.
#include "aspi_raw_drive.h"
#include "platform/sg.h"

#include <atomic>
#include <cstdlib>
#include <array>
#include <thread>

namespace platform::testing {
namespace {

// A device that answers every command with a fixed outcome and records the
// thread it ran on.
class CFixedDevice : public IScsiDevice {
 public:
  explicit CFixedDevice(uint8_t status, uint8_t hostStatus = 0) : m_status(status), m_host(hostStatus) {}
  void Execute(ScsiExchange& x) override {
    // Kept so that a test can tell whether the command ran on the caller's thread or on the
    // transport's; atomic because the two may differ.
    thread = std::this_thread::get_id();
    lastCdbLen = x.cdbLen;
    lastTimeout = x.timeoutMs;
    x.status = m_status;
    x.hostStatus = m_host;
    // An error comes with CHECK CONDITION (2) and fixed-format sense 5/24/00, so a test can follow
    // these bytes into the request block.
    if (m_status == SS_ERR) {
      x.targetStatus = 2;
      x.sense[0] = 0x70;
      x.sense[2] = 5;
      x.sense[12] = 0x24;
    }
    // A marker byte that shows the device reached the caller's buffer. It is written whatever the
    // status, so an error can carry data too.
    if (x.direction == SRB_DIR_IN && x.data && x.dataLen) x.data[0] = 0x42;
  }
  std::atomic<std::thread::id> thread{};
  uint8_t lastCdbLen = 0;
  uint32_t lastTimeout = 0;

 private:
  uint8_t m_status, m_host;
};

class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty list means no emulated recorders at all, while the nullopt in TearDown lifts the
    // override. Each case then adds the adapters it needs.
    OverrideEmulatedRecorders(std::vector<EmulatedRecorder>{});
    ResetTransport();
  }
  void TearDown() override {
    OverrideEmulatedRecorders(std::nullopt);
    ResetTransport();
  }
  CTestEnvironment env;
};

// Builds a valid request for a 6-byte CDB of zeros, which is TEST UNIT READY, at target 0 and LUN
// 0. Without a completion flag in `flags` the request is a polled one; callers that want an event
// or a post routine add the flag and set SRB_PostProc themselves.
SRB_ExecSCSICmd Block(uint8_t ha, uint8_t flags, uint8_t* data = nullptr, uint32_t len = 0) {
  SRB_ExecSCSICmd srb{};
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = ha;
  srb.SRB_Flags = flags;
  srb.SRB_BufPointer = data;
  srb.SRB_BufLen = len;
  srb.SRB_SenseLen = SENSE_LEN;
  srb.SRB_CDBLen = 6;
  return srb;
}

TEST_F(Transport, AdaptersInOrderWithTheirIdentifiers) {
  EmulatedRecorder r;
  r.name = "A";
  r.identifier = "atapi";
  r.options.changer = env.MakeFolder("a");
  EmulatedRecorder s = r;
  s.name = "B";
  s.identifier = "ptcdrusb";
  s.options.changer = env.MakeFolder("b");
  OverrideEmulatedRecorders(std::vector<EmulatedRecorder>{r, s});
  ResetTransport();
  const uint8_t test = AddTestAdapter(std::make_shared<CFixedDevice>(SS_COMP), "testport");
  // The two recorders take adapters 0 and 1, so the test device comes next.
  EXPECT_EQ(test, 2);
  const uint32_t info = GetASPI32SupportInfo();
  // The support word packs the status into bits 8-15 and the adapter count into bits 0-7. The
  // count is checked as at least 3 because CD devices of the machine itself may be adapters as
  // well.
  EXPECT_EQ(info >> 8 & 0xFF, SS_COMP);
  EXPECT_GE(info & 0xFF, 3u);
  for (auto [ha, id] : {std::pair{0, "atapi"}, std::pair{1, "ptcdrusb"}, std::pair{2, "testport"}}) {
    SRB_HAInquiry q{};
    q.SRB_Cmd = SC_HA_INQUIRY;
    q.SRB_HaId = uint8_t(ha);
    EXPECT_EQ(SendASPI32Command(&q), SS_COMP);
    EXPECT_EQ(std::string(q.HA_Identifier), id);
    EXPECT_EQ(q.HA_Count, info & 0xFF);
  }
  EXPECT_NE(EmulatedRecorderAt(0), nullptr);
  // Adapter 2 exists but is a plain test device, so asking for its emulated recorder gives null.
  EXPECT_EQ(EmulatedRecorderAt(2), nullptr);
  EXPECT_EQ(&ClockForAdapter(0), &ClockForAdapter(2)) << "emulated and test devices share the virtual clock";
}

TEST_F(Transport, RefusesBadRequestBlocks) {
  // The adapter itself works, so each block below is refused for the one field that was spoiled in
  // it.
  const uint8_t ha = AddTestAdapter(std::make_shared<CFixedDevice>(SS_COMP), "atapi");
  uint8_t buf[16];
  struct Case {
    const char* name;
    SRB_ExecSCSICmd srb;
    uint8_t status;
  };
  SRB_ExecSCSICmd noAdapter = Block(200, 0);
  SRB_ExecSCSICmd target1 = Block(ha, 0);
  target1.SRB_Target = 1;
  SRB_ExecSCSICmd lun1 = Block(ha, 0);
  lun1.SRB_Lun = 1;
  SRB_ExecSCSICmd bothDirections = Block(ha, SRB_DIR_IN | SRB_DIR_OUT, buf, 16);
  SRB_ExecSCSICmd noBuffer = Block(ha, SRB_DIR_IN, nullptr, 16);
  SRB_ExecSCSICmd longCdb = Block(ha, 0);
  // One more than the 16 bytes that CDBByte holds.
  longCdb.SRB_CDBLen = 17;
  // The length claims 64 MB over a buffer of 16 bytes, so the refusal has to come from the length
  // alone, before any data moves.
  SRB_ExecSCSICmd huge = Block(ha, SRB_DIR_IN, buf, 64u * 1024 * 1024);
  // Each case is taken by copy because the transport writes the status into the block. The same
  // code must appear there and as the return value.
  for (Case c : {Case{"no adapter", noAdapter, SS_INVALID_HA}, Case{"target 1", target1, SS_NO_DEVICE},
                 Case{"LUN 1", lun1, SS_NO_DEVICE}, Case{"both directions", bothDirections, SS_INVALID_SRB},
                 Case{"no buffer", noBuffer, SS_INVALID_SRB}, Case{"CDB of 17", longCdb, SS_INVALID_SRB},
                 Case{"64 MB", huge, SS_BUFFER_TO_BIG}}) {
    EXPECT_EQ(SendASPI32Command(&c.srb), c.status) << c.name;
    EXPECT_EQ(SrbStatus(c.srb), c.status) << c.name;
  }
  uint8_t unknown[8] = {0x07};
  EXPECT_EQ(SendASPI32Command(unknown), SS_INVALID_CMD);
  EXPECT_EQ(SendASPI32Command(nullptr), SS_INVALID_SRB);
}

TEST_F(Transport, EventPollingAndPostRoutine) {
  // A failing device is used so that status, sense, target status and data can all be checked in
  // one pass.
  auto device = std::make_shared<CFixedDevice>(SS_ERR);
  const uint8_t ha = AddTestAdapter(device, "atapi");
  uint8_t buf[4] = {};
  // Event: already complete when SendASPI32Command returns, sense copied.
  SRB_ExecSCSICmd e = Block(ha, SRB_DIR_IN | SRB_EVENT_NOTIFY, buf, 4);
  CEvent* ev = CreateAutoResetEvent();
  e.SRB_PostProc = ev;
  // The return value is SS_PENDING even though the command fails; the outcome has to be read from
  // the block after the event.
  EXPECT_EQ(SendASPI32Command(&e), SS_PENDING);
  EXPECT_EQ(WaitForEvent(ev, 1000), WAIT_OBJECT_0);
  // The first wait used up the signal, so a second wait with no time limit left finds nothing.
  EXPECT_EQ(WaitForEvent(ev, 0), WAIT_TIMEOUT) << "auto-reset";
  CloseEvent(ev);
  EXPECT_EQ(SrbStatus(e), SS_ERR);
  EXPECT_EQ(e.SenseArea[2], 5);
  EXPECT_EQ(e.SenseArea[12], 0x24);
  EXPECT_EQ(e.SRB_TargStat, 2);
  EXPECT_EQ(buf[0], 0x42);
  EXPECT_EQ(device->lastCdbLen, 6);
  // Polling: no completion bits at all.
  SRB_ExecSCSICmd p = Block(ha, 0);
  // Nothing waits here: the status has to be final as soon as the call returns.
  SendASPI32Command(&p);
  EXPECT_EQ(SrbStatus(p), SS_ERR);
  // Post routine: runs on the transport thread, not the caller's.
  static std::atomic<int> posted{0};
  static std::atomic<std::thread::id> postThread{};
  // The static keeps its value when the test is repeated in one process, and a stale one would end
  // the wait below at once.
  posted = 0;
  SRB_ExecSCSICmd q = Block(ha, SRB_POSTING);
  // The unary plus turns the lambda into a plain function pointer, which can be passed through the
  // void* field. That works only without captures, hence the static variables for its results.
  q.SRB_PostProc = reinterpret_cast<void*>(+[](SRB_ExecSCSICmd* s) {
    postThread = std::this_thread::get_id();
    // Stored last: once the test sees a nonzero status, postThread is already set.
    posted = SrbStatus(*s);
  });
  EXPECT_EQ(SendASPI32Command(&q), SS_PENDING);
  // Gives the routine about two seconds, so a lost callback fails the test and does not hang it.
  for (int i = 0; i < 2000 && posted == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(posted, SS_ERR);
  EXPECT_NE(postThread.load(), std::this_thread::get_id());
  // The device and the post routine ran on the same thread, so a slow post routine holds up that
  // thread.
  EXPECT_EQ(device->thread.load(), postThread.load());
}

TEST_F(Transport, NeverCompletingDeviceTimesOutOnTheVirtualClock) {
  // The device hands the request back still pending, so nothing signals the event.
  const uint8_t ha = AddTestAdapter(std::make_shared<CFixedDevice>(SS_PENDING, HASTAT_TIMEOUT), "atapi");
  SRB_ExecSCSICmd e = Block(ha, SRB_EVENT_NOTIFY);
  CEvent* ev = CreateAutoResetEvent();
  e.SRB_PostProc = ev;
  IScsiClock& clock = ClockForAdapter(ha);
  const uint32_t before = clock.TickCount();
  SendASPI32Command(&e);
  EXPECT_EQ(WaitForEvent(ev, 60000), WAIT_TIMEOUT);
  // The wait moves the virtual clock by its full 60000 ms, without a real minute passing. The
  // unsigned difference holds even if the counter wraps in between.
  EXPECT_EQ(clock.TickCount() - before, 60000u);
  CloseEvent(ev);
  EXPECT_EQ(SrbStatus(e), SS_PENDING);
  EXPECT_EQ(e.SRB_HaStat, HASTAT_TIMEOUT);
  SetVirtualTickCount(0xFFFFFF00u);
  EXPECT_EQ(clock.TickCount(), 0xFFFFFF00u);
  // 0xFFFFFF00 + 0x200 exceeds 32 bits by 0x100, which is what remains in the counter.
  clock.Sleep(0x200);
  EXPECT_EQ(clock.TickCount(), 0x100u) << "the counter wraps";
}

TEST_F(Transport, EventCreationCanBeMadeToFail) {
  SetEventCreationFails(true);
  EXPECT_EQ(CreateAutoResetEvent(), nullptr);
  // The switch holds until it is cleared; left on, it would fail event creation in later tests.
  SetEventCreationFails(false);
  CEvent* e = CreateAutoResetEvent();
  EXPECT_NE(e, nullptr);
  CloseEvent(e);
}

TEST_F(Transport, TimeLimitFollowsTheOperation) {
  auto device = std::make_shared<CFixedDevice>(SS_COMP);
  const uint8_t ha = AddTestAdapter(device, "atapi");
  // The limit follows the operation code: 60 s for TEST UNIT READY, 240 s for WRITE(10) and
  // SYNCHRONIZE CACHE, 300 s for CLOSE TRACK/SESSION, and 240 s for the vendor-specific 0xE1.
  for (auto [op, limit] : {std::pair{0x00, 60000u}, std::pair{0x2A, 240000u}, std::pair{0x35, 240000u},
                           std::pair{0x5B, 300000u}, std::pair{0xE1, 240000u}}) {
    SRB_ExecSCSICmd s = Block(ha, 0);
    s.CDBByte[0] = uint8_t(op);
    SendASPI32Command(&s);
    EXPECT_EQ(device->lastTimeout, limit) << op;
  }
}

// One row of the mapping table. The outcome lists errno, SCSI status, host status, driver status,
// sense pointer and sense length, in that order.
struct SgCase {
  const char* name;
  SgOutcome outcome;
  uint8_t status, hostStatus;
  bool senseCopied;
};

class SgMapping : public ::testing::TestWithParam<SgCase> {};

TEST_P(SgMapping, MapsKernelResultsToRequestStatus) {
  const SgCase& c = GetParam();
  ScsiExchange x{};
  // The filler differs from the sense key 5, so finding 5 in byte 2 afterwards proves that the
  // sense was copied.
  std::memset(x.sense, 0xEE, sizeof x.sense);
  MapSgOutcome(c.outcome, x);
  EXPECT_EQ(x.status, c.status);
  EXPECT_EQ(x.hostStatus, c.hostStatus);
  EXPECT_EQ(x.sense[2] == 0x05, c.senseCopied);
  // The device's status byte passes through unchanged. In DriverSenseOnly it stays 0 although the
  // request ends as SS_ERR.
  EXPECT_EQ(x.targetStatus, c.outcome.status);
}

// Fixed-format sense: key 5 in byte 2, 10 further bytes announced in byte 7, code 0x24 in byte 12.
// It has static storage because the table rows keep pointers to it.
const uint8_t kSense[18] = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0};

// A failed ioctl is told by errno alone, with the other fields zero. Otherwise sense flagged by
// the driver (0x08) makes an error even under a good SCSI status, and a timeout reported by either
// the host or the driver ends in the same host status.
INSTANTIATE_TEST_SUITE_P(
    Table, SgMapping,
    ::testing::Values(SgCase{"Good", {0, 0, 0, 0, nullptr, 0}, SS_COMP, 0, false},
                      SgCase{"CheckCondition", {0, 0x02, 0, 0x08, kSense, 18}, SS_ERR, 0, true},
                      SgCase{"DriverSenseOnly", {0, 0, 0, 0x08, kSense, 18}, SS_ERR, 0, true},
                      SgCase{"Busy", {0, 0x08, 0, 0, nullptr, 0}, SS_ERR, 0, false},
                      SgCase{"KernelTimeout", {0, 0, 0x03, 0, nullptr, 0}, SS_ERR, HASTAT_COMMAND_TIMEOUT, false},
                      SgCase{"DriverTimeout", {0, 0, 0, 0x06, nullptr, 0}, SS_ERR, HASTAT_COMMAND_TIMEOUT, false},
                      SgCase{"NoConnect", {0, 0, 0x01, 0, nullptr, 0}, SS_ERR, 0x11, false},
                      SgCase{"Reset", {0, 0, 0x08, 0, nullptr, 0}, SS_ERR, 0x0E, false},
                      SgCase{"Aborted", {0, 0, 0x05, 0, nullptr, 0}, SS_ABORTED, 0, false},
                      SgCase{"NoDevice", {ENODEV, 0, 0, 0, nullptr, 0}, SS_NO_DEVICE, 0, false},
                      SgCase{"Busy ioctl", {EBUSY, 0, 0, 0, nullptr, 0}, SS_ASPI_IS_BUSY, 0, false},
                      SgCase{"NoMemory", {ENOMEM, 0, 0, 0, nullptr, 0}, SS_BUFFER_TO_BIG, 0, false},
                      SgCase{"OtherErrno", {EIO, 0, 0, 0, nullptr, 0}, SS_ERR, 0, false}),
    [](const auto& info) {
      std::string n = info.param.name;
      // Test names may hold only letters, digits and underscores, so "Busy ioctl" becomes
      // "Busy_ioctl". Names must still differ after this.
      for (auto& ch : n) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(SgDiscovery, AdapterIdentifiersOfHostDrivers) {
  // ATA drivers, whether ahci, ata_ or pata_, share one identifier, while usb-storage keeps its
  // own name.
  EXPECT_EQ(AdapterIdentifier("ahci"), "atapi");
  EXPECT_EQ(AdapterIdentifier("ata_piix"), "atapi");
  EXPECT_EQ(AdapterIdentifier("pata_amd"), "atapi");
  EXPECT_EQ(AdapterIdentifier("usb-storage"), "usb-storage");
  EXPECT_EQ(AdapterIdentifier(""), "scsi");
}

TEST(SgDiscovery, FindsCdDevicesInASysfsTree) {
  CTestEnvironment env;
  // Lays out one device as sysfs does: a directory with a `type` file, reached through the
  // `device` link of its scsi_generic entry. The directory's name gives host:channel:target:LUN.
  const auto add = [&](const std::string& sg, const std::string& hctl, const std::string& type) {
    const std::string dev = env.MakeFolder("sys/devices/pci/host/target/" + hctl);
    env.WriteFile("sys/devices/pci/host/target/" + hctl + "/type", type + "\n");
    env.MakeFolder("sys/class/scsi_generic/" + sg);
    std::filesystem::create_directory_symlink(dev, env.Path("sys/class/scsi_generic/" + sg + "/device"));
  };
  add("sg0", "0:0:0:0", "0");  // a disk
  add("sg1", "2:0:1:0", "5");
  add("sg2", "1:0:0:0", "5");
  add("sg3", "3:0:0:0", "4");
  const auto found = FindSgCdDevices(env.Path("sys"));
  // Types 5 (CD) and 4 (write-once) are kept and the disk is dropped. The order follows the SCSI
  // address and not the sg number: sg2 on host 1 comes before sg1 on host 2.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].path, "/dev/sg2");
  EXPECT_EQ(found[1].path, "/dev/sg1");
  EXPECT_EQ(found[1].target, 1);
  EXPECT_EQ(found[2].type, 4);
}

// Runs only when ARVESTA_TEST_SG names a CD device (for example /dev/sg1):
// INQUIRY through the transport and the SG_IO path.
TEST(SgDevice, InquiryThroughTheTransport) {
  const char* path = std::getenv("ARVESTA_TEST_SG");
  if (!path || !*path) GTEST_SKIP() << "set ARVESTA_TEST_SG to a /dev/sg CD device to run this test";
  CTestEnvironment env;
  OverrideEmulatedRecorders(std::vector<EmulatedRecorder>{});
  ResetTransport();
  uint8_t ha = 0, target = 0, lun = 0;
  ASSERT_TRUE(FindSgAdapter(path, ha, target, lun)) << path << " is not a CD device";
  uint8_t data[36] = {};
  SRB_ExecSCSICmd srb = Block(ha, SRB_DIR_IN | SRB_EVENT_NOTIFY, data, sizeof data);
  srb.SRB_Target = target;
  srb.SRB_Lun = lun;
  // INQUIRY; byte 4 asks for 36 bytes, the size of `data`.
  const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
  std::memcpy(srb.CDBByte, cdb, 6);
  CEvent* e = CreateAutoResetEvent();
  srb.SRB_PostProc = e;
  SendASPI32Command(&srb);
  if (SrbStatus(srb) == SS_PENDING) EXPECT_EQ(WaitForEvent(e, 30000), WAIT_OBJECT_0);
  CloseEvent(e);
  EXPECT_EQ(SrbStatus(srb), SS_COMP);
  // The low five bits of the first byte are the device type, and the same two types are accepted
  // as in the sysfs search.
  EXPECT_TRUE((data[0] & 0x1F) == 5 || (data[0] & 0x1F) == 4);
  OverrideEmulatedRecorders(std::nullopt);
  ResetTransport();
}

}  // namespace
}  // namespace platform::testing

namespace platform::testing {
namespace {

TEST(EmulatedRecorderSettings, SectionsGiveIdentityChangerAndFaults) {
  CTestEnvironment env;
  CSettings& s = CSettings::Instance();
  // Four names give two recorders: the slash makes "bad/name" an error, and "main" repeats "Main"
  // apart from case and is dropped without one.
  s.Set("Recorders", "Names", "Main, second, bad/name, main");
  s.Set("Recorder Main", "Vendor", "YAMAHA");
  s.Set("Recorder Main", "Product", "CRW8424S");
  s.Set("Recorder Main", "Bus", "scsi");
  s.Set("Recorder Main", "AutoFeed", "1");
  s.Set("Recorder Main", "Faults", "failwrite=2:3/0C/00; notready=1");
  s.Set("Recorder second", "Model", "modern");
  s.Set("Recorder second", "Identifier", "ptcdrusb");
  // An unknown bus or fault is reported, but the recorder is still set up from its other settings.
  s.Set("Recorder second", "Bus", "firewire");
  s.Set("Recorder second", "Faults", "explode=1");
  s.Set("Recorder second", "Changer", "discs/second");
  s.Set("Recorder second", "AutoFeed", "Yes");
  std::vector<std::string> errors;
  const auto recorders = ConfiguredRecorders(&errors);
  ASSERT_EQ(recorders.size(), 2u);
  const auto& m = recorders[0];
  // No Identifier was set for this one, so it comes from the bus.
  EXPECT_EQ(m.identifier, "VREC SCSI");
  EXPECT_EQ(m.options.identity.vendor, "YAMAHA");
  EXPECT_EQ(m.options.identity.bus, vrec::Bus::kScsi);
  EXPECT_TRUE(m.options.autoFeed);
  // Without a Changer setting the folder is Recorders/ plus the name. A relative one, as for the
  // second recorder, is also taken from the program directory.
  EXPECT_EQ(m.options.changer, s.ProgramDirectory() + "Recorders/Main");
  // From "failwrite=2:3/0C/00", the number before the colon is the write that fails.
  EXPECT_EQ(m.options.faults.failWriteAt, 2u);
  EXPECT_EQ(m.options.faults.notReadyCommands, 1u);
  const auto& x = recorders[1];
  EXPECT_EQ(x.options.identity.product, vrec::ModernIdentity().product);
  EXPECT_TRUE(x.options.blockDescriptor10) << "a USB port returns a block descriptor";
  EXPECT_EQ(x.options.changer, s.ProgramDirectory() + "discs/second");
  EXPECT_TRUE(x.options.autoFeed);
  EXPECT_EQ(errors.size(), 3u);  // the bad name, the bus and the fault
  // With the key gone altogether, a default recorder takes the place of the configured ones.
  s.Remove("Recorders", "Names");
  EXPECT_EQ(ConfiguredRecorders().front().name, "VREC0") << "a recorder exists out of the box";
  s.Set("Recorders", "Names", "");
  EXPECT_TRUE(ConfiguredRecorders().empty());
}

}  // namespace
}  // namespace platform::testing
