// The library side of the SCSI transport: filling a request block, waiting
// for its completion (event, post routine or polling), the time limits and
// retry rules shared by the MMC_CDR_ commands, the host-adapter kind and
// where mode-page data starts.
//
// Every wait goes through the transport clock of the drive's host adapter
// (platform::ClockForAdapter), so emulated and test devices never make the
// caller sleep for real.
#pragma once

#include <cstdint>

#include "platform/aspi.h"

namespace tesk32 {

using platform::PostRoutine;
using platform::SRB_ExecSCSICmd;

// Status values handed back by every command (the request block's status,
// plus this library's own time-out value 5).
inline constexpr uint32_t STATUS_PENDING = 0x00;
inline constexpr uint32_t STATUS_OK = 0x01;
inline constexpr uint32_t STATUS_ABORTED = 0x02;
inline constexpr uint32_t STATUS_ABORT_FAILED = 0x03;
inline constexpr uint32_t STATUS_ERROR = 0x04;    // sense area holds key, ASC, ASCQ
inline constexpr uint32_t STATUS_TIMEOUT = 0x05;  // time limit or adapter time-out
inline constexpr uint32_t STATUS_BUFFER_TOO_BIG = 0xE6;
inline constexpr uint32_t STATUS_CANCELLED = 0xFFFF0000u;  // progress callback said stop

// Time limits in milliseconds.
inline constexpr uint32_t TIMEOUT_DEFAULT = 60000;
inline constexpr uint32_t TIMEOUT_LONG = 240000;   // WRITE, SYNCHRONIZE CACHE, play, E1h
inline constexpr uint32_t TIMEOUT_CLOSE = 300000;  // CLOSE TRACK/SESSION

enum class Direction : uint8_t { None = 0, In = platform::SRB_DIR_IN, Out = platform::SRB_DIR_OUT };

// One command for IssueCommand. The CDB is copied at cdbLength bytes (the
// builders already padded it to the drive's family length).
struct Command {
  uint16_t driveType = 0;
  uint8_t hostAdapter = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
  Direction direction = Direction::None;
  uint8_t* buffer = nullptr;
  uint32_t bufferLength = 0;
  uint8_t cdb[16] = {};
  uint8_t cdbLength = 0;
  uint32_t timeoutMs = TIMEOUT_DEFAULT;
  PostRoutine post = nullptr;
  // Status 0 after the wait is reported as 4 for every drive type, not only
  // the 12-byte family (PLAY AUDIO(12), PAUSE/RESUME, STOP PLAY/SCAN).
  bool pendingIsErrorForAll = false;
  // CLOSE TRACK/SESSION: when no event can be made, watch the drive with
  // TEST UNIT READY in a second request block instead of polling alone.
  bool pollWithTestUnitReady = false;
};

// Sends one command and waits for it (unless a post routine is given, when
// the initial status is returned at once and the caller keeps the request
// block and buffer alive until the routine has run).
uint32_t IssueCommand(SRB_ExecSCSICmd& srb, const Command& command);

// How many medium changes (unit attention, 28h) the device at (adapter,
// target, LUN) has reported to this process's commands. A drive reports a
// change once, to whichever command comes next, and a failed command is
// often sent again at once: the count keeps the change for the readers that
// must learn of it.
uint32_t MediumChangeCount(uint8_t hostAdapter, uint8_t target, uint8_t lun);

// The polling wait used when no event can be made: loops on the status
// field; restarts the measured time when the tick counter wraps; ends with 5
// on a host adapter time-out (09h, 0Bh) or when the limit has passed.
uint32_t PollForCompletion(SRB_ExecSCSICmd& srb, platform::IScsiClock& clock, uint32_t timeoutMs);

// Waits the given time on the clock's millisecond tick counter; a wrap of
// the counter restarts the start mark.
void SpinWait(platform::IScsiClock& clock, uint32_t milliseconds);
void SpinWait(uint8_t hostAdapter, uint32_t milliseconds);

struct AdapterKind {
  bool atapiPort = true;  // the operating system's ATAPI port
  bool usbPort = false;   // identifier "ptcdrusb"
};

// Host adapter inquiry; the defaults stay unless the inquiry succeeds.
AdapterKind QueryAdapterKind(uint8_t hostAdapter);

// Where the page starts in mode data: 12 for the 6-byte forms (4-byte header
// and 8-byte block descriptor); for the 12-byte family 4 on an NT-family
// ATAPI port before service pack 4, 16 on a USB port, else 8.
uint32_t ModePageOffset(uint16_t driveType, AdapterKind kind, bool isNt, bool hasNtSp4);
// The same with the process's system flags.
uint32_t ModePageOffset(uint16_t driveType, AdapterKind kind);

// The operating-system flags of the offset rule. On Linux neither is set;
// tests may set them.
struct SystemFlags {
  bool isNt = false;
  bool hasNtSp4 = false;
};
SystemFlags GetSystemFlags();
void SetSystemFlags(SystemFlags flags);

// Long waits give the front end a chance to handle its pending window
// events (there is no message loop below the programs). `dialog` is the
// dialog passed to MMC_CDR_GetDiscSessionTrackInfo, else null. No-op until a
// front end sets a pump.
using MessagePump = void (*)(void* dialog);
void SetMessagePump(MessagePump pump);
void DispatchPendingMessages(void* dialog = nullptr);

// Sense keys (SPC-3 4.5.6, the low nibble of sense byte 2).
inline constexpr uint8_t SENSE_NO_SENSE = 0x0;
inline constexpr uint8_t SENSE_RECOVERED_ERROR = 0x1;
inline constexpr uint8_t SENSE_NOT_READY = 0x2;
inline constexpr uint8_t SENSE_MEDIUM_ERROR = 0x3;
inline constexpr uint8_t SENSE_HARDWARE_ERROR = 0x4;
inline constexpr uint8_t SENSE_ILLEGAL_REQUEST = 0x5;
inline constexpr uint8_t SENSE_UNIT_ATTENTION = 0x6;
inline constexpr uint8_t SENSE_BLANK_CHECK = 0x8;
inline constexpr uint8_t SENSE_VENDOR_SPECIFIC = 0x9;
inline constexpr uint8_t SENSE_ABORTED_COMMAND = 0xB;
inline constexpr uint8_t SENSE_VOLUME_OVERFLOW = 0xD;
inline constexpr uint8_t SENSE_MISCOMPARE = 0xE;

// Additional sense codes (SPC-3 Annex D, MMC) the layers check by name.
inline constexpr uint8_t ASC_NO_ADDITIONAL_SENSE = 0x00;
inline constexpr uint8_t ASC_NOT_READY = 0x04;                 // logical unit not ready (ASCQ: why)
inline constexpr uint8_t ASC_INVALID_ADDRESS = 0x21;           // LBA out of range / invalid address for write
inline constexpr uint8_t ASC_INVALID_FIELD_IN_CDB = 0x24;
inline constexpr uint8_t ASC_INVALID_FIELD_IN_PARAMETERS = 0x26;
inline constexpr uint8_t ASC_MEDIUM_MAY_HAVE_CHANGED = 0x28;   // not ready to ready change
inline constexpr uint8_t ASC_INCOMPATIBLE_MEDIUM = 0x30;       // cannot read / write the medium
inline constexpr uint8_t ASC_MEDIUM_NOT_PRESENT = 0x3A;
inline constexpr uint8_t ASC_POSITIONING_ERROR = 0x3B;         // sequential positioning error
inline constexpr uint8_t ASC_END_OF_USER_AREA = 0x63;          // end of user area on this track

// Sense bytes of the last command in the request block.
inline uint8_t SenseKey(const SRB_ExecSCSICmd& srb) { return srb.SenseArea[2] & 0x0F; }
inline uint8_t SenseAsc(const SRB_ExecSCSICmd& srb) { return srb.SenseArea[12]; }
inline uint8_t SenseAscq(const SRB_ExecSCSICmd& srb) { return srb.SenseArea[13]; }

}  // namespace tesk32
