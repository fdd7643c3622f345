// Named files written track-at-once: every file is a track of its own,
// padded with zero blocks to the 300 blocks (4 seconds) that the CD format
// asks of the shortest track, and entered into the session's tree at the
// track's first block.
#include <algorithm>
#include <cstring>

#include "orvo32/doc.h"
#include "session_blocks.h"
#include "pelk32/drive.h"

namespace orvo32 {
namespace {

constexpr uint32_t kMinTrackBlocks = 300;

}  // namespace

ErrorCode CORVO32Doc::TAO_CreateFile(std::string& name, bool allowRename) {
  if (m_pDrive == nullptr) return kErrNoRecorder;
  m_pCurrentFile = nullptr;
  m_nBytesWritten = 0;
  if (!m_bSessionOpen) return kErrNoSession;
  // The session buffer in use: all of it until a packet operation has
  // narrowed it to one packet.
  if (m_nBufferSize == 0) m_nBufferSize = kSessionBufferBytes;
  m_nBufferFree = m_nBufferSize;
  // A data track still open with packets in it would take the file's
  // blocks as one more packet run: it ends first.
  if (m_nWriteMethod == kWriteVariablePackets && m_pDrive->IsTrackOpen() && m_nDataEnd > m_nSessionStart) {
    if (ErrorCode rc = m_pDrive->TrackClose(0)) return rc;
  }
  pelk32::TrackSettings track;
  track.writeMethod = kWriteTrackAtOnce;
  track.dataMode = 1;
  track.blockSize = kBlockSize;
  if (ErrorCode rc = m_pDrive->TrackOpen(0, track)) return rc;
  if (ErrorCode rc = ReadWriteAddress()) return rc;
  const ErrorCode rc = CreatePath(name, allowRename);
  if (rc != kOk) return rc;
  m_pCurrentFile->m_bContiguous = true;
  m_bTaoFileOpen = true;
  return kOk;
}

ErrorCode CORVO32Doc::WriteTaoBlocks(const uint8_t* data, uint32_t blocks) {
  return m_pDrive->TrackWrite(0, const_cast<uint8_t*>(data), static_cast<uint16_t>(blocks),
                              static_cast<uint16_t>(kBlockSize));
}

ErrorCode CORVO32Doc::TAO_WriteFile(const void* data, uint32_t length, uint32_t& accepted) {
  accepted = 0;
  if (m_pDrive == nullptr) return kErrNoRecorder;
  if (!m_bSessionOpen || !m_bTaoFileOpen) return kErrNoSession;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t left = length;
  const uint32_t bufferBlocks = BlocksOf(m_nBufferSize);
  if (left >= m_nBufferFree) {
    const uint32_t used = m_nBufferSize - m_nBufferFree;
    std::memcpy(m_SessionBuffer.data() + used, p, m_nBufferFree);
    p += m_nBufferFree;
    left -= m_nBufferFree;
    if (ErrorCode rc = WriteTaoBlocks(m_SessionBuffer.data(), bufferBlocks)) return rc;
    m_nBufferFree = m_nBufferSize;
    while (left >= m_nBufferSize) {
      std::memcpy(m_SessionBuffer.data(), p, m_nBufferSize);
      if (ErrorCode rc = WriteTaoBlocks(m_SessionBuffer.data(), bufferBlocks)) return rc;
      p += m_nBufferSize;
      left -= m_nBufferSize;
    }
  }
  std::memcpy(m_SessionBuffer.data() + (m_nBufferSize - m_nBufferFree), p, left);
  m_nBufferFree -= left;
  accepted = length;
  m_nBytesWritten += length;
  return kOk;
}

ErrorCode CORVO32Doc::TAO_CloseFile() {
  if (m_pDrive == nullptr) return kErrNoRecorder;
  if (!m_bSessionOpen || !m_bTaoFileOpen) return kErrNoSession;
  m_bTaoFileOpen = false;
  ErrorCode rc = kOk;
  const uint32_t used = m_nBufferSize - m_nBufferFree;
  uint32_t recorded = BlocksOf(m_nBytesWritten);
  if (used > 0) {
    const uint32_t blocks = BlocksOf(used);
    std::memset(m_SessionBuffer.data() + used, 0, blocks * kBlockSize - used);
    rc = WriteTaoBlocks(m_SessionBuffer.data(), blocks);
    m_nBufferFree = m_nBufferSize;
  }
  if (rc == kOk) {
    // A padding write that fails leaves a track shorter than a CD allows:
    // it is reported rather than passed over.
    std::memset(m_SessionBuffer.data(), 0, m_nBufferSize);
    const uint32_t bufferBlocks = BlocksOf(m_nBufferSize);
    while (recorded < kMinTrackBlocks && rc == kOk) {
      const uint32_t blocks = std::min(bufferBlocks, kMinTrackBlocks - recorded);
      rc = WriteTaoBlocks(m_SessionBuffer.data(), blocks);
      if (rc == kOk) recorded += blocks;
    }
  }
  const ErrorCode closeRc = m_pDrive->TrackClose(0);
  if (rc == kOk) rc = closeRc;
  // A track that ends where the disc's room ends leaves no next writable
  // address to read; the file is whole, and a file after it is refused
  // when its track is opened.
  const ErrorCode addressRc = ReadWriteAddress();
  uint32_t freeBlocks = 0;
  const bool discFull = addressRc != kOk && m_pDrive->GetDiscFreeBlocks(freeBlocks) == kOk && freeBlocks == 0;
  if (rc == kOk && !discFull) rc = addressRc;
  if (m_pCurrentFile != nullptr) {
    SetClosedFileExtent(*m_pCurrentFile, m_nBytesWritten, 0, 0);
    m_nDataEnd = std::max(m_nDataEnd, m_pCurrentFile->m_nLBA + recorded);
  }
  return rc;
}

}  // namespace orvo32
