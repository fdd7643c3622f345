// Sector access to the FAT volume behind a drive letter: the block device or
// volume image file that the drive map names for the letter, read and
// written at sector x 512 with 64-bit positions. Open reads what the system
// knows of a volume (media id, device parameters with the BIOS parameter
// block, free and used space) from the volume's own boot sector and FAT,
// since no kernel mount is involved.
//
// Locking a volume is holding it exclusively: O_EXCL on a block device (the
// kernel refuses it while the volume is mounted), flock(LOCK_EX) on an image
// file.
#pragma once

#include "platform/block_device.h"

#include <cstdint>
#include <string>

namespace platform {

inline constexpr uint32_t kVolumeSectorBytes = 512;

// The codes of the system's error table for the volume locks.
enum : uint32_t {
  kErrLockVolume = 27,    // "Cannot lock the volume."
  kErrUnlockVolume = 28,  // "Cannot unlock the volume."
};

// What a write holds (the system passes it on to the device driver).
enum : uint32_t { DATA_FILE = 0, DATA_DIRECTORY = 1, DATA_FAT = 2 };

// The media id of a volume: from the extended BIOS parameter block.
struct MID {
  uint32_t serialNumber = 0;
  char volumeLabel[11] = {};
  char fileSystemType[8] = {};  // blank-padded, e.g. "FAT16   "
};

// The device parameters: the BIOS parameter block of the volume's boot
// sector (the FAT16 and the FAT32 forms, FAT/ECMA-107 layout).
struct DEVICEPARAMS {
  uint16_t bytesPerSector = 0;
  uint8_t sectorsPerCluster = 0;
  uint16_t reservedSectors = 0;
  uint8_t numberOfFats = 0;
  uint16_t rootEntries = 0;
  uint16_t totalSectors16 = 0;
  uint8_t mediaDescriptor = 0;
  uint16_t sectorsPerFat16 = 0;
  uint16_t sectorsPerTrack = 0;
  uint16_t heads = 0;
  uint32_t hiddenSectors = 0;
  uint32_t totalSectors32 = 0;   // the large total
  uint32_t sectorsPerFat32 = 0;  // FAT32 only
  uint32_t rootCluster = 0;      // FAT32 only
};

// Reads the media id from a volume's boot sector: false when the sector
// cannot be read, lacks the 55h AAh signature or has no extended boot
// signature (29h).
bool GetMediaId(MID& record, uint32_t drive);
// Reads the BIOS parameter block: false when the sector cannot be read, is
// no boot sector or does not have 512-byte sectors.
bool GetDeviceParams(DEVICEPARAMS& record, uint32_t drive);

// The volume locks of this process, by drive number. LockVolume returns 0
// or kErrLockVolume (the volume is held elsewhere, mounted, or not a
// volume); locking again is fine. UnlockVolume returns 0 or
// kErrUnlockVolume (not locked). GetLockFlagState is 1 while locked, 0 when
// not, -1 for a drive that is no volume.
uint32_t LockVolume(uint32_t drive, uint32_t level);
uint32_t UnlockVolume(uint32_t drive);
int GetLockFlagState(uint32_t drive);

class CVolumeAccess {
 public:
  explicit CVolumeAccess(uint32_t drive);
  virtual ~CVolumeAccess();
  CVolumeAccess(const CVolumeAccess&) = delete;
  CVolumeAccess& operator=(const CVolumeAccess&) = delete;

  // Fills the volume information and opens the device; m_bValid says
  // whether everything was read. The device is opened for reading and
  // writing, or for reading only when the user may not write it (writes
  // then fail).
  void Open();
  // Opens a volume file or device directly (tests, fuzzing, the command
  // line), as Open does for a drive letter.
  void OpenPath(const std::string& path);

  // Bytes read or written; 0 at the end of the volume or for a count of 0;
  // -1 on failure (the position then stays). Transfers are cut at the end
  // of the volume.
  int64_t Read(void* buffer, uint32_t count);
  int64_t Write(const void* buffer, uint32_t count, uint32_t kind = DATA_FILE);
  // 1 when moved, 0 when refused: origin 0 from the start, 1 from the
  // position (both refused past m_nTotalBytes or before 0), 2 the end
  // (offset 0 only).
  int Seek(int64_t offset, int origin);
  // Read at `position` without moving the position: what Seek(position, 0)
  // and Read would give (-1 also for a position past the end). Safe on
  // several threads at once, beside one thread's Seek, Read and Write.
  int64_t ReadAt(uint64_t position, void* buffer, uint32_t count) const;

  uint32_t m_nDrive = 0;
  MID m_mediaId;
  DEVICEPARAMS m_devParams;
  bool m_bValid = false;
  uint32_t m_nFatType = 0;  // 1 FAT16, 2 FAT32, else 0
  uint32_t m_nTotalSectors = 0;
  uint64_t m_nFreeBytes = 0;
  uint64_t m_nTotalBytes = 0;
  uint64_t m_nUsedBytes = 0;
  uint64_t m_nPosition = 0;
  uint32_t m_nSector = 0;
  uint16_t m_nSectorsPerTrack = 0;
  uint16_t m_nHeads = 0;
  CBlockFile m_hDevice;

 private:
  void OpenDevice(const std::string& path);
  // Sectors of one transfer, or 0 at the end; `offset` is where the data
  // starts inside the first sector; `count` is cut to the end.
  uint32_t PlanTransfer(uint32_t& count, uint32_t& offset) const;
  void MoveTo(uint64_t position);
};

// Free and used bytes of a FAT16 or FAT32 volume from its own first FAT:
// free = free clusters x cluster bytes, used = the other clusters of the
// data area. False (both 0) when the parameter block does not describe a
// FAT the device holds.
bool CountFatSpace(const CBlockFile& device, const DEVICEPARAMS& params, uint32_t fatType, uint64_t& freeBytes,
                   uint64_t& usedBytes);

}  // namespace platform
