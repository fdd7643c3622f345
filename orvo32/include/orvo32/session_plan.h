// Planning a session before it is opened: the tree it will list (the files
// to write and, when asked, the last session's tree), and from it the size
// of the reserved track its file system needs. The main program's backup
// sessions list a few files and fit the standard 600 blocks; a session of a
// whole folder tree needs more (every directory takes at least two blocks).
#pragma once

#include <cstdint>
#include <string>

#include "orvo32/doc.h"

namespace pelk32 {
class CDrive;
}

namespace orvo32 {

class CSessionPlan {
 public:
  explicit CSessionPlan(const SessionOptions& options);

  // Adds a file of `size` bytes at `path` (below the root, backslashes
  // between components); the directories on the way are made. A name that
  // is listed already is numbered as VP_CreateFile's rename does with
  // `allowRename`, else 4. 0, 3 (a path through a file), 4, 7, 8 or 200 (an
  // unusable name).
  ErrorCode AddFile(const std::string& path, uint64_t size, bool allowRename = false);
  // Adds the folder at `path` (and the folders on the way), as
  // VP_CreateFolder lists it; a folder that is planned already is fine.
  ErrorCode AddFolder(const std::string& path);
  // Adds the last session of the disc in `drive`, as a session opened with
  // importPrevious lists it.
  ErrorCode ImportPrevious(pelk32::CDrive& drive);
  // The reserved track's blocks (without a boot image) the planned tree
  // needs: the image's length with a margin for short names that come out
  // longer when the session numbers them, and at least 600.
  ErrorCode ReservedBlocks(uint32_t& blocks);

 private:
  CORVO32Doc m_doc;
};

}  // namespace orvo32
