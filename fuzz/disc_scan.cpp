// Reading a disc's layout from whatever the drive answers: disc and track
// information, the full TOC, the track list, sector headers and raw
// sectors all come from the input. The scan must fill its records or fail
// without reading or writing outside them.
//
// Input: byte 0 selects the drive type (bits 0-2) and the BCD flag (bit 3);
// then, for every command the scan sends, one status byte (odd: the drive
// refuses with the next three bytes as sense key, ASC, ASCQ) followed, for
// a command that reads data, by as many bytes as it asks for.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/aspi.h"
#include "platform/emulated_recorder_setup.h"
#include "tesk32/mmc.h"

namespace {

class CFuzzDrive : public platform::IScsiDevice {
 public:
  void Load(const uint8_t* data, size_t size) {
    m_data.assign(data, data + size);
    m_at = 0;
  }
  void Execute(platform::ScsiExchange& x) override {
    const int status = Next();
    if (status < 0 || (status & 1)) {
      x.status = platform::SS_ERR;
      x.sense[2] = uint8_t(Next() & 0xFF);
      x.sense[12] = uint8_t(Next() & 0xFF);
      x.sense[13] = uint8_t(Next() & 0xFF);
      return;
    }
    x.status = platform::SS_COMP;
    if (x.direction == platform::SRB_DIR_IN && x.data) {
      const size_t n = std::min<size_t>(x.dataLen, m_data.size() - m_at);
      std::memcpy(x.data, m_data.data() + m_at, n);
      m_at += n;
    }
  }

 private:
  int Next() { return m_at < m_data.size() ? m_data[m_at++] : -1; }
  std::vector<uint8_t> m_data;
  size_t m_at = 0;
};

std::shared_ptr<CFuzzDrive> g_drive;
uint8_t g_adapter = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_drive) {
    platform::OverrideEmulatedRecorders(std::vector<platform::EmulatedRecorder>{});
    platform::ResetTransport();
    g_drive = std::make_shared<CFuzzDrive>();
    g_adapter = platform::AddTestAdapter(g_drive, "atapi");
  }
  if (size == 0) return 0;
  static const uint16_t kTypes[] = {1, 2, 1000, 1001, 2002, 2003, 1, 2};
  tesk32::DRIVE_INFO drive{};
  drive.hostAdapter = g_adapter;
  drive.driveType = kTypes[data[0] & 7];
  drive.bcdTrackNumbers = (data[0] >> 3) & 1;
  drive.readCodes = (data[0] >> 4) & 1;
  g_drive->Load(data + 1, size - 1);
  tesk32::SRB srb;
  auto info = std::make_unique<tesk32::DISC_SESSION_TRACK_INFO>();
  uint32_t own = 0;
  tesk32::MMC_CDR_GetDiscSessionTrackInfo(srb, drive, *info, nullptr, nullptr, &own, true);
  g_drive->Load(data + 1, size - 1);
  tesk32::MMC_DISC_TOC_INFO toc;
  tesk32::MMC_CDR_GetDiscTocInfo(srb, drive, toc);
  uint32_t id = 0;
  tesk32::MMC_CDR_GetDiscID(srb, drive, id);
  return 0;
}
