// One program per recorder: an exclusive lock on the device, held from the
// start of a run (or of a disc or tray command) to its end.
//
// - An emulated recorder: flock(2) on the file "lock" in its changer folder,
//   which holds the owner's process id. The tray and the changer are the
//   device, so disc and tray commands take the same lock.
// - A real drive: its /dev/sg* node opened with O_EXCL (the sg driver then
//   refuses every other open), and flock(2) on the /dev/sr* node of the same
//   drive, which programs that use the block device honour.
//
// Locks of one process nest: a second lock of a device the process holds
// already is granted and released with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// The system's "open device" error: the device is in use by another program.
inline constexpr uint32_t kErrDeviceInUse = 18;

class CDeviceLock {
 public:
  explicit CDeviceLock(std::string key) : m_key(std::move(key)) {}
  ~CDeviceLock();
  CDeviceLock(const CDeviceLock&) = delete;
  CDeviceLock& operator=(const CDeviceLock&) = delete;

 private:
  std::string m_key;
};

// Locks the device at (haId, target, lun) of the SCSI transport. 0 with the
// lock in `out`; kErrDeviceInUse with the owner's process id in `*ownerPid`
// (0 when unknown) when another program holds it. Devices that cannot be
// locked (a test adapter) are granted at once.
uint32_t LockScsiDevice(uint8_t haId, uint8_t target, uint8_t lun, std::unique_ptr<CDeviceLock>& out,
                        int* ownerPid = nullptr);
// Locks the emulated recorder whose changer folder is `changer`.
uint32_t LockChanger(const std::string& changer, std::unique_ptr<CDeviceLock>& out, int* ownerPid = nullptr);

// "the recorder is in use by another program (pid N)".
std::string DeviceInUseText(int ownerPid);

namespace detail {
// The transport's side. Locks `path` with flock (creating it and writing the
// process id when `writePid`); `key` names the lock.
uint32_t LockFileExclusive(const std::string& path, bool writePid, int* ownerPid, std::string& key);
// True (and one more nesting) when this process holds `key`.
bool RenestLock(const std::string& key);
// Records a lock a device took itself: `fd` (or -1) is closed and `release`
// run when it ends.
void RegisterLock(const std::string& key, int fd, std::function<void()> release);
}  // namespace detail

}  // namespace platform
