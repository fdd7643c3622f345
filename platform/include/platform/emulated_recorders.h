// The emulated recorders behind the SCSI transport: which ones exist, how
// they are configured, and the test API that reaches a running one.
//
// Settings (one section per recorder, names compared without regard to case):
//   [Recorders]
//   Names = VREC0, VREC1          the recorders in adapter order; when the key
//                                 is missing one recorder "VREC0" exists; an
//                                 empty value means none
//   [Recorder VREC0]
//   Vendor = RICOH                INQUIRY identity: any row of the drive model
//   Product = CD-R/RW MP7080A     table, or Model = modern for a drive that
//   Revision = 1.50               matches no row
//   VendorSpecific = 03/15/00
//   Bus = ATAPI                   ATAPI or SCSI (the row's drive type 1 or 2)
//   Identifier = atapi            what a host adapter inquiry reports
//                                 (default "atapi" for ATAPI, "VREC SCSI" else)
//   Changer = <folder>            default <program directory>Recorders/<name>
//   AutoFeed = 0                  1: closing an emptied tray loads a blank disc
//   Faults = failwrite=3:3/0C/00 movewrite=5:20 readerror=1234 notready=4 powerloss=9
#pragma once

#include "vrec/recorder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct EmulatedRecorder {
  std::string name;
  std::string identifier;  // host adapter identifier
  vrec::RecorderOptions options;
};

// The recorders as the settings describe them (or the override below).
// Unknown values are reported in `errors` and replaced by defaults.
std::vector<EmulatedRecorder> ConfiguredRecorders(std::vector<std::string>* errors = nullptr);

// Finds one configured recorder by name (case-insensitive); false when none.
bool FindConfiguredRecorder(const std::string& name, EmulatedRecorder& out);

// Tests: use these recorders instead of the settings (nullopt: the settings
// again). Takes effect at the next ResetTransport().
void OverrideEmulatedRecorders(std::optional<std::vector<EmulatedRecorder>> recorders);

// The running recorder behind a host adapter, or null when the adapter is
// not an emulated recorder. Gives tests the fault and power-cycle API.
std::shared_ptr<vrec::CRecorder> EmulatedRecorderAt(uint8_t haId);

}  // namespace platform
