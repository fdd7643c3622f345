// Exclusive device locks (see device_lock.h).
#include "platform/device_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>

#include "aspi_internal.h"
#include "platform/files.h"

namespace platform {
namespace {

// A lock held by this process. `count` is its nesting depth, and the resources are given up when
// it falls to zero.
struct Held {
  int fd = -1;
  int count = 0;
  std::function<void()> release;  // more to undo (a device's exclusive open)
};

std::mutex g_mutex;
// Guarded by g_mutex; an entry stays only while its count is at least one.
std::map<std::string, Held> g_held;

// Gives 0 when the file is empty or cannot be read.
int ReadPid(int fd) {
  char buf[32] = {};
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  return n > 0 ? std::atoi(buf) : 0;
}

// Takes a nesting count on `key` when this process holds it already.
bool Renest(const std::string& key) {
  // The caller must hold g_mutex.
  auto it = g_held.find(key);
  if (it == g_held.end()) return false;
  ++it->second.count;
  return true;
}

}  // namespace

CDeviceLock::~CDeviceLock() {
  // Moved out and run after g_mutex is free, since std::mutex is not recursive and the callback
  // might need a lock of its own.
  std::function<void()> release;
  {
    std::lock_guard lock(g_mutex);
    auto it = g_held.find(m_key);
    // With a count of 2, the first destructor only lowers it to 1; the second closes the
    // descriptor.
    if (it == g_held.end() || --it->second.count > 0) return;
    if (it->second.fd >= 0) ::close(it->second.fd);  // closing drops the flock
    release = std::move(it->second.release);
    g_held.erase(it);
  }
  if (release) release();
}

std::string DeviceInUseText(int ownerPid) {
  return "the recorder is in use by another program (pid " + std::to_string(ownerPid) + ")";
}

namespace detail {

uint32_t LockFileExclusive(const std::string& path, bool writePid, int* ownerPid, std::string& key) {
  key = path;
  std::lock_guard lock(g_mutex);
  // Has to come before the open: flock belongs to the open file, so a second descriptor in this
  // process would be refused by our own lock.
  if (Renest(key)) return 0;
  const int fd = writePid ? ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)
                          : ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Where 0 is returned, `key` is set but has no entry, and a CDeviceLock made from it finds
  // nothing to release.
  if (fd < 0) return writePid ? kErrDeviceInUse : 0;  // a node we cannot open has no users to keep out
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (ownerPid) *ownerPid = ReadPid(fd);
    ::close(fd);
    return kErrDeviceInUse;
  }
  if (writePid) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
      // The lock holds all the same; only the owner's id is not shown.
    }
  }
  g_held[key] = Held{fd, 1, {}};
  return 0;
}

bool RenestLock(const std::string& key) {
  std::lock_guard lock(g_mutex);
  return Renest(key);
}

void RegisterLock(const std::string& key, int fd, std::function<void()> release) {
  std::lock_guard lock(g_mutex);
  // Replaces an existing entry together with its count, so a caller has to try RenestLock first.
  g_held[key] = Held{fd, 1, std::move(release)};
}

}  // namespace detail

uint32_t LockChanger(const std::string& changer, std::unique_ptr<CDeviceLock>& out, int* ownerPid) {
  if (ownerPid) *ownerPid = 0;
  if (changer.empty()) return 0;
  // The folder must exist before the lock file can be created in it.
  MakeFolders(changer, 0700);
  std::string key;
  if (uint32_t rc = detail::LockFileExclusive(changer + "/lock", true, ownerPid, key)) return rc;
  out = std::make_unique<CDeviceLock>(key);
  return 0;
}

uint32_t LockScsiDevice(uint8_t haId, uint8_t target, uint8_t lun, std::unique_ptr<CDeviceLock>& out,
                        int* ownerPid) {
  if (ownerPid) *ownerPid = 0;
  std::shared_ptr<IScsiDevice> device = detail::DeviceAt(haId, target, lun);
  // Without a device there is nothing to lock: this counts as success and leaves `out` as it was.
  if (!device) return 0;
  std::string key;
  std::function<void()> release;
  if (uint32_t rc = device->Lock(key, release, ownerPid)) return rc;
  if (key.empty()) return 0;
  out = std::make_unique<CDeviceLock>(key);
  return 0;
}

}  // namespace platform
