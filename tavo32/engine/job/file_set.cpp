// Building the file set from the selection, and clearing archive bits after
// a backup.
#include "platform/archive_state.h"
#include "platform/drive_map.h"
#include "platform/file_status.h"
#include "selection_rules.h"
#include "tavo32/job_document.h"
#include "tavo32/number_text.h"
#include "tavo32/restore.h"

#include <algorithm>
#include <chrono>
#include <unordered_set>

namespace tavo32 {
namespace {

// Passed up through the whole scan as soon as the progress window reports a cancel. Other problems
// are recorded as skipped items and return 0.
constexpr uint32_t kCancelled = 201;

bool IsDriveRoot(std::string_view p) {
  return p.size() == 3 && p[1] == ':' && p[2] == '\\' &&
         ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

std::string JoinSystem(const std::string& folder, const std::string& name) {
  return !folder.empty() && folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

std::string JoinHost(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

std::unique_ptr<CFileNode> CTavo32Doc::MakeNode(const std::string& systemPath, const platform::FindData& find) const {
  uint32_t driveType = platform::DriveTypeOf(systemPath);
  if (driveType == platform::kDriveNoRoot) driveType = platform::kDriveFixed;
  return CFileNode::FromFound(systemPath, find, driveType, m_nNodeTag);
}

// One run of BuildFileSet.
class CTavo32Doc::CScan {
 public:
  // Members are initialized in the order of their declaration, so m_matcher must stay declared
  // before m_bOverlapping, which is computed from it.
  CScan(CTavo32Doc& doc, platform::CProgressWindow* progress)
      : m_doc(doc),
        m_progress(progress),
        m_matcher(Paths(doc.m_selected), Paths(doc.m_deselected)),
        m_excluded(doc.m_excludedTypes),
        m_bOverlapping(m_matcher.Overlaps()),
        m_store(doc.m_pArchiveStore ? *doc.m_pArchiveStore : platform::CArchiveStateStore::Process()) {}

  uint32_t Run() {
    for (const auto& entry : m_doc.m_selected) {
      const uint32_t rc = ScanEntry(*entry);
      if (rc != 0) return rc;
    }
    ShowCounts(true);
    return 0;
  }

 private:
  static std::vector<std::string> Paths(const CFileNodeList& list) {
    std::vector<std::string> out;
    for (const auto& n : list) out.push_back(n->m_strPath);
    return out;
  }

  // Shows the file count and the selected bytes: when `force`, else at most
  // every 50 ms (formatting them for every file cost more than its status).
  void ShowCounts(bool force) {
    if (!m_progress) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && m_bShown && now - m_shownAt < std::chrono::milliseconds(50)) return;
    m_bShown = true;
    m_shownAt = now;
    m_progress->SetLine(1, FormatNumber(m_doc.m_nFileCount) + " files, " + FormatNumber(m_doc.m_nSelectedBytes) +
                               " bytes");
  }

  // Reports the counts; true when the person cancelled.
  bool Report() {
    if (!m_progress) return false;
    ShowCounts(false);
    return m_progress->IsCancelled();
  }

  void Skip(std::string path, std::string reason) { m_doc.m_scanSkipped.push_back({std::move(path), std::move(reason)}); }

  // False when the path was added before (overlapping selections only).
  bool FirstTime(const std::string& upperPath) { return !m_bOverlapping || m_seen.insert(upperPath).second; }

  // An item is taken if its own path is selected, or if the path read as a folder is partly
  // selected, so that the walk can reach selected items further down.
  bool Selected(const std::string& upperPath) const {
    if (m_matcher.Test(upperPath) == kSelected) return true;
    return m_matcher.Test(upperPath + "\\") == kPartlySelected;
  }

  uint32_t ScanEntry(const CFileNode& entry) {
    const std::string& p = entry.m_strPath;
    std::string host, why;
    if (!platform::SystemToHostPath(p, host, &why)) {
      // An entry that cannot be resolved is noted and the scan goes on with the next one.
      Skip(p, why);
      return 0;
    }
    m_nDriveType = platform::DriveTypeOf(p);
    if (m_nDriveType == platform::kDriveNoRoot) m_nDriveType = platform::kDriveFixed;
    // A drive root has no name to look up in a parent folder, so it is scanned directly and gets
    // no directory node of its own.
    if (IsDriveRoot(p) && entry.m_dwAttributes == 0) return ScanFolder(p, host);

    // Found as given, or in its folder by long or short name.
    std::string folder, name;
    platform::SplitHostPath(host, folder, name);
    platform::FindData find;
    if (host == "/") return 0;
    if (platform::FindInFolder(folder, name, find, &m_store) != 0) {
      Skip(host, "a selected item that does not exist");
      return 0;
    }
    const auto bs = p.rfind('\\');
    // The last part is replaced by the name found on disk: C:\DATA\LONGRE~1.TXT may become
    // C:\DATA\long report.txt. The substring keeps its backslash, and JoinSystem does not add a
    // second one.
    const std::string path = bs == std::string::npos ? p : JoinSystem(p.substr(0, bs + 1), find.name);
    host = JoinHost(folder, find.name);
    const std::string upper = detail::Upper(path);
    if (find.IsFolder()) {
      if (!FirstTime(upper)) return 0;
      AddDirectory(path, find);
      return ScanFolder(path, host);
    }
    // Naming a file directly does not exempt it from the excluded types or the attribute test.
    if (!m_doc.IsExcludedType(path) && m_doc.NeedsBackupByAttributes(find.attributes) && FirstTime(upper))
      return AddFile(path, find);
    return 0;
  }

  uint32_t ScanFolder(const std::string& f, const std::string& host) {
    if (Report()) return kCancelled;
    if (m_progress) m_progress->SetLine(0, f);
    const std::string upperF = detail::Upper(f);
    const bool whole = m_matcher.Test(upperF.back() == '\\' ? upperF : upperF + "\\") == kSelected;
    if (!whole && m_matcher.Test(upperF) != kPartlySelected) return 0;
    // A wholly selected folder with no entry of the lists inside: every entry
    // of it is selected, without testing each.
    const bool everything = whole && m_matcher.HoldsNoEntry(upperF);
    // The entries come one at a time, sorted by name; what the folder leaves
    // out is known in full once the last has come, and goes into the report
    // before what its sub-folders leave out, as a whole listing put it.
    platform::CFolderReader reader;
    if (reader.Open(host, &m_store) != 0) {
      Skip(f, "the folder cannot be read");
      return 0;
    }
    const std::size_t mark = m_doc.m_scanSkipped.size();
    // (A cancelled scan reports what it met before it stopped.)
    const uint32_t rc = ScanEntries(reader, f, host, everything);
    auto& skipped = reader.Skipped();
    m_doc.m_scanSkipped.insert(m_doc.m_scanSkipped.begin() + static_cast<std::ptrdiff_t>(mark),
                               std::make_move_iterator(skipped.begin()), std::make_move_iterator(skipped.end()));
    return rc;
  }

  uint32_t ScanEntries(platform::CFolderReader& reader, const std::string& f, const std::string& host,
                       bool everything) {
    platform::FindData e;
    std::string c, upperC;
    while (reader.Next(e)) {
      c = JoinSystem(f, e.name);
      upperC = detail::Upper(c);
      if (!everything && !Selected(upperC)) continue;
      if (!e.IsFolder()) {
        if (!m_excluded.Matches(upperC) && m_doc.NeedsBackupByAttributes(e.attributes) &&
            FirstTime(upperC)) {
          if (const uint32_t rc = AddFile(c, e)) return rc;
        }
        continue;
      }
      if (!FirstTime(upperC)) continue;
      const std::string hostC = JoinHost(host, e.name);
      AddDirectory(c, e);
      if (const uint32_t rc = ScanFolder(c, hostC)) return rc;
    }
    return 0;
  }

  std::unique_ptr<CFileNode> Node(std::string path, platform::FindData find) const {
    return CFileNode::FromFound(std::move(path), std::move(find), m_nDriveType, m_doc.m_nNodeTag);
  }

  void AddDirectory(const std::string& path, const platform::FindData& find) {
    auto node = Node(path, find);
    // The counter is raised first, so numbers start at 1 after a reset.
    node->m_nDirNumber = ++m_doc.m_nDirCounter;
    m_doc.m_dirList.AddTail(std::move(node));
  }

  uint32_t AddFile(const std::string& path, const platform::FindData& find) {
    m_doc.m_fileList.AddFound(path, find, m_nDriveType, m_doc.m_nDirCounter, ++m_doc.m_nFileCounter,
                              m_doc.m_nNodeTag);
    m_doc.m_nSelectedBytes += find.size;
    ++m_doc.m_nFileCount;
    return Report() ? kCancelled : 0;
  }

  CTavo32Doc& m_doc;
  platform::CProgressWindow* m_progress;
  detail::CSelectionMatcher m_matcher;
  detail::CExcludedTypes m_excluded;
  bool m_bOverlapping;
  std::unordered_set<std::string> m_seen;
  platform::CArchiveStateStore& m_store;
  uint32_t m_nDriveType = platform::kDriveFixed;
  bool m_bShown = false;
  std::chrono::steady_clock::time_point m_shownAt{};
};

uint32_t CTavo32Doc::BuildFileSet(platform::CProgressWindow* progress) {
  m_nSelectedBytes = 0;
  m_nFileCount = m_nDirCounter = m_nFileCounter = 0;
  if (progress) {
    progress->SetLine(1, "0 files, 0 bytes");
    if (progress->IsCancelled()) return kCancelled;
  }
  m_dirList.RemoveAll();
  m_fileList.RemoveAll();
  m_scanSkipped.clear();
  // This has to follow the clearing above, which would drop whatever it adds. The scan then
  // continues with the lists and counters as they stand.
  if (m_bBackupRegistry) AddRegistryFiles(*this);
  CScan scan(*this, progress);
  // A result of 0 does not mean that everything was found; what was left out is in m_scanSkipped.
  return scan.Run();
}

uint32_t CTavo32Doc::ClearArchiveBits() {
  if (m_nBackupType == kBackupDifferential) return 0;
  // The marked files one by one, as host folder and name. They come folder
  // by folder: each folder's host path is made once.
  std::size_t i = 0;
  std::string systemFolder, hostFolder;
  auto next = [&](std::string& folder, std::string& name, platform::FileStamp& stamp) {
    for (; i < m_fileList.GetCount(); ++i) {
      if (!m_fileList.Done(i)) continue;
      // The status the scan read, before the backup read the file: a change
      // made while the backup ran leaves the archive bit set.
      stamp = m_fileList.Stamp(i);
      const std::string path = m_fileList.Path(i);
      const std::string fileName = m_fileList.Name(i);
      const std::size_t cut = path.find_last_of('\\');
      if (cut == std::string::npos || path.compare(cut + 1, std::string::npos, fileName) != 0 ||
          !platform::IsSystemName(fileName)) {
        std::string host;
        if (!platform::SystemToHostPath(path, host)) continue;
        platform::SplitHostPath(host, folder, name);
        ++i;
        return true;
      }
      if (systemFolder.size() != cut + 1 || path.compare(0, cut + 1, systemFolder) != 0) {
        systemFolder.clear();
        if (!platform::SystemToHostPath(std::string_view(path).substr(0, cut + 1), hostFolder)) continue;
        systemFolder.assign(path, 0, cut + 1);
      }
      folder = hostFolder;
      name = fileName;
      ++i;
      return true;
    }
    return false;
  };
  // Nothing to clear asks nothing of the store.
  std::string firstFolder, firstName;
  platform::FileStamp firstStamp;
  if (!next(firstFolder, firstName, firstStamp)) return 0;
  bool first = true;
  platform::CArchiveStateStore& store = m_pArchiveStore ? *m_pArchiveStore : platform::CArchiveStateStore::Process();
  return store.ClearArchive([&](std::string& folder, std::string& name, platform::FileStamp& stamp) {
    if (!first) return next(folder, name, stamp);
    first = false;
    folder = std::move(firstFolder);
    name = std::move(firstName);
    stamp = firstStamp;
    return true;
  });
}

}  // namespace tavo32
