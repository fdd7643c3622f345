// The companion files of a set, built while the set writer lays the set over
// discs.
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

void CCompanionWriter::Append(const CompanionEntry& e, std::vector<uint8_t>& bytes, std::size_t& count,
                              bool& failed) {
  ++count;
  if (!EncodeCompanionEntry(e, bytes)) failed = true;
}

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
  if (m_current.partNumber > 1) m_part.Update(data, size);
}

void CCompanionWriter::AddContent(const uint8_t* data, std::size_t size) {
  if (m_bInFile && !m_bStoredIsContent) m_content.Update(data, size);
}

void CCompanionWriter::SetContent(const Checksum128& sum) {
  m_given = sum;
  m_bContentGiven = true;
}

CompanionEntry CCompanionWriter::PartEntry() const {
  CompanionEntry e = m_current;
  e.storedSum = m_bStoredIsContent && m_current.partNumber == 1 ? m_content.Digest() : m_part.Digest();
  return e;
}

void CCompanionWriter::EndFile(bool listed, bool complete) {
  if (!m_bInFile) return;
  m_bInFile = false;
  if (!listed) return;
  CompanionEntry e = PartEntry();
  if (complete) {
    e.flags |= kCompanionHasContent;
    e.contentSum = m_bContentGiven ? m_given : m_content.Digest();
  }
  m_nDiscBytes += EntryBytes(e);
  if (m_disc.empty()) BeginDiscBytes();
  Append(e, m_disc, m_nDiscCount, m_bDiscFailed);
}

CompanionFile CCompanionWriter::Head(uint16_t discNumber, bool lastDisc) const {
  CompanionFile file;
  file.discNumber = discNumber;
  file.lastDisc = lastDisc;
  file.backupTime = m_backupTime;
  file.setName = m_strSetName;
  return file;
}

void CCompanionWriter::BeginDiscBytes() {
  m_disc.assign(CompanionHeaderSize(Head(1, false)), 0);
  m_disc.insert(m_disc.end(), m_fixed.begin(), m_fixed.end());
  m_nDiscStart = m_disc.size();
  m_nDiscFixedCount = m_nFixedCount;
}

bool CCompanionWriter::FinishDisc(uint16_t discNumber, bool lastDisc, std::vector<uint8_t>& out) {
  const CompanionFile file = Head(discNumber, lastDisc);
  if (m_disc.empty()) BeginDiscBytes();
  std::size_t count = m_nFixedCount + m_nDiscCount;
  bool failed = m_bFixedFailed || m_bDiscFailed;
  // The file being written when the disc filled up: its part on this disc,
  // without a content checksum (a later disc ends it).
  std::vector<uint8_t> current;
  if (m_bInFile) Append(PartEntry(), current, count, failed);
  bool ok = !failed;
  if (ok && m_nDiscFixedCount == m_nFixedCount) {
    // Finished in place: the header over its room, the part in hand, the checksum.
    m_disc.insert(m_disc.end(), current.begin(), current.end());
    ok = WriteCompanionHeader(file, count, m_disc.data());
    if (ok) {
      SealCompanion(m_disc);
      out.swap(m_disc);
    }
  } else if (ok) {
    // Folders were added after this disc's first file part.
    const std::vector<uint8_t> parts(m_disc.begin() + static_cast<long>(m_nDiscStart), m_disc.end());
    ok = EncodeCompanionFile(file, count, {&m_fixed, &parts, &current}, out);
  }
  if (!ok) out.clear();
  m_disc.clear();
  m_disc.shrink_to_fit();
  m_nDiscCount = 0;
  m_bDiscFailed = false;
  m_nDiscBytes = 0;
  if (m_bInFile) {
    ++m_current.partNumber;
    m_current.storedBytes = 0;
    m_part.Reset();
  }
  return ok;
}

uint64_t CCompanionWriter::ReserveBytes() const {
  uint64_t bytes = kFileFixedBytes + m_strSetName.size() + m_nFixedBytes + m_nDiscBytes;
  if (m_bInFile) bytes += EntryBytes(m_current);
  return bytes;
}

}  // namespace tavo32
