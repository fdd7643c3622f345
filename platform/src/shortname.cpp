/*
 * Turns long file names into 8.3 short names. SplitShortName filters a name into base and
 * extension and decides whether it needs a numbered tail; JoinShortName puts the pieces and a
 * number together. MakeShortName asks its caller which candidates are taken, while CShortNameMaker
 * keeps its own record for a folder. The maker works in two passes: Note sees the names first, the
 * first Make closes that pass, and from then on the order of the Make calls decides who gets which
 * number.
 */
#include "platform/shortname.h"

#include <algorithm>

namespace platform {
namespace {

// Seven digits at most: with its mark the tail then fills the 8 places of the base, and
// JoinShortName's 8 - tail.size() cannot wrap below zero.
constexpr unsigned kMaxTailNumber = 9'999'999;

bool IsAllowedPunctuation(char c) {
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '(': case ')':
    case '-': case '^': case '_': case '`': case '{': case '}': case '~': case '@':
      return true;
    default:
      return false;
  }
}

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsKept(char c) { return IsAsciiAlnum(c) || IsAllowedPunctuation(c); }

// Appends the filtered form of `c` to `out`; returns false when `c` is dropped.
bool AppendFiltered(char c, std::string& out) {
  if (IsAsciiAlnum(c)) {
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  } else if (IsAllowedPunctuation(c)) {
    out.push_back(c);
  } else if (c == ' ') {
    out.push_back('_');
  } else {
    return false;
  }
  return true;
}

}  // namespace

// The first dot after the skipped lead ends the base, so "a.tar.gz" gives A and TAR, while
// ".profile" has no extension and becomes PROFIL with a tail.
ShortNameParts SplitShortName(std::string_view name) {
  ShortNameParts parts;
  std::size_t pos = 0;
  while (pos < name.size() && !IsKept(name[pos])) ++pos;
  const bool skipped = pos > 0;

  const std::size_t dot = name.find('.', pos);
  const std::string_view base = name.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
  bool dropped = false;
  for (char c : base) {
    if (parts.base.size() == 8) break;
    if (!AppendFiltered(c, parts.base)) dropped = true;
  }
  // A space turned into '_' does not ask for a tail, nor does anything lost from the extension: "a
  // b.jpeg" gives A_B.JPE.
  parts.needsTail = base.size() > 8 || parts.base.empty() || dropped || skipped;
  if (parts.needsTail && parts.base.size() > 6) parts.base.resize(6);

  if (dot != std::string_view::npos) {
    for (char c : name.substr(dot + 1)) {
      if (parts.extension.size() == 3) break;
      AppendFiltered(c, parts.extension);
    }
  }
  return parts;
}

// Number 0 means no tail. The base gives way to the tail: LONGFI with 1 is LONGFI~1, with 10 it is
// LONGF~10.
std::string JoinShortName(const ShortNameParts& parts, unsigned number, bool underscoreTail) {
  std::string tail;
  if (number > 0) tail = (underscoreTail ? "_" : "~") + std::to_string(number);
  std::string result = parts.base.substr(0, 8 - tail.size()) + tail;
  if (!parts.extension.empty()) result += "." + parts.extension;
  return result;
}

// Returns the length of the name in `out`, 0 for an empty name, or -1 when the name is refused or
// the numbers run out; `out` is empty with 0 and -1.
int MakeShortName(std::string_view name, std::string& out, std::size_t outLen,
                  const std::function<bool(const std::string&)>& taken, bool underscoreTail) {
  out.clear();
  if (outLen <= 12 || name == "." || name == ".." || name.size() >= 256) return -1;
  if (name.empty()) return 0;

  const ShortNameParts parts = SplitShortName(name);
  unsigned number = parts.needsTail ? 1 : 0;
  std::string candidate = JoinShortName(parts, number, underscoreTail);
  if (taken) {
    // A name that already carries ~1 goes on with ~2; one without a tail with ~1.
    while (taken(candidate)) {
      if (++number > kMaxTailNumber) return -1;
      candidate = JoinShortName(parts, number, underscoreTail);
    }
  }
  out = std::move(candidate);
  return static_cast<int>(out.size());
}

namespace {

// A short name's characters as 1..52 (0: none): digits, capitals and the
// punctuation a short name keeps ('_' and '~' among it).
unsigned SymbolOf(char c) {
  if (c >= '0' && c <= '9') return 1u + static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'Z') return 11u + static_cast<unsigned>(c - 'A');
  static constexpr std::string_view kPunctuation = "!#$%&'()-^_`{}~@";
  const std::size_t at = kPunctuation.find(c);
  return at == std::string_view::npos ? 0u : 37u + static_cast<unsigned>(at);
}

// A base of up to 8 and an extension of up to 3 such characters as one
// number: 11 places of 53 values (53^11 < 2^64), plus one so that no name
// is 0.
uint64_t CodeOf(std::string_view base, std::string_view extension) {
  uint64_t code = 0;
  for (std::size_t k = 0; k < 8; ++k) code = code * 53 + (k < base.size() ? SymbolOf(base[k]) : 0);
  for (std::size_t k = 0; k < 3; ++k) code = code * 53 + (k < extension.size() ? SymbolOf(extension[k]) : 0);
  return code + 1;
}

uint64_t CodeOf(std::string_view shortName) {
  const std::size_t dot = shortName.find('.');
  if (dot == std::string_view::npos) return CodeOf(shortName, {});
  return CodeOf(shortName.substr(0, dot), shortName.substr(dot + 1));
}

// Scales the mixed hash to 0..size-1 by the high half of a 128-bit product, so the table size need
// not be a power of two.
std::size_t SlotOf(uint64_t code, std::size_t size) {
  uint64_t h = code * 0x9E3779B97F4A7C15ull;
  h ^= h >> 31;
  return static_cast<std::size_t>((static_cast<unsigned __int128>(h) * size) >> 64);
}

}  // namespace

CShortNameMaker::CShortNameMaker() = default;
CShortNameMaker::~CShortNameMaker() = default;
CShortNameMaker::CShortNameMaker(CShortNameMaker&&) noexcept = default;
CShortNameMaker& CShortNameMaker::operator=(CShortNameMaker&&) noexcept = default;

// Sized so that `count` entries stay within Put's limit: 300 give 416 slots, which take 312
// entries before growing.
void CShortNameMaker::CCodeTable::Reserve(std::size_t count) {
  const std::size_t size = count + count / 3 + 16;
  if (size > m_keys.size()) Rehash(size);
}

// Gives the slot that holds `code`, or the empty one where it belongs; callers tell them apart
// with Has. The search wraps at the end and stops because Put keeps some slots empty.
std::size_t CShortNameMaker::CCodeTable::Find(uint64_t code) const {
  if (m_keys.empty()) return 0;
  std::size_t i = SlotOf(code, m_keys.size());
  while (m_keys[i] != 0 && m_keys[i] != code) i = i + 1 == m_keys.size() ? 0 : i + 1;
  return i;
}

// `slot` must come from Find for a code not yet in the table, since the count goes up on each
// call.
void CShortNameMaker::CCodeTable::Put(std::size_t slot, uint64_t code, uint32_t value) {
  // Kept at most three quarters full, so that a search ends soon.
  if ((m_nCount + 1) * 4 > m_keys.size() * 3) {
    Rehash(std::max<std::size_t>(16, m_keys.size() * 2));
    // Another table size can move any code, so the caller's slot no longer holds.
    slot = Find(code);
  }
  m_keys[slot] = code;
  if (m_bValues) m_values[slot] = value;
  ++m_nCount;
}

void CShortNameMaker::CCodeTable::Rehash(std::size_t size) {
  std::vector<uint64_t> keys(size, 0);
  std::vector<uint32_t> values(m_bValues ? size : 0, 0);
  keys.swap(m_keys);
  values.swap(m_values);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    if (keys[k] == 0) continue;
    const std::size_t slot = Find(keys[k]);
    m_keys[slot] = keys[k];
    if (m_bValues) m_values[slot] = values[k];
  }
}

// To be called for the names that Make will see, before the first Make: a name noted later is
// ignored, and a clash with it would go unnoticed.
void CShortNameMaker::Note(std::string_view name) {
  if (m_bClosed || name.size() >= 256) return;
  m_bNoted = true;
  const ShortNameParts parts = SplitShortName(name);
  if (parts.needsTail || parts.base.find('~') != std::string::npos) ++m_nOthers;
  else m_notes.push_back(CodeOf(parts.base, parts.extension));
}

void CShortNameMaker::CloseNotes() {
  m_bClosed = true;
  std::sort(m_notes.begin(), m_notes.end());
  // Counts the names Make will have to keep: those with a tail or '~', and each member of a group
  // sharing one plain form. Codes 5, 5, 9 add 2 and make 5 contested.
  std::size_t kept = m_nOthers;
  for (std::size_t i = 0; i < m_notes.size();) {
    std::size_t j = i + 1;
    while (j < m_notes.size() && m_notes[j] == m_notes[i]) ++j;
    if (j - i > 1) {
      // Filled in ascending order, as the binary search in Make needs.
      m_contested.push_back(m_notes[i]);
      kept += j - i;
    }
    i = j;
  }
  std::vector<uint64_t>().swap(m_notes);
  m_contested.shrink_to_fit();
  m_taken.Reserve(kept);
}

void CShortNameMaker::Make(std::string_view name, std::string& out) {
  out.clear();
  if (name.size() >= 256) return;
  if (!m_bClosed) CloseNotes();
  const ShortNameParts parts = SplitShortName(name);
  std::string candidate;
  const uint64_t key = CodeOf(parts.base, parts.extension);
  if (!parts.needsTail) {
    candidate = JoinShortName(parts, 0, false);
    const uint64_t code = key;
    // A plain 8.3 form that no other name of the folder gives, and that no
    // made name (they all hold a '~') can be, is free and need not be kept.
    if (m_bNoted && parts.base.find('~') == std::string::npos &&
        !std::binary_search(m_contested.begin(), m_contested.end(), code)) {
      out = std::move(candidate);
      return;
    }
    // The first of several names with this plain form gets it; the later ones fall through to a
    // number.
    const std::size_t slot = m_taken.Find(code);
    if (!m_taken.Has(slot)) {
      m_taken.Put(slot, code, 0);
      out = std::move(candidate);
      return;
    }
  }
  // Numbers below the one kept for this base and extension were all found
  // taken by earlier names, and stay taken.
  const std::size_t keySlot = m_numbers.Find(key);
  uint32_t n = m_numbers.Has(keySlot) ? m_numbers.Value(keySlot) : 1u;
  uint64_t code = 0;
  std::size_t slot = 0;
  // The record must still be asked for each number, since different keys can meet in one
  // candidate: ABCDEF and ABCDEFGH both lead to ABCDEF~1.
  for (; n <= kMaxTailNumber; ++n) {
    candidate = JoinShortName(parts, n, false);
    code = CodeOf(candidate);
    slot = m_taken.Find(code);
    if (!m_taken.Has(slot)) break;
  }
  if (n > kMaxTailNumber) return;
  m_taken.Put(slot, code, 0);
  // keySlot is still good here: the Put above changed m_taken, not m_numbers.
  if (m_numbers.Has(keySlot)) m_numbers.Value(keySlot) = n + 1;
  else m_numbers.Put(keySlot, key, n + 1);
  out = std::move(candidate);
}

}  // namespace platform
