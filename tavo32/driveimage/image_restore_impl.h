// The restore run's parts: the image's discs (a disk file, or the image
// file on the disc in a CD drive, disc after disc), the target's FATs, and
// the physical-sector requests of the boot data.
#pragma once

#include "image_runs_impl.h"
#include "platform/volume_access.h"
#include "rudo32/phys_sector.h"
#include "tavo32/companion.h"
#include "tavo32/drive_image.h"
#include "tavo32/fat_volume.h"
#include "tavo32/partition.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavo32 {

// The images of a restore: the current disc's records and its media. Asks
// for another disc by its label ("0002") when a file goes on there.
class CImageSource final : public IImageDiscs {
 public:
  CImageSource(std::string path, platform::CHost& host) : m_strPath(std::move(path)), m_host(host) {}
  // Opens the image the path names as it is: 0, 9 or 10 (`why` says why).
  uint32_t OpenCurrent(std::string* why = nullptr);
  // Asks for disc `number` until the path holds it: 0, 201 or 10.
  uint32_t AskForDisc(uint16_t number);
  uint32_t OpenDisc(uint16_t number, IImageMedia*& media, const ImageContents*& contents) override;

  const ImageContents& Contents() const { return *m_pContents; }
  // The first disc's directory and FAT areas stay while later discs are read.
  const ImageContents& FirstDisc() const { return *m_pFirst; }
  uint16_t DiscsRead() const { return m_nDiscsRead; }
  // The path on a CD drive ("R:\NAME.NPF"): its letter, else 0.
  char CdLetter() const;
  // The host path of an image file on a mapped folder or given as one.
  std::string HostPath() const;
  // Bytes of the directory area, from the image file of the disc in hand
  // (every disc of an image holds the same area): 0, or 10 when they lie
  // outside it or do not read.
  uint32_t ReadDirectoryArea(uint64_t offset, uint8_t* buffer, std::size_t size);

 private:
  uint32_t OpenMedia();
  // A checksum of the directory area of the disc in hand (read through).
  uint32_t DirectoryAreaChecksum(Checksum128& out);

  std::string m_strPath;
  platform::CHost& m_host;
  std::unique_ptr<IImageMedia> m_pMedia;
  // The first disc's records are shared with the current ones while it is
  // in hand: one copy of the directory area for a single disc.
  std::shared_ptr<ImageContents> m_pContents = std::make_shared<ImageContents>();
  std::shared_ptr<ImageContents> m_pFirst = std::make_shared<ImageContents>();
  uint16_t m_nDiscsRead = 0;
  Checksum128 m_firstDirectories{};  // of disc 1's directory area, when the image spans discs
};

// The target volume's FATs: every copy cleared and then written equal,
// entry by entry through one window of the table.
class CFatWriter {
 public:
  CFatWriter(platform::CVolumeAccess& volume, const FatLayout& layout, uint32_t copies);
  // Zero bytes over every FAT copy, with progress: 0, 11 or 201.
  uint32_t Clear(CImageProgress& progress);
  uint32_t Set(uint32_t cluster, uint32_t value);
  // Writes the window into every copy: 0 or 11.
  uint32_t Flush();

 private:
  uint32_t Load(uint64_t windowStart);

  platform::CVolumeAccess& m_volume;
  const FatLayout& m_layout;
  uint32_t m_nCopies;
  uint32_t m_nWidth;
  std::vector<uint8_t> m_window;
  uint64_t m_nWindowStart = 0;
  bool m_bLoaded = false;
  bool m_bDirty = false;
};

// The FAT32 information sector's free-cluster count and next-free hint (in
// the boot sector's information sector and in its backup copy), set from
// what the restore gave out: 0, or 11 when a write fails.
uint32_t UpdateFat32Information(platform::CVolumeAccess& volume, uint32_t freeClusters, uint32_t nextFree);

// The physical-sector request of one boot write to the target's partition:
// mode 1 the master boot code of the sector holding the partition's entry,
// mode 2 the entry's boot indicator, mode 3 the volume boot code. False
// when the disk has no geometry for it.
bool BuildSectorRequest(rudo32::PHYS_SECTOR_REQUEST& request, const PartitionInfo& partition, int mode);

}  // namespace tavo32
