// Raw request status and SCSI sense data (SPC sense key, ASC, ASCQ) to the
// system's error codes.
#include "pelk32/drive_status.h"

#include <array>

#include "pelk32/errors.h"
#include "tesk32/transport.h"

namespace pelk32 {
namespace {

struct SenseRange {
  uint8_t key, asc, ascqFirst, ascqLast;
  uint32_t code;
};

using tesk32::SENSE_ILLEGAL_REQUEST;
using tesk32::SENSE_MEDIUM_ERROR;
using tesk32::SENSE_NOT_READY;
using tesk32::SENSE_RECOVERED_ERROR;
using tesk32::SENSE_UNIT_ATTENTION;

constexpr uint32_t kWritingError = kErrWriting;
constexpr uint32_t kIncompatibleDisc = kErrIncompatibleDisc;
constexpr uint32_t kMediumNotPresent = kErrNoMedium;

// Recorder-specific sense, checked before the key table (MMC recorders only).
constexpr std::array<SenseRange, 13> kRecorderSense{{
    {SENSE_RECOVERED_ERROR, 0x73, 0x01, 0x01, kWritingError},      // power calibration area almost full
    {SENSE_MEDIUM_ERROR, 0x0C, 0x00, 0x00, kWritingError},         // write error
    {SENSE_MEDIUM_ERROR, 0x0C, 0x07, 0x0A, kWritingError},         // write error: recovery, loss of streaming, padding
    {SENSE_MEDIUM_ERROR, 0x72, 0x00, 0x02, kWritingError},         // session fixation error
    {SENSE_MEDIUM_ERROR, 0x73, 0x02, 0x05, kWritingError},         // power calibration / program memory area errors
    {SENSE_ILLEGAL_REQUEST, 0x27, 0x00, 0x05, kWritingError},      // write protected
    {SENSE_ILLEGAL_REQUEST, 0x2C, 0x03, 0x04, kWritingError},      // current program area not empty / empty
    {SENSE_ILLEGAL_REQUEST, 0x30, 0x09, 0x09, kWritingError},      // current session not fixated for append
    {SENSE_ILLEGAL_REQUEST, 0x72, 0x03, 0x04, kWritingError},      // fixation error: incomplete / empty track
    {SENSE_UNIT_ATTENTION, 0x5A, 0x02, 0x03, kWritingError},       // operator selected write protect / permit
    {SENSE_NOT_READY, 0x30, 0x04, 0x05, kIncompatibleDisc},        // cannot write: unknown / incompatible format
    {SENSE_ILLEGAL_REQUEST, 0x30, 0x08, 0x08, kIncompatibleDisc},  // cannot write: application code mismatch
    {SENSE_NOT_READY, 0x3A, 0x00, 0x02, kMediumNotPresent},        // medium not present (tray closed / open)
}};

uint32_t CodeForKey(uint8_t key) {
  switch (key) {
    case tesk32::SENSE_NO_SENSE: return kErrUnknown;
    case tesk32::SENSE_RECOVERED_ERROR: return kErrRecovered;
    case tesk32::SENSE_NOT_READY: return kErrNotReady;
    case tesk32::SENSE_MEDIUM_ERROR: return kErrMedium;
    case tesk32::SENSE_HARDWARE_ERROR: return kErrHardware;
    case tesk32::SENSE_ILLEGAL_REQUEST: return kErrIllegalRequest;
    case tesk32::SENSE_UNIT_ATTENTION: return kErrUnitAttention;
    case tesk32::SENSE_BLANK_CHECK: return kErrBlankCheck;
    case tesk32::SENSE_VENDOR_SPECIFIC: return kErrVendorSpecific;
    case tesk32::SENSE_ABORTED_COMMAND: return kErrAbortedCommand;
    case tesk32::SENSE_VOLUME_OVERFLOW: return kErrVolumeOverflow;
    case tesk32::SENSE_MISCOMPARE: return kErrMiscompare;
    default: return kErrSrbError;  // includes bytes with the filemark/EOM/ILI bits set
  }
}

}  // namespace

uint32_t MapSense(uint16_t driveType, uint8_t senseByte2, uint8_t asc, uint8_t ascq) {
  if (tesk32::IsMmcRecorder(driveType)) {
    for (const SenseRange& r : kRecorderSense) {
      if (r.key == senseByte2 && r.asc == asc && ascq >= r.ascqFirst &&
          ascq <= r.ascqLast) {
        return r.code;
      }
    }
  }
  return CodeForKey(senseByte2);
}

uint32_t MapDriveStatus(const platform::SRB_ExecSCSICmd& srb, const tesk32::DRIVE_INFO& drive,
                        uint32_t status) {
  switch (status) {
    case 0x00: return kErrSrbPending;
    case 0x01: return kErrSuccess;
    case 0x02: return kErrSrbAborted;
    case 0x03: return kErrSrbAbortFailed;
    case 0x04: return MapSense(drive.driveType, srb.SenseArea[2], srb.SenseArea[12],
                               srb.SenseArea[13]);
    case 0x05: return kErrAspiTimeout;
    case 0x80: return kErrInvalidAspiCommand;
    case 0x81: return kErrInvalidHostAdapter;
    case 0x82: return kErrNoDevice;
    case 0xE0: return kErrInvalidSrb;
    case 0xE4: return kErrAspiInit;
    case 0xE5: return kErrNoResources;
    case 0xE6: return kErrBufferTooBig;
    default: return kErrAspiFailed;  // includes a cancelled disc scan (FFFF0000h)
  }
}

}  // namespace pelk32
