// Finding a volume's partition on the physical disks by the volume's serial
// number, through the physical-sector library: the master boot record and
// the extended boot records of every disk (the PC partition table: four
// 16-byte entries at byte 446 of each table sector, 55h AAh at 510), and the
// volume boot sector of each FAT16 or FAT32 entry.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tavo32 {

struct PartitionInfo {
  uint16_t biosDrive = 0;
  uint32_t serial = 0;
  char label[11] = {};
  uint8_t fileSystemType = 0;  // 1 FAT16, 2 FAT32
  std::array<uint8_t, 16> entry{};
  uint8_t entryIndex = 0;      // 0 to 3 in its table sector
  std::array<uint8_t, 446> masterBootCode{};
  std::array<uint8_t, 448> bootCode{};  // FAT16: bytes 62..509; FAT32: the first 418 are bytes 90..507
  uint16_t bootCodeBytes = 0;           // 448 or 418
  // Where the entry's table sector and the partition's first sector lie.
  uint64_t tableLba = 0;
  uint64_t partitionLba = 0;

  uint8_t BootIndicator() const { return entry[0]; }
};

// Scans BIOS drives 80h upward until one cannot be read. True with `info`
// filled when a FAT16 (06h, 0Eh) or FAT32 (0Bh, 0Ch) partition whose boot
// sector carries `serial` is found; extended partitions (05h, 0Fh) are
// followed into their extended boot records. A table that loops or nests
// deeper than 64 levels ends that disk's scan.
bool LocatePartition(uint32_t serial, PartitionInfo& info);

}  // namespace tavo32
