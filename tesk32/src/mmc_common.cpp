// CDB building, the shared retry rule, the long-operation retry and the
// polls that follow a close.
#include <cstring>

#include "mmc_internal.h"

namespace tesk32::detail {

// Builds the CDBs of the drive commands and sends them under three repeat rules. A builder fills a
// Cmd, which carries the drive's address, the data buffer and the time limit, and each send passes
// it unchanged to IssueCommand, so one Cmd can be sent many times. SendRetry repeats at once,
// RepeatUntilReady pauses between sends, and SendLongOperation decides from the sense data whether
// another send makes sense. The request block belongs to the caller and holds the result of the
// latest send only.
Cmd::Cmd(const DRIVE_INFO& drive, uint8_t opcode, uint8_t naturalLength) {
  m_cmd.driveType = drive.driveType;
  m_cmd.hostAdapter = drive.hostAdapter;
  m_cmd.target = drive.target;
  m_cmd.lun = drive.lun;
  m_cmd.cdb[0] = opcode;
  // ATAPI drives take every CDB padded with zeros to 12 bytes.
  m_cmd.cdbLength = IsTwelveByteFamily(drive.driveType) ? 12 : naturalLength;
}

// Goes through the normal constructor and then overwrites the length, which undoes the 12-byte
// padding for the ATAPI drive types.
Cmd Cmd::Fixed(const DRIVE_INFO& drive, uint8_t opcode, uint8_t length) {
  Cmd c(drive, opcode, length);
  c.m_cmd.cdbLength = length;
  return c;
}

// Only the pointer is kept, so the buffer must outlive every send of this command.
Cmd& Cmd::In(uint8_t* buffer, uint32_t length) {
  m_cmd.direction = Direction::In;
  m_cmd.buffer = buffer;
  m_cmd.bufferLength = length;
  return *this;
}

Cmd& Cmd::Out(uint8_t* buffer, uint32_t length) {
  m_cmd.direction = Direction::Out;
  m_cmd.buffer = buffer;
  m_cmd.bufferLength = length;
  return *this;
}

uint32_t Cmd::SendRetry(SRB& srb, int attempts) const {
  uint32_t status = STATUS_ERROR;
  for (int i = 0; i < attempts; ++i) {
    status = Send(srb);
    // With a post routine the command may still be running when Send returns, so a second send
    // would reuse a request block that is in use.
    if (status == STATUS_OK || m_cmd.post) break;
  }
  return status;
}

bool SenseIs(const SRB& srb, uint8_t key, uint8_t asc) {
  return SenseKey(srb) == key && SenseAsc(srb) == asc;
}

namespace {
bool AdapterTimedOut(const SRB& srb) {
  return srb.SRB_HaStat == platform::HASTAT_TIMEOUT ||
         srb.SRB_HaStat == platform::HASTAT_COMMAND_TIMEOUT;
}

// Pause between the repeats of a busy drive, so that the drive's clock (a
// virtual one for emulated drives) moves on while it works.
constexpr uint32_t BUSY_PAUSE_MS = 10;
}  // namespace

uint32_t SendLongOperation(SRB& srb, const DRIVE_INFO& drive, const Cmd& cmd, LongOp op) {
  uint32_t status = cmd.Send(srb);
  if (cmd.command().post) return status;
  const bool twelve = IsTwelveByteFamily(drive.driveType);
  if (status != STATUS_ERROR && !(twelve && status == STATUS_PENDING)) return status;
  // Only a command that has to be waited for needs the adapter's clock.
  platform::IScsiClock& clock = platform::ClockForAdapter(drive.hostAdapter);
  // The busy mark and the no-sense count below last for the whole call; a different reply in
  // between resets neither.
  bool busyClock = false;
  uint32_t busyStart = 0;
  int noSenseRepeats = 0;
  for (;;) {
    if (status != STATUS_ERROR && !(twelve && status == STATUS_PENDING)) return status;
    if (SenseIs(srb, SENSE_NOT_READY, ASC_NOT_READY)) {
      // Logical unit not ready: the drive is still working on earlier data.
      uint32_t now = clock.TickCount();
      // A tick count below the mark means the counter wrapped, so the measurement starts again.
      // With a mark of 5000, the drive may stay busy until the count reaches 125000.
      if (!busyClock || now < busyStart) {
        busyClock = true;
        busyStart = now;
      } else if (now - busyStart >= BUSY_LIMIT_MS) {
        return STATUS_ERROR;
      }
      if (AdapterTimedOut(srb)) return STATUS_ERROR;
      DispatchPendingMessages();
      SpinWait(clock, BUSY_PAUSE_MS);
    } else if (SenseKey(srb) == SENSE_NO_SENSE && SenseAsc(srb) == ASC_NO_ADDITIONAL_SENSE) {
      // A close gives up on the first reply without sense. Writes are sent again without a pause,
      // and the 1000th such reply ends them.
      if (op == LongOp::Close || ++noSenseRepeats >= NO_SENSE_REPEATS) return STATUS_ERROR;
    } else {
      return STATUS_ERROR;
    }
    status = cmd.Send(srb);
  }
}

// The pause falls only between sends, so 241 attempts at 1000 ms wait at most 240 seconds, plus
// the time of the commands themselves.
uint32_t RepeatUntilReady(SRB& srb, const DRIVE_INFO& drive, const Cmd& cmd, int attempts,
                          uint32_t pauseMs, bool dispatch) {
  uint32_t status = STATUS_ERROR;
  for (int i = 0; i < attempts; ++i) {
    if (i > 0) {
      if (dispatch) DispatchPendingMessages();
      SpinWait(drive.hostAdapter, pauseMs);
    }
    status = cmd.Send(srb);
    if (status == STATUS_OK) break;
  }
  return status;
}

Cmd TestUnitReadyCmd(const DRIVE_INFO& drive) { return Cmd(drive, OP_TEST_UNIT_READY, 6); }

Cmd ReadDiscInformationCmd(const DRIVE_INFO& drive, uint8_t* buffer, uint16_t length) {
  Cmd c(drive, OP_READ_DISC_INFORMATION, 10);
  platform::PutBe16(&c[7], length);
  c.In(buffer, length);
  return c;
}

Cmd ReadTrackInformationCmd(const DRIVE_INFO& drive, uint32_t track, uint8_t* buffer) {
  Cmd c(drive, OP_READ_TRACK_INFORMATION, 10);
  c[1] = 1;  // address field is a track number
  platform::PutBe32(&c[2], track);
  platform::PutBe16(&c[7], 28);
  c.In(buffer, 28);
  return c;
}

Cmd ReadTocCmd(const DRIVE_INFO& drive, uint8_t format, uint8_t track, bool msf, uint8_t* buffer,
               uint16_t length) {
  Cmd c(drive, OP_READ_TOC, 10);
  if (msf) c[1] = 0x02;
  if (drive.driveType == DRIVE_READER_ATAPI || drive.driveType == DRIVE_READER_ATAPI_BCD) {
    // The format lands in the top two bits, so only 0 to 3 fit: format 2 becomes 80h.
    c[9] = uint8_t(format << 6);  // SFF-8020 readers take the format in the control byte
  } else {
    c[2] = format & 0x0F;
  }
  c[6] = track;
  platform::PutBe16(&c[7], length);
  c.In(buffer, length);
  return c;
}

Cmd ReadCapacityCmd(const DRIVE_INFO& drive, uint8_t* buffer) {
  Cmd c(drive, OP_READ_CAPACITY, 10);
  c.In(buffer, 8);
  return c;
}

Cmd SynchronizeCacheCmd(const DRIVE_INFO& drive, bool immed) {
  Cmd c(drive, OP_SYNCHRONIZE_CACHE, 10);
  if (immed) c[1] = 0x02;
  c.Timeout(TIMEOUT_LONG);
  return c;
}

Cmd PreventAllowCmd(const DRIVE_INFO& drive, bool prevent) {
  Cmd c(drive, OP_PREVENT_ALLOW, 6);
  c[4] = prevent ? 1 : 0;
  return c;
}

Cmd WriteCmd(const DRIVE_INFO& drive, uint32_t lba, uint8_t* buffer, uint16_t blocks,
             uint16_t blockSize) {
  const bool twelve = IsTwelveByteFamily(drive.driveType);
  // WRITE(10) on a drive of the 12-byte family is still padded to 12 bytes by the constructor.
  if (twelve && !drive.useWrite10) {
    Cmd c(drive, OP_WRITE12, 12);
    platform::PutBe32(&c[2], lba);
    platform::PutBe32(&c[6], blocks);
    // The product needs 32 bits: 32 blocks of 2048 bytes are already 65536.
    c.Out(buffer, uint32_t(blocks) * blockSize).Timeout(TIMEOUT_LONG);
    return c;
  }
  Cmd c(drive, OP_WRITE10, 10);
  platform::PutBe32(&c[2], lba);
  platform::PutBe16(&c[7], blocks);
  c.Out(buffer, uint32_t(blocks) * blockSize).Timeout(TIMEOUT_LONG);
  return c;
}

void WaitForDiscAfterClose(const DRIVE_INFO& drive, bool alsoTestUnitReady, bool dispatch) {
  SRB second;
  uint8_t info[34];
  // The outcome of both polls is dropped, so the caller isn't told when the drive never became
  // ready.
  RepeatUntilReady(second, drive, ReadDiscInformationCmd(drive, info), 241, 1000, dispatch);
  if (alsoTestUnitReady) {
    RepeatUntilReady(second, drive, TestUnitReadyCmd(drive), 181, 1000, dispatch);
  }
}

}  // namespace tesk32::detail
