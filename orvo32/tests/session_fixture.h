// A recorder for the session tests: the emulated recorder behind a test
// adapter of the real transport, with a blank CD-R in its tray, a CDrive on
// it, and a hook that makes the drive move its write address before chosen
// writes (counted in successful WRITE commands).
#pragma once

#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvo32/doc.h"
#include "orvo32/drive_source.h"
#include "pelk32/drive.h"
#include "platform/aspi.h"
#include "platform/emulated_recorder_setup.h"
#include "platform/test_support.h"
#include "tesk32/mmc.h"
#include "test_support/recorder_device.h"
#include "vrec/disc.h"
#include "vrec/recorder.h"

namespace orvo32::test {

using Bytes = std::vector<uint8_t>;

// Deterministic contents that differ from block to block and file to file.
inline Bytes Pattern(std::size_t size, uint32_t seed) {
  Bytes b(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

class CMovingRecorder : public test_support::CRecorderDevice {
 public:
  using CRecorderDevice::CRecorderDevice;

  // Before the write that follows `successfulWrites` more successful ones,
  // the drive moves its write address by `blocks`.
  void MoveAfter(uint32_t successfulWrites, int32_t blocks) {
    std::lock_guard lock(m_mutex);
    m_moves.push_back({m_nSuccessful + successfulWrites, blocks});
  }
  uint32_t Writes() {
    std::lock_guard lock(m_mutex);
    return m_nSuccessful;
  }
  // SET CD SPEED with a write speed above `kbps` is refused (5/24/00), as a
  // recorder does that cannot write packets that fast.
  void RefuseWriteSpeedAbove(uint32_t kbps) {
    std::lock_guard lock(m_mutex);
    m_nMaxWriteSpeed = kbps;
  }
  // The block counts of every successful WRITE(10)/(12), in order.
  std::vector<uint32_t> WriteLengths() {
    std::lock_guard lock(m_mutex);
    return m_lengths;
  }
  // The write speeds (kB/s) of every SET CD SPEED sent.
  std::vector<uint32_t> WriteSpeeds() {
    std::lock_guard lock(m_mutex);
    return m_speeds;
  }

  void Execute(platform::ScsiExchange& x) override {
    const bool write = x.cdb[0] == 0x2A || x.cdb[0] == 0xAA;
    if (x.cdb[0] == 0xBB) {  // SET CD SPEED: write speed in bytes 4-5 (MMC)
      std::lock_guard lock(m_mutex);
      const uint32_t speed = uint32_t{x.cdb[4]} << 8 | x.cdb[5];
      m_speeds.push_back(speed);
      if (m_nMaxWriteSpeed != 0 && speed > m_nMaxWriteSpeed) {
        Refuse(x, 0x05, 0x24, 0x00);
        return;
      }
    }
    {
      std::lock_guard lock(m_mutex);
      if (write && !m_moves.empty() && m_moves.front().at == m_nSuccessful && !m_bArmed) {
        vrec::Faults f;
        f.moveWriteAt = 1;
        f.moveBlocks = m_moves.front().blocks;
        m_recorder->ArmFaults(f);
        m_bArmed = true;
      }
    }
    Forward(x);
    if (x.status == platform::SS_COMP && write) {
      std::lock_guard lock(m_mutex);
      ++m_nSuccessful;
      m_lengths.push_back(x.cdb[0] == 0x2A ? platform::GetBe16(&x.cdb[7]) : platform::GetBe32(&x.cdb[6]));
      if (m_bArmed) {
        m_moves.pop_front();
        m_bArmed = false;
      }
    }
  }

 private:
  struct Move {
    uint32_t at;
    int32_t blocks;
  };
  std::mutex m_mutex;
  std::deque<Move> m_moves;
  uint32_t m_nSuccessful = 0;
  bool m_bArmed = false;
  uint32_t m_nMaxWriteSpeed = 0;
  std::vector<uint32_t> m_speeds;
  std::vector<uint32_t> m_lengths;
};

class CSessionTest : public ::testing::Test {
 protected:
  static constexpr int32_t kCapacity = 60000;

  void SetUp() override {
    m_changer = m_env.MakeFolder("changer");
    std::string error;
    ASSERT_TRUE(vrec::CDisc::Create(m_changer + "/disc" + vrec::kDiscSuffix, vrec::MediaKind::kCdR, kCapacity, error))
        << error;
    ASSERT_TRUE(vrec::WriteTray(m_changer, {std::string("disc") + vrec::kDiscSuffix, false}));
    UseIdentity(vrec::Identity{});
  }

  // The recorder reports `identity` (a row of the drive model table).
  void UseIdentity(const vrec::Identity& identity) {
    m_drive.reset();
    vrec::RecorderOptions options;
    options.identity = identity;
    options.changer = m_changer;
    m_recorder = std::make_shared<vrec::CRecorder>(options);
    m_device = std::make_shared<CMovingRecorder>(m_recorder);
    platform::OverrideEmulatedRecorders(std::vector<platform::EmulatedRecorder>{});
    platform::ResetTransport();
    const uint8_t adapter =
        platform::AddTestAdapter(m_device, identity.bus == vrec::Bus::kScsi ? "VREC SCSI" : "atapi");
    m_drive = std::make_unique<pelk32::CDrive>(adapter, 0, 0, true);
    ASSERT_TRUE(m_drive->IsValid());
  }

  void TearDown() override {
    m_drive.reset();
    platform::OverrideEmulatedRecorders(std::nullopt);
    platform::ResetTransport();
  }

  static SessionOptions Options(uint8_t packetLimit = 240, bool importPrevious = true) {
    SessionOptions o;
    o.packetLimit = packetLimit;
    o.importPrevious = importPrevious;
    o.volumeId = "Backup";
    return o;
  }

  // Creates `name`, writes `data` in calls of `chunk` bytes and closes it.
  ErrorCode WriteNamed(CORVO32Doc& doc, std::string name, const Bytes& data, std::size_t chunk = 7001,
                       bool newTrack = false) {
    if (ErrorCode rc = doc.VP_CreateFile(name, FileCreateOptions{.newTrack = newTrack})) return rc;
    for (std::size_t pos = 0; pos < data.size(); pos += chunk) {
      const uint32_t n = static_cast<uint32_t>(std::min(chunk, data.size() - pos));
      uint32_t accepted = 0;
      if (ErrorCode rc = doc.VP_WriteFile(data.data() + pos, n, accepted)) return rc;
      if (accepted != n) return 9999;
    }
    return doc.VP_CloseFile();
  }

  // The file as the disc reader returns it from the last closed session.
  Bytes ReadBack(const std::string& path, uint8_t packetLimit, ErrorCode* mountRc = nullptr) {
    CDriveSectorSource source(*m_drive);
    CORVO32Doc reader;
    reader.m_nPacketLimit = packetLimit;
    const ErrorCode rc = reader.MountFS(&source);
    if (mountRc) *mountRc = rc;
    if (rc != kOk) return {};
    ErrorCode err = 0;
    CFileNode* node = reader.OpenFile(path, &err);
    if (node == nullptr) return {};
    Bytes out(node->m_nSize);
    const uint32_t got = reader.ReadFile(node, out.data(), static_cast<uint32_t>(out.size()), &err);
    out.resize(got);
    reader.UnmountFS(&source);
    return out;
  }

  std::string Export() {
    const std::string path = m_env.Path("disc.iso");
    std::string error;
    EXPECT_TRUE(m_recorder->Disc() && m_recorder->Disc()->Export(path, error)) << error;
    return path;
  }

  uint32_t NextWritable() {
    uint8_t track = 0;
    uint32_t lba = 0;
    EXPECT_EQ(m_drive->GetNextWritableLBA(track, lba), 0u);
    return lba;
  }

  platform::CTestEnvironment m_env;
  std::string m_changer;
  std::shared_ptr<vrec::CRecorder> m_recorder;
  std::shared_ptr<CMovingRecorder> m_device;
  std::unique_ptr<pelk32::CDrive> m_drive;
};

}  // namespace orvo32::test
