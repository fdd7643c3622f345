// The restore's side of the image and of the target: the image files disc
// by disc, the FATs written in every copy, the FAT32 information sector and
// the boot writes' sector requests.
#include "image_restore_impl.h"

#include "platform/byte_order.h"
#include "platform/disc_file.h"
#include "platform/drive_map.h"
#include "tavo32/backup_run.h"
#include "tavo32/disc_refusal.h"
#include "tavo32/restore.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace tavo32 {
namespace {

// An image file on the disc in a CD drive: read through the disc's file
// system, and in link mode its raw data area through the drive.
class CDiscImageMedia final : public IImageMedia {
 public:
  explicit CDiscImageMedia(const std::string& systemPath) : m_disc(systemPath) {}
  // Turns any open failure into kImageErrOpen, the one code that makes the restore's check ask for
  // the first disc when the path is on a CD drive.
  uint32_t Open() { return m_disc.OpenBackupFile() == 0 ? 0 : kImageErrOpen; }
  uint64_t ImageFileSize() override { return m_disc.BackupFileSize(); }
  uint32_t ReadImageFile(uint64_t offset, uint8_t* buffer, std::size_t size) override {
    // An empty read succeeds without touching the disc; a failed one counts as a damaged image,
    // not as an open error.
    return size == 0 || m_disc.ReadBackupFile(offset, buffer, size) == 0 ? 0 : kErrInvalidImage;
  }
  uint32_t ReadDiscBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) override {
    // A read that fails is tried three times in all.
    uint32_t rc = 0;
    for (int tries = 0; tries < 3; ++tries)
      if ((rc = m_disc.ReadBlocks(lba, count, buffer)) == 0) return 0;
    return rc;
  }

 private:
  CDiscMedia m_disc;
};

// Zero-padded to four digits, so disc 2 gives "0002". A 16-bit number has at most five digits,
// which fit the buffer.
std::string Label(uint16_t number) {
  char text[8];
  std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(number));
  return text;
}

}  // namespace

// Needs the full "X:\" start and a CD drive letter; a lower-case letter comes back in upper case.
char CImageSource::CdLetter() const {
  if (m_strPath.size() >= 3 && m_strPath[1] == ':' && m_strPath[2] == '\\' &&
      platform::IsCdDriveLetter(m_strPath[0]))
    return static_cast<char>(std::toupper(static_cast<unsigned char>(m_strPath[0])));
  return 0;
}

// A path with a drive letter is mapped to the host and gives an empty string when it has no
// mapping, which callers must test for. Any other path is taken as a host path already.
std::string CImageSource::HostPath() const {
  std::string host;
  if (m_strPath.size() >= 2 && std::isalpha(static_cast<unsigned char>(m_strPath[0])) && m_strPath[1] == ':')
    return platform::SystemToHostPath(m_strPath, host) ? host : std::string();
  return m_strPath;
}

// Drops the old media before opening the new one. m_pMedia is set only after a successful open, so
// it stays null on failure, and OpenDisc then asks for the disc again.
uint32_t CImageSource::OpenMedia() {
  m_pMedia.reset();
  if (CdLetter() != 0) {
    auto disc = std::make_unique<CDiscImageMedia>(m_strPath);
    if (uint32_t rc = disc->Open()) return rc;
    m_pMedia = std::move(disc);
    return 0;
  }
  const std::string host = HostPath();
  auto file = std::make_unique<CImageFileMedia>();
  if (host.empty() || file->Open(host) != 0) return kImageErrOpen;
  m_pMedia = std::move(file);
  return 0;
}

uint32_t CImageSource::OpenCurrent(std::string* why) {
  if (uint32_t rc = OpenMedia()) return rc;
  // A fresh record set: the first disc's stays with m_pFirst.
  auto contents = std::make_shared<ImageContents>();
  const uint32_t rc = ReadImageRecords(*m_pMedia, *contents, why);
  if (rc != 0) return kErrInvalidImage;
  m_pContents = std::move(contents);
  ++m_nDiscsRead;
  if (m_pContents->end.discNumber == 1) {
    m_pFirst = m_pContents;
    // Later discs must carry the same directories as this one.
    if (!m_pFirst->end.lastDisc)
      if (DirectoryAreaChecksum(m_firstDirectories) != 0) {
        if (why) *why = "the directory area does not read";
        return kErrInvalidImage;
      }
  }
  return 0;
}

uint32_t CImageSource::ReadDirectoryArea(uint64_t offset, uint8_t* buffer, std::size_t size) {
  const ImageContents& c = *m_pContents;
  if (!m_pMedia || offset > c.volume.dirAreaBytes || size > c.volume.dirAreaBytes - offset) return kErrInvalidImage;
  return m_pMedia->ReadImageFile(c.dirAreaStart + offset, buffer, size) == 0 ? 0 : kErrInvalidImage;
}

uint32_t CImageSource::DirectoryAreaChecksum(Checksum128& out) {
  CContentHash hash;
  std::vector<uint8_t> piece(64 * 1024);
  const uint64_t total = m_pContents->volume.dirAreaBytes;
  for (uint64_t at = 0; at < total;) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(piece.size(), total - at));
    if (uint32_t rc = ReadDirectoryArea(at, piece.data(), n)) return rc;
    hash.Update(piece.data(), n);
    at += n;
  }
  out = hash.Digest();
  return 0;
}

uint32_t CImageSource::AskForDisc(uint16_t number) {
  platform::DiscPrompt prompt;
  prompt.kind = platform::DiscPrompt::kInsertDisc;
  prompt.label = Label(number);
  prompt.text = "Please insert the media with label \"" + prompt.label + "\".";
  prompt.setName = m_strPath;
  prompt.disc = number;
  // The disc in hand, when there is one, is another disc of the image.
  if (m_pMedia && m_pContents && m_pContents->end.discNumber != number)
    prompt.refusal = RefusedWrongNumber(static_cast<uint16_t>(m_pContents->end.discNumber), number);
  for (int tries = 0; tries < kMaxNextDiscTries; ++tries) {
    m_pMedia.reset();
    if (m_host.PromptDisc(prompt) != platform::MessageAnswer::kOk) return kImageErrCancelled;
    if (OpenCurrent() != 0) {
      prompt.refusal = "the disc in the drive holds no drive image " + m_strPath;
      continue;
    }
    if (m_pContents->end.discNumber != number) {
      prompt.refusal = RefusedWrongNumber(static_cast<uint16_t>(m_pContents->end.discNumber), number);
      continue;
    }
    // A later disc belongs to the same image: the same volume and layout.
    if (number != 1 && (m_pContents->volume.volumeSerial != m_pFirst->volume.volumeSerial ||
                        m_pContents->volume.fileSystemType != m_pFirst->volume.fileSystemType ||
                        m_pContents->start.compressionLevel != m_pFirst->start.compressionLevel ||
                        m_pContents->LinkMode() != m_pFirst->LinkMode())) {
      prompt.refusal = "the disc in the drive holds another drive image";
      continue;
    }
    // The tree is read from the disc in hand: the same directories as disc 1's.
    if (number != 1) {
      Checksum128 directories{};
      if (m_pContents->volume.dirAreaBytes != m_pFirst->volume.dirAreaBytes ||
          m_pContents->fatArea != m_pFirst->fatArea || DirectoryAreaChecksum(directories) != 0 ||
          directories != m_firstDirectories) {
        prompt.refusal = "the disc in the drive holds other directories than disc 1 of the image";
        continue;
      }
    }
    return 0;
  }
  return kErrInvalidImage;
}

// Keeps the disc in hand when its number already fits, without a prompt. The pointers handed out
// are borrowed: the next disc change may end their life, so ask again for each use.
uint32_t CImageSource::OpenDisc(uint16_t number, IImageMedia*& media, const ImageContents*& contents) {
  if (!m_pMedia || m_pContents->end.discNumber != number)
    if (uint32_t rc = AskForDisc(number)) return rc;
  media = m_pMedia.get();
  contents = m_pContents.get();
  return 0;
}

// The source needs a host, but OpenCurrent never prompts, so a scripted one will do. The two
// results are set only on success.
uint32_t ProbeImageDisc(const std::string& path, uint16_t& discNumber, bool& lastDisc) {
  platform::CScriptedHost nobody;
  CImageSource source(path, nobody);
  if (uint32_t rc = source.OpenCurrent()) return rc;
  discNumber = source.Contents().end.discNumber;
  lastDisc = source.Contents().end.lastDisc != 0;
  return 0;
}

// ---- the FATs ----

CFatWriter::CFatWriter(platform::CVolumeAccess& volume, const FatLayout& layout, uint32_t copies)
    : m_volume(volume), m_layout(layout), m_nCopies(std::max<uint32_t>(copies, 1)),
      m_nWidth(layout.fatType == kFat16 ? 2 : 4), m_window(65536) {}

// Goes straight to the volume, past the window, copy after copy. The last piece of a copy is cut
// to fit: a table of 100000 bytes takes 65536 and then 34464.
uint32_t CFatWriter::Clear(CImageProgress& progress) {
  const std::vector<uint8_t> zeros(65536, 0);
  const uint64_t total = uint64_t{m_layout.fatBytes} * m_nCopies;
  uint64_t done = 0;
  for (uint32_t copy = 0; copy < m_nCopies; ++copy) {
    const uint64_t base = m_layout.fatStart + uint64_t{copy} * m_layout.fatBytes;
    for (uint64_t at = 0; at < m_layout.fatBytes; at += zeros.size()) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(zeros.size(), m_layout.fatBytes - at));
      if (m_volume.Seek(static_cast<int64_t>(base + at), 0) != 1 ||
          m_volume.Write(zeros.data(), n, platform::DATA_FAT) != int64_t{n})
        return 11;
      done += n;
      if (uint32_t rc = progress.Update(done, total)) return rc;
    }
  }
  // The window no longer matches the table on the volume, so the next Set has to load it again.
  m_bLoaded = false;
  return 0;
}

// Flushes first, because the buffer is about to be reused. It reads the first copy only, which is
// enough since Flush writes the same bytes to each copy.
uint32_t CFatWriter::Load(uint64_t windowStart) {
  if (uint32_t rc = Flush()) return rc;
  m_nWindowStart = windowStart;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(m_window.size(), m_layout.fatBytes - windowStart));
  std::fill(m_window.begin(), m_window.end(), 0);
  if (m_volume.Seek(static_cast<int64_t>(m_layout.fatStart + windowStart), 0) != 1 ||
      m_volume.Read(m_window.data(), n) != int64_t{n})
    return 11;
  m_bLoaded = true;
  return 0;
}

// Changes one entry in the window, loading another window when needed. For a FAT32 table, cluster
// 20000 lies at byte 80000, so the window starts at 65536 and the entry at index 14464. Windows
// start at multiples of 65536 and the width divides that, so no entry straddles two windows.
uint32_t CFatWriter::Set(uint32_t cluster, uint32_t value) {
  const uint64_t at = uint64_t{cluster} * m_nWidth;
  if (at + m_nWidth > m_layout.fatBytes) return 11;
  if (!m_bLoaded || at < m_nWindowStart || at + m_nWidth > m_nWindowStart + m_window.size())
    if (uint32_t rc = Load(at - at % m_window.size())) return rc;
  uint8_t* p = &m_window[at - m_nWindowStart];
  // A FAT32 entry has 28 bits of cluster number; its top four bits are reserved and keep their
  // value.
  if (m_nWidth == 2) platform::PutLe16(p, static_cast<uint16_t>(value));
  else platform::PutLe32(p, (platform::GetLe32(p) & 0xF0000000u) | (value & 0x0FFFFFFFu));
  // The change is only in memory until Load moves the window or the caller runs Flush, so a run
  // must end with a Flush.
  m_bDirty = true;
  return 0;
}

// A failed write leaves the window marked dirty. The length is cut at the table's end, so the last
// window does not run into the next copy.
uint32_t CFatWriter::Flush() {
  if (!m_bDirty) return 0;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(m_window.size(), m_layout.fatBytes - m_nWindowStart));
  for (uint32_t copy = 0; copy < m_nCopies; ++copy) {
    const uint64_t at = m_layout.fatStart + uint64_t{copy} * m_layout.fatBytes + m_nWindowStart;
    if (m_volume.Seek(static_cast<int64_t>(at), 0) != 1 ||
        m_volume.Write(m_window.data(), n, platform::DATA_FAT) != int64_t{n})
      return 11;
  }
  m_bDirty = false;
  return 0;
}

// ---- the FAT32 information sector ----

uint32_t UpdateFat32Information(platform::CVolumeAccess& volume, uint32_t freeClusters, uint32_t nextFree) {
  uint8_t boot[512];
  if (volume.Seek(0, 0) != 1 || volume.Read(boot, sizeof boot) != 512) return 11;
  // Bytes 48 and 50 of a FAT32 boot sector hold the information sector's number and that of the
  // backup boot sector; 0 and FFFFh mean there is none.
  const uint16_t info = platform::GetLe16(boot + 48);
  const uint16_t backup = platform::GetLe16(boot + 50);
  std::vector<uint32_t> sectors;
  if (info != 0 && info != 0xFFFF) sectors.push_back(info);
  // The backup information sector lies as far behind the backup boot sector as the main one behind
  // the first: 6 and 1 give sector 7.
  if (backup != 0 && backup != 0xFFFF && info != 0 && info != 0xFFFF) sectors.push_back(uint32_t{backup} + info);
  for (uint32_t sector : sectors) {
    uint8_t s[512];
    const int64_t at = int64_t{sector} * 512;
    // The counts are only hints, so a sector that cannot be read is passed over; a failed write
    // still ends with 11.
    if (volume.Seek(at, 0) != 1 || volume.Read(s, sizeof s) != 512) continue;
    // Only a sector with the information sector's three signatures.
    if (platform::GetLe32(s) != 0x41615252u || platform::GetLe32(s + 484) != 0x61417272u ||
        platform::GetLe32(s + 508) != 0xAA550000u)
      continue;
    platform::PutLe32(s + 488, freeClusters);
    platform::PutLe32(s + 492, nextFree);
    if (volume.Seek(at, 0) != 1 || volume.Write(s, sizeof s, platform::DATA_FAT) != 512) return 11;
  }
  return 0;
}

// ---- the boot writes ----

bool BuildSectorRequest(rudo32::PHYS_SECTOR_REQUEST& request, const PartitionInfo& partition, int mode) {
  uint16_t heads = 0, sectors = 0;
  if (!rudo32::GetPhysicalGeometry(partition.biosDrive, heads, sectors)) return false;
  // Mode 3 goes to the partition's own first sector, the other modes to the sector that holds its
  // table entry.
  const uint64_t lba = mode == 3 ? partition.partitionLba : partition.tableLba;
  if (!rudo32::RequestForLba(partition.biosDrive, lba, heads, sectors, request)) return false;
  request.count = 1;
  // The table follows the 446 code bytes with 16 bytes an entry, so entry 1 has its indicator at
  // 462. Volume boot code starts behind the parameter block, at 62 on FAT16 and 90 on FAT32.
  if (mode == 1) request.offset = 0;
  else if (mode == 2) request.offset = static_cast<uint16_t>(kMasterBootCodeBytes + 16 * partition.entryIndex);
  else request.offset = partition.fileSystemType == kFat16 ? 62 : 90;
  // The mode is tested last, when the request is already filled, so callers must go by the result
  // and not by the request.
  return mode >= 1 && mode <= 3;
}

}  // namespace tavo32
