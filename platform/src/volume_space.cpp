// Free and used space of a FAT volume, counted from its first FAT (the
// file allocation table of the FAT16/FAT32 layout): what the system's free
// space query answers for a mounted volume.
#include "platform/byte_order.h"
#include "platform/volume_access.h"

#include <algorithm>
#include <vector>

namespace platform {

bool CountFatSpace(const CBlockFile& device, const DEVICEPARAMS& p, uint32_t fatType, uint64_t& freeBytes,
                   uint64_t& usedBytes) {
  freeBytes = usedBytes = 0;
  if (fatType != 1 && fatType != 2) return false;
  const uint32_t spc = p.sectorsPerCluster;
  if (spc == 0 || (spc & (spc - 1)) != 0 || p.numberOfFats == 0 || p.reservedSectors == 0) return false;
  const uint64_t total = p.totalSectors16 ? p.totalSectors16 : p.totalSectors32;
  const uint64_t fatSectors = fatType == 1 ? p.sectorsPerFat16 : p.sectorsPerFat32;
  const uint64_t rootSectors = fatType == 1 ? (uint64_t{p.rootEntries} * 32 + 511) / 512 : 0;
  const uint64_t dataStart = p.reservedSectors + p.numberOfFats * fatSectors + rootSectors;
  if (fatSectors == 0 || dataStart >= total) return false;
  const unsigned entryBytes = fatType == 1 ? 2 : 4;
  // Clusters 2 .. count+1, but never more than the FAT has entries for.
  uint64_t clusters = (total - dataStart) / spc;
  clusters = std::min<uint64_t>(clusters, fatSectors * 512 / entryBytes - 2);
  const uint64_t fatStart = uint64_t{p.reservedSectors} * 512;
  std::vector<uint8_t> chunk(65536);
  uint64_t freeClusters = 0;
  for (uint64_t n = 2; n < clusters + 2;) {
    const uint64_t count = std::min<uint64_t>(clusters + 2 - n, chunk.size() / entryBytes);
    if (!device.ReadAt(fatStart + n * entryBytes, chunk.data(), count * entryBytes)) return false;
    for (uint64_t i = 0; i < count; ++i) {
      const uint32_t v = entryBytes == 2 ? GetLe16(&chunk[i * 2]) : GetLe32(&chunk[i * 4]) & 0x0FFFFFFF;
      if (v == 0) ++freeClusters;
    }
    n += count;
  }
  const uint64_t clusterBytes = uint64_t{spc} * 512;
  freeBytes = freeClusters * clusterBytes;
  usedBytes = (clusters - freeClusters) * clusterBytes;
  return true;
}

}  // namespace platform
