// Pieces of the SCSI transport shared by its source files: the devices
// behind host adapters and the factories for the two real kinds of adapter
// (emulated recorders, Linux SCSI generic hosts).
#pragma once

#include "platform/aspi.h"
#include "platform/emulated_recorder_setup.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::detail {

struct AdapterSpec {
  std::string identifier;
  bool virtualClock = false;  // emulated and test devices: nobody waits for real
  bool runInline = false;     // completes within SendASPI32Command (never blocks)
  std::map<std::pair<uint8_t, uint8_t>, std::shared_ptr<IScsiDevice>> devices;  // (target, LUN)
  std::shared_ptr<vrec::CRecorder> recorder;  // for emulated recorders
};

// The device at (target, lun) of adapter `haId`, or null.
std::shared_ptr<IScsiDevice> DeviceAt(uint8_t haId, uint8_t target, uint8_t lun);

// The virtual clock of emulated and test devices.
IScsiClock& VirtualClock();

// A watch of a changer folder that tells its recorder when the tray file may
// have changed (see vrec::ITrayWatch).
std::unique_ptr<vrec::ITrayWatch> MakeTrayWatch(const std::string& changer);
// Sets aside the disc file's space for block data about to be written (see
// vrec::SpaceReserver).
void ReserveDiscSpace(std::FILE* file, uint64_t offset, uint64_t length);

// One adapter per configured emulated recorder.
std::vector<AdapterSpec> EmulatedAdapters();
// One adapter per Linux SCSI host that carries a CD device.
std::vector<AdapterSpec> SgAdapters();

}  // namespace platform::detail
