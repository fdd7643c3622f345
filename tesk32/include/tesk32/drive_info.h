// DRIVE_INFO: the 100-byte description of one CD drive. The same layout is
// the row layout of pelk32's model table. Every MMC_CDR_ command reads the
// drive's address, type, base model and flag bytes from it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tesk32 {

// Drive types (DRIVE_INFO::driveType).
inline constexpr uint16_t DRIVE_MMC_ATAPI = 1;       // MMC recorder on an ATAPI bus
inline constexpr uint16_t DRIVE_MMC_SCSI = 2;        // MMC recorder on a SCSI bus
inline constexpr uint16_t DRIVE_READER_ATAPI = 1000;
inline constexpr uint16_t DRIVE_READER_ATAPI_BCD = 1001;  // track numbers in BCD
inline constexpr uint16_t DRIVE_READER_SCSI = 2002;
inline constexpr uint16_t DRIVE_READER_SCSI_BCD = 2003;   // track numbers in BCD

struct DRIVE_INFO {
  char name[33];              // 0-32 display name, NUL-terminated
  char vendor[9];             // 33-41 INQUIRY vendor (table match key)
  char product[17];           // 42-58 INQUIRY product (table match key)
  char revision[5];           // 59-63 INQUIRY revision and NUL
  char vendorSpecific[9];     // 64-72 INQUIRY bytes 36-43 and NUL
  uint8_t hostAdapter;        // 73
  uint8_t target;             // 74
  uint8_t lun;                // 75
  uint16_t driveType;         // 76-77
  uint16_t baseModel;         // 78-79 recorder family, selects quirks
  uint8_t tableFlag80;        // 80 always 1 in the table
  uint8_t tableFlag81;        // 81 set in some rows of older recorders
  uint8_t readCodes;          // 82 read MCN and ISRCs with READ SUB-CHANNEL
  uint8_t bcdTrackNumbers;    // 83 the drive reports track numbers in BCD
  uint8_t rewriter;           // 84 the drive writes CD-RW
  uint8_t tableFlag85;        // 85 always 1 in the table
  uint8_t capabilityFlags[3]; // 86-88 travel with the row only
  uint8_t rawDiscAtOnce;      // 89 disc-at-once track in raw mode (write type 3)
  uint8_t sessionAtOnce;      // 90 accepts cue-sheet session-at-once
  uint8_t cdrSpeeds;          // 91 CD-R write speeds: bit 0 1x, 1 2x, 2 4x, 3 6x, 4 8x
  uint8_t reserved92[3];      // 92-94
  uint8_t cdrwSpeeds;         // 95 CD-RW write speeds, same bits
  uint8_t reserved96[3];      // 96-98
  uint8_t useWrite10;         // 99 the 12-byte family sends WRITE(10), not WRITE(12)
};

static_assert(sizeof(DRIVE_INFO) == 100);
static_assert(offsetof(DRIVE_INFO, hostAdapter) == 73);
static_assert(offsetof(DRIVE_INFO, driveType) == 76);
static_assert(offsetof(DRIVE_INFO, baseModel) == 78);
static_assert(offsetof(DRIVE_INFO, cdrSpeeds) == 91);
static_assert(offsetof(DRIVE_INFO, cdrwSpeeds) == 95);
static_assert(offsetof(DRIVE_INFO, useWrite10) == 99);

// Drive types 1, 1000 and 1001 get every CDB padded to 12 bytes and their
// mode data through MODE SENSE(10)/MODE SELECT(10).
inline bool IsTwelveByteFamily(uint16_t driveType) {
  return driveType == DRIVE_MMC_ATAPI || driveType == DRIVE_READER_ATAPI ||
         driveType == DRIVE_READER_ATAPI_BCD;
}

inline bool IsMmcRecorder(uint16_t driveType) {
  return driveType == DRIVE_MMC_ATAPI || driveType == DRIVE_MMC_SCSI;
}

}  // namespace tesk32
