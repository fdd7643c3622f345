// Whole-file reads and writes, and folder creation.
//
// Every file the system writes that replaces an earlier version goes through
// WriteFileAtomic: the bytes are written to a temporary name in the same
// folder, flushed, and renamed over the old file, so a crash leaves either the
// old file or the new one, never half of one. Folders the system creates are
// 0700 and its files 0600 (they hold paths and job commands).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Values of the system's error table that the platform layer returns.
enum : uint32_t {
  kErrNone = 0,
  kErrOutOfMemory = 1,
  kErrFileExists = 3,
  kErrOpenFile = 9,
  kErrReadFile = 10,
  kErrWriteFile = 11,
  kErrFileIo = 12,
  kErrDirectoryNotFound = 15,
  kErrFileNotFound = 24,
  kErrInvalidParameter = 200,
};

// Writes `data` to `path` through a temporary file in the same folder and an
// atomic rename. The file gets `mode` (0600 unless told). Returns 0, or
// kErrWriteFile with `error` (when given) saying why; the old file is then
// untouched and no temporary file is left.
uint32_t WriteFileAtomic(const std::string& path, const void* data, std::size_t size,
                         unsigned mode = 0600, std::string* error = nullptr);
inline uint32_t WriteFileAtomic(const std::string& path, const std::vector<uint8_t>& data,
                                unsigned mode = 0600, std::string* error = nullptr) {
  return WriteFileAtomic(path, data.data(), data.size(), mode, error);
}

// The same for bytes made piece by piece: `produce` hands each piece to the
// writer it is given (which returns false once a write failed) and returns
// false when it cannot make its bytes; the old file is then untouched too.
using PieceWriter = std::function<bool(const void* data, std::size_t size)>;
uint32_t WriteFileAtomicPieces(const std::string& path, const std::function<bool(const PieceWriter&)>& produce,
                               unsigned mode = 0600, std::string* error = nullptr);

// Reads a whole regular file of at most `maxBytes` bytes. Returns 0,
// kErrFileNotFound, kErrOpenFile (not a regular file, no permission, larger
// than maxBytes) or kErrReadFile, with `error` saying why.
uint32_t ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::size_t maxBytes,
                       std::string* error = nullptr);

// Reads a regular file from its start to its end in pieces the caller asks
// for, so that a large file is never whole in memory. Open refuses what
// ReadWholeFile refuses, with the same codes and texts.
class CFileReader {
 public:
  CFileReader() = default;
  ~CFileReader();
  CFileReader(const CFileReader&) = delete;
  CFileReader& operator=(const CFileReader&) = delete;

  // Opens `path` when it is a regular file of at most `maxBytes` bytes.
  // Returns 0, kErrFileNotFound or kErrOpenFile, with `error` saying why.
  uint32_t Open(const std::string& path, uint64_t maxBytes, std::string* error = nullptr);
  // The file's size when it was opened.
  uint64_t Size() const { return m_nSize; }
  // Reads up to `size` bytes at the position and advances it; `got` is 0 at
  // the end. Returns 0 or kErrReadFile, with `error` saying why.
  uint32_t Read(void* out, std::size_t size, std::size_t& got, std::string* error = nullptr);

 private:
  int m_fd = -1;
  uint64_t m_nSize = 0;
  std::string m_strPath;
};

// Creates `path` and any missing parents with `mode` (0700 unless told).
// An existing folder is fine. Returns false with `error` when a part of the
// path cannot be created or is not a folder.
bool MakeFolders(const std::string& path, unsigned mode = 0700, std::string* error = nullptr);

// True when `path` names an existing folder (following links).
bool IsFolder(const std::string& path);
// True when `path` names anything (without following a last link).
bool PathExists(const std::string& path);

// Deletes a file (not a folder). False with `error` when it cannot.
bool RemoveFile(const std::string& path, std::string* error = nullptr);

// The environment value `name`, or `fallback` when it is unset or empty.
std::string GetEnv(const char* name, std::string_view fallback = {});

// The folder of the running executable, ending in '/'.
std::string ExecutableDirectory();

// The absolute form of a host path: relative paths are taken from the current
// folder; "." and empty components are removed and ".." is applied to the
// text (links are not resolved). The result has no trailing '/' except "/".
std::string AbsoluteHostPath(std::string_view path);

}  // namespace platform
