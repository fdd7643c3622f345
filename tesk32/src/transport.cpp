// Filling and waiting for request blocks (the ASPI execute-SCSI-command
// contract), the adapter kind and the mode-data offset.
#include "tesk32/transport.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "tesk32/drive_info.h"
#include "platform/text.h"

namespace tesk32 {
namespace {

using namespace platform;

SystemFlags g_systemFlags;
std::atomic<MessagePump> g_pump{nullptr};

// Guards the map below, which is updated by whichever thread issues a command.
std::mutex g_changesMutex;
std::map<uint32_t, uint32_t> g_mediumChanges;  // by adapter, target and LUN

// Packs the address into separate bytes so that no two devices share a key: adapter 1, target 2,
// LUN 0 gives 0x010200.
uint32_t DeviceKey(uint8_t hostAdapter, uint8_t target, uint8_t lun) {
  return (uint32_t{hostAdapter} << 16) | (uint32_t{target} << 8) | lun;
}

// Counts only a unit attention whose sense code says the medium may have changed. The status is
// tested first because the sense area has meaning only after an error.
void CountMediumChange(const SRB_ExecSCSICmd& srb, const Command& c, uint32_t status) {
  if (status != STATUS_ERROR || SenseKey(srb) != SENSE_UNIT_ATTENTION || SenseAsc(srb) != ASC_MEDIUM_MAY_HAVE_CHANGED)
    return;
  std::lock_guard lock(g_changesMutex);
  ++g_mediumChanges[DeviceKey(c.hostAdapter, c.target, c.lun)];
}

// The adapter status can change on another thread while a wait loop polls it, so it is read
// atomically.
uint8_t HostAdapterStatus(SRB_ExecSCSICmd& srb) {
  return std::atomic_ref<uint8_t>(srb.SRB_HaStat).load(std::memory_order_acquire);
}

bool AdapterTimedOut(SRB_ExecSCSICmd& srb) {
  uint8_t ha = HostAdapterStatus(srb);
  return ha == HASTAT_TIMEOUT || ha == HASTAT_COMMAND_TIMEOUT;
}

// Clearing the block removes the status and sense of an earlier use and leaves the status at
// SS_PENDING, which is 0. A null buffer forces the length to 0, whatever the command says.
void FillRequest(SRB_ExecSCSICmd& srb, const Command& c, uint8_t flags, void* post) {
  std::memset(&srb, 0, sizeof srb);
  srb.SRB_Cmd = SC_EXEC_SCSI_CMD;
  srb.SRB_HaId = c.hostAdapter;
  srb.SRB_Flags = flags;
  srb.SRB_Target = c.target;
  srb.SRB_Lun = c.lun;
  srb.SRB_BufLen = c.buffer ? c.bufferLength : 0;
  srb.SRB_BufPointer = c.buffer;
  srb.SRB_SenseLen = SENSE_LEN;
  srb.SRB_CDBLen = c.cdbLength;
  srb.SRB_PostProc = post;
  std::memcpy(srb.CDBByte, c.cdb, c.cdbLength <= 16 ? c.cdbLength : 16);
}

// A CLOSE TRACK/SESSION sent without an event: the drive is watched with
// TEST UNIT READY in a second request block until it answers or the close
// itself completes; then the close's own completion is awaited.
uint32_t WaitWithTestUnitReady(SRB_ExecSCSICmd& srb, const Command& c, IScsiClock& clock) {
  Command tur;
  tur.driveType = c.driveType;
  tur.hostAdapter = c.hostAdapter;
  tur.target = c.target;
  tur.lun = c.lun;
  tur.cdbLength = IsTwelveByteFamily(c.driveType) ? 12 : 6;
  uint32_t start = clock.TickCount();
  while (SrbStatus(srb) == SS_PENDING) {
    SRB_ExecSCSICmd second;
    // Errors are expected while the drive is busy closing, so only a successful answer ends the
    // watch.
    if (IssueCommand(second, tur) == STATUS_OK) break;
    DispatchPendingMessages();
    uint32_t now = clock.TickCount();
    if (now < start) start = now;
    else if (now - start > c.timeoutMs) break;
    SpinWait(clock, 100);
  }
  // This wait gets the full timeout again, so both phases together can last about twice timeoutMs.
  return PollForCompletion(srb, clock, c.timeoutMs);
}

}  // namespace

// Returns the block's own status, or STATUS_TIMEOUT when the time is up or the adapter reports a
// timeout. After a timeout the block may still be pending, and this function does not abort the
// command.
uint32_t PollForCompletion(SRB_ExecSCSICmd& srb, IScsiClock& clock, uint32_t timeoutMs) {
  uint8_t status = SrbStatus(srb);
  if (status != SS_PENDING) return status;
  uint32_t start = clock.TickCount();
  while ((status = SrbStatus(srb)) == SS_PENDING) {
    uint32_t now = clock.TickCount();
    if (now < start) {
      start = now;  // the tick counter wrapped: measure again from here
    } else if (AdapterTimedOut(srb) || now - start > timeoutMs) {
      return STATUS_TIMEOUT;
    }
    clock.Sleep(1);
  }
  return status;
}

namespace {
// Completion is learnt in one of three ways: the caller's post routine, an event, or polling when
// no event could be created. Posted commands return straight after sending, with the status the
// ASPI call gave.
uint32_t IssueAndWait(SRB_ExecSCSICmd& srb, const Command& c) {
  uint8_t flags = static_cast<uint8_t>(c.direction);
  void* postField = nullptr;
  CEvent* event = nullptr;
  if (c.post) {
    flags |= SRB_POSTING;
    postField = reinterpret_cast<void*>(c.post);
  } else if ((event = CreateAutoResetEvent()) != nullptr) {
    flags |= SRB_EVENT_NOTIFY;
    postField = event;
  }
  FillRequest(srb, c, flags, postField);
  uint32_t initial = SendASPI32Command(&srb);
  if (c.post) return initial;

  uint32_t status;
  if (event) {
    // The command may already have finished inside the send call, and then no wait is needed.
    status = SrbStatus(srb);
    if (status == SS_PENDING) {
      uint32_t w = WaitForEvent(event, c.timeoutMs);
      if (w == WAIT_OBJECT_0) {
        ResetEvent(event);
        status = SrbStatus(srb);
      } else if (w == WAIT_TIMEOUT) {
        status = STATUS_TIMEOUT;
      } else {
        status = SrbStatus(srb);
      }
    }
    CloseEvent(event);
  } else if (c.pollWithTestUnitReady) {
    status = WaitWithTestUnitReady(srb, c, ClockForAdapter(c.hostAdapter));
  } else {
    status = PollForCompletion(srb, ClockForAdapter(c.hostAdapter), c.timeoutMs);
  }
  // ATAPI drives may leave a command pending after its wait; that counts as
  // an error (the sense area then holds no sense).
  if ((IsTwelveByteFamily(c.driveType) || c.pendingIsErrorForAll) &&
      SrbStatus(srb) == SS_PENDING) {
    // The block is changed along with the return value so that a caller reading either sees an
    // error. For these drives this replaces the STATUS_TIMEOUT of the wait.
    SetSrbStatus(srb, SS_ERR);
    return STATUS_ERROR;
  }
  return status;
}
}  // namespace

// A device without a recorded change gives 0, and find adds no entry for it.
uint32_t MediumChangeCount(uint8_t hostAdapter, uint8_t target, uint8_t lun) {
  std::lock_guard lock(g_changesMutex);
  const auto it = g_mediumChanges.find(DeviceKey(hostAdapter, target, lun));
  return it == g_mediumChanges.end() ? 0 : it->second;
}

uint32_t IssueCommand(SRB_ExecSCSICmd& srb, const Command& c) {
  const uint32_t status = IssueAndWait(srb, c);
  // A posted command has no final status or sense yet, so it is left out of the count.
  if (!c.post) CountMediumChange(srb, c, status);
  return status;
}

// Sleeps for what remains and checks again, in case the sleep ends early: after 60 of 100 ms it
// sleeps 40 more. If the tick counter wraps, the full wait starts over, so it can last longer but
// not shorter.
void SpinWait(IScsiClock& clock, uint32_t milliseconds) {
  uint32_t start = clock.TickCount();
  for (;;) {
    uint32_t now = clock.TickCount();
    if (now < start) {
      start = now;
      continue;
    }
    uint32_t elapsed = now - start;
    if (elapsed >= milliseconds) return;
    clock.Sleep(milliseconds - elapsed);
  }
}

void SpinWait(uint8_t hostAdapter, uint32_t milliseconds) {
  SpinWait(ClockForAdapter(hostAdapter), milliseconds);
}

namespace {
// The field need not end in a zero byte and may be padded with blanks, so its length is found
// first: "atapi" followed by eleven spaces still matches.
bool IdentifierIs(const char (&field)[16], std::string_view want) {
  std::size_t n = 0;
  while (n < sizeof field && field[n] != '\0') ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  return platform::SameText(std::string_view(field, n), want);
}
}  // namespace

AdapterKind QueryAdapterKind(uint8_t hostAdapter) {
  AdapterKind kind;
  SRB_HAInquiry inquiry;
  std::memset(&inquiry, 0, sizeof inquiry);
  inquiry.SRB_Cmd = SC_HA_INQUIRY;
  inquiry.SRB_HaId = hostAdapter;
  // If the inquiry fails, kind keeps its default values.
  if (SendASPI32Command(&inquiry) == SS_COMP) {
    kind.atapiPort = IdentifierIs(inquiry.HA_Identifier, "atapi");
    kind.usbPort = IdentifierIs(inquiry.HA_Identifier, "ptcdrusb");
  }
  return kind;
}

// The order of the tests matters: drives outside the twelve-byte family get 12 on any adapter, and
// the old NT port is recognised before the USB one. The final 8 is a header with no block
// descriptor.
uint32_t ModePageOffset(uint16_t driveType, AdapterKind kind, bool isNt, bool hasNtSp4) {
  if (!IsTwelveByteFamily(driveType)) return 12;   // 4-byte header + block descriptor
  if (isNt && kind.atapiPort && !hasNtSp4) return 4;  // that port answers with a 4-byte header
  if (kind.usbPort) return 16;                      // 8-byte header + block descriptor
  return 8;
}

uint32_t ModePageOffset(uint16_t driveType, AdapterKind kind) {
  return ModePageOffset(driveType, kind, g_systemFlags.isNt, g_systemFlags.hasNtSp4);
}

SystemFlags GetSystemFlags() { return g_systemFlags; }
void SetSystemFlags(SystemFlags flags) { g_systemFlags = flags; }

void SetMessagePump(MessagePump pump) { g_pump.store(pump); }

void DispatchPendingMessages(void* dialog) {
  // The pointer is loaded once, so a pump removed between the test and the call cannot turn the
  // call into one through null.
  if (MessagePump pump = g_pump.load()) pump(dialog);
}

}  // namespace tesk32
