/*
 * Saves a document's node tree as one nested archive and rebuilds the document from it. Saving
 * goes depth first, each node writing its header, its fields and then its child list, and LoadNode
 * reads back in the same order. LoadInto first builds a separate tree and checks it, then resets
 * the document, moves the nodes in and derives the directory list, file list and node count, none
 * of which is archived.
 */
#include "orvo32/tree_archive.h"

#include <algorithm>
#include <memory>
#include <new>

#include "orvo32/doc.h"
#include "platform/archive.h"

namespace orvo32 {
namespace {

constexpr const char* kClassName = "CFileNode";
// The fewest bytes a child takes: a class index (2), the fixed fields
// (4 + 4 empty texts + 2 + 4 + 24 + 8 + 8 + 3) and an empty child list (2).
constexpr std::size_t kMinNodeBytes = 2 + 4 + 4 + 2 + 4 + 24 + 8 + 8 + 3 + 2;

// Fields carry no tags, so their order and widths here are the format itself. ReadFields must
// mirror any change, and kMinNodeBytes, now 61, must still be the size of a node with empty texts
// and no children.
void WriteFields(const CFileNode& n, platform::CArchiveWriter& ar) {
  ar.WriteU32(n.m_nNodeNumber);
  ar.WriteText(n.m_szLongName);
  ar.WriteText(n.m_szShortName);
  ar.WriteText(n.m_szISOName);
  ar.WriteText(n.m_szSourcePath);
  ar.WriteU16(n.m_nSourceDriveType);
  ar.WriteU32(n.m_dwAttributes);
  ar.WriteU64(n.m_ftCreation);
  ar.WriteU64(n.m_ftLastAccess);
  ar.WriteU64(n.m_ftLastWrite);
  ar.WriteU32(n.m_nSizeHigh);
  ar.WriteU32(n.m_nSize);
  ar.WriteU32(n.m_nLBA);
  ar.WriteU32(n.m_nSectors);
  ar.WriteByte(n.m_nPriority);
  ar.WriteByte(n.m_bImported);
  ar.WriteByte(n.m_bReserved);
}

void ReadFields(CFileNode& n, platform::CArchiveReader& ar) {
  n.m_nNodeNumber = ar.ReadU32();
  n.m_szLongName = ar.ReadText();
  n.m_szShortName = ar.ReadText();
  n.m_szISOName = ar.ReadText();
  n.m_szSourcePath = ar.ReadText();
  n.m_nSourceDriveType = ar.ReadU16();
  n.m_dwAttributes = ar.ReadU32();
  n.m_ftCreation = ar.ReadU64();
  n.m_ftLastAccess = ar.ReadU64();
  n.m_ftLastWrite = ar.ReadU64();
  n.m_nSizeHigh = ar.ReadU32();
  n.m_nSize = ar.ReadU32();
  n.m_nLBA = ar.ReadU32();
  n.m_nSectors = ar.ReadU32();
  n.m_nPriority = ar.ReadByte();
  n.m_bImported = ar.ReadByte();
  n.m_bReserved = ar.ReadByte();
  // What is never saved starts cleared.
  n.m_bSelected = n.m_bExpanded = 0;
  // The Joliet extent is not archived either; it starts out equal to the primary one.
  n.m_nJolietLBA = n.m_nLBA;
  n.m_nJolietSectors = n.m_nSectors;
  n.m_nJolietSize = n.m_nSize;
}

}  // namespace

void CTreeArchive::SaveNode(const CFileNode& node, platform::CArchiveWriter& ar) {
  ar.BeginObject(kClassName, kFileNodeSchema);
  WriteFields(node, ar);
  node.m_Children.Serialize(ar);
}

void CFileNode::Serialize(platform::CArchiveWriter& ar) const { CTreeArchive::SaveNode(*this, ar); }

// A node without children still writes a count of 0, which LoadNode relies on to know where the
// node ends.
void CFileNodeList::Serialize(platform::CArchiveWriter& ar) const {
  ar.WriteCount(static_cast<uint32_t>(m_nodes.size()));
  for (const CFileNode* n : m_nodes) CTreeArchive::SaveNode(*n, ar);
}

std::vector<uint8_t> CTreeArchive::Save(const CORVO32Doc& doc) {
  platform::CArchiveWriter ar;
  // The cast is needed only because GetRootNodePtr is not const; SaveNode takes the node as const
  // and changes nothing.
  SaveNode(*const_cast<CORVO32Doc&>(doc).GetRootNodePtr(), ar);
  return ar.Bytes();
}

// Returns a node that the caller owns, or null when it or any node below it could not be read. The
// root is depth 1, and the limit keeps a damaged archive from recursing without end.
CFileNode* CTreeArchive::LoadNode(platform::CArchiveReader& ar, int depth) {
  if (depth > kMaxArchiveDepth) {
    ar.Fail("the tree is nested deeper than 255 levels");
    return nullptr;
  }
  platform::ArchiveReference ref;
  if (!ar.ReadReference(ref, kClassName, kFileNodeSchema)) return nullptr;
  // In a tree each node has one parent, so a null entry or a reference to an earlier object cannot
  // be accepted.
  if (ref.kind != platform::ArchiveReference::kNewObject) {
    ar.Fail("a node is missing or appears twice");
    return nullptr;
  }
  auto node = std::make_unique<CFileNode>();
  ReadFields(*node, ar);
  const uint32_t count = ar.ReadCount(kMinNodeBytes);
  for (uint32_t i = 0; i < count && ar.Ok(); ++i) {
    CFileNode* child = LoadNode(ar, depth + 1);
    if (child == nullptr) return nullptr;
    child->m_pParent = node.get();
    node->m_Children.Append(child);
  }
  // The loop also stops when the reader fails, so a node may be incomplete here and must not be
  // handed out.
  if (!ar.Ok()) return nullptr;
  return node.release();
}

// Turns an allocation failure anywhere in the load into an error code, so callers see no exception
// from it. The text in why is optional.
ErrorCode CTreeArchive::Load(CORVO32Doc& doc, const uint8_t* data, std::size_t size, std::string* why) {
  try {
    return LoadInto(doc, data, size, why);
  } catch (const std::bad_alloc&) {
    if (why) *why = "out of memory";
    return kErrNoMemory;
  }
}

ErrorCode CTreeArchive::LoadInto(CORVO32Doc& doc, const uint8_t* data, std::size_t size, std::string* why) {
  platform::CArchiveReader ar(data, size);
  std::unique_ptr<CFileNode> root(LoadNode(ar, 1));
  if (root && !root->IsDirNode()) ar.Fail("the root is not a directory");
  if (!root || !ar.Ok()) {
    if (why) *why = ar.Ok() ? "damaged tree" : ar.Error();
    return kErrFileIo;
  }

  // Nothing above touches doc, so a damaged archive leaves it as it was. From here on its old
  // contents are replaced.
  doc.InitDoc();
  CFileNode* target = doc.GetRootNodePtr();
  target->CopyContentsFrom(*root);
  target->m_nNodeNumber = root->m_nNodeNumber;
  // The pointers are copied out first because RemoveAll empties the list. The document keeps its
  // own root object, so the children move over and need their parent changed from the temporary
  // root, which is destroyed on return.
  std::vector<CFileNode*> children(root->m_Children.begin(), root->m_Children.end());
  root->m_Children.RemoveAll();
  for (CFileNode* c : children) {
    c->m_pParent = target;
    target->m_Children.Append(c);
  }

  // Walk the loaded tree: child lists get their name indexes, directories
  // the directory list, and directories and written nodes the red-black
  // tree from which the file list comes in node-number order.
  const int mode = doc.ChildNameMode();
  uint32_t highest = 0;
  // Only directories go on this stack. The root is on it for the sake of its children and is not
  // itself entered in the lists or counted in highest.
  std::vector<CFileNode*> pending{target};
  while (!pending.empty()) {
    CFileNode* n = pending.back();
    pending.pop_back();
    n->m_Children.SortByName(mode);
    for (CFileNode* c : n->m_Children) {
      highest = std::max(highest, c->m_nNodeNumber);
      if (c->IsDirNode()) doc.m_DirList.InsertNode(c, kOrderDirList, doc.PrimaryNameMode(), nullptr, 0, nullptr);
      // Files imported from the disc are left out, so they never reach the file list, while
      // imported directories do.
      if (c->IsDirNode() || !c->IsImportFromCD()) doc.m_BTree.Insert(c->m_nNodeNumber, c);
      if (c->IsDirNode()) pending.push_back(c);
    }
  }
  // The tree serves here only to sort by node number, so it is emptied once the file list is
  // filled.
  doc.m_BTree.TraverseTree(doc.m_FileList);
  doc.m_BTree.RemoveAll();
  // This is the highest number below the root, not a tally: nodes 2, 5 and 9 give 9.
  doc.m_nNodeCount = highest;
  return kOk;
}

}  // namespace orvo32
