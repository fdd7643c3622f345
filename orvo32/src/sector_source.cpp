/*
 * Serves fixed-size disc blocks by address from a memory image or an image file, with the last
 * session's start supplied by whoever constructs the source. Both kinds refuse a read that runs
 * past their last whole block before touching the buffer.
 */
#include "orvo32/sector_source.h"

#include <algorithm>
#include <cstring>

namespace orvo32 {

CMemorySectorSource::CMemorySectorSource(std::vector<uint8_t> image, uint32_t lastSessionStart)
    : m_image(std::move(image)), m_nLastSessionStart(lastSessionStart) {}

ErrorCode CMemorySectorSource::ReadBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) {
  // Summed in 64 bits, so a high address plus a count cannot wrap and pass the range check.
  const uint64_t end = uint64_t{lba} + count;
  if (end > GetBlockCount()) return kErrIllegalRequest;
  // Half-open ranges: with blocks 10 and 11 failing, reading 8 to 10 fails whole, reading 8 and 9
  // succeeds.
  if (m_nFailCount != 0 && lba < uint64_t{m_nFailFirst} + m_nFailCount && end > m_nFailFirst) return m_nFailCode;
  std::memcpy(buffer, m_image.data() + uint64_t{lba} * kBlockSize, uint64_t{count} * kBlockSize);
  return kOk;
}

ErrorCode CMemorySectorSource::GetLastSessionStart(uint32_t& lba) {
  lba = m_nLastSessionStart;
  return kOk;
}

uint32_t CMemorySectorSource::GetBlockCount() const { return static_cast<uint32_t>(m_image.size() / kBlockSize); }

// A count of 0 turns the failures off.
void CMemorySectorSource::FailBlocks(uint32_t first, uint32_t count, ErrorCode code) {
  m_nFailFirst = first;
  m_nFailCount = count;
  m_nFailCode = code;
}

CImageFileSectorSource::CImageFileSectorSource(const std::string& path, uint32_t lastSessionStart)
    : m_file(path, std::ios::binary), m_nLastSessionStart(lastSessionStart) {
  if (!m_file.is_open()) return;
  m_file.seekg(0, std::ios::end);
  const std::streamoff size = m_file.tellg();
  // A failed tellg (-1) gives 0 blocks; 5000 bytes give 2, the partial third being unreadable.
  m_nBlocks = size > 0 ? static_cast<uint32_t>(std::min<std::streamoff>(size / kBlockSize, UINT32_MAX)) : 0;
}

ErrorCode CImageFileSectorSource::ReadBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) {
  if (uint64_t{lba} + count > m_nBlocks) return kErrIllegalRequest;
  // An earlier short read leaves failbit set, which would make this one fail too.
  m_file.clear();
  m_file.seekg(static_cast<std::streamoff>(uint64_t{lba} * kBlockSize));
  m_file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(uint64_t{count} * kBlockSize));
  return m_file ? kOk : kErrReadFile;
}

ErrorCode CImageFileSectorSource::GetLastSessionStart(uint32_t& lba) {
  lba = m_nLastSessionStart;
  return m_file.is_open() ? kOk : kErrOpenFile;
}

}  // namespace orvo32
