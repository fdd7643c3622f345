// Showing the error code that ended a run to the person through the front
// end's message interface: codes 2, 201, 1002 and 1015 are conditions, shown
// as their message alone; every other code is an error, shown as "Backup
// with error. Code = N." (or "Restore with error. Code = N."), a line break
// and the message. Every code but 201 (cancelled) ended the run in failure
// and gets the error icon; a cancel gets the warning icon.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace pelk32 {

platform::MessageAnswer ShowErrorCode(platform::CHost& host, uint32_t code, bool afterRestore);

}  // namespace pelk32
