// Diskette drives A: and B:: the drive map names a floppy device or an image
// file for them ("A = /dev/fd0", "A = floppy:/path/image.img"). The medium
// is read as a whole; its file system is reached through the mtools, which
// take the same device or image path.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The bytes of a 1.44 MB diskette (80 cylinders, 2 heads, 18 sectors of 512).
inline constexpr uint64_t kDisketteBytes = 1474560;
inline constexpr uint32_t kDisketteCylinderBytes = 18 * 2 * 512;

struct DisketteDrive {
  char letter = 0;
  std::string path;      // the device or image file
  bool isDevice = false; // a block device (else an image file)
};

// The diskette the drive map names for `letter` ('A' or 'B'). "floppy:PATH"
// names a device or an image; a bare absolute path counts when it is a block
// device or a regular file (a folder is a host folder, not a diskette).
// False, with `why`, when the letter names none.
bool GetDisketteDrive(char letter, DisketteDrive& out, std::string* why = nullptr);

// Results of the medium operations.
enum class MediumStatus { kOk, kNotReady, kBusy, kWrongSize, kReadFailed };

// A diskette medium opened for reading its sectors: the device opened
// exclusively (O_EXCL: nobody has it mounted), an image file locked.
class CDisketteMedium {
 public:
  CDisketteMedium() = default;
  ~CDisketteMedium();
  CDisketteMedium(const CDisketteMedium&) = delete;
  CDisketteMedium& operator=(const CDisketteMedium&) = delete;

  // kNotReady: absent device, no medium, no permission; kBusy: in use;
  // kWrongSize: not a 1.44 MB medium. `why` says more.
  MediumStatus Open(const DisketteDrive& drive, std::string* why = nullptr);
  uint64_t Size() const { return m_nSize; }
  // Reads up to `size` bytes at `offset`; `got` 0 at the end of the medium.
  MediumStatus Read(uint64_t offset, void* buffer, std::size_t size, std::size_t& got);

 private:
  int m_fd = -1;
  uint64_t m_nSize = 0;
};

}  // namespace platform
