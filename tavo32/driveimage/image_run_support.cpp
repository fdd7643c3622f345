// What both drive image runs use: the volume lock, the progress window and
// the texts of their outcomes.
#include "image_runs_impl.h"

#include "pelk32/errors.h"
#include "platform/block_device.h"
#include "platform/volume_access.h"
#include "tavo32/restore.h"

#include <algorithm>
#include <cctype>

namespace tavo32 {

// Keeps a volume locked for a run, reports progress to a window that may be absent, and turns
// codes and drive numbers into text. The lock object stores only the drive number and asks the
// platform for the lock flag each time, so the destructor does nothing after a successful Unlock.
CVolumeLock::~CVolumeLock() {
  if (platform::GetLockFlagState(m_nDrive) == 1) platform::UnlockVolume(m_nDrive);
}

// At most three LockVolume calls are made. A call that reports an error ends the loop at once; one
// that reports success but leaves the flag unset is tried again.
uint32_t CVolumeLock::Lock() {
  // Locking again is harmless; a lock that does not take ends the run.
  for (int tries = 0; platform::GetLockFlagState(m_nDrive) != 1; ++tries)
    if (tries >= 3 || platform::LockVolume(m_nDrive, 1) != 0) return platform::kErrLockVolume;
  return 0;
}

uint32_t CVolumeLock::Unlock() {
  if (platform::GetLockFlagState(m_nDrive) != 1) return 0;
  return platform::UnlockVolume(m_nDrive) == 0 ? 0 : platform::kErrUnlockVolume;
}

void CImageProgress::Status(const std::string& text) {
  if (m_pWindow) m_pWindow->SetLine(kImageStatusLine, text);
}

uint32_t CImageProgress::Update(uint64_t done, uint64_t total) {
  if (!m_pWindow) return 0;
  if (total != 0) {
    const int percent = static_cast<int>(std::min(done, total) * 100 / total);
    m_pWindow->SetBar(std::min(done, total), total);
    platform::ProgressFigures f;
    f.bytesDone = std::min(done, total) * m_nUnitBytes;
    f.bytesTotal = total * m_nUnitBytes;
    m_pWindow->SetFigures(f);
    // m_nPercent starts at -1, so even 0% is written once; after that the text changes only with
    // the whole percentage, while bar and figures are set on each call.
    if (percent != m_nPercent) {
      m_nPercent = percent;
      m_pWindow->SetLine(kImagePercentLine, std::to_string(percent) + "%");
    }
  }
  return m_pWindow->IsCancelled() ? kImageErrCancelled : 0;
}

std::string ImageErrorText(uint32_t code) {
  std::string message;
  pelk32::GetErrorMessage(code, message);
  if (message.empty()) message = "Error code " + std::to_string(code) + ".";
  return message;
}

std::string DriveText(uint32_t drive) {
  return drive >= 1 && drive <= 26 ? std::string(1, static_cast<char>('A' + drive - 1)) + ":" : "?:";
}

bool IsSystemDrive(uint32_t drive) {
  const std::string windows = WindowsDirectory();
  // Drive numbers count from 1 for A, so drive 3 is compared with 'C'.
  if (!windows.empty() && std::toupper(static_cast<unsigned char>(windows[0])) == 'A' + static_cast<int>(drive) - 1)
    return true;
  return platform::VolumeHoldsHostPath(drive, "/");
}

}  // namespace tavo32
