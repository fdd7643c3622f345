// The file set's compact table (see tavo32/file_set.h).
#include "platform/byte_order.h"
#include "platform/file_status.h"
#include "platform/shortname.h"
#include "platform/text.h"
#include "tavo32/file_set.h"

#include <algorithm>
#include <cstring>

namespace tavo32 {
namespace {

// FILETIME of 1970-01-01 (100 ns units since 1601).
constexpr __int128 kUnixEpochFileTime = 116444736000000000;

// The scan's write time is the status's modification time in 100 ns units:
// the nanoseconds below that unit are all a row needs to give the status
// back. False when the two do not match that way.
bool ModificationRest(uint64_t write, int64_t mtimeNs, uint8_t& rest) {
  const __int128 base = (static_cast<__int128>(write) - kUnixEpochFileTime) * 100;
  const __int128 diff = static_cast<__int128>(mtimeNs) - base;
  if (diff < 0 || diff >= 100) return false;
  rest = static_cast<uint8_t>(diff);
  return true;
}

int64_t ModificationNs(uint64_t write, uint8_t rest) {
  return static_cast<int64_t>((static_cast<__int128>(write) - kUnixEpochFileTime) * 100 + rest);
}

bool IsUpperOf(std::string_view upper, std::string_view name) {
  if (upper.size() != name.size()) return false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    const char c = name[k] >= 'a' && name[k] <= 'z' ? static_cast<char>(name[k] - 'a' + 'A') : name[k];
    if (upper[k] != c) return false;
  }
  return true;
}

std::string UpperOf(std::string_view name) {
  std::string s(name);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The number of a short name's "~N" tail, when the short name is the one
// the name's pieces give with that number (the scan's usual numbered short
// names): then the number alone gives it back. 0 otherwise.
unsigned NumberedShort(std::string_view name, std::string_view shortName) {
  const std::size_t dot = shortName.find('.');
  const std::size_t tilde = shortName.rfind('~', dot);
  if (tilde == std::string_view::npos || (dot != std::string_view::npos && tilde > dot)) return 0;
  const std::string_view digits = shortName.substr(tilde + 1, dot == std::string_view::npos ? dot : dot - tilde - 1);
  if (digits.empty() || digits.size() > 7 || digits[0] == '0') return 0;
  unsigned number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  return platform::JoinShortName(platform::SplitShortName(name), number, false) == shortName ? number : 0;
}

}  // namespace

// One file: 64 bytes. The size shares its word with the flags and the
// modification time's nanoseconds below 100 ns (which give the scan's status
// back from the write time); the inode's high half is the run's.
struct CFileSet::Row {
  uint64_t packed;  // size (bits 0-47), flags (48-55), modification rest (56-62)
  uint64_t creation, access, write;
  uint64_t ctimeNs;
  uint32_t inode;   // low half
  uint32_t name;    // arena offset of its names' entry (see AddNames)
  uint32_t run;     // index into m_runs
  uint32_t start, stored;
  uint16_t attributes;
  uint8_t disc, part;
};

// The same in 56 bytes, for the rows whose fields fit: a size below 2^40
// and attributes below 256 in the size's word, the status-change time as
// the nanoseconds after the modification time (or, with bit 63 of the
// word, after the creation time) below 2^32, the name's offset as 24 bits
// after the chunk's first and the run as 24 bits, beside the disc and the
// part. A row of a whole node keeps only its flags.
struct CFileSet::NarrowRow {
  uint64_t packed;  // size (bits 0-39), attributes (40-47), flags (48-55), modification rest (56-62), basis (63)
  uint64_t creation, access, write;
  uint32_t ctimeDelta;
  uint32_t inode;
  uint32_t nameDisc;  // name offset after the chunk's base (bits 0-23), disc (24-31)
  uint32_t runPart;   // run (bits 0-23, all ones: none), part (24-31)
  uint32_t start, stored;
};

// Rows come in chunks of kRowsPerChunk, each kept narrow while every row
// written to it fits (see Encode), and made wide (64-byte rows) for good
// when one does not.
struct CFileSet::Chunk {
  std::unique_ptr<NarrowRow[]> narrow;
  std::unique_ptr<Row[]> wide;
  uint32_t nameBase = UINT32_MAX;  // the name offset the narrow rows count from (none yet)
};

// Files in a row of the set sharing their folder and the fields a scan
// gives every file of one folder alike.
struct CFileSet::Run {
  uint32_t folder;
  uint32_t driveType;
  uint32_t dirNumber;
  uint32_t icon;
  uint32_t tag;
  uint64_t device;
  uint32_t inodeHigh;
  uint32_t firstFileNumber;  // the file number of row firstRow; the next rows count on (0: all 0)
  std::size_t firstRow, lastRow;
};

namespace {

constexpr uint64_t kSizeMask = (uint64_t{1} << 48) - 1;

enum : uint8_t {
  kDone = 1,
  kListed = 32,       // the backup run's mark: the set writer lists the file
  kWhole = 2,         // the file keeps a whole node in m_whole
  kShortUpper = 4,    // the short name is the name in capitals
  kShortStored = 8,   // the short name follows the name in the arena
  kSpans = 16,        // m_totalStored holds its total stored bytes
  kShortNumbered = 64,  // the short name kept is only its tail's number (see NumberedShort)
};

}  // namespace

namespace {

template <typename R>
uint8_t FlagsOf(const R& r) {
  return static_cast<uint8_t>(r.packed >> 48);
}
template <typename R>
void SetFlags(R& r, uint8_t flags) {
  r.packed = (r.packed & ~(uint64_t{0xFF} << 48)) | (uint64_t{flags} << 48);
}
template <typename R>
uint8_t RestOf(const R& r) {
  return static_cast<uint8_t>((r.packed >> 56) & 0x7F);
}
template <typename R>
void SetSizeAndRest(R& r, uint64_t size, uint8_t rest) {
  r.packed = (r.packed & (uint64_t{0xFF} << 48)) | (size & kSizeMask) | (uint64_t{rest} << 56);
}

}  // namespace

CFileSet::CFileSet() = default;
CFileSet::~CFileSet() = default;
CFileSet::CFileSet(CFileSet&&) noexcept = default;
CFileSet& CFileSet::operator=(CFileSet&&) noexcept = default;

void CFileSet::RemoveAll() {
  m_rows.clear();
  m_nRows = 0;
  m_arena.clear();
  m_nArenaUsed = kArenaChunk;
  m_nGroupStart = UINT32_MAX;
  m_nGroupEntries = 0;
  m_folders.clear();
  m_folderIndex.clear();
  m_nLastFolder = UINT32_MAX;
  m_runs.clear();
  m_totalStored.clear();
  m_whole.clear();
}

namespace {

constexpr uint64_t kNarrowSizeMask = (uint64_t{1} << 40) - 1;
constexpr uint32_t kNarrowNone = 0xFFFFFF;
constexpr uint64_t kFromCreation = uint64_t{1} << 63;

// The modification or creation time in nanoseconds, modulo 2^64.
uint64_t NsOf(uint64_t fileTime, uint8_t rest) {
  return static_cast<uint64_t>((static_cast<__int128>(fileTime) - kUnixEpochFileTime) * 100 + rest);
}

}  // namespace

// The narrow form of `r` counting names from `base` (set to r's name when
// it has none yet); false when a field does not fit or would not read back
// exactly as it is.
bool CFileSet::Encode(const Row& r, uint32_t& base, NarrowRow& n) {
  n = NarrowRow{};
  const uint8_t flags = FlagsOf(r);
  if (flags & kWhole) {
    n.packed = uint64_t{flags} << 48;
    n.runPart = kNarrowNone;
    return true;
  }
  const uint64_t size = r.packed & kSizeMask;
  if (size > kNarrowSizeMask || r.attributes > 0xFF) return false;
  if (r.run != UINT32_MAX && r.run >= kNarrowNone) return false;
  const uint32_t from = base == UINT32_MAX ? r.name : base;
  if (r.name < from || r.name - from > 0xFFFFFF) return false;
  uint64_t basis = 0;
  uint64_t delta = r.ctimeNs - NsOf(r.write, RestOf(r));
  if (delta > 0xFFFFFFFFu) {
    basis = kFromCreation;
    delta = r.ctimeNs - NsOf(r.creation, 0);
    if (delta > 0xFFFFFFFFu) return false;
  }
  n.packed = size | uint64_t{r.attributes} << 40 | (r.packed & ~kSizeMask & ~kFromCreation) | basis;
  n.creation = r.creation;
  n.access = r.access;
  n.write = r.write;
  n.ctimeDelta = static_cast<uint32_t>(delta);
  n.inode = r.inode;
  n.nameDisc = (r.name - from) | uint32_t{r.disc} << 24;
  n.runPart = (r.run == UINT32_MAX ? kNarrowNone : r.run) | uint32_t{r.part} << 24;
  n.start = r.start;
  n.stored = r.stored;
  const Row back = Decode(n, from);
  if (std::memcmp(&back, &r, sizeof(Row)) != 0) return false;
  base = from;
  return true;
}

CFileSet::Row CFileSet::Decode(const NarrowRow& n, uint32_t base) {
  Row r{};
  const uint8_t flags = FlagsOf(n);
  r.packed = n.packed & (uint64_t{0xFF} << 48);
  r.run = UINT32_MAX;
  if (flags & kWhole) return r;
  r.packed = (n.packed & kNarrowSizeMask) | (n.packed & (uint64_t{0xFF} << 48)) | (n.packed & (uint64_t{0x7F} << 56));
  r.attributes = static_cast<uint16_t>((n.packed >> 40) & 0xFF);
  r.creation = n.creation;
  r.access = n.access;
  r.write = n.write;
  r.ctimeNs = ((n.packed & kFromCreation) ? NsOf(n.creation, 0) : NsOf(n.write, RestOf(n))) + n.ctimeDelta;
  r.inode = n.inode;
  r.name = (base == UINT32_MAX ? 0 : base) + (n.nameDisc & 0xFFFFFF);
  r.disc = static_cast<uint8_t>(n.nameDisc >> 24);
  const uint32_t run = n.runPart & 0xFFFFFF;
  r.run = run == kNarrowNone ? UINT32_MAX : run;
  r.part = static_cast<uint8_t>(n.runPart >> 24);
  r.start = n.start;
  r.stored = n.stored;
  return r;
}

CFileSet::Row CFileSet::Load(std::size_t i) const {
  const Chunk& c = m_rows[i / kRowsPerChunk];
  const std::size_t k = i % kRowsPerChunk;
  return c.wide ? c.wide[k] : Decode(c.narrow[k], c.nameBase);
}

void CFileSet::Store(std::size_t i, const Row& r) {
  Chunk& c = m_rows[i / kRowsPerChunk];
  const std::size_t k = i % kRowsPerChunk;
  if (!c.wide) {
    NarrowRow n;
    uint32_t base = c.nameBase;
    if (Encode(r, base, n)) {
      c.narrow[k] = n;
      c.nameBase = base;
      return;
    }
    // The chunk's rows as they read, in 64 bytes from now on.
    c.wide = std::make_unique<Row[]>(kRowsPerChunk);
    for (std::size_t j = 0; j < kRowsPerChunk; ++j) c.wide[j] = Decode(c.narrow[j], c.nameBase);
    c.narrow.reset();
  }
  c.wide[k] = r;
}

uint8_t CFileSet::FlagsAt(std::size_t i) const {
  const Chunk& c = m_rows[i / kRowsPerChunk];
  const std::size_t k = i % kRowsPerChunk;
  return c.wide ? FlagsOf(c.wide[k]) : FlagsOf(c.narrow[k]);
}

// The flags sit in the same bits of either form.
void CFileSet::SetFlagsAt(std::size_t i, uint8_t flags) {
  Chunk& c = m_rows[i / kRowsPerChunk];
  const std::size_t k = i % kRowsPerChunk;
  if (c.wide) SetFlags(c.wide[k], flags);
  else SetFlags(c.narrow[k], flags);
}

const CFileSet::Run& CFileSet::RunOf(const Row& r) const { return m_runs[r.run]; }

const CFileNode* CFileSet::Whole(std::size_t i) const {
  if ((FlagsAt(i) & kWhole) == 0) return nullptr;
  return m_whole.at(static_cast<uint32_t>(i)).get();
}

void CFileSet::AddRow() {
  static_assert(sizeof(Row) == 64, "a file's row is 64 bytes");
  static_assert(sizeof(NarrowRow) == 56, "a narrow row is 56 bytes");
  if (m_nRows % kRowsPerChunk == 0) {
    m_rows.emplace_back();
    m_rows.back().narrow = std::make_unique<NarrowRow[]>(kRowsPerChunk);
  }
  // A row not filled yet: no run, no flags (its other fields are not read).
  Chunk& c = m_rows.back();
  const std::size_t k = m_nRows % kRowsPerChunk;
  if (c.wide) {
    c.wide[k] = Row{};
    c.wide[k].run = UINT32_MAX;
  } else {
    c.narrow[k] = NarrowRow{};
    c.narrow[k].runPart = kNarrowNone;
  }
  ++m_nRows;
}

uint32_t CFileSet::Intern(std::string_view folder) {
  if (m_nLastFolder != UINT32_MAX && m_folders[m_nLastFolder] == folder) return m_nLastFolder;
  std::string key(folder);
  auto [it, added] = m_folderIndex.try_emplace(key, static_cast<uint32_t>(m_folders.size()));
  if (added) m_folders.push_back(std::move(key));
  m_nLastFolder = it->second;
  return it->second;
}

uint32_t CFileSet::RunFor(uint32_t folder, uint32_t driveType, uint32_t dirNumber, uint32_t fileNumber, uint32_t icon,
                          uint32_t tag, uint64_t device, uint32_t inodeHigh, std::size_t row) {
  auto continues = [&](const Run& run) {
    const uint32_t expected =
        run.firstFileNumber == 0 ? 0 : run.firstFileNumber + static_cast<uint32_t>(row - run.firstRow);
    return run.folder == folder && run.driveType == driveType && run.dirNumber == dirNumber && run.icon == icon &&
           run.tag == tag && run.device == device && run.inodeHigh == inodeHigh && expected == fileNumber;
  };
  // A file changed in place keeps its run when it still belongs to it.
  const uint32_t previous = Load(row).run;
  if (previous < m_runs.size() && row >= m_runs[previous].firstRow && row <= m_runs[previous].lastRow &&
      continues(m_runs[previous]))
    return previous;
  // A new file continues the newest run when that run ends just before it.
  if (!m_runs.empty() && m_runs.back().lastRow + 1 == row && continues(m_runs.back())) {
    m_runs.back().lastRow = row;
    return static_cast<uint32_t>(m_runs.size() - 1);
  }
  m_runs.push_back(Run{folder, driveType, dirNumber, icon, tag, device, inodeHigh, fileNumber, row, row});
  return static_cast<uint32_t>(m_runs.size() - 1);
}

namespace {

// Names per group, and the most bytes a group's entries may span (the
// distance back to its first entry takes 15 bits of an entry's head).
constexpr std::size_t kGroupEntries = 64;
constexpr std::size_t kGroupBytes = 0x7FFF;
constexpr uint16_t kHasShort = 0x8000;

using platform::CommonPrefix;
using platform::GetVarint;
using platform::PutVarint;

std::size_t CommonSuffix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t k = 0;
  while (k < n && a[a.size() - 1 - k] == b[b.size() - 1 - k]) ++k;
  return k;
}

// A name kept against its group's first: the lengths of the beginning and
// of the end it shares with it (the end taken from what follows the
// beginning), then the middle that differs.
void PutPart(char*& p, std::string_view s, std::string_view base, bool first) {
  const std::size_t prefix = first ? 0 : CommonPrefix(s, base);
  const std::size_t suffix = first ? 0 : CommonSuffix(s.substr(prefix), base);
  const std::size_t middle = s.size() - prefix - suffix;
  PutVarint(p, prefix);
  PutVarint(p, suffix);
  PutVarint(p, middle);
  std::memcpy(p, s.data() + prefix, middle);
  p += middle;
}

void GetPart(const char*& p, std::string_view base, std::string& out) {
  const std::size_t prefix = GetVarint(p), suffix = GetVarint(p), middle = GetVarint(p);
  out.assign(base.substr(0, prefix));
  out.append(p, middle);
  p += middle;
  out.append(base.substr(base.size() - suffix));
}

// A group's first entry keeps its parts whole (nothing shared): the part
// at `p` read in place.
std::string_view WholePart(const char*& p) {
  GetVarint(p);  // the shared beginning and end, both 0
  GetVarint(p);
  const std::size_t middle = GetVarint(p);
  const std::string_view whole(p, middle);
  p += middle;
  return whole;
}

}  // namespace

uint32_t CFileSet::AddNames(std::string_view name, std::string_view shortName, uint8_t& flags) {
  const bool upper = IsUpperOf(shortName, name) && !shortName.empty();
  flags &= static_cast<uint8_t>(~(kShortUpper | kShortStored | kShortNumbered));
  if (upper) flags |= kShortUpper;
  else if (!shortName.empty()) flags |= kShortStored;
  const bool hasShort = (flags & kShortStored) != 0;
  std::string_view shortKept = hasShort ? shortName : std::string_view();
  // A numbered short name is kept as its number's digits.
  const unsigned number = hasShort ? NumberedShort(name, shortName) : 0;
  std::string digits;
  if (number != 0) {
    digits = std::to_string(number);
    shortKept = digits;
    flags |= kShortNumbered;
  }
  const std::size_t most = 2 + 6 * 4 + name.size() + shortKept.size();
  if (m_nArenaUsed + most > kArenaChunk) {
    m_arena.push_back(std::make_unique<char[]>(std::max(kArenaChunk, most)));
    m_nArenaUsed = 0;
    m_nGroupStart = UINT32_MAX;
  }
  const uint32_t offset = static_cast<uint32_t>((m_arena.size() - 1) * kArenaChunk + m_nArenaUsed);
  if (m_nGroupStart == UINT32_MAX || m_nGroupEntries >= kGroupEntries ||
      offset - m_nGroupStart + most > kGroupBytes) {
    m_nGroupStart = offset;
    m_nGroupEntries = 0;
    m_strGroupName.assign(name);
    m_strGroupShort.assign(shortKept);
  }
  const bool first = offset == m_nGroupStart;
  char* const begin = m_arena.back().get() + m_nArenaUsed;
  char* p = begin;
  const uint16_t head = static_cast<uint16_t>((offset - m_nGroupStart) | (hasShort ? kHasShort : 0));
  std::memcpy(p, &head, 2);
  p += 2;
  PutPart(p, name, m_strGroupName, first);
  if (hasShort) PutPart(p, shortKept, m_strGroupShort, first);
  m_nArenaUsed += static_cast<std::size_t>(p - begin);
  ++m_nGroupEntries;
  return offset;
}

// An entry: a head (the distance back to the group's first entry, and
// whether a short name follows), the name as a part (see PutPart), and the
// short name as one; both against the group's first entry's, read in place.
void CFileSet::NamesAt(uint32_t at, std::string& name, std::string* shortName) const {
  const char* p = m_arena[at / kArenaChunk].get() + at % kArenaChunk;
  uint16_t head = 0;
  std::memcpy(&head, p, 2);
  const std::size_t back = head & static_cast<uint16_t>(~kHasShort);
  std::string_view baseName, baseShort;
  if (back != 0) {
    const char* first = p - back;
    uint16_t firstHead = 0;
    std::memcpy(&firstHead, first, 2);
    first += 2;
    baseName = WholePart(first);
    if (shortName && (firstHead & kHasShort)) baseShort = WholePart(first);
  }
  p += 2;
  GetPart(p, baseName, name);
  if (!shortName) return;
  shortName->clear();
  if (head & kHasShort) GetPart(p, baseShort, *shortName);
}

void CFileSet::AddFound(std::string_view path, const platform::FindData& find, uint32_t driveType,
                        uint32_t dirNumber, uint32_t fileNumber, uint32_t tag) {
  const std::size_t i = m_nRows;
  AddRow();
  Row r = Load(i);
  uint8_t rest = 0;
  // A name with a NUL, a status that does not give back its times, or a
  // path that is not folder and name: kept as a whole node.
  const bool fits = path.size() > find.name.size() && path.compare(path.size() - find.name.size(), std::string_view::npos,
                                                                    find.name) == 0 &&
                    path[path.size() - find.name.size() - 1] == '\\' &&
                    find.name.find('\0') == std::string::npos && find.shortName.find('\0') == std::string::npos &&
                    ModificationRest(find.write, find.stamp.mtimeNs, rest) &&
                    static_cast<uint64_t>(find.stamp.size) == find.size && find.size <= kSizeMask &&
                    find.attributes <= 0xFFFF && find.name.size() < kArenaChunk;
  if (!fits) {
    auto node = CFileNode::FromFound(std::string(path), find, driveType, tag);
    node->m_nDirNumber = dirNumber;
    node->m_nFileNumber = fileNumber;
    SetFlags(r, kWhole);
    r.run = UINT32_MAX;
    Store(i, r);
    m_whole[static_cast<uint32_t>(i)] = std::move(node);
    return;
  }
  const uint32_t folder = Intern(path.substr(0, path.size() - find.name.size()));
  r.run = RunFor(folder, driveType, dirNumber, fileNumber, 3, tag, find.stamp.device,
                 static_cast<uint32_t>(find.stamp.inode >> 32), i);
  uint8_t flags = 0;
  r.name = AddNames(find.name, find.shortName, flags);
  SetFlags(r, flags);
  SetSizeAndRest(r, find.size, rest);
  r.creation = find.creation;
  r.access = find.access;
  r.write = find.write;
  r.ctimeNs = static_cast<uint64_t>(find.stamp.ctimeNs);
  r.inode = static_cast<uint32_t>(find.stamp.inode);
  r.attributes = static_cast<uint16_t>(find.attributes);
  r.disc = 232;
  r.part = 0;
  r.start = r.stored = 0;
  Store(i, r);
}

bool CFileSet::Fill(std::size_t i, const CFileNode& n) {
  uint8_t rest = 0;
  const std::string& path = n.m_strPath;
  const std::string& name = n.m_strName;
  const bool fits = n.m_nReserved == 0 && n.m_strExtra.empty() && (n.m_bDone == 0 || n.m_bDone == 1) &&
                    n.m_nReserved2 == 0 && n.m_nKind == 1 && n.m_nTag2 == 0 && n.m_nState == 2 &&
                    n.m_nState2 == 0 && n.m_nCreateArg == 0 && n.m_children.IsEmpty() && n.m_nSpare == 0 &&
                    n.m_pParent == nullptr && path.size() > name.size() &&
                    path.compare(path.size() - name.size(), std::string::npos, name) == 0 &&
                    path[path.size() - name.size() - 1] == '\\' && name.find('\0') == std::string::npos &&
                    n.m_strShortName.find('\0') == std::string::npos && name.size() < kArenaChunk &&
                    ModificationRest(n.m_ftWrite, n.m_stamp.mtimeNs, rest) &&
                    static_cast<uint64_t>(n.m_stamp.size) == n.GetSize() && n.GetSize() <= kSizeMask &&
                    n.m_dwAttributes <= 0xFFFF;
  if (!fits) return false;
  Row r = Load(i);
  const uint32_t folder = Intern(std::string_view(path).substr(0, path.size() - name.size()));
  r.run = RunFor(folder, n.m_nDriveType, n.m_nDirNumber, n.m_nFileNumber, n.m_nIcon, n.m_nTag, n.m_stamp.device,
                 static_cast<uint32_t>(n.m_stamp.inode >> 32), i);
  uint8_t flags = n.m_bDone ? kDone : 0;
  r.name = AddNames(name, n.m_strShortName, flags);
  SetSizeAndRest(r, n.GetSize(), rest);
  r.creation = n.m_ftCreation;
  r.access = n.m_ftAccess;
  r.write = n.m_ftWrite;
  r.ctimeNs = static_cast<uint64_t>(n.m_stamp.ctimeNs);
  r.inode = static_cast<uint32_t>(n.m_stamp.inode);
  r.attributes = static_cast<uint16_t>(n.m_dwAttributes);
  r.disc = n.m_nDisc;
  r.part = n.m_nPart;
  r.start = n.m_nStart;
  r.stored = n.m_nStored;
  m_totalStored.erase(static_cast<uint32_t>(i));
  if (n.m_nTotalStored != 0) {
    flags |= kSpans;
    m_totalStored[static_cast<uint32_t>(i)] = n.m_nTotalStored;
  }
  SetFlags(r, flags);
  Store(i, r);
  return true;
}

void CFileSet::Add(const CFileNode& node) {
  const std::size_t i = m_nRows;
  AddRow();
  Set(i, node);
}

void CFileSet::Set(std::size_t i, const CFileNode& node) {
  m_whole.erase(static_cast<uint32_t>(i));
  if (Fill(i, node)) return;
  Row r = Load(i);
  SetFlags(r, kWhole);
  r.run = UINT32_MAX;
  Store(i, r);
  auto copy = std::make_unique<CFileNode>();
  // The fields one by one: a node's children are not copied with it.
  CFileNode& c = *copy;
  c.m_nReserved = node.m_nReserved;
  c.m_strName = node.m_strName;
  c.m_strShortName = node.m_strShortName;
  c.m_strExtra = node.m_strExtra;
  c.m_strPath = node.m_strPath;
  c.m_nDriveType = node.m_nDriveType;
  c.m_bDone = node.m_bDone;
  c.m_nDisc = node.m_nDisc;
  c.m_nPart = node.m_nPart;
  c.m_nTotalStored = node.m_nTotalStored;
  c.m_ftCreation = node.m_ftCreation;
  c.m_ftAccess = node.m_ftAccess;
  c.m_ftWrite = node.m_ftWrite;
  c.m_dwAttributes = node.m_dwAttributes;
  c.m_nSizeHigh = node.m_nSizeHigh;
  c.m_nSizeLow = node.m_nSizeLow;
  c.m_nReserved2 = node.m_nReserved2;
  c.m_nStored = node.m_nStored;
  c.m_nStart = node.m_nStart;
  c.m_nDirNumber = node.m_nDirNumber;
  c.m_nFileNumber = node.m_nFileNumber;
  c.m_nIcon = node.m_nIcon;
  c.m_nKind = node.m_nKind;
  c.m_nTag = node.m_nTag;
  c.m_nTag2 = node.m_nTag2;
  c.m_nState = node.m_nState;
  c.m_nState2 = node.m_nState2;
  c.m_nCreateArg = node.m_nCreateArg;
  c.m_stamp = node.m_stamp;
  c.m_nSpare = node.m_nSpare;
  c.m_pParent = node.m_pParent;
  m_whole[static_cast<uint32_t>(i)] = std::move(copy);
}

CFileNode CFileSet::Node(std::size_t i) const {
  CFileNode n;
  if (const CFileNode* w = Whole(i)) {
    n.m_nReserved = w->m_nReserved;
    n.m_strName = w->m_strName;
    n.m_strShortName = w->m_strShortName;
    n.m_strExtra = w->m_strExtra;
    n.m_strPath = w->m_strPath;
    n.m_nDriveType = w->m_nDriveType;
    n.m_bDone = w->m_bDone;
    n.m_nDisc = w->m_nDisc;
    n.m_nPart = w->m_nPart;
    n.m_nTotalStored = w->m_nTotalStored;
    n.m_ftCreation = w->m_ftCreation;
    n.m_ftAccess = w->m_ftAccess;
    n.m_ftWrite = w->m_ftWrite;
    n.m_dwAttributes = w->m_dwAttributes;
    n.m_nSizeHigh = w->m_nSizeHigh;
    n.m_nSizeLow = w->m_nSizeLow;
    n.m_nReserved2 = w->m_nReserved2;
    n.m_nStored = w->m_nStored;
    n.m_nStart = w->m_nStart;
    n.m_nDirNumber = w->m_nDirNumber;
    n.m_nFileNumber = w->m_nFileNumber;
    n.m_nIcon = w->m_nIcon;
    n.m_nKind = w->m_nKind;
    n.m_nTag = w->m_nTag;
    n.m_nTag2 = w->m_nTag2;
    n.m_nState = w->m_nState;
    n.m_nState2 = w->m_nState2;
    n.m_nCreateArg = w->m_nCreateArg;
    n.m_stamp = w->m_stamp;
    n.m_nSpare = w->m_nSpare;
    n.m_pParent = w->m_pParent;
    return n;
  }
  const Row r = Load(i);
  const Run& run = RunOf(r);
  const uint8_t flags = FlagsOf(r);
  NamesAt(r.name, n.m_strName, &n.m_strShortName);
  if (flags & kShortUpper) n.m_strShortName = UpperOf(n.m_strName);
  if (flags & kShortNumbered)
    n.m_strShortName = platform::JoinShortName(platform::SplitShortName(n.m_strName),
                                               static_cast<unsigned>(std::stoul(n.m_strShortName)), false);
  n.m_strPath = m_folders[run.folder] + n.m_strName;
  n.m_nDriveType = run.driveType;
  n.m_bDone = (flags & kDone) ? 1 : 0;
  n.m_nDisc = r.disc;
  n.m_nPart = r.part;
  n.m_nTotalStored = (flags & kSpans) ? m_totalStored.at(static_cast<uint32_t>(i)) : 0;
  n.m_ftCreation = r.creation;
  n.m_ftAccess = r.access;
  n.m_ftWrite = r.write;
  n.m_dwAttributes = r.attributes;
  n.SetSize(r.packed & kSizeMask);
  n.m_nStored = r.stored;
  n.m_nStart = r.start;
  n.m_nDirNumber = run.dirNumber;
  n.m_nFileNumber = run.firstFileNumber == 0 ? 0 : run.firstFileNumber + static_cast<uint32_t>(i - run.firstRow);
  n.m_nIcon = run.icon;
  n.m_nTag = run.tag;
  n.m_stamp = Stamp(i);
  return n;
}

std::string CFileSet::Path(std::size_t i) const {
  if (const CFileNode* w = Whole(i)) return w->m_strPath;
  const std::string& folder = m_folders[RunOf(Load(i)).folder];
  const std::string name = Name(i);
  std::string path;
  path.reserve(folder.size() + name.size());
  path.append(folder).append(name);
  return path;
}

std::string CFileSet::Name(std::size_t i) const {
  if (const CFileNode* w = Whole(i)) return w->m_strName;
  std::string name;
  NamesAt(Load(i).name, name, nullptr);
  return name;
}

uint64_t CFileSet::Size(std::size_t i) const {
  if (const CFileNode* w = Whole(i)) return w->GetSize();
  return Load(i).packed & kSizeMask;
}

uint64_t CFileSet::WriteTime(std::size_t i) const {
  if (const CFileNode* w = Whole(i)) return w->m_ftWrite;
  return Load(i).write;
}

platform::FileStamp CFileSet::Stamp(std::size_t i) const {
  if (const CFileNode* w = Whole(i)) return w->m_stamp;
  const Row r = Load(i);
  platform::FileStamp s;
  s.device = RunOf(r).device;
  s.inode = uint64_t{RunOf(r).inodeHigh} << 32 | r.inode;
  s.size = static_cast<int64_t>(r.packed & kSizeMask);
  s.mtimeNs = ModificationNs(r.write, RestOf(r));
  s.ctimeNs = static_cast<int64_t>(r.ctimeNs);
  return s;
}

bool CFileSet::Done(std::size_t i) const {
  if (const CFileNode* w = Whole(i)) return w->m_bDone != 0;
  return (FlagsAt(i) & kDone) != 0;
}

void CFileSet::SetDone(std::size_t i, bool done) {
  const uint8_t flags = FlagsAt(i);
  if (flags & kWhole) {
    m_whole.at(static_cast<uint32_t>(i))->m_bDone = done ? 1 : 0;
    return;
  }
  SetFlagsAt(i, static_cast<uint8_t>(done ? flags | kDone : flags & ~kDone));
}

bool CFileSet::Listed(std::size_t i) const { return (FlagsAt(i) & kListed) != 0; }

void CFileSet::SetListed(std::size_t i, bool listed) {
  const uint8_t flags = FlagsAt(i);
  SetFlagsAt(i, static_cast<uint8_t>(listed ? flags | kListed : flags & ~kListed));
}

void CFileSet::SetLocation(std::size_t i, uint8_t disc, uint8_t part, uint32_t start, uint32_t stored,
                           uint32_t totalStored) {
  uint8_t flags = FlagsAt(i);
  if (flags & kWhole) {
    CFileNode& n = *m_whole.at(static_cast<uint32_t>(i));
    n.m_nDisc = disc;
    n.m_nPart = part;
    n.m_nStart = start;
    n.m_nStored = stored;
    n.m_nTotalStored = totalStored;
    return;
  }
  // The location's fields fit either form as they are: set in place.
  Chunk& c = m_rows[i / kRowsPerChunk];
  const std::size_t k = i % kRowsPerChunk;
  if (c.wide) {
    Row& r = c.wide[k];
    r.disc = disc;
    r.part = part;
    r.start = start;
    r.stored = stored;
  } else {
    NarrowRow& n = c.narrow[k];
    n.nameDisc = (n.nameDisc & 0xFFFFFF) | uint32_t{disc} << 24;
    n.runPart = (n.runPart & 0xFFFFFF) | uint32_t{part} << 24;
    n.start = start;
    n.stored = stored;
  }
  if (totalStored != 0) {
    SetFlagsAt(i, flags | kSpans);
    m_totalStored[static_cast<uint32_t>(i)] = totalStored;
  } else if (flags & kSpans) {
    SetFlagsAt(i, static_cast<uint8_t>(flags & ~kSpans));
    m_totalStored.erase(static_cast<uint32_t>(i));
  }
}

}  // namespace tavo32
