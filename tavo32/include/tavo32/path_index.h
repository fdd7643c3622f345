// An index of a list's entries by their path, for the readers' per-file
// look-ups: an open-addressed table of entry numbers (4 bytes a slot, two
// slots an entry) instead of a map holding a copy of every path, so that a
// set of a million files is indexed in 8 MB. The paths stay in the list; the
// table is handed a function giving entry i's path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    bool unique = true;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view p = pathOf(i);
      std::size_t s = Hash(p) & (capacity - 1);
      for (;; s = (s + 1) & (capacity - 1)) {
        if (m_slots[s] == 0) {
          m_slots[s] = static_cast<uint32_t>(i + 1);
          break;
        }
        if (pathOf(m_slots[s] - 1) == p) {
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
    if (m_slots.empty()) return npos;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t s = Hash(path) & mask; m_slots[s] != 0; s = (s + 1) & mask)
      if (pathOf(m_slots[s] - 1) == path) return m_slots[s] - 1;
    return npos;
  }

  // How many entries the last Build indexed.
  std::size_t Count() const { return m_nCount; }
  void Clear() {
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_nCount = 0;
  }

 private:
  static std::size_t Hash(std::string_view p) { return std::hash<std::string_view>{}(p); }

  std::vector<uint32_t> m_slots;  // entry number + 1; 0: empty
  std::size_t m_nCount = 0;
};

}  // namespace tavo32
