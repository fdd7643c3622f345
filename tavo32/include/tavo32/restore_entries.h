// The files of a set loaded for restoring, kept compactly: a set may list a
// million files, and each RestoreEntry with its own path string would cost
// some 200 bytes. The list stores each entry as a few bytes in an arena:
// the path as the length it shares with the previous entry's path and the
// rest, the numbers as variable-length deltas against the previous entry
// (a flag byte says which of them follow from it). Every kRestartEvery
// entries the encoding starts afresh, so an entry is found by decoding from
// the restart point before it; walking the list decodes each entry once.
// The ticks (`selected`) are kept in a bit vector beside it.
//
// Entries are values: operator[], at() and the iterators hand out a decoded
// RestoreEntry, never a reference into the list. Reading is safe from
// several threads at once; changing (push_back, Select, Set, clear) is not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tavo32/backup_set.h"

namespace tavo32 {

// One item of a set as the runs use it; times are FILETIMEs (UTC).
struct RestoreEntry {
  std::string path;  // the system path stored in the set ("C:\Data\a.txt")
  uint32_t attributes = 0;
  uint64_t creation = 0, access = 0, write = 0;
  uint64_t size = 0;
  uint8_t disc = 1;          // the disc of the latest part
  uint8_t part = 1;          // that part's number
  uint32_t stored = 0;       // stored bytes of that part
  uint32_t totalStored = 0;  // stored bytes over all parts when the file continued, else 0
  uint64_t dataOffset = 0;
  uint32_t icon = 3;
  bool selected = true;
  bool IsRegistryFile() const { return icon == kRegistryIconIndex; }
  // The disc that holds the file's first part.
  uint16_t FirstDisc() const;
  // The file's stored bytes over all its parts.
  uint64_t StoredTotal() const { return totalStored != 0 ? totalStored : stored; }
  bool operator==(const RestoreEntry&) const = default;
};

class RestoreEntryList {
 public:
  // A restart point every so many entries: a random access decodes at most
  // this many entries, and the restart table costs 8 bytes per so many.
  static constexpr std::size_t kRestartEvery = 16;

  RestoreEntryList() = default;
  RestoreEntryList(std::initializer_list<RestoreEntry> entries);
  RestoreEntryList(const RestoreEntryList& other);
  RestoreEntryList& operator=(const RestoreEntryList& other);
  RestoreEntryList(RestoreEntryList&& other) noexcept;
  RestoreEntryList& operator=(RestoreEntryList&& other) noexcept;
  ~RestoreEntryList() = default;

  std::size_t size() const { return m_nCount; }
  bool empty() const { return m_nCount == 0; }
  // Room for the restart table and the ticks of `n` entries (the arena grows
  // in pages as entries come).
  void reserve(std::size_t n);
  void clear();
  // Gives back the room the last arena page has beyond its entries (once
  // the list is filled).
  void shrink_to_fit();
  // Appends a copy of `e` (its `selected` becomes the entry's tick).
  void push_back(const RestoreEntry& e);

  // The entry at `i`, decoded (its `selected` is the tick). operator[]
  // expects i < size(); at() throws std::out_of_range otherwise.
  // The values are const: an assignment to a member of one would change
  // a copy, not the list (use Select or Set).
  const RestoreEntry operator[](std::size_t i) const;
  const RestoreEntry at(std::size_t i) const;
  const RestoreEntry front() const { return (*this)[0]; }
  const RestoreEntry back() const { return (*this)[m_nCount - 1]; }

  bool Selected(std::size_t i) const { return (m_selected[i / 64] >> (i % 64)) & 1u; }
  void Select(std::size_t i, bool on);
  // Every entry ticked or not.
  void SelectAll(bool on);
  // How many entries are ticked.
  std::size_t SelectedCount() const;

  // Replaces the entry at `i` (tick included). The entries after it are
  // encoded against it, so the list is written anew: for the odd edit, not
  // for a loop over the list.
  void Set(std::size_t i, const RestoreEntry& e);

  // Bytes the list holds (arena pages, restart table, ticks), and the bytes
  // of the encoded entries themselves.
  std::size_t MemoryBytes() const;
  std::size_t EncodedBytes() const;

  // Reads entries in any order, fastest in increasing order: the next entry
  // (or one a few entries on) costs one decode each. One reader per thread;
  // the reference it returns stays valid until its next call. A list given
  // other entries (assigned, cleared, Set) is read afresh.
  class Reader {
   public:
    explicit Reader(const RestoreEntryList& list) : m_pList(&list) {}
    const RestoreEntry& At(std::size_t i);

   private:
    const RestoreEntryList* m_pList;
    std::size_t m_nIndex = static_cast<std::size_t>(-1);  // the entry in m_entry
    uint64_t m_nGeneration = 0;                           // the list's when it was decoded
    std::size_t m_nPage = 0, m_nOffset = 0;               // where the entry after it starts
    RestoreEntry m_entry;
  };

  // Walks the entries in order; dereferencing yields a decoded value.
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using iterator_concept = std::input_iterator_tag;
    using value_type = RestoreEntry;
    using difference_type = std::ptrdiff_t;
    using reference = const RestoreEntry;
    using pointer = void;

    const_iterator() = default;
    const RestoreEntry operator*() const;
    const_iterator& operator++();
    void operator++(int) { ++*this; }
    bool operator==(const const_iterator& o) const { return m_nIndex == o.m_nIndex; }
    std::size_t Index() const { return m_nIndex; }

   private:
    friend class RestoreEntryList;
    const_iterator(const RestoreEntryList* list, std::size_t index);
    const RestoreEntryList* m_pList = nullptr;
    std::size_t m_nIndex = 0;
    mutable std::shared_ptr<Reader> m_pReader;  // made on the first access; shared by copies
  };
  using iterator = const_iterator;
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, m_nCount); }

 private:
  friend class Reader;
  struct Page {
    std::unique_ptr<uint8_t[]> bytes;
    std::size_t capacity = 0;
    std::size_t used = 0;
  };
  static constexpr std::size_t kFirstPage = 4096;
  static constexpr std::size_t kLargestPage = 1u << 20;

  // Decodes the entry at (page, offset) against `prev` (updated to it) and
  // moves (page, offset) past it.
  void Decode(std::size_t& page, std::size_t& offset, RestoreEntry& prev) const;
  // Writes `bytes` as one piece into the arena; returns its (page, offset).
  void Append(const uint8_t* bytes, std::size_t size, std::size_t& page, std::size_t& offset);

  std::vector<Page> m_pages;
  // (page << 32 | offset) of every kRestartEvery-th entry.
  std::vector<uint64_t> m_restarts;
  std::vector<uint64_t> m_selected;
  std::size_t m_nCount = 0;
  // Changes whenever the entries already there change (not by appending):
  // a reader's decoded state belongs to one generation.
  uint64_t m_nGeneration = NewGeneration();
  static uint64_t NewGeneration();
  RestoreEntry m_last;  // the entry appended last (the next one is encoded against it)
  std::vector<uint8_t> m_scratch;  // one entry's bytes while it is encoded
};

// Indices of entries in a run's order, 4 bytes each: a set holds fewer than
// 2^32 files.
using EntryIndex = uint32_t;

// The indices of the entries `take` accepts, ordered by the disc of their
// first part, set order within a disc.
template <class Take>
std::vector<EntryIndex> DiscOrderOf(const RestoreEntryList& list, Take take) {
  // Each entry decoded once: its first disc (a byte's worth: a disc number
  // is one byte) noted, counted per disc, then placed by the notes alone;
  // no per-entry sort keys and no comparisons of decoded entries.
  constexpr uint16_t kLeftOut = 0xFFFF;
  std::vector<uint16_t> discOf(list.size(), kLeftOut);
  std::vector<std::size_t> count(257 + 1, 0);
  std::size_t n = 0;
  RestoreEntryList::Reader r(list);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const RestoreEntry& e = r.At(i);
    if (!take(e, i)) continue;
    discOf[i] = e.FirstDisc();
    ++count[discOf[i] + 1u];
    ++n;
  }
  for (std::size_t d = 1; d < count.size(); ++d) count[d] += count[d - 1];
  std::vector<EntryIndex> order(n);
  for (std::size_t i = 0; i < discOf.size(); ++i)
    if (discOf[i] != kLeftOut) order[count[discOf[i]]++] = static_cast<EntryIndex>(i);
  return order;
}

// The order a restore does its items in: the discs in turn (by the disc of
// each item's first part), on each disc the `registry` entries first, then
// the ticked files in set order. A registry entry is kRegistryItem | its
// index in `registry`, a file its index in `files`.
inline constexpr EntryIndex kRegistryItem = EntryIndex{1} << 31;
std::vector<EntryIndex> RestoreOrderOf(const RestoreEntryList& files, const std::vector<RestoreEntry>& registry);

}  // namespace tavo32
