// The check of a set on its discs: records, companion files and, on
// request, every stored byte against its part's checksum.
#include "tavo32/check.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "pelk32/errors.h"
#include "restore_impl.h"
#include "tavo32/companion.h"

namespace tavo32 {
namespace {

// Walks a backup set disc by disc, starting with disc 1, and collects report lines, counters and
// an error code in the caller's outcome. On each disc the catalog's file records are matched with
// the companion file's entries in both directions, and on request the stored bytes are read and
// hashed. Damage is recorded and the walk goes on; a disc that cannot be opened or a cancelled
// prompt ends it. The set's identity comes from disc 1, so discs must be checked in ascending
// order.
constexpr std::size_t kCheckBuffer = 65536;

class CSetCheck {
 public:
  CSetCheck(IBackupMedia& media, platform::CHost& host, const CheckOptions& options, CheckOutcome& out)
      : m_run(media, host), m_options(options), m_out(out) {}

  uint32_t Run();

 private:
  void CheckDisc(uint16_t disc);
  void CheckPart(uint16_t disc, const SetFileEntry& f, const CompanionEntry* c);
  // Reads a part's stored bytes into `hash`; false when they cannot be read.
  bool ReadPart(const SetFileEntry& f, CContentHash& hash);
  // Adds one line and one to the current disc's count, which CheckDisc adds to the outcome's total
  // at the end.
  void Damaged(uint16_t disc, const std::string& path, const std::string& why) {
    m_out.lines.push_back("  Damaged: " + path + " (disc " + std::to_string(disc) + "): " + why);
    ++m_nDamagedOnDisc;
  }

  CSetRun m_run;
  const CheckOptions& m_options;
  CheckOutcome& m_out;
  std::string m_strSetName;
  PackedTime m_backupTime;
  uint64_t m_nDamagedOnDisc = 0;
  // Created by the first part read on a disc and reused by the parts after it.
  std::unique_ptr<CDataAreaReader> m_pArea;
};

bool CSetCheck::ReadPart(const SetFileEntry& f, CContentHash& hash) {
  const SetCatalog& cat = m_run.Catalog();
  const uint64_t offset = f.record.header.dataOffset, size = f.record.header.storedBytes;
  std::vector<uint8_t> buffer(kCheckBuffer);
  if (cat.end.linkMode == 1) {
    // Subtracting keeps the range test from overflowing: with a 100-byte area, offset 90 and size
    // 20, 20 > 10 refuses the part.
    if (!cat.hasDataArea || offset > cat.dataArea.dataSize || size > cat.dataArea.dataSize - offset) return false;
    if (!m_pArea) m_pArea = std::make_unique<CDataAreaReader>(m_run.m_media, cat.dataArea.dataStartLba,
                                                              cat.dataArea.dataSize, cat.linkWords);
    if (!m_pArea->Seek(offset)) return false;
    for (uint64_t left = size; left > 0;) {
      std::size_t got = 0;
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(left, buffer.size()));
      // A read may bring less than asked for; one that brings nothing while bytes are left is a
      // failure, since the loop would otherwise never end.
      if (m_pArea->Read(buffer.data(), want, got) != 0 || got == 0) return false;
      hash.Update(buffer.data(), got);
      left -= got;
    }
    // Counted once the whole part has been read, so a part that fails midway adds nothing.
    m_out.bytes += size;
    return true;
  }
  // Data Format 1: the data lies before the catalog in the backup file.
  if (offset > cat.start.setOffset || size > cat.start.setOffset - offset) return false;
  for (uint64_t at = offset, left = size; left > 0;) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, buffer.size()));
    if (m_run.m_media.ReadBackupFile(at, buffer.data(), n) != 0) return false;
    hash.Update(buffer.data(), n);
    at += n;
    left -= n;
  }
  m_out.bytes += size;
  return true;
}

// Returns at the first fault, so a part gets at most one damage line. Without a companion,
// readData still proves that the bytes can be read, but there is no checksum to hold them against.
void CSetCheck::CheckPart(uint16_t disc, const SetFileEntry& f, const CompanionEntry* c) {
  ++m_out.parts;
  const auto& h = f.record.header;
  const DiscCompanion& companion = m_run.Companion();
  if (companion.state == DiscCompanion::State::kPresent) {
    if (c == nullptr || c->kind != CompanionKind::kFilePart) return Damaged(disc, f.path, "no entry in the companion file");
    if (c->partNumber != h.partNumber || c->storedBytes != h.storedBytes || c->originalSize != h.originalSize)
      return Damaged(disc, f.path, "its record and its companion entry differ");
  }
  if (!m_options.readData) return;
  CContentHash hash;
  if (!ReadPart(f, hash)) return Damaged(disc, f.path, "its stored bytes cannot be read");
  // `c` is not null here: with a companion present, a missing entry has already returned above.
  if (companion.state == DiscCompanion::State::kPresent && hash.Digest() != c->storedSum)
    Damaged(disc, f.path, "its stored bytes do not match their checksum");
}

void CSetCheck::CheckDisc(uint16_t disc) {
  const SetCatalog& cat = m_run.Catalog();
  const DiscCompanion& companion = m_run.Companion();
  m_nDamagedOnDisc = 0;
  // The reader was built from the previous disc's start block and link words, so it must not
  // outlive that disc.
  m_pArea.reset();
  // Remembers where this disc's lines begin, so that the summary, known only at the end, can go
  // above them.
  const std::size_t head = m_out.lines.size();
  if (disc == 1) {
    m_strSetName = cat.setName;
    m_backupTime = cat.start.backupTime;
  } else if (cat.setName != m_strSetName || !(cat.start.backupTime == m_backupTime)) {
    // A foreign disc counts as one damage, and its records are still checked.
    Damaged(disc, cat.setName, "the disc belongs to another set");
  }
  // A refused companion is one damage for the disc, and its parts are then not compared with
  // entries. An absent one is no damage but marks the outcome as unchecked.
  if (companion.state == DiscCompanion::State::kRefused) {
    Damaged(disc, CompanionNameOf(cat.setName), "the companion file is refused: " + companion.why);
  } else if (companion.state == DiscCompanion::State::kAbsent) {
    m_out.unchecked = true;
  }
  std::size_t parts = 0;
  for (std::size_t i = 0; i < cat.FileCount(); ++i) {
    const std::optional<SetFileEntry> kept = cat.FileAt(i);
    if (!kept) {
      Damaged(disc, "file record " + std::to_string(i + 1), "its record cannot be read back from the run's spool");
      continue;
    }
    const SetFileEntry& f = *kept;
    if (f.record.header.discNumber != disc) continue;  // a part on an earlier disc
    ++parts;
    const std::optional<CompanionEntry> c = companion.Find(f.path);
    CheckPart(disc, f, c ? &*c : nullptr);
  }
  // Entries of the companion that no record of this disc lists.
  if (companion.state == DiscCompanion::State::kPresent) {
    for (std::size_t i = 0; i < companion.Count(); ++i) {
      const CompanionEntry e = companion.Entry(i);
      if (e.kind != CompanionKind::kFilePart) continue;
      const std::optional<SetFileEntry> f = cat.LookUpFile(e.path);
      if (!f || f->record.header.discNumber != disc) Damaged(disc, e.path, "listed by the companion file only");
    }
  }
  std::string summary = "Disc " + std::to_string(disc) + ": " + std::to_string(parts) + " file part(s), ";
  if (companion.state == DiscCompanion::State::kAbsent)
    summary += "no Linux metadata (no checksums to check the data against), ";
  summary += m_nDamagedOnDisc == 0 ? "no damage" : std::to_string(m_nDamagedOnDisc) + " damaged";
  // With 3 lines before this disc and 2 damages on it, the summary goes in at index 3 and the
  // damages move to 4 and 5.
  m_out.lines.insert(m_out.lines.begin() + static_cast<std::ptrdiff_t>(head), summary);
  m_out.damaged += m_nDamagedOnDisc;
  ++m_out.discs;
}

uint32_t CSetCheck::Run() {
  uint32_t rc = m_run.OpenFirst(1);
  for (uint16_t disc = 1; rc == 0; ++disc) {
    rc = m_run.EnsureDisc(disc);
    if (rc != 0) break;
    CheckDisc(disc);
    if (m_run.Catalog().end.lastDisc == 1) break;
    // Disc 255 itself has been checked by now; only a set that continues after it gets here.
    if (disc == 255) {
      m_out.lines.push_back("The set goes on past disc 255: its discs cannot be told apart.");
      // Added to the total directly, because CheckDisc has already added up this disc's own count.
      ++m_out.damaged;
      break;
    }
  }
  m_run.m_media.CloseBackupFile();
  if (rc == kSetErrCancelled) {
    m_out.cancelled = true;
    return m_out.error = pelk32::kErrUserCancelled;
  }
  // A disc that cannot be opened outranks damage in the code returned; the damage found before it
  // stays in the outcome's lines and count.
  if (rc != 0) return m_out.error = pelk32::kErrOpenFile;
  m_out.error = m_out.damaged != 0 ? static_cast<uint32_t>(pelk32::kErrReadFile) : 0u;
  return m_out.error;
}

}  // namespace

uint32_t RunCheck(IBackupMedia& media, platform::CHost& host, const CheckOptions& options, CheckOutcome& out) {
  out = {};
  CSetCheck check(media, host, options, out);
  return check.Run();
}

}  // namespace tavo32
