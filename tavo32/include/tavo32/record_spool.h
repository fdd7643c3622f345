// Records read from a disc, kept out of memory for as long as the disc is in
// hand: their bytes go to an unnamed spool (platform/spool_file.h) as they
// are read, and only where each record starts stays in memory (4 bytes a
// record). A record is read back through a small cache of 64 KiB windows:
// the runs ask for records in the order they were added, so one window
// serves the next few hundred records with a single read.
//
// Reads may come from several threads at once (the cache is guarded).
// Where no spool file can be made the records stay in memory, as they did
// before, and everything works the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spool_file.h"

namespace tavo32 {

class CRecordSpool {
 public:
  // The spool is made in `folder` (empty: the system's temporary folder).
  explicit CRecordSpool(const std::string& folder = {});
  CRecordSpool(const CRecordSpool&) = delete;
  CRecordSpool& operator=(const CRecordSpool&) = delete;

  // Appends one record (at most 16 MiB); false when the spool failed or the
  // records would pass what the offsets can address (16 GiB).
  bool Add(const void* data, std::size_t size);
  // Appends one record made of two pieces, one after the other.
  bool Add(std::string_view first, std::string_view second);
  std::size_t Count() const { return m_offsets.size(); }
  bool OnDisk() const { return m_spool.OnDisk(); }
  bool Failed() const { return m_bFailed; }
  // Gives back the room the offsets did not use.
  void Seal();

  // Calls `use(const uint8_t* data, std::size_t size)` with record i's
  // bytes, valid during the call only; the cache stays locked meanwhile, so
  // `use` must not read this spool again. False (use not called) when the
  // spool cannot be read.
  template <class Use>
  bool With(std::size_t i, Use&& use) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint8_t* p = nullptr;
    std::size_t size = 0;
    if (!Locate(i, p, size)) return false;
    use(p, size);
    return true;
  }

 private:
  struct Window {
    uint64_t start = 0;
    std::vector<uint8_t> bytes;
    uint64_t used = 0;  // the last read that took this window
  };
  // Record i's bytes in a window (or in m_large), under the lock.
  bool Locate(std::size_t i, const uint8_t*& p, std::size_t& size) const;

  platform::CSpoolFile m_spool;
  std::vector<uint32_t> m_offsets;  // in units of 4 bytes; each record is padded to 4
  bool m_bFailed = false;

  mutable std::mutex m_mutex;
  mutable Window m_windows[2];
  mutable std::vector<uint8_t> m_large;  // a record larger than a window
  mutable uint64_t m_nReads = 0;
};

}  // namespace tavo32
