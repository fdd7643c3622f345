// Closing a recording session: the data track is closed, the file-system
// image (ISO 9660 / Joliet) goes into the reserved track with track-at-once
// writes, and the session is closed with the next session allowed.
#include <algorithm>
#include <cstring>
#include <new>

#include "orvo32/doc.h"
#include "pelk32/drive.h"
#include "platform/aspi.h"

namespace orvo32 {
namespace {

constexpr uint32_t kReloadWaitMs = 8000;

}  // namespace

namespace {

// Hands the image to the reserved track in writes of 16 blocks (the
// session buffer), calling the progress callback after each.
class CTrackSink : public IImageSink {
 public:
  CTrackSink(pelk32::CDrive& drive, uint8_t track, std::vector<uint8_t>& buffer, const SessionProgress& progress,
             uint32_t total)
      : m_drive(drive), m_nTrack(track), m_buffer(buffer), m_progress(progress), m_nTotal(total) {}

  ErrorCode Write(const uint8_t* data, std::size_t size) override {
    while (size > 0) {
      const std::size_t take = std::min(size, m_buffer.size() - m_nUsed);
      std::memcpy(m_buffer.data() + m_nUsed, data, take);
      m_nUsed += take;
      data += take;
      size -= take;
      if (m_nUsed == m_buffer.size())
        if (ErrorCode rc = Flush()) return rc;
    }
    return kOk;
  }
  // Writes what is left, zero-padded to whole blocks.
  ErrorCode Flush() {
    if (m_nUsed == 0) return kOk;
    const std::size_t blocks = (m_nUsed + kBlockSize - 1) / kBlockSize;
    std::memset(m_buffer.data() + m_nUsed, 0, blocks * kBlockSize - m_nUsed);
    m_nUsed = 0;
    if (ErrorCode rc = m_drive.TrackWrite(m_nTrack, m_buffer.data(), static_cast<uint16_t>(blocks),
                                          static_cast<uint16_t>(kBlockSize)))
      return rc;
    m_nDone += static_cast<uint32_t>(blocks);
    if (m_progress) m_progress(m_nDone, m_nDone, m_nTotal);
    return kOk;
  }

 private:
  pelk32::CDrive& m_drive;
  uint8_t m_nTrack;
  std::vector<uint8_t>& m_buffer;
  const SessionProgress& m_progress;
  uint32_t m_nTotal;
  std::size_t m_nUsed = 0;
  uint32_t m_nDone = 0;
};

}  // namespace

ErrorCode CORVO32Doc::WriteFileSystem() {
  // The volume ends with the last block holding data. The write address
  // lies beyond it: after a packet run by the link blocks, of which a closed
  // track records only the 2 run-out blocks, and after a closed track by the
  // next track's pre-gap; a volume space reaching there would name blocks
  // that were never recorded.
  m_nDataOffset = m_nDataEnd > m_nSessionStart ? m_nDataEnd - m_nSessionStart : 0;
  // The boot record, catalog and image of a bootable session, for this
  // session's addresses.
  if (m_bBootable) {
    if (ErrorCode rc = PrepareBootStructures()) return rc;
  }
  // Every address is known before anything is written: an image larger than
  // the track reserved for it is refused without writing into the track.
  FileSystemLayout layout;
  if (ErrorCode rc = ComputeLayout(layout)) return rc;
  if (layout.totalBlocks > m_nReservedSize) return kErrNoSpace;
  if (m_SessionBuffer.size() != kSessionBufferBytes) return kErrNoMemory;

  pelk32::TrackSettings tao;
  tao.writeMethod = kWriteTrackAtOnce;
  tao.dataMode = m_nSessionKind == kSessionAudio ? 0 : m_nSessionKind == kSessionMode1 ? 1 : 3;
  tao.blockSize = static_cast<uint16_t>(kBlockSize);
  ErrorCode rc = m_pDrive->TrackOpen(m_nReservedTrack, tao);
  if (rc == kOk) {
    // The image goes straight into the track in the order the disc holds it.
    CTrackSink sink(*m_pDrive, m_nReservedTrack, m_SessionBuffer, m_Progress, m_nReservedSize);
    try {
      rc = WriteFileSystemImage(sink);
      if (rc == kOk) rc = sink.Flush();
    } catch (const std::bad_alloc&) {
      rc = kErrNoMemory;
    }
  }
  // The reserved track is closed in every case (nothing is sent when its
  // open failed).
  const ErrorCode closeRc = m_pDrive->TrackClose(m_nReservedTrack);
  if (m_bBootable) std::vector<uint8_t>().swap(m_BootImage);
  return rc != kOk ? rc : closeRc;
}

ErrorCode CORVO32Doc::CloseSession(const SessionCloseOptions& options) {
  if (m_pDrive == nullptr) return kErrNoRecorder;
  bool eject = options.eject;
  ErrorCode fsRc = kOk;
  if (m_bSessionOpen) {
    if (m_nWriteMethod == kWriteTrackAtOnce || m_nWriteMethod == kWriteVariablePackets) {
      m_pDrive->TrackClose(0);  // nothing is sent for a track closed already
    }
    if (options.writeFileSystem) fsRc = WriteFileSystem();
  } else {
    eject = false;
  }
  const ErrorCode closeRc = m_pDrive->SessionClose();
  if (eject) {
    // The media-control form needs the drive's letter; without one the tray
    // is moved with START STOP UNIT directly.
    const bool byLetter = m_pDrive->GetDriveLetter() != 0;
    m_pDrive->OpenTray(byLetter);
    if (options.reload) {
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
