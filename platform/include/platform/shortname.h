// 8.3 short names, made the way the disc file tree and the folder scan both
// make them, so that a name shown in a scan is the name written on the disc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The pieces of a short name before any sibling is looked at.
struct ShortNameParts {
  std::string base;       // up to 8 characters, upper case
  std::string extension;  // up to 3 characters, upper case, without the dot
  bool needsTail = false; // the name lost characters: a numeric tail is due
};

// Splits a long name into the pieces above. Characters other than letters,
// digits and ! # $ % & ' ( ) - ^ _ ` { } ~ @ are skipped at the start and
// dropped elsewhere; a blank becomes '_'. The extension is what follows the
// first dot.
ShortNameParts SplitShortName(std::string_view name);

// Joins base, tail ("~N", or "_N" with underscoreTail; none for number 0) and
// extension, cutting the base so that base and tail fit in 8 characters.
std::string JoinShortName(const ShortNameParts& parts, unsigned number, bool underscoreTail);

// Makes the short name of `name`. `taken` tells whether a sibling already
// has a candidate (compared case-sensitively); pass an empty function for a
// name without siblings. Returns the length of the name made, 0 for an empty
// name, -1 on failure (output length of 12 or less, "." or "..", a name of
// 256 characters or more, or no free number up to 9,999,999). `out` is empty
// on failure.
int MakeShortName(std::string_view name, std::string& out, std::size_t outLen,
                  const std::function<bool(const std::string&)>& taken, bool underscoreTail);

// The short names of one folder's entries, each made among those made
// before it, as MakeShortName makes them one by one (no underscore tail,
// nothing for a name of 256 characters or more), holding only what a clash
// check needs: a short name is kept as a 64-bit code, and one that can be
// asked for again (a name with a '~', or a plain 8.3 form that more than one
// of the folder's names give) is kept at all. `Note` every name that may be
// made, before the first `Make`; without notes every short name is kept.
class CShortNameMaker {
 public:
  CShortNameMaker();
  ~CShortNameMaker();
  CShortNameMaker(CShortNameMaker&&) noexcept;
  CShortNameMaker& operator=(CShortNameMaker&&) noexcept;

  void Note(std::string_view name);
  // The short name of `name` among those made so far (empty when none can be made).
  void Make(std::string_view name, std::string& out);

 private:
  // An open table of codes (0 is the empty slot), each with a number.
  class CCodeTable {
   public:
    explicit CCodeTable(bool withValues) : m_bValues(withValues) {}
    void Reserve(std::size_t count);
    // The slot of `code`: its own, or the empty one where it would go.
    std::size_t Find(uint64_t code) const;
    bool Has(std::size_t slot) const { return !m_keys.empty() && m_keys[slot] != 0; }
    uint32_t& Value(std::size_t slot) { return m_values[slot]; }
    // Puts `code` in the empty slot that Find gave; returns its slot.
    void Put(std::size_t slot, uint64_t code, uint32_t value);

   private:
    void Rehash(std::size_t size);
    std::vector<uint64_t> m_keys;
    std::vector<uint32_t> m_values;
    std::size_t m_nCount = 0;
    bool m_bValues;
  };
  void CloseNotes();

  std::vector<uint64_t> m_notes;      // codes of the plain 8.3 forms noted, until the first Make
  std::vector<uint64_t> m_contested;  // sorted: plain forms that more than one name gives
  std::size_t m_nOthers = 0;          // names noted whose short name may be kept
  bool m_bNoted = false, m_bClosed = false;
  CCodeTable m_taken{false};   // short names that can be asked for again
  CCodeTable m_numbers{true};  // per base and extension: the next number to try
};

}  // namespace platform
