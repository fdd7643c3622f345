// Drives for the pelk32 tests, all reached through the real transport:
// emulated recorders configured like the settings would (with any identity
// and a disc in the tray), emulated recorders whose commands are logged, and
// a small CD-ROM reader that answers identification only (the emulated
// recorder always writes, a reader never does).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/aspi.h"
#include "platform/emulated_recorders.h"
#include "platform/settings.h"
#include "platform/test_support.h"
#include "vrec/disc.h"
#include "vrec/recorder.h"

namespace pelk32::test {

struct RecorderSpec {
  std::string name;
  vrec::Identity identity;
  std::optional<vrec::MediaKind> disc;  // a blank disc of this kind in the tray
  int32_t capacity = 20000;
};

inline vrec::Identity MakeIdentity(const std::string& vendor, const std::string& product,
                                   vrec::Bus bus = vrec::Bus::kAtapi) {
  vrec::Identity id;
  id.vendor = vendor;
  id.product = product;
  id.revision = "1.00";
  id.vendorSpecific = "01/02/03";
  id.bus = bus;
  return id;
}

// Forwards to an emulated recorder and keeps the operation code of every
// command it is sent.
class CLoggingRecorder : public platform::IScsiDevice {
 public:
  explicit CLoggingRecorder(std::shared_ptr<vrec::CRecorder> r) : m_recorder(std::move(r)) {}
  void Execute(platform::ScsiExchange& x) override {
    {
      std::lock_guard lock(m_mutex);
      m_ops.push_back(x.cdb[0]);
    }
    vrec::Command c;
    c.cdb = x.cdb;
    c.cdbLen = x.cdbLen;
    c.direction = x.direction == platform::SRB_DIR_IN ? 1 : x.direction == platform::SRB_DIR_OUT ? 2 : 0;
    c.data = x.data;
    c.dataLen = x.dataLen;
    m_recorder->Execute(c);
    if (c.checkCondition) {
      x.status = platform::SS_ERR;
      x.targetStatus = 0x02;
      std::memcpy(x.sense, c.sense, sizeof x.sense);
    } else {
      x.status = platform::SS_COMP;
    }
  }
  std::vector<uint8_t> Ops() {
    std::lock_guard lock(m_mutex);
    return m_ops;
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_ops.clear();
  }
  vrec::CRecorder& Recorder() { return *m_recorder; }

 private:
  std::shared_ptr<vrec::CRecorder> m_recorder;
  std::mutex m_mutex;
  std::vector<uint8_t> m_ops;
};

// A CD-ROM reader: INQUIRY with the given identity, TEST UNIT READY, and a
// capabilities page that reads CDs but writes none. Everything else is an
// illegal request (5/20/00).
class CReaderDevice : public platform::IScsiDevice {
 public:
  CReaderDevice(std::string vendor, std::string product, uint8_t version, uint8_t deviceType = 5)
      : m_vendor(std::move(vendor)), m_product(std::move(product)), m_version(version), m_type(deviceType) {}
  void Execute(platform::ScsiExchange& x) override {
    ++m_commands;
    x.status = platform::SS_COMP;
    switch (x.cdb[0]) {
      case 0x12: {
        uint8_t d[44] = {};
        d[0] = m_type;
        d[1] = 0x80;
        d[2] = m_version;
        d[3] = 0x02;
        d[4] = 31 + 8;
        std::memset(d + 8, ' ', 28);
        std::memcpy(d + 8, m_vendor.data(), std::min<size_t>(m_vendor.size(), 8));
        std::memcpy(d + 16, m_product.data(), std::min<size_t>(m_product.size(), 16));
        std::memcpy(d + 32, "1.0 ", 4);
        std::memcpy(x.data, d, std::min<uint32_t>(x.dataLen, sizeof d));
        return;
      }
      case 0x00:
        return;
      case 0x5A: {
        uint8_t d[8 + 26] = {};
        d[1] = sizeof d - 2;
        d[8] = 0x2A;
        d[9] = 24;
        d[10] = 0x03;  // reads CD-R and CD-RW
        d[11] = 0x00;  // writes nothing
        std::memcpy(x.data, d, std::min<uint32_t>(x.dataLen, sizeof d));
        return;
      }
      default:
        x.status = platform::SS_ERR;
        x.targetStatus = 0x02;
        x.sense[0] = 0x70;
        x.sense[2] = 0x05;
        x.sense[12] = 0x20;
        return;
    }
  }
  int Commands() const { return m_commands; }

 private:
  std::string m_vendor, m_product;
  uint8_t m_version, m_type;
  int m_commands = 0;
};

// A test's transport: configured emulated recorders first (adapters 0..),
// then whatever the test adds.
class CDriveTest : public ::testing::Test {
 protected:
  void TearDown() override {
    platform::OverrideEmulatedRecorders(std::nullopt);
    platform::ResetTransport();
  }

  std::string ChangerOf(const std::string& name) { return m_env.Path("changers/" + name); }

  void PutBlankDisc(const std::string& changer, vrec::MediaKind kind, int32_t capacity) {
    std::string error;
    auto disc = vrec::CDisc::Create(changer + "/blank" + vrec::kDiscSuffix, kind, capacity, error);
    ASSERT_TRUE(disc) << error;
    disc.reset();
    ASSERT_TRUE(vrec::WriteTray(changer, {std::string("blank") + vrec::kDiscSuffix, false}));
  }

  // Configures the recorders (adapters 0 to n - 1) and restarts the transport.
  void UseRecorders(const std::vector<RecorderSpec>& specs) {
    std::vector<platform::EmulatedRecorder> recorders;
    for (const auto& s : specs) {
      platform::EmulatedRecorder r;
      r.name = s.name;
      r.identifier = s.identity.bus == vrec::Bus::kScsi ? "VREC SCSI" : "atapi";
      r.options.identity = s.identity;
      r.options.changer = ChangerOf(s.name);
      std::filesystem::remove_all(r.options.changer);  // a fresh changer every time
      m_env.MakeFolder("changers/" + s.name);
      if (s.disc) PutBlankDisc(r.options.changer, *s.disc, s.capacity);
      recorders.push_back(std::move(r));
    }
    platform::OverrideEmulatedRecorders(recorders);
    platform::ResetTransport();
  }

  // An emulated recorder with a logged command stream, as a test adapter.
  std::shared_ptr<CLoggingRecorder> AddLoggedRecorder(const std::string& name, const vrec::Identity& identity,
                                                      std::optional<vrec::MediaKind> disc, uint8_t& adapter) {
    vrec::RecorderOptions options;
    options.identity = identity;
    options.changer = ChangerOf(name);
    m_env.MakeFolder("changers/" + name);
    if (disc) PutBlankDisc(options.changer, *disc, 20000);
    auto device = std::make_shared<CLoggingRecorder>(std::make_shared<vrec::CRecorder>(options));
    adapter = platform::AddTestAdapter(device, identity.bus == vrec::Bus::kScsi ? "VREC SCSI" : "atapi");
    return device;
  }

  void MapLetter(char letter, const std::string& value) {
    platform::CSettings::Instance().Set("Drives", std::string(1, letter), value);
  }

  platform::CTestEnvironment m_env;
};

}  // namespace pelk32::test
