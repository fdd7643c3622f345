// The drive letter of a CD drive, from the drive map ([Drives] section of
// the settings, read by the platform's drive-map parser). A letter names a
// CD drive with the value
//   recorder:<name>        the emulated recorder of that name ([Recorders] Names)
//   scsi:<adapter>:<target>:<lun>   any drive by its transport address
// Letters whose value is a host folder belong to the path map and are
// skipped here.
#include <string>

#include "identify_internal.h"
#include "platform/drive_map.h"
#include "platform/emulated_recorders.h"
#include "platform/text.h"

namespace pelk32 {
namespace {

bool NamesDrive(const platform::DriveMapValue& value, const tesk32::DRIVE_INFO& info,
                const std::string& recorderName) {
  if (value.kind == platform::DriveMapValue::kRecorder)
    return !recorderName.empty() && info.target == 0 && info.lun == 0 &&
           platform::SameText(value.recorder, recorderName);
  if (value.kind == platform::DriveMapValue::kScsi)
    return value.hasAddress && value.hostAdapter == info.hostAdapter && value.target == info.target &&
           value.lun == info.lun;
  return false;
}

}  // namespace

uint16_t FindDriveLetter(const tesk32::DRIVE_INFO& info) {
  // The emulated recorders come first among the host adapters, in the order
  // of [Recorders] Names.
  std::string recorderName;
  const auto recorders = platform::EmulatedRecorderNames();
  if (info.hostAdapter < recorders.size()) recorderName = recorders[info.hostAdapter];

  for (const auto& entry : platform::GetDriveMapEntries())
    if (NamesDrive(entry.value, info, recorderName)) return static_cast<uint16_t>(entry.letter);
  return 0;
}

}  // namespace pelk32
