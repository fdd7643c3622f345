// The volumes the drive image pages offer.
#include "platform/volume_access.h"
#include "tavo32/image_runs.h"
#include "tavo32/report_text.h"

namespace tavo32 {

std::vector<ImageVolumeChoice> ImageVolumeChoices() {
  std::vector<ImageVolumeChoice> out;
  // A: and B: are the diskette drives; the pages image fixed volumes.
  for (uint32_t drive = 3; drive <= 26; ++drive) {
    std::string path;
    if (!platform::VolumePathOfDrive(drive, path)) continue;
    platform::CVolumeAccess volume(drive);
    volume.Open();
    if (!volume.m_bValid) continue;
    ImageVolumeChoice c;
    c.drive = drive;
    c.text = std::string("(") + static_cast<char>('A' + drive - 1) + ":) " +
             std::string(volume.m_mediaId.fileSystemType, sizeof volume.m_mediaId.fileSystemType) +
             " Total: " + FormatMegabytes(volume.m_nTotalBytes) + "MB Used: " + FormatMegabytes(volume.m_nUsedBytes) +
             "MB Free: " + FormatMegabytes(volume.m_nFreeBytes) + "MB";
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace tavo32
