// A recorder belongs to one run: the runs take the device's exclusive lock
// (platform/device_lock.h) from their start to their end, so that a second
// program (another backup, a scheduled run, a disc or tray command) is
// refused at once with nothing written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/device_lock.h"

namespace pelk32 {
class CDrive;
}
namespace platform {
class CHost;
}

namespace tavo32 {

// Locks `drive` for this run. 0 with the lock in `out`; kErrDeviceInUse after
// the message "the recorder is in use by another program (pid N)" (also in
// `message`, when given).
uint32_t OwnRecorder(const pelk32::CDrive& drive, platform::CHost& host, std::unique_ptr<platform::CDeviceLock>& out,
                     std::string* message = nullptr);

// The same for the CD drive behind a drive letter (the disc a restore,
// compare or verify reads); a letter with no recorder behind it needs none.
uint32_t OwnDriveOfLetter(char letter, platform::CHost& host, std::unique_ptr<platform::CDeviceLock>& out);

}  // namespace tavo32
