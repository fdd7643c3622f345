// The Linux SCSI generic (SG_IO) side of the transport: finding CD devices
// through sysfs and mapping what the kernel reports onto request-block
// statuses. The mapping is pure so that it can be tested without a device.
#pragma once

#include "platform/aspi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// What one SG_IO call gave back (the fields of the kernel's sg_io_hdr).
struct SgOutcome {
  int ioctlErrno = 0;       // errno of a failed ioctl, 0 when it ran
  uint8_t status = 0;       // SCSI status byte (02h check condition)
  uint16_t hostStatus = 0;  // DID_* of the kernel
  uint16_t driverStatus = 0;
  const uint8_t* sense = nullptr;
  uint8_t senseLen = 0;     // sb_len_wr
};

// Fills status, host adapter status, target status and sense of `x`.
void MapSgOutcome(const SgOutcome& o, ScsiExchange& x);

struct SgDeviceInfo {
  std::string path;  // /dev/sgN
  int host = 0, channel = 0, target = 0, lun = 0;
  int type = 0;      // peripheral device type (5 CD/DVD, 4 write-once)
};
// CD devices (types 4 and 5) under `sysfs` (normally "/sys"), by host, target, LUN.
std::vector<SgDeviceInfo> FindSgCdDevices(const std::string& sysfs = "/sys");

// What a host adapter inquiry reports for a Linux SCSI host driver:
// "atapi" for the libata drivers (ahci, ata_piix, pata_*, sata_*), else the
// driver's name ("usb-storage", ...).
std::string AdapterIdentifier(const std::string& procName);

// The adapter, target and LUN through which a /dev/sg path is reached.
bool FindSgAdapter(const std::string& devicePath, uint8_t& ha, uint8_t& target, uint8_t& lun);

}  // namespace platform
