// An index of a list's entries by their path, for the readers' per-file
// look-ups: an open-addressed table of entry numbers (4 bytes a slot, two
// slots an entry) instead of a map holding a copy of every path, so that a
// set of a million files is indexed in 8 MB. The paths stay in the list; the
// table is handed a function giving entry i's path.
//
// The bits of a slot that the entry number does not need carry bits of the
// path's hash, so that a probe compares a path only when those match: a list
// whose paths are read from a file (a spool) is then read almost only for
// the entry asked for.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo32 {

class CPathIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // Indexes entries 0..count-1 anew. Of entries with equal paths the first
  // is kept; returns false when there were such (the later ones are not
  // indexed).
  template <class PathOf>
  bool Build(std::size_t count, PathOf pathOf) {
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    m_slots.assign(capacity, 0);
    m_nCount = count;
    const unsigned numberBits = static_cast<unsigned>(std::bit_width(static_cast<uint64_t>(count)));
    m_nTagShift = numberBits >= 32 ? 32 : numberBits;
    bool unique = true;
    std::string key;  // the path being indexed: pathOf may reuse its bytes for the next call
    for (std::size_t i = 0; i < count; ++i) {
      key.assign(pathOf(i));
      const std::size_t h = Hash(key);
      const uint32_t tag = TagOf(h);
      std::size_t s = h & (capacity - 1);
      for (;; s = (s + 1) & (capacity - 1)) {
        if (m_slots[s] == 0) {
          m_slots[s] = tag | static_cast<uint32_t>(i + 1);
          break;
        }
        if ((m_slots[s] & ~NumberMask()) == tag && pathOf((m_slots[s] & NumberMask()) - 1) == key) {
          unique = false;
          break;
        }
      }
    }
    return unique;
  }

  // The number of the first entry whose path equals `path` byte for byte,
  // or npos.
  template <class PathOf>
  std::size_t Find(std::string_view path, PathOf pathOf) const {
    return FindIf(path, [&](std::size_t k) { return pathOf(k) == path; });
  }

  // The same with the comparison left to `matches(k)` (true when entry k's
  // path is `path`), for a list that reads an entry once to compare its path
  // and take the entry together.
  template <class Matches>
  std::size_t FindIf(std::string_view path, Matches matches) const {
    if (m_slots.empty()) return npos;
    const std::size_t mask = m_slots.size() - 1;
    const std::size_t h = Hash(path);
    const uint32_t tag = TagOf(h);
    for (std::size_t s = h & mask; m_slots[s] != 0; s = (s + 1) & mask) {
      if ((m_slots[s] & ~NumberMask()) != tag) continue;
      const std::size_t k = (m_slots[s] & NumberMask()) - 1;
      if (matches(k)) return k;
    }
    return npos;
  }

  // How many entries the last Build indexed.
  std::size_t Count() const { return m_nCount; }
  void Clear() {
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_nCount = 0;
    m_nTagShift = 32;
  }

 private:
  static std::size_t Hash(std::string_view p) { return std::hash<std::string_view>{}(p); }
  uint32_t NumberMask() const { return m_nTagShift >= 32 ? ~uint32_t{0} : (uint32_t{1} << m_nTagShift) - 1; }
  // The hash's top bits in the slot's spare bits (none when the number
  // takes all 32); the table position uses the low bits.
  uint32_t TagOf(std::size_t h) const {
    if (m_nTagShift >= 32) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(h) >> (32 + m_nTagShift)) << m_nTagShift;
  }

  std::vector<uint32_t> m_slots;  // entry number + 1; 0: empty
  std::size_t m_nCount = 0;
  unsigned m_nTagShift = 32;  // bits of a slot holding the entry number + 1
};

}  // namespace tavo32
