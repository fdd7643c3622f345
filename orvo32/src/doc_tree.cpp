/*
 * Maintains the document's tree of files and directories and the file and directory lists that
 * point into it. The tree owns the nodes and the lists only refer to them, so a node has to leave
 * the lists before it is deleted. New and copied nodes come in through AddFileNode, while a move
 * keeps the node and puts its directories in order again. ImportTree merges the tree of an earlier
 * session into the document's, and DeportSession takes its files out again. Imported files stay
 * out of the file list, a rule that several methods here rely on.
 */
#include <algorithm>
#include <cstdio>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "disc_time.h"
#include "orvo32/doc.h"
#include "orvo32/names.h"
#include "platform/drive_map.h"

namespace orvo32 {
namespace {

constexpr int kMaxIsoLevels = 8;          // ISO 9660 6.8.2.1: eight directory levels
constexpr int kItemFileName = 1062;       // the cancel dialog's file-name text
constexpr int kMsgMaximumLevels = 168;    // "The number of levels ... %1."

// Builds the 17-byte date of a volume descriptor: 16 digits ending in hundredths, here fixed at
// 00, and one binary byte. LocalTime's defaults give "1980010100000000" and the zero byte, which
// is appended separately because snprintf's terminator is not part of the copied text.
std::string DateText(const LocalTime& t) {
  char text[18];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d00", t.year, t.month, t.day, t.hour, t.minute, t.second);
  std::string out(text, 16);
  out.push_back('\0');  // the offset from Greenwich
  return out;
}

// The drive type of a source's root; a node without a source (or with a
// host path) counts as on a fixed disk.
uint16_t SourceDriveType(const std::string& source) {
  const bool lettered = source.size() >= 2 && source[1] == ':' &&
                        ((source[0] >= 'A' && source[0] <= 'Z') || (source[0] >= 'a' && source[0] <= 'z'));
  return lettered ? static_cast<uint16_t>(platform::DriveTypeOf(source)) : kDriveTypeFixed;
}

// Rounds up to whole sectors: 0 bytes take 0, 2048 take 1 and 2049 take 2. A count too large for
// 32 bits is held at the maximum instead of wrapping round.
uint32_t SectorsOf(uint64_t size) { return static_cast<uint32_t>(std::min<uint64_t>((size + 2047) / 2048, UINT32_MAX)); }

// The number of directory levels a subtree adds below its own node.
int SubtreeDirectoryHeight(const CFileNode* node) {
  // Only directories count, so a directory holding nothing but files has height 0, and A with
  // A\B\C below it has height 2. The explicit stack keeps a deep tree from using up the call
  // stack.
  int height = 0;
  std::vector<std::pair<const CFileNode*, int>> pending{{node, 0}};
  while (!pending.empty()) {
    auto [n, depth] = pending.back();
    pending.pop_back();
    height = std::max(height, depth);
    for (const CFileNode* c : n->m_Children) {
      if (c->IsDirNode()) pending.emplace_back(c, depth + 1);
    }
  }
  return height;
}

}  // namespace

CORVO32Doc::CORVO32Doc() : m_pRoot(std::make_unique<CFileNode>()) { InitDoc(); }

CORVO32Doc::~CORVO32Doc() {
  // The lists are emptied while their nodes still exist; m_pRoot is destroyed only after this body
  // has run.
  m_FileList.RemoveAll();
  m_DirList.RemoveAll();
  m_BTree.RemoveAll();
}

int CORVO32Doc::ChildNameMode() const {
  if (m_nFileSystemType == kFsIsoNames) return kNameIso;
  if (m_nFileSystemType == kFsLongNames) return kNameLong;
  return kNameShort;
}

void CORVO32Doc::ResetRoot() {
  // The children go but the root object itself is reused, so pointers to the root stay valid. The
  // lists must be empty by now, as InitDoc and its order of steps ensure.
  m_pRoot->m_Children.RemoveFreeAll();
  CFileNode& root = *m_pRoot;
  root.m_nNodeNumber = 0;
  root.m_szLongName = "\\";
  root.m_szShortName.clear();
  root.m_szISOName.clear();
  root.m_szSourcePath.clear();
  root.m_dwAttributes = 0x91;
  root.m_nSizeHigh = 0;
  root.m_nSize = 2048;
  root.m_nSectors = 1;
  root.m_nLBA = 0;
  root.m_nPriority = 0;
  root.m_bImported = 0;
  root.m_bReserved = 0;
  root.m_pParent = nullptr;
  root.m_ftCreation = root.m_ftLastAccess = root.m_ftLastWrite = NowFileTime();
  root.m_nJolietLBA = 0;
  root.m_nJolietSectors = 1;
  root.m_nJolietSize = 2048;
}

void CORVO32Doc::InitDoc() {
  m_FileList.RemoveAll();
  m_DirList.RemoveAll();
  m_BTree.RemoveAll();
  ResetRoot();
  m_nNodeCount = 0;
  m_bImportedSession = false;
  m_bLongPrimaryNames = false;
  m_nJolietPresent = 0;
  // The root is always in the directory list, and being appended to an empty list it comes first.
  m_DirList.Append(m_pRoot.get());

  m_szSystemID.clear();
  m_szVolumeSetID.clear();
  m_szPublisherID.clear();
  m_szPreparerID.clear();
  // The root's creation time serves for the dates and the volume name, so they agree even if the
  // clock moves on meanwhile.
  const LocalTime now = FileTimeToLocal(m_pRoot->m_ftCreation);
  m_szCreationDate = m_szModificationDate = m_szEffectiveDate = DateText(now);
  // Sixteen '0' characters and a zero byte are ISO 9660's way of saying that no date is given.
  m_szExpirationDate = std::string(16, '0') + '\0';
  char id[16];
  // The default volume name is the time as YYMMDD_HHMM, 11 characters; LocalTime's defaults would
  // give "800101_0000".
  std::snprintf(id, sizeof id, "%02d%02d%02d_%02d%02d", now.year % 100, now.month, now.day, now.hour, now.minute);
  m_szVolumeID = id;
}

void CORVO32Doc::DeleteTree() {
  m_FileList.RemoveAll();
  m_DirList.RemoveAll();
  m_pRoot->m_Children.RemoveFreeAll();
  m_DirList.Append(m_pRoot.get());
}

// The descriptor's volume name field holds 32 characters, so a longer name is cut before it is put
// in upper case.
void CORVO32Doc::SetVolumeID(const std::string& id) { m_szVolumeID = UpperAscii(id.substr(0, 32)); }

void CORVO32Doc::AddToLists(CFileNode* node, bool replaced) {
  if (replaced) m_FileList.Remove(node);  // a replaced node is ordered again, or leaves as imported
  if (!node->IsImportFromCD()) m_FileList.InsertNode(node, kOrderFileList, kNameShort, nullptr, 0, nullptr);
  // A replaced directory may still be in the directory list; the index check keeps it from being
  // entered twice.
  if (node->IsDirNode() && (!replaced || m_DirList.GetIndex(node) < 0)) {
    m_DirList.InsertNode(node, kOrderDirList, PrimaryNameMode(), nullptr, 0, nullptr);
  }
}

// Builds a node from find data, offers it to the parent and returns the node that ends up in the
// tree, which may be an older one whose place it took. A null parent means the root. existing is
// the node being copied, if there is one. Null comes back when a limit is reached, memory runs out
// or the parent refuses the name.
CFileNode* CORVO32Doc::AddFileNode(const FILE_FIND_DATA& fd, const std::string& sourcePath, CFileNode* parent,
                                   const CFileNode* existing, uint8_t priority, ERR_USER_CODE* err) {
  ERR_USER_CODE local;
  if (err == nullptr) err = &local;
  err->nErrCode = 0;
  if (parent == nullptr) parent = m_pRoot.get();
  const bool isDir = (fd.dwFileAttributes & kAttrDirectory) != 0;
  if (m_nNodeCount >= kMaxNodeCount) {
    err->nErrCode = static_cast<int32_t>(kErrTooManyFiles);
    return nullptr;
  }
  // The limit concerns directories alone: a file may still go into a directory of the eighth
  // level.
  if (m_nFileSystemType == kFsIsoNames && isDir && parent->GetLevelNumber() >= kMaxIsoLevels) {
    err->nErrCode = static_cast<int32_t>(kErrDirectoryDepth);
    return nullptr;
  }

  auto* node = new (std::nothrow) CFileNode();
  if (node == nullptr) return nullptr;
  node->m_szLongName = fd.cFileName;
  node->m_szShortName = UpperAscii(fd.cAlternateFileName);
  if (node->m_szShortName.empty() && !IsValidShortName(node->m_szLongName)) {
    // Find data made without an alternate name (any host but the original
    // one): the short name is made here, among the siblings at once.
    std::string made;
    // The name is made against the parent's present children, before the node joins them, so it
    // can avoid the short names already taken there.
    GenShortFileNameAmong(node->m_szLongName, made, 13, &parent->m_Children, node, false);
    node->m_szShortName = made;
  }
  // An empty short name means that the long name serves as both.
  if (node->m_szShortName == node->m_szLongName) node->m_szShortName.clear();
  node->m_szSourcePath = sourcePath;
  node->m_nSourceDriveType = SourceDriveType(sourcePath);
  // Whatever the source says, the entry is marked read-only.
  node->m_dwAttributes = fd.dwFileAttributes | kAttrReadOnly;
  node->m_ftCreation = fd.ftCreationTime;
  node->m_ftLastAccess = fd.ftLastAccessTime;
  node->m_ftLastWrite = fd.ftLastWriteTime;
  node->m_nSizeHigh = fd.nFileSizeHigh;
  node->m_nSize = fd.nFileSizeLow;
  node->m_nLBA = m_nWriteAddress;
  node->m_nPriority = priority;
  node->m_nNodeNumber = m_nNodeCount + 1;
  node->m_nSectors = isDir ? 1 : SectorsOf(node->GetFileSize());
  if (existing != nullptr && existing->IsImportFromCD()) {
    // A copy of a file on the disc is the same data at the same address.
    node->m_nLBA = existing->m_nLBA;
    node->m_nSectors = existing->m_nSectors;
    node->m_bImported = existing->m_bImported;
    node->m_bReserved = existing->m_bReserved;
    // The unit and gap have to come along with the address, or reads of a packet-written file
    // would run into the blocks between its units.
    node->m_nFileUnitSize = existing->m_nFileUnitSize;
    node->m_nInterleaveGap = existing->m_nInterleaveGap;
  }
  // Taken over only after the imported values are in place, so that both directory trees point to
  // the same data.
  node->m_nJolietLBA = node->m_nLBA;
  node->m_nJolietSectors = node->m_nSectors;
  node->m_nJolietSize = node->m_nSize;

  CFileNode* member = nullptr;
  bool replaced = false;
  const ErrorCode rc = parent->AddChild(node, &member, m_nDuplicatePolicy, err, ChildNameMode(), GetDuplicateQuestion(), &replaced);
  CFileNode* inTree = nullptr;
  if (rc == kOk) {
    inTree = node;
    ++m_nNodeCount;
  } else {
    // The new node was not taken in. If an existing member was replaced instead, that member is
    // the result and goes through the same steps; otherwise the tree is unchanged and nothing is
    // returned.
    delete node;
    if (!replaced) return nullptr;
    inTree = member;
  }
  // Track-at-once space is laid out in advance; packet-written files take
  // the address the drive reports when their data is written.
  if (!IsVariablePacket() && !inTree->IsImportFromCD()) m_nWriteAddress += inTree->m_nSectors;
  AddToLists(inTree, replaced);
  return inTree;
}

// Collects the whole subtree first and then filters each list in a single pass. It must run while
// the subtree is still intact, since it finds the nodes through their children.
void CORVO32Doc::RemoveFromLists(CFileNode* subtree) {
  std::unordered_set<const CFileNode*> members{subtree};
  std::vector<const CFileNode*> pending{subtree};
  while (!pending.empty()) {
    const CFileNode* n = pending.back();
    pending.pop_back();
    for (const CFileNode* c : n->m_Children) {
      members.insert(c);
      pending.push_back(c);
    }
  }
  auto in = [&](CFileNode* n) { return members.count(n) != 0; };
  m_FileList.RemoveIf(in);
  m_DirList.RemoveIf(in);
}

// Copies this one node and not its children. Passing the node on as existing lets a copy of an
// imported file share the data already on the disc.
CFileNode* CORVO32Doc::CopyFileNodeInternal(CFileNode* node, CFileNode* target, ERR_USER_CODE* err) {
  if (node == nullptr || target == nullptr || !target->IsDirNode()) return nullptr;
  FILE_FIND_DATA fd;
  fd.dwFileAttributes = node->m_dwAttributes;
  fd.ftCreationTime = node->m_ftCreation;
  fd.ftLastAccessTime = node->m_ftLastAccess;
  fd.ftLastWriteTime = node->m_ftLastWrite;
  fd.nFileSizeHigh = node->m_nSizeHigh;
  fd.nFileSizeLow = node->m_nSize;
  fd.cFileName = node->m_szLongName;
  fd.cAlternateFileName = node->m_szShortName;
  return AddFileNode(fd, node->m_szSourcePath, target, node, 2, err);
}

ErrorCode CORVO32Doc::MoveFileNodeInternal(CFileNode* node, CFileNode* target, ICancelDialog* dialog, ERR_USER_CODE* err) {
  ERR_USER_CODE local;
  if (err == nullptr) err = &local;
  if (dialog && dialog->IsCancel()) return kErrCancelled;
  // Moving the root, into a file, or into the node's own subtree would cut
  // the subtree off the tree.
  if (node == nullptr || target == nullptr || node->IsRootDirNode() || !target->IsDirNode() || node == target ||
      node->IsAncestor(target)) {
    return kErrInvalidParameter;
  }
  if (dialog) dialog->SetItemText(kItemFileName, node->GetFullPathNameA(2));
  if (node->m_pParent == target) return kOk;
  // The node's new level plus the directories below it must fit. With the target at level 6 and
  // two levels below the moved directory, 6 + 1 + 2 = 9 is over 8 and the move is refused before
  // anything changes.
  if (m_nFileSystemType == kFsIsoNames && node->IsDirNode() &&
      target->GetLevelNumber() + 1 + SubtreeDirectoryHeight(node) > kMaxIsoLevels) {
    if (m_Message) m_Message(kMsgMaximumLevels, node->m_szLongName);
    return kErrDirectoryDepth;
  }

  // Remembered now because the node must still be taken out of its old parent's children once the
  // target has accepted it.
  CFileNode* oldParent = node->m_pParent;
  CFileNode* existing = nullptr;
  ErrorCode rc = target->AddMovedChild(node, &existing, err, ChildNameMode(), GetDuplicateQuestion());
  if (rc == kOk) {
    oldParent->m_Children.Remove(node);
    node->m_pParent = target;
    // The paths below the node changed: its directories take their new
    // places in the directory list.
    std::vector<CFileNode*> dirs;
    std::vector<CFileNode*> pending{node};
    while (!pending.empty()) {
      CFileNode* n = pending.back();
      pending.pop_back();
      if (n->IsDirNode()) dirs.push_back(n);
      pending.insert(pending.end(), n->m_Children.begin(), n->m_Children.end());
    }
    std::unordered_set<CFileNode*> moved(dirs.begin(), dirs.end());
    // The moved directories leave the list together before the first is inserted again, so none is
    // sorted against one that still stands at its old place.
    m_DirList.RemoveIf([&](CFileNode* n) { return moved.count(n) != 0; });
    for (CFileNode* d : dirs) m_DirList.InsertNode(d, kOrderDirList, PrimaryNameMode(), nullptr, 0, nullptr);
    return kOk;
  }
  if (existing == nullptr) return rc;
  // Two directories of the same name are merged without replacing either as a whole; a file and a
  // directory never replace each other.
  if (existing->IsDirNode() && node->IsDirNode()) return MoveChildrenInto(node, existing, dialog, err);
  if (existing->IsDirNode() != node->IsDirNode()) return kErrFileExists;

  // The distinction matters to MoveChildrenInto: after a "no" it goes on with the next child,
  // while a cancelled move ends the whole operation.
  switch (err->nUserResponse) {
    case kAnswerYes:
    case kAnswerYesToAll: {
      // Only data still to be recorded takes room in the new session, so an imported file changes
      // nothing here. The minimum keeps the unsigned offset from wrapping below zero.
      if (!existing->IsImportFromCD()) m_nDataOffset -= std::min(m_nDataOffset, existing->m_nSectors);
      existing->DeleteNode(this);
      oldParent->m_Children.Remove(node);
      node->m_pParent = nullptr;
      ERR_USER_CODE again;
      // The place is free now; the moved node takes it.
      if (target->AddChild(node, nullptr, kDupKeepExisting, &again, ChildNameMode()) != kOk) {
        node->DeleteNode(this);
      }
      return kErrDuplicate;
    }
    case kAnswerNo: return kErrAnsweredNo;
    default: return kErrCancelled;
  }
}

ErrorCode CORVO32Doc::MoveChildrenInto(CFileNode* from, CFileNode* into, ICancelDialog* dialog, ERR_USER_CODE* err) {
  // A copy of the child list, because each successful move takes an entry out of the original.
  const std::vector<CFileNode*> children(from->m_Children.begin(), from->m_Children.end());
  for (CFileNode* child : children) {
    if (dialog) dialog->Pump();
    if (MoveFileNodeInternal(child, into, dialog, err) == kErrCancelled) return kErrCancelled;
  }
  // Only an emptied directory goes: children the user chose to keep stay.
  if (from->m_Children.IsEmpty()) from->DeleteNode(this);
  return kOk;
}

// For a subtree that MergeTrees attached in one piece, so its nodes never went through
// AddFileNode. Its directories get their numbers and list entries here; files are passed over, as
// imported files belong in no list.
void CORVO32Doc::NumberNewDirectories(CFileNode* dir) {
  std::vector<CFileNode*> pending{dir};
  while (!pending.empty()) {
    CFileNode* n = pending.back();
    pending.pop_back();
    if (!n->IsDirNode()) continue;
    n->m_nNodeNumber = ++m_nNodeCount;
    m_DirList.InsertNode(n, kOrderDirList, PrimaryNameMode(), nullptr, 0, nullptr);
    m_FileList.InsertNode(n, kOrderFileList, kNameShort, nullptr, 0, nullptr);
    pending.insert(pending.end(), n->m_Children.begin(), n->m_Children.end());
  }
}

ErrorCode CORVO32Doc::MergeTrees(CFileNode* target, CFileNode* source, int policy, ERR_USER_CODE* err) {
  ERR_USER_CODE local;
  if (err == nullptr) err = &local;
  // Pairs of directories still to merge; a stack instead of recursion, as
  // a tree read from a disc may be deep.
  std::vector<std::pair<CFileNode*, CFileNode*>> pending{{target, source}};
  std::vector<CFileNode*> leftOver;
  while (!pending.empty()) {
    CFileNode* into = pending.back().first;
    CFileNode* from = pending.back().second;
    pending.pop_back();
    const std::vector<CFileNode*> children(from->m_Children.begin(), from->m_Children.end());
    // The source directory lets go of its children at once. Deleting it later then cannot take
    // along nodes that have moved into the document's tree.
    from->m_Children.RemoveAll();
    for (CFileNode* child : children) {
      child->m_pParent = nullptr;
      CFileNode* same = into->FindChildNode(child->m_szLongName);
      auto pathOf = [into](const std::string& name) {
        const std::string folder = into->GetFullPathNameA(kNameLong);
        return (folder == "\\" ? folder : folder + "\\") + name;
      };
      if (same != nullptr && same->IsDirNode() && child->IsDirNode()) {
        // The lookup can match a name that is spelled differently. The document's spelling stays,
        // and the clash records which path the disc's directory is now found under.
        if (same->m_szLongName != child->m_szLongName)
          m_ImportClashes.push_back({pathOf(child->m_szLongName), pathOf(same->m_szLongName), true});
        pending.emplace_back(same, child);
        // Its children are still to be merged, so the emptied directory is only noted here and
        // deleted after the loop.
        leftOver.push_back(child);
        continue;
      }
      CFileNode* member = nullptr;
      // A child without a counterpart is taken over with everything below it, so its subtree needs
      // no further pass.
      if (into->AddChild(child, &member, policy, err, ChildNameMode(), GetDuplicateQuestion()) == kOk) {
        if (child->IsDirNode()) NumberNewDirectories(child);
      } else {
        if (same != nullptr) m_ImportClashes.push_back({pathOf(child->m_szLongName), pathOf(same->m_szLongName), false});
        leftOver.push_back(child);
      }
    }
  }
  // Nodes not taken over (their children were moved out or are duplicates).
  for (CFileNode* n : leftOver) delete n;
  return kOk;
}

ErrorCode CORVO32Doc::ImportTree(std::unique_ptr<CFileNode> tree, ERR_USER_CODE* err) {
  if (!tree) return kErrInvalidParameter;
  m_ImportClashes.clear();
  // Where both trees hold the same name, the document's own node wins. The imported root is only a
  // container and is freed when this method returns.
  const ErrorCode rc = MergeTrees(m_pRoot.get(), tree.get(), kDupKeepExisting, err);
  m_bImportedSession = true;
  return rc;
}

int CORVO32Doc::DeportSession() {
  std::vector<CFileNode*> dirs;  // pre-order: parents before children
  std::vector<CFileNode*> pending{m_pRoot.get()};
  while (!pending.empty()) {
    CFileNode* n = pending.back();
    pending.pop_back();
    dirs.push_back(n);
    for (CFileNode* c : n->m_Children) {
      if (c->IsDirNode()) pending.push_back(c);
    }
  }
  // The counts from before the removal tell a directory that loses its last child from one that
  // was empty all along. If A held only an imported file, its count falls from 1 to 0 and A goes;
  // a folder added empty starts at 0 and stays.
  std::unordered_map<const CFileNode*, std::size_t> childrenBefore;
  for (const CFileNode* d : dirs) childrenBefore[d] = d->m_Children.GetCount();

  std::unordered_set<CFileNode*> gone;
  bool removed = false;
  // Going backwards through the pre-order handles children before their parents, so a chain of
  // directories that become empty one after another disappears in one pass.
  for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {  // deepest first
    CFileNode* dir = *it;
    std::vector<CFileNode*> dropped;
    dir->m_Children.RemoveIf([&](CFileNode* c) {
      const bool drop = (!c->IsDirNode() && c->IsImportFromCD()) || gone.count(c) != 0;
      if (drop) dropped.push_back(c);
      return drop;
    });
    for (CFileNode* c : dropped) {
      // Directories are still in the lists at this point, so they are only detached from their
      // parent here and deleted after the lists have been filtered.
      if (!c->IsDirNode()) delete c;  // imported files are in no list
      removed = true;
    }
    if (!dir->IsRootDirNode() && dir->m_Children.IsEmpty() && childrenBefore[dir] > 0) gone.insert(dir);
  }
  if (!gone.empty()) {
    auto in = [&](CFileNode* n) { return gone.count(n) != 0; };
    m_DirList.RemoveIf(in);
    m_FileList.RemoveIf(in);
    // These directories have no children left, so the order of deletion does not matter.
    for (CFileNode* d : gone) delete d;
  }
  m_bImportedSession = false;
  return removed ? 1 : 0;
}

}  // namespace orvo32
