// CDrive's writing operations: sessions, tracks, packets, session-at-once,
// and building the write parameters (the fields of MMC mode page 05h).
#include <cstring>

#include "pelk32/drive.h"
#include "pelk32/drive_status.h"
#include "pelk32/errors.h"

namespace pelk32 {

// Fills `out` step by step and returns kErrInvalidParameter at the first write method or block
// size it doesn't know, so `out` is then only partly filled; the callers here return that code
// before sending anything. The data block type follows the session's block size, while
// `out.blockSize` and the data mode come from the track settings.
uint32_t BuildWriteParameters(const DRIVE_INFO& drive, const SessionSettings& session,
                              const TrackSettings& track, WRITE_PARAMETERS& out) {
  // Fields that no branch below sets stay zero, such as the catalog number, ISRC and sub-header
  // when their pointers are null.
  std::memset(&out, 0, sizeof out);
  out.blockSize = track.blockSize;
  // Any nonzero data mode counts as data here; the packet methods below replace this value with 5.
  out.trackMode = track.dataMode != 0 ? 4 : 0;  // MMC control nibble: data track
  switch (track.writeMethod) {
    case tesk32::WRITE_METHOD_TAO:
      out.writeType = 1;
      break;
    case tesk32::WRITE_METHOD_FIXED_PACKET:
    case tesk32::WRITE_METHOD_VARIABLE_PACKET:
      out.writeType = 0;
      out.trackMode = 5;  // data, recorded incrementally
      break;
    // Write type 1 is track-at-once, 2 session-at-once and 3 raw. A drive outside the listed base
    // models gets 3 only if rawDiscAtOnce is set; without it the request falls back to 2.
    case tesk32::WRITE_METHOD_RAW_DAO:
      // These families take disc-at-once only as track-at-once.
      if (drive.baseModel == 33 || (drive.baseModel >= 51 && drive.baseModel <= 53)) out.writeType = 1;
      else out.writeType = drive.rawDiscAtOnce ? 3 : 2;
      break;
    case tesk32::WRITE_METHOD_SAO:
      out.writeType = 2;
      break;
    default:
      return kErrInvalidParameter;
  }
  out.testWrite = session.testWrite ? 1 : 0;
  out.copy = track.copy ? 1 : 0;
  out.fixedPacket = track.fixedPacket ? 1 : 0;
  out.multiSession = session.closeDisc ? 1 : 3;  // 11b: next session allowed
  // With 2048-byte blocks, data mode 1 gives block type 8 and any other mode gives 10. A size
  // outside these three is refused even when the write method was accepted.
  switch (session.blockSize) {
    case 2048:
      out.dataBlockType = track.dataMode == 1 ? 8 : 10;  // mode 1, else mode 2 form 1
      break;
    case 2332:
      out.dataBlockType = 13;  // mode 2, 2332 bytes, sub-header from the page
      break;
    case 2352:
      out.dataBlockType = 0;  // raw
      break;
    default:
      return kErrInvalidParameter;
  }
  out.hostApplicationCode = track.hostApplicationCode;
  out.sessionFormat = session.closeKind == kSessionCdRomXa ? 0x20 : session.closeKind == kSessionCdI ? 0x10 : 0x00;
  out.packetSize = track.packetSize;
  out.audioPauseLength = track.audioPause;
  // Exactly 16 bytes are copied, with no search for a terminator, so a non-null catalog number or
  // ISRC must point to at least 16 readable bytes, and a sub-header to at least 4.
  if (track.mediaCatalogNumber) std::memcpy(out.mediaCatalogNumber, track.mediaCatalogNumber, 16);
  if (track.isrc) std::memcpy(out.isrc, track.isrc, 16);
  if (track.subHeader) std::memcpy(out.subHeader, track.subHeader, 4);
  return kErrSuccess;
}

// Keeps the settings in members because the later track calls take no session argument. When
// RecorderGate refuses, nothing is stored or sent and the result is still kErrSuccess, as in the
// other writing calls.
uint32_t CDrive::SessionOpen(const SessionSettings& session) {
  if (!RecorderGate()) return kErrSuccess;
  m_bMediumChanged = false;
  m_nCloseKind = session.closeKind;
  m_bTestWrite = session.testWrite ? 1 : 0;
  m_nWriteSpeed = session.writeSpeed;
  m_nWriteMethod = session.writeMethod;
  m_nDataMode = session.dataMode;
  m_nBlockSize = session.blockSize;
  m_bCloseDisc = session.closeDisc ? 1 : 0;
  // The data mode and the close-disc flag travel in tesk32's two recorded
  // session bytes.
  const uint32_t status = tesk32::MMC_CDR_SessionOpen(m_request, m_info, session.testWrite, session.writeSpeed,
                                                      session.writeMethod, session.dataMode, session.blockSize,
                                                      session.closeKind, session.closeDisc ? 1 : 0);
  m_bSessionOpen = 1;  // a failed open still gets its close
  const uint32_t code = Map(status);
  // Taken after the open's own commands: a change reported to them was a
  // disc loaded before the session, not one swapped during it.
  m_nSessionChanges = tesk32::MediumChangeCount(m_info.hostAdapter, m_info.target, m_info.lun);
  return code;
}

// The open flag is cleared whatever the drive answered, so a close is sent once per open and a
// repeated call returns kErrSuccess without a command. The drive's failure still reaches the
// caller through Map.
uint32_t CDrive::SessionClose() {
  if (!RecorderGate() || !m_bSessionOpen) return kErrSuccess;
  const uint32_t status = tesk32::MMC_CDR_SessionClose(m_request, m_info);
  m_bSessionOpen = 0;
  return Map(status);
}

// Refuses the track if the session's disc has gone, then builds the parameters, and only then
// sends the command, so bad settings never reach the drive.
uint32_t CDrive::TrackOpen(uint8_t track, const TrackSettings& settings) {
  if (!RecorderGate()) return kErrSuccess;
  if (SessionDiscGone()) return kErrUnitAttention;  // the disc of the session is gone
  // Both members are updated before Session() is called below, and they keep the new values even
  // if the parameters are then refused.
  m_nBlockSize = settings.blockSize;
  m_nWriteMethod = settings.writeMethod;
  WRITE_PARAMETERS params;
  if (const uint32_t code = BuildWriteParameters(m_info, Session(), settings, params)) return code;
  const uint32_t status = tesk32::MMC_CDR_TrackOpen(m_request, m_info, track, settings.writeMethod, params);
  // Unlike the session and packet flags, this one is set only on success, so after a failed open
  // TrackClose sends nothing.
  if (status == tesk32::STATUS_OK) m_bTrackOpen = 1;
  return Map(status);
}

uint32_t CDrive::TrackClose(uint8_t track) {
  if (!RecorderGate() || !m_bTrackOpen) return kErrSuccess;
  const uint32_t status = tesk32::MMC_CDR_TrackClose(m_request, m_info, track);
  m_bTrackOpen = 0;
  return Map(status);
}

// With a post routine the transport's status is dropped and kErrSuccess is returned, so the return
// value then says nothing about the write itself. Without one, the mapped status is returned.
uint32_t CDrive::TrackWrite(uint8_t track, uint8_t* buffer, uint16_t blocks, uint16_t blockSize, PostRoutine post) {
  if (!RecorderGate()) return kErrSuccess;
  if (SessionDiscGone()) return kErrUnitAttention;  // the disc of the session is gone
  const uint32_t status = tesk32::MMC_CDR_TrackWrite(m_request, m_info, track, buffer, blocks, blockSize, post);
  return post ? kErrSuccess : Map(status);
}

// Builds its parameters as TrackOpen does, but leaves m_nBlockSize, m_nWriteMethod and the track
// flag as they were.
uint32_t CDrive::ReserveTrack(uint8_t& track, uint32_t blocks, const TrackSettings& settings) {
  if (!RecorderGate()) return kErrSuccess;
  if (SessionDiscGone()) return kErrUnitAttention;  // the disc of the session is gone
  WRITE_PARAMETERS params;
  if (const uint32_t code = BuildWriteParameters(m_info, Session(), settings, params)) return code;
  return Map(tesk32::MMC_CDR_ReserveTrack(m_request, m_info, track, blocks, params));
}

uint32_t CDrive::PacketOpen(uint8_t track) {
  if (!RecorderGate()) return kErrSuccess;
  if (SessionDiscGone()) return kErrUnitAttention;  // the disc of the session is gone
  const uint32_t status = tesk32::MMC_CDR_PacketOpen(m_request, m_info, track);
  m_bPacketOpen = 1;  // a failed open still gets its close
  return Map(status);
}

// Doesn't consult m_bPacketOpen, so calling PacketOpen first is up to the caller. A post routine
// makes the result kErrSuccess, as in TrackWrite.
uint32_t CDrive::PacketWrite(uint8_t track, uint8_t* buffer, uint16_t blocks, uint16_t blockSize,
                             LINK_BLOCK_INFO& link, PostRoutine post) {
  if (!RecorderGate()) return kErrSuccess;
  if (SessionDiscGone()) return kErrUnitAttention;  // the disc of the session is gone
  const uint32_t status =
      tesk32::MMC_CDR_PacketWrite(m_request, m_info, track, buffer, blocks, blockSize, link, post);
  return post ? kErrSuccess : Map(status);
}

// The track number is ignored; m_bPacketOpen alone decides whether a close is sent.
uint32_t CDrive::PacketClose(uint8_t) {
  if (!RecorderGate() || !m_bPacketOpen) return kErrSuccess;
  const uint32_t status = tesk32::MMC_CDR_PacketClose(m_request, m_info);
  m_bPacketOpen = 0;
  return Map(status);
}

// Does the work of SessionOpen and of the parameter building in one call, since the whole session
// is described up front by the cue sheet.
uint32_t CDrive::SessionAtOnceStart(const SessionSettings& session, const TrackSettings& track,
                                    const SessionAtOnce& data, PostRoutine post) {
  if (!RecorderGate()) return kErrSuccess;
  m_bMediumChanged = false;
  m_nCloseKind = session.closeKind;
  m_bTestWrite = session.testWrite ? 1 : 0;
  m_nWriteSpeed = session.writeSpeed;
  m_nWriteMethod = session.writeMethod;
  m_nDataMode = session.dataMode;
  m_nBlockSize = session.blockSize;
  m_bCloseDisc = session.closeDisc ? 1 : 0;
  // Works on a copy so the caller's settings stay unchanged; the session's method, data mode and
  // block size override the track's, which keeps the block size and data block type in agreement.
  TrackSettings t = track;
  t.writeMethod = session.writeMethod;
  t.dataMode = session.dataMode;
  t.blockSize = session.blockSize;
  WRITE_PARAMETERS params;
  if (const uint32_t code = BuildWriteParameters(m_info, Session(), t, params)) return code;
  const uint32_t status = tesk32::MMC_CDR_SessionAtOnceStart(
      m_request, m_info, session.testWrite, session.writeSpeed, session.dataMode, session.blockSize,
      session.closeKind, session.closeDisc ? 1 : 0, params, data.startLba, data.cueSheet, data.cueSheetLength,
      data.leadInSubChannel, data.leadInLength, post);
  // Set even when the start failed, so SessionAtOnceFinish is still sent. Parameters refused above
  // return before this line and leave the flag alone.
  m_bSessionOpen = 1;
  m_nSessionChanges = tesk32::MediumChangeCount(m_info.hostAdapter, m_info.target, m_info.lun);
  return post ? kErrSuccess : Map(status);
}

uint32_t CDrive::SessionAtOnceWrite(uint8_t* buffer, uint16_t blocks, uint16_t blockSize, PostRoutine post) {
  if (!RecorderGate()) return kErrSuccess;
  if (SessionDiscGone()) return kErrUnitAttention;  // the disc of the session is gone
  const uint32_t status = tesk32::MMC_CDR_SessionAtOnceWrite(m_request, m_info, buffer, blocks, blockSize, post);
  return post ? kErrSuccess : Map(status);
}

// Shares m_bSessionOpen with SessionClose: whichever runs first clears it, and the other then does
// nothing. The flag is cleared as soon as the command is issued, even with a post routine.
uint32_t CDrive::SessionAtOnceFinish(PostRoutine post) {
  if (!RecorderGate() || !m_bSessionOpen) return kErrSuccess;
  const uint32_t status = tesk32::MMC_CDR_SessionAtOnceFinish(m_request, m_info, post);
  m_bSessionOpen = 0;
  return post ? kErrSuccess : Map(status);
}

}  // namespace pelk32
