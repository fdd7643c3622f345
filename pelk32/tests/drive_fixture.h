// Drives for the pelk32 tests, all reached through the real transport:
// emulated recorders configured like the settings would (with any identity
// and a disc in the tray), emulated recorders whose commands are logged, and
// a small CD-ROM reader that answers identification only (the emulated
// recorder always writes, a reader never does).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/aspi.h"
#include "platform/emulated_recorder_setup.h"
#include "platform/settings.h"
#include "platform/test_support.h"
#include "test_support/recorder_device.h"
#include "vrec/disc.h"
#include "vrec/recorder.h"

namespace pelk32::test {

struct RecorderSpec {
  std::string name;
  vrec::Identity identity;
  std::optional<vrec::MediaKind> disc = std::nullopt;  // a blank disc of this kind in the tray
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
class CLoggingRecorder : public test_support::CRecorderDevice {
 public:
  using CRecorderDevice::CRecorderDevice;
  void Execute(platform::ScsiExchange& x) override {
    {
      std::lock_guard lock(m_mutex);
      m_ops.push_back(x.cdb[0]);
    }
    Forward(x);
  }
  std::vector<uint8_t> Ops() {
    std::lock_guard lock(m_mutex);
    return m_ops;
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_ops.clear();
  }

 private:
  std::mutex m_mutex;
  std::vector<uint8_t> m_ops;
};

// A drive newer than the model table, answering identification only:
// INQUIRY with the given identity, TEST UNIT READY, the capabilities page
// (2Ah) with the given write bits and speed, and GET CONFIGURATION with the
// given features and profiles. Everything else is an illegal request
// (5/20/00). With no write bits and no features it is a plain CD-ROM reader.
struct DriveAnswers {
  uint8_t pageWrites = 0;          // capabilities page byte 3: bit 0 CD-R, bit 1 CD-RW
  uint16_t pageMaxWriteKBps = 0;   // bytes 18-19
  std::vector<uint16_t> writeSpeedDescriptors = {};  // kB/s, from byte 32
  std::vector<uint16_t> features = {};  // GET CONFIGURATION features besides 0000h
  std::vector<uint16_t> profiles = {};  // the profile list (feature 0000h)
};

class CReaderDevice : public platform::IScsiDevice {
 public:
  CReaderDevice(std::string vendor, std::string product, uint8_t version, uint8_t deviceType = 5,
                DriveAnswers answers = {})
      : m_vendor(std::move(vendor)), m_product(std::move(product)), m_version(version), m_type(deviceType),
        m_answers(std::move(answers)) {}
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
        Reply(x, d, sizeof d);
        return;
      }
      case 0x00:
        return;
      case 0x5A: {
        std::vector<uint8_t> d(8 + 32 + 4 * m_answers.writeSpeedDescriptors.size(), 0);
        d[0] = uint8_t((d.size() - 2) >> 8);
        d[1] = uint8_t(d.size() - 2);
        uint8_t* p = d.data() + 8;
        p[0] = 0x2A;
        p[1] = uint8_t(d.size() - 8 - 2);
        p[2] = 0x03;  // reads CD-R and CD-RW
        p[3] = m_answers.pageWrites;
        p[18] = uint8_t(m_answers.pageMaxWriteKBps >> 8);
        p[19] = uint8_t(m_answers.pageMaxWriteKBps);
        p[31] = uint8_t(m_answers.writeSpeedDescriptors.size());
        for (size_t i = 0; i < m_answers.writeSpeedDescriptors.size(); ++i) {
          p[32 + 4 * i + 2] = uint8_t(m_answers.writeSpeedDescriptors[i] >> 8);
          p[32 + 4 * i + 3] = uint8_t(m_answers.writeSpeedDescriptors[i]);
        }
        Reply(x, d.data(), d.size());
        return;
      }
      case 0x46: {
        const uint16_t feature = uint16_t((x.cdb[2] << 8) | x.cdb[3]);
        std::vector<uint8_t> d(8, 0);
        if (feature == 0 && !m_answers.profiles.empty()) {
          d.insert(d.end(), {0x00, 0x00, 0x03, uint8_t(4 * m_answers.profiles.size())});
          for (uint16_t p : m_answers.profiles) d.insert(d.end(), {uint8_t(p >> 8), uint8_t(p), 0x00, 0x00});
        } else if (std::find(m_answers.features.begin(), m_answers.features.end(), feature) !=
                   m_answers.features.end()) {
          d.insert(d.end(), {uint8_t(feature >> 8), uint8_t(feature), 0x09, 0x04, 0x00, 0x00, 0x00, 0x00});
        }
        d[3] = uint8_t(d.size() - 4);
        Reply(x, d.data(), d.size());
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
  static void Reply(platform::ScsiExchange& x, const uint8_t* d, size_t n) {
    if (x.data) std::memcpy(x.data, d, std::min<size_t>(x.dataLen, n));
  }
  std::string m_vendor, m_product;
  uint8_t m_version, m_type;
  DriveAnswers m_answers;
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
