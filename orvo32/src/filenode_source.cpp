// A node's link to the file it was made from.
#include "orvo32/filenode.h"
#include "platform/drive_map.h"
#include "platform/file_status.h"

namespace orvo32 {

ErrorCode CFileNode::UpdateFileInfo() {
  if (m_szSourcePath.empty()) return kErrInvalidParameter;
  std::string host = m_szSourcePath;
  // Only a path with a drive letter, such as C:\A, is translated; others are used as they stand.
  if (host.size() >= 2 && host[1] == ':' && !platform::SystemToHostPath(m_szSourcePath, host)) return kErrFileNotFound;
  platform::FindData fd;
  if (platform::GetFindData(host, fd) != 0) return kErrFileNotFound;
  // Reached only once the lookup has succeeded, so a failure leaves the node unchanged.
  m_ftCreation = fd.creation;
  m_ftLastAccess = fd.access;
  m_ftLastWrite = fd.write;
  m_dwAttributes = fd.attributes | kAttrReadOnly;
  if (!IsDirNode()) {
    m_nSizeHigh = static_cast<uint32_t>(fd.size >> 32);
    m_nSize = static_cast<uint32_t>(fd.size);
    // Rounds up to whole sectors: 2048 bytes take 1, 2049 take 2, none take 0.
    m_nSectors = static_cast<uint32_t>((fd.size + 2047) / 2048);
    m_nJolietSize = m_nSize;
    m_nJolietSectors = m_nSectors;
  }
  return kOk;
}

}  // namespace orvo32
