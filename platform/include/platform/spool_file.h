// A spool: bytes a run appends as it makes them and reads back, in order,
// when it writes them out, kept in a temporary file rather than in memory
// (a large set's per-file records would otherwise grow with its file count).
//
// The file has no name from the moment it is made (an unnamed file of the
// temporary folder, or one unlinked at once), so nothing is left behind on
// any way out: finished, cancelled, failed or killed. Where no such file can
// be made the bytes stay in memory, as they did before there was a spool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class CSpoolFile {
 public:
  CSpoolFile() = default;
  ~CSpoolFile();
  CSpoolFile(const CSpoolFile&) = delete;
  CSpoolFile& operator=(const CSpoolFile&) = delete;

  // Makes the file in `folder` (empty: $TMPDIR, else /tmp). False, with
  // `why`, when none can be made there; the spool then keeps its bytes in
  // memory and still works.
  bool Open(const std::string& folder, std::string* why = nullptr);
  // True when the bytes go to a file.
  bool OnDisk() const { return m_fd >= 0; }

  // Appends `size` bytes. False once a write has failed (the spool then
  // stays failed: what it holds is not what was appended).
  bool Append(const void* data, std::size_t size);
  uint64_t Size() const { return m_nSize; }
  bool Failed() const { return m_bFailed; }

  // Reads `size` bytes from `offset` (within Size()). False on a read error
  // or a failed spool.
  bool ReadAt(uint64_t offset, void* out, std::size_t size) const;
  // Drops every byte appended; the spool can be appended to again.
  bool Clear();

 private:
  bool Flush() const;

  int m_fd = -1;
  uint64_t m_nSize = 0;
  mutable uint64_t m_nFlushed = 0;  // bytes in the file; the rest are in m_buffer
  mutable std::vector<uint8_t> m_buffer;
  mutable bool m_bFailed = false;
};

// Reads a spool from a position to its end in pieces of 256 KiB.
class CSpoolReader {
 public:
  explicit CSpoolReader(const CSpoolFile& spool, uint64_t from = 0) : m_spool(spool), m_nNext(from) {}
  // Reads exactly `size` bytes; false at the end or on an error.
  bool Read(void* out, std::size_t size);
  bool AtEnd() const { return m_nAt == m_piece.size() && m_nNext >= m_spool.Size(); }

 private:
  const CSpoolFile& m_spool;
  uint64_t m_nNext;  // the spool's next byte not in m_piece
  std::vector<uint8_t> m_piece;
  std::size_t m_nAt = 0;
};

}  // namespace platform
