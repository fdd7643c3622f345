// Find Files: the files of a loaded set whose names match a pattern.
#include <algorithm>
#include <cctype>

#include "tavo32/restore.h"

namespace tavo32 {
namespace {

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

char Up(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// '*' any run of characters (anywhere in the pattern), '?' any one, letters
// without case. Backtracks only to the last '*', so it is linear for the
// patterns people type.
bool Glob(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || Up(pattern[p]) == Up(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string_view NameOf(std::string_view path) {
  const std::size_t slash = path.find_last_of('\\');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<std::size_t> FindFilesInSet(const RestoreSet& set, const std::string& pattern) {
  const bool wildcard = pattern.find_first_of("*?") != std::string::npos;
  // "NAME.*" also names the files without any extension.
  std::string noExtension;
  if (wildcard && pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0)
    noExtension = pattern.substr(0, pattern.size() - 2);
  const std::string part = Upper(pattern);
  std::vector<std::size_t> found;
  RestoreEntryList::Reader files(set.files);
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    // The name lies in the reader's entry, valid until its next call.
    const std::string_view name = NameOf(files.At(i).path);
    if (name.empty()) continue;
    bool match;
    if (pattern.empty()) {
      match = true;
    } else if (wildcard) {
      match = Glob(pattern, name) ||
              (!noExtension.empty() && name.find('.') == std::string_view::npos && Glob(noExtension, name));
    } else {
      match = Upper(name).find(part) != std::string::npos;
    }
    if (match) found.push_back(i);
  }
  return found;
}

}  // namespace tavo32
