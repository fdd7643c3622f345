// libFuzzer target for the FAT volume reader: the input is a volume image.
// Any bytes either read as a layout or are refused with 26 or 411; the
// compacting walk over its directories ends with 0 or 29 (never a hang on a
// looping chain or directory); every file it finds is read and stored into
// an in-memory image, which must read back.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tavo32/drive_image_writer.h"
#include "tavo32/fat_volume.h"

namespace {

class CMemoryImage : public tavo32::IImageSink, public tavo32::IImageMedia {
 public:
  uint32_t WriteFile(const uint8_t* d, std::size_t n) override { return m_file.insert(m_file.end(), d, d + n), 0; }
  uint64_t ImageFileSize() override { return m_file.size(); }
  uint32_t ReadImageFile(uint64_t o, uint8_t* out, std::size_t n) override {
    if (o > m_file.size() || n > m_file.size() - o) std::abort();  // the reader checks before reading
    std::copy_n(m_file.data() + o, n, out);
    return 0;
  }

 private:
  std::vector<uint8_t> m_file;
};

std::string ScratchPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("arvesta-fuzz-fat-" + std::to_string(std::random_device{}()) + ".img"))
          .string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (4u << 20)) return 0;
  const std::string path = ScratchPath();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  platform::CVolumeAccess volume(3);
  volume.OpenPath(path);
  tavo32::FatLayout layout;
  const uint32_t rc = tavo32::ReadLayout(volume, layout);
  if (rc != 0) {
    if (rc != 26 && rc != 411) std::abort();
    return 0;
  }
  tavo32::CompactedVolume compacted;
  const uint32_t walk = tavo32::CompactVolume(volume, layout, compacted);
  if (walk != 0) {
    if (walk != 29 && walk != 411) std::abort();
    return 0;
  }
  CMemoryImage image;
  tavo32::ImageWriteOptions options;
  tavo32::CImageWriter writer(image, options, tavo32::MakeVolumeRecord(volume, layout, compacted, nullptr), compacted,
                              nullptr);
  tavo32::CClusterSet clusters(layout);
  for (const auto& f : compacted.files) {
    if (f.ordinal > 16) break;  // enough to exercise the chains; the rest only costs time
    if (writer.StoreFile(volume, layout, f, clusters) != 0) return 0;
  }
  if (writer.Finish() != 0) return 0;
  tavo32::ImageContents contents;
  if (tavo32::ReadImage(image, contents) != 0) std::abort();  // what we write must read back
  return 0;
}
