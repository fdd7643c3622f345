#include "rudo32/phys_sector.h"

#include "platform/block_device.h"
#include "platform/byte_order.h"

#include <cstring>

namespace rudo32 {
namespace {

constexpr uint16_t kDefaultHeads = 255;
constexpr uint16_t kDefaultSectors = 63;

// Whether a table address (cylinder, head, sector bytes of an entry) names
// sector `lba` with that geometry. Addresses past what C/H/S can hold are
// clipped in the table (1023/254/63 and the like) and say nothing.
bool Consistent(const uint8_t* chs, uint64_t lba, uint32_t heads, uint32_t sectors) {
  const uint32_t h = chs[0], s = chs[1] & 0x3Fu, c = chs[2] | ((chs[1] & 0xC0u) << 2);
  if (lba >= uint64_t{1023} * heads * sectors) return true;
  return s >= 1 && s <= sectors && h < heads && (uint64_t{c} * heads + h) * sectors + s - 1 == lba;
}

// The geometry that the master boot record's entries were written with:
// the largest one under which every used entry's start and end address
// name its relative start sector and its last sector.
bool GeometryFromTable(const platform::CBlockFile& disk, uint16_t& heads, uint16_t& sectors) {
  uint8_t mbr[kPhysSectorBytes];
  if (!disk.ReadAt(0, mbr, sizeof mbr) || mbr[510] != 0x55 || mbr[511] != 0xAA) return false;
  bool any = false;
  for (int i = 0; i < 4; ++i) any |= mbr[446 + 16 * i + 4] != 0 && platform::GetLe32(mbr + 446 + 16 * i + 12) != 0;
  if (!any) return false;
  for (uint32_t s = 63; s >= 1; --s)
    for (uint32_t h = 256; h >= 1; --h) {
      bool ok = true;
      for (int i = 0; i < 4 && ok; ++i) {
        const uint8_t* e = mbr + 446 + 16 * i;
        const uint32_t rel = platform::GetLe32(e + 8), count = platform::GetLe32(e + 12);
        if (e[4] == 0 || count == 0) continue;
        ok = Consistent(e + 1, rel, h, s) && Consistent(e + 5, uint64_t{rel} + count - 1, h, s);
      }
      if (ok) {
        heads = static_cast<uint16_t>(h);
        sectors = static_cast<uint16_t>(s);
        return true;
      }
    }
  return false;
}

bool OpenDisk(uint16_t drive, bool write, platform::CBlockFile& file, uint16_t& heads, uint16_t& sectors) {
  platform::PhysicalDisk disk;
  if (!platform::FindPhysicalDisk(drive, disk) || !file.Open(disk.path, write)) return false;
  heads = disk.heads;
  sectors = disk.sectors;
  if (heads == 0 && !GeometryFromTable(file, heads, sectors)) {
    heads = kDefaultHeads;
    sectors = kDefaultSectors;
  }
  return true;
}

// The byte position of the addressed sector, false when the request is
// outside the geometry, the disk or the sector.
bool Locate(const PHYS_SECTOR_REQUEST& r, uint32_t size, uint16_t heads, uint16_t sectors,
            const platform::CBlockFile& disk, uint64_t& position) {
  if (r.count != 1 || r.sector < 1 || r.sector > sectors || r.head >= heads) return false;
  if (uint32_t{r.offset} + size > kPhysSectorBytes) return false;
  const uint64_t lba = (uint64_t{r.cylinder} * heads + r.head) * sectors + (r.sector - 1u);
  position = lba * kPhysSectorBytes;
  return position + kPhysSectorBytes <= disk.Size();
}

// Opens the request's disk (for writing when `writable`) and reads the whole
// addressed sector into `sector`; false when the disk cannot be opened, the
// request lies outside it or the read fails.
bool LoadSector(const PHYS_SECTOR_REQUEST& r, uint32_t size, bool writable, platform::CBlockFile& disk,
                uint64_t& position, uint8_t (&sector)[kPhysSectorBytes]) {
  uint16_t heads = 0, sectors = 0;
  return OpenDisk(r.drive, writable, disk, heads, sectors) && Locate(r, size, heads, sectors, disk, position) &&
         disk.ReadAt(position, sector, sizeof sector);
}

}  // namespace

uint32_t CallReadPhysicalSector(const PHYS_SECTOR_REQUEST* request, void* buffer, uint32_t size) {
  if (!request || (!buffer && size)) return 0;
  platform::CBlockFile disk;
  uint64_t position = 0;
  uint8_t sector[kPhysSectorBytes];
  if (!LoadSector(*request, size, false, disk, position, sector)) return 0;
  if (size) std::memcpy(buffer, sector + request->offset, size);
  return 1;
}

uint32_t CallWritePhysicalSector(const PHYS_SECTOR_REQUEST* request, const void* buffer, uint32_t size) {
  if (!request || (!buffer && size)) return 0;
  platform::CBlockFile disk;
  uint64_t position = 0;
  uint8_t sector[kPhysSectorBytes];
  if (!LoadSector(*request, size, true, disk, position, sector)) return 0;
  if (size) std::memcpy(sector + request->offset, buffer, size);
  return disk.WriteAt(position, sector, sizeof sector) ? 1 : 0;
}

bool GetPhysicalGeometry(uint16_t drive, uint16_t& heads, uint16_t& sectorsPerTrack) {
  platform::CBlockFile disk;
  return OpenDisk(drive, false, disk, heads, sectorsPerTrack);
}

bool RequestForLba(uint16_t drive, uint64_t lba, uint16_t heads, uint16_t sectorsPerTrack,
                   PHYS_SECTOR_REQUEST& request) {
  if (heads == 0 || sectorsPerTrack == 0) return false;
  const uint64_t perCylinder = uint64_t{heads} * sectorsPerTrack;
  const uint64_t cylinder = lba / perCylinder;
  if (cylinder > 0xFFFF) return false;
  const uint64_t rest = lba % perCylinder;
  request = {drive, static_cast<uint16_t>(rest / sectorsPerTrack), static_cast<uint16_t>(cylinder),
             static_cast<uint16_t>(rest % sectorsPerTrack + 1), 1, 0};
  return true;
}

}  // namespace rudo32
