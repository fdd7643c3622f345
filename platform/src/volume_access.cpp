/*
 * Reads the boot sector of FAT volumes, holds the process's volume locks, and gives byte-wise
 * access to a volume through whole-sector transfers. CVolumeAccess must be opened first:
 * OpenDevice fills in geometry and size and hands over the device only after that, so a failed
 * open leaves it closed and transfers return -1. Read and Write share a position that MoveTo keeps
 * in step with its sector number; PlanTransfer cuts their requests to the volume's end and turns
 * them into sectors. ReadAt leaves that position alone.
 */
#include "platform/volume_access.h"

#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace platform {
namespace {

bool ReadBootSector(const CBlockFile& device, uint8_t (&sector)[512]) {
  return device.ReadAt(0, sector, sizeof sector) && sector[510] == 0x55 && sector[511] == 0xAA;
}

// The FAT32 form of the parameter block has no 16-bit FAT size.
bool IsFat32Form(const uint8_t* s) { return GetLe16(s + 22) == 0; }

bool ParseMediaId(const uint8_t* s, MID& out) {
  // Both forms share one layout from here on, only shifted: the serial number lies at byte 39 or,
  // for FAT32, at 67.
  const std::size_t ebpb = IsFat32Form(s) ? 64 : 36;  // drive number, reserved, boot signature
  if (s[ebpb + 2] != 0x29) return false;
  out.serialNumber = GetLe32(s + ebpb + 3);
  std::memcpy(out.volumeLabel, s + ebpb + 7, 11);
  std::memcpy(out.fileSystemType, s + ebpb + 18, 8);
  return true;
}

bool ParseDeviceParams(const uint8_t* s, DEVICEPARAMS& p) {
  p.bytesPerSector = GetLe16(s + 11);
  p.sectorsPerCluster = s[13];
  p.reservedSectors = GetLe16(s + 14);
  p.numberOfFats = s[16];
  p.rootEntries = GetLe16(s + 17);
  p.totalSectors16 = GetLe16(s + 19);
  p.mediaDescriptor = s[21];
  p.sectorsPerFat16 = GetLe16(s + 22);
  p.sectorsPerTrack = GetLe16(s + 24);
  p.heads = GetLe16(s + 26);
  p.hiddenSectors = GetLe32(s + 28);
  p.totalSectors32 = GetLe32(s + 32);
  // In the other form these bytes belong to the extended block that ParseMediaId reads, so they
  // must not be taken for sizes.
  p.sectorsPerFat32 = IsFat32Form(s) ? GetLe32(s + 36) : 0;
  p.rootCluster = IsFat32Form(s) ? GetLe32(s + 44) : 0;
  // The record is filled even when this is false; the sector arithmetic below relies on the fixed
  // sector size.
  return p.bytesPerSector == kVolumeSectorBytes;
}

bool OpenDrive(uint32_t drive, CBlockFile& device) {
  std::string path;
  return VolumePathOfDrive(drive, path) && device.Open(path, false);
}

uint32_t FatTypeOf(const MID& id) {
  // The 8-byte field is padded with spaces and has no terminator, hence memcmp; 0 stands for any
  // other text, FAT12 among it.
  if (std::memcmp(id.fileSystemType, "FAT16   ", 8) == 0) return 1;
  if (std::memcmp(id.fileSystemType, "FAT32   ", 8) == 0) return 2;
  return 0;
}

// The process's volume locks: one exclusive handle per locked drive.
struct LockTable {
  std::mutex mutex;
  std::map<uint32_t, std::unique_ptr<CBlockFile>> held;
};
LockTable& Locks() {
  static LockTable table;
  return table;
}

}  // namespace

bool GetMediaId(MID& record, uint32_t drive) {
  CBlockFile device;
  uint8_t s[512];
  return OpenDrive(drive, device) && ReadBootSector(device, s) && ParseMediaId(s, record);
}

bool GetDeviceParams(DEVICEPARAMS& record, uint32_t drive) {
  CBlockFile device;
  uint8_t s[512];
  return OpenDrive(drive, device) && ReadBootSector(device, s) && ParseDeviceParams(s, record);
}

uint32_t LockVolume(uint32_t drive, uint32_t /*level*/) {
  auto& t = Locks();
  std::lock_guard<std::mutex> guard(t.mutex);
  // Locks are not counted: a second lock of the same drive succeeds at once, and one unlock ends
  // both.
  if (t.held.count(drive)) return 0;
  auto device = std::make_unique<CBlockFile>();
  if (!OpenDrive(drive, *device) || !device->LockExclusive()) return kErrLockVolume;
  // Stored only after the lock is taken; on failure the handle goes away with the local pointer
  // and the table is unchanged.
  t.held[drive] = std::move(device);
  return 0;
}

uint32_t UnlockVolume(uint32_t drive) {
  auto& t = Locks();
  std::lock_guard<std::mutex> guard(t.mutex);
  auto it = t.held.find(drive);
  if (it == t.held.end()) return kErrUnlockVolume;
  t.held.erase(it);
  return 0;
}

// Gives 1 for a drive locked by this process, 0 for a known drive without such a lock, and -1 for
// one with no path; another process's lock does not show.
int GetLockFlagState(uint32_t drive) {
  auto& t = Locks();
  std::lock_guard<std::mutex> guard(t.mutex);
  if (t.held.count(drive)) return 1;
  std::string path;
  return VolumePathOfDrive(drive, path) ? 0 : -1;
}

CVolumeAccess::CVolumeAccess(uint32_t drive) : m_nDrive(drive) {}

CVolumeAccess::~CVolumeAccess() = default;

void CVolumeAccess::Open() {
  std::string path;
  m_bValid = false;
  if (!VolumePathOfDrive(m_nDrive, path)) return;
  OpenDevice(path);
}

void CVolumeAccess::OpenPath(const std::string& path) {
  m_bValid = false;
  OpenDevice(path);
}

void CVolumeAccess::OpenDevice(const std::string& path) {
  m_hDevice.Close();
  m_nPosition = 0;
  m_nSector = 0;
  CBlockFile device;
  uint8_t s[512];
  if (!device.Open(path, true, true) || !ReadBootSector(device, s)) return;
  if (!ParseMediaId(s, m_mediaId)) return;
  m_nFatType = FatTypeOf(m_mediaId);
  if (!ParseDeviceParams(s, m_devParams)) return;
  m_nSectorsPerTrack = m_devParams.sectorsPerTrack;
  m_nHeads = m_devParams.heads;
  // Small volumes keep their size in the 16-bit total and leave the large
  // total 0; the 16-bit count is the size then.
  m_nTotalSectors = m_devParams.totalSectors16 ? m_devParams.totalSectors16 : m_devParams.totalSectors32;
  // Widened before multiplying: 8,388,608 sectors of 512 bytes are already 4 GiB, past 32 bits.
  m_nTotalBytes = uint64_t{m_nTotalSectors} * kVolumeSectorBytes;
  CountFatSpace(device, m_devParams, m_nFatType, m_nFreeBytes, m_nUsedBytes);
  m_hDevice = std::move(device);
  m_bValid = true;
}

// Returns how many sectors the request touches, 0 at the end or for no bytes, and cuts `count` to
// what is left. With 512-byte sectors, position 500 and count 100 give offset 500, end 600 and 2
// sectors.
uint32_t CVolumeAccess::PlanTransfer(uint32_t& count, uint32_t& offset) const {
  if (m_nPosition >= m_nTotalBytes) return 0;
  const uint64_t left = m_nTotalBytes - m_nPosition;
  if (count > left) count = static_cast<uint32_t>(left);
  if (count == 0) return 0;
  offset = static_cast<uint32_t>(m_nPosition % kVolumeSectorBytes);
  const uint64_t end = uint64_t{offset} + count;
  return static_cast<uint32_t>((end + kVolumeSectorBytes - 1) / kVolumeSectorBytes);
}

void CVolumeAccess::MoveTo(uint64_t position) {
  m_nPosition = position;
  m_nSector = static_cast<uint32_t>(position / kVolumeSectorBytes);
}

int64_t CVolumeAccess::Read(void* buffer, uint32_t count) {
  if (!m_hDevice.IsOpen()) return -1;
  uint32_t offset = 0;
  const uint32_t sectors = PlanTransfer(count, offset);
  if (sectors == 0) return 0;
  std::vector<uint8_t> block;
  try {
    block.resize(std::size_t{sectors} * kVolumeSectorBytes);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (!m_hDevice.ReadAt(uint64_t{m_nSector} * kVolumeSectorBytes, block.data(), block.size())) return -1;
  std::memcpy(buffer, block.data() + offset, count);
  // Moved only after success, so a failed read can be repeated from the same place.
  MoveTo(m_nPosition + count);
  return count;
}

int64_t CVolumeAccess::ReadAt(uint64_t position, void* buffer, uint32_t count) const {
  // A position past the end is an error, while the end itself reads 0 bytes.
  if (!m_hDevice.IsOpen() || position > m_nTotalBytes) return -1;
  if (position == m_nTotalBytes || count == 0) return 0;
  count = static_cast<uint32_t>(std::min<uint64_t>(count, m_nTotalBytes - position));
  const uint64_t first = position / kVolumeSectorBytes;
  const uint32_t offset = static_cast<uint32_t>(position % kVolumeSectorBytes);
  const uint64_t sectors = (uint64_t{offset} + count + kVolumeSectorBytes - 1) / kVolumeSectorBytes;
  // Aligned whole sectors need no block in between and go straight to the caller's buffer.
  if (offset == 0 && count % kVolumeSectorBytes == 0)
    return m_hDevice.ReadAt(first * kVolumeSectorBytes, buffer, count) ? int64_t{count} : -1;
  std::vector<uint8_t> block;
  try {
    block.resize(static_cast<std::size_t>(sectors) * kVolumeSectorBytes);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (!m_hDevice.ReadAt(first * kVolumeSectorBytes, block.data(), block.size())) return -1;
  std::memcpy(buffer, block.data() + offset, count);
  return count;
}

int64_t CVolumeAccess::Write(const void* buffer, uint32_t count, uint32_t /*kind*/) {
  if (!m_hDevice.IsOpen()) return -1;
  uint32_t offset = 0;
  // A request reaching past the end is shortened, so the result can be less than was asked for.
  const uint32_t sectors = PlanTransfer(count, offset);
  if (sectors == 0) return 0;
  const uint64_t first = uint64_t{m_nSector} * kVolumeSectorBytes;
  std::vector<uint8_t> block;
  try {
    block.resize(std::size_t{sectors} * kVolumeSectorBytes);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  // Whole sectors are written as they are; anything else is read, merged
  // and written back, so the rest of the first and last sector stays.
  const bool whole = offset == 0 && count % kVolumeSectorBytes == 0;
  if (!whole && !m_hDevice.ReadAt(first, block.data(), block.size())) return -1;
  std::memcpy(block.data() + offset, buffer, count);
  if (!m_hDevice.WriteAt(first, block.data(), block.size())) return -1;
  MoveTo(m_nPosition + count);
  return count;
}

int CVolumeAccess::Seek(int64_t offset, int origin) {
  int64_t target = 0;
  switch (origin) {
    case 0: target = offset; break;
    case 1:
      // Ruled out before the sum, which could otherwise overflow int64_t.
      if (offset > 0 && static_cast<uint64_t>(offset) > m_nTotalBytes) return 0;
      target = static_cast<int64_t>(m_nPosition) + offset;
      break;
    case 2:
      if (offset != 0) return 0;
      MoveTo(m_nTotalBytes);
      return 1;
    default: return 0;
  }
  // The end itself is a valid target; a refused seek leaves the position as it was.
  if (target < 0 || static_cast<uint64_t>(target) > m_nTotalBytes) return 0;
  MoveTo(static_cast<uint64_t>(target));
  return 1;
}

}  // namespace platform
