// Reading a drive image file: the records from ESEP backwards, every length
// and offset checked against the file before anything is allocated.
#include "platform/byte_order.h"
#include "tavo32/drive_image.h"

#include <algorithm>

namespace tavo32 {
namespace {

uint32_t Invalid(std::string* why, const char* text) {
  if (why) *why = text;
  return kErrInvalidImage;
}

// Reads `size` bytes at `offset` when they lie before `limit`.
uint32_t ReadWithin(IImageMedia& media, uint64_t offset, uint64_t size, uint64_t limit, std::vector<uint8_t>& out) {
  // Written as a subtraction because offset + size could wrap in 64 bits. With a limit of 1000,
  // 200 bytes at 900 are refused as 200 > 100. The vector is sized after this check, so a false
  // length cannot make it larger than the file.
  if (offset > limit || size > limit - offset) return kErrInvalidImage;
  out.resize(size);
  return size ? media.ReadImageFile(offset, out.data(), size) : 0;
}

uint32_t ReadLinkRecords(IImageMedia& media, ImageContents& c, uint64_t limit, std::string* why) {
  uint8_t rec[kDataAreaRecordSize];
  const uint64_t at = c.end.dataAreaRecordOffset;
  if (at > limit || kDataAreaRecordSize > limit - at) return Invalid(why, "the data area record lies outside the file");
  if (uint32_t rc = media.ReadImageFile(at, rec, sizeof rec)) return rc;
  if (!DataAreaRecord::Decode(rec, c.dataArea)) return Invalid(why, "no \"DLBA\" record where the end record says");
  for (uint64_t p = at + kDataAreaRecordSize; p + kLinkRecordSize <= limit; p += kLinkRecordSize) {
    if (uint32_t rc = media.ReadImageFile(p, rec, sizeof rec)) return rc;
    LinkRecord link;
    // The list carries no count: the first record that does not decode ends it without an error.
    if (!LinkRecord::Decode(rec, link)) break;
    c.linkWords.push_back(link.firstLba);
    c.linkWords.push_back(link.lastLba);
  }
  return 0;
}

// The file records must count up from 1 and keep their stored bytes inside
// this disc's data area when they start on it.
uint32_t CheckFileRecords(const ImageContents& c, std::string* why) {
  const uint64_t area = c.DataAreaBytes();
  for (std::size_t k = 0; k < c.files.size(); ++k) {
    const auto& f = c.files[k];
    // The restore finds a file's record as files[ordinal - 1], which holds through this check.
    if (f.ordinal != k + 1) return Invalid(why, "the file records are not numbered 1, 2, 3 ...");
    if (f.discNumber == 0 || f.discNumber > c.end.discNumber) return Invalid(why, "a file record names a later disc");
    // A file begun on an earlier disc has an offset into that disc's data area, so it cannot be
    // measured against this one.
    if (f.discNumber != c.end.discNumber || f.storedSize == 0) continue;
    // carryBytes is the part of a continued file on this disc. With an area of 10000, a file at
    // 7000 that carries 3000 of its 5000 bytes passes; the same file not continued would need all
    // 5000 here and is refused.
    const uint64_t here = f.continued ? f.carryBytes : f.storedSize;
    if (here > f.storedSize || f.dataOffset > area || here > area - f.dataOffset)
      return Invalid(why, "a file's stored bytes lie outside the data area");
  }
  return 0;
}

uint32_t CheckVolume(const ImageContents& c, std::string* why) {
  const auto& v = c.volume;
  if (v.fileSystemType != 1 && v.fileSystemType != 2) return Invalid(why, "the volume is neither FAT16 nor FAT32");
  // 4096 & 4095 is 0 and passes; 1536 & 1535 is 1024 and is refused.
  if (v.clusterBytes < 512 || (v.clusterBytes & (v.clusterBytes - 1)) != 0)
    return Invalid(why, "the cluster size is not a power of two from 512");
  if (v.mbrStoredBytes != 0 && v.mbrStoredBytes != kMasterBootCodeBytes)
    return Invalid(why, "the master boot code is neither 446 nor 0 bytes");
  if (v.bootCodeBytes != 0 && v.bootCodeBytes != 418 && v.bootCodeBytes != 448)
    return Invalid(why, "the boot code is neither 448, 418 nor 0 bytes");
  // The product is taken in 64 bits so that a large count cannot wrap to a matching size. Read
  // relies on the equality when it decodes fileCount records out of the table.
  if (uint64_t{v.fileCount} * kImageFileRecordSize != v.fileTableBytes)
    return Invalid(why, "the file table does not hold 32 bytes per file");
  const uint32_t width = v.fileSystemType == 1 ? 2 : 4;
  if (v.fatAreaBytes % width != 0) return Invalid(why, "the FAT area does not hold whole entries");
  // Ordinals and new cluster numbers have 16 bits.
  if (v.fileCount > 0xFFFF) return Invalid(why, "the file count passes 65535");
  if (v.fatAreaBytes > 0x10000u * width) return Invalid(why, "the FAT area passes 65536 entries");
  if (c.start.compressionLevel < 1 || c.start.compressionLevel > 4)
    return Invalid(why, "the compression level is not 1 to 4");
  return 0;
}

}  // namespace

// Media that do not override this have no raw blocks, so link-mode data cannot be read from them.
uint32_t IImageMedia::ReadDiscBlocks(uint32_t, uint32_t, uint8_t*) { return kErrInvalidImage; }

uint32_t CImageFileMedia::Open(const std::string& hostPath) { return m_file.Open(hostPath, false) ? 0 : 9; }

uint64_t CImageFileMedia::ImageFileSize() { return m_file.Size(); }

uint32_t CImageFileMedia::ReadImageFile(uint64_t offset, uint8_t* buffer, std::size_t size) {
  return m_file.ReadAt(offset, buffer, size) ? 0 : 10;
}

namespace {

// Starts at the end record, which gives the start record's offset, and from there goes forward:
// description, volume record, then the areas whose lengths it holds. c is reset first and may be
// partly filled after an error.
uint32_t Read(IImageMedia& media, ImageContents& c, std::string* why, bool directoryArea) {
  c = {};
  c.fileSize = media.ImageFileSize();
  // This also keeps the subtraction for endAt from wrapping below zero.
  if (c.fileSize < kImageEndRecordSize + kImageStartRecordSize + kImageVolumeRecordSize)
    return Invalid(why, "the file is too short for an image");
  const uint64_t endAt = c.fileSize - kImageEndRecordSize;
  uint8_t rec[kImageVolumeRecordSize];
  if (uint32_t rc = media.ReadImageFile(endAt, rec, kImageEndRecordSize)) return rc;
  if (!ImageEndRecord::Decode(rec, c.end)) return Invalid(why, "the last 52 bytes are no \"ESEP\" record");
  // In link mode the data area record bounds the records and areas before it; min covers an offset
  // past the end record.
  const uint64_t limit = c.LinkMode() ? std::min<uint64_t>(c.end.dataAreaRecordOffset, endAt) : endAt;
  uint64_t p = c.end.setOffset;
  if (p > limit || kImageStartRecordSize > limit - p) return Invalid(why, "the start record lies outside the file");
  if (uint32_t rc = media.ReadImageFile(p, rec, kImageStartRecordSize)) return rc;
  if (!ImageStartRecord::Decode(rec, c.start)) return Invalid(why, "no \"SSEP\" record where the end record says");
  p += kImageStartRecordSize;
  std::vector<uint8_t> bytes;
  if (ReadWithin(media, p, c.start.descriptionLength, limit, bytes)) return Invalid(why, "the description passes the file");
  c.description.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t{0}));
  p += c.start.descriptionLength;
  if (p > limit || kImageVolumeRecordSize > limit - p) return Invalid(why, "the volume record lies outside the file");
  if (uint32_t rc = media.ReadImageFile(p, rec, kImageVolumeRecordSize)) return rc;
  if (!ImageVolumeRecord::Decode(rec, c.volume)) return Invalid(why, "no \"DIMG\" record after the description");
  p += kImageVolumeRecordSize;
  if (uint32_t rc = CheckVolume(c, why)) return rc;
  const auto& v = c.volume;
  // p moves on inside the condition, each time by the length of the area before. With p at 500,
  // 446 and 448 boot bytes put the file table at 1394, and three files of 32 bytes put the
  // directory area at 1490. The directory area's bounds are checked even when it is not read.
  if (ReadWithin(media, p, v.mbrStoredBytes, limit, c.masterBootCode) ||
      ReadWithin(media, p += v.mbrStoredBytes, v.bootCodeBytes, limit, c.bootCode) ||
      ReadWithin(media, p += v.bootCodeBytes, v.fileTableBytes, limit, bytes) ||
      (p += v.fileTableBytes) > limit || v.dirAreaBytes > limit - p ||
      (directoryArea && ReadWithin(media, p, v.dirAreaBytes, limit, c.dirArea)) ||
      ReadWithin(media, p + v.dirAreaBytes, v.fatAreaBytes, limit, c.fatArea))
    return Invalid(why, "the areas the volume record gives pass the end of the file");
  // Set whether or not the area was read, so that a caller of ReadImageRecords can fetch the bytes
  // itself.
  c.dirAreaStart = p;
  c.files.reserve(v.fileCount);
  for (uint32_t k = 0; k < v.fileCount; ++k) c.files.push_back(ImageFileRecord::Decode(&bytes[k * kImageFileRecordSize]));
  if (c.LinkMode())
    if (uint32_t rc = ReadLinkRecords(media, c, endAt, why)) return rc;
  return CheckFileRecords(c, why);
}

}  // namespace

uint32_t ReadImage(IImageMedia& media, ImageContents& c, std::string* why) { return Read(media, c, why, true); }

uint32_t ReadImageRecords(IImageMedia& media, ImageContents& c, std::string* why) {
  return Read(media, c, why, false);
}

}  // namespace tavo32
