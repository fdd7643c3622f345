// The disc file tree in the class library's archive format (see
// platform/archive.h): each node is a "CFileNode" object of schema 2 holding,
// little-endian, its node number (32 bits); long, short and ISO name and
// source path (texts); source drive type (16 bits); attributes (32 bits);
// creation, last access and last write time (each low, then high 32 bits);
// size high and size (32 bits each); LBA and sectors (32 bits each);
// priority, imported and reserved flag (one byte each); then its child list:
// a count and that many node objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orvo32/errors.h"

namespace platform {
class CArchiveWriter;
class CArchiveReader;
}  // namespace platform

namespace orvo32 {

class CFileNode;
class CORVO32Doc;

inline constexpr uint16_t kFileNodeSchema = 2;
inline constexpr int kMaxArchiveDepth = 255;  // levels accepted when loading

class CTreeArchive {
 public:
  // Writes `node` and its subtree as one object.
  static void SaveNode(const CFileNode& node, platform::CArchiveWriter& ar);
  // The document's whole tree, from the root.
  static std::vector<uint8_t> Save(const CORVO32Doc& doc);
  // Replaces the document's tree by the saved one: directories go into the
  // directory list, the file list is rebuilt in node-number order and the
  // node count follows the highest number. A damaged archive gives 12 with
  // `why` saying what was wrong, and leaves the document as it was.
  static ErrorCode Load(CORVO32Doc& doc, const uint8_t* data, std::size_t size, std::string* why = nullptr);

 private:
  static ErrorCode LoadInto(CORVO32Doc& doc, const uint8_t* data, std::size_t size, std::string* why);
  static CFileNode* LoadNode(platform::CArchiveReader& ar, int depth);
};

}  // namespace orvo32
