// The job report: the plain-text report every backup, restore, compare and
// drive image run leaves under the program directory, in
//   <program directory>Report Files/Backup   (kinds 1 and 4)
//                                   /Restore  (kinds 2 and 5)
//                                   /Compare  (kind 3 and any other)
// one file per job, named by the job's base name with ".txt".
//
// The report is written line by line as the run goes (each operation is
// flushed), not through an atomic replace, so a run cut short still leaves
// a readable report. Lines end in CR LF, as a text-mode file on the system
// the reports come from. Every operation is harmless while the report is not
// open: a report that cannot be created never stops a run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo32 {

class CFileNode;

enum : uint32_t {
  kJobBackup = 1,
  kJobRestore = 2,
  kJobCompare = 3,
  kJobImageBackup = 4,
  kJobImageRestore = 5,
};

// File-system types of the volume lines.
enum : uint32_t { kFsUnknown = 0, kFsFat16 = 1, kFsFat32 = 2, kFsNtfs = 3 };

inline constexpr const char* kReportVersion = "2.0.29";

// "Backup", "Restore", "Compare", "Deviv Evidu Backup", "Deviv Evidu
// Restore"; empty for any other kind.
const char* JobKindName(uint32_t kind);
// The host folder of a kind's reports: `programDirectory` (ending in '/') +
// "Report Files/" + "Backup", "Restore" or "Compare".
std::string ReportFolder(const std::string& programDirectory, uint32_t kind);
// The report of `jobPath` (a host or system path) for `kind`.
std::string ReportPathFor(const std::string& programDirectory, const std::string& jobPath, uint32_t kind);

// One row of the report list.
struct ReportListEntry {
  std::string name;      // "Weekly.txt"
  std::string dateTime;  // last write, "03/09/00 3:01:04 AM"
};
// The "*.txt" reports of a kind's folder (names ending in "." left out),
// sorted by name.
std::vector<ReportListEntry> ListReports(const std::string& programDirectory, uint32_t kind);

// One entry a run left out or found different, as its report line says it:
// `reason` is a short word ("exists", "missing", "size", "contents",
// "read-error", "compression-error", "decompression-error", "too-large",
// "open-failed", "error", "skipped", "damaged"), `detail` the rest of the line.
// Compare and verify also say how a file differs: both sizes ("size"), the
// first differing byte ("contents", when the set's copy could be read that
// far) or both last-write times ("time": the contents are equal, only the
// time changed; not a failure).
struct ReportNote {
  std::string path;
  std::string reason;
  std::string detail;
  std::optional<uint64_t> setSize, diskSize;  // "size"
  std::optional<uint64_t> offset;             // "contents"
  std::optional<uint64_t> setTime, diskTime;  // "time" (FILETIMEs)
};

class CJobReport {
 public:
  // Reports go under `programDirectory` (the program directory of the
  // settings when empty).
  explicit CJobReport(std::string programDirectory = {});
  ~CJobReport();
  CJobReport(const CJobReport&) = delete;
  CJobReport& operator=(const CJobReport&) = delete;

  // Creates (first report of the process) or appends to the job's report and
  // writes its header. 0, or -1 when the file cannot be opened.
  int StartReport(const std::string& jobPath, std::string& reportPath, uint32_t kind, bool dataFormat2);
  // "\t%s Job Started:  %s\n". -1 (text unchanged) when the report is not open.
  int WriteJobStarted(std::string& dateTime, uint32_t kind);
  void WriteSourceVolume(int driveNumber, uint32_t fileSystem, uint32_t serial, uint64_t usedBytes,
                         uint64_t freeBytes);
  void WriteTargetVolume(int driveNumber, uint32_t fileSystem, uint32_t serial, uint64_t capacityBytes);
  void WriteBackupTarget(bool toRecorder, char driveLetter, std::string_view displayName, std::string_view firmware,
                         uint8_t hostAdapter, uint8_t target, uint8_t lun);
  void WriteCompressionLevel(uint32_t level);
  // The line of one backed-up file, after its folder's line when the folder
  // differs from `previousFolder`.
  void WriteFileLine(const CFileNode& node, const std::string& previousFolder);
  void WriteFileLine(std::string_view fullPath, uint32_t size, uint64_t writeFileTime,
                     const std::string& previousFolder);
  void WriteBackupTotals(uint64_t bytesAfter, uint64_t bytesBefore, int64_t fileCount);
  void WriteRestoreTotals(uint64_t bytes, int64_t fileCount);
  void WriteCompareTotals(uint64_t bytes, int64_t fileCount);
  void WriteRegistry(uint32_t kind, bool done);
  void WriteSkippedExisting(std::string_view name);
  void WriteSkippedMissing(std::string_view name);
  // "\tSkipped File: %s - %s\n": an entry left out for `reason`.
  void WriteSkipped(std::string_view name, std::string_view reason);
  void WriteSizeChanged(std::string_view name);
  // The same line; the note keeps both sizes.
  void WriteSizeChanged(std::string_view name, uint64_t setSize, uint64_t diskSize);
  void WriteNotCompared(std::string_view name);
  // The same line; the note keeps the first differing byte's offset when it
  // is known (null: the set's copy could not be read or decoded).
  void WriteNotCompared(std::string_view name, std::optional<uint64_t> offset);
  // "\tFile time changed: %s\n": equal contents, another last-write time
  // (compared to the second); the note keeps both times.
  void WriteTimeChanged(std::string_view name, uint64_t setTime, uint64_t diskTime);
  void WriteReadError(std::string_view name);
  // The disc in the drive was changed while `name` was read: the run stops.
  void WriteMediaChanged(std::string_view name);
  void WriteCompressionError(std::string_view name);
  void WriteDecompressionError(std::string_view name);
  // A file the set cannot describe (4 GiB or more), left out of the backup.
  void WriteFileTooLarge(std::string_view name);
  // A restored file whose stored times are out of any file time's range
  // (after the year 30828): restored with the restore's times.
  void WriteTimesNotSet(std::string_view name);
  void WriteError(std::string_view name, uint32_t code);
  void WriteOperationResult(uint32_t kind, std::string& resultText, bool fatal, bool cancelled, bool skipped,
                            uint32_t code);
  // "\t%s Job Ended:  %s\n"; always fills `dateTime`.
  void WriteJobEnded(std::string& dateTime, uint32_t kind);
  // The separator and "End Job Report", then closes the file.
  void EndReport();
  // Writes `text` while the report is open ("\n" becomes CR LF).
  void WriteString(std::string_view text);

  bool IsOpen() const { return m_bOpen; }
  const std::string& FilePath() const { return m_strFilePath; }
  void SetFilePath(std::string path) { m_strFilePath = std::move(path); }

  // The process-wide first-report flag: set at start, cleared by the first
  // successful StartReport. Tests set it again to act as a new process.
  static bool FirstReportFlag();
  static void SetFirstReportFlag(bool value);

  // The result text of an outcome, first match wins: cancelled, fatal,
  // skipped, else the code's message.
  static std::string ResultText(bool fatal, bool cancelled, bool skipped, uint32_t code);

  // The entries noted since the report was made, in the order written.
  const std::vector<ReportNote>& Notes() const { return m_notes; }
  // Notes a file whose content does not match the checksum kept with the
  // set (reason "damaged"); its "Damaged File:" line is written by the run,
  // which may hold it until the report has started.
  void NoteDamaged(std::string_view name, std::string detail) { Note(name, "damaged", std::move(detail)); }

  // The lines about single entries (skipped, unreadable, failed, differing)
  // also go to `echo`, without their tab and line end, whether or not the
  // report could be opened: a command line run shows them on its console.
  // Process-wide; empty (the default) shows nothing.
  static void SetEntryEcho(std::function<void(std::string_view)> echo);

 private:
  void Close();
  // Writes an entry line (which starts with a tab and ends with "\n") and
  // echoes it.
  void WriteEntry(const std::string& line);
  void Note(std::string_view name, std::string reason, std::string detail = {});
  std::vector<ReportNote> m_notes;

  std::string m_strProgramDir;
  std::string m_strFilePath;
  std::FILE* m_pFile = nullptr;
  bool m_bOpen = false;
};

}  // namespace tavo32
