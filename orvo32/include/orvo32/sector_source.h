// Where the disc reader gets its blocks: a recorder or reader (CDrive), or,
// for tests and tools, an ISO image in memory or in a file.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "orvo32/errors.h"

namespace orvo32 {

inline constexpr uint32_t kBlockSize = 2048;

class ISectorSource {
 public:
  virtual ~ISectorSource() = default;
  // Reads `count` 2048-byte blocks from `lba` into `buffer`. Returns 0 or the
  // drive's code (a block beyond the disc gives 1005, as a drive answers).
  virtual ErrorCode ReadBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) = 0;
  // The first block of the last session's first track.
  virtual ErrorCode GetLastSessionStart(uint32_t& lba) = 0;
  // The number of blocks that can be read (the disc's end).
  virtual uint32_t GetBlockCount() const = 0;
};

// A disc held in memory; block 0 of the vector is LBA 0.
class CMemorySectorSource : public ISectorSource {
 public:
  explicit CMemorySectorSource(std::vector<uint8_t> image, uint32_t lastSessionStart = 0);
  ErrorCode ReadBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) override;
  ErrorCode GetLastSessionStart(uint32_t& lba) override;
  uint32_t GetBlockCount() const override;
  void SetLastSessionStart(uint32_t lba) { m_nLastSessionStart = lba; }
  // Makes every read of a block in [first, first + count) fail with `code`.
  void FailBlocks(uint32_t first, uint32_t count, ErrorCode code);

 private:
  std::vector<uint8_t> m_image;
  uint32_t m_nLastSessionStart;
  uint32_t m_nFailFirst = 0, m_nFailCount = 0;
  ErrorCode m_nFailCode = 0;
};

// An ISO image file; block 0 of the file is LBA 0.
class CImageFileSectorSource : public ISectorSource {
 public:
  // `lastSessionStart` is where the last session begins (0 for a
  // single-session image).
  CImageFileSectorSource(const std::string& path, uint32_t lastSessionStart = 0);
  bool IsOpen() const { return m_file.is_open(); }
  ErrorCode ReadBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) override;
  ErrorCode GetLastSessionStart(uint32_t& lba) override;
  uint32_t GetBlockCount() const override { return m_nBlocks; }

 private:
  std::ifstream m_file;
  uint32_t m_nBlocks = 0;
  uint32_t m_nLastSessionStart;
};

}  // namespace orvo32
