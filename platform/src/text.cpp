/*
 * Small text helpers that work byte by byte and fold only ASCII letters, whatever the locale.
 */
#include "platform/text.h"

#include <algorithm>

namespace platform {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

bool SameText(std::string_view a, std::string_view b) {
  // Sizes are compared first, as std::equal takes b's length from a.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
  // A text equal to the prefix does not count: something must follow it.
  return text.size() > prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// Case counts here, unlike in SameText.
std::size_t CommonPrefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t k = 0;
  while (k < n && a[k] == b[k]) ++k;
  return k;
}

}  // namespace platform
