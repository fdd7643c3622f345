/*
 * Finds and reads what a backup disc holds, and returns a stored file's bytes even when they run
 * over several discs. A catalog read starts at the end record at the tail of the backup file,
 * jumps to the set start record and walks the directory and file records from there; a link table
 * is read last when the end record asks for it. The disc prompts use that walk to decide whether
 * the disc in the drive is the wanted one. CSetFileReader looks a path up in the catalog, places
 * itself on the part stored on this disc, and asks for the next disc when the part runs out before
 * the expected total. The backup file must be open before a catalog is read, and a successful disc
 * prompt leaves it open.
 */
#include "tavo32/backup_set_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/host.h"
#include "tavo32/record_spool.h"

namespace tavo32 {
namespace {

// A host that answers every disc prompt at once (an unattended front end)
// would otherwise be asked for ever when the disc in the drive is never the
// one wanted; after this many prompts in a row the read gives up as if
// cancelled.
constexpr int kMaxDiscPrompts = 100;

constexpr const char* kInvalidSetText = "Invalid Backup File.";
constexpr const char* kNotLastDiscText =
    "This media is not the last media of the backup. It may contain partial backup data.  Would you still like to "
    "continue?";
constexpr const char* kInsertLastText = "Please insert the last media.";
constexpr const char* kPartialDataText =
    "This media contains partial data of a backup file. Please insert next media or last media then click Refresh "
    "on View menu.";

// A text field read from the disc: `length` bytes counting the NUL; the
// text ends at the first NUL.
std::string TextOf(const std::vector<uint8_t>& bytes) {
  // With no NUL in the field, find returns end() and the whole field becomes the text.
  const auto nul = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return std::string(bytes.begin(), nul);
}

// Reads `size` bytes at `offset` when they lie inside the file.
CatalogFault ReadChecked(IBackupMedia& media, uint64_t fileSize, uint64_t offset, std::size_t size, uint8_t* out) {
  // The size is compared with what is left after the offset, because offset + size could wrap.
  // With fileSize 100 and offset 90, a size of 20 exceeds the 10 bytes left and gives kInvalid.
  if (offset > fileSize || size > fileSize - offset) return CatalogFault::kInvalid;
  return media.ReadBackupFile(offset, out, size) == 0 ? CatalogFault::kNone : CatalogFault::kReadError;
}

CatalogFault ReadText(IBackupMedia& media, uint64_t fileSize, uint64_t offset, std::size_t size, std::string& out) {
  std::vector<uint8_t> bytes;
  // Checked ahead of the resize, so a length field that runs past the file is refused before any
  // buffer is allocated for it.
  if (offset > fileSize || size > fileSize - offset) return CatalogFault::kInvalid;
  out.clear();
  if (size == 0) return CatalogFault::kNone;
  bytes.resize(size);
  if (CatalogFault f = ReadChecked(media, fileSize, offset, size, bytes.data()); f != CatalogFault::kNone) return f;
  out = TextOf(bytes);
  return CatalogFault::kNone;
}

// The end record has no pointer to it; it is simply the last kSetEndRecordSize bytes. A file too
// short for one, or a tail that does not decode, gives kNoEndRecord, while a failed read gives
// kReadError, so callers can tell the two apart.
CatalogFault ReadEndRecord(IBackupMedia& media, SetEndRecord& end) {
  const uint64_t size = media.BackupFileSize();
  if (size < kSetEndRecordSize) return CatalogFault::kNoEndRecord;
  uint8_t bytes[kSetEndRecordSize];
  if (media.ReadBackupFile(size - kSetEndRecordSize, bytes, sizeof bytes) != 0) return CatalogFault::kReadError;
  return SetEndRecord::Decode(bytes, end) ? CatalogFault::kNone : CatalogFault::kNoEndRecord;
}

// The link table of Data Format 2: the data-area record at
// DataAreaRecordOffset, then the link records that follow it.
CatalogFault ReadLinkTable(IBackupMedia& media, uint64_t fileSize, SetCatalog& out) {
  uint64_t pos = out.end.dataAreaRecordOffset;
  uint8_t rec[kDataAreaRecordSize];
  if (CatalogFault f = ReadChecked(media, fileSize, pos, kRecordHeaderSize, rec); f != CatalogFault::kNone) return f;
  // Another record type here is not a fault: the read succeeds with hasDataArea still false, and
  // CSetFileReader::Position then refuses to read file data through this catalog.
  if (RecordTypeOf(rec) != RecordType::kDataArea) return CatalogFault::kNone;
  if (CatalogFault f = ReadChecked(media, fileSize, pos, kDataAreaRecordSize, rec); f != CatalogFault::kNone) return f;
  DataAreaRecord::Decode(rec, out.dataArea);
  out.hasDataArea = true;
  pos += kDataAreaRecordSize;
  for (;;) {
    if (CatalogFault f = ReadChecked(media, fileSize, pos, kRecordHeaderSize, rec); f != CatalogFault::kNone)
      return f;
    // The table carries no count that is used here, so the first record of another type ends it.
    // That record's header must lie inside the file, or the read ends as kInvalid.
    if (RecordTypeOf(rec) != RecordType::kLink) return CatalogFault::kNone;
    if (CatalogFault f = ReadChecked(media, fileSize, pos, kLinkRecordSize, rec); f != CatalogFault::kNone) return f;
    LinkRecord link;
    LinkRecord::Decode(rec, link);
    // The pairs are stored flat, first address then last address, which is the layout
    // MapLinkedAddress steps through two words at a time.
    out.linkWords.push_back(link.firstLba);
    out.linkWords.push_back(link.lastLba);
    pos += kLinkRecordSize;
  }
}

// The path of kept record k, copied into this thread's buffer (the spool's
// cache may move on once it is let go).
std::string_view KeptPathOf(const CRecordSpool& records, std::size_t k) {
  // The returned view points into this buffer, so it holds only until the next call on the same
  // thread. A caller that needs two paths at once must copy the first.
  thread_local std::string path;
  path.clear();
  records.With(k, [&](const uint8_t* p, std::size_t size) {
    path.assign(reinterpret_cast<const char*>(p + kFileRecordSize), size - kFileRecordSize);
  });
  return path;
}

// Pads to four digits, so disc 7 is asked for as "0007".
std::string DiscLabelNumber(uint16_t disc) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04u", static_cast<unsigned>(disc));
  return buf;
}

}  // namespace

// Hands over the whole companion file as a single piece. When begin returns false the piece is not
// delivered and the result is still 0; an empty file calls begin with 0 and delivers no piece.
uint32_t IBackupMedia::ReadCompanionPieces(const CompanionBegin& begin, const CompanionPiece& piece) {
  std::vector<uint8_t> bytes;
  if (const uint32_t rc = ReadCompanionFile(bytes)) return rc;
  if (begin(bytes.size()) && !bytes.empty()) piece(bytes.data(), bytes.size());
  return 0;
}

std::size_t SetCatalog::ShownFileCount() const {
  // Outside the full form `files` is not filled by the walk, so the count made during the walk is
  // used. The full form counts afresh, which takes in records added to `files` later.
  if (m_form != CatalogForm::kFull) return m_nShown;
  return static_cast<std::size_t>(
      std::count_if(files.begin(), files.end(), [](const SetFileEntry& f) { return !f.IsRegistryFile(); }));
}

// The result points into `files`, so adding records may leave it dangling. In the compact form
// `files` is empty and nothing is found here; LookUpFile serves both forms.
const SetFileEntry* SetCatalog::FindFile(const std::string& path) const {
  // Index the records anew when some were added since the last call; the
  // first record of a path wins.
  const auto pathOf = [this](std::size_t i) -> std::string_view { return files[i].path; };
  if (m_index.Count() != files.size()) m_index.Build(files.size(), pathOf);
  const std::size_t i = m_index.Find(path, pathOf);
  return i == CPathIndex::npos ? nullptr : &files[i];
}

// A once_flag can be neither copied nor moved, so the two members live behind a shared pointer,
// and catalogs sharing that pointer share one build of the index.
struct SetCatalog::RecordIndex {
  std::once_flag built;
  CPathIndex index;
};

// After a head-form read this is 0 even though ShownFileCount may not be, since that form counts
// the records without keeping them.
std::size_t SetCatalog::FileCount() const { return m_pRecords ? m_pRecords->Count() : files.size(); }

namespace {

// A kept record is the fixed record bytes as read from the disc followed by the path without its
// NUL, so the path length is whatever exceeds kFileRecordSize. ReadSetCatalog writes this layout,
// and both must change together.
void DecodeKeptRecord(const uint8_t* p, std::size_t size, SetFileEntry& e) {
  FileRecord::Decode(p, e.record);
  e.path.assign(reinterpret_cast<const char*>(p + kFileRecordSize), size - kFileRecordSize);
}

}  // namespace

// Returns a copy in either form, so the entry stays good after the spool's cache moves on. In the
// full form an index past the end gives an empty optional.
std::optional<SetFileEntry> SetCatalog::FileAt(std::size_t i) const {
  std::optional<SetFileEntry> e;
  if (!m_pRecords) {
    if (i < files.size()) e = files[i];
    return e;
  }
  m_pRecords->With(i, [&](const uint8_t* p, std::size_t size) { DecodeKeptRecord(p, size, e.emplace()); });
  return e;
}

std::optional<SetFileEntry> SetCatalog::LookUpFile(const std::string& path) const {
  std::optional<SetFileEntry> e;
  if (!m_pRecords) {
    if (const SetFileEntry* f = FindFile(path)) e = *f;
    return e;
  }
  // One read of a candidate record compares its path and, when it is the
  // one, decodes it.
  std::call_once(m_pRecordIndex->built, [this] {
    m_pRecordIndex->index.Build(m_pRecords->Count(), [this](std::size_t k) { return KeptPathOf(*m_pRecords, k); });
  });
  // The index only proposes candidates; the callback accepts one by returning true once its path
  // matches in full and the entry has been filled.
  m_pRecordIndex->index.FindIf(path, [&](std::size_t k) {
    m_pRecords->With(k, [&](const uint8_t* p, std::size_t size) {
      const std::string_view kept(reinterpret_cast<const char*>(p + kFileRecordSize), size - kFileRecordSize);
      if (kept == path) DecodeKeptRecord(p, size, e.emplace());
    });
    return e.has_value();
  });
  return e;
}

CatalogFault ReadSetCatalog(IBackupMedia& media, SetCatalog& out, const std::function<bool()>& cancelled,
                            bool* wasCancelled) {
  return ReadSetCatalog(media, out, CatalogForm::kFull, cancelled, wasCancelled);
}

CatalogFault ReadSetCatalog(IBackupMedia& media, SetCatalog& out, CatalogForm form,
                            const std::function<bool()>& cancelled, bool* wasCancelled, const std::string& spoolFolder) {
  // The old content goes first, so a fault further down leaves a partly filled catalog, in the
  // compact form without its records because finish() has not run. Callers must test the result
  // before using it.
  out = SetCatalog{};
  out.m_form = form;
  std::shared_ptr<CRecordSpool> kept;
  if (form == CatalogForm::kCompact) kept = std::make_shared<CRecordSpool>(spoolFolder);
  // The compact form's records, sealed once every one is kept (their index
  // waits for the first look-up); a walk cut short by a cancel keeps what it
  // read, as the full form does.
  const auto finish = [&] {
    if (!kept) return;
    kept->Seal();
    out.m_pRecords = kept;
    out.m_pRecordIndex = std::make_shared<SetCatalog::RecordIndex>();
  };
  if (wasCancelled) *wasCancelled = false;
  if (CatalogFault f = ReadEndRecord(media, out.end); f != CatalogFault::kNone) return f;
  const uint64_t size = media.BackupFileSize();

  uint8_t rec[kSetStartRecordSize];
  uint64_t pos = out.end.setOffset;
  // A read error keeps its own code, but an offset that leads outside the file means there is no
  // start record where the end record points.
  if (CatalogFault f = ReadChecked(media, size, pos, kSetStartRecordSize, rec); f != CatalogFault::kNone)
    return f == CatalogFault::kReadError ? f : CatalogFault::kNoStartRecord;
  if (!SetStartRecord::Decode(rec, out.start) || out.start.setMarker != kSetMarker) return CatalogFault::kNoStartRecord;
  pos += kSetStartRecordSize;
  // The name is skipped by its second length field, as every reader does.
  if (CatalogFault f = ReadText(media, size, pos, out.start.setNameLength2, out.setName); f != CatalogFault::kNone)
    return f;
  pos += out.start.setNameLength2;
  if (CatalogFault f = ReadText(media, size, pos, out.start.descriptionLength, out.description);
      f != CatalogFault::kNone)
    return f;
  pos += out.start.descriptionLength;

  // This buffer takes both directory and file records, so it must be as large as the larger of the
  // two. readHeader fills only the common header, enough to tell which kind of record comes next.
  uint8_t header[kFileRecordSize];
  auto readHeader = [&]() -> CatalogFault { return ReadChecked(media, size, pos, kRecordHeaderSize, header); };

  if (CatalogFault f = readHeader(); f != CatalogFault::kNone) return f;
  // Directories are stepped over by their own size, not by nextRecordOffset as the files are. They
  // must all precede the files: a directory record after the first file record would end the walk.
  while (RecordTypeOf(header) == RecordType::kDirectory) {
    SetDirectoryEntry d;
    if (CatalogFault f = ReadChecked(media, size, pos, kDirectoryRecordSize, header); f != CatalogFault::kNone)
      return f;
    DirectoryRecord::Decode(header, d.record);
    if (CatalogFault f = ReadText(media, size, pos + kDirectoryRecordSize, d.record.pathLength, d.path);
        f != CatalogFault::kNone)
      return f;
    pos += kDirectoryRecordSize + d.record.pathLength;
    if (form != CatalogForm::kHead) out.directories.push_back(std::move(d));
    if (CatalogFault f = readHeader(); f != CatalogFault::kNone) return f;
  }
  while (RecordTypeOf(header) == RecordType::kFile) {
    // A cancel is reported as kNone with wasCancelled set, so a caller that passes `cancelled` has
    // to look at both. The link table is not read in this case.
    if (cancelled && cancelled()) {
      if (wasCancelled) *wasCancelled = true;
      finish();
      return CatalogFault::kNone;
    }
    SetFileEntry e;
    if (CatalogFault f = ReadChecked(media, size, pos, kFileRecordSize, header); f != CatalogFault::kNone) return f;
    FileRecord::Decode(header, e.record);
    if (CatalogFault f = ReadText(media, size, pos + kFileRecordSize, e.record.pathLength, e.path);
        f != CatalogFault::kNone)
      return f;
    // The walk follows NextRecordOffset, which must lead past this record
    // and its path, so every walk ends.
    const uint64_t next = e.record.header.nextRecordOffset;
    // With pos at 1000 and a path length of 20, next must be at least 1020 + kFileRecordSize. A
    // larger offset is accepted and skips the gap; one beyond the file is caught by the next
    // header read.
    if (next < pos + kFileRecordSize + e.record.pathLength) return CatalogFault::kInvalid;
    pos = next;
    if (!e.IsRegistryFile()) ++out.m_nShown;
    if (kept) {
      // The record is kept in its encoded form and decoded again on look-up. A spool that cannot
      // take it ends the walk as a read error, so a catalog with a gap is not handed out as
      // complete.
      if (!kept->Add(std::string_view(reinterpret_cast<const char*>(header), kFileRecordSize), e.path))
        return CatalogFault::kReadError;
    } else if (form == CatalogForm::kFull) {
      out.files.push_back(std::move(e));
    }
    if (CatalogFault f = readHeader(); f != CatalogFault::kNone) return f;
  }
  // The list grew by doubling: a large catalog gives back the room it does
  // not use (held by a run for as long as the disc is in hand).
  if (out.files.capacity() - out.files.size() > out.files.size() / 8) out.files.shrink_to_fit();
  finish();
  if (out.end.linkMode == 1) return ReadLinkTable(media, size, out);
  return CatalogFault::kNone;
}

// Shifts an address past the linked-out ranges. With pairs 100-109 and 112-113, address 105
// becomes 115 after the first pair, and as 115 is not below 112 it becomes 117 after the second.
// The shifted address is compared with the next pair, so the pairs must be in ascending order; a
// pair whose last is below its first adds nothing. `mapped` is left alone when the result does not
// fit in 32 bits.
bool MapLinkedAddress(uint64_t address, const std::vector<uint32_t>& linkWords, uint32_t& mapped) {
  uint64_t a = address;
  for (std::size_t i = 0; i + 1 < linkWords.size(); i += 2) {
    const uint64_t first = linkWords[i];
    const uint64_t last = linkWords[i + 1];
    if (a < first) break;
    if (last >= first) a += last - first + 1;
  }
  if (a > 0xFFFFFFFFu) return false;
  mapped = static_cast<uint32_t>(a);
  return true;
}

CDataAreaReader::CDataAreaReader(IBackupMedia& media, uint32_t startLba, uint32_t size, std::vector<uint32_t> links)
    : m_media(media), m_nStartLba(startLba), m_nSize(size), m_links(std::move(links)) {}

// The position just past the last byte is allowed, where Read delivers nothing and returns kSetOk.
// A refused seek leaves the position unchanged.
bool CDataAreaReader::Seek(uint64_t position) {
  if (position > m_nSize) return false;
  m_nPosition = position;
  return true;
}

// From position 100, a delta of -30 leads to 70, while -101 is refused because it would fall
// before the start.
bool CDataAreaReader::SeekRelative(int64_t delta) {
  if (delta < 0 && static_cast<uint64_t>(-delta) > m_nPosition) return false;
  return Seek(m_nPosition + delta);
}

// Reads logical blocks [fromBlock, fromBlock + blocks) into `out`, in runs of
// blocks whose mapped addresses follow each other.
uint32_t CDataAreaReader::ReadSpan(uint64_t fromBlock, uint64_t blocks, uint8_t* out) {
  uint64_t b = fromBlock;
  const uint64_t endBlock = fromBlock + blocks;
  // With a start address of 100 and one link 105-106, blocks 3 to 6 map to 103, 104, 107 and 108.
  // The first pass reads two blocks at 103, the second reads two at 107 and places them two blocks
  // into `out`.
  while (b < endBlock) {
    uint32_t runStart = 0;
    if (!MapLinkedAddress(m_nStartLba + b, m_links, runStart)) return kSetErrReadFile;
    uint32_t count = 1;
    while (b + count < endBlock) {
      uint32_t next = 0;
      if (!MapLinkedAddress(m_nStartLba + b + count, m_links, next)) return kSetErrReadFile;
      if (next != runStart + count) break;
      ++count;
    }
    if (uint32_t rc = m_media.ReadBlocks(runStart, count, out + (b - fromBlock) * kDataBlockSize)) return rc;
    b += count;
  }
  return kSetOk;
}

// Needs m_nPosition below m_nSize, which Read checks before calling: at the end `want` would be 0
// and the last block would be computed from the byte before the position.
uint32_t CDataAreaReader::Refill() {
  const uint64_t want = std::min<uint64_t>(kDataAreaBufferSize, m_nSize - m_nPosition);
  const uint64_t firstBlock = m_nPosition / kDataBlockSize;
  // Taking blocks of 2048 bytes as an example, position 3000 with 4096 bytes wanted covers bytes
  // 3000 to 7095, which touch blocks 1 to 3. Three whole blocks are read and the copy below starts
  // 952 bytes into them.
  const uint64_t lastBlock = (m_nPosition + want - 1) / kDataBlockSize;
  const uint64_t blocks = lastBlock - firstBlock + 1;
  std::vector<uint8_t> raw(blocks * kDataBlockSize);
  uint32_t rc = kSetOk;
  // A retry reads the whole span again, so data left in `raw` by a failed try is overwritten. If
  // no try succeeds, the code of the last one is returned.
  for (int attempt = 0; attempt < kDataAreaReadTries; ++attempt) {
    rc = ReadSpan(firstBlock, blocks, raw.data());
    if (rc == kSetOk) break;
  }
  if (rc != kSetOk) {
    // An empty window makes Read refill at whatever position it is asked for next, so bytes from
    // an earlier window are not served after a failure.
    m_nBufferUsed = 0;
    return rc;
  }
  m_buffer.assign(raw.begin() + static_cast<std::ptrdiff_t>(m_nPosition % kDataBlockSize),
                  raw.begin() + static_cast<std::ptrdiff_t>(m_nPosition % kDataBlockSize + want));
  m_nBufferStart = m_nPosition;
  m_nBufferUsed = static_cast<std::size_t>(want);
  return kSetOk;
}

// Reaching the end of the area is not an error: the call returns kSetOk with `got` below `size`.
// On an error `got` counts the bytes already copied, and the position has moved on by the same
// amount.
uint32_t CDataAreaReader::Read(uint8_t* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size && m_nPosition < m_nSize) {
    if (m_nPosition < m_nBufferStart || m_nPosition >= m_nBufferStart + m_nBufferUsed) {
      if (uint32_t rc = Refill()) return rc;
    }
    const std::size_t inBuffer = static_cast<std::size_t>(m_nBufferStart + m_nBufferUsed - m_nPosition);
    const std::size_t n = std::min(size - got, inBuffer);
    std::memcpy(buffer + got, m_buffer.data() + (m_nPosition - m_nBufferStart), n);
    got += n;
    m_nPosition += n;
  }
  return kSetOk;
}

namespace {

// The end of the disc requests after a disc of another set was offered.
uint32_t EndWithWrongSet(IBackupMedia& media, platform::CHost& host, uint16_t discNumber) {
  media.CloseBackupFile();
  host.Show(WrongSetText(media.WantedSet(), discNumber), platform::MessageButtons::kOk,
            platform::MessageIcon::kError);
  return kSetErrWrongSet;
}

// "Please insert the last media." until a last disc of the wanted set is in
// the drive (its end record in `end`).
uint32_t AskForLastDisc(IBackupMedia& media, platform::CHost& host, SetEndRecord& end) {
  // Once set, this stays set for the whole round of prompts, so giving up later still ends in the
  // wrong-set message even if a disc of the right set was tried in between.
  bool wrongSet = false;
  // The disc in the drive was just found not to be the last one.
  std::string refusal = RefusedNotLast(end.discNumber);
  for (int asked = 0; asked < kMaxDiscPrompts; ++asked) {
    platform::DiscPrompt prompt;
    prompt.kind = platform::DiscPrompt::kInsertDisc;
    prompt.text = kInsertLastText;
    prompt.set = media.WantedSet().Key();
    prompt.setName = media.WantedSet().Text();
    prompt.refusal = refusal;
    if (host.PromptDisc(prompt) != platform::MessageAnswer::kOk)
      return wrongSet ? EndWithWrongSet(media, host, end.discNumber) : kSetErrCancelled;
    if (media.OpenBackupFile() != 0) {
      refusal = RefusalOfUnopenedDisc(media.ProbeDisc(), media.BackupFileName());
      continue;
    }
    SetCatalog catalog;
    if (ReadEndRecord(media, end) != CatalogFault::kNone || ReadSetCatalog(media, catalog) != CatalogFault::kNone) {
      refusal = RefusedUnreadable();
    } else if (!media.WantedSet().Matches(catalog)) {
      wrongSet = true;
      refusal = RefusedOtherSet(SetIdentity::Of(catalog));
    } else if (end.lastDisc != 1) {
      refusal = RefusedNotLast(end.discNumber);
    } else {
      // The backup file stays open here for the caller to read; the refused discs are closed below
      // before the next prompt.
      return kSetOk;
    }
    media.CloseBackupFile();
  }
  return wrongSet ? EndWithWrongSet(media, host, end.discNumber) : kSetErrCancelled;
}

}  // namespace

uint32_t OpenSetForBrowsing(IBackupMedia& media, platform::CHost& host, SetCatalog& out,
                            const std::function<bool()>& cancelled) {
  using platform::MessageAnswer;
  using platform::MessageButtons;
  using platform::MessageIcon;
  if (uint32_t rc = media.OpenBackupFile()) return rc;
  SetEndRecord end;
  if (ReadEndRecord(media, end) != CatalogFault::kNone) {
    media.CloseBackupFile();
    host.Show(kInvalidSetText, MessageButtons::kOk, MessageIcon::kError);
    return kSetErrReadFile;
  }
  if (end.lastDisc != 1 &&
      host.Show(kNotLastDiscText, MessageButtons::kYesNo, MessageIcon::kQuestion, MessageAnswer::kYes) !=
          MessageAnswer::kYes) {
    // The last disc asked for must be of the set in hand.
    if (!media.WantedSet().Known() && ReadSetCatalog(media, out) == CatalogFault::kNone) AcceptDisc(media, out);
    media.CloseBackupFile();
    // `end` now describes the new disc and its backup file is open. `out` may still hold the
    // earlier disc's catalog, which the read below replaces.
    if (uint32_t rc = AskForLastDisc(media, host, end)) return rc;
  }
  bool wasCancelled = false;
  const CatalogFault fault = ReadSetCatalog(media, out, cancelled, &wasCancelled);
  if (fault != CatalogFault::kNone) {
    media.CloseBackupFile();
    host.Show(kInvalidSetText, MessageButtons::kOk, MessageIcon::kNone);
    return kSetErrReadFile;
  }
  // A cancelled walk comes back without a fault, so it has to be caught here, before its partial
  // list is accepted or counted.
  if (wasCancelled) {
    media.CloseBackupFile();
    return kSetErrCancelled;
  }
  if (!AcceptDisc(media, out)) return EndWithWrongSet(media, host, end.discNumber);
  // Registry files do not count, so a disc that lists nothing else is reported as partial data
  // too.
  if (out.ShownFileCount() == 0) {
    media.CloseBackupFile();
    host.Show(kPartialDataText, MessageButtons::kOk, MessageIcon::kWarning);
    return kSetErrReadFile;
  }
  return kSetOk;
}

// Expects the backup file to be open and does not check which set it belongs to. A caller that
// passes `catalog` gets the full list back, even when the path is not found; otherwise the compact
// form is enough for one look-up. `out` is written only on success.
uint32_t FindFilePart(IBackupMedia& media, const std::string& path, FilePart& out, SetCatalog* catalog) {
  SetCatalog local;
  SetCatalog& cat = catalog ? *catalog : local;
  if (ReadSetCatalog(media, cat, catalog ? CatalogForm::kFull : CatalogForm::kCompact) != CatalogFault::kNone)
    return kSetErrReadFile;
  std::optional<SetFileEntry> f = cat.LookUpFile(path);
  if (!f) return kSetErrFileNotFound;
  out.entry = std::move(*f);
  out.end = cat.end;
  out.discNumber = cat.end.discNumber;
  return kSetOk;
}

// Returns kSetOk with the backup file open and `out` holding the accepted disc's catalog; the
// other results leave the file closed. `out` is overwritten by each disc whose catalog is read, so
// after a failure it may describe a refused one.
uint32_t AskForDisc(IBackupMedia& media, platform::CHost& host, uint16_t discNumber, SetCatalog& out,
                    bool wrongSetInDrive, std::string refusal, CatalogForm form) {
  const std::string label = DiscLabelNumber(discNumber);
  bool wrongSet = wrongSetInDrive;
  for (int asked = 0; asked < kMaxDiscPrompts; ++asked) {
    media.CloseBackupFile();
    platform::DiscPrompt prompt;
    prompt.kind = platform::DiscPrompt::kInsertDisc;
    prompt.text = wrongSet ? WrongSetText(media.WantedSet(), discNumber)
                           : "Please insert the media with label \"" + label + "\". ";
    prompt.label = label;
    prompt.set = media.WantedSet().Key();
    prompt.setName = media.WantedSet().Text();
    prompt.disc = discNumber;
    prompt.refusal = refusal;
    if (host.PromptDisc(prompt) != platform::MessageAnswer::kOk)
      return wrongSet ? EndWithWrongSet(media, host, discNumber) : kSetErrCancelled;
    if (media.OpenBackupFile() != 0) {
      refusal = RefusalOfUnopenedDisc(media.ProbeDisc(), media.BackupFileName());
      continue;
    }
    SetEndRecord end;
    if (ReadEndRecord(media, end) != CatalogFault::kNone || ReadSetCatalog(media, out, form) != CatalogFault::kNone) {
      refusal = RefusedUnreadable();
      continue;
    }
    if (!media.WantedSet().Matches(out)) {
      wrongSet = true;
      refusal = RefusedOtherSet(SetIdentity::Of(out));
      continue;
    }
    // A disc of the right set clears the mark, unlike in AskForLastDisc. If disc 3 is wanted and
    // disc 2 of the set is offered, the next prompt asks for label "0003" again, and declining it
    // returns kSetErrCancelled.
    wrongSet = false;
    if (end.discNumber == discNumber && AcceptDisc(media, out)) return kSetOk;
    refusal = RefusedWrongNumber(end.discNumber, discNumber);
  }
  if (wrongSet) return EndWithWrongSet(media, host, discNumber);
  media.CloseBackupFile();
  return kSetErrCancelled;
}

uint32_t CSetFileReader::Position(const FilePart& part) {
  const uint64_t offset = part.entry.record.header.dataOffset;
  const uint64_t stored = part.entry.record.header.storedBytes;
  // A part gives no more than the file still lacks. With 500 bytes expected, a part of 300 leaves
  // 200 for the next disc, while a part of 800 is cut to 500.
  m_nPartLeft = std::min(stored, m_nExpected);
  m_pArea.reset();
  const SetCatalog& cat = *m_pCatalog;
  if (cat.end.linkMode == 1) {
    if (!cat.hasDataArea) return kSetErrReadFile;
    m_pArea = std::make_unique<CDataAreaReader>(m_media, cat.dataArea.dataStartLba, cat.dataArea.dataSize,
                                                cat.linkWords);
    // The seek comes first because it proves offset is not above Size(), which keeps the
    // subtraction after it from wrapping.
    if (!m_pArea->Seek(offset) || m_nPartLeft > m_pArea->Size() - offset) return kSetErrReadFile;
  } else {
    const uint64_t size = m_media.BackupFileSize();
    if (offset > size || m_nPartLeft > size - offset) return kSetErrReadFile;
    m_nFilePos = offset;
  }
  return kSetOk;
}

// Reads the catalog of the disc in the drive into m_owned and accepts the disc before looking the
// path up; the other overload trusts the caller to have done both.
uint32_t CSetFileReader::Open(const std::string& path, uint64_t total) {
  m_bOpen = false;
  if (ReadSetCatalog(m_media, m_owned, CatalogForm::kCompact) != CatalogFault::kNone) return kSetErrReadFile;
  if (!AcceptDisc(m_media, m_owned)) return kSetErrWrongSet;
  return Open(m_owned, path, total);
}

uint32_t CSetFileReader::Open(const SetCatalog& catalog, const std::string& path, uint64_t total) {
  m_bOpen = false;
  m_bLaterDisc = false;
  m_strPath = path;
  std::optional<SetFileEntry> entry = catalog.LookUpFile(path);
  if (!entry) return kSetErrFileNotFound;
  FilePart part;
  part.entry = std::move(*entry);
  part.end = catalog.end;
  part.discNumber = catalog.end.discNumber;
  m_pCatalog = &catalog;
  m_nDisc = static_cast<uint8_t>(part.discNumber);
  // A total of 0 means the file is taken to be whole on this disc. For a file split over discs the
  // caller must pass the total of all parts, or reading stops at the end of the first one.
  m_nExpected = total != 0 ? total : part.entry.record.header.storedBytes;
  if (uint32_t rc = Position(part)) return rc;
  m_bOpen = true;
  return kSetOk;
}

uint32_t CSetFileReader::NextDisc() {
  m_media.CloseBackupFile();
  ++m_nDisc;
  // AskForDisc fills m_owned, so the catalog pointer is moved there first; Position then reads the
  // new disc's link table and not that of the catalog given to Open.
  m_pCatalog = &m_owned;
  m_bLaterDisc = false;
  // The drive still holds the disc the file was read from so far.
  if (uint32_t rc = AskForDisc(m_media, m_host, m_nDisc, m_owned, false,
                               RefusedWrongNumber(static_cast<uint16_t>(m_nDisc - 1), m_nDisc), CatalogForm::kCompact))
    return rc;
  m_bLaterDisc = true;
  std::optional<SetFileEntry> f = m_owned.LookUpFile(m_strPath);
  // The disc was accepted but does not list the path. Its backup file stays open, and m_bLaterDisc
  // is already set because the drive now holds a later disc.
  if (!f) return kSetErrFileNotFound;
  FilePart part;
  part.entry = std::move(*f);
  part.end = m_owned.end;
  part.discNumber = m_owned.end.discNumber;
  return Position(part);
}

// Reading past the last expected byte returns kSetOk with `got` at 0, which is how callers see the
// end of the file.
uint32_t CSetFileReader::Read(uint8_t* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  if (!m_bOpen) return kSetErrInvalidParameter;
  while (got < size && m_nExpected > 0) {
    // The disc is changed only when more bytes are wanted, so a file ending exactly with its part
    // raises no prompt. The loop then tests again, and a part with no stored bytes leads straight
    // on to the next disc.
    if (m_nPartLeft == 0) {
      if (uint32_t rc = NextDisc()) {
        // After a failed disc change there is no position to read from, so later calls return
        // kSetErrInvalidParameter until the file is opened again.
        m_bOpen = false;
        return rc;
      }
      continue;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(size - got, m_nPartLeft));
    if (m_pArea) {
      std::size_t read = 0;
      if (uint32_t rc = m_pArea->Read(buffer + got, n, read)) return rc;
      // Position has checked that the part fits in the area, so a short read here is treated as a
      // read error and not as the end of the file.
      if (read != n) return kSetErrReadFile;
    } else {
      if (uint32_t rc = m_media.ReadBackupFile(m_nFilePos, buffer + got, n)) return rc;
      m_nFilePos += n;
    }
    got += n;
    m_nPartLeft -= n;
    m_nExpected -= n;
  }
  return kSetOk;
}

}  // namespace tavo32
