/*
 * Gives positioned, range-checked access to block devices and image files, with an optional
 * exclusive lock, and finds such files through the settings and the drive map. Open fixes the size
 * and whether writing is allowed; ReadAt and WriteAt check against both and fail while nothing is
 * open. The disk list is rebuilt from the settings on each request. A drive number is turned into
 * the path of its volume, which VolumeHoldsHostPath then compares with a host path by device and
 * inode numbers.
 */
#include "platform/block_device.h"

#include "platform/drive_map.h"
#include "platform/settings.h"

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

void Why(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Takes one to four digits without a prefix: "80" gives 128. On failure `value` may hold a partial
// result, as "8G" leaves 8.
bool ParseHex(const std::string& text, uint32_t& value) {
  if (text.empty() || text.size() > 4) return false;
  value = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

// Zero stands for missing, malformed and too large alike: with a limit of 63, "63" gives 63 and
// "64" gives 0. Five digits at most keep `v` from overflowing.
uint16_t SmallNumber(const std::string& text, unsigned limit) {
  if (text.empty() || text.size() > 5) return 0;
  unsigned v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v <= limit ? static_cast<uint16_t>(v) : 0;
}

// Moves all `size` bytes at `offset` with pread or pwrite (`io`), going on
// after a short transfer or an interrupted call; false on an error or at
// the end of the file.
template <typename Byte, typename Io>
bool TransferAll(int fd, Byte* p, std::size_t size, uint64_t offset, Io io) {
  while (size > 0) {
    const ssize_t n = io(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes must count as a failure, or a file that shrank after Open would keep this loop
    // running for ever.
    if (n <= 0) return false;
    p += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

CBlockFile::~CBlockFile() { Close(); }

// The assignment calls Close on this object first, so the members need their closed defaults from
// the class.
CBlockFile::CBlockFile(CBlockFile&& o) noexcept { *this = std::move(o); }

CBlockFile& CBlockFile::operator=(CBlockFile&& o) noexcept {
  if (this != &o) {
    Close();
    // The source is left without descriptors or lock, so its destructor cannot close what now
    // belongs here.
    m_fd = std::exchange(o.m_fd, -1);
    m_lockFd = std::exchange(o.m_lockFd, -1);
    m_bWritable = o.m_bWritable;
    m_bBlockDevice = o.m_bBlockDevice;
    m_bLocked = std::exchange(o.m_bLocked, false);
    m_nSize = o.m_nSize;
    m_path = std::move(o.m_path);
  }
  return *this;
}

// Closes an earlier file first and sets the members only after all checks, so a failure leaves the
// object closed. With `writeOptional`, a refused write access falls back to reading, and WriteAt
// then fails.
bool CBlockFile::Open(const std::string& path, bool write, bool writeOptional, std::string* error) {
  Close();
  int fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  // Settled before the second attempt, whose descriptor is read-only.
  bool writable = write && fd >= 0;
  // Only missing rights or a read-only file system lead to the fallback; other errors, such as a
  // missing file, are reported at once.
  if (fd < 0 && write && writeOptional && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    Why(error, "cannot open " + path + ": " + std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) {
    Why(error, path + " is neither a block device nor a regular file");
    ::close(fd);
    return false;
  }
  // Linux reports a st_size of 0 for a block device, so the ioctl below replaces it with the real
  // size in bytes.
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (S_ISBLK(st.st_mode) && ::ioctl(fd, BLKGETSIZE64, &size) != 0) {
    Why(error, "cannot read the size of " + path + ": " + std::strerror(errno));
    ::close(fd);
    return false;
  }
  m_fd = fd;
  m_bWritable = writable;
  m_bBlockDevice = S_ISBLK(st.st_mode);
  m_nSize = size;
  m_path = path;
  return true;
}

void CBlockFile::Close() {
  // Comes before the close because the lock on an image file is dropped through m_fd.
  UnlockExclusive();
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_bWritable = false;
  m_nSize = 0;
}

bool CBlockFile::ReadAt(uint64_t offset, void* buffer, std::size_t size) const {
  // Subtracting avoids the overflow that offset + size could have. With 1000 bytes, offset 900
  // allows a size of 100 but not 101.
  if (m_fd < 0 || offset > m_nSize || size > m_nSize - offset) return false;
  return TransferAll(m_fd, static_cast<uint8_t*>(buffer), size, offset, ::pread);
}

bool CBlockFile::WriteAt(uint64_t offset, const void* buffer, std::size_t size) const {
  // The same range check keeps a write from growing an image file beyond its size at Open.
  if (m_fd < 0 || !m_bWritable || offset > m_nSize || size > m_nSize - offset) return false;
  return TransferAll(m_fd, static_cast<const uint8_t*>(buffer), size, offset, ::pwrite);
}

bool CBlockFile::LockExclusive() {
  if (m_fd < 0) return false;
  // Locks are not counted: after two calls, one UnlockExclusive releases.
  if (m_bLocked) return true;
  if (m_bBlockDevice) {
    // On Linux, O_EXCL without O_CREAT claims a block device and fails while it is mounted or
    // claimed elsewhere. The claim lasts as long as the descriptor, hence a second one beside
    // m_fd. Image files take an advisory flock instead.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd < 0) return false;
    m_lockFd = fd;
  } else if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
    return false;
  }
  m_bLocked = true;
  return true;
}

void CBlockFile::UnlockExclusive() {
  if (!m_bLocked) return;
  // m_lockFd is set only for block devices, so it tells which kind of lock to undo.
  if (m_lockFd >= 0) ::close(m_lockFd);
  else if (m_fd >= 0) ::flock(m_fd, LOCK_UN);
  m_lockFd = -1;
  m_bLocked = false;
}

std::vector<PhysicalDisk> GetPhysicalDisks() {
  CSettings& s = CSettings::Instance();
  std::vector<PhysicalDisk> out;
  for (const auto& key : s.Keys("Disks")) {
    uint32_t drive = 0;
    // Keys are hexadecimal drive numbers from 80 to FF. Companion keys such as "80.Heads" fail
    // ParseHex and so do not count as disks.
    if (!ParseHex(key, drive) || drive < 0x80 || drive > 0xFF) continue;
    const std::string value = s.Get("Disks", key);
    if (value.empty() || value.front() != '/') continue;
    PhysicalDisk d;
    d.biosDrive = static_cast<uint16_t>(drive);
    d.path = value;
    d.heads = SmallNumber(s.Get("Disks", key + ".Heads"), 256);
    d.sectors = SmallNumber(s.Get("Disks", key + ".Sectors"), 63);
    // The geometry counts only as a pair; one bad half discards both.
    if (d.heads == 0 || d.sectors == 0) d.heads = d.sectors = 0;
    out.push_back(std::move(d));
  }
  // std::unique drops only neighbours, so sorting has to come first. Equal numbers can occur: the
  // keys "80" and "080" both give 128.
  std::sort(out.begin(), out.end(), [](const PhysicalDisk& a, const PhysicalDisk& b) { return a.biosDrive < b.biosDrive; });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const PhysicalDisk& a, const PhysicalDisk& b) { return a.biosDrive == b.biosDrive; }),
            out.end());
  return out;
}

bool FindPhysicalDisk(uint16_t biosDrive, PhysicalDisk& disk) {
  for (auto& d : GetPhysicalDisks())
    if (d.biosDrive == biosDrive) {
      disk = std::move(d);
      return true;
    }
  return false;
}

bool VolumePathOfDrive(uint32_t drive, std::string& path) {
  // Drive 1 is A, so 3 gives C and 26 gives Z.
  if (drive < 1 || drive > 26) return false;
  const char letter = static_cast<char>('A' + drive - 1);
  for (const auto& m : GetDriveMap()) {
    if (m.letter != letter) continue;
    struct stat st {};
    // The first entry for the letter decides; if its target is a folder or is missing, the drive
    // has no volume.
    if (::stat(m.target.c_str(), &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) return false;
    path = m.target;
    return true;
  }
  return false;
}

}  // namespace platform

namespace platform {

bool VolumeHoldsHostPath(uint32_t drive, const std::string& hostPath) {
  std::string volume;
  if (!VolumePathOfDrive(drive, volume)) return false;
  struct stat v {}, p {};
  if (::stat(volume.c_str(), &v) != 0) return false;
  // The file of the path lies in the file system of the volume (its block
  // device's number is the path's device); or the path names the volume's
  // own device or image file.
  std::string probe = hostPath;
  // A path that does not exist yet is judged by its nearest existing parent: for a new
  // /mnt/x/a.img that is /mnt/x, or /mnt if that is missing too.
  while (!probe.empty() && ::stat(probe.c_str(), &p) != 0) {
    const auto cut = probe.find_last_of('/');
    probe = cut == std::string::npos || cut == 0 ? std::string("/") : probe.substr(0, cut);
    if (probe == "/" && ::stat("/", &p) != 0) return false;
  }
  if (probe.empty()) return false;
  if (p.st_dev == v.st_dev && p.st_ino == v.st_ino) return true;
  // st_rdev is the number of the block device itself, st_dev that of the device a file lies on.
  return S_ISBLK(v.st_mode) && p.st_dev == v.st_rdev;
}

}  // namespace platform
