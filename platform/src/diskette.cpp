/*
 * Turns the letter A or B into a host path through the Drives settings, then opens that path and
 * reads it as a diskette. GetDisketteDrive decides only whether the map gives the letter to a
 * diskette; whether a disk of the right size is present comes out in CDisketteMedium::Open, which
 * takes the DisketteDrive filled here. The descriptor Open keeps belongs to the object until the
 * next Open or the destructor, even when Open returns kWrongSize.
 */
#include "platform/diskette.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/settings.h"

namespace platform {
namespace {

void Why(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

// Lowers only the value, so the prefix must be passed in lower case: "FLOPPY:/x" matches
// "floppy:".
bool HasPrefix(const std::string& value, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  if (value.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(value[i])) != prefix[i]) return false;
  return true;
}

// Tries "A" before "A:"; a key that is present but empty still ends the search.
std::string MapValue(char letter) {
  CSettings& s = CSettings::Instance();
  const std::string one(1, letter);
  for (const std::string& key : {one, one + ":"})
    if (s.Has("Drives", key)) return s.Get("Drives", key);
  return {};
}

}  // namespace

bool GetDisketteDrive(char letter, DisketteDrive& out, std::string* why) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  out = DisketteDrive{};
  if (letter != 'A' && letter != 'B') {
    Why(why, std::string(1, letter) + ": is not a diskette drive");
    return false;
  }
  std::string value = MapValue(letter);
  const bool marked = HasPrefix(value, "floppy:");
  // Seven is the length of "floppy:", so "floppy:/img/a.img" leaves "/img/a.img".
  if (marked) value = value.substr(7);
  if (value.empty() || value.front() != '/') {
    Why(why, std::string("the drive map names no diskette for ") + letter + ":");
    return false;
  }
  struct stat st {};
  const bool exists = ::stat(value.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    Why(why, std::string(1, letter) + ": is a host folder, not a diskette");
    return false;
  }
  // An absent path stays a diskette when the map says so: its drive is not
  // ready, which the operations on it report.
  if (!exists && !marked && value.rfind("/dev/", 0) != 0) {
    Why(why, std::string("the drive map names no diskette for ") + letter + ":");
    return false;
  }
  out.letter = letter;
  out.path = value;
  // With nothing there to stat, the /dev/ prefix decides. Open uses this flag to choose O_EXCL.
  out.isDevice = exists ? S_ISBLK(st.st_mode) : value.rfind("/dev/", 0) == 0;
  return true;
}

CDisketteMedium::~CDisketteMedium() {
  if (m_fd >= 0) ::close(m_fd);
}

MediumStatus CDisketteMedium::Open(const DisketteDrive& drive, std::string* why) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_nSize = 0;
  // Linux refuses O_EXCL on a block device that is mounted, with EBUSY, which is reported as kBusy
  // below.
  const int flags = O_RDONLY | O_CLOEXEC | (drive.isDevice ? O_EXCL : 0);
  int fd;
  do {
    fd = ::open(drive.path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int err = errno;
    Why(why, drive.path + ": " + std::strerror(err));
    return err == EBUSY ? MediumStatus::kBusy : MediumStatus::kNotReady;
  }
  m_fd = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Why(why, drive.path + ": " + std::strerror(errno));
    return MediumStatus::kNotReady;
  }
  // The type comes from the opened descriptor, not from isDevice, so it describes what Read will
  // get.
  if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    // st_size does not give a block device's capacity; this call gives it in bytes.
    if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) {
      Why(why, drive.path + ": " + std::strerror(errno));
      return MediumStatus::kNotReady;
    }
    m_nSize = bytes;
  } else if (S_ISREG(st.st_mode)) {
    // Shared and non-blocking: other shared holders are fine, and the lock lasts until the
    // descriptor closes.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
      Why(why, drive.path + ": in use by another program");
      return MediumStatus::kBusy;
    }
    m_nSize = static_cast<uint64_t>(st.st_size);
  } else {
    Why(why, drive.path + ": neither a block device nor an image file");
    return MediumStatus::kNotReady;
  }
  if (m_nSize != kDisketteBytes) {
    Why(why, drive.path + ": holds " + std::to_string(m_nSize) + " bytes, not a 1.44 MB diskette (" +
                 std::to_string(kDisketteBytes) + ")");
    return MediumStatus::kWrongSize;
  }
  return MediumStatus::kOk;
}

// A read past the end is no failure: 1024 bytes asked for 512 before the end give kOk with got at
// 512, so callers must check got.
MediumStatus CDisketteMedium::Read(uint64_t offset, void* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  if (m_fd < 0) return MediumStatus::kNotReady;
  auto* p = static_cast<uint8_t*>(buffer);
  while (got < size) {
    const ssize_t n = ::pread(m_fd, p + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return MediumStatus::kReadFailed;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return MediumStatus::kOk;
}

}  // namespace platform
