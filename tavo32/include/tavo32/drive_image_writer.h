// Making a drive image: the compacting walk over a volume's directories and
// the writer of the image's records, for a disk file, Data Format 1 on a
// disc (the same bytes into one disc file) and Data Format 2 (the data area
// as a raw stream on the disc), over as many discs as the sink gives.
#pragma once

#include "platform/block_device.h"
#include "tavo32/compress_ahead.h"
#include "tavo32/drive_image.h"
#include "tavo32/fat_volume.h"
#include "tavo32/partition.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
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

// Bytes laid out at any offset and read back in order at the end: in
// memory, or spooled through a work file (created when missing, held
// exclusively while in use, emptied, and removed when the area is), so that
// the memory a backup holds does not grow with the volume. Unwritten bytes
// are zero.
class CImageArea {
 public:
  CImageArea() = default;
  ~CImageArea();
  CImageArea(const CImageArea&) = delete;
  CImageArea& operator=(const CImageArea&) = delete;

  // From now on through the work file at `hostPath`: 0, or 9 when it does
  // not open or another run holds it.
  uint32_t Spool(const std::string& hostPath);
  bool Spooled() const { return !m_strPath.empty(); }
  const std::string& Path() const { return m_strPath; }
  // Closes and deletes the work file (a deletion that fails is ignored).
  void Remove();
  // Empty and in memory again.
  void Clear();

  // 0, or 11 once a work-file transfer failed.
  uint32_t Write(uint64_t offset, const uint8_t* data, std::size_t size);
  // The area is at least `size` bytes (zeros).
  void Extend(uint64_t size);
  uint64_t size() const { return m_nSize; }
  // The in-memory bytes (empty when spooled).
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }
  // Hands the first `size` bytes to `sink` in pieces: 0, 11, or the sink's code.
  uint32_t CopyTo(uint64_t size, const std::function<uint32_t(const uint8_t*, std::size_t)>& sink);
  uint32_t Flush();

 private:
  static constexpr std::size_t kWindowBytes = 64 * 1024;
  static constexpr std::size_t kWindows = 8;
  struct Window {
    uint64_t start = 0;
    std::size_t length = 0;  // bytes of the window that belong in the file
    uint64_t age = 0;
    bool used = false, dirty = false;
    std::vector<uint8_t> bytes;
  };
  Window* WindowAt(uint64_t start);
  void WriteBack(Window& w);

  std::vector<uint8_t> m_bytes;
  uint64_t m_nSize = 0;
  std::string m_strPath;
  platform::CBlockFile m_lock;
  std::fstream m_file;
  std::vector<Window> m_windows;
  uint64_t m_nClock = 0;
  uint64_t m_nFileEnd = 0;
  uint32_t m_nFailure = 0;
};

// The three work files of an image backup, by where the run names them.
struct ImageWorkFiles {
  std::string fileTable, dirArea, fatArea;  // host paths; empty: in memory
};

// The directories as the image holds them (new cluster numbers, deleted
// entries left out) and the files in walk order.
struct CompactedVolume {
  CImageArea dirArea;
  CImageArea fatArea;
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
// The same with the directory and FAT areas spooled through work files
// (`work.dirArea`, `work.fatArea`; 9 when one does not open).
uint32_t CompactVolume(platform::CVolumeAccess& volume, const FatLayout& layout, CompactedVolume& out,
                       const ImageWorkFiles& work);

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
  // Threads compressing at levels 3 and 4: files compressed ahead and large
  // files in pieces; the image's bytes are the same for any number.
  unsigned threads = 1;
  std::string fileTablePath;  // the file table's work file; empty: in memory
};

class CImageWriter {
 public:
  CImageWriter(IImageSink& sink, const ImageWriteOptions& options, const ImageVolumeRecord& volume,
               CompactedVolume& compacted, const PartitionInfo* partition);
  ~CImageWriter();
  CImageWriter(const CImageWriter&) = delete;
  CImageWriter& operator=(const CImageWriter&) = delete;
  // Stores one file from the volume (raw or imploded) and records it.
  uint32_t StoreFile(platform::CVolumeAccess& volume, const FatLayout& layout, const ImageFileEntry& file,
                     CClusterSet& clusters);
  // Stores a file from bytes in memory (tests, and files not on a volume).
  uint32_t StoreBytes(const ImageFileEntry& file, const uint8_t* data, std::size_t size);
  // Writes the records of the last disc.
  uint32_t Finish();
  // 0, or 9 when the file table's work file does not open.
  uint32_t Open();
  // From now on the files of `files` (in ordinal order, each stored with
  // StoreFile in that order) are compressed ahead on the option's threads.
  void CompressAhead(const platform::CVolumeAccess& volume, const FatLayout& layout,
                     const std::vector<ImageFileEntry>& files);

  // Called after each cluster a file's data is read from; a nonzero result
  // (201 when the person cancelled) ends the store with that code.
  void SetProgress(std::function<uint32_t(uint32_t bytes)> progress) { m_progress = std::move(progress); }

  // The record of the file stored last.
  const ImageFileRecord& LastRecord() const { return m_last; }
  uint32_t RecordCount() const { return m_nRecords; }
  uint16_t DiscNumber() const { return m_nDisc; }

  // Internal: one piece of stored bytes of the file in progress.
  uint32_t WriteStored(const uint8_t* data, std::size_t size);

 private:
  template <typename Pull>
  uint32_t Store(const ImageFileEntry& file, Pull&& pull);
  uint32_t StoreAhead(const ImageFileEntry& file, const CompressedAhead& ahead);
  void StartRecord(const ImageFileEntry& file);
  uint32_t EndRecord(const ImageFileEntry& file, bool damaged);
  // Puts a record into the file table at `index` (0-based).
  uint32_t PutRecord(uint32_t index, const ImageFileRecord& record);
  uint32_t WriteTrailer(bool lastDisc, uint32_t records);
  uint64_t TrailerBytes() const;

  IImageSink& m_sink;
  ImageWriteOptions m_options;
  ImageVolumeRecord m_volume;
  CompactedVolume& m_compacted;
  const PartitionInfo* m_pPartition;
  CImageArea m_table;           // the file table, 32 bytes a record
  uint32_t m_nRecords = 0;
  ImageFileRecord m_last;
  ImageFileRecord m_current;
  std::unique_ptr<CCompressAhead> m_pAhead;
  const FatLayout* m_pAheadLayout = nullptr;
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

// The names of the work files: beside a disk-file image ("FileData.dat",
// "DirEntry.dat", "Fat.dat" in its folder), or for an image on discs
// ("@QOR~ATA.dat", "@QOR~DIR.dat", "@QOR~FAT.dat" in the folder
// "Partition" of the program directory).
ImageWorkFiles DiskFileWorkFiles(const std::string& imageHostPath);
ImageWorkFiles DiscWorkFiles(const std::string& programDirectory);

}  // namespace tavo32
