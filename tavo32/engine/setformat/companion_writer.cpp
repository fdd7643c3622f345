// The companion files of a set, built while the set writer lays the set over
// discs.
#include <algorithm>
#include <utility>

#include "tavo32/companion.h"

namespace tavo32 {
namespace {

// The fixed parts of an entry and of the file (see companion_format.cpp).
constexpr uint64_t kEntryFixedBytes = 100;
constexpr uint64_t kFileFixedBytes = 28 + 16;

}  // namespace

CCompanionWriter::CCompanionWriter(std::string setName, PackedTime backupTime, bool storedIsContent)
    : m_strSetName(std::move(setName)), m_backupTime(backupTime), m_bStoredIsContent(storedIsContent) {}

uint64_t CCompanionWriter::EntryBytes(const CompanionEntry& e) {
  return kEntryFixedBytes + e.path.size() + e.meta.userName.size() + e.meta.groupName.size() +
         e.meta.linkTarget.size();
}

// The entry is counted even when it cannot be encoded. The failed flag is only ever set here, so
// one bad entry makes FinishDisc refuse the companion instead of leaving it out silently.
void CCompanionWriter::Append(const CompanionEntry& e, std::vector<uint8_t>& bytes, std::size_t& count,
                              bool& failed) {
  ++count;
  if (!EncodeCompanionEntry(e, bytes)) failed = true;
}

// Folder entries go into m_fixed, which FinishDisc writes but never clears, so every disc's
// companion repeats the folders added so far.
void CCompanionWriter::AddDirectory(const std::string& path, const platform::PosixMetadata& meta) {
  CompanionEntry e;
  e.kind = CompanionKind::kDirectory;
  e.path = path;
  e.meta = meta;
  m_nFixedBytes += EntryBytes(e);
  Append(e, m_fixed, m_nFixedCount, m_bFixedFailed);
}

void CCompanionWriter::AddFolderLink(const std::string& path, const platform::PosixMetadata& meta) {
  CompanionEntry e;
  e.kind = CompanionKind::kFolderLink;
  e.flags = kCompanionWasLink;
  e.path = path;
  e.meta = meta;
  m_nFixedBytes += EntryBytes(e);
  Append(e, m_fixed, m_nFixedCount, m_bFixedFailed);
}

// Starts the file at part 1 with both checksums empty. SetContent must come after this call,
// because a checksum given earlier is dropped here.
void CCompanionWriter::BeginFile(const std::string& path, const platform::PosixMetadata& meta, uint64_t originalSize) {
  m_current = {};
  m_current.kind = CompanionKind::kFilePart;
  m_current.path = path;
  m_current.meta = meta;
  if (meta.IsLink()) m_current.flags |= kCompanionWasLink;
  m_current.originalSize = originalSize;
  m_current.partNumber = 1;
  m_part.Reset();
  m_content.Reset();
  m_bContentGiven = false;
  m_bInFile = true;
}

void CCompanionWriter::AddStored(const uint8_t* data, std::size_t size) {
  if (!m_bInFile) return;
  m_current.storedBytes += size;
  if (!m_bStoredIsContent) {
    m_part.Update(data, size);
    return;
  }
  // Stored bytes are the content: the first part's checksum is the
  // content's so far, so only later parts need a checksum of their own.
  m_content.Update(data, size);
  // With 700 bytes on one disc and 300 on the next, m_content runs over all 1000, while m_part
  // covers just the 300 of part 2.
  if (m_current.partNumber > 1) m_part.Update(data, size);
}

// Does nothing when stored bytes are the content: AddStored has hashed them already, and a second
// update would spoil the checksum.
void CCompanionWriter::AddContent(const uint8_t* data, std::size_t size) {
  if (m_bInFile && !m_bStoredIsContent) m_content.Update(data, size);
}

void CCompanionWriter::SetContent(const Checksum128& sum) {
  m_given = sum;
  m_bContentGiven = true;
}

// Describes the part as it stands, for EndFile and also for FinishDisc in the middle of a file.
CompanionEntry CCompanionWriter::PartEntry() const {
  CompanionEntry e = m_current;
  e.storedSum = m_bStoredIsContent && m_current.partNumber == 1 ? m_content.Digest() : m_part.Digest();
  return e;
}

// A file that is not listed leaves no entry for its current part; an incomplete one is listed
// without a content checksum.
void CCompanionWriter::EndFile(bool listed, bool complete) {
  if (!m_bInFile) return;
  m_bInFile = false;
  if (!listed) return;
  CompanionEntry e = PartEntry();
  if (complete) {
    e.flags |= kCompanionHasContent;
    e.contentSum = m_bContentGiven ? m_given : m_content.Digest();
  }
  // Counted by size alone, so ReserveBytes can answer without reading the spool.
  m_nDiscBytes += EntryBytes(e);
  if (!m_bSpoolOpened) {
    m_bSpoolOpened = true;
    // Without a temporary file the parts stay in memory.
    m_disc.Open(m_strSpoolFolder);
  }
  m_entry.clear();
  Append(e, m_entry, m_nDiscCount, m_bDiscFailed);
  if (!m_bDiscFailed) m_disc.Append(m_entry.data(), m_entry.size());
}

CompanionFile CCompanionWriter::Head(uint16_t discNumber, bool lastDisc) const {
  CompanionFile file;
  file.discNumber = discNumber;
  file.lastDisc = lastDisc;
  file.backupTime = m_backupTime;
  file.setName = m_strSetName;
  return file;
}

// Ends one disc's companion and prepares the next. The per-disc state is reset whatever the
// result, so a refused or stopped companion cannot be produced by calling again.
CCompanionWriter::Finish CCompanionWriter::FinishDisc(uint16_t discNumber, bool lastDisc, const Sink& sink) {
  const CompanionFile file = Head(discNumber, lastDisc);
  std::size_t count = m_nFixedCount + m_nDiscCount;
  bool failed = m_bFixedFailed || m_bDiscFailed;
  // The file being written when the disc filled up: its part on this disc,
  // without a content checksum (a later disc ends it).
  std::vector<uint8_t> current;
  // Encoded before the header is written, because the header carries the entry count and this part
  // belongs to it.
  if (m_bInFile) Append(PartEntry(), current, count, failed);
  Finish result = Finish::kOk;
  std::vector<uint8_t> piece(CompanionHeaderSize(file));
  if (failed || !WriteCompanionHeader(file, count, piece.data())) result = Finish::kRefused;
  else if (m_disc.Failed()) result = Finish::kSpoolFailed;
  if (result == Finish::kOk) {
    // The header, the folders, this disc's parts, the part in hand, then the
    // checksum of all of them.
    CContentHash sum;
    auto hand = [&](const uint8_t* data, std::size_t size) {
      if (size == 0) return true;
      sum.Update(data, size);
      return sink(data, size);
    };
    bool ok = hand(piece.data(), piece.size()) && hand(m_fixed.data(), m_fixed.size());
    constexpr std::size_t kPiece = 256u << 10;
    for (uint64_t at = 0; ok && at < m_disc.Size();) {
      // The spool goes out in pieces to bound memory: 600 KiB is handed over as 256, 256 and 88
      // KiB.
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kPiece, m_disc.Size() - at));
      piece.resize(n);
      if (!m_disc.ReadAt(at, piece.data(), n)) {
        result = Finish::kSpoolFailed;
        break;
      }
      ok = hand(piece.data(), n);
      at += n;
    }
    if (result == Finish::kOk) {
      ok = ok && hand(current.data(), current.size());
      const Checksum128 digest = sum.Digest();
      // Goes straight to the sink, since the checksum does not cover itself.
      ok = ok && sink(digest.data(), digest.size());
      if (!ok) result = Finish::kStopped;
    }
  }
  // m_bFixedFailed is not reset: the bad folder entry stays in the fixed part, so later discs are
  // refused too.
  m_disc.Clear();
  m_nDiscCount = 0;
  m_bDiscFailed = false;
  m_nDiscBytes = 0;
  if (m_bInFile) {
    // The file goes on as the next part, with stored bytes and part checksum starting afresh;
    // m_content is kept because it spans all parts.
    ++m_current.partNumber;
    m_current.storedBytes = 0;
    m_part.Reset();
  }
  return result;
}

bool CCompanionWriter::FinishDisc(uint16_t discNumber, bool lastDisc, std::vector<uint8_t>& out) {
  out.clear();
  const Finish result = FinishDisc(discNumber, lastDisc, [&out](const uint8_t* data, std::size_t size) {
    out.insert(out.end(), data, data + size);
    return true;
  });
  // A spool failure can come after some pieces were collected, so the partial bytes are dropped.
  if (result != Finish::kOk) out.clear();
  return result == Finish::kOk;
}

// The size the companion would have if the disc ended now, the file in hand included. A 6-byte set
// name and one folder with a 10-byte path and no names or link target give 44 + 6 + 110 = 160.
uint64_t CCompanionWriter::ReserveBytes() const {
  uint64_t bytes = kFileFixedBytes + m_strSetName.size() + m_nFixedBytes + m_nDiscBytes;
  if (m_bInFile) bytes += EntryBytes(m_current);
  return bytes;
}

}  // namespace tavo32
