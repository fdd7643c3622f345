/*
 * Holds the nodes of a directory tree: their names in several forms, paths, lookups, totals and
 * the freeing of subtrees. A node points up through m_pParent and owns the nodes below it through
 * m_Children, the list that does the sorting, duplicate tests and index upkeep behind AddChild,
 * DeleteChild and SetFileName. The long name is the base of the others: an empty short name is
 * derived from it by upper-casing, and an empty ISO name falls back to the short one. A listed
 * node's names are keys in its parent's index, so they have to change between BeforeRename and
 * AfterRename.
 */
#include <algorithm>

#include "orvo32/doc.h"
#include "orvo32/filenode.h"
#include "orvo32/names.h"

namespace orvo32 {

// Changes a to z only, whatever the locale. Bytes of 80h and above stay as they are, so names that
// differ in the case of an accented letter count as different.
std::string UpperAscii(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

namespace {

// Compares two texts as ECMA-119 9.3 asks: the shorter is taken as padded
// with blanks (20h), bytes compare as unsigned values.
int ComparePadded(std::string_view a, std::string_view b) {
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Without the cast a byte such as E9h would be negative where char is signed, and would sort
    // before the blank.
    const auto ca = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
    const auto cb = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

}  // namespace

// Returns -1, 0 or 1. Outside kNameLong the part before the first dot decides, then the part after
// it: AB.TXT precedes ABC.TXT because the blank (20h) standing for the missing third byte is below
// C (43h). "A" and "A." compare equal, since a missing extension counts as an empty one.
int CompareNames(const std::string& a, const std::string& b, int nameMode) {
  if (nameMode == kNameLong) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  const std::size_t da = a.find('.');
  const std::size_t db = b.find('.');
  const std::string_view va(a), vb(b);
  const std::string_view na = va.substr(0, da), nb = vb.substr(0, db);
  if (int c = ComparePadded(na, nb); c != 0) return c;
  const std::string_view ea = da == std::string::npos ? std::string_view{} : va.substr(da + 1);
  const std::string_view eb = db == std::string::npos ? std::string_view{} : vb.substr(db + 1);
  return ComparePadded(ea, eb);
}

CFileNode::CFileNode() = default;

// RemoveFreeAll empties each descendant's list before deleting it, so nested destructor calls find
// nothing left to free.
CFileNode::~CFileNode() { m_Children.RemoveFreeAll(); }

void CFileNode::SetFileName(const std::string& name) {
  CFileNodeList* siblings = m_pParent ? &m_pParent->m_Children : nullptr;
  // The index entry is found by the current names, so it has to be taken out before they change.
  if (siblings) siblings->BeforeRename(this);
  m_szLongName = name;
  m_szISOName.clear();
  std::string made;
  GenShortFileNameAmong(name, made, 13, siblings, this, false);
  // Left empty when no separate short name is needed; GetShortFileName then upper-cases the long
  // name.
  m_szShortName = made == name ? std::string() : made;
  if (siblings) siblings->AfterRename(this);
}

std::string CFileNode::GetShortFileName(int iso) const {
  if (iso == 1) return m_szISOName;
  return m_szShortName.empty() ? UpperAscii(m_szLongName) : m_szShortName;
}

std::string CFileNode::GetISOFileName() const {
  if (!m_szISOName.empty()) return m_szISOName;
  return GetShortFileName(0);
}

std::string CFileNode::GetNameByMode(int nameMode) const {
  switch (nameMode) {
    case kNameIso: return GetISOFileName();
    case kNameLong: return m_szLongName;
    default: return GetShortFileName(0);
  }
}

// Climbs to the root and writes the chain in reverse: B inside A below the root gives \A\B. A
// detached node's path starts at its topmost ancestor.
std::string CFileNode::GetFullPathNameA(int nameMode) const {
  if (IsRootDirNode()) return "\\";
  std::vector<const CFileNode*> chain;
  for (const CFileNode* n = this; n && !n->IsRootDirNode(); n = n->m_pParent) chain.push_back(n);
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    path += '\\';
    path += (*it)->GetNameByMode(nameMode);
  }
  return path;
}

int CFileNode::GetLevelNumber() const {
  int level = 1;
  for (const CFileNode* n = m_pParent; n != nullptr; n = n->m_pParent) ++level;
  return level;
}

// A node is not its own ancestor, and a null node has none.
bool CFileNode::IsAncestor(const CFileNode* node) const {
  for (const CFileNode* n = node ? node->m_pParent : nullptr; n != nullptr; n = n->m_pParent) {
    if (n == this) return true;
  }
  return false;
}

CFileNode* CFileNode::FindChildNode(const std::string& name) const { return m_Children.FindByLongName(name); }

CFileNode* CFileNode::FindNode(const std::string& path) const {
  std::size_t start = 0;
  while (start < path.size() && path[start] == '\\') ++start;
  // An empty path, or one of backslashes alone, means this node itself.
  if (start >= path.size()) return const_cast<CFileNode*>(this);
  return m_Children.FindNode(path.substr(start));
}

ErrorCode CFileNode::AddChild(CFileNode* child, CFileNode** existing, int policy, ERR_USER_CODE* err, int nameMode,
                              const DuplicateQuestion* ask, bool* replaced) {
  const ErrorCode rc = m_Children.InsertNode(child, kOrderName, nameMode, existing, policy, err, ask, replaced);
  // On kErrDuplicate the child stays unlinked, even if its contents were copied into the member,
  // so the caller still has it to deal with.
  if (rc == kOk) child->m_pParent = this;
  return rc;
}

ErrorCode CFileNode::AddMovedChild(CFileNode* child, CFileNode** existing, ERR_USER_CODE* err, int nameMode,
                                   const DuplicateQuestion* ask) {
  return m_Children.InsertMovedNode(child, nameMode, existing, err, ask);
}

// Unlinks without freeing; the child keeps its subtree.
bool CFileNode::DeleteChild(CFileNode* child) {
  if (!m_Children.Remove(child)) return false;
  child->m_pParent = nullptr;
  return true;
}

void CFileNode::DeleteNode(CORVO32Doc* doc) {
  // The document's lists and the parent must let go of the pointer before the memory goes. The
  // destructor then frees the nodes below as well.
  if (doc) doc->RemoveFromLists(this);
  if (m_pParent) m_pParent->DeleteChild(this);
  delete this;
}

// Tests the given node's name against the siblings of this node, leaving this node out, so a
// rename can be tried with a node that carries the new name.
bool CFileNode::CheckDupFileName(const CFileNode* node, int mode) const {
  if (!m_pParent || !node) return false;
  for (const CFileNode* s : m_pParent->m_Children) {
    if (s == this) continue;
    std::string a, b;
    switch (mode) {
      case 0: a = s->GetISOFileName(); b = node->GetISOFileName(); break;
      case 1: a = s->GetShortFileName(0); b = node->GetShortFileName(0); break;
      default: a = s->m_szLongName; b = node->m_szLongName; break;
    }
    if (UpperAscii(a) == UpperAscii(b)) return true;
  }
  return false;
}

bool CFileNode::IsShortFileNameExist(const std::string& name, const CFileNode* self, int mode) const {
  const std::string upper = UpperAscii(name);
  for (const CFileNode* s : m_Children) {
    if (s == self) continue;
    const std::string have = mode == 0 ? s->GetISOFileName() : s->GetShortFileName(0);
    if (UpperAscii(have) == upper) return true;
  }
  return false;
}

namespace {

// Visits the nodes below root, not root itself, with a stack of its own so that depth costs no
// call stack. The order is not by name, and the tree must not change during the walk.
template <typename Visit>
void ForEachBelow(const CFileNode* root, Visit visit) {
  std::vector<const CFileNode*> pending(root->m_Children.begin(), root->m_Children.end());
  while (!pending.empty()) {
    const CFileNode* n = pending.back();
    pending.pop_back();
    visit(n);
    pending.insert(pending.end(), n->m_Children.begin(), n->m_Children.end());
  }
}

}  // namespace

uint32_t CFileNode::GetTotalFiles() const {
  uint32_t count = 0;
  ForEachBelow(this, [&](const CFileNode* n) { count += n->IsDirNode() ? 0 : 1; });
  return count;
}

uint32_t CFileNode::GetTotalDirs() const {
  uint32_t count = 0;
  ForEachBelow(this, [&](const CFileNode* n) { count += n->IsDirNode() ? 1 : 0; });
  return count;
}

uint64_t CFileNode::GetTotalFileSize() const {
  uint64_t total = 0;
  // Directories can carry a size too, that of their extent after an import, so they are counted as
  // 0.
  ForEachBelow(this, [&](const CFileNode* n) { total += n->IsDirNode() ? 0 : n->GetFileSize(); });
  return total;
}

// Parent, children, node number and index flag stay the target's own. As the names change, a
// listed target needs BeforeRename and AfterRename around the call.
void CFileNode::CopyContentsFrom(const CFileNode& other) {
  m_szLongName = other.m_szLongName;
  m_szShortName = other.m_szShortName;
  m_szISOName = other.m_szISOName;
  m_szSourcePath = other.m_szSourcePath;
  m_nSourceDriveType = other.m_nSourceDriveType;
  m_ftCreation = other.m_ftCreation;
  m_ftLastAccess = other.m_ftLastAccess;
  m_ftLastWrite = other.m_ftLastWrite;
  m_dwAttributes = other.m_dwAttributes;
  m_nSizeHigh = other.m_nSizeHigh;
  m_nSize = other.m_nSize;
  m_nLBA = other.m_nLBA;
  m_nSectors = other.m_nSectors;
  m_nPriority = other.m_nPriority;
  m_bImported = other.m_bImported;
  m_bReserved = other.m_bReserved;
  m_nJolietLBA = other.m_nJolietLBA;
  m_nJolietSectors = other.m_nJolietSectors;
  m_nJolietSize = other.m_nJolietSize;
}

}  // namespace orvo32
