// What the system knows of a file: the find data of a folder entry, reading
// and setting attributes and times, and the folder walk.
//
// Attributes follow the system's bits. On Linux: read-only is "no owner write
// bit"; directory is a folder; hidden is a name beginning with "." or the
// hidden mark of the archive-state store; system is the store's mark; the
// archive bit is set unless the store holds a "cleared" stamp that still
// matches the file (see archive_state.h). A file with no other bit shows 0x80.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/archive_state.h"

namespace platform {

enum : uint32_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrNormal = 0x80,
};

struct FindData {
  std::string name;       // the long (host) name
  std::string shortName;  // the upper-case 8.3 name, made among the siblings
  uint32_t attributes = 0;
  uint64_t creation = 0;  // FILETIMEs; creation is the birth time when the
  uint64_t access = 0;    // file system keeps one, else the last write
  uint64_t write = 0;
  uint64_t size = 0;      // 0 for folders
  // The status the entry was read with (its archive-state stamp), so that a
  // backup can clear the archive bit of what it read without reading the
  // status again.
  FileStamp stamp;
  bool IsFolder() const { return (attributes & kAttrDirectory) != 0; }
};

// An entry that a walk left out, and why.
struct SkippedEntry {
  std::string hostPath;
  std::string reason;
};

class CArchiveStateStore;

// Reads the entries of a host folder one at a time: the entries, order,
// fields and left-out entries of ListFolder below, without holding the
// folder's find data at once. Open reads the names only (kept packed, and
// sorted); Next reads each entry's status as it is asked for, relative to
// the open folder, and gives it its short name among the entries before it.
// An entry removed after Open is left out as one whose status cannot be read.
class CFolderReader {
 public:
  CFolderReader();
  ~CFolderReader();
  CFolderReader(const CFolderReader&) = delete;
  CFolderReader& operator=(const CFolderReader&) = delete;

  // Returns 0, kErrDirectoryNotFound, or kErrOpenFile when it cannot be read.
  uint32_t Open(const std::string& hostFolder, CArchiveStateStore* store = nullptr);
  // The next entry; false after the last.
  bool Next(FindData& out);
  // The entries left out so far (by name, by status); once Next has returned
  // false, all of them, sorted by path.
  std::vector<SkippedEntry>& Skipped();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

// Lists the entries of a host folder, sorted by name (bytes), with their
// short names made among all of them. Only "." and ".." are left out by
// name. Only regular files and folders are listed; anything else (FIFOs,
// sockets, devices, links to folders, broken links, names that a system path
// cannot hold) goes to `skipped` with the reason. A link to a regular file is
// listed as that file, with the file's status. `store` supplies the archive
// bits (the process's store when null).
// Returns 0, kErrDirectoryNotFound, or kErrOpenFile when it cannot be read.
uint32_t ListFolder(const std::string& hostFolder, std::vector<FindData>& entries,
                    std::vector<SkippedEntry>* skipped = nullptr, CArchiveStateStore* store = nullptr);

// The find data of one file or folder, with the short name it gets among its
// siblings. When `name` is not an entry of `hostFolder` as given, the entry
// whose long name matches without regard to case, or whose short name
// matches, is taken. Returns 0 or kErrFileNotFound.
uint32_t FindInFolder(const std::string& hostFolder, const std::string& name, FindData& out,
                      CArchiveStateStore* store = nullptr);

// The find data of a host path (for "/" the name is empty).
uint32_t GetFindData(const std::string& hostPath, FindData& out, CArchiveStateStore* store = nullptr);

// The attributes of a host path. Returns 0 or kErrFileNotFound.
uint32_t GetFileAttributesOf(const std::string& hostPath, uint32_t& attributes,
                             CArchiveStateStore* store = nullptr);

// Sets read-only (the owner write bit), hidden, system and archive (through
// the store). The directory and normal bits are ignored.
uint32_t SetFileAttributesOf(const std::string& hostPath, uint32_t attributes,
                             CArchiveStateStore* store = nullptr);

// Sets the last-access and last-write times (null: left as they are). Linux
// keeps no settable creation time; the creation argument is accepted and ignored.
uint32_t SetFileTimesOf(const std::string& hostPath, const uint64_t* creation, const uint64_t* access,
                        const uint64_t* write);
// The same on a file open for writing (what the stream buffers is written
// first, so that no later write changes the times).
uint32_t SetFileTimesOf(std::FILE* file, const uint64_t* creation, const uint64_t* access, const uint64_t* write);

// The last-write time of a host path and whether it is a folder, from one
// status read: 0 for what GetFindData finds (a folder, a regular file, a link
// to a regular file), else kErrFileNotFound.
uint32_t GetWriteTime(const std::string& hostPath, uint64_t& write, bool& folder);

// The totals of a plain walk of a tree: readdir and one status read per
// entry, nothing else (no short names, no store, no order). Links are not
// followed. It is the baseline the folder scan is measured against, and a
// quick way to size a tree.
struct TreeCount {
  uint64_t files = 0;
  uint64_t folders = 0;
  uint64_t bytes = 0;
};
uint32_t CountTree(const std::string& hostFolder, TreeCount& out);

}  // namespace platform
