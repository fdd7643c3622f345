// Temporary files beside a file being written: their names, creating them so
// that nothing planted at the name is followed or overwritten, and clearing
// away the ones an interrupted run of ours left behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_set>

namespace platform {

// The n-th temporary name of a restore beside `hostTarget`:
// "<folder>/.<name>.arvesta-<n>.tmp".
std::string RestoreTempName(const std::string& hostTarget, int n);
// True when `name` (a bare file name) has the form of such a temporary name.
bool IsRestoreTempName(std::string_view name);
// Removes the temporary files beside `hostTarget` that an interrupted
// restore left: regular files (never links) of that form owned by this
// user. Returns how many were removed.
int RemoveRestoreLeftovers(const std::string& hostTarget);
// One listing of a folder a restore writes into: the names it holds (so
// that its files need no status read each to tell whether they are there)
// and whether one is named like a restore's temporary file (so that its
// files need RemoveRestoreLeftovers at all).
struct RestoreFolderListing {
  bool listed = false;    // false: the folder could not be listed
  bool leftovers = true;  // true when not listed
  std::unordered_set<std::string> names;
  // True when `name` may be there (always when the folder was not listed).
  bool MayHold(const std::string& name) const { return !listed || names.count(name) != 0; }
};
RestoreFolderListing ListRestoreFolder(const std::string& hostFolder);

// Creates `hostPath` for writing only when nothing is there, without
// following a link at the name (O_EXCL | O_NOFOLLOW), with the ordinary mode
// 0666 less the umask. Null (errno set) when it cannot.
std::FILE* CreateFileExclusive(const std::string& hostPath);

// Which file an open file is (its device and inode), so that it can be
// closed and opened again by name without taking another file for it.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
};
bool IdentityOfFile(std::FILE* file, FileIdentity& identity);
// Opens for writing (at its start, not truncated) the file `identity` names
// at `hostPath`, without following a link at the name; null when the name
// is no longer that file (errno EEXIST then) or cannot be opened.
std::FILE* ReopenFileForWriting(const std::string& hostPath, const FileIdentity& identity);

// Gives `hostPath` the permission bits of `modelPath` (the file it
// replaces). False when either cannot be reached.
bool CopyPermissionBits(const std::string& modelPath, const std::string& hostPath);
// The process's umask, read without changing it for good.
unsigned CurrentUmask();

}  // namespace platform
