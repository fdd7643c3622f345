// Identifying a drive from whatever it answers: INQUIRY, the capabilities
// mode page and GET CONFIGURATION data come from the input. The drive must
// be identified or refused without reading outside what it sent.
//
// Input: byte 0 flags (bit 0 writers-only, bit 1 MODE SENSE fails, bit 2
// GET CONFIGURATION fails), then 44 bytes of INQUIRY data, then a 16-bit
// length and that many bytes of mode data, then the GET CONFIGURATION data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "pelk32/drive.h"
#include "platform/aspi.h"
#include "platform/byte_order.h"
#include "platform/emulated_recorder_setup.h"

namespace {

class CFuzzDevice : public platform::IScsiDevice {
 public:
  CFuzzDevice(const uint8_t* data, size_t size) {
    if (size == 0) return;
    m_flags = data[0];
    ++data, --size;
    const size_t inquiry = std::min<size_t>(size, 44);
    m_inquiry.assign(data, data + inquiry);
    data += inquiry, size -= inquiry;
    size_t modeLength = 0;
    if (size >= 2) {
      modeLength = std::min<size_t>(size - 2, platform::GetBe16(data));
      data += 2, size -= 2;
    }
    m_mode.assign(data, data + modeLength);
    data += modeLength, size -= modeLength;
    m_config.assign(data, data + size);
  }
  void Execute(platform::ScsiExchange& x) override {
    x.status = platform::SS_COMP;
    switch (x.cdb[0]) {
      case 0x12: return Reply(x, m_inquiry);
      case 0x00: return;
      case 0x5A:
      case 0x1A:
        if (m_flags & 2) return Fail(x);
        return Reply(x, m_mode);
      case 0x46:
        if (m_flags & 4) return Fail(x);
        return Reply(x, m_config);
      default: return Fail(x);
    }
  }
  bool WritersOnly() const { return m_flags & 1; }

 private:
  static void Reply(platform::ScsiExchange& x, const std::vector<uint8_t>& d) {
    if (x.data && x.dataLen && !d.empty()) std::memcpy(x.data, d.data(), std::min<size_t>(x.dataLen, d.size()));
  }
  static void Fail(platform::ScsiExchange& x) {
    x.status = platform::SS_ERR;
    x.targetStatus = 0x02;
    x.sense[2] = 0x05;
    x.sense[12] = 0x20;
  }
  uint8_t m_flags = 0;
  std::vector<uint8_t> m_inquiry, m_mode, m_config;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    platform::OverrideEmulatedRecorders(std::vector<platform::EmulatedRecorder>{});
    return true;
  }();
  (void)once;
  platform::ResetTransport();
  auto device = std::make_shared<CFuzzDevice>(data, size);
  const uint8_t adapter = platform::AddTestAdapter(device, "atapi");
  pelk32::CDrive drive(adapter, 0, 0, device->WritersOnly());
  if (drive.IsValid()) {
    tesk32::DRIVE_INFO info;
    drive.GetDriveInfo(&info);
    // Every text field stays NUL-terminated.
    if (info.name[sizeof info.name - 1] || info.vendor[sizeof info.vendor - 1] ||
        info.product[sizeof info.product - 1] || info.revision[sizeof info.revision - 1] ||
        info.vendorSpecific[sizeof info.vendorSpecific - 1])
      __builtin_trap();
  }
  return 0;
}
