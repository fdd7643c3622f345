// The disc file tree: one CFileNode per file or directory of the session
// being written and of the sessions imported from the disc.
//
// A node carries the three names a file has on the disc: its long name (the
// Joliet name), its generated 8.3 short name and an explicitly set ISO 9660
// name. A directory owns its children through its child list, which is kept
// in name order; the document's file and directory lists hold the same nodes
// without owning them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvo32/errors.h"

namespace platform {
class CArchiveWriter;
}

namespace orvo32 {

class CFileNode;
class CORVO32Doc;

inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrHidden = 0x02;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;
inline constexpr uint32_t kAttrNormal = 0x80;
inline constexpr uint16_t kDriveTypeFixed = 3;

// Which of a node's names a comparison or a path uses.
enum NameMode : int {
  kNameIso = 0,     // GetISOFileName
  kNameShort = 1,   // GetShortFileName(0)
  kNameShort2 = 2,  // the same as 1
  kNameLong = 3,    // the long name
};

// Insertion orders of CFileNodeList::InsertNode.
enum InsertOrder : int {
  kOrderName = 1,      // a directory's children: by name
  kOrderDirList = 2,   // the document's directory list: level, then path
  kOrderFileList = 3,  // the document's file list: priority, then node number
  kOrderNumber = 9,    // node number
};

// What to do with a file whose long name a sibling already has.
enum DuplicatePolicy : int {
  kDupReplaceIfNewer = 0,
  kDupKeepExisting = 1,
  kDupReplace = 2,
  kDupAsk = 3,
};

// The find data of one file, as a folder scan delivers it.
struct FILE_FIND_DATA {
  uint32_t dwFileAttributes = 0;
  uint64_t ftCreationTime = 0;  // 100 ns ticks since 1601-01-01 UTC
  uint64_t ftLastAccessTime = 0;
  uint64_t ftLastWriteTime = 0;
  uint32_t nFileSizeHigh = 0;
  uint32_t nFileSizeLow = 0;
  std::string cFileName;           // the long name
  std::string cAlternateFileName;  // the 8.3 name, empty when the long name is one
};

// Asked for a duplicate under policy 3: returns kAnswerYes, kAnswerYesToAll,
// kAnswerNo or kAnswerCancel. Without one, policy 3 keeps the existing node
// and answers No.
using DuplicateQuestion = std::function<uint32_t(const CFileNode& existing, const CFileNode& incoming)>;

struct CChildIndex;

// An ordered list of node pointers. A directory's child list owns its nodes
// (RemoveFreeAll deletes them); the document's lists do not.
class CFileNodeList {
 public:
  CFileNodeList();
  ~CFileNodeList();
  CFileNodeList(const CFileNodeList&) = delete;
  CFileNodeList& operator=(const CFileNodeList&) = delete;

  std::size_t GetCount() const { return m_nodes.size(); }
  bool IsEmpty() const { return m_nodes.empty(); }
  CFileNode* GetAt(std::size_t i) const { return m_nodes[i]; }
  auto begin() const { return m_nodes.begin(); }
  auto end() const { return m_nodes.end(); }
  const std::vector<CFileNode*>& Nodes() const { return m_nodes; }

  // Inserts `node` by `order` (see InsertOrder). For kOrderName the name
  // mode chooses the key, a clashing short name is made again among the
  // members, and a member with the same long name (ignoring case) makes the
  // insertion a duplicate: code 4, `*existing` set to the member, and the
  // node inserted never; `policy` decides whether the member takes over the
  // node's contents (`ask` answers policy 3). Returns 0 when inserted.
  ErrorCode InsertNode(CFileNode* node, int order, int nameMode, CFileNode** existing, int policy,
                       ERR_USER_CODE* err, const DuplicateQuestion* ask = nullptr, bool* replaced = nullptr);
  // Inserts by name like InsertNode, but a duplicate is always decided by
  // asking (no question: No). The answer is left in err->nUserResponse.
  ErrorCode InsertMovedNode(CFileNode* node, int nameMode, CFileNode** existing, ERR_USER_CODE* err,
                            const DuplicateQuestion* ask);
  // Appends without ordering (nodes read from a disc, already in disc order).
  void Append(CFileNode* node);
  // Sorts a child list by its key (after appending).
  void SortByName(int nameMode);

  // Takes `node` out of the list (not deleted); false when it is not there.
  bool Remove(CFileNode* node);
  // Takes every node for which `pred` holds out of the list in one pass.
  void RemoveIf(const std::function<bool(CFileNode*)>& pred);
  void RemoveAll();
  // Removes and deletes every node.
  void RemoveFreeAll();

  // The node at `path` below the list's members ("a\b", case-insensitive on
  // long names), or null.
  CFileNode* FindNode(const std::string& path) const;
  // The member with this long name, ignoring case, or null.
  CFileNode* FindByLongName(const std::string& name) const;
  // True when a member other than `self` has `shortName` as its short name
  // (case-sensitive).
  bool IsShortNameTaken(const std::string& shortName, const CFileNode* self) const;
  int GetIndex(const CFileNode* node) const;
  uint32_t GetDirCount() const;
  uint32_t GetFileCount() const;
  uint32_t GetPriorityCount(uint8_t priority) const;
  uint64_t GetLargestRemovableFileSize() const;
  void SetParent(CFileNode* parent);
  // Writes the count and the member nodes with their subtrees (see
  // tree_archive.h; loading goes through CTreeArchive::Load).
  void Serialize(platform::CArchiveWriter& ar) const;

  // Called by a member whose names are about to change / have changed, so
  // that the name indexes and the order follow.
  void BeforeRename(CFileNode* node);
  void AfterRename(CFileNode* node);

  // The first number worth trying for a numeric tail of `stem` (the tail
  // search restarts there), and the number found free.
  unsigned TailHint(const std::string& stem) const;
  void SetTailHint(const std::string& stem, unsigned number) const;

 private:
  void IndexAdd(CFileNode* node);
  void IndexRemove(CFileNode* node);
  std::size_t FindInsertPosition(const CFileNode* node, int order, int nameMode) const;
  ErrorCode HandleDuplicate(CFileNode* node, CFileNode* member, int policy, ERR_USER_CODE* err,
                            const DuplicateQuestion* ask, bool* replaced);
  ErrorCode InsertByName(CFileNode* node, int nameMode, CFileNode** existing, int policy, ERR_USER_CODE* err,
                         const DuplicateQuestion* ask, bool moved, bool* replaced);

  std::vector<CFileNode*> m_nodes;
  std::unique_ptr<CChildIndex> m_pIndex;  // child lists only
  int m_nNameMode = -1;                   // the key of a child list
};

class CFileNode {
 public:
  CFileNode();
  ~CFileNode();  // deletes the children
  CFileNode(const CFileNode&) = delete;
  CFileNode& operator=(const CFileNode&) = delete;

  // Sets the long name, empties the ISO name and makes the short name again
  // among the parent's children.
  void SetFileName(const std::string& name);
  // 1: the ISO name; 0: the short name, or the long name in upper case when
  // no short name was needed.
  std::string GetShortFileName(int iso) const;
  // The ISO name, else the short name, else the long name in upper case.
  std::string GetISOFileName() const;
  // The name a comparison or path in `nameMode` uses.
  std::string GetNameByMode(int nameMode) const;
  // The path from the root ("\" for the root, "\A\B" below it).
  std::string GetFullPathNameA(int nameMode) const;
  int GetLevelNumber() const;

  bool IsDirNode() const { return (m_dwAttributes & kAttrDirectory) != 0; }
  bool IsRootDirNode() const { return m_pParent == nullptr; }
  bool IsImportFromCD() const { return m_bImported != 0; }
  bool IsAncestor(const CFileNode* node) const;  // this node lies above `node`

  CFileNode* FindChildNode(const std::string& name) const;
  CFileNode* FindNode(const std::string& path) const;
  bool HasChildNamed(const std::string& name) const { return FindChildNode(name) != nullptr; }

  // Inserts `child` among the children by name (the child's parent becomes
  // this node on success). See CFileNodeList::InsertNode.
  ErrorCode AddChild(CFileNode* child, CFileNode** existing, int policy, ERR_USER_CODE* err,
                     int nameMode = kNameShort, const DuplicateQuestion* ask = nullptr, bool* replaced = nullptr);
  ErrorCode AddMovedChild(CFileNode* child, CFileNode** existing, ERR_USER_CODE* err, int nameMode,
                          const DuplicateQuestion* ask);
  // Takes `child` out of the children (not deleted).
  bool DeleteChild(CFileNode* child);
  // Deletes this node's subtree after taking its nodes out of the document's
  // lists and out of the parent's children. The node is gone afterwards.
  void DeleteNode(CORVO32Doc* doc);

  // A sibling (other than this node) with the same ISO name (mode 0), short
  // name (1) or long name (other), ignoring case.
  bool CheckDupFileName(const CFileNode* node, int mode) const;
  bool IsShortFileNameExist(const std::string& name, const CFileNode* self, int mode) const;

  uint32_t GetTotalFiles() const;
  uint32_t GetTotalDirs() const;
  uint64_t GetTotalFileSize() const;
  uint64_t GetFileSize() const { return (uint64_t{m_nSizeHigh} << 32) | m_nSize; }

  // Sizes in the ISO 9660 layout (see iso_layout.h).
  uint32_t DirRecordSize(int fileSystemType, bool xa) const;
  uint32_t LongDirRecordSize(bool xa) const;
  uint32_t DirDescriptorSize(int fileSystemType, bool xa) const;
  uint32_t LongDirDescriptorSize(bool xa) const;

  // Reads the source file's times, attributes (01h added) and size again;
  // its sectors and Joliet copies follow. 0, 24 when the source is gone, 200
  // when the node has no source.
  ErrorCode UpdateFileInfo();
  // Writes the node and its subtree as one archive object (tree_archive.h).
  void Serialize(platform::CArchiveWriter& ar) const;

  // Copies everything a replacing duplicate brings (names, source, times,
  // attributes, size, address, priority, imported flag).
  void CopyContentsFrom(const CFileNode& other);

  uint32_t m_nNodeNumber = 0;
  std::string m_szLongName;
  std::string m_szShortName;
  std::string m_szISOName;
  std::string m_szSourcePath;
  uint16_t m_nSourceDriveType = kDriveTypeFixed;
  uint64_t m_ftCreation = 0;
  uint64_t m_ftLastAccess = 0;
  uint64_t m_ftLastWrite = 0;
  uint32_t m_dwAttributes = kAttrReadOnly;
  uint32_t m_nSizeHigh = 0;
  uint32_t m_nSize = 0;
  uint32_t m_nLBA = 0;
  uint32_t m_nSectors = 0;
  uint8_t m_nPriority = 2;
  uint8_t m_bImported = 0;
  uint8_t m_bReserved = 0;
  CFileNode* m_pParent = nullptr;
  CFileNodeList m_Children;
  uint32_t m_nDirNumber = 0;
  uint32_t m_nJolietLBA = 0;
  uint32_t m_nJolietSectors = 0;
  uint32_t m_nJolietSize = 0;
  uint32_t m_nReadPosition = 0;  // the current position of a file opened for reading
  // How a file read from a disc lies there (ECMA-119 9.1.6, 9.1.7): units of
  // this many blocks separated by gaps of this many; 0 for contiguous data.
  // Not saved with the node.
  uint8_t m_nFileUnitSize = 0;
  uint8_t m_nInterleaveGap = 0;
  // Recorded as one contiguous track (track-at-once) in a session that
  // otherwise writes variable packets: its record declares no interleaving.
  bool m_bContiguous = false;
  // Set while the parent's name indexes count this node's names.
  bool m_bIndexed = false;
  uint32_t m_bSelected = 0;
  uint32_t m_bExpanded = 0;
  std::string m_szImageFile;
  uint32_t m_nImageGroup = 0;
};

// Upper-cases the ASCII letters of a name (names compare without regard to
// case this way).
std::string UpperAscii(const std::string& text);

// Orders two names of the given mode. ISO names (modes 0 to 2) follow
// ECMA-119 9.3: the name parts, the shorter padded with blanks, then the
// extensions the same way; long names compare byte by byte. Returns <0, 0, >0.
int CompareNames(const std::string& a, const std::string& b, int nameMode);

}  // namespace orvo32
