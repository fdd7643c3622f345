// `arvesta disc export --flat IMAGE`: one session of the disc in a CD drive
// as a plain ISO 9660 / Joliet image (see orvo32/flat_export.h).
#pragma once

#include <string>

namespace arvesta {

// `recorder`: the emulated recorder whose drive letter is read when `drive`
// (a letter, "R" or "R:") is empty. `session`: a number from 1, or "last".
void ExportFlat(const std::string& recorder, const std::string& drive, const std::string& session,
                const std::string& image);

}  // namespace arvesta
