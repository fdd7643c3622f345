// The restore run: the ticked files of a set back onto the hard disk, each
// into a temporary file beside its target that replaces the target only once
// the file is complete, so a read or decompression error never destroys the
// copy that was there.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unordered_set>

#include "pelk32/errors.h"
#include "platform/archive_state.h"
#include "platform/drive_map.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/temp_files.h"
#include "platform/text.h"
#include "restore_impl.h"
#include "restore_metadata.h"
#include "restore_writers.h"
#include "tavo32/implode.h"
#include "tavo32/report_text.h"

namespace tavo32 {
namespace {

using namespace restore_writing;

namespace fs = std::filesystem;

constexpr const char* kNothingToRestore = "There is no file selected to restore";
constexpr const char* kNothingToCompare = "There is no file selected to compare";
constexpr const char* kRegistryQuestion = "Are you sure to restore registry?";
constexpr const char* kNoRegistryText = "There is no registry information found on this media.";
constexpr const char* kDiskFullText = "Inefficient disk space for retore";
constexpr const char* kFilesPattern = "%1 of %2 files restored.";
constexpr const char* kBytesPattern = "%1 of %2 MB restored.";
constexpr int64_t kTicksPerSecond = 10000000;

// True when a folder on the way from `base` to `target` (both host paths,
// `target` below `base`) is a symbolic link: following it could leave `base`.
// `checked` holds the folders found to be no link, so that a tree restored
// folder after folder asks about each folder once.
bool LinkOnTheWay(const std::string& base, const std::string& target, std::unordered_set<std::string>& checked) {
  const fs::path b(base), t(target);
  fs::path at = b;
  auto it = t.begin();
  for (auto bi = b.begin(); bi != b.end() && it != t.end(); ++bi) ++it;
  std::error_code ec;
  for (; it != t.end(); ++it) {
    at /= *it;
    const std::string key = at.string();
    if (checked.count(key)) continue;
    const auto st = fs::symlink_status(at, ec);
    if (ec || !fs::exists(st)) return false;  // does not exist yet: made by the run below
    if (fs::is_symlink(st)) return true;
    checked.insert(key);
  }
  return false;
}

// Makes a folder and its missing parents, from the deepest one that is
// there. They are the user's folders, not the system's own: they get the
// ordinary mode (0777 less the umask). `made` collects the folders created.
bool MakeFolder(const std::string& folder, std::unordered_set<std::string>& made,
                std::vector<std::string>* order = nullptr) {
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && p != p.root_path() && !platform::IsFolder(p.string()); p = p.parent_path())
    missing.push_back(p);
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    std::error_code ec;
    if (fs::create_directory(*it, ec)) {
      made.insert(it->string());
      if (order) order->push_back(it->string());
    } else if (!platform::IsFolder(it->string())) {
      return false;
    }
  }
  return true;
}

// The Windows directory's registry file of the name that ends `path`
// (compared without regard to case); false when it names none.
bool RegistryTarget(const std::string& path, std::string& target) {
  const std::string windows = WindowsDirectory();
  if (windows.empty()) return false;
  const std::size_t cut = path.find_last_of('\\');
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  for (const char* known : kRegistryFileNames) {
    const std::string k = known;
    if (platform::SameText(k, name)) {
      // The file of that name the directory holds, in whatever case it has.
      std::string host;
      platform::FindData found;
      if (platform::SystemToHostPath(windows + "\\", host) && platform::FindInFolder(host, known, found) == 0 &&
          !found.IsFolder())
        target = windows + "\\" + found.name;
      else
        target = windows + "\\" + name;
      return true;
    }
  }
  return false;
}

// The decoder's callbacks on a data thread: the imploded stream from the
// chunks the run's thread hands over, the content into the file (which
// hashes it).
struct CJobFeed : CChunkFeed {
  StreamWriteResult write = StreamWriteResult::kOk;

  CJobFeed(CWriters& w, CWriteJob& j) : CChunkFeed{w, j} {}
  static void Write(char* buffer, uint32_t* size, void* context) {
    auto& f = static_cast<CJobFeed&>(*static_cast<CChunkFeed*>(context));
    if (f.write != StreamWriteResult::kOk) return;
    f.write = f.job.file.Write(buffer, *size);
    // No more of its stream is needed.
    if (f.write != StreamWriteResult::kOk) {
      f.job.failed = true;
      f.stop = true;
    }
  }
};

class CRestoreRun {
 public:
  CRestoreRun(RestoreSet& set, IBackupMedia& media, platform::CHost& host, const RestoreOptions& options)
      : m_set(set),
        m_run(media, host),
        m_host(host),
        m_options(options),
        m_report(options.programDirectory),
        m_meta(m_run, m_report, set, options, m_notes) {}

  ~CRestoreRun() {
    // A run left early (out of memory): the writers give up their files.
    if (!m_pWriters) return;
    for (auto& job : m_jobs) {
      if (job->lineOnly) continue;
      m_pWriters->End(*job, false);
      m_pWriters->Release(*job, false);
    }
    m_pWriters.reset();
  }

  uint32_t Run(RestoreOutcome& out);

 private:
  uint32_t RestoreFile(const RestoreEntry& e, bool registry);
  // The phases of RestoreFile, in order. Each lets the file go on (no value)
  // or ends it with the code RestoreFile returns: 0, or kSetErrCancelled,
  // which ends the run. A file left out or failed is reported by the phase.
  using Stop = std::optional<uint32_t>;
  // The target's system and host paths; a registry entry only to the Windows
  // directory's registry file of its name.
  Stop FindTarget(const RestoreEntry& e, bool registry, std::string& target, std::string& host);
  // With `ensure`, the folders missing on the way are only listed there (top
  // first), for the thread that creates the file to make.
  Stop MakeTargetFolder(const RestoreEntry& e, bool registry, const std::string& target, const std::string& host,
                        std::vector<std::string>* ensure = nullptr);
  // An existing file the replace rule keeps.
  Stop KeepExisting(const RestoreEntry& e, const std::string& target, const std::string& host);
  // The rule itself (any thread may ask).
  bool KeepsExisting(const RestoreEntry& e, const std::string& host) const {
    // The replace rule compares whole seconds of the last write; a folder of
    // the file's name is never replaced.
    uint64_t write = 0;
    bool folder = false;
    if (platform::GetWriteTime(host, write, folder) != 0) return false;
    const bool skip =
        m_options.replaceRule == kReplaceNever ||
        (m_options.replaceRule == kReplaceIfNewer &&
         static_cast<int64_t>(e.write / kTicksPerSecond) <= static_cast<int64_t>(write / kTicksPerSecond));
    return skip || folder;
  }
  // The disc of the file's first part in the recorder.
  Stop ReachFirstDisc(const RestoreEntry& e, const std::string& target);
  // Writes the file. `exists` becomes true when the target turns out to be
  // there after all; `applied` tells that the file's times and metadata were
  // set while it was open (`last`: its companion entry on the disc that ends it).
  Stop WriteTarget(const RestoreEntry& e, bool registry, const std::string& target, const std::string& host,
                   bool& exists, CSetFileReader& reader, const std::optional<CompanionEntry>& first,
                   std::optional<CompanionEntry>& last, bool& applied);
  // The stored times and attributes on the restored file.
  void ApplyFileStatus(const RestoreEntry& e, const std::string& host, bool exists);
  // The same, with the companion's metadata, on a new file still open: no
  // path is looked up again. Only for a file whose attributes need nothing
  // but the archive bit.
  void ApplyStatusOnOpen(const RestoreEntry& e, const std::string& target, const std::string& host,
                         std::FILE* file, const std::optional<CompanionEntry>& meta);
  // Makes every ticked folder of the set, empty or not, and gives each folder
  // the run created the times of its directory record.
  void RestoreFolders();
  // The host path of a set item below the target; false (reported when
  // `report`) when the path cannot be written there.
  bool FolderTarget(const RestoreEntry& d, std::string& host, bool report);
  // Copies or explodes the file's stored bytes into `file`.
  uint32_t WriteData(const RestoreEntry& e, const std::string& name, CSetFileReader& reader, CStreamFile& file);
  void Fail(uint32_t code) { m_nError = code; }
  // A report line or outcome of the file in hand: at once, or kept for the
  // moment its file is finished in set order when the writers write it.
  void Say(std::function<void()> f) {
    if (m_bDefer) m_later.push_back(std::move(f));
    else f();
  }
  // True when the writers can take the file: one part on the disc in hand,
  // no link, no registry file.
  bool CanHandOver(const RestoreEntry& e, bool registry) const;
  // The file of m_order[at], read here and decoded, checked and written by
  // the writer threads; the files after it on the disc in hand are prepared
  // (their targets found and created) ahead.
  uint32_t HandOverFile(std::size_t at);
  void PrepareFile(const RestoreEntry& e);
  // Gives up the files prepared and not read.
  void DropUnread();
  // Removes the folders made for files given up, deepest first, when empty.
  void RemoveDroppedFolders();
  // Hands the file's imploded stream to its writer, which decodes it.
  uint32_t ReadStream(const RestoreEntry& e, CWriteJob& job, CSetFileReader& reader);
  // The writer threads' parts of a file: the create, then the data, the
  // status and the close.
  void CreateJob(CWriteJob& job);
  void WriteJob(CWriteJob& job, char* work);
  // Finishes the handed-over files that are done (all of them, waiting, when
  // `all`), in set order.
  void FinishJobs(bool all);
  void FinishJob(CWriteJob& job);

  RestoreSet& m_set;
  CSetRun m_run;
  platform::CHost& m_host;
  const RestoreOptions& m_options;
  CJobReport m_report;
  std::vector<std::string> m_notes;
  CRestoreMetadata m_meta;
  std::vector<uint8_t> m_work;
  std::string m_strMadeFolder;    // the folder made (and checked for links) last
  bool m_bFolderLeftovers = true;  // that folder may hold temporary files an earlier run left
  platform::RestoreFolderListing m_listing;  // what that folder held when it was made
  // Restored files whose archive bit is clear: cleared in batches as the
  // run goes (ClearArchivesDue), the rest at its end.
  std::vector<std::string> m_clearArchive;
  std::unordered_set<std::string> m_checkedFolders;  // folders below the chosen one that are no link
  std::unordered_set<std::string> m_createdFolders;  // host folders this run created
  uint32_t m_nError = 0;
  uint32_t m_nFiles = 0;
  uint64_t m_nBytesRestored = 0;  // the sizes of the files restored whole
  uint32_t m_nToDo = 0;
  bool m_bSkipped = false;
  bool m_bCancelled = false;
  bool m_bEnd = false;  // a full disk or a cancel: no further file
  // The writer threads (none: this thread writes every file) and the files
  // handed over, in set order, not yet finished.
  std::deque<std::unique_ptr<CWriteJob>> m_jobs;  // before the writers: they go first
  std::deque<CWriteJob*> m_unread;   // the jobs prepared whose data is not read yet, in order
  // The files of the run, in the order they are done: indices into the
  // set's files, or with kRegistryItem into its registry entries.
  std::vector<EntryIndex> m_order;
  // The entry of m_order[at]: read through `reader` (the run's walk and the
  // preparation ahead of it each have one).
  const RestoreEntry& OrderEntry(std::size_t at, RestoreEntryList::Reader& reader) const {
    const EntryIndex item = m_order[at];
    return (item & kRegistryItem) ? m_set.registry[item & ~kRegistryItem] : reader.At(item);
  }
  bool OrderRegistry(std::size_t at) const { return (m_order[at] & kRegistryItem) != 0; }
  RestoreEntryList::Reader m_walk{m_set.files};   // the run's thread's walk over the files
  RestoreEntryList::Reader m_ahead{m_set.files};  // the files prepared ahead
  // Clears the archive bits gathered so far once they are many.
  void ClearArchivesDue();
  std::size_t m_nPrepared = 0;  // m_order's files up to here are prepared (while m_unread holds any)
  bool m_bDropped = false;  // the files prepared and not read were given up
  std::vector<std::string> m_dropFolders;  // folders made for files given up, in the order made
  std::unordered_set<std::string> m_keptFolders;  // folders files finished (not given up) needed
  std::unique_ptr<CWriters> m_pWriters;
  bool m_bDefer = false;
  std::vector<std::function<void()>> m_later;
  std::vector<std::string> m_newFolders;  // folders made since the last file was handed over
  std::unordered_set<std::string> m_pendingFolders;  // host folders a writer thread makes (or made)
};

uint32_t CRestoreRun::WriteData(const RestoreEntry& e, const std::string& name, CSetFileReader& reader,
                                CStreamFile& file) {
  if (m_run.CompressionLevel() == kCompressionNone) {
    // The bar passes the file's end also when it fails, as when a writer
    // thread finds the failure.
    CFileProgress progress(m_run, e.size, kBytesPattern);
    uint64_t done = 0;
    for (;;) {
      std::size_t got = 0;
      const uint32_t rc = reader.Read(m_work.data(), kCopyBufferSize, got);
      if (rc == kSetErrCancelled) return kSetErrCancelled;
      if (rc != 0) {
        if (!progress.End()) return kSetErrCancelled;
        Say([=, this] { m_report.WriteReadError(name); });
        return pelk32::kErrReadFile;
      }
      if (got == 0) break;
      const StreamWriteResult w = file.Write(m_work.data(), static_cast<uint32_t>(got));
      if (w == StreamWriteResult::kDiskFull) return kStreamErrDiskFull;
      if (w != StreamWriteResult::kOk) {
        if (!progress.End()) return kSetErrCancelled;
        Say([=, this] { m_report.WriteError(name, pelk32::kErrWriteFile); });
        return pelk32::kErrWriteFile;
      }
      done += got;
      if (!progress.To(done)) return kSetErrCancelled;
    }
    if (!progress.End()) return kSetErrCancelled;
    if (reader.Remaining() != 0) {
      Say([=, this] { m_report.WriteReadError(name); });
      return pelk32::kErrReadFile;
    }
    return 0;
  }
  CFileProgress progress(m_run, e.size, kBytesPattern);
  CDecodeHooks hooks(reader, progress);
  StreamContext c;
  PrepareReadContext(c, hooks, e.StoredTotal());
  c.target = &file;
  const uint32_t rc = explode(StreamReadCallback, StreamWriteCallback, reinterpret_cast<char*>(m_work.data()), &c);
  if (c.error == kStreamErrCancelled) return kSetErrCancelled;
  if (c.error == kStreamErrDiskFull) return kStreamErrDiskFull;
  // The bar passes the file's end whether it decoded or not, as when a data
  // thread decodes it.
  if (!progress.End()) return kSetErrCancelled;
  if ((rc != kImplodeOk || c.failed) && e.size != 0) {
    Say([=, this] { m_report.WriteDecompressionError(name); });
    return pelk32::kErrDecompression;
  }
  return 0;
}

uint32_t CRestoreRun::ReadStream(const RestoreEntry& e, CWriteJob& job, CSetFileReader& reader) {
  CFileProgress progress(m_run, e.size, kBytesPattern);
  bool failed = false;
  if (ReadInChunks(reader, *m_pWriters, job, progress, failed) == kSetErrCancelled) return kSetErrCancelled;
  if (!failed) return 0;
  const std::string name = job.target;
  if (!job.explode) {
    Say([=, this] { m_report.WriteReadError(name); });
    return pelk32::kErrReadFile;
  }
  // A stream cut short decodes to a damaged file, as on this thread.
  if (e.size == 0) return 0;
  Say([=, this] { m_report.WriteDecompressionError(name); });
  return pelk32::kErrDecompression;
}

uint32_t CRestoreRun::RestoreFile(const RestoreEntry& e, bool registry) {
  std::string target, host;
  if (Stop stop = FindTarget(e, registry, target, host)) return *stop;
  if (Stop stop = MakeTargetFolder(e, registry, target, host)) return *stop;
  // The folder's listing tells whether the target is there; one that could
  // not be listed is asked per file.
  bool exists = m_listing.listed ? m_listing.names.count(host.substr(host.find_last_of('/') + 1)) != 0
                                 : platform::PathExists(host);
  if (exists && !registry) {
    if (Stop stop = KeepExisting(e, target, host)) return *stop;
  }
  if (Stop stop = ReachFirstDisc(e, target)) return *stop;
  // A link the set holds as one comes back as a link.
  const std::optional<CompanionEntry> first = registry ? std::nullopt : m_meta.Entry(e.path);
  if (first && first->WasLink()) {
    if (m_meta.RestoreLink(host, target, *first, e.access) != 0) {
      Say([=, this] { Fail(pelk32::kErrWriteFile); });
      return 0;
    }
    m_meta.NoteFolders(e.path);
    ++m_nFiles;
    return 0;
  }
  CSetFileReader reader(m_run.m_media, m_host);
  if (uint32_t rc = m_run.OpenReader(e, reader)) {
    Say([=, this] { m_report.WriteReadError(target); });
    Say([=, this] { Fail(rc == kSetErrFileNotFound ? pelk32::kErrFileNotFound : pelk32::kErrReadFile); });
    return 0;
  }
  std::optional<CompanionEntry> last;
  bool applied = false;
  if (Stop stop = WriteTarget(e, registry, target, host, exists, reader, first, last, applied)) return *stop;
  if (!applied) {
    ApplyFileStatus(e, host, exists);
    // The mode, owner and times the companion keeps (the entry of the disc
    // that ends the file, which is in hand now).
    if (last || first) m_meta.Apply(host, target, last ? last->meta : first->meta, e.access);
  }
  if (last || first) m_meta.NoteFolders(e.path);
  ++m_nFiles;
  m_nBytesRestored += e.size;
  return 0;
}

CRestoreRun::Stop CRestoreRun::FindTarget(const RestoreEntry& e, bool registry, std::string& target,
                                          std::string& host) {
  std::string why;
  if (registry) {
    // A registry entry goes back into the Windows directory, and only under
    // one of the registry files' own names: a set cannot use it to write
    // anywhere else.
    if (!RegistryTarget(e.path, target)) {
      Say([=, this] { m_report.WriteSkipped(e.path, "not a registry file of the Windows directory"); });
      Say([=, this] { m_bSkipped = true; });
      return 0;
    }
  } else if (!RestoreTargetPath(m_set, e.path, m_options.alternativeFolder, target, &why)) {
    Say([=, this] { m_report.WriteSkipped(e.path, why); });
    Say([=, this] { m_bSkipped = true; });
    return 0;
  }
  if (!platform::SystemToHostPath(target, host, &why)) {
    Say([=, this] { m_report.WriteError(target, pelk32::kErrOpenFile); });
    Say([=, this] { Fail(pelk32::kErrOpenFile); });
    return 0;
  }
  return std::nullopt;
}

CRestoreRun::Stop CRestoreRun::MakeTargetFolder(const RestoreEntry& e, bool registry, const std::string& target,
                                                const std::string& host, std::vector<std::string>* ensure) {
  // Made once for a run of files in it, and below an alternative folder
  // checked for links that would lead out of it.
  const std::string folder = fs::path(host).parent_path().string();
  if (folder == m_strMadeFolder) return std::nullopt;
  if (!registry && !m_options.alternativeFolder.empty()) {
    std::string base;
    if (!platform::SystemToHostPath(m_options.alternativeFolder, base) || LinkOnTheWay(base, folder, m_checkedFolders)) {
      Say([=, this] { m_report.WriteSkipped(e.path, "the path leaves the chosen folder"); });
      Say([=, this] { m_bSkipped = true; });
      return 0;
    }
  }
  if (ensure) {
    // A folder that is not there yet (or is being made by a writer thread)
    // is made by the thread that creates the file, with every folder above
    // it this run makes: another thread may still be making those. Making
    // folders costs as much as creating files (a new inode each).
    std::vector<std::string> chain;
    for (fs::path p = folder; !p.empty() && p != p.root_path(); p = p.parent_path()) {
      std::string at = p.string();
      if (!m_pendingFolders.count(at)) {
        if (platform::IsFolder(at)) break;
        m_pendingFolders.insert(at);
      }
      chain.push_back(std::move(at));
    }
    if (!chain.empty()) {
      ensure->assign(chain.rbegin(), chain.rend());
      m_strMadeFolder = folder;
      m_listing = platform::RestoreFolderListing{};
      m_listing.listed = true;
      m_listing.leftovers = false;
      m_bFolderLeftovers = false;
      return std::nullopt;
    }
  }
  if (!MakeFolder(folder, m_createdFolders, &m_newFolders)) {
    Say([=, this] { m_report.WriteError(target, pelk32::kErrOpenFile); });
    Say([=, this] { Fail(pelk32::kErrOpenFile); });
    return 0;
  }
  m_strMadeFolder = folder;
  // One listing of the folder instead of a probe of every temporary name and
  // a status read per file.
  m_listing = platform::ListRestoreFolder(folder);
  m_bFolderLeftovers = m_listing.leftovers;
  return std::nullopt;
}

CRestoreRun::Stop CRestoreRun::KeepExisting(const RestoreEntry& e, const std::string& target,
                                            const std::string& host) {
  // The replace rule compares whole seconds of the last write; a folder of
  // the file's name is never replaced.
  if (!KeepsExisting(e, host)) return std::nullopt;
  Say([=, this] { m_report.WriteSkippedExisting(target); });
  Say([=, this] { m_bSkipped = true; });
  return 0;
}

CRestoreRun::Stop CRestoreRun::ReachFirstDisc(const RestoreEntry& e, const std::string& target) {
  // An entry without a first disc has no data to read.
  if (e.FirstDisc() == 0) {
    Say([=, this] { m_report.WriteReadError(target); });
    Say([=, this] { Fail(pelk32::kErrReadFile); });
    return 0;
  }
  if (uint32_t rc = m_run.EnsureDisc(e.FirstDisc())) {
    if (rc == kSetErrCancelled) return rc;
    Say([=, this] { m_report.WriteReadError(target); });
    Say([=, this] { Fail(pelk32::kErrReadFile); });
    return 0;
  }
  return std::nullopt;
}

CRestoreRun::Stop CRestoreRun::WriteTarget(const RestoreEntry& e, bool registry, const std::string& target,
                                           const std::string& host, bool& exists, CSetFileReader& reader,
                                           const std::optional<CompanionEntry>& first,
                                           std::optional<CompanionEntry>& last, bool& applied) {
  // Written beside the target and put in its place whole, so that a failed
  // restore leaves the file that was there.
  CTargetFile file;
  CTargetFile::Created created = file.Create(host, exists, m_bFolderLeftovers);
  if (created == CTargetFile::Created::kExists) {
    // There after all: the replace rule decides, as for a file that was.
    exists = true;
    if (!registry) {
      if (Stop stop = KeepExisting(e, target, host)) return *stop;
    }
    created = file.Create(host, true, false);
  }
  if (created != CTargetFile::Created::kOk) {
    m_report.WriteError(target, pelk32::kErrOpenFile);
    Fail(pelk32::kErrOpenFile);
    return 0;
  }
  uint32_t rc = WriteData(e, target, reader, file);
  m_run.AfterRead(reader);
  if (rc == 0) {
    const StreamWriteResult flushed = file.Flush();
    if (flushed == StreamWriteResult::kDiskFull) rc = kStreamErrDiskFull;
    else if (flushed != StreamWriteResult::kOk) {
      m_report.WriteError(target, pelk32::kErrWriteFile);
      rc = pelk32::kErrWriteFile;
    }
  }
  if (rc == kStreamErrDiskFull) {
    // A full disk ends the run: no further file would fit either.
    file.Discard();
    m_host.Show(kDiskFullText, platform::MessageButtons::kOk, platform::MessageIcon::kError);
    m_report.WriteError(target, pelk32::kErrInsufficientSpace);
    Fail(pelk32::kErrInsufficientSpace);
    m_bEnd = true;
    return 0;
  }
  if (rc == kSetErrCancelled) {
    file.Discard();
    return rc;
  }
  if (rc != 0) {
    file.Discard();
    Fail(rc);
    return 0;
  }
  // The content against its checksum, on the disc that ends the file: a
  // damaged file never replaces what is there.
  if (!e.IsRegistryFile() && m_meta.CheckContent(e.path, target, file.Digest()) == CRestoreMetadata::Check::kDamaged) {
    file.Discard();
    Fail(pelk32::kErrDecompression);
    return 0;
  }
  // The mode, owner and times the companion keeps: the entry of the disc
  // that ends the file, which is in hand now.
  if (!registry) last = m_meta.Entry(e.path);
  // A new file whose attributes need nothing but the archive bit gets its
  // status while open; any other goes the way of a replaced file.
  constexpr uint32_t kSetBits = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;
  if (file.Direct() && (e.attributes & kSetBits) == 0) {
    ApplyStatusOnOpen(e, target, host, file.File(), last ? last : first);
    applied = true;
  }
  const StreamWriteResult closed = file.Close();
  if (closed != StreamWriteResult::kOk) {
    file.Discard();
    if (closed == StreamWriteResult::kDiskFull) {
      m_host.Show(kDiskFullText, platform::MessageButtons::kOk, platform::MessageIcon::kError);
      m_report.WriteError(target, pelk32::kErrInsufficientSpace);
      Fail(pelk32::kErrInsufficientSpace);
      m_bEnd = true;
      return 0;
    }
    m_report.WriteError(target, pelk32::kErrWriteFile);
    Fail(pelk32::kErrWriteFile);
    return 0;
  }
  if (!file.Commit(host)) {
    m_report.WriteError(target, pelk32::kErrWriteFile);
    Fail(pelk32::kErrWriteFile);
    return 0;
  }
  return std::nullopt;
}

void CRestoreRun::ApplyFileStatus(const RestoreEntry& e, const std::string& host, bool exists) {
  // A FILETIME is a signed 64-bit count (it ends in the year 30828): a set
  // whose times lie beyond gives the file none of them.
  constexpr uint64_t kLastFileTime = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (e.creation > kLastFileTime || e.access > kLastFileTime || e.write > kLastFileTime)
    m_report.WriteTimesNotSet(e.path);
  else
    platform::SetFileTimesOf(host, &e.creation, &e.access, &e.write);
  // A new file already has the archive bit and no other: only other
  // attributes need setting, and archive bits to clear are cleared together
  // at the end of the run.
  constexpr uint32_t kSetBits = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;
  if (exists || (e.attributes & kSetBits) != 0) {
    platform::SetFileAttributesOf(host, e.attributes);
  } else if ((e.attributes & platform::kAttrArchive) == 0) {
    m_clearArchive.push_back(host);
  }
}

void CRestoreRun::ApplyStatusOnOpen(const RestoreEntry& e, const std::string& target, const std::string& host,
                                    std::FILE* file, const std::optional<CompanionEntry>& meta) {
  const OpenStatus status = SetStatusOnOpen(e, file, meta);
  if (status.timesNotSet) m_report.WriteTimesNotSet(e.path);
  if (status.hadMeta) m_meta.Lines(status.result, target);
  // A new file already has the archive bit and no other; archive bits to
  // clear are cleared together at the end of the run.
  if ((e.attributes & platform::kAttrArchive) == 0) m_clearArchive.push_back(host);
}

bool CRestoreRun::CanHandOver(const RestoreEntry& e, bool registry) const {
  if (!m_pWriters || registry || e.FirstDisc() == 0 || e.FirstDisc() != e.disc ||
      e.FirstDisc() != m_run.DiscInHand())
    return false;
  const std::optional<CompanionEntry> c = m_run.Companion().Find(e.path);
  return !c || c->kind != CompanionKind::kFilePart || !c->WasLink();
}

void CRestoreRun::PrepareFile(const RestoreEntry& e) {
  auto owned = std::make_unique<CWriteJob>();
  CWriteJob& job = *owned;
  job.entry = e;
  m_bDefer = true;
  m_later.clear();
  m_newFolders.clear();
  // What a file left out says waits for the files before it.
  auto lineOnly = [&] {
    // The folders of a file left out are made all the same, as on this
    // thread alone (later files of the folder need them).
    if (!job.ensure.empty() && !MakeFolder(job.ensure.back(), m_createdFolders, &m_newFolders))
      m_strMadeFolder.clear();
    job.lineOnly = true;
    job.done = true;
    job.before = std::move(m_later);
    job.folders = std::move(m_newFolders);
    m_bDefer = false;
    m_unread.push_back(&job);
    m_jobs.push_back(std::move(owned));
  };
  Stop stop = FindTarget(e, false, job.target, job.host);
  if (!stop) stop = MakeTargetFolder(e, false, job.target, job.host, &job.ensure);
  if (stop) return lineOnly();
  job.exists = m_listing.listed ? m_listing.names.count(job.host.substr(job.host.find_last_of('/') + 1)) != 0
                                : platform::PathExists(job.host);
  if (job.exists) {
    if (Stop kept = KeepExisting(e, job.target, job.host)) return lineOnly();
  }
  job.leftovers = m_bFolderLeftovers;
  job.lane = m_pWriters->LaneOf(m_strMadeFolder);
  // The file lies on the disc in hand: its companion entry when its data
  // ends is the one when it begins, whose metadata it gets.
  // One look-up gives both: the metadata of a file part, and the checksum
  // of any entry under the file's path.
  const std::optional<CompanionEntry> c = m_run.Companion().Find(e.path);
  if (c && c->kind == CompanionKind::kFilePart) job.first = c;
  // The writer decodes the stored stream (or takes the content as stored),
  // and checks the content against the checksum kept with the set before
  // anything replaces a file.
  job.explode = m_run.CompressionLevel() != kCompressionNone;
  if (c && c->HasContent()) job.expected = c->contentSum;
  job.before = std::move(m_later);
  job.folders = std::move(m_newFolders);
  m_later.clear();
  m_bDefer = false;
  m_unread.push_back(&job);
  m_jobs.push_back(std::move(owned));
  // Created ahead of its data: a folder of many files is created while the
  // files before it are still read.
  m_pWriters->Push(&job);
}

uint32_t CRestoreRun::HandOverFile(std::size_t at) {
  // At most so many files between the one read and the one finished.
  constexpr std::size_t kMaxJobs = 8192;
  if (m_unread.empty()) {
    if (m_jobs.size() >= kMaxJobs) {
      // A quarter of them finished at a time: the writers then wake this
      // thread once for many files.
      m_pWriters->WaitDone(*m_jobs.front());
      m_pWriters->WaitDone(*m_jobs[kMaxJobs / 4]);
      FinishJobs(false);
    }
    PrepareFile(OrderEntry(at, m_ahead));
    m_nPrepared = at + 1;
  }
  // The files after it on the disc in hand, as far as the window goes.
  while (m_nPrepared < m_order.size() && m_jobs.size() < kMaxJobs &&
         CanHandOver(OrderEntry(m_nPrepared, m_ahead), OrderRegistry(m_nPrepared))) {
    PrepareFile(OrderEntry(m_nPrepared, m_ahead));
    ++m_nPrepared;
  }
  CWriteJob& job = *m_unread.front();
  m_unread.pop_front();
  job.read = true;
  if (job.lineOnly) return 0;
  const RestoreEntry& e = job.entry;
  m_bDefer = true;
  m_later.clear();
  CSetFileReader reader(m_run.m_media, m_host);
  if (uint32_t rc = m_run.OpenReader(e, reader)) {
    const std::string target = job.target;
    Say([=, this] {
      m_report.WriteReadError(target);
      Fail(rc == kSetErrFileNotFound ? pelk32::kErrFileNotFound : pelk32::kErrReadFile);
    });
    job.afterData = std::move(m_later);
    m_later.clear();
    m_bDefer = false;
    m_pWriters->End(job, false);
    m_pWriters->Release(job, false);
    return 0;
  }
  // A large file's writer starts while its bytes are read; a small one (one
  // piece) is handed over whole, so that its writer never waits for it.
  const bool small = reader.Remaining() <= kChunkSize;
  if (!small) m_pWriters->Release(job, true);
  const uint32_t rc = ReadStream(e, job, reader);
  m_run.AfterRead(reader);
  bool keep = false;
  if (rc == kSetErrCancelled) job.silent = true;
  else if (rc != 0) Say([=, this] { Fail(rc); });
  else keep = true;
  job.afterData = std::move(m_later);
  m_later.clear();
  m_bDefer = false;
  m_pWriters->End(job, keep);
  if (small) m_pWriters->Release(job, false);
  return rc == kSetErrCancelled ? rc : 0;
}

void CRestoreRun::DropUnread() {
  // Files created ahead of a cancel, a full disk or a changed disc go again
  // without a word, as if never tried.
  for (CWriteJob* job : m_unread) {
    if (job->lineOnly) continue;
    m_pWriters->End(*job, false);
    m_pWriters->Release(*job, false);
  }
  m_unread.clear();
  m_nPrepared = 0;
  m_bDropped = true;
}

void CRestoreRun::RemoveDroppedFolders() {
  // Deepest first: the threads of different files may have made a folder
  // and the one below it in either order.
  std::sort(m_dropFolders.begin(), m_dropFolders.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  std::error_code ec;
  for (const std::string& folder : m_dropFolders) {
    if (!m_keptFolders.count(folder) && fs::remove(folder, ec)) m_createdFolders.erase(folder);
  }
  m_dropFolders.clear();
}

void CRestoreRun::CreateJob(CWriteJob& job) {
  using Result = CWriteJob::Result;
  const RestoreEntry& e = job.entry;
  try {
    for (const std::string& folder : job.ensure) {
      std::error_code ec;
      if (fs::create_directory(folder, ec)) {
        job.folders.push_back(folder);
      } else if (!platform::IsFolder(folder)) {
        job.created = Result::kOpenFailed;
        job.failed = true;
        return;
      }
    }
    job.existsNow = job.exists;
    CTargetFile::Created created = job.file.Create(job.host, job.exists, job.leftovers);
    if (created == CTargetFile::Created::kExists) {
      // There after all: the replace rule decides, as for a file that was.
      job.existsNow = true;
      if (KeepsExisting(e, job.host)) {
        job.created = Result::kSkippedExisting;
        job.failed = true;
        return;
      }
      created = job.file.Create(job.host, true, false);
    }
    if (created != CTargetFile::Created::kOk) {
      job.created = Result::kOpenFailed;
      job.failed = true;
    } else if (!job.file.Park()) {
      job.file.Discard();
      job.created = Result::kOpenFailed;
      job.failed = true;
    }
  } catch (const std::exception&) {
    // Out of memory on this thread: the file fails, as a write does.
    job.file.Discard();
    job.created = Result::kWriteFailed;
    job.failed = true;
  }
}

void CRestoreRun::WriteJob(CWriteJob& job, char* work) {
  using Result = CWriteJob::Result;
  const RestoreEntry& e = job.entry;
  // Whatever happens, the bytes handed over leave the flight.
  auto drop = [&] {
    job.failed = true;
    Chunk chunk;
    while (m_pWriters->NextChunk(job, chunk)) m_pWriters->Written(chunk.size());
  };
  try {
    if (job.created != Result::kPending) {
      drop();
      m_pWriters->Finish(job, job.created);
      return;
    }
    if (!job.file.Unpark()) {
      drop();
      job.file.Discard();
      m_pWriters->Finish(job, Result::kOpenFailed);
      return;
    }
    // The content as it is written (hashed by the file), decoded here from
    // the stored stream or taken as stored.
    uint32_t rc = kImplodeOk;
    StreamWriteResult w = StreamWriteResult::kOk;
    if (job.explode) {
      CJobFeed feed(*m_pWriters, job);
      rc = explode(CChunkFeed::Read, CJobFeed::Write, work, static_cast<CChunkFeed*>(&feed));
      feed.Release();
      w = feed.write;
    } else {
      Chunk chunk;
      while (w == StreamWriteResult::kOk && m_pWriters->NextChunk(job, chunk)) {
        w = job.file.Write(chunk.data(), static_cast<uint32_t>(chunk.size()));
        m_pWriters->Written(chunk.size());
      }
    }
    // What is left of the stream, until the run's thread ends it.
    drop();
    if (w != StreamWriteResult::kOk) {
      job.file.Discard();
      job.failedInStream = true;
      m_pWriters->Finish(job, w == StreamWriteResult::kDiskFull ? Result::kDiskFull : Result::kWriteFailed);
      return;
    }
    if (!job.keep) {
      job.file.Discard();
      m_pWriters->Finish(job, Result::kDiscarded);
      return;
    }
    if (rc != kImplodeOk && e.size != 0) {
      job.file.Discard();
      m_pWriters->Finish(job, Result::kDecodeFailed);
      return;
    }
    job.digest = job.file.Digest();
    // Done files wait for the ones before them: without their hash state.
    job.file.DropHash();
    if (job.expected && !(*job.expected == job.digest)) {
      job.file.Discard();
      m_pWriters->Finish(job, Result::kDamaged);
      return;
    }
    w = job.file.Flush();
    if (w == StreamWriteResult::kOk && job.file.Direct() && (e.attributes & kSetBits) == 0) {
      job.status = SetStatusOnOpen(e, job.file.File(), job.first);
      job.applied = true;
    }
    if (w == StreamWriteResult::kOk) w = job.file.Close();
    if (w != StreamWriteResult::kOk) {
      job.file.Discard();
      m_pWriters->Finish(job, w == StreamWriteResult::kDiskFull ? Result::kDiskFull : Result::kWriteFailed);
      return;
    }
    m_pWriters->Finish(job, Result::kOk);
  } catch (const std::exception&) {
    // Out of memory on this thread: the file fails, as a write does.
    drop();
    job.file.Discard();
    m_pWriters->Finish(job, Result::kWriteFailed);
  }
}

void CRestoreRun::FinishJobs(bool all) {
  while (!m_jobs.empty()) {
    CWriteJob& job = *m_jobs.front();
    // A file prepared ahead waits until it is read, or given up.
    if (!job.read && !m_bDropped) return;
    if (!job.lineOnly) {
      if (all) m_pWriters->WaitDone(job);
      else if (!m_pWriters->IsDone(job)) return;
    }
    FinishJob(job);
    m_jobs.pop_front();
  }
}

void CRestoreRun::FinishJob(CWriteJob& job) {
  using Result = CWriteJob::Result;
  if (m_bEnd || !job.read) {
    // A file after the one that filled the disk, or prepared and given
    // up: as if never tried (the folders made for it go again, when empty,
    // once every such file is gone).
    job.file.Discard();
    m_dropFolders.insert(m_dropFolders.end(), job.folders.begin(), job.folders.end());
    return;
  }
  // The folders a writer thread made for it are the run's; those it needs
  // stay also when another file's thread made them.
  for (const std::string& folder : job.folders) m_createdFolders.insert(folder);
  m_keptFolders.insert(job.ensure.begin(), job.ensure.end());
  for (auto& f : job.before) f();
  if (job.lineOnly || job.silent) return;
  const RestoreEntry& e = job.entry;
  const std::string& target = job.target;
  switch (job.result) {
    case Result::kOpenFailed:
      m_report.WriteError(target, pelk32::kErrOpenFile);
      Fail(pelk32::kErrOpenFile);
      return;
    case Result::kSkippedExisting:
      m_report.WriteSkippedExisting(target);
      m_bSkipped = true;
      return;
    case Result::kWriteFailed:
      // A write that fails inside the decoder is its error, as when this
      // thread writes; one of a stored copy, or at the close, the file's.
      if (job.failedInStream && m_run.CompressionLevel() != kCompressionNone) {
        m_report.WriteDecompressionError(target);
        Fail(pelk32::kErrDecompression);
        return;
      }
      m_report.WriteError(target, pelk32::kErrWriteFile);
      Fail(pelk32::kErrWriteFile);
      return;
    case Result::kDiskFull:
      // A full disk ends the run: no further file would fit either.
      m_host.Show(kDiskFullText, platform::MessageButtons::kOk, platform::MessageIcon::kError);
      m_report.WriteError(target, pelk32::kErrInsufficientSpace);
      Fail(pelk32::kErrInsufficientSpace);
      m_bEnd = true;
      return;
    case Result::kDiscarded:
    case Result::kPending:
      for (auto& f : job.afterData) f();
      return;
    case Result::kDecodeFailed:
      for (auto& f : job.afterData) f();
      m_report.WriteDecompressionError(target);
      Fail(pelk32::kErrDecompression);
      return;
    case Result::kDamaged:
      // The lines of the check its writer made.
      for (auto& f : job.afterData) f();
      m_meta.CheckContent(job.expected, target, job.digest);
      Fail(pelk32::kErrDecompression);
      return;
    case Result::kOk: break;
  }
  for (auto& f : job.afterData) f();
  m_meta.CheckContent(job.expected, target, job.digest);
  if (!job.file.Commit(job.host)) {
    m_report.WriteError(target, pelk32::kErrWriteFile);
    Fail(pelk32::kErrWriteFile);
    return;
  }
  if (!job.applied) {
    ApplyFileStatus(e, job.host, job.existsNow);
    if (job.first) m_meta.Apply(job.host, target, job.first->meta, e.access);
  } else {
    if (job.status.timesNotSet) m_report.WriteTimesNotSet(e.path);
    if (job.status.hadMeta) m_meta.Lines(job.status.result, target);
    if ((e.attributes & platform::kAttrArchive) == 0) m_clearArchive.push_back(job.host);
  }
  if (job.first) m_meta.NoteFolders(e.path);
  ++m_nFiles;
  m_nBytesRestored += e.size;
}

void CRestoreRun::ClearArchivesDue() {
  // A batch is one transaction of the archive-state store: large enough that
  // the transactions cost little, small enough that the paths held stay few.
  constexpr std::size_t kBatch = 4096;
  if (m_clearArchive.size() < kBatch) return;
  platform::CArchiveStateStore::Process().ClearArchive(m_clearArchive);
  m_clearArchive.clear();
}

bool CRestoreRun::FolderTarget(const RestoreEntry& d, std::string& host, bool report) {
  std::string target, why;
  if (!RestoreTargetPath(m_set, d.path, m_options.alternativeFolder, target, &why)) {
    if (report) m_report.WriteSkipped(d.path, why);
    m_bSkipped |= report;
    return false;
  }
  if (!platform::SystemToHostPath(target, host, &why)) {
    if (report) m_report.WriteError(target, pelk32::kErrOpenFile);
    if (report) Fail(pelk32::kErrOpenFile);
    return false;
  }
  if (!m_options.alternativeFolder.empty()) {
    std::string base;
    if (!platform::SystemToHostPath(m_options.alternativeFolder, base) || LinkOnTheWay(base, host, m_checkedFolders)) {
      if (report) m_report.WriteSkipped(d.path, "the path leaves the chosen folder");
      m_bSkipped |= report;
      return false;
    }
  }
  return true;
}

void CRestoreRun::RestoreFolders() {
  std::vector<std::pair<std::string, const RestoreEntry*>> timed;
  for (const RestoreEntry& d : m_set.directories) {
    std::string host;
    if (!FolderTarget(d, host, d.selected)) continue;
    if (d.selected && !MakeFolder(host, m_createdFolders)) {
      m_report.WriteError(d.path, pelk32::kErrOpenFile);
      Fail(pelk32::kErrOpenFile);
      continue;
    }
    if (m_createdFolders.count(host)) timed.emplace_back(host, &d);
  }
  // After every folder is made: making a folder changes its parent's time.
  for (const auto& [host, d] : timed) platform::SetFileTimesOf(host, &d->creation, &d->access, &d->write);
}

uint32_t CRestoreRun::Run(RestoreOutcome& out) {
  // The ticked files and their bytes, for the progress bar, and the disc
  // of the first of them.
  uint16_t firstDisc = 1;
  bool anyTicked = false;
  for (const RestoreEntry& e : m_set.files) {
    if (!e.selected) continue;
    ++m_nToDo;
    m_run.m_nBytesTotal += e.size;
    firstDisc = anyTicked ? std::min(firstDisc, e.FirstDisc()) : e.FirstDisc();
    anyTicked = true;
  }

  // The disc of the first file is asked for before the report starts: the
  // report names the set's data format, which the disc tells.
  m_run.OpenProgress("Restore in progress...");
  // Lines about the set's Linux metadata: those of the first disc come
  // before the report starts and are written once it has.
  bool reportStarted = false;
  m_run.m_onNote = [this, &reportStarted](const std::string& text) {
    if (reportStarted) m_report.WriteString("\t" + text + "\n");
    m_notes.push_back(text);
  };
  WantSet(m_run.m_media, m_set.identity);
  const uint32_t openRc = m_run.OpenFirst(firstDisc);
  const std::string jobPath = m_options.jobPath.empty() ? m_set.setName : m_options.jobPath;
  m_report.StartReport(jobPath, out.reportPath, kJobRestore, openRc == 0 && m_run.LinkMode());
  std::string started;
  m_report.WriteJobStarted(started, kJobRestore);
  for (const std::string& note : m_notes) m_report.WriteString("\t" + note + "\n");
  reportStarted = true;
  if (openRc == kSetErrCancelled) {
    m_bCancelled = true;
  } else if (openRc != 0) {
    m_report.WriteError(m_set.backupPath, pelk32::kErrOpenFile);
    Fail(pelk32::kErrOpenFile);
    m_bEnd = true;
  }

  // One work buffer for the run: a copy buffer for a set stored unchanged,
  // else the decompressor's work area.
  m_work.assign(m_run.CompressionLevel() == kCompressionNone ? kCopyBufferSize : kExplodeWorkSize, 0);

  // The registry entries of the disc, when asked for and confirmed.
  bool registryAsked = false;
  if (m_options.restoreRegistry && !m_bEnd && !m_bCancelled) {
    if (m_host.Show(kRegistryQuestion, platform::MessageButtons::kYesNo, platform::MessageIcon::kQuestion,
                    platform::MessageAnswer::kNo) == platform::MessageAnswer::kYes) {
      registryAsked = true;
      LoadRegistryEntries(m_run.m_media, m_set);
    }
  }
  // The discs are asked for in order; on each disc its registry files
  // first, then its files in set order.
  m_order = RestoreOrderOf(m_set.files, registryAsked ? m_set.registry : std::vector<RestoreEntry>{});
  std::vector<EntryIndex>& order = m_order;

  // Every file, until a full disk or a cancel ends the run.
  m_run.ShowLine(kProgressFiles, CountText(kFilesPattern, FormatThousands(0), FormatThousands(m_nToDo)));
  m_run.m_nFilesTotal = m_nToDo;
  // With writer threads, the files of the disc in hand are decoded here and
  // written there; any other file (another disc, a link, a registry file)
  // waits until the files before it are finished, and is done here.
  if (m_options.writeThreads > 1)
    m_pWriters = std::make_unique<CWriters>(
        m_options.writeThreads, [this](CWriteJob& job) { CreateJob(job); },
        [this](CWriteJob& job, char* work) { WriteJob(job, work); });
  for (std::size_t at = 0; at < order.size(); ++at) {
    // A copy: the files prepared ahead are read through another reader.
    const RestoreEntry e = OrderEntry(at, m_walk);
    const bool registry = OrderRegistry(at);
    // A prepared file is on the disc in hand (prepared files end before any other).
    const bool handOver = !m_unread.empty() || CanHandOver(e, registry);
    if (m_pWriters && !handOver) FinishJobs(true);
    if (m_bEnd || m_bCancelled) break;
    const uint32_t rc = handOver ? HandOverFile(at) : RestoreFile(e, registry);
    if (rc == kSetErrCancelled) {
      m_bCancelled = true;
      break;
    }
    if (m_run.m_media.DiscChanged()) {
      // What the drive reads now may be another disc: no further file is
      // written from it (the file being read was discarded).
      if (m_pWriters) DropUnread();
      if (m_pWriters) FinishJobs(true);
      if (!m_bEnd) {
        m_report.WriteMediaChanged(e.path);
        Fail(pelk32::kErrUnitAttention);
      }
      m_bEnd = true;
      break;
    }
    if (registry) ++out.registryFiles;
    if (m_pWriters) FinishJobs(false);
    ClearArchivesDue();
    m_run.m_nFilesDone = m_nFiles;
    if (!m_run.UpdateProgress()) m_bCancelled = true;
    m_run.ShowLine(kProgressFiles, CountText(kFilesPattern, FormatThousands(m_nFiles), FormatThousands(m_nToDo)));
  }
  if (m_pWriters) {
    DropUnread();
    FinishJobs(true);
    m_pWriters.reset();
    RemoveDroppedFolders();
    m_run.m_nFilesDone = m_nFiles;
    m_run.ShowFigures();
    m_run.ShowLine(kProgressFiles, CountText(kFilesPattern, FormatThousands(m_nFiles), FormatThousands(m_nToDo)));
  }
  m_run.m_media.CloseBackupFile();
  if (!m_bEnd && !m_bCancelled) RestoreFolders();
  // The companion's folder metadata (mode, owner, nanosecond times) and the
  // links to folders, after the folders' own times.
  if (!m_bCancelled) m_meta.Finish();
  if (!m_clearArchive.empty()) platform::CArchiveStateStore::Process().ClearArchive(m_clearArchive);
  if (registryAsked && m_set.registry.empty())
    m_host.Show(kNoRegistryText, platform::MessageButtons::kOk, platform::MessageIcon::kInformation);

  // The report's end and the outcome.
  if (m_bCancelled) m_nError = pelk32::kErrUserCancelled;
  if (m_bCancelled) m_report.WriteError("", pelk32::kErrUserCancelled);
  m_report.WriteRestoreTotals(m_nBytesRestored, m_nFiles);
  m_report.WriteRegistry(kJobRestore, m_options.restoreRegistry);
  m_report.WriteOperationResult(kJobRestore, out.resultText, false, m_bCancelled, m_bSkipped, m_nError);
  std::string ended;
  m_report.WriteJobEnded(ended, kJobRestore);
  m_report.EndReport();
  m_run.CloseProgress();
  out.error = m_nError;
  out.cancelled = m_bCancelled;
  out.skipped = m_bSkipped;
  out.files = m_nFiles;
  out.bytes = m_nBytesRestored;
  out.notes = m_report.Notes();
  out.metadataLines = m_notes;
  ShowRunResult(m_host, "Restore", m_nError, m_bCancelled, m_bSkipped, out.message, m_options.showResult);
  return m_nError;
}

}  // namespace

uint32_t RunRestore(RestoreSet& set, IBackupMedia& media, platform::CHost& host, const RestoreOptions& options,
                    RestoreOutcome* outcome) {
  RestoreOutcome local;
  RestoreOutcome& out = outcome ? *outcome : local;
  out = {};
  auto ticked = [](const RestoreEntry& e) { return e.selected; };
  const bool any = set.files.SelectedCount() != 0 ||
                   (options.kind != kJobCompare && std::any_of(set.directories.begin(), set.directories.end(), ticked));
  if (!any && !options.restoreRegistry) {
    host.Show(options.kind == kJobCompare ? kNothingToCompare : kNothingToRestore, platform::MessageButtons::kOk,
              platform::MessageIcon::kWarning);
    return 0;
  }
  if (options.kind == kJobCompare) return RunCompare(set, media, host, options, outcome);
  try {
    CRestoreRun run(set, media, host, options);
    return run.Run(out);
  } catch (const std::bad_alloc&) {
    host.Show("Out of memory.", platform::MessageButtons::kOk, platform::MessageIcon::kError);
    out.error = pelk32::kErrOutOfMemory;
    return out.error;
  }
}

}  // namespace tavo32
