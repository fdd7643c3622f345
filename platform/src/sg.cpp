// SG_IO pass-through for real CD devices (Linux SCSI generic driver).
#include "aspi_internal.h"
#include "platform/device_lock.h"
#include "platform/sg.h"

#include <fcntl.h>
#include <sys/file.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace platform {
namespace fs = std::filesystem;

namespace {

// Linux host byte values (DID_*) and driver byte values (DRIVER_*).
enum : uint16_t {
  kDidOk = 0x00, kDidNoConnect = 0x01, kDidBusBusy = 0x02, kDidTimeOut = 0x03, kDidBadTarget = 0x04,
  kDidAbort = 0x05, kDidParity = 0x06, kDidError = 0x07, kDidReset = 0x08,
};
enum : uint16_t { kDriverTimeout = 0x06, kDriverSense = 0x08 };

// ASPI host adapter status values.
enum : uint8_t {
  kHaBusReset = 0x0E, kHaParity = 0x0F, kHaSelectionTimeOut = 0x11, kHaDataOverrun = 0x12,
  kHaBusFree = 0x13,
};

}  // namespace

// Turns the result of one SG_IO call into ASPI status fields. A failed call is judged by errno
// alone; otherwise host, driver and target status are looked at in turn, and trouble ends as
// SS_ERR, or as SS_ABORTED for an abort. The sense area is cleared first, so bytes of an earlier
// command cannot remain.
void MapSgOutcome(const SgOutcome& o, ScsiExchange& x) {
  x.hostStatus = HASTAT_OK;
  x.targetStatus = o.status;
  std::memset(x.sense, 0, sizeof x.sense);
  if (o.ioctlErrno != 0) {
    switch (o.ioctlErrno) {
      case ENODEV: case ENXIO: case ENOENT: x.status = SS_NO_DEVICE; break;
      case EBUSY: x.status = SS_ASPI_IS_BUSY; break;
      case ENOMEM: case E2BIG: x.status = SS_BUFFER_TO_BIG; break;
      default: x.status = SS_ERR; break;
    }
    return;
  }
  switch (o.hostStatus) {
    case kDidOk: break;
    case kDidTimeOut: x.hostStatus = HASTAT_COMMAND_TIMEOUT; break;
    case kDidNoConnect: case kDidBadTarget: x.hostStatus = kHaSelectionTimeOut; break;
    case kDidBusBusy: x.hostStatus = kHaBusFree; break;
    case kDidParity: x.hostStatus = kHaParity; break;
    case kDidReset: x.hostStatus = kHaBusReset; break;
    case kDidAbort:
      // An abort has its own status and returns before any sense data is copied.
      x.status = SS_ABORTED;
      return;
    // kDidError and host codes not listed above end here.
    default: x.hostStatus = kHaDataOverrun; break;
  }
  // The low four bits carry the driver code. A driver timeout replaces whatever the host status
  // gave.
  if ((o.driverStatus & 0x0F) == kDriverTimeout) x.hostStatus = HASTAT_COMMAND_TIMEOUT;
  // The mask drops bit 0 and the top two bits of the target status; 0x02 is then a check
  // condition. Either that or the driver's sense bit is enough to take over sense data.
  const bool check = (o.status & 0x3E) == 0x02 || (o.driverStatus & kDriverSense);
  if (check && o.sense && o.senseLen) {
    // Bounded by both sizes; shorter sense data leaves zeros behind it.
    std::memcpy(x.sense, o.sense, std::min<size_t>(o.senseLen, sizeof x.sense));
  }
  // Target status 0x08 with driver status 0, for example, gives SS_ERR without sense data.
  if (x.hostStatus != HASTAT_OK || check || (o.status & 0x3E) != 0 || (o.driverStatus & 0x0F) != 0) {
    x.status = SS_ERR;
  } else {
    x.status = SS_COMP;
  }
}

namespace {

// Returns an empty string when the file cannot be opened.
std::string ReadLine(const fs::path& p) {
  std::ifstream in(p);
  std::string s;
  std::getline(in, s);
  return s;
}

// One CD drive behind its sg node. Execute opens the node on first use and keeps the descriptor
// for later commands. m_mutex guards m_fd, so commands to one drive run one at a time.
class CSgDevice : public IScsiDevice {
 public:
  explicit CSgDevice(std::string path) : m_path(std::move(path)) {}
  ~CSgDevice() override {
    if (m_fd >= 0) ::close(m_fd);
  }
  // The sg node reopened with O_EXCL (the sg driver refuses any other open
  // while it is held) and the drive's sr node flocked for its users.
  uint32_t Lock(std::string& key, std::function<void()>& release, int* ownerPid) override {
    (void)release;
    if (ownerPid) *ownerPid = 0;
    key = m_path;
    if (detail::RenestLock(key)) return 0;  // this process holds it already
    std::lock_guard lock(m_mutex);
    const int fd = ::open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_EXCL | O_CLOEXEC);
    if (fd < 0) return kErrDeviceInUse;
    int srFd = -1;
    // A drive whose block node is missing or cannot be opened goes on with srFd at -1.
    if (const std::string sr = BlockNodeOf(m_path); !sr.empty()) {
      srFd = ::open(sr.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      // LOCK_NB makes flock fail at once when another holder has the lock, instead of waiting.
      if (srFd >= 0 && ::flock(srFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(srFd);
        ::close(fd);
        return kErrDeviceInUse;
      }
    }
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
    // The callback takes m_mutex itself, so it must not run before this method has let go of the
    // lock.
    detail::RegisterLock(key, srFd, [this] {
      std::lock_guard again(m_mutex);
      if (m_fd >= 0) ::close(m_fd);
      m_fd = -1;  // the next command opens the node shared again
    });
    return 0;
  }
  void Execute(ScsiExchange& x) override {
    std::lock_guard lock(m_mutex);
    if (m_fd < 0) m_fd = ::open(m_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    SgOutcome o;
    if (m_fd < 0) {
      // Read before another call can overwrite errno. EBUSY, for one, ends as SS_ASPI_IS_BUSY.
      o.ioctlErrno = errno;
      MapSgOutcome(o, x);
      return;
    }
    // Lives on the stack while o.sense points at it, so MapSgOutcome has to copy it before this
    // method returns.
    uint8_t sense[32] = {};
    sg_io_hdr_t h{};
    h.interface_id = 'S';
    h.cmd_len = x.cdbLen;
    h.cmdp = const_cast<uint8_t*>(x.cdb);
    h.mx_sb_len = sizeof sense;
    h.sbp = sense;
    h.dxfer_len = x.dataLen;
    h.dxferp = x.data;
    // A length of 0 wins over the direction; with data, anything but SRB_DIR_OUT counts as a read.
    h.dxfer_direction = x.dataLen == 0 ? SG_DXFER_NONE
                        : x.direction == SRB_DIR_OUT ? SG_DXFER_TO_DEV
                                                     : SG_DXFER_FROM_DEV;
    h.timeout = x.timeoutMs;  // the kernel aborts the command after this
    // A successful ioctl only says that the command went through the driver; a drive's refusal
    // shows up in the status fields below.
    if (::ioctl(m_fd, SG_IO, &h) < 0) {
      // Must not be 0, because MapSgOutcome takes 0 as a call that worked.
      o.ioctlErrno = errno ? errno : EIO;
    } else {
      o.status = h.status;
      o.hostStatus = h.host_status;
      o.driverStatus = h.driver_status;
      o.sense = sense;
      // The number of sense bytes really written, 0 when there were none.
      o.senseLen = h.sb_len_wr;
    }
    MapSgOutcome(o, x);
  }

 private:
  // "/dev/sr0" of "/dev/sg1" (the block device of the same drive), or "".
  static std::string BlockNodeOf(const std::string& sgPath) {
    const std::string name = fs::path(sgPath).filename().string();
    std::error_code ec;
    // Given an error code, the iterator of a missing folder is empty instead of throwing;
    // otherwise the first entry decides.
    for (const auto& e : fs::directory_iterator(fs::path("/sys/class/scsi_generic") / name / "device/block", ec))
      return "/dev/" + e.path().filename().string();
    return {};
  }

  std::string m_path;
  int m_fd = -1;
  std::mutex m_mutex;
};

}  // namespace

// Walks the scsi_generic class below `sysfs`. An entry whose type or address cannot be read is
// skipped, so one odd device does not hide the others.
std::vector<SgDeviceInfo> FindSgCdDevices(const std::string& sysfs) {
  std::vector<SgDeviceInfo> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(sysfs) / "class/scsi_generic", ec)) {
    const fs::path dev = e.path() / "device";
    int type = -1;
    try {
      // stoi throws on the empty string of an unreadable file, and the catch skips that entry.
      type = std::stoi(ReadLine(dev / "type"));
    } catch (...) {
      continue;
    }
    if (type != 4 && type != 5) continue;
    // The device link ends in "host:channel:target:lun".
    const std::string hctl = fs::canonical(dev, ec).filename().string();
    SgDeviceInfo info;
    char tail = 0;
    // The extra %c catches trailing text: "2:0:0:0" converts four fields and passes, "2:0:0:0x"
    // converts five and is skipped.
    if (ec || std::sscanf(hctl.c_str(), "%d:%d:%d:%d%c", &info.host, &info.channel, &info.target, &info.lun,
                          &tail) != 4)
      continue;
    info.path = "/dev/" + e.path().filename().string();
    info.type = type;
    out.push_back(info);
  }
  // Directory order is unspecified. SgAdapters and FindSgAdapter start a new adapter wherever host
  // or channel changes, so equal pairs must be neighbours.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::tie(a.host, a.channel, a.target, a.lun) < std::tie(b.host, b.channel, b.target, b.lun);
  });
  return out;
}

// "ahci" and "ata_piix" give "atapi", an empty name gives "scsi", and other names are cut to 16
// characters.
std::string AdapterIdentifier(const std::string& procName) {
  // libata drivers are the system's own ATAPI port.
  for (const char* prefix : {"ahci", "ata_", "pata_", "sata_"}) {
    if (procName.rfind(prefix, 0) == 0) return "atapi";
  }
  return procName.empty() ? "scsi" : procName.substr(0, 16);
}

namespace detail {

// One adapter per (host, channel) that carries a CD device; ASPI addresses
// devices by target and LUN only.
std::vector<AdapterSpec> SgAdapters() {
  std::vector<AdapterSpec> out;
  // No real host has the number -1, so the first accepted device starts an adapter and out.back()
  // below is valid.
  std::pair<int, int> last{-1, -1};
  for (const auto& d : FindSgCdDevices()) {
    // The map key holds both numbers in 8 bits, where 256 would become 0.
    if (d.target > 255 || d.lun > 255) continue;
    // Devices 2:0:0:0, 2:0:1:0 and 3:0:0:0 give two adapters, the first with targets 0 and 1.
    if (std::pair{d.host, d.channel} != last) {
      last = {d.host, d.channel};
      AdapterSpec a;
      const std::string proc = ReadLine("/sys/class/scsi_host/host" + std::to_string(d.host) + "/proc_name");
      a.identifier = AdapterIdentifier(proc);
      out.push_back(std::move(a));
    }
    out.back().devices[{uint8_t(d.target), uint8_t(d.lun)}] = std::make_shared<CSgDevice>(d.path);
  }
  return out;
}

}  // namespace detail

// Finds the ASPI address of a device node. Returns false with the outputs untouched when the path
// is not among the CD devices.
bool FindSgAdapter(const std::string& devicePath, uint8_t& ha, uint8_t& target, uint8_t& lun) {
  const auto devices = FindSgCdDevices();
  const auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.path == devicePath; });
  if (it == devices.end()) return false;
  // Adapters of SG hosts follow the emulated recorders and the test adapters.
  const uint8_t count = uint8_t(GetASPI32SupportInfo() & 0xFF);
  std::pair<int, int> last{-1, -1};
  int index = -1;
  for (const auto& d : devices) {
    if (std::pair{d.host, d.channel} != last) {
      last = {d.host, d.channel};
      ++index;
    }
    // Compares positions in the list, so index stops at the group of the wanted device.
    if (&d - devices.data() == it - devices.begin()) break;
  }
  int sgAdapters = 0;
  last = {-1, -1};
  for (const auto& d : devices) {
    if (std::pair{d.host, d.channel} != last) {
      last = {d.host, d.channel};
      ++sgAdapters;
    }
  }
  // With 5 adapters in all, 2 of them SG, a device in the second group has index 1 and gets 5 - 2
  // + 1 = 4.
  ha = uint8_t(count - sgAdapters + index);
  target = uint8_t(it->target);
  lun = uint8_t(it->lun);
  return true;
}

}  // namespace platform
