// The names a node has in the primary and the Joliet directory hierarchy,
// as the bytes written on the disc.
#pragma once

#include <string>

namespace orvo32 {

class CFileNode;

// The primary (ISO 9660) identifier: for file-system type 3 the long name,
// else the ISO name (type 0) or short name (types 1, 2), upper-cased; in the
// OEM code page; ";1" added for a file; cut so that the record stays within
// 255 bytes. The root's is one 00h byte.
std::string PrimaryIdentifier(const CFileNode& node, int fileSystemType, bool xa, bool withVersion = true);

// The Joliet identifier: the long name in UCS-2 big-endian with the
// characters Joliet forbids (* / : ; ? \) as '_', at most 64 characters,
// ";1" added for a file. The root's is one 00h byte. A `variant` above 0
// makes the name distinct from a sibling's that the cut made equal: "~N"
// goes before the extension, within the 64 characters.
std::string JolietIdentifier(const CFileNode& node, bool withVersion = true, unsigned variant = 0);

// The length of a directory record with an identifier of `nameLength`
// bytes (ECMA-119 9.1: 33 bytes, the identifier, a pad byte after an
// identifier of even length, the XA system use of 14 bytes).
inline uint32_t RecordLength(std::size_t nameLength, bool xa) {
  return static_cast<uint32_t>(33 + nameLength + (nameLength % 2 == 0 ? 1 : 0) + (xa ? 14 : 0));
}

}  // namespace orvo32
