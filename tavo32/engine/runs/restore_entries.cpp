// The compact list of a set's files (see restore_entries.h for the layout).
#include "tavo32/restore_entries.h"

#include "platform/byte_order.h"
#include "platform/text.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>
#include <stdexcept>

namespace tavo32 {

namespace {

// What the flag byte says follows from the previous entry (or the entry itself).
enum : uint8_t {
  // All eight bits of the flag byte are taken. A set bit means the field's bytes are left out, so
  // push_back and Decode must test the bits alike.
  kCreationIsWrite = 1u << 0,  // creation == write
  kAccessIsWrite = 1u << 1,    // access == write
  kStoredIsSize = 1u << 2,     // stored == size
  kSameDisc = 1u << 3,         // disc == the previous entry's
  kWholePart = 1u << 4,        // part 1, totalStored 0
  kOffsetFollows = 1u << 5,    // dataOffset == previous dataOffset + previous stored
  kSameKind = 1u << 6,         // icon and attributes == the previous entry's
  kSameAccess = 1u << 7,       // access == the previous entry's (files read by one backup)
};

void PutVarint(std::vector<uint8_t>& out, uint64_t v) {
  uint8_t bytes[platform::kMaxVarintBytes];
  uint8_t* end = bytes;
  platform::PutVarint(end, v);
  out.insert(out.end(), bytes, end);
}

// A difference of two 64-bit values (taken modulo 2^64), small either way.
void PutDelta(std::vector<uint8_t>& out, uint64_t value, uint64_t base) {
  // Zigzag: the sign moves to the lowest bit, so small steps either way give short varints. Value
  // 5 against base 7 gives d = -2, written as 3; 7 against 5 is written as 4.
  const uint64_t d = value - base;
  PutVarint(out, (d << 1) ^ (0 - (d >> 63)));
}

using platform::GetVarint;

uint64_t GetDelta(const uint8_t*& p, uint64_t base) {
  const uint64_t z = GetVarint(p);
  // Undoes PutDelta: z = 3 gives 1 with all bits flipped, which is -2, so base 7 yields 5 again.
  return base + ((z >> 1) ^ (0 - (z & 1)));
}

}  // namespace

RestoreEntryList::RestoreEntryList(std::initializer_list<RestoreEntry> entries) {
  reserve(entries.size());
  for (const RestoreEntry& e : entries) push_back(e);
}

RestoreEntryList::RestoreEntryList(const RestoreEntryList& other)
    : m_restarts(other.m_restarts), m_selected(other.m_selected), m_nCount(other.m_nCount), m_last(other.m_last) {
  // Copied pages get no slack, so the first append to the copy opens a new page. The generation is
  // not taken over, as it identifies one list's contents to its readers.
  m_pages.reserve(other.m_pages.size());
  for (const Page& p : other.m_pages) {
    Page copy;
    copy.capacity = p.used;
    copy.used = p.used;
    copy.bytes = std::make_unique_for_overwrite<uint8_t[]>(p.used == 0 ? 1 : p.used);
    if (p.used != 0) std::memcpy(copy.bytes.get(), p.bytes.get(), p.used);
    m_pages.push_back(std::move(copy));
  }
}

uint64_t RestoreEntryList::NewGeneration() {
  static std::atomic<uint64_t> next{1};
  // Relaxed order is enough: the numbers only have to differ from one another, and no other data
  // is published through them.
  return next.fetch_add(1, std::memory_order_relaxed);
}

RestoreEntryList::RestoreEntryList(RestoreEntryList&& other) noexcept
    : m_pages(std::move(other.m_pages)),
      m_restarts(std::move(other.m_restarts)),
      m_selected(std::move(other.m_selected)),
      m_nCount(std::exchange(other.m_nCount, 0)),
      m_last(std::move(other.m_last)) {
  // The source ends as a usable empty list, and its new generation stops a Reader on it from going
  // on with a position in pages it no longer has.
  other.m_nGeneration = NewGeneration();
  other.m_pages.clear();
  other.m_restarts.clear();
  other.m_selected.clear();
  other.m_last = RestoreEntry{};
}

RestoreEntryList& RestoreEntryList::operator=(RestoreEntryList&& other) noexcept {
  // Without this test a self-move would go on to clear the list's own vectors below.
  if (this == &other) return *this;
  m_pages = std::move(other.m_pages);
  m_restarts = std::move(other.m_restarts);
  m_selected = std::move(other.m_selected);
  m_nCount = std::exchange(other.m_nCount, 0);
  m_last = std::move(other.m_last);
  // Both lists change contents here, so both get a new number; a Reader that decoded from either
  // one starts again at a restart point.
  m_nGeneration = NewGeneration();
  other.m_nGeneration = NewGeneration();
  other.m_pages.clear();
  other.m_restarts.clear();
  other.m_selected.clear();
  other.m_last = RestoreEntry{};
  return *this;
}

RestoreEntryList& RestoreEntryList::operator=(const RestoreEntryList& other) {
  if (this != &other) {
    // The copy is complete before this list is touched, so an allocation failure while copying
    // leaves the old contents in place.
    RestoreEntryList copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void RestoreEntryList::reserve(std::size_t n) {
  // Both counts round up: 65 entries need two words of selection bits. Page memory is not
  // reserved, since the encoded size is unknown until the entries arrive.
  m_restarts.reserve((n + kRestartEvery - 1) / kRestartEvery);
  m_selected.reserve((n + 63) / 64);
}

// Going through the move assignment also renews the generation, which a plain clearing of the
// vectors would not do.
void RestoreEntryList::clear() { *this = RestoreEntryList(); }

void RestoreEntryList::shrink_to_fit() {
  m_restarts.shrink_to_fit();
  m_selected.shrink_to_fit();
  // Only the last page is trimmed. Restart points and readers hold page numbers and offsets, not
  // pointers, so moving the bytes does not disturb them.
  if (m_pages.empty() || m_pages.back().used == m_pages.back().capacity) return;
  Page& last = m_pages.back();
  auto bytes = std::make_unique_for_overwrite<uint8_t[]>(last.used == 0 ? 1 : last.used);
  if (last.used != 0) std::memcpy(bytes.get(), last.bytes.get(), last.used);
  last.bytes = std::move(bytes);
  last.capacity = last.used;
}

// Stores one encoded entry whole and reports where it went. An entry is never split over two
// pages, and Decode relies on that to read through a plain pointer.
void RestoreEntryList::Append(const uint8_t* bytes, std::size_t size, std::size_t& page, std::size_t& offset) {
  if (m_pages.empty() || m_pages.back().capacity - m_pages.back().used < size) {
    // Pages grow with the list, up to a size whose slack is small beside it.
    const std::size_t last = m_pages.empty() ? kFirstPage / 2 : m_pages.back().capacity;
    Page p;
    // Each new page doubles the last one's capacity up to kLargestPage, yet an entry larger than
    // that still gets a page that holds it.
    p.capacity = std::max(size, std::min(kLargestPage, last * 2));
    p.bytes = std::make_unique_for_overwrite<uint8_t[]>(p.capacity);
    m_pages.push_back(std::move(p));
  }
  Page& p = m_pages.back();
  page = m_pages.size() - 1;
  offset = p.used;
  std::memcpy(p.bytes.get() + p.used, bytes, size);
  p.used += size;
}

void RestoreEntryList::push_back(const RestoreEntry& e) {
  if (m_nCount >= (std::size_t{1} << 31)) throw std::length_error("a set holds fewer than 2^31 files");
  // Every kRestartEvery-th entry is encoded against a default entry instead of its neighbour, so
  // decoding can begin there without anything before it.
  const bool restart = m_nCount % kRestartEvery == 0;
  static const RestoreEntry base{};
  const RestoreEntry& prev = restart ? base : m_last;
  std::vector<uint8_t>& out = m_scratch;
  out.clear();
  uint8_t flags = 0;
  if (e.creation == e.write) flags |= kCreationIsWrite;
  // Equality with the write time is tested first, so at most one of the two access bits is set;
  // Decode tests them in the same order.
  if (e.access == e.write) flags |= kAccessIsWrite;
  else if (e.access == prev.access) flags |= kSameAccess;
  if (e.stored == e.size) flags |= kStoredIsSize;
  if (e.disc == prev.disc) flags |= kSameDisc;
  if (e.part == 1 && e.totalStored == 0) flags |= kWholePart;
  if (e.dataOffset == prev.dataOffset + prev.stored) flags |= kOffsetFollows;
  if (e.icon == prev.icon && e.attributes == prev.attributes) flags |= kSameKind;
  out.push_back(flags);
  // Only the path's tail is stored: after "/home/a.txt", the path "/home/b.txt" becomes shared 6,
  // rest 5 and the bytes "b.txt".
  const std::size_t shared = platform::CommonPrefix(prev.path, e.path);
  PutVarint(out, shared);
  PutVarint(out, e.path.size() - shared);
  out.insert(out.end(), e.path.begin() + static_cast<std::ptrdiff_t>(shared), e.path.end());
  // From here on the order of the fields is the format, and Decode reads them in the same order.
  // The write time precedes creation because creation is stored as a difference from it.
  PutDelta(out, e.write, prev.write);
  PutVarint(out, e.size);
  if (!(flags & kCreationIsWrite)) PutDelta(out, e.creation, e.write);
  if (!(flags & (kAccessIsWrite | kSameAccess))) PutDelta(out, e.access, prev.access);
  if (!(flags & kStoredIsSize)) PutVarint(out, e.stored);
  if (!(flags & kSameDisc)) out.push_back(e.disc);
  if (!(flags & kWholePart)) {
    out.push_back(e.part);
    PutVarint(out, e.totalStored);
  }
  // Data that directly follows the previous entry's costs nothing: after offset 1000 with 200
  // stored bytes, 1200 is predicted and only the flag bit says so.
  if (!(flags & kOffsetFollows)) PutDelta(out, e.dataOffset, prev.dataOffset + prev.stored);
  if (!(flags & kSameKind)) {
    PutVarint(out, e.icon);
    PutVarint(out, e.attributes);
  }
  // The new entry's bit before the entry itself: a failure leaves the list as it was.
  if (m_nCount % 64 == 0) m_selected.push_back(0);
  if (restart) m_restarts.push_back(0);
  std::size_t page = 0, offset = 0;
  try {
    Append(out.data(), out.size(), page, offset);
    m_last = e;
  } catch (...) {
    if (restart) m_restarts.pop_back();
    if (m_nCount % 64 == 0) m_selected.pop_back();
    throw;
  }
  // The position is known only after Append, so it replaces the zero pushed above: page number in
  // the high 32 bits, offset within the page in the low 32.
  if (restart) m_restarts.back() = (static_cast<uint64_t>(page) << 32) | offset;
  const std::size_t i = m_nCount++;
  // The selection lives only in this bitmap, not in the encoded bytes, so ticking a file later
  // needs no re-encoding.
  if (e.selected) m_selected[i / 64] |= uint64_t{1} << (i % 64);
}

// Turns `prev` from the previous entry into the next one in place and moves the position past it.
// Fields whose flag says "same" are simply left alone. `selected` is not set here; Reader::At
// fills it in. The caller makes sure that another entry exists.
void RestoreEntryList::Decode(std::size_t& page, std::size_t& offset, RestoreEntry& prev) const {
  // The end of a page's used bytes means the next entry opens the following page. Testing this on
  // entry, not after decoding, lets a reader at the end of the list go on after a later push_back,
  // whichever page that used.
  if (offset == m_pages[page].used) {
    ++page;
    offset = 0;
  }
  const uint8_t* start = m_pages[page].bytes.get() + offset;
  const uint8_t* p = start;
  const uint8_t flags = *p++;
  const std::size_t shared = GetVarint(p);
  const std::size_t rest = GetVarint(p);
  prev.path.resize(shared);
  prev.path.append(reinterpret_cast<const char*>(p), rest);
  p += rest;
  // Taken before `stored` is overwritten below, as the prediction needs the previous entry's
  // offset and size on disc.
  const uint64_t predicted = prev.dataOffset + prev.stored;
  const uint64_t access = prev.access;
  prev.write = GetDelta(p, prev.write);
  prev.size = GetVarint(p);
  prev.creation = (flags & kCreationIsWrite) ? prev.write : GetDelta(p, prev.write);
  prev.access = (flags & kAccessIsWrite) ? prev.write : (flags & kSameAccess) ? access : GetDelta(p, access);
  prev.stored = (flags & kStoredIsSize) ? static_cast<uint32_t>(prev.size) : static_cast<uint32_t>(GetVarint(p));
  if (!(flags & kSameDisc)) prev.disc = *p++;
  if (flags & kWholePart) {
    prev.part = 1;
    prev.totalStored = 0;
  } else {
    prev.part = *p++;
    prev.totalStored = static_cast<uint32_t>(GetVarint(p));
  }
  prev.dataOffset = (flags & kOffsetFollows) ? predicted : GetDelta(p, predicted);
  if (!(flags & kSameKind)) {
    prev.icon = static_cast<uint32_t>(GetVarint(p));
    prev.attributes = static_cast<uint32_t>(GetVarint(p));
  }
  offset += static_cast<std::size_t>(p - start);
}

// Returns a reference to the reader's own entry, which the next call overwrites. `i` must be below
// the list's count; it is not checked here.
const RestoreEntry& RestoreEntryList::Reader::At(std::size_t i) {
  const RestoreEntryList& list = *m_pList;
  // Onwards within the restart group of the entry in hand, else from the
  // restart point of `i`.
  const bool onwards = m_nGeneration == list.m_nGeneration && m_nIndex != static_cast<std::size_t>(-1) &&
                       i >= m_nIndex && i / kRestartEvery == m_nIndex / kRestartEvery;
  // If kRestartEvery were 16, reading 37 after 34 would decode three entries, while reading 37
  // after 40 would go back to 32 and decode six.
  if (!onwards) {
    const uint64_t at = list.m_restarts[i / kRestartEvery];
    m_nPage = static_cast<std::size_t>(at >> 32);
    m_nOffset = static_cast<std::size_t>(at & 0xFFFFFFFFu);
    // A restart point is encoded against a default entry (the path's buffer is kept).
    std::string path = std::move(m_entry.path);
    m_entry = RestoreEntry{};
    m_entry.path = std::move(path);
    m_entry.path.clear();
    m_nIndex = i - i % kRestartEvery;
    // push_back keeps the generation, because appending leaves earlier entries where they are, so
    // a reader can carry on across appends.
    m_nGeneration = list.m_nGeneration;
    list.Decode(m_nPage, m_nOffset, m_entry);
  }
  while (m_nIndex < i) {
    list.Decode(m_nPage, m_nOffset, m_entry);
    ++m_nIndex;
  }
  // Looked up on every call, even when nothing is decoded, so a change made by Select shows at
  // once.
  m_entry.selected = list.Selected(i);
  return m_entry;
}

// Each call starts a new reader at the restart point and decodes up to kRestartEvery entries.
// Loops do better with one Reader or the iterator, which continue from the entry in hand.
const RestoreEntry RestoreEntryList::operator[](std::size_t i) const {
  Reader r(*this);
  return r.At(i);
}

const RestoreEntry RestoreEntryList::at(std::size_t i) const {
  if (i >= m_nCount) throw std::out_of_range("RestoreEntryList::at");
  return (*this)[i];
}

// `i` must be below the count: a bit set beyond the last entry would be counted by SelectedCount.
void RestoreEntryList::Select(std::size_t i, bool on) {
  const uint64_t bit = uint64_t{1} << (i % 64);
  if (on) m_selected[i / 64] |= bit;
  else m_selected[i / 64] &= ~bit;
}

void RestoreEntryList::SelectAll(bool on) {
  std::fill(m_selected.begin(), m_selected.end(), on ? ~uint64_t{0} : 0);
  // The bits beyond the last entry stay clear.
  if (on && m_nCount % 64 != 0) m_selected.back() = (uint64_t{1} << (m_nCount % 64)) - 1;
}

std::size_t RestoreEntryList::SelectedCount() const {
  std::size_t n = 0;
  for (uint64_t w : m_selected) n += static_cast<std::size_t>(__builtin_popcountll(w));
  return n;
}

void RestoreEntryList::Set(std::size_t i, const RestoreEntry& e) {
  if (i >= m_nCount) throw std::out_of_range("RestoreEntryList::Set");
  // Later entries are encoded against earlier ones, so changing one means encoding the whole list
  // anew. The cost grows with the list's length; to change only the tick, use Select.
  RestoreEntryList fresh;
  fresh.reserve(m_nCount);
  std::size_t k = 0;
  for (const RestoreEntry& old : *this) fresh.push_back(k++ == i ? e : old);
  *this = std::move(fresh);
}

// Counts reserved capacity, slack included, where EncodedBytes counts only the bytes in use. The
// buffers of m_last and m_scratch are not included.
std::size_t RestoreEntryList::MemoryBytes() const {
  std::size_t n = m_restarts.capacity() * sizeof(uint64_t) + m_selected.capacity() * sizeof(uint64_t) +
                  m_pages.capacity() * sizeof(Page);
  for (const Page& p : m_pages) n += p.capacity;
  return n;
}

std::size_t RestoreEntryList::EncodedBytes() const {
  std::size_t n = 0;
  for (const Page& p : m_pages) n += p.used;
  return n;
}

RestoreEntryList::const_iterator::const_iterator(const RestoreEntryList* list, std::size_t index)
    : m_pList(list), m_nIndex(index) {}

// Copies of an iterator that has been read share its reader. Each passes its own index, so each
// gets the right entry, but alternating between distant ones decodes groups again.
const RestoreEntry RestoreEntryList::const_iterator::operator*() const {
  // The reader is made on the first access (end() never needs one).
  if (!m_pReader) m_pReader = std::make_shared<Reader>(*m_pList);
  return m_pReader->At(m_nIndex);
}

RestoreEntryList::const_iterator& RestoreEntryList::const_iterator::operator++() {
  ++m_nIndex;
  return *this;
}

// Merges the ticked files with all registry items by first disc. Registry entries are marked with
// kRegistryItem, so the caller can tell their indices from file indices.
std::vector<EntryIndex> RestoreOrderOf(const RestoreEntryList& files, const std::vector<RestoreEntry>& registry) {
  const std::vector<EntryIndex> ticked =
      DiscOrderOf(files, [](const RestoreEntry& e, std::size_t) { return e.selected; });
  std::vector<std::pair<uint16_t, EntryIndex>> hives;
  for (std::size_t i = 0; i < registry.size(); ++i)
    hives.emplace_back(registry[i].FirstDisc(), static_cast<EntryIndex>(i) | kRegistryItem);
  // A stable sort keeps registry items of the same disc in the order they were given.
  std::stable_sort(hives.begin(), hives.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<EntryIndex> order;
  order.reserve(ticked.size() + hives.size());
  RestoreEntryList::Reader reader(files);
  std::size_t r = 0;
  for (EntryIndex f : ticked) {
    const uint16_t disc = reader.At(f).FirstDisc();
    // Registry items go ahead of the files of their disc. Files on discs 1, 1, 3 with items on 1
    // and 2 give: item 1, file, file, item 2, file.
    for (; r < hives.size() && hives[r].first <= disc; ++r) order.push_back(hives[r].second);
    order.push_back(f);
  }
  // What remains starts on a disc after the last ticked file's, or is the whole registry list when
  // no file is ticked.
  for (; r < hives.size(); ++r) order.push_back(hives[r].second);
  return order;
}

}  // namespace tavo32
