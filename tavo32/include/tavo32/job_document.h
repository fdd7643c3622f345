// The backup job document: the saved options of a job (written as a .BJF
// job file), its selection, and the working state of a run (the file set).
#pragma once

#include "platform/archive.h"
#include "platform/clock.h"
#include "platform/file_status.h"
#include "platform/host.h"
#include "tavo32/compression_level.h"
#include "tavo32/file_node.h"
#include "tavo32/file_set.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class CArchiveStateStore;
}

namespace tavo32 {

// Backup types.
enum : uint32_t { kBackupAll = 1, kBackupDifferential = 2, kBackupIncremental = 3 };
// TestSelection results.
enum : int { kNotSelected = 0, kSelected = 1, kPartlySelected = 2 };

// The address of a recorder (host adapter, target, logical unit).
struct RecorderAddress {
  uint8_t hostAdapter = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
};

class CTavo32Doc {
 public:
  // The title of a new document before it has a file name.
  static constexpr const char* kUntitled = "Untitled";
  // Largest job file the loader reads.
  static constexpr std::size_t kMaxJobFileBytes = 64u << 20;

  CTavo32Doc();
  ~CTavo32Doc();
  CTavo32Doc(CTavo32Doc&&) noexcept;
  CTavo32Doc& operator=(CTavo32Doc&&) noexcept;

  // ---- saved options, in the order of the job file ----
  std::string m_strLastBackupName;
  std::string m_strBackupFileName;
  std::string m_strMediaName;
  uint8_t m_bVerify = 1;
  uint32_t m_nCompression = kCompressionNormal;
  uint32_t m_nBackupType = kBackupAll;
  uint32_t m_nReportBackup = 2;
  uint8_t m_bBackupRegistry = 0;
  uint8_t m_cMediaPolicy = 'e';
  uint8_t m_nHostAdapter = 0;
  uint8_t m_nTarget = 0;
  uint8_t m_nLun = 0;
  uint32_t m_nRestoreReplace = 1;
  uint32_t m_nReportRestore = 2;
  uint8_t m_bRestoreRegistry = 0;
  uint32_t m_nJobKind = 1;
  CFileNodeList m_selected;    // drive roots, folders and files chosen
  CFileNodeList m_deselected;  // paths inside selected folders left out
  std::vector<std::string> m_excludedTypes;

  // ---- working state, not saved ----
  std::string m_strTitle = kUntitled;  // the job file's name, or kUntitled
  std::string m_strPathName;           // the job file's host path; empty when unsaved
  std::optional<RecorderAddress> m_targetRecorder;  // the recorder chosen for the job
  uint32_t m_nNodeTag = 0;             // copied into every node made
  // The restore panel's source: kind (0 backup file, 1 catalog), the backup
  // file last entered or browsed (system path), and the catalogs chosen to
  // load (host paths).
  uint32_t m_nRestoreSource = 0;
  std::string m_strRestorePath;
  std::vector<std::string> m_catalogsToLoad;

  // The file set (rebuilt by BuildFileSet): its folders as nodes, its files
  // in the compact table (a set may hold a million of them).
  CFileNodeList m_dirList;
  CFileSet m_fileList;
  uint64_t m_nSelectedBytes = 0;
  // Counters of the file set. The job's own counters are 32 bits wide so
  // that sets of more than 65,535 files and folders keep distinct numbers.
  uint32_t m_nFileCount = 0;
  uint32_t m_nDirCounter = 0;
  uint32_t m_nFileCounter = 0;
  // What the last scan left out besides what the rules exclude (FIFOs,
  // links to folders, names a system path cannot hold, paths the drive map
  // cannot convert).
  std::vector<platform::SkippedEntry> m_scanSkipped;
  // The archive-state store the scan reads (null: the process's store).
  platform::CArchiveStateStore* m_pArchiveStore = nullptr;

  // ---- document life ----
  // Prepares a new job: DeleteContents, then SetDefaults.
  bool OnNewDocument();
  // Every saved option to its default, the target address from the target
  // recorder, the counters cleared, the backup file name made, ".SWP"
  // excluded when no type is.
  void SetDefaults();
  // Empties the selection lists, the file set and the trees.
  void DeleteContents();

  // Writes the job file's bytes (the target address refreshed first).
  void Serialize(platform::CArchiveWriter& ar);
  // Reads a job file's bytes. On a fault the document is left unchanged and
  // `why` says what was wrong.
  bool Load(const std::vector<uint8_t>& bytes, std::string* why);

  // Opens the job file at a host path: the options, the selection, the
  // title. Returns 0, or 9 with `why` (the file cannot be opened or is not a
  // job file; the document is then unchanged).
  uint32_t OnOpenDocument(const std::string& hostPath, std::string* why = nullptr);
  // Saves to a host path (atomically). Returns 0 or 11 with `why`.
  uint32_t OnSaveDocument(const std::string& hostPath, std::string* why = nullptr);

  // m_strBackupFileName = base name of `title` (the document's title when
  // none is given) + "_" + YYMMDD_HHMMSS + ".NBF", from the local time `now`
  // (the current time when none); "MyBackup.NBF" when there is no calendar time.
  void MakeBackupFileName(std::optional<std::string_view> title = std::nullopt);
  void MakeBackupFileNameAt(std::optional<std::string_view> title, const platform::LocalTime* now);

  // ---- selection and file set ----
  int TestSelection(std::string_view systemPath) const;
  bool IsExcludedType(std::string_view systemPath) const;
  bool NeedsBackup(std::string_view systemPath) const;
  // Whether a file with these attributes is taken under the backup type.
  bool NeedsBackupByAttributes(uint32_t attributes) const;
  // Builds the file set from the selection. Returns 0, or 201 as soon as the
  // progress window reports a cancel.
  uint32_t BuildFileSet(platform::CProgressWindow* progress);
  // After a backup of type 1 or 3: clears the archive bit of every file of
  // the file set marked backed up (m_bDone). Type 2 clears nothing.
  uint32_t ClearArchiveBits();

  // A selection node for the item at a system path, from its find data.
  std::unique_ptr<CFileNode> MakeNode(const std::string& systemPath, const platform::FindData& find) const;

 private:
  class CScan;
};

// The base name of a path: without drive, folders and extension.
std::string BaseNameOf(std::string_view path);

}  // namespace tavo32
