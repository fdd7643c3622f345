// Moving a drive's tray. Both forms go through the transport on Linux: START
// STOP UNIT with LoEj (SPC/MMC). The media-control form, which on other
// systems opens the drive by its letter, still needs the drive letter.
#include "pelk32/drive.h"
#include "pelk32/errors.h"

namespace pelk32 {

uint32_t CDrive::MoveTray(bool open, bool useMediaControl) {
  if (useMediaControl) {
    // The media-control device is opened by the drive's letter; a drive
    // without one cannot be opened that way.
    if (m_nDriveLetter == 0) return kErrOpenDevice;
  } else if (!AllDrivesGate()) {
    return kErrSuccess;
  }
  if (open) {
    tesk32::MMC_CDR_Unlock(m_request, m_info);  // a locked tray would refuse to open
    return Map(tesk32::MMC_CDR_OpenTray(m_request, m_info));
  }
  return Map(tesk32::MMC_CDR_CloseTray(m_request, m_info));
}

uint32_t CDrive::OpenTray(bool useMediaControl) { return MoveTray(true, useMediaControl); }
uint32_t CDrive::CloseTray(bool useMediaControl) { return MoveTray(false, useMediaControl); }

}  // namespace pelk32
