// Making a drive image: the compacting walk over a volume's directories and
// the writer of the image's records, for a disk file, Data Format 1 on a
// disc (the same bytes into one disc file) and Data Format 2 (the data area
// as a raw stream on the disc), over as many discs as the sink gives.
#pragma once

#include "tavo32/drive_image.h"
#include "tavo32/fat_volume.h"
#include "tavo32/partition.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace tavo32 {

// One file met by the walk, in ordinal order.
struct ImageFileEntry {
  uint32_t ordinal = 0;
  uint32_t firstCluster = 0;
  uint32_t size = 0;
  std::string path;  // "\DIR\NAME.EXT" from the root
};

// The directories as the image holds them (new cluster numbers, deleted
// entries left out) and the files in walk order.
struct CompactedVolume {
  std::vector<uint8_t> dirArea;
  std::vector<uint8_t> fatArea;
  std::vector<ImageFileEntry> files;
  uint64_t fileBytes = 0;
  uint32_t lastCluster = 0;          // the last new directory cluster given out
  uint32_t directoryClustersRead = 0;
  std::vector<std::string> leftOut;  // paths of the work-file entries left out
};

// The walk: depth first, a subdirectory numbered when met and walked at
// once. 0, kErrFatChain for any chain fault (a free or bad cluster, a loop,
// a cluster outside the volume, a directory reached twice), or
// kErrUnsupportedFat when ordinals or cluster numbers pass 16 bits.
uint32_t CompactVolume(platform::CVolumeAccess& volume, const FatLayout& layout, CompactedVolume& out);

// The DIMG record of a volume before its files are stored.
ImageVolumeRecord MakeVolumeRecord(const platform::CVolumeAccess& volume, const FatLayout& layout,
                                   const CompactedVolume& compacted, const PartitionInfo* partition);

// Where the writer's bytes go.
class IImageSink {
 public:
  virtual ~IImageSink() = default;
  // The image file's bytes, in order.
  virtual uint32_t WriteFile(const uint8_t* data, std::size_t size) = 0;
  // The data area's bytes: into the file, or in link mode the disc's raw
  // data area stream.
  virtual uint32_t WriteData(const uint8_t* data, std::size_t size) { return WriteFile(data, size); }
  virtual bool LinkMode() const { return false; }
  virtual bool OnDisc() const { return false; }
  // Stored bytes that still fit on this disc when `reserve` bytes of records
  // must follow them.
  virtual uint64_t DataRoom(uint64_t /*reserve*/) { return std::numeric_limits<uint64_t>::max(); }
  // Link mode: ends this disc's data area and tells where it lies.
  virtual uint32_t CloseDataArea(DataAreaRecord& /*area*/, std::vector<uint32_t>& /*links*/) { return 0; }
  // This disc's image file is complete: go on with disc `next` (0, or a
  // code such as 201 when no disc comes). A disk file has no next disc.
  virtual uint32_t NextDisc(uint16_t /*next*/) { return 2; }
};

struct ImageWriteOptions {
  uint16_t compressionLevel = 1;  // 1 raw, 3 implode with 1024, 4 with 2048
  std::string description;
  PackedTime backupTime;
};

class CImageWriter {
 public:
  CImageWriter(IImageSink& sink, const ImageWriteOptions& options, const ImageVolumeRecord& volume,
               const CompactedVolume& compacted, const PartitionInfo* partition);
  // Stores one file from the volume (raw or imploded) and records it.
  uint32_t StoreFile(platform::CVolumeAccess& volume, const FatLayout& layout, const ImageFileEntry& file,
                     CClusterSet& clusters);
  // Stores a file from bytes in memory (tests, and files not on a volume).
  uint32_t StoreBytes(const ImageFileEntry& file, const uint8_t* data, std::size_t size);
  // Writes the records of the last disc.
  uint32_t Finish();

  // Called after each cluster a file's data is read from; a nonzero result
  // (201 when the person cancelled) ends the store with that code.
  void SetProgress(std::function<uint32_t(uint32_t bytes)> progress) { m_progress = std::move(progress); }

  const std::vector<ImageFileRecord>& Records() const { return m_records; }
  uint16_t DiscNumber() const { return m_nDisc; }

  // Internal: one piece of stored bytes of the file in progress.
  uint32_t WriteStored(const uint8_t* data, std::size_t size);

 private:
  template <typename Pull>
  uint32_t Store(const ImageFileEntry& file, Pull&& pull);
  uint32_t WriteTrailer(bool lastDisc);
  uint64_t TrailerBytes() const;

  IImageSink& m_sink;
  ImageWriteOptions m_options;
  ImageVolumeRecord m_volume;
  const CompactedVolume& m_compacted;
  const PartitionInfo* m_pPartition;
  std::vector<ImageFileRecord> m_records;
  ImageFileRecord m_current;
  bool m_bInFile = false;
  uint16_t m_nDisc = 1;
  uint64_t m_nDataOffset = 0;  // stored bytes on this disc so far
  uint32_t m_nFailure = 0;
  std::function<uint32_t(uint32_t)> m_progress;
};

// Images a whole volume into a disk file: the walk, every file, the
// records. The file is written beside `hostPath` and renamed over it only
// when complete. 0 or a code (26/29/411 from the volume, 9 or 11 for the
// file).
uint32_t WriteImageFile(const std::string& hostPath, platform::CVolumeAccess& volume, const FatLayout& layout,
                        const PartitionInfo* partition, const ImageWriteOptions& options);

}  // namespace tavo32
