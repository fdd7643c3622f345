// The companion file of the disc in hand, read beside its backup file and
// held against that disc's catalog.
#include "tavo32/backup_set_reader.h"
#include "tavo32/companion.h"

namespace tavo32 {

std::string_view DiscCompanion::PathOf(std::size_t i) const {
  return CheckedCompanionEntryPath(m_bytes.data() + m_offsets[i]);
}

CompanionEntry DiscCompanion::Entry(std::size_t i) const {
  CompanionEntry e;
  DecodeCheckedCompanionEntry(m_bytes.data() + m_offsets[i], e);
  return e;
}

std::optional<CompanionEntry> DiscCompanion::Find(const std::string& path) const {
  const std::size_t i = m_index.Find(path, [this](std::size_t k) { return PathOf(k); });
  if (i == CPathIndex::npos) return std::nullopt;
  return Entry(i);
}

DiscCompanion LoadDiscCompanion(IBackupMedia& media, const SetCatalog& catalog) {
  DiscCompanion out;
  std::vector<uint8_t>& bytes = out.m_bytes;
  const uint32_t rc = media.ReadCompanionFile(bytes);
  if (rc == kSetErrFileNotFound) return out;
  auto refuse = [&](std::string why) {
    out = {};
    out.state = DiscCompanion::State::kRefused;
    out.why = std::move(why);
    return out;
  };
  if (rc != 0) return refuse("the companion file cannot be read");
  std::string why;
  std::size_t n = 0;
  const auto note = [&](const CompanionEntry& e) {
    if (e.kind == CompanionKind::kFolderLink) out.folderLinks.push_back(n);
    ++n;
  };
  if (!ScanCompanion(bytes.data(), bytes.size(), out.file, out.m_offsets, &why, note)) return refuse(why);
  // It must be this disc's, of this set: a companion left beside another
  // set's backup file would give its files wrong owners and checksums.
  if (out.file.setName != catalog.setName || !(out.file.backupTime == catalog.start.backupTime) ||
      out.file.discNumber != catalog.end.discNumber)
    return refuse("the companion file belongs to another set or disc");
  if (!out.m_index.Build(out.Count(), [&](std::size_t k) { return out.PathOf(k); }))
    return refuse("the companion file lists a path twice");
  out.state = DiscCompanion::State::kPresent;
  return out;
}

}  // namespace tavo32
