// libFuzzer target for the drive image reader: the input is an image file
// (and, in link mode, also the disc's blocks). Any bytes either read as an
// image or are refused; reading every file's data, through the link ranges
// and the implode decoder, never crashes, hangs or reads out of bounds.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tavo32/drive_image.h"

namespace {

// The image file is the input; block b of the disc holds the input's bytes
// from (b * 2048) modulo its size.
class CFuzzImage : public tavo32::IImageMedia, public tavo32::IImageDiscs {
 public:
  CFuzzImage(const uint8_t* data, size_t size) : m_pData(data), m_nSize(size) {}
  uint64_t ImageFileSize() override { return m_nSize; }
  uint32_t ReadImageFile(uint64_t offset, uint8_t* buffer, std::size_t size) override {
    if (offset > m_nSize || size > m_nSize - offset) std::abort();  // the reader checks before reading
    std::memcpy(buffer, m_pData + offset, size);
    return 0;
  }
  uint32_t ReadDiscBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) override {
    if (count > 32) std::abort();
    for (uint32_t i = 0; i < count * 2048u; ++i)
      buffer[i] = m_nSize ? m_pData[(static_cast<uint64_t>(lba) * 2048 + i) % m_nSize] : 0;
    return lba % 97 == 13 ? 1003 : 0;
  }
  uint32_t OpenDisc(uint16_t number, tavo32::IImageMedia*& media, const tavo32::ImageContents*& contents) override {
    if (number != 1 || !m_pContents) return 201;
    media = this;
    contents = m_pContents;
    return 0;
  }
  const tavo32::ImageContents* m_pContents = nullptr;

 private:
  const uint8_t* m_pData;
  size_t m_nSize;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFuzzImage image(data, size);
  tavo32::ImageContents contents;
  if (tavo32::ReadImage(image, contents) != 0) return 0;
  if (contents.files.size() != contents.volume.fileCount) std::abort();
  image.m_pContents = &contents;
  const size_t files = std::min<size_t>(contents.files.size(), 8);
  for (size_t i = 0; i < files; ++i) {
    const auto& r = contents.files[i];
    if (r.storedSize > (1u << 20) || r.originalSize > (4u << 20)) continue;  // bounded work per input
    uint64_t total = 0;
    tavo32::ReadImageFileData(image, contents.start.compressionLevel, r, [&](const uint8_t*, std::size_t n) {
      total += n;
      return 0u;
    });
    if (total > std::max(r.originalSize, r.storedSize)) std::abort();  // never more than the record says
  }
  return 0;
}
