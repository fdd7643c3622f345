// The SCSI transport in the shape of ASPI for Win32: host adapters, request
// blocks, completion by event, by post routine or by polling.
//
// Host adapters are numbered in this order: the emulated recorders named in
// the settings (one adapter each, the recorder is target 0, LUN 0), the
// devices added by tests with AddTestAdapter, then the Linux SCSI hosts that
// carry CD devices (reached with SG_IO on /dev/sg*).
//
// You need not care about MMC here: the transport moves CDBs, data and sense
// bytes; what the bytes mean is tesk32's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Request block command codes.
inline constexpr uint8_t SC_HA_INQUIRY = 0x00;
inline constexpr uint8_t SC_EXEC_SCSI_CMD = 0x02;

// Request block status values (SRB_Status). 5 is the command library's own
// time-out value and is never set by the transport.
inline constexpr uint8_t SS_PENDING = 0x00;
inline constexpr uint8_t SS_COMP = 0x01;
inline constexpr uint8_t SS_ABORTED = 0x02;
inline constexpr uint8_t SS_ABORT_FAIL = 0x03;
inline constexpr uint8_t SS_ERR = 0x04;
inline constexpr uint8_t SS_INVALID_CMD = 0x80;
inline constexpr uint8_t SS_INVALID_HA = 0x81;
inline constexpr uint8_t SS_NO_DEVICE = 0x82;
inline constexpr uint8_t SS_INVALID_SRB = 0xE0;
inline constexpr uint8_t SS_FAILED_INIT = 0xE4;
inline constexpr uint8_t SS_ASPI_IS_BUSY = 0xE5;
inline constexpr uint8_t SS_BUFFER_TO_BIG = 0xE6;

// Request flags (SRB_Flags).
inline constexpr uint8_t SRB_POSTING = 0x01;
inline constexpr uint8_t SRB_DIR_IN = 0x08;
inline constexpr uint8_t SRB_DIR_OUT = 0x10;
inline constexpr uint8_t SRB_EVENT_NOTIFY = 0x40;

// Host adapter status values (SRB_HaStat) that end a polling wait.
inline constexpr uint8_t HASTAT_OK = 0x00;
inline constexpr uint8_t HASTAT_TIMEOUT = 0x09;
inline constexpr uint8_t HASTAT_COMMAND_TIMEOUT = 0x0B;

inline constexpr std::size_t SENSE_LEN = 14;  // what the command library asks for

struct SRB_ExecSCSICmd;
using PostRoutine = void (*)(SRB_ExecSCSICmd*);

// Execute-SCSI-command request block. The caller owns it and zeroes it
// before every command. SRB_Status is written by the transport thread and
// read by a polling caller: access it through SrbStatus()/SetSrbStatus().
struct SRB_ExecSCSICmd {
  uint8_t SRB_Cmd;          // SC_EXEC_SCSI_CMD
  uint8_t SRB_Status;       // SS_PENDING on entry, the result afterwards
  uint8_t SRB_HaId;         // host adapter
  uint8_t SRB_Flags;        // direction and completion bits
  uint32_t SRB_Hdr_Rsvd;
  uint8_t SRB_Target;
  uint8_t SRB_Lun;
  uint16_t SRB_Rsvd1;
  uint32_t SRB_BufLen;      // bytes to transfer, 0 without data
  uint8_t* SRB_BufPointer;  // caller's buffer, null without data
  uint8_t SRB_SenseLen;     // sense bytes wanted (14)
  uint8_t SRB_CDBLen;       // 6, 10, 12 or 16
  uint8_t SRB_HaStat;       // host adapter status
  uint8_t SRB_TargStat;     // SCSI status byte of the target (02h check condition)
  void* SRB_PostProc;       // PostRoutine with SRB_POSTING, CEvent* with SRB_EVENT_NOTIFY
  void* SRB_Rsvd2;
  uint8_t SRB_Rsvd3[16];
  uint8_t CDBByte[16];
  uint8_t SenseArea[16];    // key in byte 2, ASC in byte 12, ASCQ in byte 13
};

// Host adapter inquiry request block.
struct SRB_HAInquiry {
  uint8_t SRB_Cmd;          // SC_HA_INQUIRY
  uint8_t SRB_Status;
  uint8_t SRB_HaId;
  uint8_t SRB_Flags;
  uint32_t SRB_Hdr_Rsvd;
  uint8_t HA_Count;         // number of host adapters
  uint8_t HA_SCSI_ID;       // the adapter's own SCSI id
  char HA_ManagerId[16];    // "ASPI for WIN32"-style manager name, blank padded
  char HA_Identifier[16];   // "atapi" for an ATAPI port, NUL padded
  uint8_t HA_Unique[16];
  uint16_t HA_Rsvd1;
};

uint8_t SrbStatus(const SRB_ExecSCSICmd& srb);       // atomic read
void SetSrbStatus(SRB_ExecSCSICmd& srb, uint8_t s);  // atomic write

// Bits 8-15: status (SS_COMP when the transport is ready, else SS_FAILED_INIT
// or SS_NO_ADAPTERS-like failure codes); bits 0-7: number of host adapters.
uint32_t GetASPI32SupportInfo();

// Queues a request block. For SC_EXEC_SCSI_CMD returns the initial status
// (normally SS_PENDING; completion is signalled through the block's flags);
// for SC_HA_INQUIRY returns the final status. `request` points at either kind
// of block, told apart by its first byte.
uint32_t SendASPI32Command(void* request);

// An unnamed auto-reset event, the completion signal of SRB_EVENT_NOTIFY.
class CEvent;
CEvent* CreateAutoResetEvent();  // null when no event can be made
void SetEvent(CEvent* e);
void ResetEvent(CEvent* e);
inline constexpr uint32_t WAIT_OBJECT_0 = 0;
inline constexpr uint32_t WAIT_TIMEOUT = 0x102;
inline constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;
uint32_t WaitForEvent(CEvent* e, uint32_t milliseconds);
void CloseEvent(CEvent* e);

// The clock that the waits above the transport go through. Real devices
// wait for real; emulated and test devices run on a virtual clock that
// Sleep advances at once, so nothing waits on them.
class IScsiClock {
 public:
  virtual ~IScsiClock() = default;
  virtual uint32_t TickCount() = 0;          // milliseconds, wraps at 2^32
  virtual void Sleep(uint32_t milliseconds) = 0;
};
IScsiClock& ClockForAdapter(uint8_t haId);
// Tests: sets the virtual clock's tick counter (for instance just before the wrap).
void SetVirtualTickCount(uint32_t milliseconds);

// A device behind a test adapter (target 0, LUN 0). Execute runs on the
// transport thread and fills status, host/target status, data and sense.
struct ScsiExchange {
  const uint8_t* cdb;
  uint8_t cdbLen;
  int direction;            // 0 none, SRB_DIR_IN, SRB_DIR_OUT
  uint8_t* data;
  uint32_t dataLen;
  uint32_t timeoutMs;
  uint8_t status = SS_COMP; // SS_COMP, SS_ERR, SS_PENDING (never completes), ...
  uint8_t hostStatus = HASTAT_OK;
  uint8_t targetStatus = 0;
  uint8_t sense[16] = {};
};
class IScsiDevice {
 public:
  virtual ~IScsiDevice() = default;
  virtual void Execute(ScsiExchange& x) = 0;
  // Makes this process the device's only user (platform/device_lock.h):
  // 0 with the lock's `key` (empty: nothing to lock) and what to undo when
  // it ends, or the in-use error with the owner's process id.
  virtual uint32_t Lock(std::string& key, std::function<void()>& release, int* ownerPid) {
    (void)release;
    (void)ownerPid;
    key.clear();
    return 0;
  }
};

// Adds a test adapter after the emulated recorders; returns its number.
// `identifier` is what a host adapter inquiry reports ("atapi", ...).
uint8_t AddTestAdapter(std::shared_ptr<IScsiDevice> device, const std::string& identifier);

// Forgets the adapters and scans the settings and the system again.
void ResetTransport();

// The address of a device on the transport.
struct TransportAddress {
  uint8_t hostAdapter = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
};
// The devices that are not emulated recorders (the machine's own drives and
// the tests' adapters), in the order of adapter, target and LUN.
std::vector<TransportAddress> TransportDriveAddresses();

// Test switch: makes CreateAutoResetEvent fail, so that waits poll.
void SetEventCreationFails(bool fails);

}  // namespace platform
