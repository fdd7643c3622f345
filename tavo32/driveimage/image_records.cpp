// The drive image's own records: SSEP, DIMG, the 32-byte file record and
// ESEP, all little-endian and packed at the offsets of
// docs/formats/drive-image.md.
#include "platform/byte_order.h"
#include "tavo32/drive_image.h"

#include <cstring>

namespace tavo32 {
namespace {

using platform::GetLe16;
using platform::GetLe32;
using platform::GetLe64;
using platform::PutLe16;
using platform::PutLe32;
using platform::PutLe64;

// Clears the whole record first, so bytes that no field covers are written as zero. It must
// precede the field writes, which it would otherwise wipe; the signature goes in without its
// terminator.
void Begin(uint8_t* out, std::size_t size, const char* signature) {
  std::memset(out, 0, size);
  std::memcpy(out, signature, 4);
}

bool Is(const uint8_t* in, const char* signature) { return std::memcmp(in, signature, 4) == 0; }

}  // namespace

// The marker at 10 and the bytes at 36 and 37 are constants that Decode does not read back.
void ImageStartRecord::Encode(uint8_t* out) const {
  Begin(out, kImageStartRecordSize, "SSEP");
  PutLe16(out + 4, compressionLevel);
  PutLe16(out + 10, kSetMarker);
  PutLe16(out + 18, descriptionLength);
  backupTime.Encode(out + 30);
  out[36] = 2;
  out[37] = 1;
}

// On a wrong signature `r` is left untouched, as in the other signed records' Decode methods.
bool ImageStartRecord::Decode(const uint8_t* in, ImageStartRecord& r) {
  if (!Is(in, "SSEP")) return false;
  r.compressionLevel = GetLe16(in + 4);
  r.descriptionLength = GetLe16(in + 18);
  r.backupTime = PackedTime::Decode(in + 30);
  return true;
}

// The offsets here and in Decode must change together. Fields after the byte at 66 start at odd
// offsets, so the record cannot be overlaid with an ordinary aligned struct.
void ImageVolumeRecord::Encode(uint8_t* out) const {
  Begin(out, kImageVolumeRecordSize, "DIMG");
  out[4] = fileSystemType;
  out[5] = driveNumber;
  // Sixteen bits hold cluster sizes up to 32768, the largest power of two that fits.
  PutLe16(out + 6, clusterBytes);
  PutLe16(out + 8, rootBytes);
  PutLe32(out + 10, volumeSerial);
  PutLe64(out + 18, capacity);
  PutLe64(out + 26, usedBytes);
  PutLe64(out + 34, freeBytes);
  PutLe64(out + 42, fileBytes);
  PutLe32(out + 50, fileCount);
  PutLe32(out + 54, dirAreaBytes);
  PutLe32(out + 58, fileTableBytes);
  PutLe32(out + 62, fatAreaBytes);
  out[66] = bootIndicator;
  PutLe16(out + 67, mbrWriteBytes);
  // The boot code size sits between the two master boot code sizes, so the written and stored
  // lengths are not neighbours.
  PutLe16(out + 71, bootCodeBytes);
  PutLe16(out + 73, mbrStoredBytes);
}

bool ImageVolumeRecord::Decode(const uint8_t* in, ImageVolumeRecord& r) {
  if (!Is(in, "DIMG")) return false;
  r.fileSystemType = in[4];
  r.driveNumber = in[5];
  r.clusterBytes = GetLe16(in + 6);
  r.rootBytes = GetLe16(in + 8);
  r.volumeSerial = GetLe32(in + 10);
  r.capacity = GetLe64(in + 18);
  r.usedBytes = GetLe64(in + 26);
  r.freeBytes = GetLe64(in + 34);
  r.fileBytes = GetLe64(in + 42);
  r.fileCount = GetLe32(in + 50);
  r.dirAreaBytes = GetLe32(in + 54);
  r.fileTableBytes = GetLe32(in + 58);
  r.fatAreaBytes = GetLe32(in + 62);
  r.bootIndicator = in[66];
  r.mbrWriteBytes = GetLe16(in + 67);
  r.bootCodeBytes = GetLe16(in + 71);
  r.mbrStoredBytes = GetLe16(in + 73);
  return true;
}

// This record has no signature, so it is cleared directly and not through Begin.
void ImageFileRecord::Encode(uint8_t* out) const {
  std::memset(out, 0, kImageFileRecordSize);
  PutLe32(out + 0, ordinal);
  // The disc number has a single byte here, though the end record gives it two; PullStored
  // accordingly never moves past disc 255.
  out[8] = discNumber;
  out[9] = continued;
  out[11] = kind;
  PutLe32(out + 12, originalSize);
  PutLe32(out + 20, storedSize);
  PutLe32(out + 24, carryBytes);
  PutLe32(out + 28, dataOffset);
}

// With no signature to test, decoding cannot fail. CheckFileRecords judges the values afterwards,
// from the numbering of the ordinals to the place of the stored bytes.
ImageFileRecord ImageFileRecord::Decode(const uint8_t* in) {
  ImageFileRecord r;
  r.ordinal = GetLe32(in + 0);
  r.discNumber = in[8];
  r.continued = in[9];
  r.kind = in[11];
  r.originalSize = GetLe32(in + 12);
  r.storedSize = GetLe32(in + 20);
  r.carryBytes = GetLe32(in + 24);
  r.dataOffset = GetLe32(in + 28);
  return r;
}

// Both offsets are 32-bit positions in the image file, and ReadImage starts from them to find
// everything else.
void ImageEndRecord::Encode(uint8_t* out) const {
  Begin(out, kImageEndRecordSize, "ESEP");
  PutLe32(out + 4, dataAreaRecordOffset);
  PutLe32(out + 8, setOffset);
  PutLe16(out + 12, discNumber);
  out[14] = lastDisc;
  PutLe16(out + 15, linkWordCount);
  out[17] = onDisc;
  out[18] = 1;
  out[19] = linkMode;
}

bool ImageEndRecord::Decode(const uint8_t* in, ImageEndRecord& r) {
  if (!Is(in, "ESEP")) return false;
  r.dataAreaRecordOffset = GetLe32(in + 4);
  r.setOffset = GetLe32(in + 8);
  r.discNumber = GetLe16(in + 12);
  r.lastDisc = in[14];
  r.linkWordCount = GetLe16(in + 15);
  r.onDisc = in[17];
  r.linkMode = in[19];
  return true;
}

// Turns a block number that ignores link gaps into the address on the disc, given ranges in
// ascending order. With one range 100 to 106, block 99 stays 99, block 103 becomes 103 + 1 + 6 =
// 110, and block 120 becomes 127. An unpaired last word is ignored.
bool ImageBlockAddress(uint64_t block, const std::vector<uint32_t>& linkWords, uint32_t& address) {
  uint64_t b = block;
  for (std::size_t i = 0; i + 1 < linkWords.size(); i += 2) {
    const uint64_t first = linkWords[i];
    const uint64_t last = linkWords[i + 1];
    // The ranges are disc addresses, so each is compared with b as already shifted by the earlier
    // gaps, not with the original block number.
    if (first > b) break;
    if (last < b) {
      b += 7;  // a link gap of the packet writer lies before the block
      continue;
    }
    b = b + 1 + (last - first);
    break;
  }
  // The shifts are made in 64 bits, so a result too large for a 32-bit address is refused here
  // instead of being cut short.
  if (b > 0xFFFFFFFFu) return false;
  address = static_cast<uint32_t>(b);
  return true;
}

std::string MakeImageDescription(const std::string& imagePath, const platform::LocalTime& time) {
  return MakeSetDescription(imagePath, time);
}

}  // namespace tavo32
