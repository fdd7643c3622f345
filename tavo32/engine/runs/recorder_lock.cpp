// Owning the recorder for a run.
#include "tavo32/recorder_lock.h"

#include <cctype>

#include "pelk32/drive.h"
#include "pelk32/drive_list.h"
#include "platform/host.h"

namespace tavo32 {

// On failure the user sees the text in any case; `message` only hands the caller a copy, and the
// lock's own code is returned.
uint32_t OwnRecorder(const pelk32::CDrive& drive, platform::CHost& host, std::unique_ptr<platform::CDeviceLock>& out,
                     std::string* message) {
  const pelk32::DRIVE_INFO& info = drive.Info();
  int owner = 0;
  const uint32_t rc = platform::LockScsiDevice(info.hostAdapter, info.target, info.lun, out, &owner);
  if (rc == 0) return 0;
  const std::string text = platform::DeviceInUseText(owner);
  if (message) *message = text;
  host.Show(text, platform::MessageButtons::kOk, platform::MessageIcon::kError);
  return rc;
}

uint32_t OwnDriveOfLetter(char letter, platform::CHost& host, std::unique_ptr<platform::CDeviceLock>& out) {
  pelk32::CDriveList drives;
  pelk32::BuildCDWriterList(drives, true);
  // The cast comes first because toupper is undefined for negative char values.
  const pelk32::CDrive* drive =
      pelk32::FindDriveByLetter(drives, static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  // A letter without a recorder is no error: zero comes back with `out` untouched, so zero alone
  // does not prove a lock is held.
  if (drive == nullptr) return 0;
  return OwnRecorder(*drive, host, out);
}

}  // namespace tavo32
