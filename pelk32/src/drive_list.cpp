// Building and freeing the drive lists.
#include <cctype>
#include <new>

#include "pelk32/drive_list.h"
#include "pelk32/drive_status.h"
#include "pelk32/errors.h"
#include "tesk32/transport.h"

namespace pelk32 {
namespace {

// Probes the targets of each host adapter and keeps the CDrive objects that identified themselves.
// Writer and reader lists share BuildList and differ only in the flag handed to the CDrive
// constructor, which does the device work.
constexpr uint8_t kTargets = 7;  // 0 to 6; 7 is the adapter itself

uint32_t BuildList(CDriveList& list, bool rebuild, bool writersOnly) {
  const uint32_t support = platform::GetASPI32SupportInfo();
  // The low byte of the support word is the adapter count, the next byte the transport status. A
  // count of 2 gives 14 probes.
  const uint8_t status = static_cast<uint8_t>(support >> 8);
  if (status != platform::SS_COMP) {
    platform::SRB_ExecSCSICmd none{};
    DRIVE_INFO any{};
    return MapDriveStatus(none, any, status);
  }
  if (!rebuild && !list.empty()) return kErrSuccess;
  // Runs only after the transport check, so pointers into the old list survive a transport that is
  // not ready.
  list.clear();
  const uint8_t count = static_cast<uint8_t>(support & 0xFF);
  for (const ProbeAddress& a : ProbeAddresses(count)) {
    try {
      auto drive = std::make_unique<CDrive>(a.hostAdapter, a.target, a.lun, writersOnly);
      if (drive->IsValid()) list.push_back(std::move(drive));
    } catch (const std::bad_alloc&) {
      return kErrOutOfMemory;  // the drives found so far stay in the list
    }
  }
  return kErrSuccess;
}

}  // namespace

std::vector<ProbeAddress> ProbeAddresses(uint8_t adapterCount) {
  std::vector<ProbeAddress> out;
  for (unsigned ha = 0; ha < adapterCount; ++ha)
    for (uint8_t target = 0; target < kTargets; ++target) out.push_back({static_cast<uint8_t>(ha), target, 0});
  return out;
}

uint32_t BuildCDWriterList(CDriveList& list, bool rebuild) { return BuildList(list, rebuild, true); }
uint32_t BuildCDReaderList(CDriveList& list, bool rebuild) { return BuildList(list, rebuild, false); }

void FreeCDWriterList(CDriveList& list) { list.clear(); }
void FreeCDReaderList(CDriveList& list) { FreeCDWriterList(list); }

CDrive* FindDriveByLetter(const CDriveList& list, char letter) {
  const int up = std::toupper(static_cast<unsigned char>(letter));
  // A drive without a letter holds 0; the second test keeps a NUL argument from matching it.
  for (const auto& d : list)
    if (d->GetDriveLetter() == up && up != 0) return d.get();
  return nullptr;
}

}  // namespace pelk32
