// The POSIX metadata of a file, folder or symbolic link that a set's own
// records cannot carry (mode, owner, nanosecond times, link target), read
// and set again on restore.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

// What lstat(2) and readlink(2) say of one entry, with the owner's names.
struct PosixMetadata {
  uint32_t mode = 0;  // st_mode: the type bits and the permission bits (07777)
  uint32_t uid = 0;
  uint32_t gid = 0;
  std::string userName;   // empty when the id has no name on this system
  std::string groupName;
  int64_t mtimeSec = 0;
  uint32_t mtimeNsec = 0;
  int64_t ctimeSec = 0;  // recorded only: no system call sets a change time
  uint32_t ctimeNsec = 0;
  std::string linkTarget;  // the link's text when the entry is a symbolic link
  bool IsLink() const;
  bool IsFolder() const;
};

// Reads the entry at `hostPath` without following a last symbolic link.
// Returns 0, kErrFileNotFound or kErrOpenFile.
uint32_t ReadPosixMetadata(const std::string& hostPath, PosixMetadata& out);

// True when `hostPath` is a symbolic link whose target is a folder.
bool IsLinkToFolder(const std::string& hostPath);

// What ApplyPosixMetadata could not set, for the run's report.
struct ApplyResult {
  bool modeFailed = false;
  bool ownerFailed = false;   // root only: the owner could not be set
  bool groupSkipped = false;  // not root and not a member of the group
  bool timesFailed = false;
};

// Sets the entry's permission bits (not on links; the set-user and
// set-group bits only as root with the owner set), its owner (as root: the
// user and group named, found by name first and by id when the name is not
// known here; otherwise only the group, when the user belongs to it) and its
// modification time in nanoseconds (`accessSec` is the access time to set,
// the modification time when negative). A last link is not followed.
ApplyResult ApplyPosixMetadata(const std::string& hostPath, const PosixMetadata& meta, int64_t accessSec = -1);
// The same on a regular file open for writing (what the stream buffers is
// written first), without looking its path up again.
ApplyResult ApplyPosixMetadata(std::FILE* file, const PosixMetadata& meta, int64_t accessSec = -1);

// Makes `hostPath` a symbolic link holding `target`, replacing a file or
// link there (never a folder) through a link made beside it and renamed over
// it. Returns 0, kErrFileExists (a folder is there) or kErrWriteFile.
uint32_t MakeSymbolicLink(const std::string& target, const std::string& hostPath);

// True when the running user belongs to group `gid` (primary or
// supplementary).
bool UserInGroup(uint32_t gid);
// True when the process runs as root.
bool RunningAsRoot();

}  // namespace platform
