// The archive-state store: the emulation of the archive attribute (0x20),
// and the hidden and system marks of files, in one SQLite database in the
// program directory ("ArchiveState.db").
//
// A file has the archive bit unless the store holds a "cleared" stamp for its
// path that still matches it: device, inode, size, and the modification and
// status-change times in nanoseconds. Any write to the file, or a change of
// its status, changes one of them, and the bit is back. Clearing stores the
// file's current stamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};

struct ArchiveStateEntry {
  bool cleared = false;     // the stamp below is the one of the clearing
  FileStamp stamp;
  uint32_t marks = 0;       // kAttrHidden | kAttrSystem kept for the file
  uint64_t marksInode = 0;  // the marks hold while the inode is this one
};

class CArchiveStateStore {
 public:
  CArchiveStateStore();
  ~CArchiveStateStore();
  CArchiveStateStore(const CArchiveStateStore&) = delete;
  CArchiveStateStore& operator=(const CArchiveStateStore&) = delete;

  // The process's store, in the program directory of the settings; opened
  // again when the program directory has changed (after a settings reload).
  static CArchiveStateStore& Process();

  // Opens (creating when missing, 0600) the database at `path`.
  bool Open(const std::string& path, std::string* why = nullptr);
  bool IsOpen() const;
  const std::string& Path() const;

  // The entries of the files of one host folder, sorted by name (bytes).
  void LoadFolder(const std::string& hostFolder, std::vector<std::pair<std::string, ArchiveStateEntry>>& out);
  // The same in pieces: at most `most` entries (0: no limit), those whose
  // names sort after `*after` (from the first when `after` is null). A piece
  // of fewer than `most` entries is the last.
  void LoadFolderPiece(const std::string& hostFolder, const std::string* after, std::size_t most,
                       std::vector<std::pair<std::string, ArchiveStateEntry>>& out);
  bool Lookup(const std::string& hostPath, ArchiveStateEntry& out);

  // Stores the current stamp of each host path, in one transaction. Paths that
  // no longer exist are left out. Returns 0, or kErrWriteFile.
  uint32_t ClearArchive(const std::vector<std::string>& hostPaths);
  // The same for files handed over one by one: `next` sets a file's host
  // folder and name and returns true, or returns false after the last. Files
  // of one folder coming one after the other are read through that folder.
  uint32_t ClearArchive(const std::function<bool(std::string& folder, std::string& name)>& next);
  // The same with each file's stamp as the caller read it (when `stamp` is
  // set; else it is read now): a backup stores the status of the file it
  // read, so that a change made while the backup ran keeps the bit set.
  uint32_t ClearArchive(const std::function<bool(std::string& folder, std::string& name, FileStamp& stamp)>& next);
  // Forgets the cleared stamp: the file has its archive bit again.
  uint32_t SetArchive(const std::string& hostPath);
  // Keeps the hidden and system marks of a file.
  uint32_t SetMarks(const std::string& hostPath, uint32_t marks, uint64_t inode);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

// Splits a host path into its folder and name ("/a/b" -> "/a", "b"; "/a" -> "/", "a").
void SplitHostPath(const std::string& hostPath, std::string& folder, std::string& name);

}  // namespace platform
