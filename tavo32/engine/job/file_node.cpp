/*
 * Writes file nodes to an archive, loads them back, compares them, and makes them from the find
 * data of a scan. A list is stored as a count followed by its nodes, and each node ends with its
 * own child list, so the Serialize methods of list and node call each other down the tree. Loading
 * goes the same way through ReadEach, which hands over one finished node at a time, and
 * CFileNode::Load. Both sides must keep the same field order.
 */
#include "tavo32/file_node.h"

#include "platform/charset.h"
#include "platform/file_status.h"

namespace tavo32 {
namespace {

// The fewest bytes one node of a list can take in a file: a class tag (2)
// and the fixed fields with empty texts and no children (88).
constexpr std::size_t kMinNodeBytes = 90;

}  // namespace

// Defaulted here, where CFileNode is a complete type: m_nodes deletes its nodes through
// unique_ptr, which needs that.
CFileNodeList::CFileNodeList() = default;
CFileNodeList::~CFileNodeList() = default;
CFileNodeList::CFileNodeList(CFileNodeList&&) noexcept = default;
CFileNodeList& CFileNodeList::operator=(CFileNodeList&&) noexcept = default;

// The node must not be null, as the result refers to it. That reference stays good while the list
// grows, because only the pointers move. The parent is not set here.
CFileNode& CFileNodeList::AddTail(std::unique_ptr<CFileNode> node) {
  m_nodes.push_back(std::move(node));
  return *m_nodes.back();
}

// Destroys the node with its children and moves later indices down by one; `i` must be below the
// count.
void CFileNodeList::RemoveAt(std::size_t i) { m_nodes.erase(m_nodes.begin() + static_cast<long>(i)); }

// Writes every node, whether marked done or not.
void CFileNodeList::Serialize(platform::CArchiveWriter& ar) const {
  ar.WriteCount(static_cast<uint32_t>(m_nodes.size()));
  for (const auto& n : m_nodes) {
    ar.BeginObject(CFileNode::kClassName, CFileNode::kSchema);
    n->Serialize(ar);
  }
}

bool CFileNodeList::ReadEach(platform::CArchiveReader& ar, const std::function<void(uint32_t)>& counted,
                             const std::function<void(std::unique_ptr<CFileNode>&)>& each, int depth) {
  // Each level of children recurses through here, so the limit keeps the contents of a file from
  // deciding how deep the stack goes.
  if (depth > CFileNode::kMaxDepth) {
    ar.Fail("a tree deeper than " + std::to_string(CFileNode::kMaxDepth) + " levels");
    return false;
  }
  // The least size of a node goes along with the request: 900 bytes, for example, cannot hold more
  // than 10 nodes.
  const uint32_t count = ar.ReadCount(kMinNodeBytes);
  if (!ar.Ok()) return false;
  if (counted) counted(count);
  std::unique_ptr<CFileNode> node;
  for (uint32_t i = 0; i < count && ar.Ok(); ++i) {
    platform::ArchiveReference ref;
    if (!ar.ReadReference(ref, CFileNode::kClassName, CFileNode::kSchema)) break;
    // Each node has one owner in the tree, so an empty entry or a reference back to an earlier
    // node fails the whole read.
    if (ref.kind != platform::ArchiveReference::kNewObject) {
      ar.Fail(ref.kind == platform::ArchiveReference::kNull ? "an empty entry in a node list"
                                                            : "a node that appears twice");
      break;
    }
    // A node the caller did not take is read over again, from its defaults.
    if (node) *node = CFileNode();
    else node = std::make_unique<CFileNode>();
    if (!node->Load(ar, depth)) break;
    // Called only once the node and its whole subtree are loaded. The callback may move the node
    // away or leave it to be reused.
    each(node);
  }
  return ar.Ok();
}

bool CFileNodeList::Load(platform::CArchiveReader& ar, CFileNode* parent, int depth) {
  m_nodes.clear();
  ReadEach(ar, nullptr, [&](std::unique_ptr<CFileNode>& node) {
    // The address given as parent stays right when the parent's unique_ptr is moved into its own
    // list later, since the node itself does not move.
    node->m_pParent = parent;
    m_nodes.push_back(std::move(node));
  }, depth);
  // A failed load leaves no partial list behind.
  if (!ar.Ok()) m_nodes.clear();
  return ar.Ok();
}

// The numeric fields take 82 bytes; with four empty texts at one byte each and a two-byte child
// count, that makes the 88 counted in kMinNodeBytes.
void CFileNode::Serialize(platform::CArchiveWriter& ar) const {
  ar.WriteU32(m_nReserved);
  ar.WriteText(m_strName);
  ar.WriteText(m_strShortName);
  ar.WriteText(m_strExtra);
  ar.WriteText(m_strPath);
  // Only the low 16 bits are stored: 65,539 would come back as 3.
  ar.WriteU16(static_cast<uint16_t>(m_nDriveType));
  ar.WriteU32(m_dwAttributes);
  ar.WriteU64(m_ftCreation);
  ar.WriteU64(m_ftAccess);
  ar.WriteU64(m_ftWrite);
  ar.WriteU32(m_nSizeHigh);
  ar.WriteU32(m_nSizeLow);
  ar.WriteU32(m_nReserved2);
  ar.WriteU32(m_nStored);
  ar.WriteU32(m_nDirNumber);
  ar.WriteU32(m_nFileNumber);
  ar.WriteByte(m_nDisc);
  ar.WriteByte(m_nPart);
  ar.WriteU32(m_nTotalStored);
  ar.WriteU32(m_nStart);
  ar.WriteU32(m_nIcon);
  ar.WriteU32(m_nTag);
  ar.WriteU32(m_nTag2);
  ar.WriteByte(m_nState);
  ar.WriteByte(m_nState2);
  m_children.Serialize(ar);
}

bool CFileNode::Load(platform::CArchiveReader& ar, int depth) {
  m_nReserved = ar.ReadU32();
  // Texts written by the Windows version are Windows-1252; ours are UTF-8.
  m_strName = platform::ToSystemText(ar.ReadText());
  m_strShortName = platform::ToSystemText(ar.ReadText());
  m_strExtra = platform::ToSystemText(ar.ReadText());
  m_strPath = platform::ToSystemText(ar.ReadText());
  m_nDriveType = ar.ReadU16();
  m_dwAttributes = ar.ReadU32();
  m_ftCreation = ar.ReadU64();
  m_ftAccess = ar.ReadU64();
  m_ftWrite = ar.ReadU64();
  m_nSizeHigh = ar.ReadU32();
  m_nSizeLow = ar.ReadU32();
  m_nReserved2 = ar.ReadU32();
  m_nStored = ar.ReadU32();
  m_nDirNumber = ar.ReadU32();
  m_nFileNumber = ar.ReadU32();
  m_nDisc = ar.ReadByte();
  m_nPart = ar.ReadByte();
  m_nTotalStored = ar.ReadU32();
  m_nStart = ar.ReadU32();
  m_nIcon = ar.ReadU32();
  m_nTag = ar.ReadU32();
  m_nTag2 = ar.ReadU32();
  m_nState = ar.ReadByte();
  m_nState2 = ar.ReadByte();
  // Not part of the stored form, so it is set back here.
  m_nCreateArg = 0;
  // The child list follows the fields directly, so it is not tried once one of them has failed.
  if (!ar.Ok()) return false;
  return m_children.Load(ar, this, depth + 1);
}

// Compares what Serialize writes, with the drive type cut to 16 bits as it is there. The parent,
// the stamp and the done mark do not count.
bool CFileNode::SameStoredFields(const CFileNode& o) const {
  if (!(m_nReserved == o.m_nReserved && m_strName == o.m_strName && m_strShortName == o.m_strShortName &&
        m_strExtra == o.m_strExtra && m_strPath == o.m_strPath &&
        static_cast<uint16_t>(m_nDriveType) == static_cast<uint16_t>(o.m_nDriveType) &&
        m_dwAttributes == o.m_dwAttributes && m_ftCreation == o.m_ftCreation && m_ftAccess == o.m_ftAccess &&
        m_ftWrite == o.m_ftWrite && m_nSizeHigh == o.m_nSizeHigh && m_nSizeLow == o.m_nSizeLow &&
        m_nReserved2 == o.m_nReserved2 && m_nStored == o.m_nStored && m_nDirNumber == o.m_nDirNumber &&
        m_nFileNumber == o.m_nFileNumber && m_nDisc == o.m_nDisc && m_nPart == o.m_nPart &&
        m_nTotalStored == o.m_nTotalStored && m_nStart == o.m_nStart && m_nIcon == o.m_nIcon &&
        m_nTag == o.m_nTag && m_nTag2 == o.m_nTag2 && m_nState == o.m_nState && m_nState2 == o.m_nState2 &&
        m_children.GetCount() == o.m_children.GetCount()))
    return false;
  // The counts were found equal above, so index `i` exists on both sides. Order matters: the same
  // children in another order differ.
  for (std::size_t i = 0; i < m_children.GetCount(); ++i)
    if (!m_children[i].SameStoredFields(o.m_children[i])) return false;
  return true;
}

std::unique_ptr<CFileNode> CFileNode::FromFound(std::string path, platform::FindData find, uint32_t driveType,
                                                uint32_t tag) {
  auto node = std::make_unique<CFileNode>();
  node->m_strName = std::move(find.name);
  node->m_strShortName = std::move(find.shortName);
  node->m_strPath = std::move(path);
  node->m_nDriveType = driveType;
  node->m_dwAttributes = find.attributes;
  node->m_ftCreation = find.creation;
  node->m_ftAccess = find.access;
  node->m_ftWrite = find.write;
  node->SetSize(find.size);
  // Serialize leaves the stamp out, so a node read back from a catalog does not carry it.
  node->m_stamp = find.stamp;
  node->m_nTag = tag;
  return node;
}

}  // namespace tavo32
