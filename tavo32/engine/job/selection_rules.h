// The selection test and the excluded-type match on upper-cased system paths,
// shared by the job document and its file-set scan.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavo32::detail {

// ASCII upper case: system paths are compared that way.
std::string Upper(std::string_view s);

// A is a folder-prefix of B when B begins with A (any trailing backslash of A
// removed) and the next character of B is a backslash.
bool IsFolderPrefix(std::string_view a, std::string_view b);

// The selection test over upper-cased entry paths, prepared once for many
// tests.
class CSelectionMatcher {
 public:
  CSelectionMatcher(std::vector<std::string> selected, std::vector<std::string> deselected);
  // `upperPath` is the path already upper-cased.
  int Test(std::string_view upperPath) const;
  // True when one selected entry equals or lies inside another.
  bool Overlaps() const;
  // True when no selected or deselected entry lies inside the folder: every
  // path inside it then tests the same as the folder with a trailing backslash.
  bool HoldsNoEntry(std::string_view upperFolder) const;

 private:
  std::vector<std::string> m_selected;
  std::vector<std::string> m_deselected;
  mutable std::vector<char> m_markS, m_markD;
};

// '*' matches any rest, '?' any one character; letters without case.
bool MatchWildcard(std::string_view pattern, std::string_view text);

// The excluded types made into patterns ("*" + type, upper case) once, for
// matching many paths.
class CExcludedTypes {
 public:
  explicit CExcludedTypes(const std::vector<std::string>& types);
  // True when the file at the upper-cased system path matches one of them.
  bool Matches(std::string_view upperPath) const;

 private:
  struct Pattern {
    std::string folder, base, ext;
  };
  std::vector<Pattern> m_patterns;
};

}  // namespace tavo32::detail
