// Emulated recorders as host adapters: their configuration from the
// settings and the device that hands each request to the recorder model.
#include "aspi_internal.h"
#include "platform/device_lock.h"
#include "platform/drive_map.h"
#include "platform/settings.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// Describes emulated recorders from the settings, or from an override list that replaces them, and
// presents each as a host adapter with one device at target 0, LUN 0. ConfiguredRecorders is the
// common source: the lookups, the lists and EmulatedAdapters all go through it, so they agree on
// names, order and override. The device translates a SCSI request into a command for the recorder
// model and the outcome back into SRB status. The override is shared between threads and is
// touched only under this mutex.
std::mutex g_overrideMutex;
// No value means the settings decide; an empty list is an override too and means no recorders.
std::optional<std::vector<EmulatedRecorder>> g_override;

// A recorder name becomes a folder name: letters, digits, '-', '_' and '.'.
bool GoodName(const std::string& n) {
  // "." and ".." pass the character test below, but as folder names they would lead out of the
  // recorder's own folder.
  if (n.empty() || n.size() > 32 || n == "." || n == "..") return false;
  return std::all_of(n.begin(), n.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
  });
}

// Each key falls back to what the identity already holds. A bad Bus or Faults value is reported,
// yet the recorder is still returned.
EmulatedRecorder FromSettings(const std::string& name, std::vector<std::string>* errors) {
  CSettings& s = CSettings::Instance();
  const std::string section = "Recorder " + name;
  EmulatedRecorder r;
  r.name = name;
  vrec::Identity& id = r.options.identity;
  // Must come before the keys below: it replaces the whole identity and would wipe out single
  // fields already read.
  if (SameText(Trim(s.Get(section, "Model")), "modern")) id = vrec::ModernIdentity();
  id.vendor = s.Get(section, "Vendor", id.vendor);
  id.product = s.Get(section, "Product", id.product);
  id.revision = s.Get(section, "Revision", id.revision);
  id.vendorSpecific = s.Get(section, "VendorSpecific", id.vendorSpecific);
  const std::string bus(Trim(s.Get(section, "Bus", id.bus == vrec::Bus::kScsi ? "SCSI" : "ATAPI")));
  if (SameText(bus, "SCSI")) {
    id.bus = vrec::Bus::kScsi;
  } else if (SameText(bus, "ATAPI")) {
    id.bus = vrec::Bus::kAtapi;
  } else if (errors) {
    errors->push_back(section + ": Bus must be ATAPI or SCSI");
  }
  // Read after the bus is settled, because the default depends on it.
  r.identifier = s.Get(section, "Identifier", id.bus == vrec::Bus::kScsi ? "VREC SCSI" : "atapi");
  r.options.blockDescriptor10 = SameText(Trim(r.identifier), "ptcdrusb");
  // A relative changer folder lies under the program directory.
  r.options.changer = std::string(Trim(s.Get(section, "Changer", "Recorders/" + name)));
  // The join adds no separator, so it relies on ProgramDirectory ending in a slash. Trailing
  // slashes then go: "/discs//" becomes "/discs", while "/" stays.
  if (r.options.changer.empty() || r.options.changer[0] != '/')
    r.options.changer = s.ProgramDirectory() + r.options.changer;
  while (r.options.changer.size() > 1 && r.options.changer.back() == '/') r.options.changer.pop_back();
  const std::string feed(Trim(s.Get(section, "AutoFeed", "0")));
  r.options.autoFeed = feed == "1" || SameText(feed, "yes") || SameText(feed, "true");
  std::string error;
  // The parse stands first in the condition so that the faults are filled in even when the caller
  // wants no error list.
  if (!vrec::ParseFaults(s.Get(section, "Faults"), r.options.faults, error) && errors)
    errors->push_back(section + ": " + error);
  return r;
}

// Hands one request to the recorder model.
class CVrecDevice : public IScsiDevice {
 public:
  explicit CVrecDevice(std::shared_ptr<vrec::CRecorder> r) : m_recorder(std::move(r)) {}
  // The tray and the changer are the device: the changer folder's lock file.
  uint32_t Lock(std::string& key, std::function<void()>&, int* ownerPid) override {
    const std::string& changer = m_recorder->Options().changer;
    // Cleared first, so a recorder without a changer folder returns 0 with an empty key and no
    // lock file.
    key.clear();
    if (changer.empty()) return 0;
    return detail::LockFileExclusive(changer + "/lock", true, ownerPid, key);
  }
  void Execute(ScsiExchange& x) override {
    IScsiClock& clock = detail::VirtualClock();
    vrec::Command c;
    c.cdb = x.cdb;
    c.cdbLen = x.cdbLen;
    c.direction = x.direction == SRB_DIR_IN ? 1 : x.direction == SRB_DIR_OUT ? 2 : 0;
    c.data = x.data;
    c.dataLen = x.dataLen;
    c.nowMs = clock.TickCount();
    m_recorder->Execute(c);
    // Spent on the clock that nowMs came from, and before the outcome is examined, so failed
    // commands take their time too.
    if (c.busyMs) clock.Sleep(c.busyMs);
    // Tested before the check condition: a vanished unit has no target status or sense data to
    // deliver.
    if (c.deviceGone) {  // the unit lost its power: selection time-out
      x.status = SS_NO_DEVICE;
      x.hostStatus = 0x11;
      return;
    }
    if (c.checkCondition) {
      x.status = SS_ERR;
      x.targetStatus = 0x02;
      std::memcpy(x.sense, c.sense, sizeof x.sense);
    } else {
      x.status = SS_COMP;
    }
  }

 private:
  std::shared_ptr<vrec::CRecorder> m_recorder;
};

}  // namespace

std::vector<EmulatedRecorder> ConfiguredRecorders(std::vector<std::string>* errors) {
  {
    std::lock_guard lock(g_overrideMutex);
    if (g_override) return *g_override;
  }
  CSettings& s = CSettings::Instance();
  // A missing key gives VREC0, but a key that is present and empty gives no recorders.
  const std::string names = s.Has("Recorders", "Names") ? s.Get("Recorders", "Names") : "VREC0";
  std::vector<EmulatedRecorder> out;
  std::string cur;
  for (size_t i = 0; i <= names.size(); ++i) {
    // The end of the string counts as a comma, so "A,B" stores B at i = 3.
    if (i == names.size() || names[i] == ',') {
      const std::string n(Trim(cur));
      cur.clear();
      if (n.empty()) continue;
      if (!GoodName(n)) {
        if (errors) errors->push_back("Recorders: \"" + n + "\" is not a recorder name");
        continue;
      }
      // The first of two equal names wins; the repeat is dropped without an error.
      const bool dup = std::any_of(out.begin(), out.end(), [&](const auto& r) { return SameText(r.name, n); });
      if (!dup) out.push_back(FromSettings(n, errors));
    } else {
      cur += names[i];
    }
  }
  return out;
}

bool FindConfiguredRecorder(const std::string& name, EmulatedRecorder& out) {
  for (auto& r : ConfiguredRecorders()) {
    if (SameText(r.name, name)) {
      out = r;
      return true;
    }
  }
  return false;
}

void OverrideEmulatedRecorders(std::optional<std::vector<EmulatedRecorder>> recorders) {
  std::lock_guard lock(g_overrideMutex);
  g_override = std::move(recorders);
}

std::vector<EmulatedRecorderInfo> EmulatedRecorderList(std::vector<std::string>* errors) {
  std::vector<EmulatedRecorderInfo> out;
  for (const auto& r : ConfiguredRecorders(errors)) out.push_back({r.name, r.identifier, r.options.changer});
  return out;
}

std::vector<std::string> EmulatedRecorderNames() {
  std::vector<std::string> out;
  for (const auto& r : ConfiguredRecorders()) out.push_back(r.name);
  return out;
}

bool FindEmulatedRecorder(const std::string& name, EmulatedRecorderInfo& out) {
  EmulatedRecorder r;
  if (!FindConfiguredRecorder(name, r)) return false;
  out = {r.name, r.identifier, r.options.changer};
  return true;
}

bool ChangerOfDriveLetter(char letter, std::string& changer) {
  const DriveMapValue value = DriveMapValueOf(letter);
  EmulatedRecorderInfo r;
  if (value.kind != DriveMapValue::kRecorder || !FindEmulatedRecorder(value.recorder, r)) return false;
  changer = r.changer;
  return true;
}

namespace detail {

std::vector<AdapterSpec> EmulatedAdapters() {
  std::vector<AdapterSpec> out;
  for (auto& r : ConfiguredRecorders()) {
    AdapterSpec a;
    a.identifier = r.identifier;
    a.virtualClock = true;
    a.runInline = true;
    // Hooks already set, as an override may do, are kept. Both must be in place before the
    // recorder is built from these options.
    if (!r.options.trayWatch) r.options.trayWatch = MakeTrayWatch;
    if (!r.options.reserveSpace) r.options.reserveSpace = ReserveDiscSpace;
    a.recorder = std::make_shared<vrec::CRecorder>(r.options);
    a.devices[{0, 0}] = std::make_shared<CVrecDevice>(a.recorder);
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace detail
}  // namespace platform
