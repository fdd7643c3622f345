#include "tavo32/backup_set_writer.h"

#include <algorithm>
#include <functional>

#include <utility>

#include "tavo32/companion.h"
#include "tavo32/file_node.h"

namespace tavo32 {
namespace {

// The set start and set end records and the description's NUL: the room a
// catalog takes besides its texts and item records.
constexpr uint64_t kCatalogFixedBytes = kSetStartRecordSize + kSetEndRecordSize + 1;

// A stored text's length field: the text and its NUL, in 16 bits. Texts
// holding a NUL of their own would read back cut short, so they are refused.
bool TextLength(const std::string& text, uint16_t& length) {
  // The stored length counts the NUL, so the longest text has 65534 characters, stored as 65535;
  // one more would wrap the field to 0.
  if (text.size() >= 0xFFFF || text.find('\0') != std::string::npos) return false;
  length = static_cast<uint16_t>(text.size() + 1);
  return true;
}

void AppendText(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

template <typename Record, std::size_t N>
void AppendRecord(std::vector<uint8_t>& out, const Record& record) {
  const std::size_t at = out.size();
  out.resize(at + N);
  record.Encode(out.data() + at);
}

}  // namespace

// Turns free blocks into bytes for the set, 0 when nothing fits. With 12000 free blocks and a
// packet size of 32, m is 10000, packets is 313, and (10000 - 2191) * 2048 gives 15992832.
uint32_t DiscCapacity(uint32_t freeBlocks, uint32_t packetSize) {
  if (freeBlocks <= 2000 || packetSize == 0) return 0;
  const uint64_t m = freeBlocks - 2000u;
  const uint64_t packets = m / packetSize + 1;
  // Keeps the unsigned subtraction below from wrapping. A packet size of 7 or less always ends
  // here.
  if (m <= 7 * packets) return 0;
  const uint64_t bytes = (m - 7 * packets) * 2048u;
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

CatalogDirectory CatalogDirectoryOf(const CFileNode& node) {
  CatalogDirectory d;
  d.path = node.m_strPath;
  // A directory's path is stored without a trailing backslash.
  while (d.path.size() > 1 && d.path.back() == '\\') d.path.pop_back();
  d.attributes = node.m_dwAttributes;
  d.writeTime = PackLocalFileTime(node.m_ftWrite);
  d.creationTime = PackLocalFileTime(node.m_ftCreation);
  d.accessTime = PackLocalFileTime(node.m_ftAccess);
  d.directoryNumber = node.m_nDirNumber;
  d.iconIndex = node.m_nIcon;
  return d;
}

CatalogFile CatalogFileOf(const CFileNode& node) {
  CatalogFile f;
  f.path = node.m_strPath;
  f.attributes = node.m_dwAttributes;
  f.writeTime = PackLocalFileTime(node.m_ftWrite);
  f.creationTime = PackLocalFileTime(node.m_ftCreation);
  f.accessTime = PackLocalFileTime(node.m_ftAccess);
  f.directoryNumber = node.m_nDirNumber;
  f.fileNumber = node.m_nFileNumber;
  f.iconIndex = node.m_nIcon;
  f.originalSize = node.GetSize();
  f.dataOffset = node.m_nStart;
  f.storedBytes = node.m_nStored;
  f.discNumber = node.m_nDisc;
  f.partNumber = node.m_nPart;
  f.totalStoredBytes = node.m_nTotalStored;
  return f;
}

void StoreLocation(const CatalogFile& file, CFileNode& node) {
  node.m_nDisc = file.discNumber;
  node.m_nPart = file.partNumber;
  // CBackupSetWriter keeps its offsets within a 32-bit disc capacity, so an offset it assigned
  // survives the cast.
  node.m_nStart = static_cast<uint32_t>(file.dataOffset);
  node.m_nStored = file.storedBytes;
  node.m_nTotalStored = file.totalStoredBytes;
}

namespace {

// BuildCatalog with `extra`, when given, listed after `files` (the file in
// hand when a disc fills up), so that the writer need not copy its list.
// The catalog goes to a sink in pieces of about this size.
constexpr std::size_t kCatalogPiece = 1u << 20;
using CatalogSink = std::function<uint32_t(const uint8_t*, std::size_t)>;

// With a `sink`, the bytes are handed to it piece by piece (`out` holds at
// most one piece at a time), once every record has been checked: a catalog
// that cannot be written hands over nothing.
// The listed files, each handed to the callback in order; the first code
// that is not 0 ends the walk and is returned.
using FileVisitor = std::function<uint32_t(const CatalogFile&)>;
using FileSource = std::function<uint32_t(const FileVisitor&)>;

uint32_t BuildCatalogWith(const SetInfo& set, uint16_t discNumber, bool lastDisc, uint64_t setOffset,
                          const std::vector<CatalogDirectory>& directories, const FileSource& files,
                          const CatalogFile* extra, const DataAreaInfo* area, std::vector<uint8_t>& out,
                          const CatalogSink& sink = {}) {
  out.clear();
  if (set.dataFormat2 && area == nullptr) return kSetErrInvalidParameter;
  if (setOffset > 0xFFFFFFFFu) return kSetErrInvalidParameter;
  // Every check first, and the catalog's size, so that its bytes are
  // allocated once.
  {
    uint16_t length = 0;
    bool ok = TextLength(set.setName, length) && TextLength(set.description, length);
    uint64_t total = kSetStartRecordSize + set.setName.size() + set.description.size() + 2;
    for (const CatalogDirectory& d : directories) {
      ok = ok && TextLength(d.path, length);
      total += kDirectoryRecordSize + d.path.size() + 1;
    }
    auto file = [&](const CatalogFile& f) -> uint32_t {
      ok = ok && TextLength(f.path, length) && FileSizeFitsSet(f.originalSize);
      total += kFileRecordSize + f.path.size() + 1;
      return kSetOk;
    };
    if (uint32_t rc = files(file)) return rc;
    if (extra) file(*extra);
    if (set.dataFormat2) {
      ok = ok && setOffset + total <= 0xFFFFFFFFu && area->linkWords.size() % 2 == 0 &&
           area->linkWords.size() <= 0xFFFF;
      total += kDataAreaRecordSize + area->linkWords.size() / 2 * kLinkRecordSize;
    }
    total += kSetEndRecordSize;
    if (!ok) return kSetErrInvalidParameter;
    out.reserve(static_cast<std::size_t>(sink ? std::min<uint64_t>(total, kCatalogPiece + 70'000) : total));
  }
  uint64_t handedOver = 0;  // bytes given to the sink so far
  auto position = [&] { return setOffset + handedOver + out.size(); };
  auto flush = [&](bool last) -> uint32_t {
    if (!sink || (!last && out.size() < kCatalogPiece) || out.empty()) return kSetOk;
    const uint32_t rc = sink(out.data(), out.size());
    handedOver += out.size();
    out.clear();
    return rc;
  };

  SetStartRecord start;
  start.compressionLevel = set.compressionLevel;
  start.discNumber = discNumber;
  if (!TextLength(set.setName, start.setNameLength) || !TextLength(set.description, start.descriptionLength))
    return kSetErrInvalidParameter;
  start.setNameLength2 = start.setNameLength;
  start.setOffset = static_cast<uint32_t>(setOffset);
  start.backupTime = set.backupTime;
  start.timeZoneBias = set.timeZoneBias;
  AppendRecord<SetStartRecord, kSetStartRecordSize>(out, start);
  AppendText(out, set.setName);
  AppendText(out, set.description);

  for (const CatalogDirectory& d : directories) {
    DirectoryRecord r;
    if (!TextLength(d.path, r.pathLength)) return kSetErrInvalidParameter;
    r.header.dataOffset = position();
    r.header.discNumber = kDirectoryDiscByte;
    r.header.iconIndex = d.iconIndex;
    r.attributes = d.attributes;
    r.times = {d.writeTime, d.creationTime, set.backupTime, d.accessTime};
    r.directoryNumber = d.directoryNumber;
    AppendRecord<DirectoryRecord, kDirectoryRecordSize>(out, r);
    AppendText(out, d.path);
    if (uint32_t rc = flush(false)) return rc;
  }

  auto addFile = [&](const CatalogFile& f) -> uint32_t {
    FileRecord r;
    if (!TextLength(f.path, r.pathLength)) return kSetErrInvalidParameter;
    if (!FileSizeFitsSet(f.originalSize)) return kSetErrInvalidParameter;
    r.header.nextRecordOffset = position() + kFileRecordSize + r.pathLength;
    r.header.originalSize = f.originalSize;
    r.header.dataOffset = f.dataOffset;
    r.header.storedBytes = f.storedBytes;
    r.header.discNumber = f.discNumber;
    r.header.partNumber = f.partNumber;
    r.header.totalStoredBytes = f.totalStoredBytes;
    r.header.iconIndex = f.iconIndex;
    r.attributes = f.attributes;
    r.times = {f.writeTime, f.creationTime, set.backupTime, f.accessTime};
    r.directoryNumber = f.directoryNumber;
    r.fileNumber = f.fileNumber;
    AppendRecord<FileRecord, kFileRecordSize>(out, r);
    AppendText(out, f.path);
    return flush(false);
  };
  if (uint32_t rc = files(addFile)) return rc;
  if (extra)
    if (uint32_t rc = addFile(*extra)) return rc;

  SetEndRecord end;
  if (set.dataFormat2) {
    const uint64_t areaOffset = position();
    if (areaOffset > 0xFFFFFFFFu || area->linkWords.size() % 2 != 0 || area->linkWords.size() > 0xFFFF)
      return kSetErrInvalidParameter;
    end.dataAreaRecordOffset = static_cast<uint32_t>(areaOffset);
    end.linkWordCount = static_cast<uint16_t>(area->linkWords.size());
    end.linkMode = 1;
    AppendRecord<DataAreaRecord, kDataAreaRecordSize>(out, DataAreaRecord{area->startLba, area->size});
    for (std::size_t i = 0; i + 1 < area->linkWords.size(); i += 2)
      AppendRecord<LinkRecord, kLinkRecordSize>(out, LinkRecord{area->linkWords[i], area->linkWords[i + 1]});
  }
  end.compressionLevel = set.compressionLevel;
  end.setOffset = static_cast<uint32_t>(setOffset);
  end.discNumber = discNumber;
  end.lastDisc = lastDisc ? 1 : 0;
  end.backupTime = set.backupTime;
  AppendRecord<SetEndRecord, kSetEndRecordSize>(out, end);
  return flush(true);
}

}  // namespace

uint32_t BuildCatalog(const SetInfo& set, uint16_t discNumber, bool lastDisc, uint64_t setOffset,
                      const std::vector<CatalogDirectory>& directories, const std::vector<CatalogFile>& files,
                      const DataAreaInfo* area, std::vector<uint8_t>& out) {
  const FileSource each = [&files](const FileVisitor& visit) -> uint32_t {
    for (const CatalogFile& f : files)
      if (uint32_t rc = visit(f)) return rc;
    return kSetOk;
  };
  return BuildCatalogWith(set, discNumber, lastDisc, setOffset, directories, each, nullptr, area, out);
}

namespace {

// A listed file in the writer's spool: the fixed fields, then the path.
struct SpooledFile {
  uint64_t originalSize;
  uint64_t dataOffset;
  uint32_t pathLength;
  uint32_t attributes;
  uint32_t directoryNumber;
  uint32_t fileNumber;
  uint32_t iconIndex;
  uint32_t storedBytes;
  uint32_t totalStoredBytes;
  PackedTime writeTime, creationTime, accessTime;
  uint8_t discNumber;
  uint8_t partNumber;
};

}  // namespace

void CBackupSetWriter::ListFile(const CatalogFile& f) {
  ++m_nFiles;
  if (!m_bSpoolOpened) {
    m_bSpoolOpened = true;
    // Without a temporary file the records stay in memory.
    m_spool.Open(m_strSpoolFolder);
  }
  SpooledFile r{};
  r.originalSize = f.originalSize;
  r.dataOffset = f.dataOffset;
  r.pathLength = static_cast<uint32_t>(f.path.size());
  r.attributes = f.attributes;
  r.directoryNumber = f.directoryNumber;
  r.fileNumber = f.fileNumber;
  r.iconIndex = f.iconIndex;
  r.storedBytes = f.storedBytes;
  r.totalStoredBytes = f.totalStoredBytes;
  r.writeTime = f.writeTime;
  r.creationTime = f.creationTime;
  r.accessTime = f.accessTime;
  r.discNumber = f.discNumber;
  r.partNumber = f.partNumber;
  if (f.path.size() > 0xFFFFFFFFu || !m_spool.Append(&r, sizeof r) || !m_spool.Append(f.path.data(), f.path.size()))
    m_bSpoolFailed = true;
}

bool CBackupSetWriter::ForEachFile(const std::function<bool(const CatalogFile&)>& fn) const {
  if (m_bSpoolFailed) return false;
  platform::CSpoolReader reader(m_spool);
  CatalogFile f;
  for (std::size_t i = 0; i < m_nFiles; ++i) {
    SpooledFile r;
    if (!reader.Read(&r, sizeof r)) return false;
    f.path.resize(r.pathLength);
    if (!reader.Read(f.path.data(), r.pathLength)) return false;
    f.originalSize = r.originalSize;
    f.dataOffset = r.dataOffset;
    f.attributes = r.attributes;
    f.directoryNumber = r.directoryNumber;
    f.fileNumber = r.fileNumber;
    f.iconIndex = r.iconIndex;
    f.storedBytes = r.storedBytes;
    f.totalStoredBytes = r.totalStoredBytes;
    f.writeTime = r.writeTime;
    f.creationTime = r.creationTime;
    f.accessTime = r.accessTime;
    f.discNumber = r.discNumber;
    f.partNumber = r.partNumber;
    if (!fn(f)) return true;
  }
  return true;
}

std::vector<CatalogFile> CBackupSetWriter::Files() const {
  std::vector<CatalogFile> out;
  out.reserve(m_nFiles);
  ForEachFile([&out](const CatalogFile& f) {
    out.push_back(f);
    return true;
  });
  return out;
}

CBackupSetWriter::CBackupSetWriter(SetInfo set, std::vector<CatalogDirectory> directories, IBackupSetTarget& target,
                                   uint32_t firstDiscCapacity)
    : m_set(std::move(set)), m_dirs(std::move(directories)), m_target(target), m_nCapacity(firstDiscCapacity) {
  // Summed once for the whole set, because each disc's catalog lists all directories again. The 1
  // is the path's NUL.
  for (const CatalogDirectory& d : m_dirs) m_nDirRecordBytes += kDirectoryRecordSize + d.path.size() + 1;
}

uint64_t CBackupSetWriter::CatalogReserve(uint64_t fileRecordBytes) const {
  // The description, the two fixed records and every item record the
  // catalog will list; the set name is counted too, and on later discs the
  // records of the files of earlier discs, which the cumulative catalog
  // lists again.
  uint64_t reserve = fileRecordBytes + m_nDirRecordBytes + m_set.description.size() + kCatalogFixedBytes +
                     m_set.setName.size() + 1;
  if (m_set.dataFormat2) reserve += kDataAreaRecordSize;
  return reserve;
}

// Signed, so a reserve that outgrows the disc shows as negative room and not as a huge number:
// capacity 1000, position 900 and a reserve of 300 give -200.
int64_t CBackupSetWriter::SpaceForFile() const {
  const uint64_t companion = m_pCompanion ? m_pCompanion->ReserveBytes() : 0;
  return static_cast<int64_t>(m_nCapacity) - static_cast<int64_t>(m_nPosition) -
         static_cast<int64_t>(CatalogReserve(m_nFileRecordBytes) + companion);
}

uint64_t CBackupSetWriter::RoomOnDisc() const {
  const int64_t room = SpaceForFile();
  return room > 0 ? static_cast<uint64_t>(room) : 0;
}

uint32_t CBackupSetWriter::ContinueOnNextDisc() {
  if (m_bStopped) return m_nStopCode;
  if (!m_bInFile) return kSetErrInvalidParameter;
  return ChangeDisc();
}

// The placement fields passed in are overwritten here. Without meta the companion is not told of
// the file, and its AddStored then ignores the chunks.
uint32_t CBackupSetWriter::BeginFile(const CatalogFile& file, const platform::PosixMetadata* meta) {
  if (m_bStopped || m_bInFile || !FileSizeFitsSet(file.originalSize)) return kSetErrInvalidParameter;
  if (m_pCompanion && meta) m_pCompanion->BeginFile(file.path, *meta, file.originalSize);
  m_current = file;
  m_current.discNumber = static_cast<uint8_t>(m_nDisc);
  m_current.partNumber = 1;
  m_current.dataOffset = m_nPosition;
  m_current.storedBytes = 0;
  m_current.totalStoredBytes = 0;
  m_nFileStoredTotal = 0;
  // Counted before any data arrives, so the first chunk's space check already leaves room for this
  // file's record.
  m_nFileRecordBytes += kFileRecordSize + file.path.size() + 1;
  m_bInFile = true;
  m_bSpanned = false;
  return kSetOk;
}

// A chunk goes whole onto one disc and is never split, so a caller that wants discs filled cuts
// its chunks by RoomOnDisc.
uint32_t CBackupSetWriter::WriteChunk(const uint8_t* data, std::size_t size) {
  if (m_bStopped) return m_nStopCode;
  if (!m_bInFile) return kSetErrInvalidParameter;
  if (size == 0) return kSetOk;
  // The file's stored bytes over all discs must stay countable in 32 bits.
  if (m_nFileStoredTotal + size > kMaxSetFileSize) return kSetErrInvalidParameter;
  if (static_cast<int64_t>(size) > SpaceForFile()) {
    // Nothing of this set on the disc yet: another disc would not help.
    if (m_nPosition == 0) return kSetErrNoSpace;
    if (uint32_t rc = ChangeDisc()) return rc;
    // The new disc holds no data yet, so a chunk that still does not fit has nowhere to go and the
    // writer stops for good.
    if (static_cast<int64_t>(size) > SpaceForFile()) {
      m_bStopped = true;
      m_nStopCode = kSetErrNoSpace;
      return kSetErrNoSpace;
    }
  }
  // The counters below move only after the target has taken the data, so a failed write leaves
  // them at the last good chunk.
  if (uint32_t rc = m_target.WriteData(data, size)) return rc;
  if (m_pCompanion) m_pCompanion->AddStored(data, size);
  m_nPosition += size;
  m_current.storedBytes += static_cast<uint32_t>(size);
  m_nFileStoredTotal += size;
  return kSetOk;
}

void CBackupSetWriter::EndFile(bool keep) {
  if (!m_bInFile) return;
  if (m_bSpanned) m_current.totalStoredBytes = static_cast<uint32_t>(m_nFileStoredTotal);
  if (keep || m_bSpanned) ListFile(m_current);
  if (m_pCompanion) m_pCompanion->EndFile(keep || m_bSpanned, keep);
  m_bInFile = false;
}

uint32_t CBackupSetWriter::WriteDiscCatalog(bool lastDisc) {
  uint64_t position = 0;
  DataAreaInfo area;
  if (uint32_t rc = m_target.BeginCatalog(position, area)) return rc;
  // The catalog goes to the disc piece by piece, never whole in memory.
  std::vector<uint8_t> bytes;
  // The listed files come back from the spool one by one.
  const FileSource listed = [this](const FileVisitor& visit) -> uint32_t {
    uint32_t code = kSetOk;
    const bool read = ForEachFile([&](const CatalogFile& f) {
      code = visit(f);
      return code == kSetOk;
    });
    return code != kSetOk ? code : read ? kSetOk : kSetErrFileIo;
  };
  if (uint32_t rc = BuildCatalogWith(
          m_set, m_nDisc, lastDisc, position, m_dirs, listed, m_bInFile ? &m_current : nullptr, &area, bytes,
          [this](const uint8_t* data, std::size_t size) { return m_target.WriteCatalog(data, size); }))
    return rc;
  bytes.clear();
  bytes.shrink_to_fit();
  if (!m_pCompanion) return kSetOk;
  // The companion goes to the disc piece by piece too; one that cannot be
  // made hands over nothing.
  uint32_t written = kSetOk;
  bool begun = false;
  const auto finished = m_pCompanion->FinishDisc(m_nDisc, lastDisc, [&](const uint8_t* data, std::size_t size) {
    if (!begun) {
      begun = true;
      written = m_target.BeginCompanion();
    }
    if (written == kSetOk) written = m_target.WriteCompanion(data, size);
    return written == kSetOk;
  });
  if (written != kSetOk) return written;
  if (finished == CCompanionWriter::Finish::kRefused) return kSetErrInvalidParameter;
  if (finished != CCompanionWriter::Finish::kOk) return kSetErrFileIo;
  return m_target.EndCompanion();
}

uint32_t CBackupSetWriter::EndAtDiscLimit() {
  // The file in hand is in no catalog of the set: it is not in it. A part of
  // it that an earlier disc's catalog lists is not in this last one either,
  // so the set reads as the files before it.
  m_bInFile = false;
  const uint32_t catalog = WriteDiscCatalog(true);
  const uint32_t end = m_target.EndDisc(true);
  m_bStopped = true;
  m_bDiscLimit = true;
  m_nStopCode = catalog ? catalog : end ? end : kSetErrTooManyDiscs;
  return m_nStopCode;
}

// Closes this disc with the part so far in its catalog and restarts the file on the next: one that
// began at offset 5000 on disc 1 becomes part 2 at offset 0 on disc 2.
uint32_t CBackupSetWriter::ChangeDisc() {
  if (m_nDisc >= kMaxDiscs) return EndAtDiscLimit();
  const uint32_t catalog = WriteDiscCatalog(false);
  // The disc is closed even if its catalog failed, and the catalog's error is the one reported.
  const uint32_t end = m_target.EndDisc(false);
  uint32_t rc = catalog ? catalog : end;
  uint32_t capacity = 0;
  if (rc == kSetOk) rc = m_target.NextDisc(static_cast<uint16_t>(m_nDisc + 1), capacity);
  if (rc != kSetOk) {
    m_bStopped = true;
    m_nStopCode = rc;
    return rc;
  }
  ++m_nDisc;
  m_nCapacity = capacity;
  // Only per-disc counts restart. m_nFileStoredTotal runs on for the file's total, and
  // m_nFileRecordBytes because later catalogs list earlier files again.
  m_nPosition = 0;
  m_current.discNumber = static_cast<uint8_t>(m_nDisc);
  m_current.partNumber = static_cast<uint8_t>(m_current.partNumber + 1);
  m_current.dataOffset = 0;
  m_current.storedBytes = 0;
  m_bSpanned = true;
  return kSetOk;
}

uint32_t CBackupSetWriter::Finish() {
  if (m_bStopped) return m_nStopCode;
  EndFile(true);
  const uint32_t catalog = WriteDiscCatalog(true);
  const uint32_t end = m_target.EndDisc(true);
  m_bStopped = true;
  // Later calls get this code even when Finish itself succeeded, so the set cannot be closed
  // twice.
  m_nStopCode = kSetErrInvalidParameter;
  return catalog ? catalog : end;
}

}  // namespace tavo32
