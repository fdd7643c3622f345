// Writing in variable packets: named files (packet runs of at most the
// packet limit, closed at every run's end so that a file lies in units of
// the packet limit separated by the 7 link blocks its directory record
// declares, ECMA-119 9.1.6/9.1.7) and the raw stream, whose address gaps
// are reported to the caller.
#include <algorithm>
#include <cstring>

#include "disc_time.h"
#include "session_blocks.h"
#include "session_names.h"
#include "orvo32/doc.h"
#include "pelk32/drive.h"

namespace orvo32 {
namespace {

constexpr uint16_t kPacketBlocks = kPacketBytes / kBlockSize;

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

// Names a disc path may not hold: they would step out of their directory
// when the file is copied back to a host.
bool IsUsableName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos && name.size() < 256;
}

// "name" -> "name", "set(3)" -> "set": the number a previous rename added.
std::string WithoutNumber(const std::string& base) {
  if (base.size() < 3 || base.back() != ')') return base;
  const std::size_t open = base.rfind('(');
  if (open == std::string::npos || open + 2 > base.size() - 1) return base;
  for (std::size_t i = open + 1; i + 1 < base.size(); ++i)
    if (base[i] < '0' || base[i] > '9') return base;
  return base.substr(0, open);
}

// The components of a path below the root; empty when there are none or
// one is not a usable name.
std::vector<std::string> UsableParts(const std::string& path) {
  std::vector<std::string> parts = SplitPath(path);
  for (const std::string& p : parts)
    if (!IsUsableName(p)) return {};
  return parts;
}

// Copies what fits of the `left` bytes at `p` into the packet buffer (of
// `size` bytes, `free` of them still empty) and moves `p` and `left` on;
// true when the packet is full and must be written.
bool FillPacket(std::vector<uint8_t>& buffer, uint32_t size, uint32_t& free, const uint8_t*& p, uint32_t& left) {
  const uint32_t take = std::min(left, free);
  std::memcpy(buffer.data() + (size - free), p, take);
  free -= take;
  p += take;
  left -= take;
  return free == 0;
}

}  // namespace

std::string FreeNumberedName(const CFileNode& dir, const std::string& leaf) {
  const std::size_t dot = leaf.rfind('.');
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : leaf.substr(dot);
  const std::string base = WithoutNumber(leaf.substr(0, leaf.size() - ext.size()));
  for (uint32_t n = 1; n < UINT32_MAX; ++n) {
    std::string candidate = base + "(" + std::to_string(n) + ")" + ext;
    if (dir.FindChildNode(candidate) == nullptr) return candidate;
  }
  return {};
}

ErrorCode CORVO32Doc::AddSessionNode(const std::string& name, uint32_t attributes, CFileNode* dir,
                                     CFileNode*& made) {
  // The nodes made here take no space of their own: the write address stays
  // the one read from the drive.
  const uint32_t address = m_nWriteAddress;
  FILE_FIND_DATA fd;
  fd.dwFileAttributes = attributes;
  fd.ftCreationTime = fd.ftLastAccessTime = fd.ftLastWriteTime = NowFileTime();
  fd.cFileName = name;
  ERR_USER_CODE err;
  made = AddFileNode(fd, std::string(), dir, nullptr, 2, &err);
  m_nWriteAddress = address;
  if (made == nullptr) return err.nErrCode ? static_cast<ErrorCode>(err.nErrCode) : kErrNoMemory;
  return kOk;
}

ErrorCode CORVO32Doc::ListFolders(const std::vector<std::string>& parts, std::size_t count, CFileNode*& dir) {
  dir = GetRootNodePtr();
  for (std::size_t i = 0; i < count; ++i) {
    if (CFileNode* child = dir->FindChildNode(parts[i])) {
      if (!child->IsDirNode()) return kErrFileExists;
      dir = child;
      continue;
    }
    if (ErrorCode rc = AddSessionNode(parts[i], kAttrDirectory | kAttrReadOnly, dir, dir)) return rc;
  }
  return kOk;
}

ErrorCode CORVO32Doc::CreatePath(std::string& name, bool allowRename) {
  const std::vector<std::string> parts = UsableParts(name);
  if (parts.empty()) return kErrInvalidParameter;
  CFileNode* dir = nullptr;
  if (ErrorCode rc = ListFolders(parts, parts.size() - 1, dir)) return rc;

  std::string leaf = parts.back();
  if (dir->FindChildNode(leaf) != nullptr) {
    if (!allowRename) return kErrFileExists;
    leaf = FreeNumberedName(*dir, leaf);
    if (leaf.empty()) return kErrFileExists;
    // The caller learns the name the file got.
    const std::size_t cut = name.rfind('\\');
    name = (cut == std::string::npos ? std::string() : name.substr(0, cut + 1)) + leaf;
  }

  // The file starts at the address just read from the drive.
  const uint32_t address = m_nWriteAddress;
  CFileNode* file = nullptr;
  if (ErrorCode rc = AddSessionNode(leaf, kAttrNormal | kAttrReadOnly, dir, file)) return rc;
  file->m_nLBA = file->m_nJolietLBA = address;
  m_pCurrentFile = file;
  return kOk;
}

ErrorCode CORVO32Doc::VP_CreateFolder(const std::string& path) {
  if (!m_bSessionOpen) return kErrNoSession;
  const std::vector<std::string> parts = UsableParts(path);
  if (parts.empty()) return kErrInvalidParameter;
  // A folder takes no space in the data: its extent is laid out with the
  // file system when the session closes.
  CFileNode* dir = nullptr;
  return ListFolders(parts, parts.size(), dir);
}

ErrorCode CORVO32Doc::VP_CreateFile(std::string& name, const FileCreateOptions& options) {
  if (m_pDrive == nullptr) return kErrNoRecorder;
  if (!m_bSessionOpen) return kErrNoSession;
  m_pCurrentFile = nullptr;
  m_nBufferSize = m_nBufferFree = kPacketBytes;
  if (options.newTrack) {
    pelk32::TrackSettings track;
    track.writeMethod = kWriteVariablePackets;
    track.dataMode = 1;
    track.blockSize = kBlockSize;
    if (ErrorCode rc = m_pDrive->TrackOpen(0, track)) return rc;
  }
  if (ErrorCode rc = m_pDrive->PacketOpen(0)) return rc;
  m_nBlocksInRun = 0;
  if (ErrorCode rc = ReadWriteAddress()) return rc;
  m_nBytesWritten = 0;
  return CreatePath(name, options.allowRename);
}

const uint8_t* CORVO32Doc::NextPacket(const uint8_t*& p, uint32_t& left) {
  if (m_nBufferFree == m_nBufferSize && left >= m_nBufferSize) {
    // A whole packet of the caller's bytes with nothing buffered before it:
    // the same packet, written from where it lies instead of copied first.
    const uint8_t* packet = p;
    p += m_nBufferSize;
    left -= m_nBufferSize;
    return packet;
  }
  return FillPacket(m_SessionBuffer, m_nBufferSize, m_nBufferFree, p, left) ? m_SessionBuffer.data() : nullptr;
}

ErrorCode CORVO32Doc::WritePacket(const uint8_t* data, tesk32::LINK_BLOCK_INFO& link) {
  link = {};
  // The drive only reads the buffer.
  return m_pDrive->PacketWrite(0, const_cast<uint8_t*>(data), kPacketBlocks, kBlockSize, link);
}

ErrorCode CORVO32Doc::VP_WriteFile(const void* data, uint32_t length, uint32_t& accepted) {
  accepted = 0;
  if (m_pDrive == nullptr) return kErrNoRecorder;
  if (!m_bSessionOpen) return kErrNoSession;
  if (m_nBufferSize != kPacketBytes) return kErrNoSession;  // no file created since the session opened
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t left = length;
  while (left > 0) {
    const uint8_t* packet = NextPacket(p, left);
    if (packet == nullptr) break;
    tesk32::LINK_BLOCK_INFO link;
    if (ErrorCode rc = WritePacket(packet, link)) return rc;
    // A moved address inside a file would leave its blocks where its
    // directory record does not say they are.
    if (link.linked) return kErrWriting;
    m_nBufferFree = m_nBufferSize;
    m_nBlocksInRun += kPacketBlocks;
    if (m_nBlocksInRun >= m_nPacketLimit) {
      if (ErrorCode rc = m_pDrive->PacketClose(0)) return rc;
      if (ErrorCode rc = m_pDrive->PacketOpen(0)) return rc;
      m_nBlocksInRun = 0;
    }
  }
  accepted = length;
  m_nBytesWritten += length;
  return kOk;
}

ErrorCode CORVO32Doc::VP_CloseFile() {
  if (m_pDrive == nullptr) return kErrNoRecorder;
  if (!m_bSessionOpen) return kErrNoSession;
  ErrorCode rc = kOk;
  const uint32_t used = m_nBufferSize - m_nBufferFree;
  if (used > 0) {
    const uint32_t blocks = BlocksOf(used);
    std::memset(m_SessionBuffer.data() + used, 0, blocks * kBlockSize - used);
    tesk32::LINK_BLOCK_INFO link{};
    rc = m_pDrive->PacketWrite(0, m_SessionBuffer.data(), static_cast<uint16_t>(blocks), kBlockSize, link);
    if (rc == kOk && link.linked) rc = kErrWriting;
    m_nBufferFree = m_nBufferSize;
  }
  const ErrorCode closeRc = m_pDrive->PacketClose(0);
  if (rc == kOk) rc = closeRc;
  const ErrorCode addressRc = ReadWriteAddress();
  if (rc == kOk) rc = addressRc;
  if (m_pCurrentFile != nullptr) {
    CFileNode& f = *m_pCurrentFile;
    SetClosedFileExtent(f, m_nBytesWritten, m_nPacketLimit, kLinkBlocks);
    if (f.m_nSectors > 0) {
      const uint32_t units = (f.m_nSectors - 1) / m_nPacketLimit;
      m_nDataEnd = std::max(m_nDataEnd, f.m_nLBA + f.m_nSectors + units * kLinkBlocks);
    }
  }
  return rc;
}

ErrorCode CORVO32Doc::VP_Open(uint32_t& start) {
  if (m_pDrive == nullptr) return kErrNoRecorder;
  if (!m_bSessionOpen) return kErrNoSession;
  m_nBufferSize = m_nBufferFree = kPacketBytes;
  if (ErrorCode rc = m_pDrive->PacketOpen(0)) return rc;
  m_nBlocksInRun = 0;
  if (ErrorCode rc = ReadWriteAddress()) return rc;
  start = m_nWriteAddress;
  m_nBytesWritten = 0;
  return kOk;
}

ErrorCode CORVO32Doc::VP_Write(const void* data, uint32_t length, uint32_t& accepted, tesk32::LINK_BLOCK_INFO* links,
                               uint32_t linkCount) {
  accepted = 0;
  if (links != nullptr) std::fill(links, links + linkCount, tesk32::LINK_BLOCK_INFO{});
  if (links == nullptr) linkCount = 0;
  if (m_pDrive == nullptr) return kErrNoRecorder;
  if (!m_bSessionOpen) return kErrNoSession;
  if (m_nBufferSize != kPacketBytes) return kErrNoSession;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t left = length;
  uint32_t next = 0;  // the array entry the next gap goes to
  while (left > 0) {
    const uint8_t* packet = NextPacket(p, left);
    if (packet == nullptr) break;
    tesk32::LINK_BLOCK_INFO spare;
    tesk32::LINK_BLOCK_INFO& slot = next < linkCount ? links[next] : spare;
    if (ErrorCode rc = WritePacket(packet, slot)) return rc;
    m_nBufferFree = m_nBufferSize;
    if (slot.linked) {
      if (next >= linkCount) return kErrLinkArrayFull;
      ++next;
    }
  }
  accepted = length;
  m_nBytesWritten += length;
  return kOk;
}

ErrorCode CORVO32Doc::VP_Close(tesk32::LINK_BLOCK_INFO* links, uint32_t linkCount) {
  if (links != nullptr) std::fill(links, links + linkCount, tesk32::LINK_BLOCK_INFO{});
  if (links == nullptr) linkCount = 0;
  if (m_pDrive == nullptr) return kErrNoRecorder;
  if (!m_bSessionOpen) return kErrNoSession;
  ErrorCode rc = kOk;
  const uint32_t used = m_nBufferSize - m_nBufferFree;
  if (used > 0) {
    const uint32_t blocks = BlocksOf(used);
    std::memset(m_SessionBuffer.data() + used, 0, blocks * kBlockSize - used);
    tesk32::LINK_BLOCK_INFO spare{};
    tesk32::LINK_BLOCK_INFO& slot = linkCount > 0 ? links[0] : spare;
    rc = m_pDrive->PacketWrite(0, m_SessionBuffer.data(), static_cast<uint16_t>(blocks), kBlockSize, slot);
    if (rc == kOk && slot.linked && linkCount == 0) rc = kErrLinkArrayFull;
    m_nBufferFree = m_nBufferSize;
  }
  // The address after the stream's last block, before the close moves it.
  uint8_t track = 0;
  uint32_t end = 0;
  if (m_pDrive->GetNextWritableLBA(track, end) == kOk) m_nDataEnd = std::max(m_nDataEnd, end);
  m_pDrive->PacketClose(0);
  // The data track ends with the stream.
  const ErrorCode closeRc = m_pDrive->TrackClose(0);
  const ErrorCode addressRc = ReadWriteAddress();
  if (rc != kOk) return rc;
  return closeRc != kOk ? closeRc : addressRc;
}

}  // namespace orvo32
