// Raw access to a block device or an image file: the whole-disk devices and
// disk images behind the physical-sector library, and the volumes behind
// drive letters. Positions are bytes; every transfer is a positioned
// read or write of the whole range (short transfers are failures).
//
// The physical disks are the [Disks] section of the settings, one key per
// BIOS drive number in hexadecimal ("80 = /dev/sda", "81 = /srv/disk.img"),
// with an optional geometry per disk ("80.Heads = 16", "80.Sectors = 63")
// for disks whose partition table was written with another geometry than
// the one its own entries show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class CBlockFile {
 public:
  CBlockFile() = default;
  ~CBlockFile();
  CBlockFile(const CBlockFile&) = delete;
  CBlockFile& operator=(const CBlockFile&) = delete;
  CBlockFile(CBlockFile&& other) noexcept;
  CBlockFile& operator=(CBlockFile&& other) noexcept;

  // Opens a block device or a regular file, for reading and writing when
  // `write` (falling back to reading only when `writeOptional`). Anything
  // else (a folder, a FIFO, a missing path) is refused. `error` says why.
  bool Open(const std::string& path, bool write, bool writeOptional = false, std::string* error = nullptr);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  bool IsWritable() const { return m_bWritable; }
  bool IsBlockDevice() const { return m_bBlockDevice; }
  // Bytes of the device or file.
  uint64_t Size() const { return m_nSize; }

  // The whole range or false (nothing past Size() is ever transferred).
  bool ReadAt(uint64_t offset, void* buffer, std::size_t size) const;
  bool WriteAt(uint64_t offset, const void* buffer, std::size_t size) const;

  // Exclusive use: a block device is opened again with O_EXCL (refused
  // while it is mounted or held by another exclusive opener); an image file
  // gets an flock(LOCK_EX) without waiting. False when another holder
  // has it.
  bool LockExclusive();
  void UnlockExclusive();
  bool IsLocked() const { return m_bLocked; }

 private:
  int m_fd = -1;
  int m_lockFd = -1;
  bool m_bWritable = false;
  bool m_bBlockDevice = false;
  bool m_bLocked = false;
  uint64_t m_nSize = 0;
  std::string m_path;
};

// One physical disk of the settings.
struct PhysicalDisk {
  uint16_t biosDrive = 0;  // 0x80 and up
  std::string path;
  uint16_t heads = 0;      // 0 when the settings give no geometry
  uint16_t sectors = 0;
};

// The [Disks] section, sorted by BIOS drive number. Entries whose key is not
// a hexadecimal number from 80 to FF or whose value is not an absolute path
// are left out.
std::vector<PhysicalDisk> GetPhysicalDisks();
// The disk with BIOS drive number `biosDrive`; false when there is none.
bool FindPhysicalDisk(uint16_t biosDrive, PhysicalDisk& disk);

// The block device or image file that the drive map names for drive
// `drive` (1 = A:, 3 = C:); false when the letter is unmapped or names a
// folder (a folder is a file tree, not a volume).
bool VolumePathOfDrive(uint32_t drive, std::string& path);

// True when drive `drive`'s volume holds the host path: the path's file
// system is on the volume's block device (a mounted volume; "/" gives the
// volume of the running system), or the path is the volume's device or
// image file itself. A path that does not exist yet is judged by the
// nearest folder above it that does.
bool VolumeHoldsHostPath(uint32_t drive, const std::string& hostPath);

}  // namespace platform
