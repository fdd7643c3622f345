// One session of a disc as a plain ISO 9660 / Joliet image that every other
// reader takes: the session's tree read through the disc reader (which steps
// over the link blocks between packet runs) and mastered afresh as a
// single-session image in which every file lies in one contiguous extent.
// Front ends (`arvesta disc export --flat`) only name the drive, the session
// and the image and print what comes back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvo32/disc_files_ops.h"
#include "orvo32/sector_source.h"

namespace orvo32 {

inline constexpr uint32_t kLastSession = 0;  // the session number that means the disc's last one

// What an export wrote.
struct FlatExportSummary {
  uint32_t session = 0;   // the session exported (1-based)
  uint32_t sessions = 0;  // closed sessions on the disc
  uint32_t files = 0;
  uint32_t folders = 0;   // below the root
  uint64_t bytes = 0;     // file data
  uint32_t blocks = 0;    // the image's length in 2048-byte blocks
  // What the image holds otherwise than the disc, one line each: entries
  // whose names only differ in case from a sibling's (the tree holds one of
  // them). The outcome is `skipped` when there is any.
  std::vector<std::string> notes;
};

// Writes the closed session `session` (1-based, kLastSession for the last)
// of the disc in the CD drive with `letter` to `imagePath`. The image is
// written to a temporary file beside it and renamed at the end, so a failed
// export leaves nothing at `imagePath` (and an earlier file there as it was).
DiscFilesOutcome ExportSessionFlat(char letter, uint32_t session, const std::string& imagePath,
                                   FlatExportSummary& summary);

// The mastering itself, for any block source: the session whose first
// track starts at `sessionStart` becomes `imagePath` (same temporary-file
// rule). `summary.session` and `summary.sessions` are left as they are.
DiscFilesOutcome WriteFlatImage(ISectorSource& source, uint32_t sessionStart, const std::string& imagePath,
                                FlatExportSummary& summary);

}  // namespace orvo32
