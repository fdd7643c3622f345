// The status of a host file as the platform layer reads it (statx), shared by
// the folder walk, the file status functions and the archive-state store.
#pragma once

#include "platform/archive_state.h"

#include <cstdint>
#include <string>

struct stat;

namespace platform {
struct PosixMetadata;
}

namespace platform::detail {

struct HostStat {
  uint32_t mode = 0;        // st_mode
  FileStamp stamp;
  uint64_t creation = 0;    // FILETIMEs
  uint64_t access = 0;
  uint64_t write = 0;
  bool IsRegular() const;
  bool IsFolder() const;
  bool IsLink() const;
};

// statx of `name` relative to the folder descriptor `dirFd` (AT_FDCWD for a
// path); `follow` follows a last symbolic link. False when it cannot be read.
bool StatAt(int dirFd, const char* name, bool follow, HostStat& out);

// The POSIX metadata of an entry with this status (lstat's or, for the file
// itself, fstat's), all but a link's target.
void FillPosixMetadata(const struct stat& st, PosixMetadata& out);

// The attributes a file with this status, name and store entry shows.
uint32_t AttributesOf(const HostStat& st, const std::string& name, const ArchiveStateEntry* entry);

}  // namespace platform::detail
