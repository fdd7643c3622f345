// What the drive image knows of a FAT16 or FAT32 volume: where its tables
// and areas lie (from the BIOS parameter block), how a cluster chain is
// followed and which FAT values are errors, what a directory entry holds,
// and reading a file's clusters. All byte positions are offsets from the
// volume's first sector, as platform::CVolumeAccess addresses it.
//
// Every reader is bounded by the volume: a chain that loops, leaves the
// volume, or runs through a free or bad cluster stops with code 29, never
// with a hang, and no allocation grows beyond what the volume's own FAT
// describes.
#pragma once

#include "platform/volume_access.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace tavo32 {

// The system's codes for volume and FAT faults.
enum : uint32_t {
  kErrDiskGeometry = 26,     // "Failed to get disk geometry information."
  kErrFatChain = 29,         // "File Allocation Table (FAT) Error!\n Please Run ScanDisk ..."
  kErrUnsupportedFat = 411,  // "The source format is not supported in this version."
};

inline constexpr uint8_t kFat16 = 1;
inline constexpr uint8_t kFat32 = 2;

struct FatLayout {
  uint8_t fatType = 0;          // kFat16 or kFat32
  uint32_t serial = 0;
  uint16_t clusterBytes = 0;    // sectors per cluster x 512
  uint64_t fatStart = 0;        // the first FAT
  uint32_t fatBytes = 0;        // one FAT
  uint64_t rootStart = 0;
  uint16_t rootBytes = 0;       // FAT16: root entries x 32; FAT32: 0
  uint32_t rootCluster = 0;     // FAT32: the root directory's first cluster; FAT16: 0
  uint64_t dataStart = 0;       // cluster 2
  uint32_t usedClusters = 0;    // used bytes / clusterBytes
  uint16_t sectorsPerTrack = 0;
  uint32_t headsTimesSectors = 0;
  // Bounds the readers keep to: data clusters are 2 .. clusterCount + 1.
  uint32_t clusterCount = 0;
  uint64_t totalBytes = 0;
};

// The layout of an opened volume: 0, kErrDiskGeometry when the volume is not
// open or its parameter block is unusable (zero or absurd counts, areas
// outside the volume, clusters above 32768 bytes), kErrUnsupportedFat when it
// is neither FAT16 nor FAT32.
uint32_t ReadLayout(platform::CVolumeAccess& volume, FatLayout& layout);

uint64_t ClusterOffset(const FatLayout& layout, uint32_t n);
bool IsDataCluster(const FatLayout& layout, uint32_t n);
bool IsEndOfChain(const FatLayout& layout, uint32_t value);
bool IsBadCluster(const FatLayout& layout, uint32_t value);

// The FAT entry of cluster n (FAT32 masked to 28 bits): 0, or kErrFatChain
// when n has no entry in the FAT or the entry cannot be read.
uint32_t ReadFatEntry(const platform::CVolumeAccess& volume, const FatLayout& layout, uint32_t n, uint32_t& value);

// A set of clusters, sized by the volume's cluster count, that forgets only
// what was marked since the last Clear (so reusing it per file stays cheap).
// A sparse set (default-constructed) holds only what is marked, for the
// chain of one file whatever the volume's size.
class CClusterSet {
 public:
  CClusterSet() = default;
  explicit CClusterSet(const FatLayout& layout);
  // False when n was marked already.
  bool Mark(uint32_t n);
  void Clear();

 private:
  bool m_bSparse = true;
  std::vector<uint64_t> m_bits;
  std::vector<uint32_t> m_marked;
  std::unordered_set<uint32_t> m_sparse;
};

// The next cluster of a chain after `cluster`: 0 with `next` set, or with
// `end` at the end of the chain; kErrFatChain for a free or bad cluster, a
// value outside the data clusters, or a cluster the chain met before (a
// loop; `visited` keeps the chain's clusters).
uint32_t NextCluster(const platform::CVolumeAccess& volume, const FatLayout& layout, uint32_t cluster, CClusterSet& visited,
                     uint32_t& next, bool& end);

// The standard 32-byte directory entry.
struct DirEntry {
  uint8_t raw[32] = {};

  std::string Name8() const { return std::string(reinterpret_cast<const char*>(raw), 8); }
  uint8_t Attributes() const { return raw[11]; }
  uint32_t FirstCluster(const FatLayout& layout) const;
  uint32_t Size() const;
  bool IsEnd() const { return raw[0] == 0x00; }
  bool IsDeleted() const { return raw[0] == 0xE5; }
  bool IsDotEntry() const;  // "." or ".." followed by blanks
  bool IsLongName() const { return raw[11] == 0x0F; }
  bool IsVolumeLabel() const { return raw[11] == 0x08; }
  bool IsDirectory() const { return !IsLongName() && (raw[11] & 0x10) != 0; }
  // "NAME.EXT" from the 8.3 fields (blanks dropped).
  std::string ShortName() const;
};

// Reads one directory's entries in order: the FAT16 root as its fixed
// region, every other directory cluster by cluster through the FAT.
class CDirectoryReader {
 public:
  // `firstCluster` 0 means the FAT16 root region; `visited` is shared by the
  // whole walk so that a directory reached twice (a loop through
  // subdirectories) is refused.
  CDirectoryReader(platform::CVolumeAccess& volume, const FatLayout& layout, uint32_t firstCluster,
                   CClusterSet& visited);
  // The next entry, or `done` after the directory's last slot. 0 or
  // kErrFatChain (a chain fault, or a read that fails).
  uint32_t Next(DirEntry& entry, bool& done);
  // Clusters of the directory read so far (the FAT16 root counts none).
  uint32_t ClustersRead() const { return m_nClusters; }

 private:
  uint32_t Fill();

  platform::CVolumeAccess& m_volume;
  const FatLayout& m_layout;
  CClusterSet& m_visited;
  uint32_t m_nCluster;
  bool m_bRoot16;
  bool m_bStarted = false;
  bool m_bEnd = false;
  std::vector<uint8_t> m_block;
  std::size_t m_nUsed = 0;
  uint32_t m_nClusters = 0;
};

// Reads a file's data from its first cluster until `size` bytes, in pieces
// of at most one cluster, handing each to `sink` (whose nonzero result ends
// the read and is returned). `damaged` is set when the clusters gave fewer
// bytes than the size: a short read, or a chain that ends, loops or faults
// before the size; what was read is delivered. `files` is a set reused
// between files.
uint32_t ReadFileClusters(const platform::CVolumeAccess& volume, const FatLayout& layout, uint32_t firstCluster,
                          uint32_t size, CClusterSet& files,
                          const std::function<uint32_t(const uint8_t*, uint32_t)>& sink, bool& damaged);

// A file's bytes pulled from its chain one cluster at a time, with the same
// faults as ReadFileClusters (what was read before a fault is delivered,
// then the file ends and Damaged() says so). The volume is read without
// moving its position, so readers on several threads may share it.
class CFileClusterReader {
 public:
  // `visited` is cleared first and keeps the chain's clusters.
  CFileClusterReader(const platform::CVolumeAccess& volume, const FatLayout& layout, uint32_t firstCluster,
                     uint32_t size, CClusterSet& visited);
  // Up to `n` bytes, at most the rest of the current cluster; 0 at the end
  // of the file, after a fault, or once the hook stopped the reads.
  std::size_t Read(uint8_t* out, std::size_t n);
  bool Damaged() const { return m_bDamaged; }
  uint32_t ClustersRead() const { return m_nClusters; }
  // Called after each cluster read with the bytes asked of it; a nonzero
  // result ends the file there (the read's bytes are not delivered).
  void SetClusterHook(std::function<uint32_t(uint32_t bytes)> hook) { m_hook = std::move(hook); }

 private:
  const platform::CVolumeAccess& m_volume;
  const FatLayout& m_layout;
  CClusterSet& m_visited;
  std::vector<uint8_t> m_cluster;
  std::size_t m_nHave = 0, m_nUsed = 0;
  uint32_t m_nNext, m_nLeft;
  uint32_t m_nClusters = 0;
  bool m_bStarted = false, m_bFinished = false, m_bDamaged = false;
  std::function<uint32_t(uint32_t)> m_hook;
};

}  // namespace tavo32
