// Recording: session open and close, track-at-once, packets and reserved
// tracks, all sharing the process-wide write state.
#include <cstring>

#include "mmc_internal.h"

namespace tesk32 {

using namespace detail;

namespace {

// Runs a recording from session open to session close, with one process-wide state carrying the
// next write address, the current track and the settings to restore. SessionOpen resets that
// state, so it comes first; TrackOpen or PacketOpen then asks the drive for the track and address,
// the write functions advance the address, and the close functions flush the data. SessionClose
// puts the saved block size and speeds back and unlocks the tray. With a single state, two
// recordings cannot run side by side.
WriteState g_writeState{};

// Bounds of the waits that have no count of their own.
constexpr int PACKET_OPEN_NOT_READY_REPEATS = 1200;  // 50 ms apart: one minute
constexpr int RELINK_TRACK_INFO_ATTEMPTS = 61;       // 1000 ms apart: one minute

bool IsBaseModel(const DRIVE_INFO& d, std::initializer_list<uint16_t> models) {
  for (uint16_t m : models) {
    if (d.baseModel == m) return true;
  }
  return false;
}

Cmd CloseTrackSessionCmd(const DRIVE_INFO& drive, bool session, uint8_t track) {
  Cmd c(drive, OP_CLOSE_TRACK_SESSION, 10);
  // With IMMED the drive answers before the close is finished, which is why callers poll the disc
  // afterwards.
  if (IsTwelveByteFamily(drive.driveType)) c[1] = 0x01;  // IMMED
  c[2] = session ? 0x02 : 0x01;
  c[5] = track;
  c.Timeout(TIMEOUT_CLOSE).WatchWithTestUnitReady();
  return c;
}

// A recovered error counts as success for the closing steps.
uint32_t RecoveredIsSuccess(const SRB& srb, uint32_t status) {
  // Sense is looked at only for an error status; a pending status passes through unchanged.
  return (status == STATUS_ERROR && SenseKey(srb) == SENSE_RECOVERED_ERROR) ? STATUS_OK : status;
}

// Relies on the values saved by SessionOpen. Its own SRB keeps these commands from overwriting the
// status and sense that the caller is about to see.
uint32_t RestoreAndUnlock(const DRIVE_INFO& drive) {
  SRB second;
  WriteState& ws = g_writeState;
  SetBlockSizeAndSpeed(second, drive, ws.savedBlockSize, ws.savedReadSpeed, ws.savedWriteSpeed);
  return PreventAllowCmd(drive, false).SendRetry(second);
}

}  // namespace

WriteState& GetWriteState() { return g_writeState; }

uint32_t MMC_CDR_SessionOpen(SRB& srb, const DI& drive, bool testWrite, uint8_t writeSpeed,
                             uint8_t writeMethod, uint8_t reserved1, uint16_t blockSize,
                             uint8_t closeKind, uint8_t reserved2) {
  WriteState& ws = g_writeState;
  // Also forgets the current track and write address of an earlier session.
  std::memset(&ws, 0, sizeof ws);
  ws.testWrite = testWrite ? 1 : 0;
  ws.writeSpeed = writeSpeed;
  ws.writeMethod = writeMethod;
  ws.blockSize = blockSize;
  ws.closeKind = closeKind;
  ws.reserved1 = reserved1;
  ws.reserved2 = reserved2;
  ws.sessionOpen = 1;
  ws.nextWritableLba = 0;

  PreventAllowCmd(drive, true).SendRetry(srb);
  DriveSettings saved;
  // The settings have to be read before the block size and speed are changed below, or the close
  // would restore the recording values.
  ReadCurrentSettings(srb, drive, saved);
  ws.savedBlockSize = saved.blockSize;
  ws.savedReadSpeed = saved.readSpeed;
  ws.savedWriteSpeed = saved.writeSpeed;

  uint32_t status = SetBlockSizeAndSpeed(srb, drive, blockSize, saved.readSpeed, writeSpeed);
  if (status != STATUS_OK) {
    // Leave the tray free; the caller's request block keeps the failure.
    SRB second;
    PreventAllowCmd(drive, false).SendRetry(second);
    ws.sessionOpen = 0;
  }
  return status;
}

uint32_t MMC_CDR_CloseSession(SRB& srb, const DI& drive, uint8_t kind, bool finalize,
                              PostRoutine post) {
  // SessionCloseParameters puts this value in the top two bits of a page byte: 3 allows a further
  // session, 1 does not.
  const uint8_t multiSession = finalize ? 0x01 : 0x03;
  // The session format is 0x20 for CD-ROM XA, 0x10 for CD-I and 0x00 for CD-DA or CD-ROM.
  const uint8_t format = kind == 2 ? 0x20 : kind == 3 ? 0x10 : 0x00;
  uint32_t status = SessionCloseParameters(srb, drive, multiSession, format);
  // The session is not closed when the page could not be set, since the drive would then close it
  // with its old parameters.
  if (status != STATUS_OK) return status;
  Cmd close = CloseTrackSessionCmd(drive, true, 0);
  close.Post(post);
  status = SendLongOperation(srb, drive, close, LongOp::Close);
  // With a post routine the function returns without waiting for the disc.
  if (!post && IsTwelveByteFamily(drive.driveType)) WaitForDiscAfterClose(drive, true, false);
  return status;
}

uint32_t MMC_CDR_SessionClose(SRB& srb, const DI& drive) {
  WriteState& ws = g_writeState;
  uint32_t status = STATUS_OK;
  // A test write leaves nothing on the disc to close, so only the restore and unlock below are
  // done.
  if (!ws.testWrite) {
    RepeatUntilReady(srb, drive, TestUnitReadyCmd(drive), 11, 1000);
    status = SendLongOperation(srb, drive, CloseTrackSessionCmd(drive, true, 0), LongOp::Close);
    if (status == STATUS_ERROR &&
        (SenseIs(srb, SENSE_UNIT_ATTENTION, ASC_POSITIONING_ERROR) ||
         SenseIs(srb, SENSE_ILLEGAL_REQUEST, ASC_END_OF_USER_AREA) ||
         SenseIs(srb, SENSE_ILLEGAL_REQUEST, ASC_INCOMPATIBLE_MEDIUM))) {
      // The drive will not leave the disc open for another session: finalize.
      status = MMC_CDR_CloseSession(srb, drive, ws.closeKind, true);
    } else if (IsTwelveByteFamily(drive.driveType)) {
      // The finalizing branch needs no such wait here, because MMC_CDR_CloseSession does its own.
      WaitForDiscAfterClose(drive, true, true);
    }
  }
  // Runs whatever the close returned, so a failed close does not leave the tray locked.
  RestoreAndUnlock(drive);
  ws.sessionOpen = 0;
  return status;
}

// The order matters: the write parameters and caching are set first, and only then is the drive
// asked for the track and its next writable address.
uint32_t MMC_CDR_TrackOpen(SRB& srb, const DI& drive, uint8_t track, uint8_t writeMethod,
                           const WRITE_PARAMETERS& params) {
  WriteState& ws = g_writeState;
  ws.writeMethod = writeMethod;
  // The outcome of this wait, 60 pauses of a second at most, is not checked; a drive that is still
  // not ready shows up in the page commands that follow.
  RepeatUntilReady(srb, drive, TestUnitReadyCmd(drive), 61, 1000);
  uint32_t status = WriteParametersPage(srb, drive, params);
  if (status != STATUS_OK) return status;
  status = CachingPage(srb, drive);
  if (status != STATUS_OK) return status;
  SpinWait(drive.hostAdapter, 2000);
  uint8_t info[28] = {};
  // Track 0 stands for the invisible track, asked for as 0xFF; the answer gives its real number in
  // byte 2.
  status = ReadTrackInformationCmd(drive, track ? track : TRACK_INVISIBLE, info).SendRetry(srb);
  if (status == STATUS_OK) {
    ws.currentTrack = info[2];
    ws.nextWritableLba = platform::GetBe32(&info[12]);
  }
  return status;
}

uint32_t MMC_CDR_TrackWrite(SRB& srb, const DI& drive, uint8_t track, uint8_t* buffer,
                            uint16_t blocks, uint16_t blockSize, PostRoutine post) {
  WriteState& ws = g_writeState;
  Cmd write = WriteCmd(drive, ws.nextWritableLba, buffer, blocks, blockSize);
  write.Post(post);
  uint32_t status = SendLongOperation(srb, drive, write, LongOp::Write);
  // With a post routine the address moves on at once, so the next call can already continue behind
  // this one: 26 blocks at 1000 lead to 1026. After a failure it stays, and the same blocks can be
  // written again.
  if (post || status == STATUS_OK) ws.nextWritableLba += blocks;
  return status;
}

uint32_t MMC_CDR_TrackClose(SRB& srb, const DI& drive, uint8_t track) {
  WriteState& ws = g_writeState;
  const bool packets = ws.writeMethod == WRITE_METHOD_FIXED_PACKET ||
                       ws.writeMethod == WRITE_METHOD_VARIABLE_PACKET;
  uint32_t status = STATUS_ERROR;
  for (int attempt = 0; attempt < 4; ++attempt) {
    status = SynchronizeCacheCmd(drive, false).Send(srb);
    if (!packets) {
      // In a test write a flush that stays pending is taken as success.
      if (ws.testWrite && status == STATUS_PENDING) {
        status = STATUS_OK;
        break;
      }
    } else {
      // Packet tracks need an explicit close after the flush, and its status replaces that of the
      // flush. An attempt repeats both commands.
      Cmd close = CloseTrackSessionCmd(drive, false, track ? track : TRACK_INVISIBLE);
      status = SendLongOperation(srb, drive, close, LongOp::Close);
    }
    if (status == STATUS_OK) break;
  }
  status = RecoveredIsSuccess(srb, status);
  ws.nextWritableLba += 2;  // run-out blocks after the track
  if (IsTwelveByteFamily(drive.driveType)) WaitForDiscAfterClose(drive, false, false);
  return status;
}

uint32_t MMC_CDR_PacketOpen(SRB& srb, const DI& drive, uint8_t track) {
  WriteState& ws = g_writeState;
  // 1201 sends with 50 ms between them pause for one minute at most.
  RepeatUntilReady(srb, drive, TestUnitReadyCmd(drive), 1201, 50);
  uint8_t info[28] = {};
  uint32_t ask = track ? track : TRACK_INVISIBLE;
  uint32_t status = STATUS_ERROR;
  int counted = 0, notReady = 0;
  // Not-ready answers are free up to 1200, after which they count too, so the loop ends after 1204
  // sends at the latest.
  while (counted < 4) {
    std::memset(info, 0, sizeof info);
    status = ReadTrackInformationCmd(drive, ask, info).Send(srb);
    if (status == STATUS_OK) break;
    if (status == STATUS_ERROR && SenseKey(srb) == SENSE_NOT_READY &&
        notReady < PACKET_OPEN_NOT_READY_REPEATS) {
      ++notReady;  // a drive still getting ready does not use up an attempt
      SpinWait(drive.hostAdapter, 50);
      continue;
    }
    ++counted;
    // If the invisible track cannot be queried, the next attempt uses the track number remembered
    // in the state.
    if (ask == TRACK_INVISIBLE && ws.currentTrack != 0) ask = ws.currentTrack;
  }
  if (status == STATUS_OK) {
    ws.currentTrack = info[2];
    ws.nextWritableLba = platform::GetBe32(&info[12]);
  }
  return status;
}

// Writes at the remembered address. If the drive rejects that address, asks it for the new one,
// records the skipped range in link and tries again there.
uint32_t MMC_CDR_PacketWrite(SRB& srb, const DI& drive, uint8_t track, uint8_t* buffer,
                             uint16_t blocks, uint16_t blockSize, LINK_BLOCK_INFO& link,
                             PostRoutine post) {
  WriteState& ws = g_writeState;
  // A cleared link tells the caller that no blocks were skipped.
  std::memset(&link, 0, sizeof link);
  const uint32_t ask = track ? track : ws.currentTrack;
  for (;;) {
    uint32_t status = STATUS_ERROR;
    for (int attempt = 0; attempt < 4; ++attempt) {
      Cmd write = WriteCmd(drive, ws.nextWritableLba, buffer, blocks, blockSize);
      write.Post(post);
      status = SendLongOperation(srb, drive, write, LongOp::Write);
      if (status == STATUS_OK || post) {
        ws.nextWritableLba += blocks;
        return status;
      }
    }
    if (!(status == STATUS_ERROR && (SenseIs(srb, SENSE_ILLEGAL_REQUEST, ASC_INVALID_ADDRESS) ||
                                    SenseIs(srb, SENSE_ILLEGAL_REQUEST, ASC_INVALID_FIELD_IN_CDB)))) {
      return status;
    }
    // The drive may have moved its write address (a link it made itself):
    // ask where it now wants the data. The caller's request block keeps the
    // write's failure.
    SRB second;
    // The flush comes before the query so that data still in the drive's cache can reach the disc
    // first.
    SynchronizeCacheCmd(drive, false).Send(second);
    uint8_t info[28] = {};
    if (RepeatUntilReady(second, drive, ReadTrackInformationCmd(drive, ask, info),
                         RELINK_TRACK_INFO_ATTEMPTS, 1000) != STATUS_OK) {
      return status;
    }
    const uint32_t next = platform::GetBe32(&info[12]);
    // Going on only when the drive is ahead makes the address rise on each round, so the outer
    // loop cannot repeat the same write for ever.
    if (ws.nextWritableLba >= next) return status;
    // A second move within one write extends the same skipped range.
    if (!link.linked) link.firstLba = ws.nextWritableLba;
    link.linked = 1;
    // If 1000 was refused and the drive now wants 1007, the range is 1000 to 1006. A second move
    // to 1014 extends it to 1013.
    link.lastLba = next - 1;
    ws.nextWritableLba = next;
  }
}

uint32_t MMC_CDR_PacketClose(SRB& srb, const DI& drive) {
  WriteState& ws = g_writeState;
  if (ws.writeMethod != WRITE_METHOD_FIXED_PACKET &&
      ws.writeMethod != WRITE_METHOD_VARIABLE_PACKET) {
    return STATUS_OK;
  }
  // These families do not finish an immediate SYNCHRONIZE CACHE properly.
  const bool immed = IsTwelveByteFamily(drive.driveType) &&
                     !IsBaseModel(drive, {3, 20, 21, 22, 23, 24, 77, 78}) &&
                     !(drive.baseModel >= 102 && drive.baseModel <= 115);
  uint32_t status = STATUS_ERROR;
  for (int send = 0; send < 7; ++send) {
    status = SynchronizeCacheCmd(drive, immed).Send(srb);
    if (status == STATUS_OK) break;
    if (ws.testWrite && status == STATUS_PENDING) {
      status = STATUS_OK;
      break;
    }
  }
  status = RecoveredIsSuccess(srb, status);
  // Only variable packets move the address here: a packet that ended with 1032 as the next address
  // leaves 1039.
  if (status == STATUS_OK && ws.writeMethod == WRITE_METHOD_VARIABLE_PACKET) {
    ws.nextWritableLba += 7;  // run-out, link and run-in blocks before the next packet
  }
  // An immediate flush returns early, so the disc is polled until it answers; the result of this
  // wait does not change the status.
  if (immed) {
    SRB second;
    uint8_t info[34];
    platform::IScsiClock& clock = platform::ClockForAdapter(drive.hostAdapter);
    uint32_t start = clock.TickCount(), waited = 0;
    while (ReadDiscInformationCmd(drive, info).Send(second) != STATUS_OK) {
      uint32_t now = clock.TickCount();
      // A tick count that went back restarts the measurement, which avoids a huge unsigned
      // difference and an early end.
      if (now < start) start = now;
      waited = now - start;
      if (waited >= TIMEOUT_LONG) break;
      SpinWait(clock, 1000);
    }
  }
  return status;
}

// The track argument works both ways: 0 asks for the invisible track, and the number the drive
// reports is stored in it before the reservation is sent.
uint32_t MMC_CDR_ReserveTrack(SRB& srb, const DI& drive, uint8_t& track, uint32_t blocks,
                              const WRITE_PARAMETERS& params, PostRoutine post) {
  uint32_t status = WriteParametersPage(srb, drive, params);
  if (status != STATUS_OK) return status;
  status = CachingPage(srb, drive);
  if (status != STATUS_OK) return status;
  const uint32_t pause = (drive.baseModel >= 1 && drive.baseModel <= 4) ? 5000 : 2000;
  SpinWait(drive.hostAdapter, pause);
  uint8_t info[28] = {};
  status = ReadTrackInformationCmd(drive, track ? track : TRACK_INVISIBLE, info).SendRetry(srb);
  if (status != STATUS_OK) return status;
  track = info[2];
  SpinWait(drive.hostAdapter, pause);
  Cmd reserve(drive, OP_RESERVE_TRACK, 10);
  // The size in blocks fills CDB bytes 5 to 8.
  platform::PutBe32(&reserve[5], blocks);
  reserve.Post(post);
  // With a post routine SendRetry sends this once; otherwise it makes up to four attempts.
  return reserve.SendRetry(srb);
}

}  // namespace tesk32
