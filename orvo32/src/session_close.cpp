// Closing a recording session: the data track is closed, the file-system
// image (ISO 9660 / Joliet) goes into the reserved track with track-at-once
// writes, and the session is closed with the next session allowed.
#include <algorithm>
#include <new>

#include "orvo32/doc.h"
#include "pelk32/drive.h"
#include "platform/aspi.h"

namespace orvo32 {
namespace {

constexpr uint32_t kWriteBlocks = kSessionBufferBytes / kBlockSize;  // 16 blocks per write
constexpr uint32_t kReloadWaitMs = 8000;

}  // namespace

ErrorCode CORVO32Doc::WriteFileSystem() {
  // The volume ends with the last block holding data. The write address
  // lies beyond it: after a packet run by the link blocks, of which a closed
  // track records only the 2 run-out blocks, and after a closed track by the
  // next track's pre-gap; a volume space reaching there would name blocks
  // that were never recorded.
  m_nDataOffset = m_nDataEnd > m_nSessionStart ? m_nDataEnd - m_nSessionStart : 0;
  FileSystemLayout layout;
  if (ErrorCode rc = ComputeLayout(layout)) return rc;
  // The image must fit the track reserved for it at the session's start.
  if (layout.totalBlocks > m_nReservedSize) return kErrNoSpace;
  // The image is at most the reserved track's size, so it is built in
  // memory rather than in a file of a shared temporary folder.
  CMemoryImageSink image;
  try {
    image.m_bytes.reserve(std::size_t{layout.totalBlocks} * kBlockSize);
    if (ErrorCode rc = WriteFileSystemImage(image)) return rc;
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
  image.m_bytes.resize((image.m_bytes.size() + kBlockSize - 1) / kBlockSize * kBlockSize, 0);
  const uint32_t blocks = static_cast<uint32_t>(image.m_bytes.size() / kBlockSize);
  if (blocks > m_nReservedSize) return kErrNoSpace;

  pelk32::TrackSettings tao;
  tao.writeMethod = kWriteTrackAtOnce;
  tao.dataMode = m_nSessionKind == kSessionAudio ? 0 : m_nSessionKind == kSessionMode1 ? 1 : 3;
  tao.blockSize = static_cast<uint16_t>(kBlockSize);
  ErrorCode rc = m_pDrive->TrackOpen(m_nReservedTrack, tao);
  for (uint32_t done = 0; rc == kOk && done < blocks;) {
    const uint32_t n = std::min(kWriteBlocks, blocks - done);
    rc = m_pDrive->TrackWrite(m_nReservedTrack, image.m_bytes.data() + std::size_t{done} * kBlockSize,
                              static_cast<uint16_t>(n), static_cast<uint16_t>(kBlockSize));
    if (rc != kOk) break;
    done += n;
    if (m_Progress) m_Progress(done, done, m_nReservedSize);
  }
  // The reserved track is closed in every case (nothing is sent when its
  // open failed).
  const ErrorCode closeRc = m_pDrive->TrackClose(m_nReservedTrack);
  return rc != kOk ? rc : closeRc;
}

ErrorCode CORVO32Doc::CloseSession(bool eject, bool reload, bool writeFileSystem) {
  if (m_pDrive == nullptr) return kErrNoRecorder;
  ErrorCode fsRc = kOk;
  if (m_bSessionOpen) {
    if (m_nWriteMethod == kWriteTrackAtOnce || m_nWriteMethod == kWriteVariablePackets) {
      m_pDrive->TrackClose(0);  // nothing is sent for a track closed already
    }
    if (writeFileSystem) fsRc = WriteFileSystem();
  } else {
    eject = false;
  }
  const ErrorCode closeRc = m_pDrive->SessionClose();
  if (eject) {
    // The media-control form needs the drive's letter; without one the tray
    // is moved with START STOP UNIT directly.
    const bool byLetter = m_pDrive->GetDriveLetter() != 0;
    m_pDrive->OpenTray(byLetter);
    if (reload) {
      platform::ClockForAdapter(m_pDrive->Info().hostAdapter).Sleep(kReloadWaitMs);
      m_pDrive->CloseTray(byLetter);
    }
  }
  FreeSessionBuffers();
  m_pCurrentFile = nullptr;
  m_bSessionOpen = false;
  return fsRc != kOk ? fsRc : closeRc;
}

}  // namespace orvo32
