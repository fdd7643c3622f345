// The companion file of the disc in hand, read beside its backup file and
// held against that disc's catalog.
#include <memory>

#include "tavo32/backup_set_reader.h"
#include "tavo32/companion.h"

namespace tavo32 {

std::string_view DiscCompanion::PathOf(std::size_t i) const {
  // The path is copied out of the spool's cache into this thread's buffer:
  // the cache may move on as soon as the spool is let go.
  thread_local std::string path;
  path.clear();
  m_pEntries->With(i, [&](const uint8_t* p, std::size_t) {
    const std::string_view v = CheckedCompanionEntryPath(p);
    path.assign(v.data(), v.size());
  });
  return path;
}

CompanionEntry DiscCompanion::Entry(std::size_t i) const {
  CompanionEntry e;
  if (m_pEntries) m_pEntries->With(i, [&](const uint8_t* p, std::size_t) { DecodeCheckedCompanionEntry(p, e); });
  return e;
}

std::optional<CompanionEntry> DiscCompanion::Find(const std::string& path) const {
  if (!m_pIndex) return std::nullopt;
  // One read of a candidate entry compares its path and, when it is the
  // one, decodes it.
  std::optional<CompanionEntry> e;
  m_pIndex->FindIf(path, [&](std::size_t k) {
    m_pEntries->With(k, [&](const uint8_t* p, std::size_t) {
      if (CheckedCompanionEntryPath(p) == path) DecodeCheckedCompanionEntry(p, e.emplace());
    });
    return e.has_value();
  });
  return e;
}

DiscCompanion LoadDiscCompanion(IBackupMedia& media, const SetCatalog& catalog, const std::string& spoolFolder) {
  DiscCompanion out;
  auto refuse = [&](std::string why) {
    out = {};
    out.state = DiscCompanion::State::kRefused;
    out.why = std::move(why);
    return out;
  };
  auto entries = std::make_shared<CRecordSpool>(spoolFolder);
  std::unique_ptr<CCompanionScanner> scan;
  std::size_t n = 0;
  bool kept = true;
  const auto keep = [&](const CompanionEntry& e, const uint8_t* bytes, std::size_t length, std::size_t,
                        std::size_t) {
    if (e.kind == CompanionKind::kFolderLink) out.folderLinks.push_back(n);
    ++n;
    if (kept && !entries->Add(bytes, length)) kept = false;
  };
  const uint32_t rc = media.ReadCompanionPieces(
      [&](uint64_t size) {
        scan = std::make_unique<CCompanionScanner>(size);
        scan->SetOnEntry(keep);
        return true;
      },
      [&](const uint8_t* data, std::size_t size) { return scan->Feed(data, size); });
  if (rc == kSetErrFileNotFound) return out;
  if (rc != 0 || !scan) return refuse("the companion file cannot be read");
  std::string why;
  if (!scan->Finish(out.file, &why)) return refuse(why);
  scan.reset();
  // It must be this disc's, of this set: a companion left beside another
  // set's backup file would give its files wrong owners and checksums.
  if (out.file.setName != catalog.setName || !(out.file.backupTime == catalog.start.backupTime) ||
      out.file.discNumber != catalog.end.discNumber)
    return refuse("the companion file belongs to another set or disc");
  if (!kept) return refuse("the companion file cannot be kept for the run (its temporary copy failed)");
  entries->Seal();
  out.m_pEntries = entries;
  auto index = std::make_shared<CPathIndex>();
  if (!index->Build(out.Count(), [&](std::size_t k) { return out.PathOf(k); }))
    return refuse("the companion file lists a path twice");
  out.m_pIndex = std::move(index);
  out.state = DiscCompanion::State::kPresent;
  return out;
}

}  // namespace tavo32
