/*
 * Keeps an ordered list of node pointers, with a name index where members are inserted or sorted
 * by name. InsertByName tests the long name, settles the short name, finds the place by bisection
 * and then indexes the node; the other orders just insert. List and index have to agree, so a
 * member's names change only between BeforeRename and AfterRename, and a list filled by Append
 * goes through SortByName, which indexes it, before anything is inserted by name. Destroying the
 * list frees no nodes; RemoveFreeAll does that.
 */
#include <algorithm>
#include <unordered_map>

#include "orvo32/filenode.h"
#include "orvo32/names.h"

namespace orvo32 {

// Name indexes of a directory's child list, so that duplicate tests and
// short-name searches do not walk directories of many thousand children.
struct CChildIndex {
  // A multimap, because Append and renaming do not test for duplicates and two members may share a
  // key.
  std::unordered_multimap<std::string, CFileNode*> byLongName;  // upper-cased long name
  // Counts the holders of each short name, so that removing one member does not free a name
  // another still has.
  std::unordered_map<std::string, uint32_t> shortNameCount;      // GetShortFileName(0)
  // Numbers noted per stem by SetTailHint. They are dropped when a member leaves or is renamed,
  // since they were noted while its name was still held. Mutable, because the const SetTailHint
  // writes here.
  mutable std::unordered_map<std::string, unsigned> tailHints;
};

namespace {

// The names from the root down to `node` (the root itself contributes none).
std::vector<std::string> PathComponents(const CFileNode* node, int nameMode) {
  std::vector<std::string> parts;
  for (const CFileNode* n = node; n != nullptr && !n->IsRootDirNode(); n = n->m_pParent) {
    parts.push_back(n->GetNameByMode(nameMode));
  }
  std::reverse(parts.begin(), parts.end());
  return parts;
}

// The directory list's order: level, then the path compared component by
// component, which keeps every directory after its parent and the
// directories of one parent by name (ECMA-119 6.9.1 path table order).
bool DirListBefore(const CFileNode* a, const CFileNode* b, int nameMode) {
  const int la = a->GetLevelNumber();
  const int lb = b->GetLevelNumber();
  if (la != lb) return la < lb;
  const auto pa = PathComponents(a, nameMode);
  const auto pb = PathComponents(b, nameMode);
  // Comparing joined paths would go wrong: the backslash (5Ch) is above the hyphen (2Dh), so
  // \A-B\C would come before \A\Z although A sorts before A-B.
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    const int c = CompareNames(pa[i], pb[i], nameMode);
    if (c != 0) return c < 0;
  }
  return pa.size() < pb.size();
}

// The lower priority number comes first; equal priorities fall back to the node number.
bool FileListBefore(const CFileNode* a, const CFileNode* b) {
  if (a->m_nPriority != b->m_nPriority) return a->m_nPriority < b->m_nPriority;
  return a->m_nNodeNumber < b->m_nNodeNumber;
}

}  // namespace

CFileNodeList::CFileNodeList() = default;
CFileNodeList::~CFileNodeList() = default;

// Needs m_nodes already sorted by the same order and name mode, or the bisection means nothing.
// Returns the index of the first member that does not order before the node: D among A, C, E gives
// 2. A node equal to a member goes ahead of it.
std::size_t CFileNodeList::FindInsertPosition(const CFileNode* node, int order, int nameMode) const {
  // The member list is kept sorted, so the last member that orders before the
  // node is found by bisection rather than by walking back from the tail.
  switch (order) {
    case kOrderName: {
      const std::string key = node->GetNameByMode(nameMode);
      auto it = std::lower_bound(m_nodes.begin(), m_nodes.end(), key, [nameMode](const CFileNode* m, const std::string& k) {
        return CompareNames(m->GetNameByMode(nameMode), k, nameMode) < 0;
      });
      return static_cast<std::size_t>(it - m_nodes.begin());
    }
    case kOrderDirList: {
      auto it = std::lower_bound(m_nodes.begin(), m_nodes.end(), node,
                                 [nameMode](const CFileNode* m, const CFileNode* n) { return DirListBefore(m, n, nameMode); });
      return static_cast<std::size_t>(it - m_nodes.begin());
    }
    case kOrderFileList: {
      auto it = std::lower_bound(m_nodes.begin(), m_nodes.end(), node, FileListBefore);
      return static_cast<std::size_t>(it - m_nodes.begin());
    }
    default: {
      auto it = std::lower_bound(m_nodes.begin(), m_nodes.end(), node,
                                 [](const CFileNode* m, const CFileNode* n) { return m->m_nNodeNumber < n->m_nNodeNumber; });
      return static_cast<std::size_t>(it - m_nodes.begin());
    }
  }
}

// Only kOrderName tests for duplicates and touches the index. The output arguments are cleared
// first, so a caller can tell from them whether a member was met or overwritten.
ErrorCode CFileNodeList::InsertNode(CFileNode* node, int order, int nameMode, CFileNode** existing, int policy,
                                    ERR_USER_CODE* err, const DuplicateQuestion* ask, bool* replaced) {
  if (existing) *existing = nullptr;
  if (replaced) *replaced = false;
  if (order == kOrderName) return InsertByName(node, nameMode, existing, policy, err, ask, false, replaced);
  m_nodes.insert(m_nodes.begin() + static_cast<std::ptrdiff_t>(FindInsertPosition(node, order, nameMode)), node);
  return kOk;
}

ErrorCode CFileNodeList::InsertMovedNode(CFileNode* node, int nameMode, CFileNode** existing, ERR_USER_CODE* err,
                                         const DuplicateQuestion* ask) {
  if (existing) *existing = nullptr;
  // With the moved flag set, a clash of two files ends with the answer in err->nUserResponse and
  // the member is left untouched; acting on a yes is up to the caller.
  return InsertByName(node, nameMode, existing, kDupAsk, err, ask, true, nullptr);
}

ErrorCode CFileNodeList::InsertByName(CFileNode* node, int nameMode, CFileNode** existing, int policy,
                                      ERR_USER_CODE* err, const DuplicateQuestion* ask, bool moved, bool* replaced) {
  // A new index starts empty and knows nothing of members already in the list.
  if (!m_pIndex) m_pIndex = std::make_unique<CChildIndex>();
  // The first insertion fixes the list's order; later ones use it whatever mode they pass, until
  // SortByName sets another.
  if (m_nNameMode < 0) m_nNameMode = nameMode;

  if (CFileNode* member = FindByLongName(node->m_szLongName); member != nullptr && member != node) {
    if (existing) *existing = member;
    if (err) err->nErrCode = static_cast<int32_t>(kErrDuplicate);
    // When either side is a directory nothing is asked and nothing replaced; the caller gets the
    // member through existing.
    if (member->IsDirNode() || node->IsDirNode()) return kErrDuplicate;
    if (moved) {
      uint32_t answer = err ? err->nUserResponse : 0;
      // A yes-to-all left in err by an earlier call skips the question. Without a callback the
      // answer is no.
      if (answer != kAnswerYesToAll) answer = ask && *ask ? (*ask)(*member, *node) : kAnswerNo;
      if (err) err->nUserResponse = answer;
      return kErrDuplicate;
    }
    return HandleDuplicate(node, member, policy, err, ask, replaced);
  }

  // A short name that a sibling already has is made again among them.
  const std::string shortName = node->GetShortFileName(0);
  if (IsShortNameTaken(shortName, node)) {
    std::string made;
    if (GenShortFileNameAmong(node->m_szLongName, made, 13, this, node, false) > 0) node->m_szShortName = made;
  }

  // The short name must be final by now: it can decide the position and becomes an index key.
  m_nodes.insert(m_nodes.begin() + static_cast<std::ptrdiff_t>(FindInsertPosition(node, kOrderName, m_nNameMode)), node);
  IndexAdd(node);
  return kOk;
}

// Returns kErrDuplicate even after a replacement, because the node itself is never inserted;
// replaced tells the two outcomes apart.
ErrorCode CFileNodeList::HandleDuplicate(CFileNode* node, CFileNode* member, int policy, ERR_USER_CODE* err,
                                         const DuplicateQuestion* ask, bool* replaced) {
  bool replace = false;
  switch (policy) {
    // Strictly newer: with equal write times the member stays.
    case kDupReplaceIfNewer: replace = node->m_ftLastWrite > member->m_ftLastWrite; break;
    case kDupKeepExisting: replace = false; break;
    case kDupReplace: replace = true; break;
    default: {
      uint32_t answer = err ? err->nUserResponse : 0;
      if (answer != kAnswerYesToAll) answer = ask && *ask ? (*ask)(*member, *node) : kAnswerNo;
      if (err) err->nUserResponse = answer;
      replace = answer == kAnswerYes || answer == kAnswerYesToAll;
      break;
    }
  }
  if (replace) {
    // The member keeps its short name: it stands in the same place.
    const std::string keptShort = member->m_szShortName;
    // The copied long name may differ in letter case, which can move the member, so it is taken
    // out of the index and placed again. Both long names are equal when upper-cased, so an empty
    // kept short name still yields the same short name as before.
    BeforeRename(member);
    member->CopyContentsFrom(*node);
    member->m_szShortName = keptShort;
    AfterRename(member);
    if (replaced) *replaced = true;
  }
  return kErrDuplicate;
}

// Neither sorts nor tests for duplicates, and leaves m_pParent alone. A directory can thus be
// filled quickly and sorted once at the end.
void CFileNodeList::Append(CFileNode* node) {
  m_nodes.push_back(node);
  if (m_pIndex) IndexAdd(node);
}

void CFileNodeList::SortByName(int nameMode) {
  if (!m_pIndex) {
    m_pIndex = std::make_unique<CChildIndex>();
    for (CFileNode* n : m_nodes) IndexAdd(n);
  }
  // Later insertions and renames follow this mode. The index keys do not depend on it, so an
  // existing index stays valid.
  m_nNameMode = nameMode;
  std::stable_sort(m_nodes.begin(), m_nodes.end(), [nameMode](const CFileNode* a, const CFileNode* b) {
    return CompareNames(a->GetNameByMode(nameMode), b->GetNameByMode(nameMode), nameMode) < 0;
  });
}

// Takes the pointer out without freeing the node or changing its m_pParent.
bool CFileNodeList::Remove(CFileNode* node) {
  auto it = std::find(m_nodes.begin(), m_nodes.end(), node);
  if (it == m_nodes.end()) return false;
  m_nodes.erase(it);
  if (m_pIndex) {
    IndexRemove(node);
    m_pIndex->tailHints.clear();
  }
  return true;
}

// The predicate must not delete the node, whose names are read afterwards to find its index
// entries.
void CFileNodeList::RemoveIf(const std::function<bool(CFileNode*)>& pred) {
  auto it = std::remove_if(m_nodes.begin(), m_nodes.end(), [&](CFileNode* n) {
    if (!pred(n)) return false;
    if (m_pIndex) IndexRemove(n);
    return true;
  });
  // Tested before the erase, which invalidates the iterator.
  if (it != m_nodes.end() && m_pIndex) m_pIndex->tailHints.clear();
  m_nodes.erase(it, m_nodes.end());
}

void CFileNodeList::RemoveAll() {
  if (m_pIndex) {
    // A node that goes on to another list must not pass there as already indexed.
    for (CFileNode* n : m_nodes) n->m_bIndexed = false;
  }
  m_nodes.clear();
  if (m_pIndex) m_pIndex = std::make_unique<CChildIndex>();
}

void CFileNodeList::RemoveFreeAll() {
  // Deletes the whole subtree without recursion: a tree read from a disc may
  // be deeper than the stack would allow.
  std::vector<CFileNode*> pending(m_nodes.begin(), m_nodes.end());
  // Has to come before the deletions, as it writes to the members.
  RemoveAll();
  while (!pending.empty()) {
    CFileNode* n = pending.back();
    pending.pop_back();
    // The children move to the pending stack and the node's list is emptied before the delete;
    // otherwise the node's destructor would free them a second time.
    pending.insert(pending.end(), n->m_Children.m_nodes.begin(), n->m_Children.m_nodes.end());
    n->m_Children.m_nodes.clear();
    n->m_Children.m_pIndex.reset();
    delete n;
  }
}

// Ignores the case of ASCII letters, with or without the index. If several members share the name,
// one of them is returned.
CFileNode* CFileNodeList::FindByLongName(const std::string& name) const {
  if (m_pIndex) {
    auto it = m_pIndex->byLongName.find(UpperAscii(name));
    return it == m_pIndex->byLongName.end() ? nullptr : it->second;
  }
  const std::string upper = UpperAscii(name);
  for (CFileNode* n : m_nodes) {
    if (UpperAscii(n->m_szLongName) == upper) return n;
  }
  return nullptr;
}

CFileNode* CFileNodeList::FindNode(const std::string& path) const {
  std::size_t start = 0;
  while (start < path.size() && path[start] == '\\') ++start;
  const std::size_t slash = path.find('\\', start);
  const std::string first = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
  CFileNode* n = FindByLongName(first);
  if (n == nullptr || slash == std::string::npos || slash + 1 >= path.size()) return n;
  return n->m_Children.FindNode(path.substr(slash + 1));
}

bool CFileNodeList::IsShortNameTaken(const std::string& shortName, const CFileNode* self) const {
  if (m_pIndex) {
    // The node's own name does not count against it, if the index holds it.
    const bool selfCounts = self != nullptr && self->m_bIndexed && self->m_pParent != nullptr &&
                            &self->m_pParent->m_Children == this && self->GetShortFileName(0) == shortName;
    auto it = m_pIndex->shortNameCount.find(shortName);
    const uint32_t count = it == m_pIndex->shortNameCount.end() ? 0 : it->second;
    // A node indexed here under this name accounts for one holder: a count of 1 is then free and 2
    // is taken. For a node not yet listed, 1 already means taken.
    return count > (selfCounts ? 1u : 0u);
  }
  for (const CFileNode* n : m_nodes) {
    if (n != self && n->GetShortFileName(0) == shortName) return true;
  }
  return false;
}

int CFileNodeList::GetIndex(const CFileNode* node) const {
  auto it = std::find(m_nodes.begin(), m_nodes.end(), node);
  return it == m_nodes.end() ? -1 : static_cast<int>(it - m_nodes.begin());
}

uint32_t CFileNodeList::GetDirCount() const {
  return static_cast<uint32_t>(std::count_if(m_nodes.begin(), m_nodes.end(), [](const CFileNode* n) { return n->IsDirNode(); }));
}

uint32_t CFileNodeList::GetFileCount() const { return static_cast<uint32_t>(m_nodes.size()) - GetDirCount(); }

uint32_t CFileNodeList::GetPriorityCount(uint8_t priority) const {
  return static_cast<uint32_t>(
      std::count_if(m_nodes.begin(), m_nodes.end(), [priority](const CFileNode* n) { return n->m_nPriority == priority; }));
}

uint64_t CFileNodeList::GetLargestRemovableFileSize() const {
  uint64_t largest = 0;
  for (const CFileNode* n : m_nodes) {
    // Files imported from the disc are passed over as well as directories.
    if (!n->IsDirNode() && !n->IsImportFromCD()) largest = std::max(largest, n->GetFileSize());
  }
  return largest;
}

void CFileNodeList::SetParent(CFileNode* parent) {
  for (CFileNode* n : m_nodes) n->m_pParent = parent;
}

// Call while the node still has its old names, then AfterRename once the new ones are set. In
// between the node stays in the list but not in the index. Without an index both calls do nothing.
void CFileNodeList::BeforeRename(CFileNode* node) {
  if (!m_pIndex) return;
  IndexRemove(node);
  m_pIndex->tailHints.clear();
}

void CFileNodeList::AfterRename(CFileNode* node) {
  if (!m_pIndex) return;
  auto it = std::find(m_nodes.begin(), m_nodes.end(), node);
  if (it == m_nodes.end()) return;
  // The renamed node may now break the sort order, so it is taken out before the bisection runs
  // over the others.
  m_nodes.erase(it);
  m_nodes.insert(m_nodes.begin() + static_cast<std::ptrdiff_t>(FindInsertPosition(node, kOrderName, std::max(m_nNameMode, 0))), node);
  IndexAdd(node);
}

unsigned CFileNodeList::TailHint(const std::string& stem) const {
  if (!m_pIndex) return 0;
  auto it = m_pIndex->tailHints.find(stem);
  return it == m_pIndex->tailHints.end() ? 0 : it->second;
}

void CFileNodeList::SetTailHint(const std::string& stem, unsigned number) const {
  if (m_pIndex) m_pIndex->tailHints[stem] = number;
}

// Both keys come from the names as they are now; IndexRemove needs the same names to find the
// entries again.
void CFileNodeList::IndexAdd(CFileNode* node) {
  m_pIndex->byLongName.emplace(UpperAscii(node->m_szLongName), node);
  ++m_pIndex->shortNameCount[node->GetShortFileName(0)];
  node->m_bIndexed = true;
}

void CFileNodeList::IndexRemove(CFileNode* node) {
  auto range = m_pIndex->byLongName.equal_range(UpperAscii(node->m_szLongName));
  for (auto it = range.first; it != range.second; ++it) {
    // Members may share the key, so the pointer picks the right entry. The loop stops there
    // because erasing invalidates the iterator.
    if (it->second == node) {
      m_pIndex->byLongName.erase(it);
      break;
    }
  }
  auto sc = m_pIndex->shortNameCount.find(node->GetShortFileName(0));
  // Drops the name when its last holder goes.
  if (sc != m_pIndex->shortNameCount.end() && --sc->second == 0) m_pIndex->shortNameCount.erase(sc);
  node->m_bIndexed = false;
}

}  // namespace orvo32
