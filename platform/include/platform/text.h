// Text helpers for names and values of the settings and the drive map:
// names compare without regard to (ASCII) case, values lose surrounding
// blanks.
#pragma once

#include <string_view>

namespace platform {

// True when `a` and `b` differ at most in the case of ASCII letters.
bool SameText(std::string_view a, std::string_view b);

// `s` without leading and trailing blanks (space, tab, CR, LF, VT, FF).
std::string_view Trim(std::string_view s);

// True when `text` begins with `prefix` (case aside) and holds more after it.
bool StartsWithText(std::string_view text, std::string_view prefix);

// How many bytes `a` and `b` have alike from their beginning.
std::size_t CommonPrefix(std::string_view a, std::string_view b);

}  // namespace platform
