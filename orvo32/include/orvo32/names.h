// Name helpers of the disc file tree: 8.3 short names made among a
// directory's children, and paths shortened for display.
#pragma once

#include <cstddef>
#include <string>

namespace orvo32 {

class CFileNode;
class CFileNodeList;

// Makes the 8.3 short name of `name` into `out` (see platform/shortname.h for
// the rules). With `parent`, the name is made unique among its children other
// than `self` by a numeric tail ("~N", or "_N" with `underscoreTail`). Returns
// the length of the name made, 0 for an empty name, -1 on failure (`outLen`
// of 12 or less, "." or "..", 256 characters or more, no free number up to
// 9,999,999); `out` is empty on failure.
int GenShortFileName(const std::string& name, std::string& out, std::size_t outLen, const CFileNode* parent,
                     const CFileNode* self, bool underscoreTail);

// The same among the members of `siblings` (may be null).
int GenShortFileNameAmong(const std::string& name, std::string& out, std::size_t outLen,
                          const CFileNodeList* siblings, const CFileNode* self, bool underscoreTail);

// True when `name` is itself a valid upper-case 8.3 name (it needs no short
// name of its own).
bool IsValidShortName(const std::string& name);

// The name under which a session records `node` and a reader gives it back:
// the Joliet name (characters Joliet cannot hold become "_", a name longer
// than 64 characters is cut keeping its extension) without the version and
// without a trailing dot (ECMA-119 7.5.1). A numbered variant that two equal
// results in one folder would get is not included.
std::string RecordedName(const CFileNode& node);

// Shortens a path for display to about `maxLength` characters by replacing
// leading components after the first backslash with "..\". A path that fits,
// or that has no backslash, is returned unchanged.
std::string MakeLimitLengthFileName(const std::string& path, std::size_t maxLength);

}  // namespace orvo32
