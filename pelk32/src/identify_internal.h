// Pieces of a drive's identification shared inside pelk32.
#pragma once

#include <cstdint>

#include "platform/aspi.h"
#include "tesk32/drive_info.h"

namespace pelk32 {

// What a drive that matches no row of the model table says about writing,
// from its capabilities page (2Ah) or GET CONFIGURATION.
struct GenericCapabilities {
  bool writesCdr = false;
  bool writesCdrw = false;
  uint32_t maxWriteKBps = 0;  // 0 when the drive does not say
};

// Asks the drive at `drive`'s address whether it writes CD-R or CD-RW.
// `inquiryVersion` is INQUIRY byte 2. True when it writes either.
bool ProbeWriteCapabilities(platform::SRB_ExecSCSICmd& srb, const tesk32::DRIVE_INFO& drive,
                            uint8_t inquiryVersion, GenericCapabilities& caps);

// Fills the descriptor of a generic recorder (vendor, product, revision and
// address already set).
void DescribeGenericRecorder(const GenericCapabilities& caps, uint8_t inquiryVersion,
                             tesk32::DRIVE_INFO& info);

// The upper-case letter the drive map gives the drive, or 0.
uint16_t FindDriveLetter(const tesk32::DRIVE_INFO& info);

}  // namespace pelk32
