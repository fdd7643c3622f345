/*
 * Keeps bytes that are appended at the end and read back from any place, in an unnamed temporary
 * file behind a 256 KiB buffer, or wholly in memory while no file is open. With a file, the bytes
 * below m_nFlushed are on disk and the rest are in m_buffer. A failed write sets m_bFailed, which
 * refuses appends and reads until Open or Clear resets it. CSpoolReader goes through the bytes in
 * order, one piece at a time.
 */
#include "platform/spool_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kBufferBytes = 256u << 10;

// An unnamed file in `folder`: O_TMPFILE where the file system has it, else
// a unique name unlinked at once.
int MakeUnnamedFile(const std::string& folder, std::string* why) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Any failure of the first open leads here. `folder` must not be empty, as back() needs a
  // character; Open sees to that.
  std::string pattern = folder + (folder.back() == '/' ? "" : "/") + ".arvesta-spool-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    if (why) *why = "no temporary file can be made in " + folder + ": " + std::strerror(errno);
    return -1;
  }
  ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

CSpoolFile::~CSpoolFile() {
  if (m_fd >= 0) ::close(m_fd);
}

bool CSpoolFile::Open(const std::string& folder, std::string* why) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_nSize = m_nFlushed = 0;
  m_buffer.clear();
  m_bFailed = false;
  std::string where = folder;
  if (where.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    where = tmp && *tmp ? tmp : "/tmp";
  }
  m_fd = MakeUnnamedFile(where, why);
  return m_fd >= 0;
}

bool CSpoolFile::Flush() const {
  if (m_fd < 0 || m_buffer.empty()) return !m_bFailed;
  const uint8_t* p = m_buffer.data();
  std::size_t left = m_buffer.size();
  while (left > 0 && !m_bFailed) {
    const ssize_t n = ::pwrite(m_fd, p, left, static_cast<off_t>(m_nFlushed));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The failure has to be remembered: the unwritten bytes are gone once the buffer is cleared
      // below.
      m_bFailed = true;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
    // Counted for each partial write, so the next round continues at the right file offset.
    m_nFlushed += static_cast<uint64_t>(n);
  }
  m_buffer.clear();
  return !m_bFailed;
}

bool CSpoolFile::Append(const void* data, std::size_t size) {
  if (m_bFailed) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  m_nSize += size;
  if (m_fd < 0) {
    m_buffer.insert(m_buffer.end(), bytes, bytes + size);
    return true;
  }
  if (m_buffer.capacity() < kBufferBytes) m_buffer.reserve(kBufferBytes);
  while (size > 0) {
    const std::size_t take = std::min(size, kBufferBytes - m_buffer.size());
    m_buffer.insert(m_buffer.end(), bytes, bytes + take);
    bytes += take;
    size -= take;
    if (m_buffer.size() == kBufferBytes && !Flush()) return false;
  }
  return true;
}

bool CSpoolFile::ReadAt(uint64_t offset, void* out, std::size_t size) const {
  // Subtracting, after the offset is checked, keeps offset + size from overflowing in this test.
  if (m_bFailed || offset > m_nSize || size > m_nSize - offset) return false;
  auto* p = static_cast<uint8_t*>(out);
  if (m_fd < 0) {
    std::memcpy(p, m_buffer.data() + offset, size);
    return true;
  }
  // Bytes still in the buffer are read from it, without a write.
  if (offset >= m_nFlushed) {
    std::memcpy(p, m_buffer.data() + (offset - m_nFlushed), size);
    return true;
  }
  // A read that crosses the edge needs the tail on disk first. After 300,000 bytes appended,
  // 262,144 are flushed: a read at 262,144 comes from memory, one of 1,000 bytes at 262,000 writes
  // first.
  if (offset + size > m_nFlushed && !Flush()) return false;
  while (size > 0) {
    const ssize_t n = ::pread(m_fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

// Keeps the file open for reuse; a successful truncation also lifts an earlier failure.
bool CSpoolFile::Clear() {
  m_buffer.clear();
  m_nSize = m_nFlushed = 0;
  if (m_fd >= 0 && ::ftruncate(m_fd, 0) != 0) m_bFailed = true;
  else m_bFailed = false;
  return !m_bFailed;
}

bool CSpoolReader::Read(void* out, std::size_t size) {
  auto* p = static_cast<uint8_t*>(out);
  while (size > 0) {
    if (m_nAt == m_piece.size()) {
      // The size is asked anew for each piece, so bytes appended since the last one are read too.
      // False can come after part of `out` is filled.
      if (m_nNext >= m_spool.Size()) return false;
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kBufferBytes, m_spool.Size() - m_nNext));
      m_piece.resize(n);
      if (!m_spool.ReadAt(m_nNext, m_piece.data(), n)) return false;
      m_nNext += n;
      m_nAt = 0;
    }
    const std::size_t take = std::min(size, m_piece.size() - m_nAt);
    std::memcpy(p, m_piece.data() + m_nAt, take);
    m_nAt += take;
    p += take;
    size -= take;
  }
  return true;
}

}  // namespace platform
