// Opening files by the system's paths for reading, including files on the
// discs of CD drives ("R:\Weekly.NBF").
//
// A letter that the drive map ([Drives]) gives to a CD drive ("R =
// recorder:VREC0" or "R = scsi:1:0:0") names no host folder: its files are
// read from the disc by the disc-file provider that the optical file system
// registers (the platform cannot read ISO 9660 itself). No kernel mount and
// no special rights are needed. Every other letter goes through the drive map
// to a host file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/posix_metadata.h"

namespace platform {

// Codes besides those of files.h.
enum : uint32_t {
  kErrNoDiscReader = 17,  // a CD drive's letter, but no disc-file provider is registered
  kErrSeekOutOfRange = 22,
};

// A file opened for reading. One thread at a time per object.
class IReadableFile {
 public:
  virtual ~IReadableFile() = default;
  // Reads up to `size` bytes at the position and advances it; `got` is 0 at
  // the end of the file. Returns 0 or an error code (got then tells what was
  // read before the failure).
  virtual uint32_t Read(void* buffer, std::size_t size, std::size_t& got) = 0;
  // Moves the position to `offset` bytes from the start; beyond the end: 22
  // and the position stays.
  virtual uint32_t Seek(uint64_t offset) = 0;
  virtual uint64_t Size() const = 0;
  virtual uint64_t Position() const = 0;
};

// Opens files on the disc of a CD drive.
class IDiscFileProvider {
 public:
  virtual ~IDiscFileProvider() = default;
  // `letter` is upper case; `pathOnDisc` starts with a backslash
  // ("\DATA\SET.NBF"). Returns 0, kErrFileNotFound (24) for a file the disc
  // does not hold, or the drive's code.
  virtual uint32_t OpenDiscFile(char letter, const std::string& pathOnDisc, std::unique_ptr<IReadableFile>& out) = 0;
};

// Registers the provider (null: none). The platform keeps a reference; a
// file already opened keeps whatever it needs.
void RegisterDiscFileProvider(std::shared_ptr<IDiscFileProvider> provider);
std::shared_ptr<IDiscFileProvider> GetDiscFileProvider();

// True when the drive map gives `letter` (either case) to a CD drive.
bool IsCdDriveLetter(char letter);

// Opens a system path for reading. A CD drive's letter goes to the provider
// (17 when none is registered); any other path is converted with the drive
// map and opened on the host. Returns 0, kErrFileNotFound (24) for a missing
// file, kErrOpenFile (9) for one that cannot be opened or is not a regular
// file, 200 for a path the drive map refuses; `why` says why.
uint32_t OpenFileForReading(std::string_view systemPath, std::unique_ptr<IReadableFile>& out,
                            std::string* why = nullptr);

// Opens a host path (no drive map, no disc) for reading: a regular file only.
// Returns 0, kErrFileNotFound (24), or kErrOpenFile (9) for one that cannot
// be opened or is not a regular file; `why` says why.
uint32_t OpenHostFileForReading(const std::string& hostPath, std::unique_ptr<IReadableFile>& out,
                                std::string* why = nullptr);

// The same, and the entry's POSIX metadata as ReadPosixMetadata reads it
// from the path (`metaResult` is what ReadPosixMetadata returns). When the
// path's last component is not a symbolic link, the metadata is read from the
// opened file itself: one lookup of the path instead of two, and metadata and
// data of the same file. A symbolic link gets its own metadata, and the file
// it leads to is opened, as the two calls do.
uint32_t OpenHostFileForReading(const std::string& hostPath, std::unique_ptr<IReadableFile>& out,
                                PosixMetadata& meta, uint32_t& metaResult, std::string* why = nullptr);

// Opens host files folder by folder, for a run that reads a folder's files
// one after the other: the folder of the file opened last stays open (until
// Release or the end of the opener), and a file in it is opened by its name
// alone, so that the kernel looks up one component instead of the whole
// path. Results are those of OpenHostFileForReading; a folder renamed or
// replaced while its files are read gives the rest of them from the folder
// as it was when its first file was opened. One thread at a time.
class CHostFileOpener {
 public:
  CHostFileOpener() = default;
  ~CHostFileOpener();
  CHostFileOpener(const CHostFileOpener&) = delete;
  CHostFileOpener& operator=(const CHostFileOpener&) = delete;
  // OpenHostFileForReading with the metadata when `meta` is given (then
  // `metaResult` too), without it when null.
  uint32_t Open(const std::string& hostPath, std::unique_ptr<IReadableFile>& out, PosixMetadata* meta,
                uint32_t* metaResult, std::string* why = nullptr);
  // Closes the folder kept open.
  void Release();

 private:
  std::string m_folder;  // with its final '/'
  int m_fd = -1;
};

}  // namespace platform
