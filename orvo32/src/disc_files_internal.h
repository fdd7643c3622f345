// Pieces shared by writing files to discs and reading them back.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "orvo32/disc_files_ops.h"
#include "pelk32/drive_list.h"

namespace orvo32 {

// "<message of the code> (code N)".
std::string CodeText(uint32_t code);

DiscFilesOutcome Failed(std::string message);

// The recorder (or CD drive) with `letter`; null with the reason in `outcome`.
pelk32::CDrive* FindDiscDrive(pelk32::CDriveList& list, char letter, bool writer, DiscFilesOutcome& outcome);

// The packet limit of the disc's last session (finalized or not), 0 when
// the disc has no session.
uint8_t DiscPacketLimit(pelk32::CDrive& drive);

// A temporary file for `dest` in its folder ("DEST.arvesta-part", then
// numbered), created exclusively without following a link planted at the
// name (a name in use is passed over). Null when none can be made.
std::FILE* CreateTemporary(const std::filesystem::path& dest, std::filesystem::path& temp);

}  // namespace orvo32
