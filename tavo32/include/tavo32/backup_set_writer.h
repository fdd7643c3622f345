// The writer's side of a backup set: the catalog of one disc as bytes, and
// the spanning writer that lays a set's stored data and cumulative catalogs
// over as many discs as it needs.
//
// Layout of the backup file on one disc:
//   Data Format 1: the stored data of every file part on this disc, back to
//                  back, then the catalog.
//   Data Format 2: only the catalog; the stored data lies in the disc's raw
//                  data area and data offsets count bytes of that stream.
// The catalog: set start record, set name, description; a directory record
// and path per directory of the set; a file record and path per file part
// listed; in Data Format 2 the data-area record and the link records; last
// the set end record, which is always the last 142 bytes of the file.
//
// The catalog of disc N is cumulative: every directory of the set, and every
// file backed up wholly or in part on discs 1..N with the location of its
// latest part. The last disc's catalog therefore describes the whole set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix_metadata.h"
#include "platform/spool_file.h"
#include "tavo32/backup_set.h"
#include "tavo32/compression_level.h"

namespace tavo32 {

class CFileNode;
class CCompanionWriter;

// Error codes of the system's table that the set writer and readers return.
enum : uint32_t {
  kSetOk = 0,
  kSetErrNoSpace = 2,
  kSetErrOpenFile = 9,
  kSetErrReadFile = 10,
  // The temporary file the writer keeps its records in failed.
  kSetErrFileIo = 12,
  kSetErrFileNotFound = 24,
  kSetErrInvalidParameter = 200,
  kSetErrCancelled = 201,
  // The set would need a 256th disc: a record's disc number is one byte.
  kSetErrTooManyDiscs = 206,
};

// The largest file the set can describe: the stored-byte fields of a file
// record are 32 bits, and so is the size the run reads a file by.
inline constexpr uint64_t kMaxSetFileSize = 0xFFFFFFFFull;
// True when a file of `size` bytes can be backed up into a set.
inline bool FileSizeFitsSet(uint64_t size) { return size <= kMaxSetFileSize; }

// Bytes a set may fill on a disc with `freeBlocks` free blocks written in
// packets of `packetSize` blocks: 2000 blocks are kept back for the session's
// file system, and every packet costs 7 link blocks. Held to 32 bits (a
// larger disc is treated as holding 4 GiB - 1).
uint32_t DiscCapacity(uint32_t freeBlocks, uint32_t packetSize);

// What every disc's catalog says about the set as a whole.
struct SetInfo {
  std::string setName;       // the backup file name
  std::string description;   // MakeSetDescription
  uint16_t compressionLevel = kCompressionNone;
  PackedTime backupTime;     // UTC
  int32_t timeZoneBias = 0;  // minutes
  bool dataFormat2 = false;
};

struct CatalogDirectory {
  std::string path;  // "C:\Data\Sub", no trailing backslash
  uint32_t attributes = 0;
  PackedTime writeTime, creationTime, accessTime;  // local times
  uint32_t directoryNumber = 0;
  uint32_t iconIndex = kUnknownIconIndex;
};

struct CatalogFile {
  std::string path;  // "C:\Data\a.txt"
  uint32_t attributes = 0;
  PackedTime writeTime, creationTime, accessTime;  // local times
  uint32_t directoryNumber = 0;
  uint32_t fileNumber = 0;
  uint32_t iconIndex = kUnknownIconIndex;
  uint64_t originalSize = 0;
  // Where the file's latest part lies.
  uint64_t dataOffset = 0;        // position of its first stored byte on that disc
  uint32_t storedBytes = 0;       // stored bytes of that part
  uint8_t discNumber = 1;
  uint8_t partNumber = 1;
  uint32_t totalStoredBytes = 0;  // all parts, when the file continued from an earlier disc
};

// The catalog entries of the file set's nodes: attributes, numbers, icon,
// size and the three file times packed in local time; for files also the
// location the run keeps in the node (disc, part, start, stored bytes,
// total stored bytes).
CatalogDirectory CatalogDirectoryOf(const CFileNode& node);
CatalogFile CatalogFileOf(const CFileNode& node);
// Copies a file's location as the writer lists it back into its node.
void StoreLocation(const CatalogFile& file, CFileNode& node);

// The raw data area of one disc (Data Format 2).
struct DataAreaInfo {
  uint32_t startLba = 0;
  uint32_t size = 0;                 // bytes of the logical stream
  std::vector<uint32_t> linkWords;   // (first, last) per skipped address range
};

// The bytes of one disc's catalog, starting at position `setOffset` of the
// backup file. `area` is required in Data Format 2 and ignored otherwise.
// Returns 0, or kSetErrInvalidParameter when a text is longer than its 16-bit
// length field can count or a position does not fit its field.
uint32_t BuildCatalog(const SetInfo& set, uint16_t discNumber, bool lastDisc, uint64_t setOffset,
                      const std::vector<CatalogDirectory>& directories, const std::vector<CatalogFile>& files,
                      const DataAreaInfo* area, std::vector<uint8_t>& out);

// Where the spanning writer puts bytes: the disc in the recorder. The backup
// run implements it with the session and packet writer; tests with memory.
class IBackupSetTarget {
 public:
  virtual ~IBackupSetTarget() = default;
  // Stored file data of the current disc: Data Format 1 into the backup file,
  // Data Format 2 into the raw data area.
  virtual uint32_t WriteData(const uint8_t* data, std::size_t size) = 0;
  // Ends this disc's data and readies the file the catalog goes into. Sets
  // `position` to the catalog's position in the backup file and, in Data
  // Format 2, fills `area` (start, size, the link words of this disc).
  virtual uint32_t BeginCatalog(uint64_t& position, DataAreaInfo& area) = 0;
  virtual uint32_t WriteCatalog(const uint8_t* data, std::size_t size) = 0;
  // Writes this disc's companion file (after its catalog, in the same
  // session). A target that keeps none takes nothing.
  // BeginCompanion starts the file; its bytes follow in pieces, in order;
  // EndCompanion ends it.
  virtual uint32_t BeginCompanion() { return 0; }
  virtual uint32_t WriteCompanion(const uint8_t* data, std::size_t size) { return 0; }
  virtual uint32_t EndCompanion() { return 0; }
  // Closes the backup file and this disc's session.
  virtual uint32_t EndDisc(bool lastDisc) = 0;
  // Asks for disc `discNumber` and opens it; `capacity` = bytes the set may
  // fill on it. kSetErrCancelled when the person gives up.
  virtual uint32_t NextDisc(uint16_t discNumber, uint32_t& capacity) = 0;
};

// Lays a set over discs. Stored data is handed over in chunks (one
// compressor output block, or one read block of at most 36312 bytes); a
// chunk is never split: when it would not fit, the disc is finished with its
// cumulative catalog (LastDisc 0) and the whole chunk goes to the next disc,
// where the file's next part starts at position 0.
class CBackupSetWriter {
 public:
  // The last disc a set can have (the records' disc numbers are one byte).
  static constexpr uint16_t kMaxDiscs = 255;

  CBackupSetWriter(SetInfo set, std::vector<CatalogDirectory> directories, IBackupSetTarget& target,
                   uint32_t firstDiscCapacity);

  // The folder of the temporary file the listed files' records are kept in
  // (empty: the system's temporary folder). Before the first file.
  void SpoolIn(std::string folder) { m_strSpoolFolder = std::move(folder); }

  // Starts the next file (its location fields are the writer's). Refuses a
  // file larger than the set can describe (kSetErrInvalidParameter): the run
  // reports it as not backed up and goes on.
  // `meta`, when a companion file is kept, is the file's POSIX metadata.
  uint32_t BeginFile(const CatalogFile& file, const platform::PosixMetadata* meta = nullptr);
  // Keeps a companion file beside the backup file on every disc (`companion`
  // outlives the writer); its room is kept free on each disc.
  void AttachCompanion(CCompanionWriter* companion) { m_pCompanion = companion; }
  // Writes one chunk of the current file. kSetErrCancelled when the person
  // cancelled the next-disc prompt (nothing more may be written), else the
  // target's error. kSetErrNoSpace when a fresh disc cannot hold the chunk.
  uint32_t WriteChunk(const uint8_t* data, std::size_t size);
  // Ends the current file. `keep` false leaves it out of the catalogs unless
  // an earlier disc's catalog already lists part of it.
  void EndFile(bool keep);
  // Writes the last disc's catalog (LastDisc 1) and ends the disc. After a
  // cancel at the next-disc prompt nothing is written and this returns 201.
  uint32_t Finish();

  // For a run whose compression callbacks make the space test themselves:
  // the data bytes that still fit on this disc beside its catalog, and the
  // disc change that WriteChunk makes when a chunk does not fit (this
  // disc's catalog with LastDisc 0, then the next disc, where the current
  // file's next part starts at position 0).
  uint64_t RoomOnDisc() const;
  uint32_t ContinueOnNextDisc();
  // The current file's location on this disc (part, disc, data offset,
  // stored bytes of this part) and its stored bytes over all discs.
  const CatalogFile& CurrentFile() const { return m_current; }
  uint64_t FileStoredTotal() const { return m_nFileStoredTotal; }

  uint16_t DiscNumber() const { return m_nDisc; }
  // Data bytes on this disc so far, and the bytes the set may place on it.
  uint64_t BytesOnDisc() const { return m_nPosition; }
  uint64_t DiscCapacityBytes() const { return m_nCapacity; }
  // True when the set needed more than kMaxDiscs discs: disc kMaxDiscs was
  // then finished as the set's last disc, its catalog listing the files
  // complete before the one in hand; WriteChunk, ContinueOnNextDisc and
  // Finish return kSetErrTooManyDiscs.
  bool EndedAtDiscLimit() const { return m_bDiscLimit; }
  // The files the catalogs list so far (after Finish: the whole set): how
  // many, and each in order. Their records are kept in a temporary file,
  // not in memory; ForEachFile stops at the first `fn` that returns false
  // and returns false when a record cannot be read back.
  std::size_t FileCount() const { return m_nFiles; }
  bool ForEachFile(const std::function<bool(const CatalogFile&)>& fn) const;
  // The listed files read back into memory (for tests and small sets).
  std::vector<CatalogFile> Files() const;
  // Bytes reserved on a disc for its catalog when `fileRecordBytes` bytes of
  // file records (record and path with its NUL) are listed in it.
  uint64_t CatalogReserve(uint64_t fileRecordBytes) const;

 private:
  uint32_t ChangeDisc();
  // Ends the set on this disc, the last one it may have, without the file
  // in hand.
  uint32_t EndAtDiscLimit();
  uint32_t WriteDiscCatalog(bool lastDisc);
  int64_t SpaceForFile() const;

  SetInfo m_set;
  std::vector<CatalogDirectory> m_dirs;
  IBackupSetTarget& m_target;
  // The listed files' records, in order (see ForEachFile).
  platform::CSpoolFile m_spool;
  bool m_bSpoolOpened = false;
  bool m_bSpoolFailed = false;
  std::string m_strSpoolFolder;
  std::size_t m_nFiles = 0;
  void ListFile(const CatalogFile& file);
  uint64_t m_nDirRecordBytes = 0;
  uint64_t m_nFileRecordBytes = 0;  // records of every file attempted so far
  uint32_t m_nCapacity;
  uint64_t m_nPosition = 0;         // data bytes on this disc
  uint16_t m_nDisc = 1;
  bool m_bInFile = false;
  bool m_bSpanned = false;
  bool m_bStopped = false;          // a cancel or failure at a disc change, or finished
  bool m_bDiscLimit = false;        // ended on disc kMaxDiscs
  uint32_t m_nStopCode = 0;
  CatalogFile m_current;
  uint64_t m_nFileStoredTotal = 0;
  CCompanionWriter* m_pCompanion = nullptr;
};

}  // namespace tavo32
