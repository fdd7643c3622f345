// Partition search over the PC partition table (MBR and extended boot
// records) through the physical-sector calls.
//
// An entry's first sector is addressed by its start cylinder, head and
// sector as the table gives them. Disks beyond 8 GB carry the placeholder
// 1023/254/63 (or /255/63) for addresses C/H/S cannot express; such an
// entry is addressed by its relative start sector instead, made absolute
// the way the table defines it (from the table sector for a logical drive,
// from the first extended partition for the next extended boot record), and
// turned into cylinder, head and sector with the disk's geometry.
#include "tavo32/partition.h"

#include "platform/byte_order.h"
#include "rudo32/phys_sector.h"

#include <cstring>
#include <set>

namespace tavo32 {
namespace {

constexpr int kMaxTableDepth = 64;
// Table sectors read per disk at most (a crafted table can branch).
constexpr std::size_t kMaxTables = 256;

struct Disk {
  uint16_t drive;
  uint16_t heads;
  uint16_t sectors;
  std::set<uint64_t> tables;  // table sectors met, against loops
};

struct Chs {
  uint32_t cylinder, head, sector;
};

Chs StartChs(const uint8_t* e) { return {uint32_t{e[3]} | ((uint32_t{e[2]} & 0xC0) << 2), e[1], e[2] & 0x3Fu}; }
Chs EndChs(const uint8_t* e) { return {uint32_t{e[7]} | ((uint32_t{e[6]} & 0xC0) << 2), e[5], e[6] & 0x3Fu}; }

bool IsPlaceholder(const Chs& c) { return c.cylinder == 1023 && c.head >= 254 && c.sector == 63; }

bool ReadSector(const Disk& d, const Chs& c, uint8_t* out) {
  rudo32::PHYS_SECTOR_REQUEST r{d.drive, static_cast<uint16_t>(c.head), static_cast<uint16_t>(c.cylinder),
                                static_cast<uint16_t>(c.sector), 1, 0};
  return rudo32::CallReadPhysicalSector(&r, out, 512) != 0;
}

uint64_t LbaOf(const Disk& d, const Chs& c) {
  return (uint64_t{c.cylinder} * d.heads + c.head) * d.sectors + (c.sector ? c.sector - 1 : 0);
}

bool ChsOfLba(const Disk& d, uint64_t lba, Chs& c) {
  rudo32::PHYS_SECTOR_REQUEST r{};
  if (!rudo32::RequestForLba(d.drive, lba, d.heads, d.sectors, r)) return false;
  c = {r.cylinder, r.head, r.sector};
  return true;
}

bool Matches(const uint8_t* sector, uint8_t type, uint32_t serial, uint8_t& fatType) {
  if ((type == 0x06 || type == 0x0E) && std::memcmp(sector + 54, "FAT16   ", 8) == 0 &&
      platform::GetLe32(sector + 39) == serial)
    return fatType = 1, true;
  if ((type == 0x0B || type == 0x0C) && std::memcmp(sector + 82, "FAT32   ", 8) == 0 &&
      platform::GetLe32(sector + 67) == serial)
    return fatType = 2, true;
  return false;
}

void Fill(const Disk& d, const uint8_t* table, int index, const uint8_t* boot, uint8_t fatType, uint64_t tableLba,
          uint64_t partLba, PartitionInfo& info) {
  info = {};
  info.biosDrive = d.drive;
  std::memcpy(info.entry.data(), table + 446 + 16 * index, 16);
  info.entryIndex = static_cast<uint8_t>(index);
  std::memcpy(info.masterBootCode.data(), table, 446);
  info.fileSystemType = fatType;
  info.serial = platform::GetLe32(boot + (fatType == 1 ? 39 : 67));
  std::memcpy(info.label, boot + (fatType == 1 ? 43 : 71), 11);
  info.bootCodeBytes = fatType == 1 ? 448 : 418;
  std::memcpy(info.bootCode.data(), boot + (fatType == 1 ? 62 : 90), info.bootCodeBytes);
  info.tableLba = tableLba;
  info.partitionLba = partLba;
}

// Scans one table sector. `tableLba` is where it lies, `extendedBase` the
// first extended partition's start (0 in the master boot record).
bool ScanTable(Disk& d, const uint8_t* table, uint64_t tableLba, uint64_t extendedBase, int depth, uint32_t serial,
               PartitionInfo& info) {
  if (depth > kMaxTableDepth) return false;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = table + 446 + 16 * i;
    const uint8_t type = e[4];
    if (type == 0x00) return false;  // an empty entry ends this table
    const Chs start = StartChs(e);
    const Chs end = EndChs(e);
    const bool extended = type == 0x05 || type == 0x0F;
    Chs at = start;
    uint64_t lba = 0;
    if (IsPlaceholder(start)) {
      // Beyond what C/H/S can address: the relative start sector.
      const uint32_t rel = platform::GetLe32(e + 8);
      if (rel == 0 || platform::GetLe32(e + 12) == 0) continue;
      lba = (extended && depth > 0 ? extendedBase : tableLba) + rel;
      if (!ChsOfLba(d, lba, at)) continue;
    } else {
      if (start.cylinder == end.cylinder || start.cylinder >= 1024 || start.head >= 256) continue;
      lba = LbaOf(d, start);
    }
    uint8_t sector[512];
    if (!ReadSector(d, at, sector)) continue;
    uint8_t fatType = 0;
    if (Matches(sector, type, serial, fatType)) {
      Fill(d, table, i, sector, fatType, tableLba, lba, info);
      return true;
    }
    if (extended && sector[510] == 0x55 && sector[511] == 0xAA && d.tables.size() < kMaxTables &&
        d.tables.insert(lba).second &&
        ScanTable(d, sector, lba, depth == 0 ? lba : extendedBase, depth + 1, serial, info))
      return true;
  }
  return false;
}

}  // namespace

bool LocatePartition(uint32_t serial, PartitionInfo& info) {
  for (uint32_t drive = 0x80; drive <= 0xFF; ++drive) {
    Disk d{static_cast<uint16_t>(drive), 0, 0, {}};
    uint8_t mbr[512];
    const rudo32::PHYS_SECTOR_REQUEST r{d.drive, 0, 0, 1, 1, 0};
    if (rudo32::CallReadPhysicalSector(&r, mbr, 512) == 0) return false;
    if (!rudo32::GetPhysicalGeometry(d.drive, d.heads, d.sectors)) return false;
    d.tables.insert(0);
    if (ScanTable(d, mbr, 0, 0, 0, serial, info)) return true;
  }
  return false;
}

}  // namespace tavo32
