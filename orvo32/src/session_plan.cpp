/*
 * Builds a session's file tree in m_doc from names and sizes alone, each added node having an
 * empty source path, and works out how many blocks to reserve for it. AddFile and AddFolder walk
 * backslash-separated paths down from the root and create the folders that are missing, while
 * ImportPrevious brings in the disc's last session through the drive. ReservedBlocks measures the
 * tree as it stands, so it counts only what was added or imported before it is called.
 */
#include "orvo32/session_plan.h"

#include <algorithm>

#include "disc_time.h"
#include "session_names.h"
#include "orvo32/drive_source.h"
#include "pelk32/drive.h"

namespace orvo32 {

CSessionPlan::CSessionPlan(const SessionOptions& o) {
  m_doc.m_nSessionKind = o.sessionKind;
  m_doc.m_nFileSystemType = o.fileSystemType;
  m_doc.m_nWriteMethod = o.writeMethod;
  m_doc.m_nPacketLimit = o.packetLimit;
  m_doc.m_nDuplicatePolicy = kDupKeepExisting;
}

ErrorCode CSessionPlan::AddFile(const std::string& path, uint64_t size, bool allowRename) {
  std::vector<std::string> parts;
  std::string part;
  // The added backslash ends the last part, so the loop needs no flush after it. Empty parts are
  // dropped: "\a\\b" gives "a" and "b".
  for (char c : path + '\\') {
    if (c != '\\') {
      part += c;
      continue;
    }
    if (!part.empty()) parts.push_back(part);
    part.clear();
  }
  if (parts.empty()) return kErrInvalidParameter;
  // All parts are checked before the tree is touched, so a bad name deep in the path leaves no
  // folders behind.
  for (const auto& p : parts)
    if (p == "." || p == ".." || p.find('/') != std::string::npos || p.size() >= 256) return kErrInvalidParameter;
  CFileNode* dir = m_doc.GetRootNodePtr();
  const uint64_t now = NowFileTime();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool leaf = i + 1 == parts.size();
    if (CFileNode* child = dir->FindChildNode(parts[i])) {
      if (leaf && !allowRename) return kErrDuplicate;
      if (leaf) {
        parts[i] = FreeNumberedName(*dir, parts[i]);  // free: made below
        if (parts[i].empty()) return kErrDuplicate;
      } else if (!child->IsDirNode()) {
        return kErrFileExists;
      } else {
        dir = child;
        continue;
      }
    }
    FILE_FIND_DATA fd;
    fd.dwFileAttributes = leaf ? kAttrNormal : kAttrDirectory;
    fd.ftCreationTime = fd.ftLastAccessTime = fd.ftLastWriteTime = now;
    // The size is split into two 32-bit halves: 5368709120 bytes (5 GiB) gives high 1 and low
    // 1073741824. Folders get 0.
    fd.nFileSizeHigh = leaf ? static_cast<uint32_t>(size >> 32) : 0;
    fd.nFileSizeLow = leaf ? static_cast<uint32_t>(size) : 0;
    fd.cFileName = parts[i];
    ERR_USER_CODE err;
    CFileNode* made = m_doc.AddFileNode(fd, std::string(), dir, nullptr, 2, &err);
    // A failure without a code of its own becomes kErrNoMemory, since returning 0 would read as
    // success.
    if (made == nullptr) return err.nErrCode ? static_cast<ErrorCode>(err.nErrCode) : kErrNoMemory;
    dir = made;
  }
  return kOk;
}

ErrorCode CSessionPlan::AddFolder(const std::string& path) {
  CFileNode* dir = m_doc.GetRootNodePtr();
  std::string part;
  for (char c : path + '\\') {
    if (c != '\\') {
      part += c;
      continue;
    }
    // Unlike AddFile, an empty path succeeds here and adds nothing. Parts are checked one at a
    // time, so folders made before a bad part stay in the tree.
    if (part.empty()) continue;
    if (part == "." || part == ".." || part.find('/') != std::string::npos || part.size() >= 256)
      return kErrInvalidParameter;
    CFileNode* child = dir->FindChildNode(part);
    if (child != nullptr && !child->IsDirNode()) return kErrFileExists;
    if (child == nullptr) {
      FILE_FIND_DATA fd;
      fd.dwFileAttributes = kAttrDirectory;
      fd.ftCreationTime = fd.ftLastAccessTime = fd.ftLastWriteTime = NowFileTime();
      fd.cFileName = part;
      ERR_USER_CODE err;
      child = m_doc.AddFileNode(fd, std::string(), dir, nullptr, 2, &err);
      if (child == nullptr) return err.nErrCode ? static_cast<ErrorCode>(err.nErrCode) : kErrNoMemory;
    }
    dir = child;
    part.clear();
  }
  return kOk;
}

ErrorCode CSessionPlan::ImportPrevious(pelk32::CDrive& drive) {
  tesk32::MMC_DISC_TOC_INFO toc{};
  if (ErrorCode rc = drive.GetDiscTocInfo(&toc)) return rc;
  if (toc.firstSession == 0) return kOk;  // no closed session yet
  CDriveSectorSource source(drive);
  uint32_t start = 0;
  // Must come before the import: it also sets the source's block count and acknowledges a medium
  // change, so that the blocks may be read.
  if (ErrorCode rc = source.GetLastSessionStart(start)) return rc;
  return m_doc.ImportSession(&source, start);
}

ErrorCode CSessionPlan::ReservedBlocks(uint32_t& blocks) {
  FileSystemLayout layout;
  if (ErrorCode rc = m_doc.ComputeLayout(layout)) return rc;
  // Adds a fiftieth and 8 blocks as margin: 10000 blocks become 10000 + 200 + 8 = 10208. The sum
  // is 64-bit because it could pass UINT32_MAX, to which the next line cuts it before applying the
  // lower bound kReservedTrackBlocks.
  const uint64_t want = uint64_t{layout.totalBlocks} + layout.totalBlocks / 50 + 8;
  blocks = static_cast<uint32_t>(std::max<uint64_t>(std::min<uint64_t>(want, UINT32_MAX), kReservedTrackBlocks));
  return kOk;
}

}  // namespace orvo32
