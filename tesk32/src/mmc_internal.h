// Shared pieces of the MMC_CDR_ commands: CDB building at the drive's family
// length, sending with the shared retry rule, the long-operation retry, and
// the mode-page helpers.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/byte_order.h"  // CDB and parameter fields are big-endian (MMC)
#include "tesk32/mmc.h"

namespace tesk32::detail {

// MMC operation codes.
enum : uint8_t {
  OP_TEST_UNIT_READY = 0x00,
  OP_INQUIRY = 0x12,
  OP_MODE_SELECT6 = 0x15,
  OP_MODE_SENSE6 = 0x1A,
  OP_START_STOP_UNIT = 0x1B,
  OP_PREVENT_ALLOW = 0x1E,
  OP_READ_CAPACITY = 0x25,
  OP_READ10 = 0x28,
  OP_WRITE10 = 0x2A,
  OP_SEEK10 = 0x2B,
  OP_SYNCHRONIZE_CACHE = 0x35,
  OP_READ_SUBCHANNEL = 0x42,
  OP_READ_TOC = 0x43,
  OP_READ_HEADER = 0x44,
  OP_PAUSE_RESUME = 0x4B,
  OP_STOP_PLAY_SCAN = 0x4E,
  OP_READ_DISC_INFORMATION = 0x51,
  OP_READ_TRACK_INFORMATION = 0x52,
  OP_RESERVE_TRACK = 0x53,
  OP_MODE_SELECT10 = 0x55,
  OP_MODE_SENSE10 = 0x5A,
  OP_CLOSE_TRACK_SESSION = 0x5B,
  OP_READ_BUFFER_CAPACITY = 0x5C,
  OP_SEND_CUE_SHEET = 0x5D,
  OP_BLANK = 0xA1,
  OP_PLAY_AUDIO12 = 0xA5,
  OP_WRITE12 = 0xAA,
  OP_SET_CD_SPEED = 0xBB,
  OP_READ_CD = 0xBE,
  OP_VENDOR_WRITE = 0xE1,
};

inline constexpr uint8_t TRACK_INVISIBLE = 0xFF;
inline constexpr uint32_t NO_LIMIT = 0;

// A command for one drive. The CDB length follows the family rule: 12 for
// drive types 1, 1000 and 1001, else the command's own length.
class Cmd {
 public:
  Cmd(const DRIVE_INFO& drive, uint8_t opcode, uint8_t naturalLength);
  // A CDB sent at exactly `length` bytes whatever the drive type.
  static Cmd Fixed(const DRIVE_INFO& drive, uint8_t opcode, uint8_t length);

  uint8_t& operator[](int i) { return m_cmd.cdb[i]; }
  Cmd& In(uint8_t* buffer, uint32_t length);
  Cmd& Out(uint8_t* buffer, uint32_t length);
  Cmd& Timeout(uint32_t ms) { m_cmd.timeoutMs = ms; return *this; }
  Cmd& Post(PostRoutine post) { m_cmd.post = post; return *this; }
  Cmd& PendingIsError() { m_cmd.pendingIsErrorForAll = true; return *this; }
  Cmd& WatchWithTestUnitReady() { m_cmd.pollWithTestUnitReady = true; return *this; }
  const Command& command() const { return m_cmd; }

  // One send.
  uint32_t Send(SRB& srb) const { return IssueCommand(srb, m_cmd); }
  // The shared retry rule: sent until it returns 1, at most `attempts` sends.
  uint32_t SendRetry(SRB& srb, int attempts = 4) const;

 private:
  Cmd() = default;
  Command m_cmd;
};

// Which long operation is repeated (the limits differ).
enum class LongOp { Write, Close, VendorWrite };

// Sends a WRITE, CLOSE TRACK/SESSION or vendor E1h and repeats it while the
// drive reports itself busy (2/04h) or gives no sense at all.
uint32_t SendLongOperation(SRB& srb, const DRIVE_INFO& drive, const Cmd& cmd, LongOp op);

// Limits of the waits that have no count of their own.
inline constexpr uint32_t BUSY_LIMIT_MS = 120000;     // drive busy during a long operation
inline constexpr int NO_SENSE_REPEATS = 1000;

bool SenseIs(const SRB& srb, uint8_t key, uint8_t asc);

// Repeats `cmd` one send at a time until it returns 1, at most `attempts`
// sends, waiting `pauseMs` on the drive's clock between them (dispatching
// pending messages first when `dispatch`).
uint32_t RepeatUntilReady(SRB& srb, const DRIVE_INFO& drive, const Cmd& cmd, int attempts,
                          uint32_t pauseMs, bool dispatch = false);

Cmd TestUnitReadyCmd(const DRIVE_INFO& drive);
Cmd ReadDiscInformationCmd(const DRIVE_INFO& drive, uint8_t* buffer, uint16_t length = 34);
Cmd ReadTrackInformationCmd(const DRIVE_INFO& drive, uint32_t track, uint8_t* buffer);
Cmd ReadTocCmd(const DRIVE_INFO& drive, uint8_t format, uint8_t track, bool msf, uint8_t* buffer,
               uint16_t length);
Cmd ReadCapacityCmd(const DRIVE_INFO& drive, uint8_t* buffer);
Cmd SynchronizeCacheCmd(const DRIVE_INFO& drive, bool immed);
Cmd PreventAllowCmd(const DRIVE_INFO& drive, bool prevent);
Cmd WriteCmd(const DRIVE_INFO& drive, uint32_t lba, uint8_t* buffer, uint16_t blocks,
             uint16_t blockSize);

// After a long operation on the 12-byte family: READ DISC INFORMATION until
// it succeeds (at most 241 sends, 1000 ms apart), then optionally TEST UNIT
// READY until 1 (at most 181 sends). Uses its own request block, so the
// caller's keeps the status and sense of the operation.
void WaitForDiscAfterClose(const DRIVE_INFO& drive, bool alsoTestUnitReady, bool dispatch);

// Mode data of one page, read with the drive's MODE SENSE form.
struct ModePage {
  uint8_t data[96] = {};
  uint32_t offset = 0;   // where the page starts in `data`
  uint32_t pageLength = 0;
  AdapterKind kind;
  uint8_t* page() { return data + offset; }
};

// The mode-page access context: adapter kind (queried for the 12-byte family
// before every mode-page access) and page offset.
ModePage PrepareModePage(const DRIVE_INFO& drive, uint32_t pageLength);
// MODE SENSE of `pageCode` into `mp` (allocation pageLength + offset).
uint32_t ModeSense(SRB& srb, const DRIVE_INFO& drive, ModePage& mp, uint8_t pageCode,
                   int attempts = 4);
// MODE SELECT with PF of `list` (listLength bytes).
Cmd ModeSelectCmd(const DRIVE_INFO& drive, uint8_t pageCode, uint8_t* list, uint32_t listLength,
                  bool pf = true);

// The capabilities page 2Ah: current block size and speeds.
struct DriveSettings {
  uint16_t blockSize = 0;
  uint8_t readSpeed = 0;    // multipliers (kB/s / 176)
  uint8_t writeSpeed = 0;
  uint16_t readSpeedKBs = 0;  // as read
  uint16_t maxWriteKBs = 0;   // page bytes 18-19
  uint8_t page[22] = {};
};
uint32_t ReadCurrentSettings(SRB& srb, const DRIVE_INFO& drive, DriveSettings& out);
// Write speed 0 sets the block size alone.
uint32_t SetBlockSizeAndSpeed(SRB& srb, const DRIVE_INFO& drive, uint16_t blockSize,
                              uint8_t readSpeed, uint8_t writeSpeed);
uint32_t WriteParametersPage(SRB& srb, const DRIVE_INFO& drive, const WRITE_PARAMETERS& params);
uint32_t CachingPage(SRB& srb, const DRIVE_INFO& drive);
// Sets the session's multi-session field and format in page 05h.
uint32_t SessionCloseParameters(SRB& srb, const DRIVE_INFO& drive, uint8_t multiSession,
                                uint8_t sessionFormat);

}  // namespace tesk32::detail
