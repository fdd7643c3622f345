/*
 * Builds DOS-style 8.3 names from long file names. SplitShortName filters and upper-cases the base
 * and extension and decides whether a numbered tail is needed. JoinShortName puts the parts and a
 * number together, and MakeShortName raises that number until the caller's check finds the name
 * free.
 */
#include "platform/shortname.h"

namespace platform {
namespace {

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

ShortNameParts SplitShortName(std::string_view name) {
  ShortNameParts parts;
  std::size_t pos = 0;
  while (pos < name.size() && !IsKept(name[pos])) ++pos;
  const bool skipped = pos > 0;

  // The first dot ends the base: "a.tar.gz" becomes "A.TAR".
  const std::size_t dot = name.find('.', pos);
  const std::string_view base = name.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
  bool dropped = false;
  for (char c : base) {
    if (parts.base.size() == 8) break;
    if (!AppendFiltered(c, parts.base)) dropped = true;
  }
  parts.needsTail = base.size() > 8 || parts.base.empty() || dropped || skipped;
  // Six characters leave room for "~1": "my document.text" is cut to "MY_DOC" and becomes
  // "MY_DOC~1.TEX".
  if (parts.needsTail && parts.base.size() > 6) parts.base.resize(6);

  if (dot != std::string_view::npos) {
    for (char c : name.substr(dot + 1)) {
      if (parts.extension.size() == 3) break;
      AppendFiltered(c, parts.extension);
    }
  }
  return parts;
}

std::string JoinShortName(const ShortNameParts& parts, unsigned number, bool underscoreTail) {
  std::string tail;
  if (number > 0) tail = (underscoreTail ? "_" : "~") + std::to_string(number);
  // The base shrinks as the number grows, as in "MY_DO~10". kMaxTailNumber has seven digits, so
  // the tail is at most 8 long and the subtraction cannot wrap.
  std::string result = parts.base.substr(0, 8 - tail.size()) + tail;
  if (!parts.extension.empty()) result += "." + parts.extension;
  return result;
}

int MakeShortName(std::string_view name, std::string& out, std::size_t outLen,
                  const std::function<bool(const std::string&)>& taken, bool underscoreTail) {
  out.clear();
  // The longest result is 8 + 1 + 3 = 12 characters, and outLen must exceed that.
  if (outLen <= 12 || name == "." || name == ".." || name.size() >= 256) return -1;
  if (name.empty()) return 0;

  const ShortNameParts parts = SplitShortName(name);
  unsigned number = parts.needsTail ? 1 : 0;
  std::string candidate = JoinShortName(parts, number, underscoreTail);
  // The check is optional; calling an empty std::function would throw.
  if (taken) {
    // A name that already carries ~1 goes on with ~2; one without a tail with ~1.
    while (taken(candidate)) {
      // When the numbers run out, `out` stays empty from the clear above.
      if (++number > kMaxTailNumber) return -1;
      candidate = JoinShortName(parts, number, underscoreTail);
    }
  }
  out = std::move(candidate);
  return static_cast<int>(out.size());
}

}  // namespace platform
