// The physical-sector library: one 512-byte sector of a physical hard disk,
// addressed by BIOS drive number, cylinder, head and sector as a partition
// table entry addresses it.
//
// The disks are the physical disks of the settings (platform/block_device.h):
// BIOS drive 80h is the first entry of [Disks], a whole-disk device or a
// disk image. Cylinder, head and sector become a sector number with the
// disk's geometry: the one the settings give, else the one the disk's own
// partition table entries were written with (heads = an entry's end head +
// 1, sectors per track = its end sector), else 255 heads x 63 sectors.
#pragma once

#include <cstdint>

namespace rudo32 {

// Six 16-bit words, in this order.
struct PHYS_SECTOR_REQUEST {
  uint16_t drive;     // BIOS drive number, 80h for the first hard disk
  uint16_t head;
  uint16_t cylinder;  // the whole cylinder number (10 bits in a table entry)
  uint16_t sector;    // 1 to the sectors per track
  uint16_t count;     // sectors; always 1
  uint16_t offset;    // byte offset inside the sector where the transfer starts
};

inline constexpr uint32_t kPhysSectorBytes = 512;

// Copies `size` bytes of the addressed sector from the request's offset into
// `buffer`. Nonzero on success; 0 for a drive with no disk, an address
// outside the disk or the geometry, a count other than 1, or an offset and
// size that pass the end of the sector.
uint32_t CallReadPhysicalSector(const PHYS_SECTOR_REQUEST* request, void* buffer, uint32_t size);

// Replaces `size` bytes of the addressed sector from the request's offset
// with `buffer` and keeps the rest of the sector (read, merge, write).
// Nonzero on success, 0 as for the read or when the disk cannot be written.
uint32_t CallWritePhysicalSector(const PHYS_SECTOR_REQUEST* request, const void* buffer, uint32_t size);

// The geometry the two calls use for a disk; false when there is no disk.
bool GetPhysicalGeometry(uint16_t drive, uint16_t& heads, uint16_t& sectorsPerTrack);

// The request that addresses sector `lba` of a disk with that geometry
// (cylinder, head, sector, count 1, offset 0); false when the cylinder does
// not fit 16 bits.
bool RequestForLba(uint16_t drive, uint64_t lba, uint16_t heads, uint16_t sectorsPerTrack,
                   PHYS_SECTOR_REQUEST& request);

}  // namespace rudo32
