/*
 * Checks that a disc can be blanked, estimates the time, starts the blanking and offers the steps
 * for waiting on it. The disc information filled in by CheckDiscForErase feeds the estimate, and
 * the minutes go on to StartErase. For the wait, the caller holds the last tick, first taken from
 * EraseClockNow, and passes it to LetEraseSecondPass between polls of EraseIsOver. No state is
 * kept here between calls.
 */
#include "tavo32/erase_disc.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "pelk32/errors.h"
#include "pelk32/recorder_format.h"
#include "platform/aspi.h"

namespace tavo32 {

std::string EraseDriveLabel(const pelk32::CDrive& drive) {
  char text[96];
  std::snprintf(text, sizeof text, "%s (%s) (%c:)", drive.Info().name, drive.Info().revision,
                static_cast<char>(drive.GetDriveLetter()));
  return text;
}

bool PrefersFullErase(const pelk32::CDrive& drive) { return pelk32::RecorderPrefersFullErase(drive.GetBaseModel()); }

uint32_t EstimateEraseMinutes(bool full, uint16_t baseModel, uint32_t speed, const pelk32::MMC_DISC_TOC_INFO& toc) {
  speed = std::max<uint32_t>(speed, 1);
  uint32_t minutes;
  if (full) {
    minutes = kFullDiscBlocks / (75 * speed) / 60 + 2;
  } else if (baseModel >= 105 && baseModel <= 107) {
    // Only the written part counts for these models; a disc whose free blocks reach the full count
    // has none. At 75 blocks a second per speed step, 90000 blocks at speed 4 take 300 seconds, so
    // 5 minutes plus 2.
    const uint32_t written = toc.freeBlocks < kFullDiscBlocks ? toc.leadOutStart : 0;
    minutes = written / (75 * speed) / 60 + 2;
  } else {
    // Whole-number division: speed 1 gives 4 minutes, speed 2 gives 2, and anything faster gives
    // 0, raised to 1 below.
    minutes = 2 * (2 / speed);
    if (minutes == 0) minutes = 1;
  }
  return std::min(minutes, kMaxEraseMinutes);
}

EraseCheck CheckDiscForErase(pelk32::CDrive& drive) {
  EraseCheck out;
  drive.ModeSelectTestMode(false);
  uint32_t rc = drive.TestUnitReady();
  if (rc == 0) {
    rc = drive.GetDiscTocInfo(&out.toc);
    if (rc == pelk32::kErrNotReady || rc == pelk32::kErrNoMedium) {
      out.message = pelk32::FormatRunError(rc, false);
      return out;
    }
  } else {
    out.message = pelk32::FormatRunError(rc, false);
    return out;
  }
  // Disc information byte 2, bit 4: the disc is erasable (MMC READ DISC INFORMATION).
  if ((out.toc.discInfo[2] & 0x10) == 0) {
    // The cleared bit is the disc's own answer only if the query succeeded; after another error
    // the type is reported as unknown, with a warning.
    out.message = rc == 0 ? kNotRewritableText : kMediaTypeUnknownText;
    out.icon = rc == 0 ? platform::MessageIcon::kError : platform::MessageIcon::kWarning;
    return out;
  }
  out.ok = true;
  return out;
}

uint32_t EstimateEraseMinutes(pelk32::CDrive& drive, bool full, const pelk32::MMC_DISC_TOC_INFO& toc) {
  uint8_t speed = 1;
  if (drive.GetMaxWriteSpeed(1, speed) != 0 || speed == 0) speed = 1;
  return EstimateEraseMinutes(full, drive.GetBaseModel(), speed, toc);
}

uint32_t StartErase(pelk32::CDrive& drive, bool full, uint32_t minutes) {
  // Capped before narrowing to a byte, where 300 would turn into 44.
  return drive.Blank(full ? 0 : 1, 0, static_cast<uint8_t>(std::min<uint32_t>(minutes, 255)));
}

uint32_t EraseClockNow(pelk32::CDrive& drive) {
  return platform::ClockForAdapter(drive.Info().hostAdapter).TickCount();
}

void LetEraseSecondPass(pelk32::CDrive& drive, uint32_t& lastTick) {
  constexpr uint32_t kSecondMs = 1000;
  platform::IScsiClock& clock = platform::ClockForAdapter(drive.Info().hostAdapter);
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFF00 to 0x100 is 512
  // ms, which leaves 488 to sleep.
  const uint32_t passed = clock.TickCount() - lastTick;
  if (passed < kSecondMs) clock.Sleep(kSecondMs - passed);
  lastTick = clock.TickCount();
}

bool EraseIsOver(pelk32::CDrive& drive) {
  // Zero alone means finished; an error code of whatever kind reads as still running.
  auto info = std::make_unique<pelk32::DISC_SESSION_TRACK_INFO>();
  return drive.GetDiscSessionTrackInfo(info.get(), nullptr, nullptr, nullptr, false) == 0;
}

}  // namespace tavo32
