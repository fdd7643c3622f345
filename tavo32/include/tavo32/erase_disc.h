// Erasing a CD-RW from a window: the drives offered, the erase type a drive
// wants, the estimated time, the checks of the disc before the blank, the
// blank itself and the test that tells when it is over. The dialog that
// shows them (and its timer) lives in the front end.
#pragma once

#include <cstdint>
#include <string>

#include "pelk32/drive.h"
#include "platform/host.h"

namespace tavo32 {

inline constexpr const char* kNoRewriterText = "There is no CD-RW drive detected.";
inline constexpr const char* kRecommendFullEraseText =
    "Based on the selected CD-RW drive, if the media is used for Arvesta, we recommend to use Full Erase "
    "option.\nWould you like to use Full Erase option?";
inline constexpr const char* kNotRewritableText = "The disc is not CD-RW media.  It can not be erased.";
inline constexpr const char* kMediaTypeUnknownText = "Unable to detect media type. The drive may be busy.";
inline constexpr const char* kEraseConfirmText = "WARNING: delete all data in the CD?";
inline constexpr const char* kEraseCompletedText = "Erase is completed.";
// Also said by the erase before a backup.
inline constexpr const char* kEraseFailedText = "Erase failed.";

// Blocks of a full disc, for the estimate.
inline constexpr uint32_t kFullDiscBlocks = 333000;
// No estimate is longer than this.
inline constexpr uint32_t kMaxEraseMinutes = 76;

// "%s (%s) (%c:)": name, revision, drive letter.
std::string EraseDriveLabel(const pelk32::CDrive& drive);

// Whether the drive's base model is one that wants a full erase.
bool PrefersFullErase(const pelk32::CDrive& drive);

// Minutes an erase takes at `speed` times single speed: a full erase covers
// a whole disc plus two minutes; a quick erase on base models 105 to 107
// covers the written part (the lead-out start, when the free blocks are
// below a full disc) plus two; other quick erases 2 x (2 / speed), at least
// one. Capped at 76.
uint32_t EstimateEraseMinutes(bool full, uint16_t baseModel, uint32_t speed, const pelk32::MMC_DISC_TOC_INFO& toc);

// What the checks before the blank found.
struct EraseCheck {
  bool ok = false;
  std::string message;  // what to show when not ok
  platform::MessageIcon icon = platform::MessageIcon::kError;
  pelk32::MMC_DISC_TOC_INFO toc{};
};

// Test mode off, the unit ready, the disc readable and erasable.
EraseCheck CheckDiscForErase(pelk32::CDrive& drive);

// The estimate for this drive and disc (its maximum write speed for the disc).
uint32_t EstimateEraseMinutes(pelk32::CDrive& drive, bool full, const pelk32::MMC_DISC_TOC_INFO& toc);

// Sends the blank (MMC BLANK: type 0 the whole disc, 1 minimal) with the
// estimate as its time-out. Returns 0 or the drive's code.
uint32_t StartErase(pelk32::CDrive& drive, bool full, uint32_t minutes);

// One second of the erase has passed for the drive: its transport clock is
// brought to at least one second past `lastTick` (an emulated recorder's
// virtual clock moves only this way; a real one has moved by itself) and
// the new reading is stored in `lastTick`.
void LetEraseSecondPass(pelk32::CDrive& drive, uint32_t& lastTick);
// The drive's transport clock now.
uint32_t EraseClockNow(pelk32::CDrive& drive);

// True once the drive answers for its sessions and tracks again: the blank
// is over.
bool EraseIsOver(pelk32::CDrive& drive);

}  // namespace tavo32
