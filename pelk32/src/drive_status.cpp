// Raw request status and SCSI sense data (SPC sense key, ASC, ASCQ) to the
// system's error codes.
#include "pelk32/drive_status.h"

#include <array>

namespace pelk32 {
namespace {

struct SenseRange {
  uint8_t key, asc, ascqFirst, ascqLast;
  uint32_t code;
};

constexpr uint32_t kWritingError = 1014;      // "CD writing error."
constexpr uint32_t kIncompatibleDisc = 1013;  // "The CD is incompatible with the current writing."
constexpr uint32_t kMediumNotPresent = 1015;  // "Medium not present."
constexpr uint32_t kSrbError = 104;           // "SRB completed with error."

// Recorder-specific sense, checked before the key table (MMC recorders only).
constexpr std::array<SenseRange, 13> kRecorderSense{{
    {0x1, 0x73, 0x01, 0x01, kWritingError},   // power calibration area almost full
    {0x3, 0x0C, 0x00, 0x00, kWritingError},   // write error
    {0x3, 0x0C, 0x07, 0x0A, kWritingError},   // write error: recovery needed / failed, loss of streaming, padding
    {0x3, 0x72, 0x00, 0x02, kWritingError},   // session fixation error
    {0x3, 0x73, 0x02, 0x05, kWritingError},   // power calibration area / program memory area errors
    {0x5, 0x27, 0x00, 0x05, kWritingError},   // write protected
    {0x5, 0x2C, 0x03, 0x04, kWritingError},   // current program area not empty / empty
    {0x5, 0x30, 0x09, 0x09, kWritingError},   // current session not fixated for append
    {0x5, 0x72, 0x03, 0x04, kWritingError},   // session fixation error: incomplete track, empty track
    {0x6, 0x5A, 0x02, 0x03, kWritingError},   // operator selected write protect / permit
    {0x2, 0x30, 0x04, 0x05, kIncompatibleDisc},  // cannot write medium: unknown / incompatible format
    {0x5, 0x30, 0x08, 0x08, kIncompatibleDisc},  // cannot write: application code mismatch
    {0x2, 0x3A, 0x00, 0x02, kMediumNotPresent},  // medium not present (tray closed / open)
}};

uint32_t CodeForKey(uint8_t key) {
  switch (key) {
    case 0x0: return 1000;
    case 0x1: return 1001;
    case 0x2: return 1002;
    case 0x3: return 1003;
    case 0x4: return 1004;
    case 0x5: return 1005;
    case 0x6: return 1006;
    case 0x8: return 1007;
    case 0x9: return 1008;
    case 0xB: return 1009;
    case 0xD: return 1010;
    case 0xE: return 1011;
    default: return kSrbError;  // includes bytes with the filemark/EOM/ILI bits set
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
    case 0x00: return 100;
    case 0x01: return 0;
    case 0x02: return 102;
    case 0x03: return 103;
    case 0x04: return MapSense(drive.driveType, srb.SenseArea[2], srb.SenseArea[12],
                               srb.SenseArea[13]);
    case 0x05: return 105;
    case 0x80: return 106;
    case 0x81: return 107;
    case 0x82: return 108;
    case 0xE0: return 109;
    case 0xE4: return 110;
    case 0xE5: return 111;
    case 0xE6: return 112;
    default: return 113;  // includes a cancelled disc scan (FFFF0000h)
  }
}

}  // namespace pelk32
