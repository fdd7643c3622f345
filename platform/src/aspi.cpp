// The SCSI transport in the shape of ASPI for Win32: the adapter table, the
// two entry points, events, the transport thread that runs post routines and
// real-device commands, and the clocks.
#include "aspi_internal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class CEvent {
 public:
  std::mutex mutex;
  std::condition_variable cv;
  bool signalled = false;
  IScsiClock* virtualClock = nullptr;  // set when an inline (virtual) device owns the wait
};

namespace detail {
namespace {

class CRealClock : public IScsiClock {
 public:
  uint32_t TickCount() override {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void Sleep(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

class CVirtualClock : public IScsiClock {
 public:
  uint32_t TickCount() override { return m_now.load(); }
  void Sleep(uint32_t ms) override { m_now.fetch_add(ms); }
  void Set(uint32_t v) { m_now.store(v); }

 private:
  std::atomic<uint32_t> m_now{1000};
};

CRealClock g_realClock;
CVirtualClock g_virtualClock;

}  // namespace

IScsiClock& VirtualClock() { return g_virtualClock; }

namespace {

struct Adapter {
  AdapterSpec spec;
  std::mutex mutex;  // one command at a time per adapter
};

// Runs queued work (post-routine commands, real-device commands) in order.
class CWorker {
 public:
  void Post(std::function<void()> job) {
    std::lock_guard lock(m_mutex);
    if (!m_thread.joinable()) m_thread = std::thread([this] { Loop(); });
    m_jobs.push_back(std::move(job));
    ++m_pending;
    m_cv.notify_all();
  }
  // Waits until everything queued so far has run.
  void Drain() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_pending == 0; });
  }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_jobs.empty(); });
        job = std::move(m_jobs.front());
        m_jobs.pop_front();
      }
      job();
      std::lock_guard lock(m_mutex);
      if (--m_pending == 0) m_idle.notify_all();
    }
  }
  std::mutex m_mutex;
  std::condition_variable m_cv, m_idle;
  std::deque<std::function<void()>> m_jobs;
  size_t m_pending = 0;
  std::thread m_thread;
};

class CTransport {
 public:
  std::shared_ptr<Adapter> Get(uint8_t ha) {
    std::lock_guard lock(m_mutex);
    Scan();
    return ha < m_order.size() ? m_order[ha] : nullptr;
  }
  uint8_t Count() {
    std::lock_guard lock(m_mutex);
    Scan();
    return uint8_t(std::min<size_t>(m_order.size(), 255));
  }
  uint8_t AddTest(AdapterSpec spec) {
    std::lock_guard lock(m_mutex);
    Scan();
    auto a = std::make_shared<Adapter>();
    a->spec = std::move(spec);
    m_tests.push_back(a);
    Order();
    return uint8_t(m_emulated.size() + m_tests.size() - 1);
  }
  void Reset() {
    m_worker.Drain();
    std::lock_guard lock(m_mutex);
    m_scanned = false;
    m_emulated.clear();
    m_tests.clear();
    m_sg.clear();
    m_order.clear();
  }
  CWorker& Worker() { return m_worker; }
  // Every device of the test adapters and the Linux SCSI hosts, by adapter,
  // target and LUN.
  std::vector<TransportAddress> OwnDrives() {
    std::lock_guard lock(m_mutex);
    Scan();
    std::vector<TransportAddress> out;
    for (size_t ha = m_emulated.size(); ha < m_order.size() && ha < 256; ++ha)
      for (const auto& [at, device] : m_order[ha]->spec.devices)
        if (device) out.push_back({uint8_t(ha), at.first, at.second});
    return out;
  }

 private:
  void Scan() {
    if (m_scanned) return;
    m_scanned = true;
    for (auto& s : EmulatedAdapters()) {
      auto a = std::make_shared<Adapter>();
      a->spec = std::move(s);
      m_emulated.push_back(a);
    }
    for (auto& s : SgAdapters()) {
      auto a = std::make_shared<Adapter>();
      a->spec = std::move(s);
      m_sg.push_back(a);
    }
    Order();
  }
  void Order() {
    m_order.clear();
    for (auto* list : {&m_emulated, &m_tests, &m_sg}) m_order.insert(m_order.end(), list->begin(), list->end());
  }
  std::mutex m_mutex;
  bool m_scanned = false;
  std::vector<std::shared_ptr<Adapter>> m_emulated, m_tests, m_sg, m_order;
  CWorker m_worker;
};

// Never destroyed: post routines may still run while the process exits.
CTransport& Transport() {
  static CTransport* t = new CTransport();
  return *t;
}

std::atomic<bool> g_eventsFail{false};

// The time limit given to a device (and to the kernel for SG_IO). The
// request block carries none, so it follows the operation code the way the
// command library's own limits do, with room to spare.
uint32_t TimeLimitFor(uint8_t op, const uint8_t* cdb) {
  switch (op) {
    case 0x2A: case 0xAA: case 0x35: case 0xA5: case 0x4B: case 0x4E: case 0xE1:
      return 240000;
    case 0x5B:
      return 300000;
    case 0xA1:
      return (cdb[1] & 0x10) ? 60000 : 90 * 60000;
    default:
      return 60000;
  }
}

void Run(Adapter& a, IScsiDevice& device, SRB_ExecSCSICmd& srb) {
  ScsiExchange x;
  x.cdb = srb.CDBByte;
  x.cdbLen = srb.SRB_CDBLen;
  x.direction = srb.SRB_Flags & (SRB_DIR_IN | SRB_DIR_OUT);
  x.data = srb.SRB_BufLen ? srb.SRB_BufPointer : nullptr;
  x.dataLen = srb.SRB_BufLen;
  x.timeoutMs = TimeLimitFor(srb.CDBByte[0], srb.CDBByte);
  {
    std::lock_guard lock(a.mutex);
    device.Execute(x);
  }
  srb.SRB_HaStat = x.hostStatus;
  srb.SRB_TargStat = x.targetStatus;
  if (x.status == SS_ERR) {
    const size_t n = std::min<size_t>(srb.SRB_SenseLen, sizeof srb.SenseArea);
    std::memcpy(srb.SenseArea, x.sense, n);
  }
  if (x.status != SS_PENDING) SetSrbStatus(srb, x.status);
}

uint32_t HaInquiry(SRB_HAInquiry& q) {
  CTransport& t = Transport();
  const uint8_t count = t.Count();
  q.HA_Count = count;
  if (q.SRB_HaId >= count && !(q.SRB_HaId == 0 && count == 0)) {
    q.SRB_Status = SS_INVALID_HA;
    return SS_INVALID_HA;
  }
  q.HA_SCSI_ID = 7;
  std::memset(q.HA_ManagerId, ' ', sizeof q.HA_ManagerId);
  std::memcpy(q.HA_ManagerId, "ASPI for Linux", 14);
  std::memset(q.HA_Identifier, 0, sizeof q.HA_Identifier);
  std::memset(q.HA_Unique, 0, sizeof q.HA_Unique);
  if (auto a = t.Get(q.SRB_HaId)) {
    std::memcpy(q.HA_Identifier, a->spec.identifier.data(),
                std::min(a->spec.identifier.size(), sizeof q.HA_Identifier));
    q.HA_Unique[3] = 8;  // maximum targets
    q.HA_Unique[4] = 0x00;
    q.HA_Unique[5] = 0x00;
    q.HA_Unique[6] = 0x01;  // maximum transfer 16 MB (little-endian 01000000h)
  }
  q.SRB_Status = SS_COMP;
  return SS_COMP;
}

constexpr uint32_t kMaxTransfer = 16 * 1024 * 1024;

}  // namespace
}  // namespace detail

uint8_t SrbStatus(const SRB_ExecSCSICmd& srb) {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(srb.SRB_Status)).load(std::memory_order_acquire);
}

void SetSrbStatus(SRB_ExecSCSICmd& srb, uint8_t s) {
  std::atomic_ref<uint8_t>(srb.SRB_Status).store(s, std::memory_order_release);
}

uint32_t GetASPI32SupportInfo() { return uint32_t(SS_COMP) << 8 | detail::Transport().Count(); }

uint32_t SendASPI32Command(void* request) {
  using namespace detail;
  if (!request) return SS_INVALID_SRB;
  const uint8_t code = *static_cast<uint8_t*>(request);
  if (code == SC_HA_INQUIRY) return HaInquiry(*static_cast<SRB_HAInquiry*>(request));
  if (code != SC_EXEC_SCSI_CMD) return SS_INVALID_CMD;
  auto& srb = *static_cast<SRB_ExecSCSICmd*>(request);
  const auto fail = [&](uint8_t s) {
    SetSrbStatus(srb, s);
    return uint32_t(s);
  };
  auto adapter = Transport().Get(srb.SRB_HaId);
  if (!adapter) return fail(SS_INVALID_HA);
  const auto it = adapter->spec.devices.find({srb.SRB_Target, srb.SRB_Lun});
  if (it == adapter->spec.devices.end()) return fail(SS_NO_DEVICE);
  const uint8_t dir = srb.SRB_Flags & (SRB_DIR_IN | SRB_DIR_OUT);
  if (srb.SRB_CDBLen == 0 || srb.SRB_CDBLen > 16 || dir == (SRB_DIR_IN | SRB_DIR_OUT) ||
      (srb.SRB_BufLen && !srb.SRB_BufPointer))
    return fail(SS_INVALID_SRB);
  if (srb.SRB_BufLen > kMaxTransfer) return fail(SS_BUFFER_TO_BIG);
  SetSrbStatus(srb, SS_PENDING);
  std::shared_ptr<IScsiDevice> device = it->second;
  if (srb.SRB_Flags & SRB_POSTING) {
    auto post = reinterpret_cast<PostRoutine>(srb.SRB_PostProc);
    Transport().Worker().Post([adapter, device, &srb, post] {
      Run(*adapter, *device, srb);
      if (post && SrbStatus(srb) != SS_PENDING) post(&srb);
    });
    return SS_PENDING;
  }
  auto* event = (srb.SRB_Flags & SRB_EVENT_NOTIFY) ? static_cast<CEvent*>(srb.SRB_PostProc) : nullptr;
  // A waited-for command runs here, on the caller's thread: emulated devices
  // answer at once, and a real device is bounded by the time limit the kernel
  // enforces. Queuing it instead would let a caller whose wait timed out free
  // the request block and the event while the device still completes into them.
  if (adapter->spec.runInline && event) event->virtualClock = &VirtualClock();
  Run(*adapter, *device, srb);
  if (event && SrbStatus(srb) != SS_PENDING) SetEvent(event);
  return SS_PENDING;
}

CEvent* CreateAutoResetEvent() {
  if (detail::g_eventsFail.load()) return nullptr;
  return new CEvent();
}

void SetEvent(CEvent* e) {
  if (!e) return;
  std::lock_guard lock(e->mutex);
  e->signalled = true;
  e->cv.notify_all();
}

void ResetEvent(CEvent* e) {
  if (!e) return;
  std::lock_guard lock(e->mutex);
  e->signalled = false;
}

uint32_t WaitForEvent(CEvent* e, uint32_t milliseconds) {
  if (!e) return WAIT_FAILED;
  std::unique_lock lock(e->mutex);
  if (!e->signalled && e->virtualClock) {
    // The device answered inline and left the command pending: it never
    // completes, so the whole limit passes at once on the virtual clock.
    e->virtualClock->Sleep(milliseconds);
    return WAIT_TIMEOUT;
  }
  if (!e->cv.wait_for(lock, std::chrono::milliseconds(milliseconds), [e] { return e->signalled; }))
    return WAIT_TIMEOUT;
  e->signalled = false;  // auto-reset
  return WAIT_OBJECT_0;
}

void CloseEvent(CEvent* e) { delete e; }

namespace detail {

std::shared_ptr<IScsiDevice> DeviceAt(uint8_t haId, uint8_t target, uint8_t lun) {
  auto a = Transport().Get(haId);
  if (!a) return nullptr;
  const auto it = a->spec.devices.find({target, lun});
  return it == a->spec.devices.end() ? nullptr : it->second;
}

}  // namespace detail

IScsiClock& ClockForAdapter(uint8_t haId) {
  auto a = detail::Transport().Get(haId);
  if (a && !a->spec.virtualClock) return detail::g_realClock;
  return detail::g_virtualClock;
}

void SetVirtualTickCount(uint32_t ms) { detail::g_virtualClock.Set(ms); }

uint8_t AddTestAdapter(std::shared_ptr<IScsiDevice> device, const std::string& identifier) {
  detail::AdapterSpec spec;
  spec.identifier = identifier;
  spec.virtualClock = true;
  spec.runInline = true;
  spec.devices[{0, 0}] = std::move(device);
  return detail::Transport().AddTest(std::move(spec));
}

void ResetTransport() { detail::Transport().Reset(); }

std::vector<TransportAddress> TransportDriveAddresses() { return detail::Transport().OwnDrives(); }

void SetEventCreationFails(bool fails) { detail::g_eventsFail.store(fails); }

std::shared_ptr<vrec::CRecorder> EmulatedRecorderAt(uint8_t haId) {
  auto a = detail::Transport().Get(haId);
  return a ? a->spec.recorder : nullptr;
}

}  // namespace platform
