// Reading a session's file system back into the tree: the primary volume
// descriptor, the optional Joliet descriptor, the type L path table and the
// directory extents (ECMA-119 8.4, 9.1, 9.4; Joliet). The disc is outside
// input: every length, count and address is checked before it is used, the
// work is bounded by the disc's size, and nothing recurses.
#include <algorithm>
#include <new>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "disc_time.h"
#include "iso_format.h"
#include "orvo32/doc.h"
#include "platform/charset.h"

namespace orvo32 {
namespace {

using namespace iso;

constexpr uint32_t kMaxDescriptorBlocks = 101;            // blocks searched for the Joliet descriptor
constexpr uint32_t kReadRunBlocks = 16;                   // blocks per read
constexpr uint32_t kMaxPathTableBytes = 16u << 20;        // 65 535 entries of the longest names fit
constexpr uint32_t kMaxDirectoryBytes = 64u << 20;        // one directory extent
constexpr int kMaxDepth = 255;                            // directory levels accepted from a disc
constexpr std::size_t kLongPrimaryName = 65;              // names this long mean type 3 primaries

struct PathEntry {
  std::string name;  // as recorded (OEM bytes)
  uint32_t lba = 0;
  uint32_t parent = 0;
  int level = 1;
};

// One directory record as read (ECMA-119 9.1).
struct Record {
  std::string name;  // system text, version and trailing dot removed
  uint32_t lba = 0;
  uint32_t size = 0;
  uint8_t flags = 0;
  uint8_t unit = 0, gap = 0;
  LocalTime time;
};

std::string CutVersion(std::string name) {
  const std::size_t semi = name.rfind(';');
  if (semi != std::string::npos) name.resize(semi);
  // ISO 9660 7.5.1: a file without extension is recorded with its separator.
  if (name.size() > 1 && name.back() == '.') name.pop_back();
  return name;
}

}  // namespace

class CIsoImporter {
 public:
  CIsoImporter(CORVO32Doc& doc, ISectorSource& drive) : m_doc(doc), m_drive(drive) {
    const uint64_t blocks = m_drive.GetBlockCount();
    m_nBudget = std::max<uint64_t>(2 * blocks, 64);
  }

  ErrorCode Run(uint32_t start);
  std::unique_ptr<CFileNode> TakeTree() { return std::move(m_pRoot); }
  const std::vector<uint8_t>& Pvd() const { return m_pvd; }
  bool FoundJoliet() const { return m_bJoliet; }
  bool LongNames() const { return m_bLongNames; }

 private:
  ErrorCode ReadDescriptors(uint32_t start);
  ErrorCode ReadPathTable(std::vector<PathEntry>& entries);
  ErrorCode ReadExtent(uint32_t lba, bool joliet, std::vector<Record>& records, uint32_t& dotSize);
  ErrorCode ReadBlocks(uint32_t lba, uint32_t count, uint8_t* out);
  CFileNode* MakeNode(const Record& r) const;
  std::size_t SameDirectory(const Record& dir, const std::vector<Record>& joliet, const std::vector<std::size_t>& candidates,
                            const std::vector<bool>& used);
  void Pair(std::vector<Record>& iso, std::vector<Record>& joliet, std::vector<CFileNode*>& nodes);

  CORVO32Doc& m_doc;
  ISectorSource& m_drive;
  uint64_t m_nBudget;  // directory blocks this import may still read
  std::vector<uint8_t> m_pvd, m_svd;
  bool m_bJoliet = false;
  bool m_bLongNames = false;
  std::unique_ptr<CFileNode> m_pRoot;
  std::unordered_set<const CFileNode*> m_jolietDirs;  // directories whose Joliet extent is known
};

ErrorCode CIsoImporter::ReadBlocks(uint32_t lba, uint32_t count, uint8_t* out) {
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(kReadRunBlocks, count - done);
    if (ErrorCode rc = m_drive.ReadBlocks(lba + done, n, out + std::size_t{done} * kBlock)) return rc;
    done += n;
  }
  return kOk;
}

ErrorCode CIsoImporter::ReadDescriptors(uint32_t start) {
  m_pvd.assign(kBlock, 0);
  if (ErrorCode rc = m_drive.ReadBlocks(start + 16, 1, m_pvd.data())) return rc;
  if (!HasStandardId(m_pvd.data())) return kErrInvalidPvd;
  std::vector<uint8_t> block(kBlock);
  for (uint32_t i = 17; i < 17 + kMaxDescriptorBlocks; ++i) {
    if (m_drive.ReadBlocks(start + i, 1, block.data()) != kOk) break;
    if (!HasStandardId(block.data()) || block[kVdType] == 0xFF) break;
    if (block[kVdType] == 2 && block[kVdEscapes] == 0x25 && block[kVdEscapes + 1] == 0x2F) {
      m_svd = block;
      m_bJoliet = true;
      break;
    }
  }
  if (m_bJoliet && m_doc.m_bLongPrimaryNames) return kErrIncompatibleSession;
  // The root record's file unit size tells the packet limit the session was
  // written with; another one cannot be continued here. 0 is a session
  // without packet runs (its files written track-at-once, each contiguous):
  // any session can follow it, as every file keeps its own layout.
  const uint8_t unit = m_pvd[kVdRootRecord + kDrUnitSize];
  if (unit != 0 && unit != m_doc.m_nPacketLimit) return kErrIncompatibleSession;
  return kOk;
}

ErrorCode CIsoImporter::ReadPathTable(std::vector<PathEntry>& entries) {
  const uint32_t size = platform::GetLe32(m_pvd.data() + kVdPathTableSize);
  const uint32_t lba = platform::GetLe32(m_pvd.data() + kVdPathTableL);
  if (size < 10 || size > kMaxPathTableBytes) return kErrIncompatibleSession;
  const uint32_t blocks = (size + kBlock - 1) / kBlock;
  if (uint64_t{lba} + blocks > m_drive.GetBlockCount()) return kErrIllegalRequest;
  std::vector<uint8_t> table(std::size_t{blocks} * kBlock);
  if (ErrorCode rc = ReadBlocks(lba, blocks, table.data())) return rc;

  std::size_t pos = 0;
  while (pos + 8 <= size) {
    const uint8_t len = table[pos];
    if (len == 0) break;  // the rest of the table is padding
    if (pos + 8 + len > size) return kErrIncompatibleSession;
    PathEntry e;
    e.lba = platform::GetLe32(&table[pos + 2]);
    e.parent = platform::GetLe16(&table[pos + 6]);
    e.name.assign(reinterpret_cast<const char*>(&table[pos + 8]), len);
    const uint32_t number = static_cast<uint32_t>(entries.size() + 1);
    // ECMA-119 6.9.1: the root is entry 1 and its own parent; every other
    // directory comes after its parent.
    if (number == 1 ? e.parent != 1 : (e.parent == 0 || e.parent >= number)) return kErrDirectoryNotFound;
    e.level = number == 1 ? 1 : entries[e.parent - 1].level + 1;
    if (e.level > kMaxDepth) return kErrIncompatibleSession;
    entries.push_back(std::move(e));
    pos += 8 + len + (len & 1);
  }
  return entries.empty() ? kErrIncompatibleSession : kOk;
}

ErrorCode CIsoImporter::ReadExtent(uint32_t lba, bool joliet, std::vector<Record>& records, uint32_t& dotSize) {
  std::vector<uint8_t> first(kBlock);
  if (m_nBudget == 0) return kErrIncompatibleSession;
  if (ErrorCode rc = m_drive.ReadBlocks(lba, 1, first.data())) return rc;
  // The "." record's data length is the directory's size.
  if (first[kDrLength] < 34 || first[kDrNameLength] != 1 || first[kDrName] != 0) return kErrIncompatibleSession;
  dotSize = platform::GetLe32(first.data() + kDrDataLength);
  if (dotSize == 0 || dotSize > kMaxDirectoryBytes) return kErrIncompatibleSession;
  const uint32_t blocks = (dotSize + kBlock - 1) / kBlock;
  if (uint64_t{lba} + blocks > m_drive.GetBlockCount()) return kErrIllegalRequest;
  if (blocks > m_nBudget) return kErrIncompatibleSession;
  m_nBudget -= blocks;
  std::vector<uint8_t> data(std::size_t{blocks} * kBlock);
  std::memcpy(data.data(), first.data(), kBlock);
  if (blocks > 1) {
    if (ErrorCode rc = ReadBlocks(lba + 1, blocks - 1, data.data() + kBlock)) return rc;
  }

  std::size_t index = 0;
  for (uint32_t b = 0; b < blocks; ++b) {
    std::size_t pos = 0;
    const uint8_t* block = data.data() + std::size_t{b} * kBlock;
    while (pos < kBlock && uint64_t{b} * kBlock + pos < dotSize) {
      const uint8_t len = block[pos];
      if (len == 0) break;  // the rest of this block is unused (ECMA-119 6.8.1.1)
      if (len < 34 || pos + len > kBlock) return kErrIncompatibleSession;
      const uint8_t nameLen = block[pos + kDrNameLength];
      if (nameLen == 0 || std::size_t{33} + nameLen > len) return kErrIncompatibleSession;
      const uint8_t* r = block + pos;
      pos += len;
      if (index++ < 2) continue;  // "." and ".."
      Record rec;
      const std::string raw(reinterpret_cast<const char*>(r + kDrName), nameLen);
      rec.name = CutVersion(joliet ? platform::Ucs2BeToSystem(raw) : platform::OemToSystem(raw));
      if (rec.name.empty() || rec.name == "." || rec.name == ".." || rec.name.find('\\') != std::string::npos) {
        return kErrIncompatibleSession;  // a name that would step out of its directory
      }
      if (!joliet && nameLen >= kLongPrimaryName) m_bLongNames = true;
      rec.lba = platform::GetLe32(r + kDrExtent);
      rec.size = platform::GetLe32(r + kDrDataLength);
      rec.flags = r[kDrFlags];
      rec.unit = r[kDrUnitSize];
      rec.gap = r[kDrGap];
      rec.time = LocalTime{1900 + r[kDrTime], r[kDrTime + 1], r[kDrTime + 2], r[kDrTime + 3], r[kDrTime + 4], r[kDrTime + 5]};
      records.push_back(std::move(rec));
    }
  }
  return kOk;
}

CFileNode* CIsoImporter::MakeNode(const Record& r) const {
  auto* n = new CFileNode();
  n->m_szLongName = r.name;
  n->m_nSize = r.size;
  n->m_ftCreation = n->m_ftLastAccess = n->m_ftLastWrite = LocalToFileTime(r.time);
  n->m_dwAttributes = kAttrReadOnly;
  if (r.flags & kFlagHidden) n->m_dwAttributes |= kAttrHidden;
  const bool dir = (r.flags & kFlagDirectory) != 0;
  if (dir) n->m_dwAttributes |= kAttrDirectory;
  n->m_nLBA = n->m_nJolietLBA = r.lba;
  n->m_nSectors = n->m_nJolietSectors = static_cast<uint32_t>((uint64_t{r.size} + kBlock - 1) / kBlock);
  n->m_nJolietSize = r.size;
  n->m_nFileUnitSize = r.unit;
  n->m_nInterleaveGap = r.gap;
  n->m_nPriority = 2;
  n->m_nNodeNumber = 0;
  if (dir) n->m_bReserved = 1; else n->m_bImported = 1;
  return n;
}

// The Joliet twin of the primary directory `dir` among `candidates` (Joliet
// directories with its name, ignoring case), or none. Names that differ only
// in case ("Dir" beside "dir", recorded as "DIR" and "DIR000") leave more
// than one: the twin is the one whose files lie where the primary
// directory's do (both trees point at the same data).
std::size_t CIsoImporter::SameDirectory(const Record& dir, const std::vector<Record>& joliet,
                                        const std::vector<std::size_t>& candidates, const std::vector<bool>& used) {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> open;
  for (std::size_t j : candidates) {
    if (!used[j]) open.push_back(j);
  }
  if (open.size() <= 1) return open.empty() ? kNone : open.front();
  auto fileKeys = [this](uint32_t lba, bool inJoliet, std::unordered_set<uint64_t>& keys) {
    std::vector<Record> records;
    uint32_t size = 0;
    if (ReadExtent(lba, inJoliet, records, size) != kOk) return;
    for (const Record& r : records) {
      if (!(r.flags & kFlagDirectory)) keys.insert((uint64_t{r.lba} << 32) | r.size);
    }
  };
  std::unordered_set<uint64_t> mine;
  fileKeys(dir.lba, false, mine);
  std::size_t best = open.front(), bestShared = 0;
  for (std::size_t j : open) {
    std::unordered_set<uint64_t> theirs;
    fileKeys(joliet[j].lba, true, theirs);
    std::size_t shared = 0;
    for (uint64_t k : theirs) shared += mine.count(k);
    if (shared > bestShared) {
      best = j;
      bestShared = shared;
    }
  }
  return best;
}

void CIsoImporter::Pair(std::vector<Record>& iso, std::vector<Record>& joliet, std::vector<CFileNode*>& nodes) {
  // Each primary record finds its Joliet twin. Writers order the two trees
  // by their own names, so order alone can mismatch: files are paired by
  // their data (address and length) when that is unique, directories by
  // name, and whatever is left in order.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> twin(iso.size(), kNone);
  std::vector<bool> used(joliet.size(), false);
  auto key = [](const Record& r) { return (uint64_t{r.lba} << 32) | r.size; };
  std::unordered_map<uint64_t, std::size_t> jolietFiles;
  std::unordered_set<uint64_t> clash;
  for (std::size_t j = 0; j < joliet.size(); ++j) {
    if (joliet[j].flags & kFlagDirectory) continue;
    if (!jolietFiles.emplace(key(joliet[j]), j).second) clash.insert(key(joliet[j]));
  }
  std::unordered_map<std::string, std::vector<std::size_t>> jolietDirs;
  for (std::size_t j = 0; j < joliet.size(); ++j) {
    if (joliet[j].flags & kFlagDirectory) jolietDirs[UpperAscii(joliet[j].name)].push_back(j);
  }
  for (std::size_t i = 0; i < iso.size(); ++i) {
    if (iso[i].flags & kFlagDirectory) {
      auto it = jolietDirs.find(UpperAscii(iso[i].name));
      if (it != jolietDirs.end()) twin[i] = SameDirectory(iso[i], joliet, it->second, used);
    } else if (!clash.count(key(iso[i]))) {
      auto it = jolietFiles.find(key(iso[i]));
      if (it != jolietFiles.end() && !used[it->second]) twin[i] = it->second;
    }
    if (twin[i] != kNone) used[twin[i]] = true;
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i < iso.size(); ++i) {
    if (twin[i] != kNone) continue;
    const bool dir = (iso[i].flags & kFlagDirectory) != 0;
    while (next < joliet.size() && (used[next] || ((joliet[next].flags & kFlagDirectory) != 0) != dir)) ++next;
    if (next < joliet.size()) {
      twin[i] = next;
      used[next] = true;
    }
  }
  for (std::size_t i = 0; i < iso.size(); ++i) {
    CFileNode* n = MakeNode(iso[i]);
    if (twin[i] != kNone) {
      const Record& j = joliet[twin[i]];
      if (j.name != iso[i].name) {
        n->m_szShortName = iso[i].name;
        n->m_szLongName = j.name;
      }
      n->m_nJolietLBA = j.lba;
      n->m_nJolietSize = j.size;
      n->m_nJolietSectors = static_cast<uint32_t>((uint64_t{j.size} + kBlock - 1) / kBlock);
      if (n->IsDirNode()) m_jolietDirs.insert(n);
    }
    nodes.push_back(n);
  }
}

ErrorCode CIsoImporter::Run(uint32_t start) {
  if (ErrorCode rc = ReadDescriptors(start)) return rc;
  std::vector<PathEntry> entries;
  if (ErrorCode rc = ReadPathTable(entries)) return rc;

  m_pRoot = std::make_unique<CFileNode>();
  m_pRoot->m_szLongName = "\\";
  m_pRoot->m_dwAttributes = 0x91;
  m_pRoot->m_nLBA = platform::GetLe32(m_pvd.data() + kVdRootRecord + kDrExtent);
  m_pRoot->m_nJolietLBA = m_bJoliet ? platform::GetLe32(m_svd.data() + kVdRootRecord + kDrExtent) : m_pRoot->m_nLBA;

  if (m_bJoliet) m_jolietDirs.insert(m_pRoot.get());
  std::vector<CFileNode*> nodeOf(entries.size(), nullptr);
  std::unordered_set<const CFileNode*> claimed;
  nodeOf[0] = m_pRoot.get();
  const int mode = m_doc.ChildNameMode();
  for (std::size_t k = 0; k < entries.size(); ++k) {
    CFileNode* dir = nodeOf[k];
    if (dir == nullptr) {
      // The entry's node is a directory of its parent's extent with the
      // same address, not yet claimed by an earlier entry.
      CFileNode* parent = nodeOf[entries[k].parent - 1];
      const std::string name = platform::OemToSystem(entries[k].name);
      for (CFileNode* c : parent->m_Children) {
        if (c->IsDirNode() && c->m_nLBA == entries[k].lba && !claimed.count(c) &&
            (UpperAscii(c->GetShortFileName(0)) == UpperAscii(name) || UpperAscii(c->m_szLongName) == UpperAscii(name))) {
          dir = c;
          break;
        }
      }
      if (dir == nullptr) return kErrDirectoryNotFound;
      nodeOf[k] = dir;
    }
    claimed.insert(dir);
    if (dir->m_nLBA != entries[k].lba) return kErrDirectoryNotFound;

    std::vector<Record> iso, joliet;
    uint32_t size = 0, jsize = 0;
    if (ErrorCode rc = ReadExtent(dir->m_nLBA, false, iso, size)) return rc;
    dir->m_nSize = size;
    dir->m_nSectors = (size + kBlock - 1) / kBlock;
    // A directory without a Joliet twin keeps its primary names.
    if (m_jolietDirs.count(dir) != 0) {
      if (ErrorCode rc = ReadExtent(dir->m_nJolietLBA, true, joliet, jsize)) return rc;
      dir->m_nJolietSize = jsize;
      dir->m_nJolietSectors = (jsize + kBlock - 1) / kBlock;
    }
    std::vector<CFileNode*> nodes;
    Pair(iso, joliet, nodes);
    for (CFileNode* n : nodes) {
      n->m_pParent = dir;
      dir->m_Children.Append(n);
    }
    dir->m_Children.SortByName(mode);
  }
  return kOk;
}

ErrorCode CORVO32Doc::ImportSession(ISectorSource* drive, uint32_t start) {
  if (drive == nullptr) return kErrNoRecorder;
  try {
    return ImportSessionFrom(*drive, start);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;
  }
}

ErrorCode CORVO32Doc::ImportSessionFrom(ISectorSource& drive, uint32_t start) {
  CIsoImporter importer(*this, drive);
  if (ErrorCode rc = importer.Run(start)) return rc;
  if (importer.LongNames() && !importer.FoundJoliet()) {
    m_bLongPrimaryNames = true;
    m_nFileSystemType = kFsLongNames;
  }
  if (importer.FoundJoliet()) {
    m_nFileSystemType = kFsShortNamesJoliet;
    m_nJolietPresent = 1;
  }
  m_ImportedPvd = importer.Pvd();
  ERR_USER_CODE err;
  return ImportTree(importer.TakeTree(), &err);
}

}  // namespace orvo32
