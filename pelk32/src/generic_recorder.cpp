// The generic recorder: a drive newer than the model table that reports CD-R
// or CD-RW writing. Such drives all speak MMC-3 or later, so they need none
// of the table's family quirks; they get a base model of their own.
#include <algorithm>
#include <cstring>
#include <string>

#include "identify_internal.h"
#include "platform/byte_order.h"
#include "pelk32/drive.h"
#include "tesk32/transport.h"

namespace pelk32 {
namespace {

constexpr uint8_t kModeSense10 = 0x5A;
constexpr uint8_t kModeSense6 = 0x1A;
constexpr uint8_t kGetConfiguration = 0x46;
constexpr uint8_t kCapabilitiesPage = 0x2A;
constexpr uint32_t kKBps1x = 176;

bool Send(platform::SRB_ExecSCSICmd& srb, const tesk32::DRIVE_INFO& drive, const uint8_t* cdb, uint8_t length,
          uint8_t* buffer, uint32_t bufferLength) {
  tesk32::Command c;
  c.driveType = drive.driveType;
  c.hostAdapter = drive.hostAdapter;
  c.target = drive.target;
  c.lun = drive.lun;
  c.direction = tesk32::Direction::In;
  c.buffer = buffer;
  c.bufferLength = bufferLength;
  std::memcpy(c.cdb, cdb, length);
  // The 12-byte family gets every CDB padded to 12 bytes.
  c.cdbLength = tesk32::IsTwelveByteFamily(drive.driveType) ? 12 : length;
  // A unit attention (power on, medium changed) is reported once to the
  // first command after it; asking again gets the answer.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::memset(&srb, 0, sizeof srb);
    const uint32_t status = tesk32::IssueCommand(srb, c);
    if (status == tesk32::STATUS_OK) return true;
    if (status != tesk32::STATUS_ERROR || tesk32::SenseKey(srb) != tesk32::SENSE_UNIT_ATTENTION) return false;
  }
  return false;
}

// The capabilities page (MMC 6.3.11, "CD/DVD Capabilities and Mechanical
// Status"): byte 3 bit 0 writes CD-R, bit 1 writes CD-RW; bytes 18-19 the
// maximum write speed, from byte 32 the write speed descriptors (MMC-3).
bool FromCapabilitiesPage(const uint8_t* page, uint32_t available, GenericCapabilities& caps) {
  if (available < 4 || (page[0] & 0x3F) != kCapabilitiesPage) return false;
  const uint32_t length = std::min<uint32_t>(available, 2u + page[1]);
  caps.writesCdr = (page[3] & 0x01) != 0;
  caps.writesCdrw = (page[3] & 0x02) != 0;
  if (length >= 20) caps.maxWriteKBps = platform::GetBe16(page + 18);
  if (length >= 32) {
    const uint32_t descriptors = platform::GetBe16(page + 30);
    for (uint32_t i = 0; i < descriptors && 32 + 4 * i + 4 <= length; ++i)
      caps.maxWriteKBps = std::max<uint32_t>(caps.maxWriteKBps, platform::GetBe16(page + 32 + 4 * i + 2));
  }
  return true;
}

bool ProbePage(platform::SRB_ExecSCSICmd& srb, const tesk32::DRIVE_INFO& drive, bool tenByte,
               GenericCapabilities& caps) {
  uint8_t data[256] = {};
  uint8_t cdb[12] = {};
  if (tenByte) {
    cdb[0] = kModeSense10;
    cdb[1] = 0x08;  // DBD: no block descriptor
    cdb[2] = kCapabilitiesPage;
    platform::PutBe16(cdb + 7, sizeof data);
  } else {
    cdb[0] = kModeSense6;
    cdb[1] = 0x08;
    cdb[2] = kCapabilitiesPage;
    cdb[4] = 255;
  }
  if (!Send(srb, drive, cdb, tenByte ? 10 : 6, data, tenByte ? sizeof data : 255)) return false;
  // Mode parameter header (SPC): data length, then the block descriptor
  // length, then the descriptors; the page follows them.
  const uint32_t total = tenByte ? 2u + platform::GetBe16(data) : 1u + data[0];
  const uint32_t header = tenByte ? 8u : 4u;
  const uint32_t descriptors = tenByte ? platform::GetBe16(data + 6) : data[3];
  const uint32_t start = header + descriptors;
  const uint32_t end = std::min<uint32_t>(total, tenByte ? sizeof data : 255);
  if (start >= end) return false;
  return FromCapabilitiesPage(data + start, end - start, caps);
}

// GET CONFIGURATION (MMC 6.6): feature 002Dh (CD Track at Once) or 002Eh (CD
// Mastering) says the drive writes CDs; profile 000Ah in the profile list
// (feature 0000h) that it handles CD-RW.
bool HasFeature(platform::SRB_ExecSCSICmd& srb, const tesk32::DRIVE_INFO& drive, uint16_t feature,
                uint8_t* data, uint32_t size, uint32_t& length) {
  uint8_t cdb[12] = {kGetConfiguration, 0x02};
  platform::PutBe16(cdb + 2, feature);
  platform::PutBe16(cdb + 7, static_cast<uint16_t>(size));
  std::memset(data, 0, size);
  if (!Send(srb, drive, cdb, 10, data, size)) return false;
  length = std::min<uint32_t>(size, 4u + platform::GetBe32(data));
  return length >= 12 && platform::GetBe16(data + 8) == feature;
}

bool ProbeConfiguration(platform::SRB_ExecSCSICmd& srb, const tesk32::DRIVE_INFO& drive,
                        GenericCapabilities& caps) {
  uint8_t data[256];
  uint32_t length = 0;
  const bool writes = HasFeature(srb, drive, 0x002D, data, sizeof data, length) ||
                      HasFeature(srb, drive, 0x002E, data, sizeof data, length);
  if (!writes) return false;
  caps.writesCdr = true;
  if (HasFeature(srb, drive, 0x0000, data, sizeof data, length)) {
    const uint32_t end = std::min<uint32_t>(length, 12u + data[11]);
    for (uint32_t p = 12; p + 4 <= end; p += 4)
      if (platform::GetBe16(data + p) == 0x000A) caps.writesCdrw = true;
  }
  return true;
}

// Speed mask bits: 0 1x, 1 2x, 2 4x, 3 6x, 4 8x; a drive faster than 8x gets
// every bit.
uint8_t MaskUpTo(uint32_t speed, uint32_t lowest) {
  static constexpr uint32_t kSpeeds[] = {1, 2, 4, 6, 8};
  uint8_t mask = 0;
  for (int bit = 0; bit < 5; ++bit)
    if (kSpeeds[bit] >= lowest && kSpeeds[bit] <= speed) mask |= static_cast<uint8_t>(1u << bit);
  return mask;
}

}  // namespace

bool ProbeWriteCapabilities(platform::SRB_ExecSCSICmd& srb, const tesk32::DRIVE_INFO& address,
                            uint8_t inquiryVersion, GenericCapabilities& caps) {
  tesk32::DRIVE_INFO drive = address;
  const bool scsi2 = (inquiryVersion & 0x07) == 2;
  drive.driveType = scsi2 ? tesk32::DRIVE_MMC_SCSI : tesk32::DRIVE_MMC_ATAPI;
  caps = {};
  const bool page = ProbePage(srb, drive, true, caps) || (scsi2 && ProbePage(srb, drive, false, caps));
  if (page && (caps.writesCdr || caps.writesCdrw)) return true;
  caps = {};
  return ProbeConfiguration(srb, drive, caps);
}

void DescribeGenericRecorder(const GenericCapabilities& caps, uint8_t inquiryVersion, tesk32::DRIVE_INFO& info) {
  const std::string name = std::string(info.vendor) + (info.vendor[0] ? " " : "") + info.product;
  std::memset(info.name, 0, sizeof info.name);
  std::memcpy(info.name, name.data(), std::min(name.size(), sizeof info.name - 1));
  info.driveType = (inquiryVersion & 0x07) == 2 ? tesk32::DRIVE_MMC_SCSI : tesk32::DRIVE_MMC_ATAPI;
  info.baseModel = kGenericBaseModel;
  info.tableFlag80 = 1;
  info.tableFlag81 = 0;
  info.readCodes = 1;
  info.bcdTrackNumbers = 0;
  info.rewriter = caps.writesCdrw ? 1 : 0;
  info.tableFlag85 = 1;
  info.capabilityFlags[0] = info.capabilityFlags[1] = info.capabilityFlags[2] = 1;
  info.rawDiscAtOnce = 0;
  info.sessionAtOnce = 1;
  // A drive that does not give its speed is taken at 8x, which every CD
  // recorder of this kind reaches; the drive rounds a request down anyway.
  const uint32_t speed = caps.maxWriteKBps ? std::max<uint32_t>(1, caps.maxWriteKBps / kKBps1x) : 8;
  info.cdrSpeeds = caps.writesCdr ? MaskUpTo(speed, 1) : 0;
  info.cdrwSpeeds = caps.writesCdrw ? std::max<uint8_t>(MaskUpTo(speed, 2), 1) : 0;
  if (info.cdrSpeeds == 0 && caps.writesCdr) info.cdrSpeeds = 1;
  // WRITE(10) is the write command MMC requires of every CD recorder;
  // WRITE(12) is optional for CD media.
  info.useWrite10 = 1;
}

}  // namespace pelk32
