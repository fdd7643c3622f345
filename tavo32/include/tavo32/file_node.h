// The node of the main program's selection tree, file set, restore trees
// and catalogs, and its owning child list; with their archive serialisation
// (class "CFileNode", schema 2; the list as a count and object references).
#pragma once

#include "platform/archive.h"
#include "platform/archive_state.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
struct FindData;
}

namespace tavo32 {

class CFileNode;

// An ordered list of owned nodes. Destroying the list deletes its nodes.
class CFileNodeList {
 public:
  CFileNodeList();
  ~CFileNodeList();
  CFileNodeList(CFileNodeList&&) noexcept;
  CFileNodeList& operator=(CFileNodeList&&) noexcept;

  std::size_t GetCount() const { return m_nodes.size(); }
  bool IsEmpty() const { return m_nodes.empty(); }
  CFileNode& operator[](std::size_t i) const { return *m_nodes[i]; }
  // Appends `node` (taking it over) and returns it.
  CFileNode& AddTail(std::unique_ptr<CFileNode> node);
  void RemoveAll() { m_nodes.clear(); }
  // Removes (and deletes) the node at `i`.
  void RemoveAt(std::size_t i);
  // Removes every node for which `drop` is true.
  template <typename F>
  void RemoveIf(F drop) {
    std::erase_if(m_nodes, [&](const std::unique_ptr<CFileNode>& n) { return drop(*n); });
  }

  auto begin() const { return m_nodes.begin(); }
  auto end() const { return m_nodes.end(); }

  // The class library's list serialisation: the count, then each node as an
  // object reference followed by its data.
  void Serialize(platform::CArchiveWriter& ar) const;
  // Loads a list written by Serialize; sets each node's parent to `parent`.
  // `depth` is how deep this list lies in a tree (hostile input cannot nest
  // without bound). False on a fault, recorded in `ar`.
  bool Load(platform::CArchiveReader& ar, CFileNode* parent, int depth = 0);
  // Reads a list written by Serialize without keeping it: `counted` gets the
  // list's count first, then `each` every node as it is read (with its
  // children, its parent null); `each` may take the node over. The checks
  // and faults are Load's. False on a fault, recorded in `ar`.
  static bool ReadEach(platform::CArchiveReader& ar, const std::function<void(uint32_t count)>& counted,
                       const std::function<void(std::unique_ptr<CFileNode>& node)>& each, int depth = 0);

 private:
  std::vector<std::unique_ptr<CFileNode>> m_nodes;
};

class CFileNode {
 public:
  static constexpr const char* kClassName = "CFileNode";
  static constexpr uint16_t kSchema = 2;
  // Deepest tree the loader accepts (system paths hold at most 130 names).
  static constexpr int kMaxDepth = 200;

  uint32_t m_nReserved = 0;
  std::string m_strName;       // the long name
  std::string m_strShortName;  // the 8.3 name, upper case
  std::string m_strExtra;
  std::string m_strPath;       // the full system path ("C:\Data\a.txt")
  uint32_t m_nDriveType = 3;   // the drive type of the path's drive; stored as 16 bits
  uint32_t m_bDone = 0;        // backed up (file set); scratch mark (selection lists)
  uint8_t m_nDisc = 232;       // the disc holding the file's last part
  uint8_t m_nPart = 0;         // the file's part number on that disc
  uint32_t m_nTotalStored = 0; // stored bytes over all parts of a file that spans discs
  uint64_t m_ftCreation = 0;
  uint64_t m_ftAccess = 0;
  uint64_t m_ftWrite = 0;
  uint32_t m_dwAttributes = 0;
  uint32_t m_nSizeHigh = 0;
  uint32_t m_nSizeLow = 0;
  uint32_t m_nReserved2 = 0;
  uint32_t m_nStored = 0;      // stored bytes of the part on m_nDisc
  uint32_t m_nStart = 0;       // where that part starts
  uint32_t m_nDirNumber = 0;
  uint32_t m_nFileNumber = 0;
  uint32_t m_nIcon = 3;        // 3 unknown; 0xFFFFFFFF a registry file
  uint32_t m_nKind = 1;        // restore trees: 2 floppy, 3 other drive, 4 network, 1 other
  uint32_t m_nTag = 0;
  uint32_t m_nTag2 = 0;
  uint8_t m_nState = 2;
  uint8_t m_nState2 = 0;
  uint32_t m_nCreateArg = 0;   // not stored; 0 after loading
  // Not stored: the status the file set's scan read the file with (zero
  // when none was read), which the archive bit is cleared with after a backup.
  platform::FileStamp m_stamp;
  CFileNodeList m_children;
  uint32_t m_nSpare = 0;
  CFileNode* m_pParent = nullptr;

  uint64_t GetSize() const { return static_cast<uint64_t>(m_nSizeHigh) << 32 | m_nSizeLow; }
  void SetSize(uint64_t size) {
    m_nSizeHigh = static_cast<uint32_t>(size >> 32);
    m_nSizeLow = static_cast<uint32_t>(size);
  }
  bool IsDirectory() const { return (m_dwAttributes & 0x10) != 0; }
  // A node of what a folder listing found at `path`: names, attributes,
  // times, size and status from `find`; drive type and tag as given.
  static std::unique_ptr<CFileNode> FromFound(std::string path, platform::FindData find, uint32_t driveType,
                                              uint32_t tag);

  // The node's own data, in the job file's field order (without the reference).
  void Serialize(platform::CArchiveWriter& ar) const;
  bool Load(platform::CArchiveReader& ar, int depth);

  // True when every stored field (and the children's) is the same.
  bool SameStoredFields(const CFileNode& other) const;
};

}  // namespace tavo32
