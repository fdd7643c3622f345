// The ISO 9660 / Joliet file-system image of a session: every address is
// assigned first (ComputeLayout), then the image is emitted in disc order.
#include <algorithm>
#include <new>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "disc_time.h"
#include "iso_format.h"
#include "iso_names.h"
#include "session_blocks.h"
#include "orvo32/doc.h"
#include "platform/charset.h"

namespace orvo32 {
namespace {

using namespace iso;

constexpr uint32_t kMaxPathTableDirectories = 0xFFFF;  // parent numbers are 16 bits (ECMA-119 9.4.4)
constexpr uint32_t kDefaultBootBlocks = 720;           // a 1.44 MB diskette image

// Builds one session image in two passes. Compute numbers the directories and gives path tables
// and directory extents their block addresses, storing the directory ones in the nodes themselves.
// Write then emits blocks from start to end, with no seeking, so its order must match the order in
// which Compute advanced its block counter. Addresses have to come first because descriptors, path
// tables and parent records all point forward or back to extents by block number. Files get no
// address here: their records carry whatever the nodes already hold.
class CLayoutWriter {
 public:
  explicit CLayoutWriter(CORVO32Doc& doc)
      : m_doc(doc),
        m_nFsType(doc.m_nFileSystemType),
        m_bXa(doc.IsXaSession()),
        m_bJoliet(doc.m_nFileSystemType == kFsShortNamesJoliet) {}

  ErrorCode Compute(FileSystemLayout& layout);
  // Needs the layout filled by Compute on this same writer, since the numbered Joliet names exist
  // only in this object's name cache.
  ErrorCode Write(IImageSink& sink, const FileSystemLayout& layout);

 private:
  struct Names {
    // Both are encoded bytes, not display text; joliet stays empty when the session has no Joliet
    // tree.
    std::string primary, joliet;
  };
  // Builds a node's identifiers on first use and keeps them for the writer's lifetime, so a later
  // rename of the node goes unnoticed. The returned reference survives further insertions, because
  // an unordered_map does not move its elements when it rehashes.
  const Names& NamesOf(const CFileNode* node) {
    auto it = m_names.find(node);
    if (it == m_names.end()) {
      it = m_names.emplace(node, Names{PrimaryIdentifier(*node, m_nFsType, m_bXa), m_bJoliet ? JolietIdentifier(*node) : std::string()}).first;
    }
    return it->second;
  }
  std::vector<const CFileNode*> OrderedChildren(const CFileNode* dir) const;
  void MakeJolietNamesDistinct(const CFileNode* dir);
  uint32_t ExtentSize(const CFileNode* dir, bool joliet);
  uint32_t PathTableSize(bool joliet);
  void FillDescriptor(uint8_t* b, bool joliet, const FileSystemLayout& layout);
  void FillPathTable(std::vector<uint8_t>& out, bool joliet, bool bigEndian, uint32_t blocks);
  std::size_t FillRecord(uint8_t* p, const CFileNode* node, const std::string& name, uint32_t lba, uint32_t length,
                         bool withXa);
  ErrorCode WriteExtent(IImageSink& sink, const CFileNode* dir, bool joliet);
  void PutText(uint8_t* field, std::size_t size, const std::string& text, bool joliet);

  CORVO32Doc& m_doc;
  int m_nFsType;
  bool m_bXa;
  bool m_bJoliet;
  std::unordered_map<const CFileNode*, Names> m_names;
  std::vector<uint8_t> m_buffer;  // grows to the largest directory extent
};

// Returns a sorted copy and leaves the document's child list alone. ExtentSize and WriteExtent
// must both walk this order: block padding depends on which record follows which, so another order
// could need a different extent size. The Joliet records use the same order.
std::vector<const CFileNode*> CLayoutWriter::OrderedChildren(const CFileNode* dir) const {
  std::vector<const CFileNode*> children(dir->m_Children.begin(), dir->m_Children.end());
  if (m_nFsType != 2) {
    // Primary names other than the short names the child list is kept by:
    // order the records by the name they carry (ECMA-119 9.3).
    const int mode = m_doc.ChildNameMode();
    // The stable sort keeps children with equal names in child-list order, so repeated calls give
    // the same sequence.
    std::stable_sort(children.begin(), children.end(), [mode](const CFileNode* a, const CFileNode* b) {
      return CompareNames(a->GetNameByMode(mode), b->GetNameByMode(mode), mode) < 0;
    });
  }
  return children;
}

// Long names that agree in their first 64 characters would give siblings
// the same Joliet name (and a reader would keep only one of them): the later
// ones get a numbered variant.
void CLayoutWriter::MakeJolietNamesDistinct(const CFileNode* dir) {
  // Folds ASCII a-z to upper case in the big-endian pairs, so siblings differing only in the case
  // of those letters also count as equal. Other characters are compared exactly.
  auto key = [](std::string ucs) {
    for (std::size_t i = 0; i + 1 < ucs.size(); i += 2) {
      if (ucs[i] == 0 && ucs[i + 1] >= 'a' && ucs[i + 1] <= 'z') ucs[i + 1] = static_cast<char>(ucs[i + 1] - 'a' + 'A');
    }
    return ucs;
  };
  std::unordered_set<std::string> used;
  for (const CFileNode* child : OrderedChildren(dir)) {
    // The const is cast away to change the cached entry itself, so the code that later sizes and
    // fills the extents sees the chosen name.
    Names& n = const_cast<Names&>(NamesOf(child));
    // The insert is both the test and the reservation. With three equal siblings the first keeps
    // its name, the second becomes variant 1, and the third fails with its own name and with
    // variant 1 before taking variant 2. The bound ends the search, and the last name tried is
    // then kept.
    for (unsigned variant = 1; !used.insert(key(n.joliet)).second && variant < 100000; ++variant) {
      n.joliet = JolietIdentifier(*child, true, variant);
    }
  }
}

// Returns the bytes a directory's records take, including the gaps at block ends but not the
// padding of the last block, which Compute adds.
uint32_t CLayoutWriter::ExtentSize(const CFileNode* dir, bool joliet) {
  // Room for the directory's own record and its parent's, whose identifiers are one byte each: 34
  // bytes apiece, or 48 with XA.
  uint64_t size = 2 * uint64_t{RecordLength(1, m_bXa)};
  for (const CFileNode* child : OrderedChildren(dir)) {
    const Names& n = NamesOf(child);
    const uint32_t r = RecordLength((joliet ? n.joliet : n.primary).size(), m_bXa);
    // A record may not cross a block boundary, so one that does not fit starts the next block.
    // With 2048-byte blocks, 2000 bytes used and a 60-byte record, the size moves to 2048 and then
    // to 2108; at 1988 the record would fit exactly and stay. WriteExtent must apply the same
    // rule.
    if (size % kBlock + r > kBlock) size = uint64_t{BlocksOf(size)} * kBlock;
    size += r;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

// Adds up one entry per directory: 8 fixed bytes, the identifier, and a pad byte after an odd
// length. The root's one-byte identifier gives 10 bytes, a five-byte one 14.
uint32_t CLayoutWriter::PathTableSize(bool joliet) {
  uint64_t size = 0;
  for (const CFileNode* dir : m_doc.GetDirList()) {
    const Names& n = NamesOf(dir);
    const std::size_t len = (joliet ? n.joliet : n.primary).size();
    size += 8 + len + (len % 2);
  }
  // The sum is kept in 64 bits so that an excessive total saturates here instead of wrapping to a
  // small size.
  return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
}

ErrorCode CLayoutWriter::Compute(FileSystemLayout& layout) {
  layout = FileSystemLayout{};
  CFileNodeList& dirs = m_doc.GetDirList();
  if (dirs.GetCount() > kMaxPathTableDirectories) return kErrTooManyFiles;
  const uint32_t start = m_doc.m_nSessionStart;
  // Numbers start at 1 and follow the directory list. FillPathTable walks the same list, so a
  // directory's number is also its entry's position in the table, which is what parent fields
  // refer to.
  for (std::size_t i = 0; i < dirs.GetCount(); ++i) dirs.GetAt(i)->m_nDirNumber = static_cast<uint32_t>(i + 1);

  uint32_t next = start + kSystemAreaBlocks + 4;  // three descriptors and the terminator
  if (m_doc.m_bBootable) {
    // Without a supplied image the default number of blocks is still reserved, and Write fills
    // them with zeros.
    layout.bootImageBlocks = m_doc.m_BootImage.empty() ? kDefaultBootBlocks : BlocksOf(m_doc.m_BootImage.size());
    // The boot record adds a fifth descriptor block, so 16 system blocks and 5 descriptors put the
    // catalog at 21 and the image at 22. For a session starting at block 0 with the default image,
    // the path tables begin at 742.
    layout.bootCatalog = start + 21;
    layout.bootImage = start + 22;
    next = layout.bootImage + layout.bootImageBlocks;
  }
  layout.pathTableSize = PathTableSize(false);
  // The exact byte size goes into the descriptor, while the rounded block count decides how much
  // is emitted and where the next item starts.
  layout.pathTableBlocks = BlocksOf(layout.pathTableSize);
  if (m_bJoliet) {
    layout.jolietPathTableSize = PathTableSize(true);
    layout.jolietPathTableBlocks = BlocksOf(layout.jolietPathTableSize);
  }
  // The order is primary L, Joliet L, primary M, Joliet M, and the table list in Write must match
  // it. Starting at 0 without boot blocks and with one-block tables, they land at 20, 21, 22 and
  // 23, and the first directory extent at 24.
  layout.pathTableL = next;
  next += layout.pathTableBlocks;
  if (m_bJoliet) {
    layout.jolietPathTableL = next;
    next += layout.jolietPathTableBlocks;
  }
  layout.pathTableM = next;
  next += layout.pathTableBlocks;
  if (m_bJoliet) {
    layout.jolietPathTableM = next;
    next += layout.jolietPathTableBlocks;
  }
  if (m_bJoliet) {
    for (const CFileNode* dir : dirs) MakeJolietNamesDistinct(dir);
  }
  for (CFileNode* dir : dirs) {
    // A directory's data length is its extent padded to whole blocks: the
    // records of its last block are followed by zeros.
    const uint32_t size = ExtentSize(dir, false);
    dir->m_nLBA = next;
    dir->m_nSectors = BlocksOf(size);
    dir->m_nSize = dir->m_nSectors * kBlock;
    dir->m_nSizeHigh = 0;
    next += dir->m_nSectors;
    if (m_bJoliet) {
      const uint32_t jsize = ExtentSize(dir, true);
      dir->m_nJolietLBA = next;
      dir->m_nJolietSectors = BlocksOf(jsize);
      dir->m_nJolietSize = dir->m_nJolietSectors * kBlock;
      next += dir->m_nJolietSectors;
    } else {
      // Without a Joliet tree the Joliet fields mirror the primary ones, so they never keep values
      // from an earlier layout.
      dir->m_nJolietLBA = dir->m_nLBA;
      dir->m_nJolietSize = dir->m_nSize;
      dir->m_nJolietSectors = dir->m_nSectors;
    }
  }
  // Counted from the session start, so it includes the system area and descriptors but no file
  // data.
  layout.totalBlocks = next - start;
  return kOk;
}

// Fills a fixed-width descriptor field, cutting text that is too long and padding short text with
// spaces. Joliet fields take two-byte big-endian characters, so a space there is 00h 20h.
void CLayoutWriter::PutText(uint8_t* field, std::size_t size, const std::string& text, bool joliet) {
  if (joliet) {
    const std::string ucs = platform::SystemToUcs2Be(text);
    for (std::size_t i = 0; i + 1 < size; i += 2) {
      field[i] = i < ucs.size() ? static_cast<uint8_t>(ucs[i]) : 0x00;
      field[i + 1] = i + 1 < ucs.size() ? static_cast<uint8_t>(ucs[i + 1]) : 0x20;
    }
    // An odd field has a byte left over: the 37-byte file identifiers hold 18 characters and end
    // in a zero.
    if (size % 2) field[size - 1] = 0x00;
  } else {
    const std::string oem = platform::SystemToOem(text);
    for (std::size_t i = 0; i < size; ++i) field[i] = i < oem.size() ? static_cast<uint8_t>(oem[i]) : ' ';
  }
}

// Writes one directory record at p and returns its length, by which the caller advances. The
// caller must have made sure that RecordLength bytes are available.
std::size_t CLayoutWriter::FillRecord(uint8_t* p, const CFileNode* node, const std::string& name, uint32_t lba,
                                      uint32_t length, bool withXa) {
  const std::size_t recordLength = RecordLength(name.size(), withXa);
  // Clearing first matters because the pad byte, unit size, gap and unused XA bytes are not all
  // set below.
  std::memset(p, 0, recordLength);
  p[kDrLength] = static_cast<uint8_t>(recordLength);
  platform::PutBoth32(p + kDrExtent, lba);
  platform::PutBoth32(p + kDrDataLength, length);
  const LocalTime t = FileTimeToLocal(node->m_ftLastWrite);
  // One byte holds the years since 1900, so 2024 is stored as 124.
  p[kDrTime + 0] = static_cast<uint8_t>(t.year - 1900);
  p[kDrTime + 1] = static_cast<uint8_t>(t.month);
  p[kDrTime + 2] = static_cast<uint8_t>(t.day);
  p[kDrTime + 3] = static_cast<uint8_t>(t.hour);
  p[kDrTime + 4] = static_cast<uint8_t>(t.minute);
  p[kDrTime + 5] = static_cast<uint8_t>(t.second);
  p[kDrTime + 6] = 0;
  uint8_t flags = 0;
  if (node->m_dwAttributes & kAttrHidden) flags |= kFlagHidden;
  if (node->IsDirNode()) flags |= kFlagDirectory;
  p[kDrFlags] = flags;
  if (node->m_bImported && !node->IsDirNode()) {
    // A file of an earlier session keeps the layout it was recorded with,
    // whatever this session's write method: packet runs, or contiguous.
    p[kDrUnitSize] = node->m_nFileUnitSize;
    p[kDrGap] = node->m_nInterleaveGap;
  } else if (m_doc.IsVariablePacket() && !node->m_bContiguous) {
    // Packet runs of the packet limit, each followed by the link blocks.
    p[kDrUnitSize] = m_doc.m_nPacketLimit;
    p[kDrGap] = kLinkBlocks;
  }
  platform::PutBoth16(p + kDrSequence, 1);
  p[kDrNameLength] = static_cast<uint8_t>(name.size());
  std::memcpy(p + kDrName, name.data(), name.size());
  if (withXa) {
    // CD-ROM XA system use (ECMA-119 9.1.13), after the pad byte that keeps
    // it at an even offset (9.1.12): owner ids, attributes, "XA", file number.
    uint8_t* xa = p + kDrName + name.size() + (name.size() % 2 == 0 ? 1 : 0);
    // Only the attributes and the signature are set; the other ten of the 14 bytes keep the zeros
    // from the memset.
    platform::PutBe16(xa + 4, node->IsDirNode() ? 0x8D55 : 0x0911);
    xa[6] = 'X';
    xa[7] = 'A';
  }
  return recordLength;
}

void CLayoutWriter::FillDescriptor(uint8_t* b, bool joliet, const FileSystemLayout& layout) {
  std::memset(b, 0, kBlock);
  const CFileNode* root = m_doc.GetRootNodePtr();
  b[kVdType] = joliet ? 2 : 1;
  std::memcpy(b + kVdId, "CD001", 5);
  b[kVdVersion] = 1;
  PutText(b + kVdSystemId, 32, m_doc.m_szSystemID, joliet);
  PutText(b + kVdVolumeId, 32, m_doc.GetVolumeID(), joliet);
  platform::PutBoth32(b + kVdSpaceSize, std::max(m_doc.m_nDataOffset, layout.totalBlocks));
  if (joliet) {
    // "%/@", the Joliet UCS-2 level 1 escape. The primary descriptor keeps
    // these bytes zero (ECMA-119 8.4.8): readers that find the escape there
    // take the primary tree for the Joliet one.
    b[kVdEscapes + 0] = 0x25;
    b[kVdEscapes + 1] = 0x2F;
    b[kVdEscapes + 2] = 0x40;
  }
  platform::PutBoth16(b + kVdSetSize, 1);
  platform::PutBoth16(b + kVdSequence, 1);
  platform::PutBoth16(b + kVdBlockSize, kBlock);
  platform::PutBoth32(b + kVdPathTableSize, joliet ? layout.jolietPathTableSize : layout.pathTableSize);
  platform::PutLe32(b + kVdPathTableL, joliet ? layout.jolietPathTableL : layout.pathTableL);
  platform::PutBe32(b + kVdPathTableM, joliet ? layout.jolietPathTableM : layout.pathTableM);
  // The root record in a descriptor is a fixed 34 bytes, so it is written without the XA part even
  // in an XA session.
  FillRecord(b + kVdRootRecord, root, std::string(1, '\0'), joliet ? root->m_nJolietLBA : root->m_nLBA,
             joliet ? root->m_nJolietSize : root->m_nSize, false);
  PutText(b + kVdVolumeSetId, 128, m_doc.m_szVolumeSetID, joliet);
  PutText(b + kVdPublisherId, 128, m_doc.m_szPublisherID, joliet);
  PutText(b + kVdPreparerId, 128, m_doc.m_szPreparerID, joliet);
  PutText(b + kVdApplicationId, 128, "", joliet);
  for (int i = 0; i < 3; ++i) PutText(b + kVdFileIds + 37 * i, 37, "", joliet);
  const struct {
    std::size_t offset;
    const std::string& date;
  } dates[] = {{kVdCreationDate, m_doc.m_szCreationDate},
               {kVdModificationDate, m_doc.m_szModificationDate},
               {kVdExpirationDate, m_doc.m_szExpirationDate},
               {kVdEffectiveDate, m_doc.m_szEffectiveDate}};
  // A date field is 17 bytes; a shorter string leaves zeros behind it and a longer one is cut.
  for (const auto& d : dates) std::memcpy(b + d.offset, d.date.data(), std::min<std::size_t>(17, d.date.size()));
  b[kVdStructureVersion] = 1;
  if (m_bXa) std::memcpy(b + kVdXaSignature, "CD-XA001", 8);
}

void CLayoutWriter::FillPathTable(std::vector<uint8_t>& out, bool joliet, bool bigEndian, uint32_t blocks) {
  out.assign(std::size_t{blocks} * kBlock, 0);
  std::size_t pos = 0;
  for (const CFileNode* dir : m_doc.GetDirList()) {
    const Names& n = NamesOf(dir);
    const std::string& name = joliet ? n.joliet : n.primary;
    uint8_t* p = out.data() + pos;
    p[0] = static_cast<uint8_t>(name.size());
    const uint32_t lba = joliet ? dir->m_nJolietLBA : dir->m_nLBA;
    // The root has no parent and names directory 1. The cast loses nothing, because Compute
    // refuses more than 65535 directories.
    const uint16_t parent = static_cast<uint16_t>(dir->m_pParent ? dir->m_pParent->m_nDirNumber : 1);
    // The L and M tables hold the same entries and differ only in the byte order of the address
    // and the parent number.
    if (bigEndian) {
      platform::PutBe32(p + 2, lba);
      platform::PutBe16(p + 6, parent);
    } else {
      platform::PutLe32(p + 2, lba);
      platform::PutLe16(p + 6, parent);
    }
    std::memcpy(p + 8, name.data(), name.size());
    pos += 8 + name.size() + (name.size() % 2);
  }
}

ErrorCode CLayoutWriter::WriteExtent(IImageSink& sink, const CFileNode* dir, bool joliet) {
  const uint32_t sectors = joliet ? dir->m_nJolietSectors : dir->m_nSectors;
  const uint32_t size = joliet ? dir->m_nJolietSize : dir->m_nSize;
  m_buffer.assign(std::size_t{sectors} * kBlock, 0);
  // The root stands in as its own parent, so its second record points back to itself.
  const CFileNode* parent = dir->m_pParent ? dir->m_pParent : dir;
  auto lbaOf = [joliet](const CFileNode* n) { return joliet ? n->m_nJolietLBA : n->m_nLBA; };
  auto sizeOf = [joliet](const CFileNode* n) { return joliet ? n->m_nJolietSize : n->m_nSize; };
  // Identifier 00h marks the directory itself and 01h its parent; these two records come before
  // all children.
  std::size_t pos = FillRecord(m_buffer.data(), dir, std::string(1, '\0'), lbaOf(dir), size, m_bXa);
  pos += FillRecord(m_buffer.data() + pos, parent, std::string(1, '\1'), lbaOf(parent), sizeOf(parent), m_bXa);
  for (const CFileNode* child : OrderedChildren(dir)) {
    const Names& n = NamesOf(child);
    const std::string& name = joliet ? n.joliet : n.primary;
    const std::size_t r = RecordLength(name.size(), m_bXa);
    // Repeats the rule of ExtentSize; the skipped bytes stay zero from the assign above.
    if (pos % kBlock + r > kBlock) pos = std::size_t{BlocksOf(pos)} * kBlock;
    if (pos + r > m_buffer.size()) return kErrInvalidParameter;  // the tree changed since the layout
    pos += FillRecord(m_buffer.data() + pos, child, name, lbaOf(child), sizeOf(child), m_bXa);
  }
  return sink.Write(m_buffer.data(), m_buffer.size());
}

ErrorCode CLayoutWriter::Write(IImageSink& sink, const FileSystemLayout& layout) {
  std::vector<uint8_t> block(kBlock, 0);
  for (uint32_t i = 0; i < kSystemAreaBlocks; ++i) {
    // Any nonzero code stops the image at once, which relies on kOk being zero. The same pattern
    // is used for each write below.
    if (ErrorCode rc = sink.Write(block.data(), kBlock)) return rc;
  }
  std::vector<uint8_t> pvd(kBlock), svd(kBlock), term(kBlock, 0);
  FillDescriptor(pvd.data(), false, layout);
  if (m_bJoliet) FillDescriptor(svd.data(), true, layout);
  term[kVdType] = 0xFF;
  std::memcpy(term.data() + kVdId, "CD001", 5);
  term[kVdVersion] = 1;

  auto put = [&](const std::vector<uint8_t>& b) { return sink.Write(b.data(), b.size()); };
  auto padded = [](const std::vector<uint8_t>& bytes, std::size_t blocks) {
    std::vector<uint8_t> out(blocks * kBlock, 0);
    if (!bytes.empty() && !out.empty()) std::memcpy(out.data(), bytes.data(), std::min(bytes.size(), out.size()));
    return out;
  };
  // The boot record must be the second descriptor, at block 17, where El Torito readers look for
  // it. A second copy of the primary follows, and a third takes the Joliet slot when there is
  // none, so the descriptor count matches the addresses Compute assigned.
  std::vector<std::vector<uint8_t>> descriptors{pvd};
  if (m_doc.m_bBootable) descriptors.push_back(padded(m_doc.m_BootRecord, 1));
  descriptors.push_back(pvd);
  descriptors.push_back(m_bJoliet ? svd : pvd);
  descriptors.push_back(term);
  if (m_doc.m_bBootable) {
    descriptors.push_back(padded(m_doc.m_BootCatalog, 1));
    // Padded or cut to exactly the reserved blocks, so that the path tables start where the layout
    // says.
    descriptors.push_back(padded(m_doc.m_BootImage, layout.bootImageBlocks));
  }
  for (const auto& d : descriptors) {
    if (ErrorCode rc = put(d)) return rc;
  }

  std::vector<uint8_t> table;
  struct Table {
    bool joliet, bigEndian;
  };
  std::vector<Table> tables{{false, false}};
  if (m_bJoliet) tables.push_back({true, false});
  tables.push_back({false, true});
  if (m_bJoliet) tables.push_back({true, true});
  for (const Table& t : tables) {
    FillPathTable(table, t.joliet, t.bigEndian, t.joliet ? layout.jolietPathTableBlocks : layout.pathTableBlocks);
    if (ErrorCode rc = put(table)) return rc;
  }
  // For each directory the primary extent comes directly before the Joliet one, as Compute placed
  // them.
  for (const CFileNode* dir : m_doc.GetDirList()) {
    if (ErrorCode rc = WriteExtent(sink, dir, false)) return rc;
    if (m_bJoliet) {
      if (ErrorCode rc = WriteExtent(sink, dir, true)) return rc;
    }
  }
  return kOk;
}

}  // namespace

// Emits nothing, but does store directory numbers, addresses and sizes in the document's nodes.
// The name cache is dropped with the writer.
ErrorCode CORVO32Doc::ComputeLayout(FileSystemLayout& layout) {
  CLayoutWriter writer(*this);
  return writer.Compute(layout);
}

ErrorCode CORVO32Doc::WriteFileSystemImage(IImageSink& sink, FileSystemLayout* layoutOut) {
  try {
    CLayoutWriter writer(*this);
    FileSystemLayout layout;
    if (ErrorCode rc = writer.Compute(layout)) return rc;
    // Handed out before anything is emitted, so the caller has the layout even if the sink fails
    // later.
    if (layoutOut) *layoutOut = layout;
    // On failure the sink may already have received the first part of the image.
    return writer.Write(sink, layout);
  } catch (const std::bad_alloc&) {
    return kErrNoMemory;  // the working buffer could not grow
  }
}

}  // namespace orvo32
