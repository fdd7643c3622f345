// A source file read in large pieces, for readers that ask for a few
// kilobytes at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/disc_file.h"

namespace tavo32 {

// A source file read in large pieces: the compressor asks for a few
// kilobytes at a time, and one system call per request would cost more than
// the compression of small files. Reads give what the file itself would
// have given, in the same order: the bytes before a failure, then the
// failure's code.
class CBufferedSource final : public platform::IReadableFile {
 public:
  static constexpr std::size_t kPiece = 256u << 10;
  // `expected` (the listed size) bounds the buffer of a small file: one
  // byte more is read, so that a grown file is still seen at once.
  CBufferedSource(platform::IReadableFile& file, uint64_t expected)
      : m_file(file), m_buffer(static_cast<std::size_t>(std::min<uint64_t>(kPiece, expected + 1))) {}
  uint32_t Read(void* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    if (m_at == m_end) {
      // A request of a whole piece or more goes to the file directly.
      if (m_error == 0 && size >= m_buffer.size()) return m_file.Read(buffer, size, got);
      if (m_error != 0) {
        const uint32_t rc = m_error;
        m_error = 0;
        return rc;
      }
      m_at = m_end = 0;
      std::size_t n = 0;
      m_error = m_file.Read(m_buffer.data(), m_buffer.size(), n);
      m_end = n;
      if (n == 0) {
        const uint32_t rc = m_error;
        m_error = 0;
        return rc;
      }
    }
    got = std::min(size, m_end - m_at);
    std::copy_n(m_buffer.data() + m_at, got, static_cast<uint8_t*>(buffer));
    m_at += got;
    return 0;
  }
  uint32_t Seek(uint64_t offset) override {
    const uint32_t rc = m_file.Seek(offset);
    if (rc == 0) m_at = m_end = 0, m_error = 0;
    return rc;
  }
  uint64_t Size() const override { return m_file.Size(); }
  uint64_t Position() const override { return m_file.Position() - (m_end - m_at); }

 private:
  platform::IReadableFile& m_file;
  std::vector<uint8_t> m_buffer;
  std::size_t m_at = 0, m_end = 0;
  uint32_t m_error = 0;  // given after the buffered bytes
};

}  // namespace tavo32
