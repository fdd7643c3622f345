/*
 * Keeps many records in a spool and only a 32-bit offset for each in memory. Add writes a record
 * as a 4-byte length, its bytes and padding to a multiple of four; Locate finds it again by index
 * through two read windows. A failed Add is final: later calls to Add and Locate return false.
 */
#include "tavo32/record_spool.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace tavo32 {
namespace {

constexpr std::size_t kWindowBytes = 64u << 10;
constexpr std::size_t kMaxRecord = 16u << 20;
// Offsets are stored divided by four, so this bound keeps each within 32 bits.
constexpr uint64_t kMaxSpool = uint64_t{0xFFFFFFFFu} * 4;

}  // namespace

CRecordSpool::CRecordSpool(const std::string& folder) { m_spool.Open(folder); }

bool CRecordSpool::Add(const void* data, std::size_t size) {
  return Add(std::string_view(static_cast<const char*>(data), size), {});
}

bool CRecordSpool::Add(std::string_view first, std::string_view second) {
  const std::size_t size = first.size() + second.size();
  const uint64_t at = m_spool.Size();
  // A 5-byte record takes 4 + 5 = 9, padded to 12; an 8-byte one takes exactly 12.
  const uint64_t padded = (4 + size + 3) & ~uint64_t{3};
  if (m_bFailed || size > kMaxRecord || at + padded > kMaxSpool) {
    m_bFailed = true;
    return false;
  }
  uint8_t head[4];
  platform::PutLe32(head, static_cast<uint32_t>(size));
  static constexpr uint8_t kPad[4] = {};
  if (!m_spool.Append(head, 4) || !m_spool.Append(first.data(), first.size()) ||
      !m_spool.Append(second.data(), second.size()) || !m_spool.Append(kPad, padded - 4 - size)) {
    m_bFailed = true;
    return false;
  }
  m_offsets.push_back(static_cast<uint32_t>(at / 4));
  return true;
}

// Gives back spare capacity only above an eighth: 1000 offsets in room for 1024 stay, in room for
// 2048 they are shrunk.
void CRecordSpool::Seal() {
  if (m_offsets.capacity() - m_offsets.size() > m_offsets.size() / 8) m_offsets.shrink_to_fit();
}

// The pointer handed out leads into a window or m_large, so it holds only until a later call
// refills that buffer.
bool CRecordSpool::Locate(std::size_t i, const uint8_t*& p, std::size_t& size) const {
  if (m_bFailed || i >= m_offsets.size()) return false;
  const uint64_t at = uint64_t{m_offsets[i]} * 4;
  ++m_nReads;
  for (Window& w : m_windows) {
    if (w.bytes.size() < 4 || at < w.start || at + 4 > w.start + w.bytes.size()) continue;
    const uint8_t* head = w.bytes.data() + (at - w.start);
    const std::size_t n = platform::GetLe32(head);
    // A record cut off by the window's end is not used from it; the refill below starts at the
    // record itself.
    if (at + 4 + n > w.start + w.bytes.size()) continue;
    w.used = m_nReads;
    p = head + 4;
    size = n;
    return true;
  }
  // The window used longest ago is read again from this record on.
  Window& w = m_windows[0].used <= m_windows[1].used ? m_windows[0] : m_windows[1];
  const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(kWindowBytes, m_spool.Size() - at));
  w.bytes.resize(take);
  w.start = at;
  w.used = m_nReads;
  if (take < 4 || !m_spool.ReadAt(at, w.bytes.data(), take)) {
    w.bytes.clear();
    return false;
  }
  const std::size_t n = platform::GetLe32(w.bytes.data());
  if (4 + n <= take) {
    p = w.bytes.data() + 4;
    size = n;
    return true;
  }
  // Longer than a window can hold, so the record is read whole into its own buffer.
  m_large.resize(n);
  if (!m_spool.ReadAt(at + 4, m_large.data(), n)) return false;
  p = m_large.data();
  size = n;
  return true;
}

}  // namespace tavo32
