/*
 * Builds the byte strings that identify a node in directory records, and measures the records and
 * extents that result from them. The primary builder cuts a name by the room left in a record, the
 * Joliet builder by a character count. The size methods call the same builders with the version
 * included, so a file's ";1" is part of what they measure. Nothing is cached: each call derives
 * the name again from the node.
 */
#include "iso_names.h"
#include "orvo32/names.h"

#include "orvo32/filenode.h"
#include "orvo32/session.h"
#include "platform/charset.h"

#include <algorithm>

namespace orvo32 {
namespace {

constexpr std::size_t kMaxRecord = 254;             // the largest even record length
constexpr std::size_t kMaxJolietCharacters = 64;    // Joliet: identifiers of up to 64 characters

}  // namespace

std::string PrimaryIdentifier(const CFileNode& node, int fileSystemType, bool xa, bool withVersion) {
  if (node.IsRootDirNode()) return std::string(1, '\0');
  std::string name;
  switch (fileSystemType) {
    case kFsLongNames: name = node.m_szLongName; break;
    case kFsIsoNames: name = UpperAscii(node.GetISOFileName()); break;
    default: name = UpperAscii(node.GetShortFileName(0)); break;
  }
  name = platform::SystemToOem(name);
  const bool file = !node.IsDirNode() && withVersion;
  // 33 fixed bytes, the version, the XA field and a possible pad byte must
  // leave room for the name within one record.
  const std::size_t room = kMaxRecord - 33 - (file ? 2 : 0) - (xa ? 14 : 0) - 1;
  if (name.size() > room) name.resize(room);
  if (name.empty()) name = "_";
  if (file) name += ";1";
  return name;
}

std::string JolietIdentifier(const CFileNode& node, bool withVersion, unsigned variant) {
  if (node.IsRootDirNode()) return std::string(1, '\0');
  std::string ucs = platform::SystemToUcs2Be(node.m_szLongName);
  if (variant > 0 || ucs.size() > 2 * kMaxJolietCharacters) {
    // A cut keeps the extension (what follows the last dot, if short); a
    // variant puts "~N" before it.
    std::string ext;
    // Searches backwards through the last 16 characters, so an extension counts if at most 15
    // characters follow the dot.
    for (std::size_t i = ucs.size(); i >= 2 && ucs.size() - i < 2 * 16; i -= 2) {
      if (ucs[i - 2] == 0 && ucs[i - 1] == '.') {
        ext = ucs.substr(i - 2);
        break;
      }
    }
    std::string tail;
    if (variant > 0) {
      for (char c : "~" + std::to_string(variant)) tail += std::string{'\0', c};
    }
    tail += ext;
    // For a 70-character name ending in ".txt" and variant 1, the tail "~1.txt" takes 12 bytes,
    // keep is 116, and 58 characters plus 6 make 64. The second limit in the next line stops a
    // short name from repeating its extension.
    const std::size_t keep = 2 * kMaxJolietCharacters - std::min(tail.size(), 2 * kMaxJolietCharacters);
    ucs = ucs.substr(0, std::min(keep, ucs.size() - ext.size())) + tail;
  }
  if (ucs.size() > 2 * kMaxJolietCharacters) ucs.resize(2 * kMaxJolietCharacters);
  for (std::size_t i = 0; i + 1 < ucs.size(); i += 2) {
    // A nonzero high byte means another character: U+042F has the low byte of '/' but must stay.
    if (ucs[i] != 0) continue;
    switch (ucs[i + 1]) {
      case '*': case '/': case ':': case ';': case '?': case '\\': ucs[i + 1] = '_'; break;
      default: break;
    }
  }
  if (ucs.empty()) ucs = std::string("\0_", 2);
  // The length is explicit because of the embedded zero bytes. An octal escape ends after three
  // digits, so the last part is a zero byte and then '1'.
  if (!node.IsDirNode() && withVersion) ucs += std::string("\0;\0001", 4);
  return ucs;
}

std::string RecordedName(const CFileNode& node) {
  std::string name = platform::Ucs2BeToSystem(JolietIdentifier(node, false, 0));
  if (name.size() > 1 && name.back() == '.') name.pop_back();
  return name;
}

namespace {

// The naming is passed in as a callable, so that both hierarchies share one packing rule.
template <typename NameOf>
uint32_t ExtentSize(const CFileNode& dir, bool xa, NameOf nameOf) {
  uint64_t size = 2 * uint64_t{RecordLength(1, xa)};  // "." and ".."
  for (const CFileNode* child : dir.m_Children) {
    const uint32_t r = RecordLength(nameOf(*child).size(), xa);
    // ECMA-119 6.8.1.1: no record crosses a logical block boundary.
    if (size % 2048 + r > 2048) size = (size + 2047) / 2048 * 2048;
    size += r;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

}  // namespace

uint32_t CFileNode::DirRecordSize(int fileSystemType, bool xa) const {
  return RecordLength(PrimaryIdentifier(*this, fileSystemType, xa).size(), xa);
}

uint32_t CFileNode::LongDirRecordSize(bool xa) const { return RecordLength(JolietIdentifier(*this).size(), xa); }

uint32_t CFileNode::DirDescriptorSize(int fileSystemType, bool xa) const {
  return ExtentSize(*this, xa, [&](const CFileNode& c) { return PrimaryIdentifier(c, fileSystemType, xa); });
}

uint32_t CFileNode::LongDirDescriptorSize(bool xa) const {
  return ExtentSize(*this, xa, [](const CFileNode& c) { return JolietIdentifier(c); });
}

}  // namespace orvo32
