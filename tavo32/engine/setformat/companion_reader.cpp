// The companion file of the disc in hand, read beside its backup file and
// held against that disc's catalog.
#include "tavo32/backup_set_reader.h"
#include "tavo32/companion.h"

namespace tavo32 {

const CompanionEntry* DiscCompanion::Find(const std::string& path) const {
  auto it = byPath.find(path);
  return it == byPath.end() ? nullptr : &file.entries[it->second];
}

DiscCompanion LoadDiscCompanion(IBackupMedia& media, const SetCatalog& catalog) {
  DiscCompanion out;
  std::vector<uint8_t> bytes;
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
  if (!DecodeCompanion(bytes.data(), bytes.size(), out.file, &why)) return refuse(why);
  // It must be this disc's, of this set: a companion left beside another
  // set's backup file would give its files wrong owners and checksums.
  if (out.file.setName != catalog.setName || !(out.file.backupTime == catalog.start.backupTime) ||
      out.file.discNumber != catalog.end.discNumber)
    return refuse("the companion file belongs to another set or disc");
  for (std::size_t i = 0; i < out.file.entries.size(); ++i) {
    if (!out.byPath.emplace(out.file.entries[i].path, i).second)
      return refuse("the companion file lists a path twice");
    if (out.file.entries[i].kind == CompanionKind::kFolderLink) out.folderLinks.push_back(i);
  }
  out.state = DiscCompanion::State::kPresent;
  return out;
}

}  // namespace tavo32
