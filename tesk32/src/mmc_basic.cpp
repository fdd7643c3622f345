// The single-command MMC_CDR_ functions: identification, tray and lock,
// reading, audio play, buffer and disc queries.
#include <algorithm>
#include <cstring>

#include "mmc_internal.h"

namespace tesk32 {

using namespace detail;

// Turns each call into SCSI commands: a CDB is filled in, given its data buffer, time limit or
// post routine, and sent through the caller's request block, whose status is returned. Many
// functions send one command, while the disc identifier, blanking and disc summary chain several
// and combine the replies. Where a post routine is given, the request block and buffer must stay
// alive until it has run. Decoded results are taken from a reply only after its command has
// succeeded.
uint32_t MMC_CDR_Inquiry(SRB& srb, uint8_t hostAdapter, uint8_t target, uint8_t lun,
                         uint8_t* buffer, uint32_t length, PostRoutine post) {
  // Only the address is known before a drive is identified; every other field stays zero.
  DRIVE_INFO any{};
  any.hostAdapter = hostAdapter;
  any.target = target;
  any.lun = lun;
  // INQUIRY goes out as a 6-byte CDB to every drive, ATAPI ones included.
  Cmd c = Cmd::Fixed(any, OP_INQUIRY, 6);
  c[2] = 0;
  // The allocation length is a single byte, so a 300-byte buffer is asked to take 255 bytes
  // instead of the 44 that plain truncation would give.
  c[4] = uint8_t(std::min<uint32_t>(length, 255));
  c.In(buffer, length).Post(post);
  return c.SendRetry(srb);
}

uint32_t MMC_CDR_TestUnitReady(SRB& srb, const DI& drive) {
  return TestUnitReadyCmd(drive).SendRetry(srb);
}

namespace {
// With IMMED set the drive answers before the tray has finished moving, so STATUS_OK means the
// request was accepted, not that the disc is ready. 02h is LoEj without Start and ejects; 03h
// loads and spins up.
uint32_t StartStop(SRB& srb, const DI& drive, bool close) {
  Cmd c(drive, OP_START_STOP_UNIT, 6);
  c[1] = 0x01;                   // IMMED
  c[4] = close ? 0x03 : 0x02;    // LoEj, Start
  return c.SendRetry(srb, 3);
}
}  // namespace

uint32_t MMC_CDR_OpenTray(SRB& srb, const DI& drive) { return StartStop(srb, drive, false); }
uint32_t MMC_CDR_CloseTray(SRB& srb, const DI& drive) { return StartStop(srb, drive, true); }

// The drive keeps the lock after this returns, and a locked drive refuses to eject, so
// MMC_CDR_Unlock has to come before MMC_CDR_OpenTray.
uint32_t MMC_CDR_Lock(SRB& srb, const DI& drive) {
  return PreventAllowCmd(drive, true).SendRetry(srb);
}
uint32_t MMC_CDR_Unlock(SRB& srb, const DI& drive) {
  return PreventAllowCmd(drive, false).SendRetry(srb);
}

// The buffer must hold blocks * blockSize bytes, for example 16 * 2352 = 37632. Widening before
// the multiplication keeps even 65535 * 65535 within 32 bits.
uint32_t MMC_CDR_Read(SRB& srb, const DI& drive, uint32_t lba, uint8_t* buffer, uint16_t blocks,
                      uint16_t blockSize, PostRoutine post) {
  const uint32_t length = uint32_t(blocks) * blockSize;
  if (IsTwelveByteFamily(drive.driveType) && blockSize > 2048) {
    // Raw sectors: READ CD, any sector type, sync + all headers + user data + EDC/ECC.
    Cmd c = Cmd::Fixed(drive, OP_READ_CD, 12);
    platform::PutBe32(&c[2], lba);
    platform::PutBe24(&c[6], blocks);
    c[9] = 0xF8;
    c.In(buffer, length).Post(post);
    return c.SendRetry(srb);
  }
  // READ(10) has no field for the sector layout: the drive delivers the block size it is set to,
  // and blockSize here only sizes the transfer. The two must agree.
  Cmd c(drive, OP_READ10, 10);
  platform::PutBe32(&c[2], lba);
  platform::PutBe16(&c[7], blocks);
  c.In(buffer, length).Post(post);
  return c.SendRetry(srb);
}

// blockSize must already include the sub-channel: 2352 bytes for audio alone, 2448 with the 96 raw
// P-W bytes. The flag changes the CDB but not the transfer length.
uint32_t MMC_CDR_ReadCDDA(SRB& srb, const DI& drive, uint32_t lba, uint8_t* buffer,
                          uint16_t blocks, uint16_t blockSize, bool subChannel,
                          PostRoutine post) {
  Cmd c = Cmd::Fixed(drive, OP_READ_CD, 12);
  // The sector type sits in bits 2 to 4, so type 1 is written as 04h. The drive then reports an
  // error for a data sector instead of returning it as audio.
  c[1] = 0x04;  // expected sector type: CD-DA
  platform::PutBe32(&c[2], lba);
  platform::PutBe24(&c[6], blocks);
  c[9] = 0x10;  // user data
  if (subChannel) c[10] = 0x01;  // raw P-W sub-channel
  c.In(buffer, uint32_t(blocks) * blockSize).Post(post);
  return c.SendRetry(srb);
}

uint32_t MMC_CDR_Seek(SRB& srb, const DI& drive, uint32_t lba, PostRoutine post) {
  Cmd c(drive, OP_SEEK10, 10);
  platform::PutBe32(&c[2], lba);
  c.Post(post);
  return c.SendRetry(srb);
}

uint32_t MMC_CDR_PlayAudio12(SRB& srb, const DI& drive, uint32_t lba, uint32_t blocks) {
  Cmd c = Cmd::Fixed(drive, OP_PLAY_AUDIO12, 12);
  platform::PutBe32(&c[2], lba);
  platform::PutBe32(&c[6], blocks);
  // PendingIsError makes a status still at 0 after the wait count as an error on every drive type,
  // so the caller never takes an unfinished command for a started one.
  c.Timeout(TIMEOUT_LONG).PendingIsError();
  return c.SendRetry(srb);
}

uint32_t MMC_CDR_PauseResume(SRB& srb, const DI& drive, bool resume) {
  Cmd c(drive, OP_PAUSE_RESUME, 10);
  c[8] = resume ? 1 : 0;
  c.Timeout(TIMEOUT_LONG).PendingIsError();
  return c.SendRetry(srb);
}

uint32_t MMC_CDR_StopPlay(SRB& srb, const DI& drive) {
  Cmd c(drive, OP_STOP_PLAY_SCAN, 10);
  c.Timeout(TIMEOUT_LONG).PendingIsError();
  return c.SendRetry(srb);
}

// Both values are in bytes, and the filled part is their difference: 2000000 long with 500000 free
// is 75 percent full. On failure the outputs keep their old values.
uint32_t MMC_CDR_GetBufferCapacity(SRB& srb, const DI& drive, uint32_t& bufferLength,
                                   uint32_t& freeBuffer) {
  uint8_t data[12] = {};
  Cmd c(drive, OP_READ_BUFFER_CAPACITY, 10);
  platform::PutBe16(&c[7], sizeof data);
  c.In(data, sizeof data);
  uint32_t status = c.SendRetry(srb);
  if (status == STATUS_OK) {
    bufferLength = platform::GetBe32(&data[4]);
    freeBuffer = platform::GetBe32(&data[8]);
  }
  return status;
}

// track is both input and output: 0 asks for the invisible track, and on success it is replaced by
// the number the drive reports. A loop that reuses the variable therefore asks for that track next
// time.
uint32_t MMC_CDR_GetNextWritableLBA(SRB& srb, const DI& drive, uint8_t& track, uint32_t& lba) {
  uint8_t info[28] = {};
  uint32_t status =
      ReadTrackInformationCmd(drive, track ? track : TRACK_INVISIBLE, info).SendRetry(srb);
  if (status == STATUS_OK) {
    track = info[2];
    lba = platform::GetBe32(&info[12]);
  }
  return status;
}

// Needs three kinds of reply: the track range, the session range and the capacity. The first
// failure ends the function with id untouched.
uint32_t MMC_CDR_GetDiscID(SRB& srb, const DI& drive, uint32_t& id) {
  uint8_t toc[804];
  std::memset(toc, 0, sizeof toc);
  uint32_t status = ReadTocCmd(drive, 0, 0, false, toc, sizeof toc).SendRetry(srb);
  if (status != STATUS_OK) return status;
  const uint32_t tracks = uint32_t(toc[3] - toc[2] + 1);
  uint8_t sessions[12] = {};
  status = ReadTocCmd(drive, 1, 0, false, sessions, sizeof sessions).SendRetry(srb);
  if (status != STATUS_OK) return status;
  const uint32_t sessionCount = uint32_t(sessions[3] - sessions[2] + 1);
  uint8_t capacity[8] = {};
  status = ReadCapacityCmd(drive, capacity).SendRetry(srb);
  if (status != STATUS_OK) return status;
  // A last block of 493DFh, 12 tracks and 1 session give 493DF0C1h. The shift drops all but the
  // low 20 bits of the address.
  id = (platform::GetBe32(capacity) << 12) | ((tracks * 16) & 0xFFF) | sessionCount;
  return status;
}

uint32_t MMC_CDR_GetCLVRecSpeed(SRB& srb, const DI& drive, uint8_t& lowest, uint8_t& highest) {
  uint8_t atip[28] = {};
  uint32_t status = ReadTocCmd(drive, 4, 0, true, atip, sizeof atip).SendRetry(srb);
  if (status == STATUS_OK) {
    // The ATIP holds speed codes that stand for multiples of two: 24h gives a lowest speed of 2 *
    // 2 = 4x and a highest of 4 * 2 = 8x.
    lowest = uint8_t(((atip[16] >> 4) & 0x07) * 2);
    highest = uint8_t((atip[16] & 0x0F) * 2);
    return status;
  }
  DriveSettings settings;
  status = ReadCurrentSettings(srb, drive, settings);
  if (status == STATUS_OK) {
    lowest = 0;
    // Without an ATIP the drive's own maximum stands in for the medium's. One CD speed is about
    // 176 kB/s, so 4234 gives 24. The clamp keeps 0 from being reported and larger results from
    // wrapping in 8 bits.
    highest = uint8_t(std::clamp<uint32_t>(settings.maxWriteKBs / 176, 1, 255));
  }
  return status;
}

uint32_t MMC_CDR_Blank(SRB& srb, const DI& drive, bool immediate, uint8_t blankingType,
                       uint32_t startOrTrack, uint8_t minutes, PostRoutine post) {
  // Starts from the fastest rate flagged in cdrwSpeeds, in steps of 176: 1408 is 8x, 1056 is 6x,
  // 704 is 4x and 352 is 2x. With none of these bits set it stays at 1x.
  uint32_t speed = 176;
  if (drive.cdrwSpeeds & 0x10) speed = 1408;
  else if (drive.cdrwSpeeds & 0x08) speed = 1056;
  else if (drive.cdrwSpeeds & 0x04) speed = 704;
  else if (drive.cdrwSpeeds & 0x02) speed = 352;
  uint8_t lowest = 0, highest = 0;
  if (MMC_CDR_GetCLVRecSpeed(srb, drive, lowest, highest) == STATUS_OK && highest > 1) {
    // The slower of drive and medium wins: an 8x drive with a 4x disc gets min(1408, 704) = 704.
    // When no usable limit is found, 2x is used whatever the drive flags say.
    speed = std::min<uint32_t>(speed, uint32_t(highest) * 176);
  } else {
    speed = 352;
  }
  DriveSettings settings;
  ReadCurrentSettings(srb, drive, settings);
  // The multiple is sent at 177 per step, so 8x becomes 1416, just above the nominal 1411, where
  // 1408 would fall below it.
  const uint16_t kbs = uint16_t(speed / 176 * 177);
  Cmd setSpeed = Cmd::Fixed(drive, OP_SET_CD_SPEED, 12);
  platform::PutBe16(&setSpeed[2], kbs);
  platform::PutBe16(&setSpeed[4], kbs);
  // Has no post routine, so it has finished with srb before BLANK reuses it. Its status is not
  // checked; a drive that refuses the speed still gets the blanking command.
  setSpeed.Send(srb);

  Cmd c = Cmd::Fixed(drive, OP_BLANK, 12);
  // Type 1 with immediate set gives 11h. In that case success only means that blanking has begun.
  c[1] = uint8_t((blankingType & 0x07) | (immediate ? 0x10 : 0));
  platform::PutBe32(&c[2], startOrTrack);
  // A limit of no minutes would end the wait before any drive could answer.
  c.Timeout(minutes ? uint32_t(minutes) * 60000 : TIMEOUT_DEFAULT).Post(post);
  return c.SendRetry(srb);
}

// Copies the library's internal settings into the public structure. On failure the caller gets all
// zeros, not its earlier values.
uint32_t ReadDriveSettings(SRB& srb, const DI& drive, DRIVE_SETTINGS& settings) {
  DriveSettings s;
  uint32_t status = ReadCurrentSettings(srb, drive, s);
  settings = DRIVE_SETTINGS{};
  if (status == STATUS_OK) {
    settings.blockSize = s.blockSize;
    settings.readSpeed = s.readSpeed;
    settings.writeSpeed = s.writeSpeed;
    settings.readSpeedKBs = s.readSpeedKBs;
    settings.maxWriteKBs = s.maxWriteKBs;
    std::memcpy(settings.page, s.page, sizeof settings.page);
  }
  return status;
}

uint32_t MMC_CDR_ModeSelectBlockSize(SRB& srb, const DI& drive, uint16_t blockSize) {
  return SetBlockSizeAndSpeed(srb, drive, blockSize, 0, 0);
}

// Fills in a whole write parameters page, not just the test bit, so parameters set earlier are
// replaced by this fixed data-track set. Call it before any more specific settings. The audio
// pause of 150 blocks is two seconds.
uint32_t MMC_CDR_ModeSelectTestMode(SRB& srb, const DI& drive, bool testWrite) {
  WRITE_PARAMETERS wp{};
  wp.blockSize = 2048;
  wp.writeType = 1;
  wp.testWrite = testWrite ? 1 : 0;
  wp.trackMode = 4;
  wp.multiSession = 3;
  wp.dataBlockType = 8;
  wp.audioPauseLength = 150;
  return WriteParametersPage(srb, drive, wp);
}

// Disc information, the session table of a multi-session disc and the last session's track are
// required, and their failure is returned. The later queries are optional: they use their own
// request blocks and leave zeros on failure, so srb still describes the last required command.
uint32_t MMC_CDR_GetDiscTocInfo(SRB& srb, const DI& drive, MMC_DISC_TOC_INFO& info) {
  std::memset(&info, 0, sizeof info);
  uint32_t status = ReadDiscInformationCmd(drive, info.discInfo).SendRetry(srb);
  if (status != STATUS_OK) return status;
  const uint8_t discStatus = info.discInfo[2] & 0x03;
  const uint8_t sessions = info.discInfo[4];
  // With one session or an empty disc the session fields stay 0, and the lead-out fallback at the
  // end relies on that.
  if (discStatus != 0 && sessions > 1) {
    uint8_t toc1[12] = {};
    status = ReadTocCmd(drive, 1, 0, false, toc1, sizeof toc1).SendRetry(srb);
    if (status != STATUS_OK) return status;
    info.firstSession = toc1[2];
    info.lastSession = toc1[3];
    info.firstTrackLastSession = toc1[6];
    info.lastSessionStart = platform::GetBe32(&toc1[8]);
  }
  status = ReadTrackInformationCmd(drive, info.discInfo[5], info.lastSessionTrack).SendRetry(srb);
  if (status != STATUS_OK) return status;
  // A finished disc has no invisible track to ask about, so freeBlocks stays 0.
  if (discStatus != 2) {
    uint8_t invisible[28] = {};
    SRB probe;
    if (ReadTrackInformationCmd(drive, TRACK_INVISIBLE, invisible).Send(probe) == STATUS_OK) {
      info.freeBlocks = platform::GetBe32(&invisible[16]);
    }
  }
  uint8_t capacity[8] = {};
  {
    SRB probe;
    if (ReadCapacityCmd(drive, capacity).Send(probe) == STATUS_OK) {
      info.lastBlock = platform::GetBe32(capacity);
    }
  }
  uint8_t toc[804];
  std::memset(toc, 0, sizeof toc);
  SRB probe;
  // Starting at track AAh asks for the lead-out alone: a reply length of 10 gives (10 - 2) / 8 = 1
  // entry. The loop also copes with a drive that returns the whole list.
  if (ReadTocCmd(drive, 0, 0xAA, false, toc, sizeof toc).SendRetry(probe) == STATUS_OK) {
    const uint32_t dataLength = std::min<uint32_t>(platform::GetBe16(toc), 802);
    const uint32_t entries = dataLength >= 2 ? (dataLength - 2) / 8 : 0;
    for (uint32_t i = 0; i < entries; ++i) {
      const uint8_t* e = &toc[4 + 8 * i];
      if (e[2] == 0xAA) info.leadOutStart = platform::GetBe32(&e[4]);
    }
  } else if (info.firstSession == 0) {
    // A blank disc has no TOC to read, so its free block count serves as the lead-out position. A
    // multi-session disc is excluded, because free space there does not start at block 0.
    info.leadOutStart = info.freeBlocks;
  }
  return STATUS_OK;
}

}  // namespace tesk32
