// Session-at-once: cue sheet, optional lead-in sub-channel data through the
// vendor write command E1h, the session's data, and the closing steps.
#include <algorithm>
#include <cstring>

#include "mmc_internal.h"

namespace tesk32 {

using namespace detail;

namespace {

constexpr uint32_t SUBCHANNEL_BYTES = 96;           // P-W sub-channel of one block
constexpr int BUFFER_WAIT_REPEATS = 6000;           // 10 ms apart: one minute

// The answer comes from baseModel alone. SessionAtOnceStart stores it in ws.vendorWrite, which
// then decides the kind of write command for the whole session: model 1070 takes the vendor path,
// 1050 the standard one.
bool UsesVendorWrite(const DRIVE_INFO& d) {
  return (d.baseModel >= 75 && d.baseModel <= 79) || d.baseModel == 1070 || d.baseModel == 1071;
}

// Puts the byte count big-endian into CDB bytes 6 to 9. With length 0 no data buffer is attached,
// so buffer may be null; SendLeadIn ends its transfer with such a command.
Cmd VendorWriteCmd(const DRIVE_INFO& drive, uint8_t* buffer, uint32_t length) {
  Cmd c = Cmd::Fixed(drive, OP_VENDOR_WRITE, 12);
  platform::PutBe32(&c[6], length);
  if (length) c.Out(buffer, length);
  c.Timeout(TIMEOUT_LONG);
  return c;
}

// Waits until the drive's buffer can take `length` more bytes.
void WaitForBufferSpace(SRB& srb, const DRIVE_INFO& drive, uint32_t length) {
  // A failed capacity query counts as a full buffer and is asked again. After the last repeat the
  // function simply returns, and the write that follows reports its own status.
  for (int i = 0; i < BUFFER_WAIT_REPEATS; ++i) {
    uint32_t size = 0, freeBytes = 0;
    if (MMC_CDR_GetBufferCapacity(srb, drive, size, freeBytes) == STATUS_OK &&
        freeBytes >= length) {
      return;
    }
    SpinWait(drive.hostAdapter, 10);
  }
}

// Treats data as a ring and cuts it into 96-byte blocks until the requested number is sent. With
// length 100 the first block takes bytes 0-95 and the second takes 96-99, then 0-91. The length
// must not be 0, because it is the divisor of the modulo; StartSteps checks that.
uint32_t SendLeadIn(SRB& srb, const DRIVE_INFO& drive, const uint8_t* data, uint32_t length,
                    uint32_t blocks) {
  uint8_t chunk[SUBCHANNEL_BYTES];
  uint32_t offset = 0;
  uint32_t status = STATUS_OK;
  for (uint32_t b = 0; b < blocks && status == STATUS_OK; ++b) {
    for (uint32_t i = 0; i < SUBCHANNEL_BYTES; ++i) {
      chunk[i] = data[offset];
      offset = (offset + 1) % length;
    }
    WaitForBufferSpace(srb, drive, SUBCHANNEL_BYTES);
    status = SendLongOperation(srb, drive, VendorWriteCmd(drive, chunk, SUBCHANNEL_BYTES),
                               LongOp::VendorWrite);
  }
  if (status != STATUS_OK) return status;
  return SendLongOperation(srb, drive, VendorWriteCmd(drive, nullptr, 0), LongOp::VendorWrite);
}

// Returns at the first failing step with the tray still locked; SessionAtOnceStart undoes the
// lock.
uint32_t StartSteps(SRB& srb, const DRIVE_INFO& drive, const WRITE_PARAMETERS& params,
                    int32_t startLba, const uint8_t* cueSheet, uint32_t cueSheetLength,
                    const uint8_t* leadIn, uint32_t leadInLength, PostRoutine post) {
  WriteState& ws = GetWriteState();
  PreventAllowCmd(drive, true).SendRetry(srb);
  DriveSettings saved;
  // Must run before SetBlockSizeAndSpeed changes these values, since Finish restores the drive
  // from the copies kept in ws.
  ReadCurrentSettings(srb, drive, saved);
  ws.savedBlockSize = saved.blockSize;
  ws.savedReadSpeed = saved.readSpeed;
  ws.savedWriteSpeed = saved.writeSpeed;
  uint32_t status = WriteParametersPage(srb, drive, params);
  if (status != STATUS_OK) return status;
  status = SetBlockSizeAndSpeed(srb, drive, ws.blockSize, saved.readSpeed, ws.writeSpeed);
  if (status != STATUS_OK) return status;

  const bool withLeadIn = leadIn && leadInLength && startLba == 0;
  if (withLeadIn) {
    uint8_t disc[34] = {};
    status = ReadDiscInformationCmd(drive, disc).SendRetry(srb);
    if (status != STATUS_OK) return status;
    // Lead-in start time (M:S:F) from the disc information; the lead-in
    // runs from there to 100:00:00.
    const int32_t start = disc[17] * 4500 + disc[18] * 75 + disc[19];
    // A start of 97:26:00 is 438450, which gives 11550 blocks and a first address of -11700. The
    // upper bound keeps the count within the 16 bits of leadInBlocks; a start past 100:00:00 gives
    // 0.
    const int32_t blocks = std::clamp<int32_t>(450000 - start, 0, 0xFFFF);
    ws.leadInBlocks = uint16_t(blocks);
    ws.nextWritableLba = uint32_t(-blocks - 150);
  }

  // The cue sheet size field has 24 bits.
  if (cueSheetLength > 0xFFFFFF) return STATUS_BUFFER_TOO_BIG;
  Cmd send(drive, OP_SEND_CUE_SHEET, 10);
  platform::PutBe24(&send[6], cueSheetLength);
  // Data out: the transport only reads the buffer.
  send.Out(const_cast<uint8_t*>(cueSheet), cueSheetLength);
  send.Post(post);
  for (int attempt = 0; attempt < 4; ++attempt) {
    status = send.Send(srb);
    // Only STATUS_ERROR is tried again, up to four sends in all. A posted command is sent once,
    // because its result is not known here.
    if (status != STATUS_ERROR || post) break;
  }
  if (post || status != STATUS_OK) return status;
  if (ws.vendorWrite && withLeadIn) {
    status = SendLeadIn(srb, drive, leadIn, leadInLength, ws.leadInBlocks);
  }
  return status;
}

}  // namespace

// Opens the session that SessionAtOnceWrite fills and SessionAtOnceFinish ends; all three share
// the global write state.
uint32_t MMC_CDR_SessionAtOnceStart(SRB& srb, const DI& drive, bool testWrite, uint8_t writeSpeed,
                                    uint8_t reserved1, uint16_t blockSize, uint8_t closeKind,
                                    uint8_t reserved2, const WRITE_PARAMETERS& params,
                                    int32_t startLba, const uint8_t* cueSheet,
                                    uint32_t cueSheetLength, const uint8_t* leadInSubChannel,
                                    uint32_t leadInLength, PostRoutine post) {
  WriteState& ws = GetWriteState();
  // This also wipes the saved block size and speeds, so a start during an open session would lose
  // what Finish has to restore.
  std::memset(&ws, 0, sizeof ws);
  ws.vendorWrite = UsesVendorWrite(drive) ? 1 : 0;
  ws.testWrite = testWrite ? 1 : 0;
  ws.writeSpeed = writeSpeed;
  ws.writeMethod = WRITE_METHOD_SAO;
  ws.blockSize = blockSize;
  ws.closeKind = closeKind;
  ws.reserved1 = reserved1;
  ws.reserved2 = reserved2;
  ws.sessionOpen = 1;
  // Writing begins with the 150-block pre-gap. A start of 0 gives -150, held as 0xFFFFFF6A;
  // StartSteps moves it further down for a lead-in.
  ws.nextWritableLba = uint32_t(startLba - 150);
  uint32_t status = StartSteps(srb, drive, params, startLba, cueSheet, cueSheetLength,
                               leadInSubChannel, leadInLength, post);
  // A posted start normally returns a pending status, which is not STATUS_OK either; without the
  // check on post it would be torn down while under way.
  if (status != STATUS_OK && !post) {
    SpinWait(drive.hostAdapter, 2000);
    // A separate request block leaves the sense data of the failed step in srb for the caller.
    SRB second;
    PreventAllowCmd(drive, false).SendRetry(second);
    ws.sessionOpen = 0;
  }
  return status;
}

uint32_t MMC_CDR_SessionAtOnceWrite(SRB& srb, const DI& drive, uint8_t* buffer, uint16_t blocks,
                                    uint16_t blockSize, PostRoutine post) {
  WriteState& ws = GetWriteState();
  uint32_t status;
  if (ws.vendorWrite) {
    // Widened before multiplying, as two 16-bit factors would be multiplied as signed int. The
    // vendor command is given a length but no address.
    Cmd c = VendorWriteCmd(drive, buffer, uint32_t(blocks) * blockSize);
    c.Post(post);
    status = SendLongOperation(srb, drive, c, LongOp::VendorWrite);
  } else {
    Cmd c = WriteCmd(drive, ws.nextWritableLba, buffer, blocks, blockSize);
    c.Post(post);
    status = SendLongOperation(srb, drive, c, LongOp::Write);
  }
  // A posted write advances the address at once, so the next one can be prepared before it
  // completes. A failed waiting write leaves the address where it was.
  if (post || status == STATUS_OK) ws.nextWritableLba += blocks;
  return status;
}

// Flushes the drive's buffer before closing, and skips the close after a failed flush or a test
// write. Without a posted close, the wait, restore and unlock run even after a failure, and their
// results do not alter the returned status.
uint32_t MMC_CDR_SessionAtOnceFinish(SRB& srb, const DI& drive, PostRoutine post) {
  WriteState& ws = GetWriteState();
  uint32_t status = SynchronizeCacheCmd(drive, false).SendRetry(srb);
  if (status == STATUS_OK && !ws.testWrite) {
    Cmd close(drive, OP_CLOSE_TRACK_SESSION, 10);
    if (IsTwelveByteFamily(drive.driveType)) close[1] = 0x01;
    close[2] = 0x02;
    close.Timeout(TIMEOUT_CLOSE).WatchWithTestUnitReady().Post(post);
    status = SendLongOperation(srb, drive, close, LongOp::Close);
    if (post) return status;
  }
  WaitForDiscAfterClose(drive, false, false);
  SRB second;
  SetBlockSizeAndSpeed(second, drive, ws.savedBlockSize, ws.savedReadSpeed, ws.savedWriteSpeed);
  PreventAllowCmd(drive, false).SendRetry(second);
  ws.sessionOpen = 0;
  return status;
}

}  // namespace tesk32
