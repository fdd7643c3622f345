// The FAT16/FAT32 volume layout (the FAT file system layout: BIOS parameter
// block, FAT entries, 32-byte directory entries) over platform's volume access.
#include "tavo32/fat_volume.h"

#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>

namespace tavo32 {
namespace {

// Turns a volume's parameter block into byte positions and a cluster count, then uses that layout
// to follow cluster chains and read directories and files. ReadLayout comes first, because the
// other functions take its checked result as given. Chains are followed through NextCluster, which
// validates each link and records it in a CClusterSet, so a loop or a cross link ends as an error
// instead of an endless walk. CDirectoryReader hands out directory entries one at a time, and
// ReadFileClusters passes file data to a callback.
constexpr uint32_t kSector = platform::kVolumeSectorBytes;
// Largest cluster numbers a FAT can hold before its reserved values.
constexpr uint32_t kMaxFat16Cluster = 0xFFF6;
constexpr uint32_t kMaxFat32Cluster = 0x0FFFFFF6;

// Positioned reads only: the readers share the volume between threads.
bool ReadAt(const platform::CVolumeAccess& volume, uint64_t position, void* buffer, uint32_t size) {
  return volume.ReadAt(position, buffer, size) == int64_t{size};
}

// The areas of the parameter block, checked against the volume; false when a
// count is zero or absurd or an area lies outside the volume or the device.
bool FillAreas(const platform::CVolumeAccess& v, FatLayout& l) {
  const auto& p = v.m_devParams;
  const uint32_t spc = p.sectorsPerCluster;
  // The bit test rejects cluster sizes that are not a power of two: 6 & 5 is 4, while 8 & 7 is 0.
  if (spc == 0 || (spc & (spc - 1)) != 0 || p.reservedSectors == 0 || p.numberOfFats == 0) return false;
  const uint64_t fatSectors = l.fatType == kFat16 ? p.sectorsPerFat16 : p.sectorsPerFat32;
  // The FAT size is kept as a 32-bit byte count, so a larger one is refused before the cast below
  // could cut it.
  if (fatSectors == 0 || fatSectors * kSector > 0xFFFFFFFFu) return false;
  // ReadLayout has already refused more than 64 sectors per cluster, which keeps this product
  // within 16 bits.
  l.clusterBytes = static_cast<uint16_t>(spc * kSector);
  l.fatStart = uint64_t{p.reservedSectors} * kSector;
  l.fatBytes = static_cast<uint32_t>(fatSectors * kSector);
  const uint64_t fatsEnd = l.fatStart + uint64_t{p.numberOfFats} * l.fatBytes;
  if (l.fatType == kFat16) {
    // At most 2047 root entries pass, since 2048 * 32 = 65536 no longer fits the 16-bit size.
    if (p.rootEntries == 0 || uint32_t{p.rootEntries} * 32 > 0xFFFF) return false;
    l.rootBytes = static_cast<uint16_t>(p.rootEntries * 32);
    l.rootStart = fatsEnd;
    l.dataStart = l.rootStart + l.rootBytes;
  } else {
    l.dataStart = fatsEnd;
  }
  l.totalBytes = v.m_nTotalBytes;
  if (l.dataStart >= l.totalBytes || fatsEnd > v.m_hDevice.Size()) return false;
  const uint64_t entries = l.fatBytes / (l.fatType == kFat16 ? 2u : 4u);
  uint64_t clusters = (l.totalBytes - l.dataStart) / l.clusterBytes;
  // The first two FAT entries belong to no cluster, so a FAT describes two clusters fewer than it
  // has entries.
  clusters = std::min<uint64_t>(clusters, entries - 2);
  // Numbering starts at 2, so the highest number is the count plus 1. For FAT16, 65525 clusters
  // end at number 65526, which is 0xFFF6.
  clusters = std::min<uint64_t>(clusters, (l.fatType == kFat16 ? kMaxFat16Cluster : kMaxFat32Cluster) - 1);
  if (clusters == 0) return false;
  l.clusterCount = static_cast<uint32_t>(clusters);
  // The root check and its offset use clusterCount, dataStart and clusterBytes, so this step must
  // follow theirs.
  if (l.fatType == kFat32) {
    l.rootCluster = p.rootCluster;
    if (!IsDataCluster(l, l.rootCluster)) return false;
    l.rootStart = ClusterOffset(l, l.rootCluster);
  }
  return true;
}

}  // namespace

uint32_t ReadLayout(platform::CVolumeAccess& volume, FatLayout& layout) {
  if (!volume.m_bValid) return kErrDiskGeometry;
  if (volume.m_nFatType != kFat16 && volume.m_nFatType != kFat32) return kErrUnsupportedFat;
  // 64 KiB clusters exist on some systems but do not fit the 16-bit size.
  if (volume.m_devParams.sectorsPerCluster > 64) return kErrUnsupportedFat;
  // Built in a local copy, so the caller's layout stays untouched when a check fails.
  FatLayout l;
  l.fatType = static_cast<uint8_t>(volume.m_nFatType);
  l.serial = volume.m_mediaId.serialNumber;
  if (!FillAreas(volume, l)) return kErrDiskGeometry;
  // Capped at the cluster count, so usage figures that exceed the data area cannot give more used
  // clusters than exist.
  l.usedClusters = static_cast<uint32_t>(std::min<uint64_t>(volume.m_nUsedBytes / l.clusterBytes, l.clusterCount));
  l.sectorsPerTrack = volume.m_nSectorsPerTrack;
  l.headsTimesSectors = uint32_t{volume.m_nHeads} * volume.m_nSectorsPerTrack;
  layout = l;
  return 0;
}

// Requires n >= 2: cluster 2 lies at dataStart, and with 4096-byte clusters cluster 5 lies 12288
// bytes after it.
uint64_t ClusterOffset(const FatLayout& layout, uint32_t n) {
  return layout.dataStart + (uint64_t{n} - 2) * layout.clusterBytes;
}

// With 100 clusters the valid numbers are 2 to 101. Testing n >= 2 first keeps the unsigned
// subtraction from wrapping.
bool IsDataCluster(const FatLayout& layout, uint32_t n) { return n >= 2 && n - 2 < layout.clusterCount; }

bool IsEndOfChain(const FatLayout& layout, uint32_t value) {
  return layout.fatType == kFat16 ? value >= 0xFFF8 : value >= 0x0FFFFFF8;
}

bool IsBadCluster(const FatLayout& layout, uint32_t value) {
  return value == (layout.fatType == kFat16 ? 0xFFF7u : 0x0FFFFFF7u);
}

uint32_t ReadFatEntry(const platform::CVolumeAccess& volume, const FatLayout& layout, uint32_t n, uint32_t& value) {
  const uint32_t width = layout.fatType == kFat16 ? 2 : 4;
  if (uint64_t{n} * width + width > layout.fatBytes) return kErrFatChain;
  uint8_t bytes[4] = {};
  if (!ReadAt(volume, layout.fatStart + uint64_t{n} * width, bytes, width)) return kErrFatChain;
  value = width == 2 ? platform::GetLe16(bytes) : platform::GetLe32(bytes) & 0x0FFFFFFF;
  return 0;
}

CClusterSet::CClusterSet(const FatLayout& layout)
    : m_bSparse(false), m_bits((uint64_t{layout.clusterCount} + 2 + 63) / 64) {}

bool CClusterSet::Mark(uint32_t n) {
  if (m_bSparse) return m_sparse.insert(n).second;
  if (n / 64 >= m_bits.size()) return false;
  uint64_t& word = m_bits[n / 64];
  const uint64_t bit = uint64_t{1} << (n % 64);
  if (word & bit) return false;
  word |= bit;
  m_marked.push_back(n);
  return true;
}

void CClusterSet::Clear() {
  m_sparse.clear();
  for (uint32_t n : m_marked) m_bits[n / 64] = 0;
  m_marked.clear();
}

uint32_t NextCluster(const platform::CVolumeAccess& volume, const FatLayout& layout, uint32_t cluster, CClusterSet& visited,
                     uint32_t& next, bool& end) {
  uint32_t value = 0;
  if (uint32_t rc = ReadFatEntry(volume, layout, cluster, value)) return rc;
  end = IsEndOfChain(layout, value);
  if (end) return 0;
  if (value == 0 || IsBadCluster(layout, value) || !IsDataCluster(layout, value) || !visited.Mark(value))
    return kErrFatChain;
  next = value;
  return 0;
}

// The high half at byte 20 is used for FAT32 alone; on FAT16 those bytes are ignored.
uint32_t DirEntry::FirstCluster(const FatLayout& layout) const {
  const uint32_t low = platform::GetLe16(raw + 26);
  return layout.fatType == kFat32 ? (uint32_t{platform::GetLe16(raw + 20)} << 16) | low : low;
}

uint32_t DirEntry::Size() const { return platform::GetLe32(raw + 28); }

bool DirEntry::IsDotEntry() const {
  return std::memcmp(raw, ".       ", 8) == 0 || std::memcmp(raw, "..      ", 8) == 0;
}

// Drops the space padding of both parts: "README  " and "TXT" give README.TXT, and an empty
// extension gives no dot.
std::string DirEntry::ShortName() const {
  auto trimmed = [](const uint8_t* p, std::size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  std::string name = trimmed(raw, 8);
  if (!name.empty() && name[0] == 0x05) name[0] = static_cast<char>(0xE5);  // an E5h first byte, stored as 05h
  const std::string ext = trimmed(raw + 8, 3);
  return ext.empty() ? name : name + "." + ext;
}

// On FAT16, cluster 0 selects the fixed root area. On FAT32 the root is an ordinary chain, so its
// real first cluster has to be passed; 0 fails in Fill.
CDirectoryReader::CDirectoryReader(platform::CVolumeAccess& volume, const FatLayout& layout, uint32_t firstCluster,
                                   CClusterSet& visited)
    : m_volume(volume), m_layout(layout), m_visited(visited), m_nCluster(firstCluster),
      m_bRoot16(firstCluster == 0 && layout.fatType == kFat16) {}

// Loads the next block: the entire FAT16 root in one piece, or one cluster of a chain. Reaching
// the end sets m_bEnd and returns 0, so it is not an error.
uint32_t CDirectoryReader::Fill() {
  m_nUsed = 0;
  m_block.clear();
  if (m_bRoot16) {
    if (m_bStarted) return m_bEnd = true, 0;
    m_bStarted = true;
    m_block.resize(m_layout.rootBytes);
    return ReadAt(m_volume, m_layout.rootStart, m_block.data(), m_layout.rootBytes) ? 0 : kErrFatChain;
  }
  if (!m_bStarted) {
    m_bStarted = true;
    // The start is marked like any later cluster, so a chain leading back to it, or a second
    // directory claiming it with the same set, is refused.
    if (!IsDataCluster(m_layout, m_nCluster) || !m_visited.Mark(m_nCluster)) return kErrFatChain;
  } else {
    bool end = false;
    if (uint32_t rc = NextCluster(m_volume, m_layout, m_nCluster, m_visited, m_nCluster, end)) return rc;
    if (end) return m_bEnd = true, 0;
  }
  m_block.resize(m_layout.clusterBytes);
  ++m_nClusters;
  return ReadAt(m_volume, ClusterOffset(m_layout, m_nCluster), m_block.data(), m_layout.clusterBytes) ? 0
                                                                                                      : kErrFatChain;
}

// Returns raw 32-byte slots without judging them: free, deleted and long-name slots come through
// too, and `done` is set when the chain or root area runs out.
uint32_t CDirectoryReader::Next(DirEntry& entry, bool& done) {
  done = false;
  if (!m_bEnd && m_nUsed >= m_block.size()) {
    if (uint32_t rc = Fill()) return rc;
  }
  if (m_bEnd) return done = true, 0;
  std::memcpy(entry.raw, m_block.data() + m_nUsed, 32);
  m_nUsed += 32;
  return 0;
}

uint32_t ReadFileClusters(const platform::CVolumeAccess& volume, const FatLayout& layout, uint32_t firstCluster,
                          uint32_t size, CClusterSet& files,
                          const std::function<uint32_t(const uint8_t*, uint32_t)>& sink, bool& damaged) {
  damaged = false;
  files.Clear();
  if (size == 0 || firstCluster == 0) return 0;
  if (!IsDataCluster(layout, firstCluster) || !files.Mark(firstCluster)) return damaged = true, 0;
  std::vector<uint8_t> piece(layout.clusterBytes);
  uint32_t cluster = firstCluster;
  uint32_t left = size;
  while (left > 0) {
    const uint32_t want = std::min<uint32_t>(left, layout.clusterBytes);
    const int64_t got = volume.ReadAt(ClusterOffset(layout, cluster), piece.data(), want);
    if (got > 0)
      if (uint32_t rc = sink(piece.data(), static_cast<uint32_t>(got))) return rc;
    if (got != int64_t{want}) return damaged = true, 0;
    left -= want;
    if (left == 0) break;
    bool end = false;
    if (NextCluster(volume, layout, cluster, files, cluster, end) != 0 || end) return damaged = true, 0;
  }
  return 0;
}

CFileClusterReader::CFileClusterReader(const platform::CVolumeAccess& volume, const FatLayout& layout,
                                       uint32_t firstCluster, uint32_t size, CClusterSet& visited)
    : m_volume(volume), m_layout(layout), m_visited(visited), m_nNext(firstCluster), m_nLeft(size) {
  m_visited.Clear();
}

std::size_t CFileClusterReader::Read(uint8_t* out, std::size_t n) {
  if (m_nUsed == m_nHave) {
    if (m_bFinished || m_nLeft == 0) return 0;
    if (!m_bStarted) {
      m_bStarted = true;
      if (!IsDataCluster(m_layout, m_nNext) || !m_visited.Mark(m_nNext))
        return m_bDamaged = m_bFinished = true, 0;
    } else {
      bool end = false;
      if (NextCluster(m_volume, m_layout, m_nNext, m_visited, m_nNext, end) != 0 || end)
        return m_bDamaged = m_bFinished = true, 0;
    }
    const uint32_t want = std::min<uint32_t>(m_nLeft, m_layout.clusterBytes);
    m_cluster.resize(want);
    const int64_t got = m_volume.ReadAt(ClusterOffset(m_layout, m_nNext), m_cluster.data(), want);
    m_nHave = got > 0 ? static_cast<std::size_t>(got) : 0;
    m_nUsed = 0;
    m_nLeft -= want;
    ++m_nClusters;
    if (got != int64_t{want}) m_bDamaged = m_bFinished = true;
    if (m_hook && m_hook(want) != 0) {
      m_bFinished = true;
      m_nHave = m_nUsed = 0;
      return 0;
    }
    if (m_nHave == 0) return 0;
  }
  const std::size_t k = std::min(n, m_nHave - m_nUsed);
  std::copy_n(m_cluster.data() + m_nUsed, k, out);
  m_nUsed += k;
  return k;
}

}  // namespace tavo32
