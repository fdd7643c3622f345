// Opening a recording session: the reserved file-system track (or the empty
// one an interrupted session left behind), the import of the previous
// session, and the data track written in variable packets.
#include <algorithm>
#include <filesystem>
#include <new>

#include "orvo32/doc.h"
#include "session_blocks.h"
#include "orvo32/drive_source.h"
#include "platform/byte_order.h"
#include "pelk32/drive.h"

namespace orvo32 {
namespace {

constexpr uint8_t kMaxTracks = 99;
constexpr uint16_t kSpeedFallbackModel = 60;  // refuses packet writing above 4x at session open
constexpr uint8_t kFallbackSpeed = 4;

// READ DISC INFORMATION (MMC 6.22.3) fields of MMC_DISC_TOC_INFO.
constexpr std::size_t kDiFirstTrack = 3;         // first track number on the disc
constexpr std::size_t kDiLastTrackLastSession = 6;
// READ TRACK INFORMATION (MMC 6.27.3) fields of the first track of the last
// session.
constexpr std::size_t kTiFlags = 6;              // RT 80h, Blank 40h, Packet 20h, FP 10h
constexpr std::size_t kTiStart = 8;
constexpr std::size_t kTiNextWritable = 12;
constexpr std::size_t kTiFree = 16;
constexpr uint8_t kTiReserved = 0x80, kTiPacket = 0x20, kTiFixedPacket = 0x10;

// The track's data mode and block size for the session kind.
bool TrackFormatOf(uint8_t sessionKind, CORVO32Doc::TrackFormat& format) {
  switch (sessionKind) {
    case kSessionAudio: format = {0, 2352}; return true;
    case kSessionMode1: format = {1, 2048}; return true;
    case kSessionXa: format = {3, 2048}; return true;
    default: return false;
  }
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

void CORVO32Doc::FreeSessionBuffers() {
  m_SessionBuffer.clear();
  m_SessionBuffer.shrink_to_fit();
  m_BootRecord.clear();
  m_BootCatalog.clear();
  m_nBufferSize = m_nBufferFree = 0;
}

ErrorCode CORVO32Doc::ReadWriteAddress() {
  uint8_t track = 0;
  uint32_t lba = 0;
  if (ErrorCode rc = m_pDrive->GetNextWritableLBA(track, lba)) return rc;
  m_nTrackNumber = track;
  m_nWriteAddress = lba;
  m_nDataOffset = lba - m_nSessionStart;
  return kOk;
}

ErrorCode CORVO32Doc::OpenSession(pelk32::CDrive* drive, const SessionOptions& o) {
  if (drive == nullptr) return kErrNoRecorder;
  // A second open would lose the track and packet state of the open session.
  if (m_bSessionOpen) return kErrInvalidParameter;
  m_pDrive = drive;
  if (ErrorCode rc = TakeSessionOptions(o)) return rc;
  TrackFormat format;
  if (!TrackFormatOf(m_nSessionKind, format)) return kErrInvalidParameter;
  tesk32::MMC_DISC_TOC_INFO toc{};
  if (ErrorCode rc = drive->GetDiscTocInfo(&toc)) return rc;
  const uint32_t reservedSize = ReservedTrackSize(o);
  if (ErrorCode rc = CheckDiscRoom(toc, reservedSize)) return rc;
  if (ErrorCode rc = PrepareTree(*drive, o, toc)) return rc;
  if (ErrorCode rc = OpenDriveSession(*drive, o, format)) return rc;
  if (m_nWriteMethod == kWriteTrackAtOnce || m_nWriteMethod == kWriteVariablePackets) {
    m_nReservedSize = reservedSize;
    if (ErrorCode rc = SetUpReservedTrack(*drive, toc, format)) return rc;
  }
  pelk32::TrackSettings data;
  data.writeMethod = m_nWriteMethod;
  data.dataMode = format.dataMode;
  data.blockSize = format.blockSize;
  if (ErrorCode rc = drive->TrackOpen(0, data)) return rc;
  if (ErrorCode rc = ReadWriteAddress()) return rc;
  m_nDataEnd = m_nSessionStart;
  m_bSessionOpen = true;
  return kOk;
}

ErrorCode CORVO32Doc::TakeSessionOptions(const SessionOptions& o) {
  m_nPacketLimit = o.packetLimit;
  m_Progress = o.progress;
  m_nProgressTotal = 0;
  m_nSessionKind = o.sessionKind;
  m_nFileSystemType = o.fileSystemType;
  m_nWriteMethod = o.writeMethod;
  m_szTempDir = o.tempDir;
  m_bBootable = o.bootable;
  m_szBootImagePath = o.bootImagePath;
  m_pCurrentFile = nullptr;
  m_nBytesWritten = 0;
  // Packet runs must end on packet boundaries for the files to lie in the
  // units their directory records declare.
  if (m_nWriteMethod == kWriteVariablePackets && (m_nPacketLimit == 0 || m_nPacketLimit % 4 != 0))
    return kErrInvalidParameter;
  try {
    // The boot image writer may have filled them already.
    if (m_bBootable && m_BootRecord.size() != kBlockSize) m_BootRecord.assign(kBlockSize, 0);
    if (m_bBootable && m_BootCatalog.size() != kBlockSize) m_BootCatalog.assign(kBlockSize, 0);
    m_SessionBuffer.assign(kSessionBufferBytes, 0);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
  return kOk;
}

uint32_t CORVO32Doc::ReservedTrackSize(const SessionOptions& o) const {
  // The boot image, when there is one, lies in the reserved track after the
  // file system.
  uint32_t bootBlocks = 0;
  if (m_bBootable && !m_szBootImagePath.empty()) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(m_szBootImagePath, ec);
    if (!ec) bootBlocks = BlocksOf(size);
  }
  return std::max(o.reservedBlocks, kReservedTrackBlocks) + bootBlocks;
}

ErrorCode CORVO32Doc::CheckDiscRoom(const tesk32::MMC_DISC_TOC_INFO& toc, uint32_t reservedSize) {
  m_nFreeBlocks = toc.freeBlocks;
  if (m_nWriteMethod == kWriteVariablePackets) {
    m_nReservedSize = reservedSize;
    if (m_nFreeBlocks < m_nReservedSize) return kErrNoSpace;
    m_nProgressTotal = m_nReservedSize;
    if (m_Progress) m_Progress(m_nReservedSize, 1, m_nReservedSize);
  }
  // The session adds its data track, and in packets the reserved track too.
  const int tracks = int{toc.discInfo[kDiLastTrackLastSession]} + (m_nWriteMethod == kWriteVariablePackets ? 2 : 1) -
                     int{toc.discInfo[kDiFirstTrack]};
  if (tracks > kMaxTracks) return kErrTooManyTracks;
  return kOk;
}

ErrorCode CORVO32Doc::PrepareTree(pelk32::CDrive& drive, const SessionOptions& o,
                                  const tesk32::MMC_DISC_TOC_INFO& toc) {
  const std::string volumeId = Upper(o.volumeId.substr(0, 32));
  if (o.newTree) InitDoc();
  if (!volumeId.empty()) m_szVolumeID = volumeId;
  // The last session's files are listed so that the new session's file
  // system keeps them.
  if (o.importPrevious && toc.firstSession != 0) {
    CDriveSectorSource source(drive);
    uint32_t start = 0;
    if (ErrorCode rc = source.GetLastSessionStart(start)) return rc;
    if (ErrorCode rc = ImportSession(&source, start)) return rc;
  }
  return kOk;
}

ErrorCode CORVO32Doc::OpenDriveSession(pelk32::CDrive& drive, const SessionOptions& o, const TrackFormat& format) {
  pelk32::SessionSettings session;
  session.closeKind = m_nSessionKind;
  session.testWrite = o.testWrite;
  session.writeSpeed = o.writeSpeed;
  session.writeMethod = m_nWriteMethod;
  session.dataMode = format.dataMode;
  session.blockSize = format.blockSize;
  session.closeDisc = false;
  ErrorCode rc = drive.SessionOpen(session);
  if (rc != kOk && m_nWriteMethod == kWriteVariablePackets && o.writeSpeed > kFallbackSpeed &&
      drive.GetBaseModel() == kSpeedFallbackModel) {
    session.writeSpeed = kFallbackSpeed;
    rc = drive.SessionOpen(session);
  }
  if (rc != kOk) return rc;
  uint8_t track = 0xFF;
  uint32_t next = 0;
  if ((rc = drive.GetNextWritableLBA(track, next))) return rc;
  m_nSessionStart = m_nWriteAddress = next;
  return kOk;
}

ErrorCode CORVO32Doc::SetUpReservedTrack(pelk32::CDrive& drive, const tesk32::MMC_DISC_TOC_INFO& toc,
                                         const TrackFormat& format) {
  const uint8_t lastSessionState = (toc.discInfo[2] >> 2) & 0x03;  // 01b: incomplete
  if (lastSessionState == 1) {
    // An interrupted session: its first track must be the empty reserved
    // track it made, large enough for this session's file system.
    const uint8_t* ti = toc.lastSessionTrack;
    const bool reserved = (ti[kTiFlags] & (kTiReserved | kTiPacket | kTiFixedPacket)) == kTiReserved;
    const uint32_t start = platform::GetBe32(ti + kTiStart);
    const bool empty = start == platform::GetBe32(ti + kTiNextWritable);
    if (!reserved || !empty || platform::GetBe32(ti + kTiFree) < m_nReservedSize) return kErrIncompatibleDisc;
    m_nReservedTrack = toc.discInfo[5];
    m_nSessionStart = start;
    return kOk;
  }
  pelk32::TrackSettings tao;
  tao.writeMethod = kWriteTrackAtOnce;
  tao.dataMode = format.dataMode;
  tao.blockSize = format.blockSize;
  uint8_t reservedTrack = 0;
  if (ErrorCode rc = drive.ReserveTrack(reservedTrack, m_nReservedSize, tao)) return rc;
  m_nReservedTrack = reservedTrack;
  return kOk;
}

}  // namespace orvo32
