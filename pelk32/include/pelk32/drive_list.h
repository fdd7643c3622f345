// The drive lists: the recorders (drives of the model table, and generic
// recorders that report CD writing) and all CD drives. A list owns its
// CDrive objects; rebuilding or freeing it deletes them, so pointers taken
// from a list are valid until then.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "pelk32/drive.h"

namespace pelk32 {

using CDriveList = std::vector<std::unique_ptr<CDrive>>;

// Fill the list by probing host adapters 0 to count - 1, targets 0 to 6,
// LUN 0. `rebuild` false leaves a non-empty list as it is. Returns 0, 1 when
// out of memory (the drives found so far stay), or the code of a transport
// that is not ready (the list is left untouched).
uint32_t BuildCDWriterList(CDriveList& list, bool rebuild);
uint32_t BuildCDReaderList(CDriveList& list, bool rebuild);

// Remove and delete every CDrive of the list (one operation, two names).
void FreeCDWriterList(CDriveList& list);
void FreeCDReaderList(CDriveList& list);

struct ProbeAddress {
  uint8_t hostAdapter;
  uint8_t target;
  uint8_t lun;
};
// The addresses a list build probes for `adapterCount` host adapters, in
// order. Target 7 is the host adapter's own id; LUNs above 0 are not asked.
std::vector<ProbeAddress> ProbeAddresses(uint8_t adapterCount);

// The type of a CD reader that matches no row: from INQUIRY byte 2 (a
// SCSI-2 device or not), the vendor and the product, stripped of trailing
// blanks.
uint16_t ClassifyReader(uint8_t inquiryVersion, std::string_view vendor, std::string_view product);

// The drive of a list with the given letter (either case), or null.
CDrive* FindDriveByLetter(const CDriveList& list, char letter);

}  // namespace pelk32
