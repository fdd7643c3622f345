// 8.3 short names, made the way the disc file tree and the folder scan both
// make them, so that a name shown in a scan is the name written on the disc.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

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

}  // namespace platform
