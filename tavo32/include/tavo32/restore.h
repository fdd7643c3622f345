// The restore side of the engine: a backup set read for restoring (from the
// backup file on a disc, from a copied backup file, or from a catalog file),
// the disc it is read from, and the restore, compare and verify runs.
//
// A set's paths come from outside (a disc, a catalog). They are written where
// they say only when the job restores to the original location; below an
// alternative folder a path that would leave the folder (a ".." or "."
// component, a link on the way out) is reported and skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tavo32/backup_set_reader.h"
#include "tavo32/job_report.h"
#include "tavo32/restore_entries.h"

namespace pelk32 {
class CDrive;
}
namespace platform {
class CHost;
class IReadableFile;
}

namespace tavo32 {

class CTavo32Doc;
class CFileNode;
class CFileNodeList;
class CFileSet;

// The restore source kinds (the What step's "From" list).
enum : uint32_t { kSourceBackupFile = 0, kSourceCatalog = 1 };
// Replace rules.
enum : uint32_t { kReplaceNever = 1, kReplaceIfNewer = 2, kReplaceAlways = 3 };
// Compare found a difference (or, in compare, a decompression failure).
inline constexpr uint32_t kErrNotCompared = 204;

inline constexpr const char* kMyCatalogLevel = "My Catalog";

// A set loaded for restoring or comparing.
struct RestoreSet {
  uint32_t sourceKind = kSourceBackupFile;
  // The tree's own levels above the drive: the set name for a backup file;
  // "My Catalog", the catalog's file name and the set name for a catalog.
  std::vector<std::string> levels;
  std::string backupPath;  // system path of the backup file to open on the discs
  std::string setName, description;
  // The very set (its backup time and description where known): the runs
  // accept only discs of it.
  SetIdentity identity;
  std::vector<RestoreEntry> directories;
  RestoreEntryList files;              // registry files left out
  std::vector<RestoreEntry> registry;  // the set's registry files (LoadRegistryEntries)
};

RestoreEntry EntryOfRecord(const SetFileEntry& file, bool localTimes);
RestoreEntry EntryOfNode(const CFileNode& node);

// The disc of a set: the backup file opened by its system path (a disc
// letter through the disc-file provider, or any mapped path of a copied
// file), and for Data Format 2 the blocks of the CD drive of that letter.
class CDiscMedia final : public IBackupMedia {
 public:
  explicit CDiscMedia(std::string systemPath);
  ~CDiscMedia() override;
  uint32_t OpenBackupFile() override;
  void CloseBackupFile() override;
  uint64_t BackupFileSize() override;
  uint32_t ReadBackupFile(uint64_t offset, uint8_t* buffer, std::size_t size) override;
  uint32_t ReadBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) override;
  uint32_t ReadCompanionPieces(const CompanionBegin& begin, const CompanionPiece& piece) override;
  bool DiscChanged() const override { return m_bDiscChanged; }
  DiscInDrive ProbeDisc() override;
  std::string BackupFileName() const override;
  const std::string& Path() const { return m_strPath; }

 private:
  static constexpr std::size_t kReadAhead = 65536;
  static constexpr std::size_t kCompanionPiece = 256u << 10;  // the companion is read in pieces of this
  uint32_t ReadAt(uint64_t offset, uint8_t* buffer, std::size_t size);
  // Notes a medium change among the codes of failed reads.
  uint32_t Noted(uint32_t code);
  // The CD drive of the path's letter (null for a file or a letter without one).
  pelk32::CDrive* Drive();

  struct Drives;
  std::string m_strPath;
  std::unique_ptr<platform::IReadableFile> m_pFile;
  std::vector<uint8_t> m_cache;  // bytes of the backup file from m_nCacheAt on
  uint64_t m_nCacheAt = 0;
  std::unique_ptr<Drives> m_pDrives;
  bool m_bDiscChanged = false;
};

// (first, rest) of a path: the text before the first backslash when it is
// at k > 0; "\\server" for a network path; otherwise first is empty and
// rest the whole path.
std::pair<std::string, std::string> SplitFirstComponent(const std::string& path);

// The target of an item: its original path (`alternativeFolder` empty), or
// the alternative folder (system form, ending in a backslash) followed by the
// path without its drive. False (with `why`) when the path below the folder
// holds a "." or ".." component or is empty.
bool RestoreTargetPath(const RestoreSet& set, const std::string& itemPath, const std::string& alternativeFolder,
                       std::string& target, std::string* why = nullptr);

// Reads the set on the disc in hand for browsing (Part of the What step):
// its questions go to `host`. 0, kSetErrCancelled, kSetErrReadFile or the
// media's open error.
uint32_t LoadSetFromDisc(CDiscMedia& media, platform::CHost& host, RestoreSet& out);
// Loads a catalog file (1 = it is one); `driveLetter` is the drive that
// reads the set's discs.
int LoadSetFromCatalog(const std::string& catalogHostPath, char driveLetter, RestoreSet& out,
                       std::string* why = nullptr);

// Ticks the items (files and folders) whose path equals one of `paths` or
// lies below one of them (compared without regard to case); no paths ticks
// everything. Returns how many items are ticked.
std::size_t SelectPaths(RestoreSet& set, const std::vector<std::string>& paths);

// Find Files over a loaded set: the indices into `set.files` of the files
// whose name (the last component of the path) matches `pattern`. With '*' or
// '?' in it the pattern matches the whole name ('*' any rest, '?' any one
// character, letters without case; a trailing ".*" also matches names without
// a dot, so "*.*" finds every file); without them it finds the names that
// contain it. An empty pattern finds every file. Registry files are not in
// `set.files` and are never found.
std::vector<std::size_t> FindFilesInSet(const RestoreSet& set, const std::string& pattern);

// Registry files: "User.dat", "User.da0", "System.dat", "System.da0".
extern const char* const kRegistryFileNames[4];
// The Windows directory in the system's form (the WindowsDir setting, given
// as a system or a host path), without a trailing backslash; empty when none.
std::string WindowsDirectory();
// Appends a node (icon 0xFFFFFFFF, numbers 0) for every registry file the
// Windows directory holds to the file set; they count neither as files nor
// as selected bytes.
void AddRegistryFiles(CTavo32Doc& doc);
// Loads the registry entries of the disc's catalog into `set.registry`;
// true when there is at least one.
bool LoadRegistryEntries(IBackupMedia& media, RestoreSet& set);

struct RestoreOptions {
  uint32_t kind = 2;                 // 2 restore, 3 compare
  uint32_t replaceRule = kReplaceNever;
  bool restoreRegistry = false;
  std::string alternativeFolder;     // system form with a trailing backslash; empty: original location
  std::string jobPath;               // names the report
  std::string programDirectory;      // empty: the settings'
  bool showResult = true;            // the "Operation Finished" message
  // Restore: threads that create and write the files while this one reads
  // the disc (files in set order, each written by one thread); compare:
  // threads that decode and compare the files while this one reads the
  // disc. 1: this thread does all of it.
  unsigned writeThreads = 1;
};

struct RestoreOutcome {
  uint32_t error = 0;
  bool cancelled = false;
  bool skipped = false;
  uint32_t files = 0;        // restored, or compared
  uint64_t bytes = 0;        // bytes done
  uint32_t registryFiles = 0;
  std::string reportPath;
  std::string resultText;
  std::string message;
  std::vector<ReportNote> notes;  // entries skipped or found different, with why
  // Lines for the console besides the report's: the set's Linux metadata
  // missing or refused, damaged files.
  std::vector<std::string> metadataLines;
};

// What the restore would do with one ticked file.
struct RestorePlanEntry {
  enum Action { kCreate, kReplace, kKeep, kRefused };
  std::string path;        // as the set stores it
  std::string target;      // system form ("C:\home\me\out\Data\a.txt"); empty when refused
  std::string hostTarget;  // the same as a host path
  uint64_t size = 0;
  Action action = kCreate;
  std::string why;         // kKeep and kRefused: why
};

// The restore run's decisions for the ticked files of `set` under `options`
// (target folder, replace rule), without reading a disc or writing anything.
// Registry files are left out.
std::vector<RestorePlanEntry> PlanRestore(const RestoreSet& set, const RestoreOptions& options);
// The same decisions handed over one at a time, in set order (nothing is
// kept: a plan of a million files costs no more than one of a few).
void PlanRestore(const RestoreSet& set, const RestoreOptions& options,
                 const std::function<void(RestorePlanEntry&&)>& each);

// The restore run over the ticked items of `set` (registry entries too when
// asked for). Returns 0, 201 when cancelled, or the last error met.
uint32_t RunRestore(RestoreSet& set, IBackupMedia& media, platform::CHost& host, const RestoreOptions& options,
                    RestoreOutcome* outcome = nullptr);
// The compare run over the ticked items, at their original places or below
// the alternative folder.
uint32_t RunCompare(RestoreSet& set, IBackupMedia& media, platform::CHost& host, const RestoreOptions& options,
                    RestoreOutcome* outcome = nullptr);

struct VerifyOptions {
  std::string backupFileName;  // the name on the disc (the one last written)
  uint64_t bytesTotal = 0;
  // Where the backup file is read from; empty: the recorder's letter.
  std::string backupPath;
  // Tries to open the backup file before giving up (the disc may take a while
  // to show the new session).
  int openTries = 30;
  std::string jobPath;  // names the compare report
  SetIdentity set;      // the set just written (or the one to verify); only its discs are read
  // Threads that decode and compare the files while this one reads the disc
  // (1: this thread does all of it).
  unsigned threads = 1;
};

// The verify after a backup: every file of `files` (those marked backed up)
// compared with the set on the disc in `drive`. 0, 9 (no letter or the
// backup file never opens), 24, 201, 203 or 204.
uint32_t RunVerify(const CFileSet& files, pelk32::CDrive& drive, platform::CHost& host,
                   const VerifyOptions& options, RestoreOutcome* outcome = nullptr);
uint32_t RunVerifyEntries(const RestoreEntryList& files, IBackupMedia& media, platform::CHost& host,
                          const VerifyOptions& options, RestoreOutcome* outcome = nullptr);

}  // namespace tavo32
