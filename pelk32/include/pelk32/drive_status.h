// Turning the raw status and sense data left by a tesk32 command into the
// system's error codes (0 success, 100-113 transport, 1000-1015 drive).
#pragma once

#include <cstdint>

#include "platform/aspi.h"
#include "tesk32/drive_info.h"

namespace pelk32 {

// `status` is what the MMC_CDR_ command returned; for status 4 the sense
// area of `srb` (the request block of the failing command) is read: sense
// byte 2 as a whole, ASC (byte 12) and ASCQ (byte 13). MMC recorders first
// get the writing-specific (key, ASC, ASCQ) codes; every drive type then
// gets the code of its sense key.
uint32_t MapDriveStatus(const platform::SRB_ExecSCSICmd& srb, const tesk32::DRIVE_INFO& drive,
                        uint32_t status);

// The same from the sense bytes alone (status 4).
uint32_t MapSense(uint16_t driveType, uint8_t senseByte2, uint8_t asc, uint8_t ascq);

}  // namespace pelk32
