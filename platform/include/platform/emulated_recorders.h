// The emulated recorders behind the SCSI transport: which ones exist and
// where their changers are. The recorder model itself stays inside the
// platform; tests that build recorders with chosen options or reach a
// running one use platform/emulated_recorder_setup.h.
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

#include <string>
#include <vector>

namespace platform {

struct EmulatedRecorderInfo {
  std::string name;
  std::string identifier;  // host adapter identifier
  std::string changer;     // the changer folder, as the recorder uses it
};

// The configured recorders in adapter order. Unknown values are reported in
// `errors` and replaced by defaults.
std::vector<EmulatedRecorderInfo> EmulatedRecorderList(std::vector<std::string>* errors = nullptr);

// Their names, in adapter order.
std::vector<std::string> EmulatedRecorderNames();

// Finds one configured recorder by name (case-insensitive); false when none.
bool FindEmulatedRecorder(const std::string& name, EmulatedRecorderInfo& out);

// The changer folder of the emulated recorder that the drive map gives
// `letter` ("R = recorder:VREC0"); false when the letter names none.
bool ChangerOfDriveLetter(char letter, std::string& changer);

}  // namespace platform
