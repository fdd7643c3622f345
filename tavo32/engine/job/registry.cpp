// The registry files: carried in a backup set as ordinary files marked by
// the icon index 0xFFFFFFFF, and put back at their own paths on restore.
#include <cctype>

#include "platform/drive_map.h"
#include "platform/file_status.h"
#include "platform/settings.h"
#include "tavo32/job_document.h"
#include "tavo32/restore.h"

namespace tavo32 {

// Locates the Windows directory from the settings and serves both ends of a registry backup. For a
// backup, the registry files found in that directory join the job's file list; for a restore, a
// set's catalog is read and its registry records become preselected restore entries.
const char* const kRegistryFileNames[4] = {"User.dat", "User.da0", "System.dat", "System.da0"};

// Gives a system path with no trailing backslash, so callers append their own; empty when the
// setting is missing or a host path cannot be converted.
std::string WindowsDirectory() {
  std::string dir = platform::CSettings::Instance().Get("Settings", "WindowsDir");
  if (dir.empty()) return {};
  std::string system;
  if (dir.size() >= 2 && std::isalpha(static_cast<unsigned char>(dir[0])) && dir[1] == ':') {
    system = dir;
  } else if (!platform::HostToSystemPath(dir, system)) {
    return {};
  }
  while (system.size() > 3 && system.back() == '\\') system.pop_back();
  // The loop stops at three characters, so "C:\" arrives here and becomes "C:"; appending a
  // backslash then gives "C:\", not a doubled one.
  if (system.size() == 3 && system.back() == '\\') system.pop_back();
  return system;
}

void AddRegistryFiles(CTavo32Doc& doc) {
  const std::string windows = WindowsDirectory();
  std::string host;
  if (windows.empty() || !platform::SystemToHostPath(windows + "\\", host)) return;
  for (const char* name : kRegistryFileNames) {
    platform::FindData f;
    // A name that is absent or belongs to a folder is passed over without an error, so fewer than
    // four files may be added.
    if (platform::FindInFolder(host, name, f, doc.m_pArchiveStore) != 0 || f.IsFolder()) continue;
    std::unique_ptr<CFileNode> node = doc.MakeNode(windows + "\\" + f.name, f);
    node->m_nIcon = kRegistryIconIndex;
    node->m_nDirNumber = 0;
    node->m_nFileNumber = 0;
    doc.m_fileList.Add(*node);
  }
}

// False means either an unreadable catalog or a set without registry files. Use set.registry only
// after true: a record that fails midway leaves the earlier entries in it.
bool LoadRegistryEntries(IBackupMedia& media, RestoreSet& set) {
  set.registry.clear();
  SetCatalog catalog;
  if (ReadSetCatalog(media, catalog, CatalogForm::kCompact) != CatalogFault::kNone) return false;
  const bool local = catalog.start.localTimes == 1;
  for (std::size_t i = 0; i < catalog.FileCount(); ++i) {
    const std::optional<SetFileEntry> f = catalog.FileAt(i);
    if (!f) return false;  // the record cannot be read back: as an unreadable catalog
    if (!f->IsRegistryFile()) continue;
    RestoreEntry e = EntryOfRecord(*f, local);
    e.selected = true;
    set.registry.push_back(std::move(e));
  }
  return !set.registry.empty();
}

}  // namespace tavo32
