#include <algorithm>

#include "orvo32/drive_source.h"
#include "pelk32/drive.h"

namespace orvo32 {
namespace {
constexpr uint32_t kRunBlocks = 16;
}

ErrorCode CDriveSectorSource::ReadBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) {
  while (count > 0) {
    const uint32_t run = std::min(count, kRunBlocks);
    if (ErrorCode rc = m_drive.Read(lba, buffer, static_cast<uint16_t>(run), static_cast<uint16_t>(kBlockSize))) return rc;
    lba += run;
    buffer += std::size_t{run} * kBlockSize;
    count -= run;
  }
  return kOk;
}

ErrorCode CDriveSectorSource::GetLastSessionStart(uint32_t& lba) {
  tesk32::MMC_DISC_TOC_INFO toc{};
  if (ErrorCode rc = m_drive.GetDiscTocInfo(&toc)) return rc;
  // The disc's tables were read from the disc now in the drive: a medium
  // change the drive reported before is this disc, and its blocks may be
  // read again.
  m_drive.AcknowledgeMediumChange();
  lba = toc.lastSessionStart;
  m_nBlocks = toc.lastBlock == UINT32_MAX ? toc.lastBlock : toc.lastBlock + 1;
  return kOk;
}

}  // namespace orvo32
