// Test helpers: a recorder reached only through the transport, and raw CDBs
// sent to it through SendASPI32Command. The recorder is the emulated one, or
// a real drive when ARVESTA_TEST_SG names its SCSI generic device, so that the
// same cases check the emulation against a drive.
#pragma once

#include "platform/aspi.h"
#include "platform/emulated_recorder_setup.h"
#include "platform/sg.h"
#include "platform/test_support.h"
#include "vrec/disc.h"
#include "vrec/recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform::testing {

struct Result {
  uint8_t status = 0;
  uint8_t key = 0, asc = 0, ascq = 0;
  uint8_t sense[16] = {};
  uint8_t haStat = 0;
  bool Ok() const { return status == SS_COMP; }
  bool Is(uint8_t k, uint8_t a, uint8_t q) const { return status == SS_ERR && key == k && asc == a && ascq == q; }
};

inline std::ostream& operator<<(std::ostream& o, const Result& r) {
  char b[64];
  std::snprintf(b, sizeof b, "status %02X sense %X/%02X/%02X", r.status, r.key, r.asc, r.ascq);
  return o << b;
}

// Sends one CDB and waits for it with an event, as the command library does.
inline Result Send(uint8_t ha, std::vector<uint8_t> cdb, uint8_t dir = 0, void* data = nullptr,
                   uint32_t len = 0, uint8_t target = 0, uint8_t lun = 0) {
  SRB_ExecSCSICmd srb{};
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = ha;
  srb.SRB_Target = target;
  srb.SRB_Lun = lun;
  srb.SRB_Flags = dir | SRB_EVENT_NOTIFY;
  srb.SRB_BufLen = len;
  srb.SRB_BufPointer = static_cast<uint8_t*>(data);
  srb.SRB_SenseLen = SENSE_LEN;
  srb.SRB_CDBLen = uint8_t(cdb.size());
  std::memcpy(srb.CDBByte, cdb.data(), std::min<size_t>(cdb.size(), 16));
  CEvent* e = CreateAutoResetEvent();
  srb.SRB_PostProc = e;
  SendASPI32Command(&srb);
  if (SrbStatus(srb) == SS_PENDING) WaitForEvent(e, 60000);
  CloseEvent(e);
  Result r;
  r.status = SrbStatus(srb);
  r.haStat = srb.SRB_HaStat;
  std::memcpy(r.sense, srb.SenseArea, 16);
  if (r.status == SS_ERR) {
    r.key = srb.SenseArea[2] & 0x0F;
    r.asc = srb.SenseArea[12];
    r.ascq = srb.SenseArea[13];
  }
  return r;
}

inline uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
inline uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// CDB builders (MMC field positions).
inline std::vector<uint8_t> Cdb10(uint8_t op, uint32_t lba, uint16_t count, uint8_t b1 = 0) {
  return {op, b1, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0,
          uint8_t(count >> 8), uint8_t(count), 0};
}
inline std::vector<uint8_t> TrackInfoCdb(uint32_t track, uint16_t alloc = 36, uint8_t type = 1) {
  return Cdb10(0x52, track, alloc, type);
}

// The device a case runs on.
enum class DeviceKind { kEmulated, kRealDrive };

inline std::string DeviceName(const ::testing::TestParamInfo<DeviceKind>& info) {
  return info.param == DeviceKind::kEmulated ? "Emulated" : "RealDrive";
}

// Where the commands go: the adapter, target and LUN of the device.
struct DeviceUnderTest {
  DeviceKind kind = DeviceKind::kEmulated;
  uint8_t ha = 0, target = 0, lun = 0;
  std::string path;  // a real drive's /dev/sg path
};

// The real drive ARVESTA_TEST_SG names, behind the transport with no emulated
// recorders before it; false with the reason when none is named or the path
// is no CD device.
inline bool OpenRealDrive(DeviceUnderTest& out, std::string& why) {
  const char* path = std::getenv("ARVESTA_TEST_SG");
  if (path == nullptr || *path == '\0') {
    why = "set ARVESTA_TEST_SG to a /dev/sg CD recorder (holding a blank disc it may write) to run this case on it";
    return false;
  }
  OverrideEmulatedRecorders(std::vector<EmulatedRecorder>{});
  ResetTransport();
  out.kind = DeviceKind::kRealDrive;
  out.path = path;
  if (!FindSgAdapter(out.path, out.ha, out.target, out.lun)) {
    why = out.path + " is not a CD device the transport reaches";
    return false;
  }
  return true;
}

// A temporary program directory and the device the case runs on: one
// emulated recorder on adapter 0 unless the fixture asks for the real drive.
class CRecorderFixture : public ::testing::Test {
 protected:
  virtual DeviceKind Kind() const { return DeviceKind::kEmulated; }

  void SetUp() override {
    if (Kind() == DeviceKind::kRealDrive) {
      std::string why;
      if (!OpenRealDrive(device, why)) GTEST_SKIP() << why;
      return;
    }
    Configure(vrec::Identity{}, false);
  }
  void TearDown() override {
    OverrideEmulatedRecorders(std::nullopt);
    ResetTransport();
  }

  bool Emulated() const { return device.kind == DeviceKind::kEmulated; }

  void Configure(const vrec::Identity& id, bool autoFeed, const std::string& identifier = "atapi") {
    EmulatedRecorder r;
    r.name = "TEST";
    r.identifier = identifier;
    r.options.identity = id;
    r.options.changer = env.MakeFolder("changer");
    r.options.autoFeed = autoFeed;
    changer = r.options.changer;
    OverrideEmulatedRecorders(std::vector<EmulatedRecorder>{r});
    ResetTransport();
    device = DeviceUnderTest{};
  }

  // Creates a disc in the changer and puts it in the tray (a fresh unit).
  void Insert(vrec::MediaKind kind, int32_t blocks, const std::string& name = "d1.vdisc") {
    std::string error;
    ASSERT_TRUE(vrec::CDisc::Create(changer + "/" + name, kind, blocks, error)) << error;
    vrec::WriteTray(changer, vrec::TrayState{name, false});
    ResetTransport();
  }

  // The blank disc a case starts from: made in the emulated changer, or the
  // one in the real drive when it is blank, of the kind, with room for
  // `blocks`. False with the reason in `why` when the real drive's disc does
  // not fit.
  bool UseBlankDisc(vrec::MediaKind kind, int32_t blocks, std::string& why) {
    if (Emulated()) {
      Insert(kind, blocks);
      return true;
    }
    const char* wanted = kind == vrec::MediaKind::kCdRw ? "CD-RW" : "CD-R";
    why = "put a blank " + std::string(wanted) + " with room for " + std::to_string(blocks) + " blocks in " +
          device.path;
    for (int i = 0; i < 3 && !Cmd({0, 0, 0, 0, 0, 0}).Ok(); ++i) {
    }  // unit attentions of a fresh load
    std::vector<uint8_t> di(34, 0);
    if (!In(Cdb10(0x51, 0, 34), di).Ok()) return false;
    const bool erasable = (di[2] & 0x10) != 0;
    if ((di[2] & 0x03) != 0 || erasable != (kind == vrec::MediaKind::kCdRw)) return false;
    std::vector<uint8_t> ti(36, 0);
    if (!In(TrackInfoCdb(0xFF), ti).Ok()) return false;
    return Be32(ti.data() + 16) >= uint32_t(blocks);
  }

  Result Cmd(std::vector<uint8_t> cdb) { return Send(device.ha, std::move(cdb), 0, nullptr, 0, device.target, device.lun); }
  Result In(std::vector<uint8_t> cdb, std::vector<uint8_t>& buf) {
    return Send(device.ha, std::move(cdb), SRB_DIR_IN, buf.data(), uint32_t(buf.size()), device.target, device.lun);
  }
  Result Out(std::vector<uint8_t> cdb, std::vector<uint8_t> buf) {
    return Send(device.ha, std::move(cdb), SRB_DIR_OUT, buf.data(), uint32_t(buf.size()), device.target,
                device.lun);
  }
  std::vector<uint8_t> Data(std::vector<uint8_t> cdb, uint32_t len, Result* r = nullptr) {
    std::vector<uint8_t> buf(len, 0xEE);
    Result x = In(std::move(cdb), buf);
    if (r) *r = x;
    EXPECT_TRUE(r || x.Ok()) << x;
    return buf;
  }

  // Write parameters page 05h through MODE SELECT(10).
  Result WriteParameters(uint8_t writeType, uint8_t multiSession = 3, bool fixed = false, uint32_t packet = 0,
                         uint8_t blockType = 8, uint8_t trackMode = 5, bool testWrite = false) {
    std::vector<uint8_t> p(8 + 52, 0);
    p[8] = 0x05;
    p[9] = 0x32;
    p[10] = uint8_t(writeType | (testWrite ? 0x10 : 0));
    p[11] = uint8_t(multiSession << 6 | (fixed ? 0x20 : 0) | trackMode);
    p[12] = blockType;
    p[13] = 7;
    p[18] = uint8_t(packet >> 24);
    p[19] = uint8_t(packet >> 16);
    p[20] = uint8_t(packet >> 8);
    p[21] = uint8_t(packet);
    p[23] = 150;
    return Out({0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(p.size()), 0}, p);
  }

  // Writes `count` blocks at `lba`, each block filled with (lba + i) & 0xFF.
  Result WriteBlocks(uint32_t lba, uint16_t count) {
    std::vector<uint8_t> buf(size_t(count) * 2048);
    for (uint16_t i = 0; i < count; ++i) std::memset(buf.data() + i * 2048, int((lba + i) & 0xFF), 2048);
    return Out(Cdb10(0x2A, lba, count), buf);
  }
  Result Sync() { return Cmd({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}); }
  Result CloseTrack(uint8_t track) { return Cmd({0x5B, 0, 1, 0, 0, track, 0, 0, 0, 0}); }
  Result CloseSession() { return Cmd({0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0}); }

  std::vector<uint8_t> TrackInfo(uint32_t track) { return Data(TrackInfoCdb(track), 36); }
  uint32_t NextWritable(uint32_t track = 0xFF) { return Be32(TrackInfo(track).data() + 12); }
  std::vector<uint8_t> DiscInfo() { return Data(Cdb10(0x51, 0, 34), 34); }

  CTestEnvironment env;
  std::string changer;
  DeviceUnderTest device;
};

// A case that needs what only the emulated recorder can do (choose its
// identity, make discs, inject faults, reach the tray file) skips on a drive.
#define REQUIRE_EMULATED(what)                                                            \
  do {                                                                                    \
    if (!Emulated()) GTEST_SKIP() << "needs the emulated recorder: " << (what);           \
  } while (0)

// Starts the case from a blank disc of the kind (see UseBlankDisc).
#define START_BLANK(kind, blocks)                                 \
  do {                                                            \
    std::string why_;                                             \
    if (!UseBlankDisc((kind), (blocks), why_)) GTEST_SKIP() << why_; \
  } while (0)

}  // namespace platform::testing
