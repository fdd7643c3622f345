// The backup run's parts shared by its two source files: the run's state and
// the disc target that puts the set onto discs through the session writer
// (backup_run.cpp: the run and the files; change_disc.cpp: finishing a disc
// and asking for the next one).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orvo32/doc.h"
#include "pelk32/drive.h"
#include "platform/disc_file.h"
#include "platform/host.h"
#include "tavo32/backup_run.h"
#include "tavo32/backup_set_writer.h"
#include "tavo32/buffered_source.h"
#include "tavo32/companion.h"
#include "tavo32/compress_ahead.h"
#include "tavo32/job_document.h"
#include "tavo32/job_report.h"

namespace tavo32 {

inline constexpr const char* kProgressTitle = "Backup in progress...";
// The progress window's lines: file counts and messages, megabytes.
inline constexpr int kLineFiles = 1032;
inline constexpr int kLineBytes = 1033;
inline constexpr uint32_t kLinkEntries = 32;

class CBackupRun;

// The host paths of the set's files. The drive map is read under the
// settings' lock, which every thread opening a file by its set path would
// take for each file: each folder is converted once (the set's files come
// folder by folder) and the name appended. One per thread.
class CHostFolders {
 public:
  // The host path of `node`; false when it has none: on a CD drive's letter
  // (`onDisc`, opened through the disc reader) or refused by the conversion.
  bool HostPath(const CFileNode& node, std::string& host, bool& onDisc);

 private:
  std::string m_folder, m_hostFolder;  // the folder converted last, with its separator
  bool m_folderOnDisc = false;
};

// The set's small files compressed ahead on `threads` workers, read from
// their host paths exactly as the compressor's read callback reads them.
std::unique_ptr<CCompressAhead> CompressFilesAhead(const CFileSet& files, uint32_t compressionLevel,
                                                   unsigned threads);

// The set writer's discs: the backup file (Data Format 1) or the raw data
// area and the catalog file (Data Format 2) of the session open on the disc
// in the recorder.
class CSessionTarget final : public IBackupSetTarget {
 public:
  explicit CSessionTarget(CBackupRun& run) : m_run(run) {}
  uint32_t WriteData(const uint8_t* data, std::size_t size) override;
  uint32_t BeginCatalog(uint64_t& position, DataAreaInfo& area) override;
  uint32_t WriteCatalog(const uint8_t* data, std::size_t size) override;
  uint32_t BeginCompanion() override;
  uint32_t WriteCompanion(const uint8_t* data, std::size_t size) override;
  uint32_t EndDisc(bool lastDisc) override;
  uint32_t NextDisc(uint16_t discNumber, uint32_t& capacity) override;

  // Opens the data of the first disc's session: the data area, or the backup
  // file (which may be renamed when the disc holds one of that name).
  uint32_t OpenFirstDisc();
  uint32_t DataAreaStart() const { return m_nAreaStart; }

 private:
  uint32_t AppendLinks(const tesk32::LINK_BLOCK_INFO* links);
  // Asks for the next disc until one is open for writing (change_disc.cpp).
  uint32_t OpenNextDisc(uint32_t& capacity);
  // True when the last session of the disc in the recorder lists a file of
  // the backup file's name.
  bool DiscHoldsBackupFile();

  CBackupRun& m_run;
  uint32_t m_nAreaStart = 0;
  std::vector<uint32_t> m_links;  // this disc's link words (Data Format 2)
  bool m_bCompanionOpen = false;  // this disc's companion file is created
};

class CBackupRun {
 public:
  CBackupRun(CTavo32Doc& doc, pelk32::CDrive& drive, platform::CHost& host, const BackupRunOptions& options);
  uint32_t Run(BackupRunOutcome& outcome);

  // ---- shared with the disc target ----
  CTavo32Doc& m_doc;
  pelk32::CDrive& m_drive;
  platform::CHost& m_host;
  const BackupRunOptions& m_options;
  orvo32::CORVO32Doc m_iso;
  orvo32::SessionOptions m_session;
  std::unique_ptr<platform::CProgressWindow> m_pProgress;
  bool m_bDataFormat2 = false;
  uint32_t m_nPacketSize = 240;
  bool m_bContinue = true;         // cleared when the next-disc prompt is cancelled
  uint16_t m_nDiscCounter = 1;
  std::string m_strBackupName;     // the name created on the discs
  uint32_t m_nFilesDone = 0;
  std::unique_ptr<CCompanionWriter> m_pCompanion;  // null: no companion file
  bool m_bCompanionClash = false;  // a disc held a companion file of that name already

  void ShowLine(int line, const std::string& text);
  std::string FilesText() const;
  std::string BytesText() const;
  // Shows the file and byte counts: when `force`, or when they changed and
  // kCountsInterval has passed since they were last shown (formatting them
  // for every small file cost more than copying the file).
  void ShowCounts(bool force);
  // Shows the bar; false when the person cancelled.
  bool UpdateProgress();
  uint64_t m_nBytesDone = 0;
  const CBackupSetWriter* m_pWriter = nullptr;  // the set being written, for the disc's fill

  struct FileResult {
    bool complete = false;   // every byte of the file is in the set
    bool skipped = false;    // left out or incomplete, reported
    bool cancelled = false;
    bool fatal = false;
    uint32_t code = 0;       // the fatal error
  };

 private:
  struct FilesOutcome {
    bool cancelled = false;
    bool fatal = false;
    bool skipped = false;
    uint32_t fatalCode = 0;
    std::size_t reached = 0;  // the files the loop came to (the set marks those the writer lists)
  };

  // The phases of Run, in order.
  // The work buffer, the progress window, the recorder's set layout and the
  // catalog's directory records.
  uint32_t Prepare(std::vector<CatalogDirectory>& directories);
  // The room for the set on the first disc; none is an error.
  uint32_t FirstDiscCapacity(uint32_t& capacity);
  // Opens the session and creates the backup file (or the data area).
  uint32_t OpenFirstDisc(CSessionTarget& target);
  void WriteReportHead(BackupRunOutcome& outcome);
  SetInfo MakeSetInfo() const;
  // Every file of the list, until the end, a cancel or a fatal error.
  FilesOutcome BackUpFiles(CBackupSetWriter& writer);
  // Finishes the set and its last session, stores where each file went and
  // reports the catalog; returns the run's error so far.
  uint32_t FinishSet(CBackupSetWriter& writer, const FilesOutcome& files, BackupRunOutcome& outcome);
  void RecordLocations(const CBackupSetWriter& writer, std::size_t reached);
  void ReportCatalog(const CBackupSetWriter& writer, std::size_t reached, BackupRunOutcome& outcome);
  // The verify run the options name; its code (0 when it passed or none is set).
  uint32_t VerifySet();
  void EndRun(BackupRunOutcome& outcome, const FilesOutcome& files, uint32_t error);

  uint32_t BackUpFile(CFileNode& node, CBackupSetWriter& writer, FileResult& result, CompressedAhead* ahead);
  uint32_t StoreUncompressed(platform::IReadableFile& file, CFileNode& node, CBackupSetWriter& writer,
                             FileResult& result);
  uint32_t StoreCompressed(platform::IReadableFile& file, CFileNode& node, CBackupSetWriter& writer,
                           FileResult& result);
  uint32_t StoreAhead(CompressedAhead& ahead, CFileNode& node, CBackupSetWriter& writer, FileResult& result);
  // A compressed file that failed, could not be read to its end or changed
  // size while it was read: reported as a compression error and, unless a
  // read failed, as changed in size; left incomplete.
  uint32_t SkipCompressionFailure(const CFileNode& node, bool readFailed, FileResult& result);
  void ShowResult(BackupRunOutcome& outcome, bool verifyFailed, uint32_t verifyError);
  // The companion writer with the set's folders and folder links.
  void StartCompanion(const SetInfo& set);
  // The host path of a file of the set, for its metadata.
  CHostFolders m_hostFolders;
  platform::CHostFileOpener m_hostFiles;  // the folder of the last file kept open
  // The entries the scan left out, each a "Skipped File" line; true when
  // there was any.
  bool ReportScanSkips();
  // The files from the file list's `from`-th on, which a set ended at its
  // last possible disc does not hold.
  void ReportNotInSet(std::size_t from);

  static constexpr int64_t kCountsIntervalNs = 50'000'000;
  int64_t m_nCountsShownAt = 0;      // monotonic ns; 0: never
  uint32_t m_nFilesShown = UINT32_MAX;
  uint64_t m_nBytesShown = UINT64_MAX;
  std::string m_strTotalFiles, m_strTotalBytes;  // the counts' totals, formatted once

  CJobReport m_report;
  std::unique_ptr<CCompressAhead> m_pAhead;
  std::size_t m_nFileIndex = 0;
  std::vector<uint8_t> m_work;     // the compressor's work area and the read buffer
};

}  // namespace tavo32
