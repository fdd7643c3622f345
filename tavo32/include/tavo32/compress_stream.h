// The compression stream: how the runs drive the implode codec. One
// StreamContext per file being processed is handed to implode/explode as the
// callbacks' context; the callbacks move the bytes between the codec and the
// source file, the disc, the restored file or the original being compared.
//
// Disc changes, disc writes, data-area reads and progress belong to the run
// around the stream (backup, restore, compare, verify); the callbacks reach
// them through CStreamHooks, which each run implements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tavo32/implode.h"

namespace tavo32 {

class CTavo32Doc;
class CFileNode;
struct StreamContext;
class CContentHash;

// StreamContext::mode
enum : uint32_t {
  kStreamWriteBackup = 1,  // compressing a source file onto the disc
  kStreamReadBackup = 2,   // decompressing stored data: restore, compare, verify
};

// Error codes the callbacks set.
enum : uint32_t {
  kStreamErrDiskFull = 2,    // the restore target's disk is full
  kStreamErrCancelled = 201,
};

enum class StreamWriteResult { kOk, kDiskFull, kFailed };

// A file the callbacks read or write: the source or the backup file on disc
// (`input`), the restored file or the original being compared (`target`).
class CStreamFile {
 public:
  virtual ~CStreamFile() = default;
  // Reads up to `size` bytes at the current position; returns how many were
  // read (fewer at the end of the file or on an error).
  virtual uint32_t Read(void* buffer, uint32_t size) = 0;
  // Writes all `size` bytes at the current position.
  virtual StreamWriteResult Write(const void* data, uint32_t size) = 0;
  virtual uint64_t GetPosition() const = 0;
  virtual bool Seek(uint64_t position) = 0;
};

// What the callbacks ask of the run. Each returns a system error code (0
// success) unless it says otherwise.
class CStreamHooks {
 public:
  virtual ~CStreamHooks() = default;
  // Writing: the block does not fit on this disc. Close the disc, ask for the
  // next one and open the file's next part there; afterwards `writtenOnDisc`,
  // `spaceOnDisc`, `startOnDisc`, `partNumber` and `discNumber` describe the
  // new disc.
  virtual uint32_t ChangeDisc(StreamContext& context) = 0;
  // Writing: put one block of stored data on the disc (the backup file, or
  // the data area in Data Format 2).
  virtual uint32_t WriteDisc(StreamContext& context, const uint8_t* data, uint32_t size) = 0;
  // Reading: this disc's part is used up; go on to the next disc, position
  // `input` (or the data area) at the file's next part and add that part's
  // stored bytes to `partBytes`.
  virtual uint32_t NextDisc(StreamContext& context) = 0;
  // Reading, Data Format 2: read up to `size` bytes of the data area's
  // logical stream; returns how many were obtained.
  virtual uint32_t ReadDataArea(StreamContext& context, uint8_t* buffer, uint32_t size) = 0;
  // Adds to the run's bytes done.
  virtual void AddBytesDone(uint64_t bytes) = 0;
  // Shows the progress ("%1 of %2 MB backed up." / "restored." / "compared.",
  // by mode). Returns false when the user cancelled.
  virtual bool UpdateProgress(StreamContext& context) = 0;
};

struct StreamContext {
  uint32_t mode = kStreamWriteBackup;
  uint32_t type = kImplodeBinary;  // literal mode: always binary
  uint32_t dictionarySize = 2048;  // 1024 or 2048
  uint32_t failed = 0;  // a short read of the input, a failed target write, or (compare) a difference
  CStreamFile* input = nullptr;   // mode 1: the source file; mode 2: the backup file on the disc
  CStreamFile* target = nullptr;  // mode 2: the file being restored, or the original being compared
  CTavo32Doc* document = nullptr;
  CStreamHooks* hooks = nullptr;
  uint64_t writtenOnDisc = 0;  // mode 1: bytes of this file written on the current disc
  // Bytes of input still expected: mode 1 the source's size, mode 2 the
  // file's total stored bytes. 64 bits, so files past 4 GiB are not cut.
  uint64_t toRead = 0;
  uint64_t spaceOnDisc = 0;  // mode 1: room left for this file's data on the current disc
  uint64_t partBytes = 0;    // mode 2: stored bytes of the parts found so far
  uint64_t storedBytes = 0;  // mode 1: stored bytes of this file over all discs
  uint32_t spanned = 0;      // mode 1: the file continued on another disc
  CFileNode* node = nullptr;
  uint8_t partNumber = 1;  // mode 1: the part being written
  uint8_t discNumber = 1;  // mode 1: the disc it goes to
  uint64_t startOnDisc = 0;  // mode 1: where the file's data began on the current disc
  std::string backupFileName;  // mode 1: handed to the disc change
  std::string description;
  uint32_t directoryRecordsSize = 0;
  std::string backupFilePath;  // mode 2: the backup file to reopen
  std::string filePath;        // mode 2: the file's path in the catalog
  uint8_t readDisc = 1;        // mode 2: the disc being read
  bool linkMode = false;       // mode 2: Data Format 2, read through ReadDataArea
  bool compare = false;        // mode 2: compare with `target` instead of restoring to it
  uint64_t readFromParts = 0;  // mode 2: stored bytes read so far
  uint8_t* compareBuffer = nullptr;  // compare: buffer for the original's bytes
  uint32_t compareBufferSize = 0;
  uint64_t compared = 0;  // compare: bytes of the original found equal so far
  std::optional<uint64_t> differsAt;  // compare: the original's first byte that differs from the stream
  CContentHash* outputHash = nullptr;  // mode 2: takes every decoded byte, to the end even after a difference
  uint32_t error = 0;  // first error code met by a callback; once set, both callbacks do nothing
};

// The number of leading bytes in which `a` and `b` agree (at most `n`).
std::size_t EqualPrefix(const uint8_t* a, const uint8_t* b, std::size_t n);

// The codec's read and write callbacks; `context` is a StreamContext.
uint32_t StreamReadCallback(char* buffer, uint32_t* size, void* context);
void StreamWriteCallback(char* buffer, uint32_t* size, void* context);

// Codec parameters of a compression level: 2 low (2048), 3 normal (1024),
// 4 high (2048, strong parser). False for level 1 (stored unchanged) and
// unknown levels.
bool ImplodeParametersForLevel(uint32_t level, uint32_t* dictionarySize, ImplodeEffort* effort);

}  // namespace tavo32
