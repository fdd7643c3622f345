// The drive image (".NPF"): a logical, compacted copy of one FAT16 or FAT32
// volume. docs/formats/drive-image.md describes it byte by byte. In a disk
// file, and in Data Format 1 on a disc, the file is
//
//   data area | SSEP | description | DIMG | master boot code | boot code |
//   file table | directory area | FAT area | ESEP
//
// In Data Format 2 (link mode) the data area is a raw packet stream on the
// disc outside the file, which then starts with SSEP and holds the data
// area record ("DLBA") and the link records ("LINK") of the backup set
// format before ESEP. A reader starts from ESEP, the last 52 bytes.
#pragma once

#include "platform/block_device.h"
#include "tavo32/backup_set.h"

#include <cstddef>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

namespace tavo32 {

inline constexpr std::size_t kImageStartRecordSize = 70;   // "SSEP"
inline constexpr std::size_t kImageVolumeRecordSize = 107;  // "DIMG"
inline constexpr std::size_t kImageEndRecordSize = 52;      // "ESEP"
inline constexpr std::size_t kImageFileRecordSize = 32;
inline constexpr uint8_t kImageFileKind = 0x1F;
inline constexpr uint8_t kImageDamagedFileKind = 0x2F;  // the clusters gave fewer bytes than the size
inline constexpr uint8_t kBootIndicatorUnknown = 0xFF;  // the partition was not found
inline constexpr uint16_t kMasterBootCodeBytes = 446;
inline constexpr uint16_t kDotEntryCluster = 0xFFC0;    // "." and ".." in FAT16 images
inline constexpr uint32_t kImageBlockBytes = 2048;      // a link-mode data area's blocks

// An image whose records do not read as they must: code 10 with this text.
inline constexpr uint32_t kErrInvalidImage = 10;
inline constexpr const char* kInvalidImageText = "Invalid Deviv Evidu backup file.";

struct ImageStartRecord {
  uint16_t compressionLevel = 1;   // 1 none, 3 normal, 4 high
  uint16_t descriptionLength = 0;  // NUL included
  PackedTime backupTime;           // UTC

  void Encode(uint8_t* out) const;
  static bool Decode(const uint8_t* in, ImageStartRecord& out);
};

struct ImageVolumeRecord {
  uint8_t fileSystemType = 0;  // 1 FAT16, 2 FAT32
  uint8_t driveNumber = 0;     // 1 = A:
  uint16_t clusterBytes = 0;
  uint16_t rootBytes = 0;
  uint32_t volumeSerial = 0;
  uint64_t capacity = 0;       // used + free
  uint64_t usedBytes = 0;
  uint64_t freeBytes = 0;
  uint64_t fileBytes = 0;      // sizes before compression
  uint32_t fileCount = 0;
  uint32_t dirAreaBytes = 0;
  uint32_t fileTableBytes = 0;
  uint32_t fatAreaBytes = 0;
  uint8_t bootIndicator = kBootIndicatorUnknown;
  uint16_t mbrWriteBytes = 0;  // 446 or 0
  uint16_t bootCodeBytes = 0;  // 448, 418 or 0
  uint16_t mbrStoredBytes = 0; // 446 or 0

  void Encode(uint8_t* out) const;
  static bool Decode(const uint8_t* in, ImageVolumeRecord& out);
};

struct ImageFileRecord {
  uint32_t ordinal = 0;
  uint8_t discNumber = 1;    // the disc that holds the start of the stored bytes
  uint8_t continued = 0;     // 1: the stored bytes go on at offset 0 of the next disc's data area
  uint8_t kind = kImageFileKind;
  uint32_t originalSize = 0;
  uint32_t storedSize = 0;   // all stored bytes of the file, on every disc
  uint32_t carryBytes = 0;   // continued: the stored bytes on the start disc
  uint32_t dataOffset = 0;   // in the start disc's data area

  void Encode(uint8_t* out) const;
  static ImageFileRecord Decode(const uint8_t* in);
};

struct ImageEndRecord {
  uint32_t dataAreaRecordOffset = 0;  // link mode
  uint32_t setOffset = 0;             // where SSEP is
  uint16_t discNumber = 1;
  uint8_t lastDisc = 1;
  uint16_t linkWordCount = 0;         // link mode: values in the link records
  uint8_t onDisc = 0;
  uint8_t linkMode = 0;

  void Encode(uint8_t* out) const;
  static bool Decode(const uint8_t* in, ImageEndRecord& out);
};

// The disc address of logical block `block` of a link-mode data area, by
// the image's link ranges (first, last): while first <= block, a range that
// ends before the block adds 7; one that holds it gives block + 1 + (last -
// first) and ends the search. False when the address leaves 32 bits.
bool ImageBlockAddress(uint64_t block, const std::vector<uint32_t>& linkWords, uint32_t& address);

// "<path> on MM/DD/YY at H:MM:SS AM" in local time.
std::string MakeImageDescription(const std::string& imagePath, const platform::LocalTime& time);

// Everything of one image file but its data area.
struct ImageContents {
  ImageStartRecord start;
  std::string description;
  ImageVolumeRecord volume;
  std::vector<uint8_t> masterBootCode;  // MbrStoredBytes
  std::vector<uint8_t> bootCode;        // BootCodeBytes
  std::vector<ImageFileRecord> files;
  std::vector<uint8_t> dirArea;         // empty when read by ReadImageRecords
  std::vector<uint8_t> fatArea;
  ImageEndRecord end;
  uint64_t dirAreaStart = 0;            // where the directory area lies in the file
  DataAreaRecord dataArea;              // link mode
  std::vector<uint32_t> linkWords;      // link mode: (first, last) pairs
  uint64_t fileSize = 0;

  bool LinkMode() const { return end.linkMode != 0; }
  // Bytes of this disc's data area: before SSEP in the file, or the data
  // area record's size in link mode.
  uint64_t DataAreaBytes() const { return LinkMode() ? dataArea.dataSize : end.setOffset; }
};

// Where one image file lies: its bytes, and in link mode the disc's blocks.
class IImageMedia {
 public:
  virtual ~IImageMedia() = default;
  virtual uint64_t ImageFileSize() = 0;
  // The whole range or an error code.
  virtual uint32_t ReadImageFile(uint64_t offset, uint8_t* buffer, std::size_t size) = 0;
  // Link mode: `count` 2048-byte blocks from disc address `lba`.
  virtual uint32_t ReadDiscBlocks(uint32_t lba, uint32_t count, uint8_t* buffer);
};

// An image file on the host (disk-file form, or a disc image file read
// through the drive map).
class CImageFileMedia : public IImageMedia {
 public:
  // 0 or 9 ("Failed to open file.").
  uint32_t Open(const std::string& hostPath);
  uint64_t ImageFileSize() override;
  uint32_t ReadImageFile(uint64_t offset, uint8_t* buffer, std::size_t size) override;

 private:
  platform::CBlockFile m_file;
};

// Reads and checks every record of one image file. 0, the media's read
// error, or kErrInvalidImage when a signature does not match or the records
// lie (areas that overlap or pass the file, counts that disagree, stored
// bytes outside the data area); `why` then says which.
uint32_t ReadImage(IImageMedia& media, ImageContents& out, std::string* why = nullptr);
// The same checks, without reading the directory area into `out` (it is
// read from the media where `dirAreaStart` says, as it is needed): what a
// reader holds then stays bounded (at most 65535 file records and 65536 FAT
// entries) whatever the image's size.
uint32_t ReadImageRecords(IImageMedia& media, ImageContents& out, std::string* why = nullptr);

// The discs of a multi-disc image, for reading stored bytes that go on from
// one disc to the next. A single image file is one disc.
class IImageDiscs {
 public:
  virtual ~IImageDiscs() = default;
  // Makes disc `number` current (asking for it when needed): 0 or a code.
  virtual uint32_t OpenDisc(uint16_t number, IImageMedia*& media, const ImageContents*& contents) = 0;
};

// Reads a file's stored bytes (raw or imploded, as written) from its start
// disc and offset on, into the next disc's data area from offset 0 while the
// record says continued, handing pieces to `sink`. 0, a code of the media or
// the sink, or kErrInvalidImage when the stored bytes run past the last disc.
uint32_t ReadStoredBytes(IImageDiscs& discs, const ImageFileRecord& record,
                         const std::function<uint32_t(const uint8_t*, std::size_t)>& sink);

// The file's original bytes: the stored bytes, exploded for levels 3 and 4.
// kErrInvalidImage when the stream does not decode to OriginalSize bytes.
uint32_t ReadImageFileData(IImageDiscs& discs, uint16_t compressionLevel, const ImageFileRecord& record,
                           const std::function<uint32_t(const uint8_t*, std::size_t)>& sink);

}  // namespace tavo32
