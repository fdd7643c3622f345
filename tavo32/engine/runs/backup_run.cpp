// The backup run: the files of the set, one after the other, onto the discs.
#include "backup_run_impl.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "pelk32/errors.h"
#include "pelk32/recorder_format.h"
#include "pelk32/show_error.h"
#include "platform/clock.h"
#include "platform/disc_file.h"
#include "platform/drive_map.h"
#include "platform/posix_metadata.h"
#include "platform/settings.h"
#include "tavo32/backup_set.h"
#include "tavo32/catalog.h"
#include "tavo32/compress_stream.h"
#include "tavo32/implode.h"
#include "tavo32/implode_parallel.h"
#include "tavo32/report_text.h"
#include "tavo32/schedule_registration.h"

namespace tavo32 {

namespace {

constexpr const char* kNoTargetText = "No target drive selected.";
constexpr const char* kClosingText = "Closing backup session.  Please wait...";
constexpr const char* kUserCancelledText = "User cancelled.";
constexpr const char* kResultCaption = "Operation Finished";
// A report line (after its tab) and the end of the result message.
constexpr const char* kDiscLimitText =
    "\tA backup set spans at most 255 discs: the set ends on disc 255, without the files listed below.";
constexpr const char* kVerifyNotRunText = "The verify did not run.";
constexpr const char* kVerifyMissingText =
    "Verify after backup is not available in this version; the backup was not verified.";
constexpr const char* kFullEraseSuggestion = "Suggestion: do Full Erase on this media before using for backup.";

std::string Replace(std::string text, const std::string& a, const std::string& b) {
  if (auto at = text.find("%1"); at != std::string::npos) text.replace(at, 2, a);
  if (auto at = text.find("%2"); at != std::string::npos) text.replace(at, 2, b);
  return text;
}

// Reads until `size` bytes are in or the file ends; a read error is kept.
uint32_t ReadFull(platform::IReadableFile& file, uint8_t* buffer, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    std::size_t n = 0;
    const uint32_t rc = file.Read(buffer + got, size - got, n);
    got += n;
    if (rc != 0) return rc;
    if (n == 0) break;
  }
  return 0;
}

// True when the file holds more bytes after its expected end: it grew while
// it was read.
bool HasMoreBytes(platform::IReadableFile& file) {
  uint8_t probe = 0;
  std::size_t n = 0;
  return file.Read(&probe, 1, n) == 0 && n > 0;
}

// The source file as the compressor's input.
class CSourceStream final : public CStreamFile {
 public:
  CSourceStream(platform::IReadableFile& file, CCompanionWriter* companion) : m_file(file), m_pCompanion(companion) {}
  uint32_t Read(void* buffer, uint32_t size) override {
    std::size_t got = 0;
    if (uint32_t rc = ReadFull(m_file, static_cast<uint8_t*>(buffer), size, got)) m_nReadError = rc;
    if (m_pCompanion) m_pCompanion->AddContent(static_cast<const uint8_t*>(buffer), got);
    return static_cast<uint32_t>(got);
  }
  StreamWriteResult Write(const void*, uint32_t) override { return StreamWriteResult::kFailed; }
  uint64_t GetPosition() const override { return m_file.Position(); }
  bool Seek(uint64_t position) override { return m_file.Seek(position) == 0; }
  uint32_t m_nReadError = 0;

 private:
  platform::IReadableFile& m_file;
  CCompanionWriter* m_pCompanion;
};

// What the compressor's callbacks ask of the run: the disc change and the
// writes go to the set writer, which makes the same space test.
class CBackupHooks final : public CStreamHooks {
 public:
  CBackupHooks(CBackupRun& run, CBackupSetWriter& writer) : m_run(run), m_writer(writer) {}
  uint32_t ChangeDisc(StreamContext& c) override {
    if (uint32_t rc = m_writer.ContinueOnNextDisc()) return rc;
    c.writtenOnDisc = 0;
    c.spaceOnDisc = m_writer.RoomOnDisc();
    c.partNumber = m_writer.CurrentFile().partNumber;
    c.discNumber = static_cast<uint8_t>(m_writer.DiscNumber());
    c.startOnDisc = 0;
    return 0;
  }
  uint32_t WriteDisc(StreamContext&, const uint8_t* data, uint32_t size) override {
    return m_writer.WriteChunk(data, size);
  }
  uint32_t NextDisc(StreamContext&) override { return kSetErrInvalidParameter; }
  uint32_t ReadDataArea(StreamContext&, uint8_t*, uint32_t) override { return 0; }
  void AddBytesDone(uint64_t bytes) override { m_run.m_nBytesDone += bytes; }
  bool UpdateProgress(StreamContext&) override {
    const bool go = m_run.UpdateProgress();
    m_run.ShowCounts(false);
    return go;
  }

 private:
  CBackupRun& m_run;
  CBackupSetWriter& m_writer;
};

}  // namespace


CBackupRun::CBackupRun(CTavo32Doc& doc, pelk32::CDrive& drive, platform::CHost& host,
                       const BackupRunOptions& options)
    : m_doc(doc),
      m_drive(drive),
      m_host(host),
      m_options(options),
      m_report(options.programDirectory) {}

void CBackupRun::ShowLine(int line, const std::string& text) {
  if (!m_pProgress) return;
  m_pProgress->SetLine(line, text);
  // Another text in a count's line: the count is shown again next time.
  if (line == kLineFiles) m_nFilesShown = UINT32_MAX;
  if (line == kLineBytes) m_nBytesShown = UINT64_MAX;
}

std::string CBackupRun::FilesText() const {
  return Replace("%1 of %2 files backed up.", FormatThousands(m_nFilesDone),
                 m_strTotalFiles.empty() ? FormatThousands(m_doc.m_fileList.GetCount()) : m_strTotalFiles);
}

std::string CBackupRun::BytesText() const {
  return Replace("%1 of %2 MB backed up.", FormatMegabytes(m_nBytesDone),
                 m_strTotalBytes.empty() ? FormatMegabytes(m_doc.m_nSelectedBytes) : m_strTotalBytes);
}

void CBackupRun::ShowCounts(bool force) {
  if (!m_pProgress) return;
  const bool filesChanged = m_nFilesDone != m_nFilesShown, bytesChanged = m_nBytesDone != m_nBytesShown;
  if (!filesChanged && !bytesChanged) return;
  const int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  if (!force && m_nCountsShownAt != 0 && now - m_nCountsShownAt < kCountsIntervalNs) return;
  m_nCountsShownAt = now;
  if (m_strTotalFiles.empty()) {
    m_strTotalFiles = FormatThousands(m_doc.m_fileList.GetCount());
    m_strTotalBytes = FormatMegabytes(m_doc.m_nSelectedBytes);
  }
  if (filesChanged) ShowLine(kLineFiles, FilesText());
  if (bytesChanged) ShowLine(kLineBytes, BytesText());
  m_nFilesShown = m_nFilesDone;
  m_nBytesShown = m_nBytesDone;
}

bool CBackupRun::UpdateProgress() {
  if (!m_pProgress) return true;
  m_pProgress->SetBar(m_nBytesDone, m_doc.m_nSelectedBytes);
  platform::ProgressFigures f;
  f.filesDone = m_nFilesDone;
  f.filesTotal = m_doc.m_fileList.GetCount();
  f.bytesDone = m_nBytesDone;
  f.bytesTotal = m_doc.m_nSelectedBytes;
  f.disc = m_nDiscCounter;
  if (m_pWriter) {
    f.discBytes = m_pWriter->BytesOnDisc();
    f.discCapacity = m_pWriter->DiscCapacityBytes();
  }
  m_pProgress->SetFigures(f);
  return !m_pProgress->IsCancelled();
}

uint32_t CBackupRun::StoreUncompressed(platform::IReadableFile& file, CFileNode& node, CBackupSetWriter& writer,
                                       FileResult& result) {
  uint64_t left = node.GetSize();
  uint32_t readError = 0;
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kBackupReadBlock, left));
    std::size_t got = 0;
    readError = ReadFull(file, m_work.data(), want, got);
    if (got > 0) {
      if (uint32_t rc = writer.WriteChunk(m_work.data(), got)) {
        m_report.WriteError(node.m_strPath, rc);
        if (rc == kSetErrCancelled) result.cancelled = true;
        else {
          result.fatal = true;
          result.code = rc;
        }
        return rc;
      }
      left -= got;
      m_nBytesDone += got;
      if (!UpdateProgress()) {
        result.cancelled = true;
        return kSetErrCancelled;
      }
      ShowCounts(false);
    }
    if (readError != 0 || got < want) break;
  }
  if (readError != 0) {
    m_report.WriteReadError(node.m_strPath);
    result.skipped = true;
  } else if (left != 0 || HasMoreBytes(file)) {
    // The file changed its size while it was read: what was stored is not
    // the file, so it is not listed as backed up.
    m_report.WriteSizeChanged(node.m_strPath);
    result.skipped = true;
  } else {
    result.complete = true;
  }
  return 0;
}

uint32_t CBackupRun::StoreCompressed(platform::IReadableFile& file, CFileNode& node, CBackupSetWriter& writer,
                                     FileResult& result) {
  uint32_t dictionary = 2048;
  ImplodeEffort effort = ImplodeEffort::kStrong;
  ImplodeParametersForLevel(m_doc.m_nCompression, &dictionary, &effort);
  CBufferedSource buffered(file, node.GetSize());
  CSourceStream source(buffered, m_pCompanion.get());
  CBackupHooks hooks(*this, writer);
  StreamContext c;
  c.mode = kStreamWriteBackup;
  c.type = kImplodeBinary;
  c.dictionarySize = dictionary;
  c.input = &source;
  c.document = &m_doc;
  c.hooks = &hooks;
  c.toRead = node.GetSize();
  c.spaceOnDisc = writer.RoomOnDisc();
  c.node = &node;
  c.partNumber = 1;
  c.discNumber = static_cast<uint8_t>(writer.DiscNumber());
  c.startOnDisc = writer.CurrentFile().dataOffset;
  c.backupFileName = m_strBackupName;
  uint32_t type = kImplodeBinary;
  // A file of more than one piece is imploded by all the threads allowed,
  // piece by piece; the stream is the one a single thread makes.
  const uint32_t rc =
      m_options.compressThreads > 1 && node.GetSize() > kImplodePieceSize
          ? ImplodeParallel(StreamReadCallback, StreamWriteCallback, &c, type, dictionary, effort,
                            m_options.compressThreads)
          : implode(StreamReadCallback, StreamWriteCallback, reinterpret_cast<char*>(m_work.data()), &c, &type,
                    &dictionary, effort);
  if (c.error == kSetErrCancelled) {
    // The progress window or the next-disc prompt was cancelled.
    m_report.WriteError(node.m_strPath, kSetErrCancelled);
    result.cancelled = true;
    return kSetErrCancelled;
  }
  if (c.error != 0) {
    m_report.WriteError(node.m_strPath, c.error);
    result.fatal = true;
    result.code = c.error;
    return c.error;
  }
  const bool grew = rc == kImplodeOk && !c.failed && source.m_nReadError == 0 && HasMoreBytes(buffered);
  if (rc != kImplodeOk || c.failed || source.m_nReadError != 0 || grew) {
    return SkipCompressionFailure(node, source.m_nReadError != 0, result);
  }
  result.complete = true;
  return 0;
}

uint32_t CBackupRun::SkipCompressionFailure(const CFileNode& node, bool readFailed, FileResult& result) {
  m_report.WriteCompressionError(node.m_strPath);
  if (!readFailed) m_report.WriteSizeChanged(node.m_strPath);
  result.skipped = true;
  return 0;
}

uint32_t CBackupRun::BackUpFile(CFileNode& node, CBackupSetWriter& writer, FileResult& result,
                                CompressedAhead* ahead) {
  if (!FileSizeFitsSet(node.GetSize())) {
    m_report.WriteFileTooLarge(node.m_strPath);
    result.skipped = true;
    return 0;
  }
  // A file that cannot be opened or begun in the set is reported and skipped.
  auto skip = [&](uint32_t code) -> uint32_t {
    m_report.WriteError(node.m_strPath, code);
    result.skipped = true;
    return 0;
  };
  // The POSIX metadata for the companion file, read before the data.
  // The host path is made from the folder's, converted once per folder; a
  // file on a CD drive's letter is opened through the disc reader instead.
  platform::PosixMetadata meta;
  std::string host;
  bool onDisc = false;
  const bool haveHost = m_hostFolders.HostPath(node, host, onDisc);
  if (ahead != nullptr) {
    // Compressed by a worker already: its blocks go out as the compressor's
    // callbacks would have written them.
    const bool haveMeta = m_pCompanion && haveHost && platform::ReadPosixMetadata(host, meta) == 0;
    if (ahead->openError != 0) return skip(kSetErrOpenFile);
    if (uint32_t rc = writer.BeginFile(CatalogFileOf(node), haveMeta ? &meta : nullptr)) return skip(rc);
    if (m_pCompanion) m_pCompanion->SetContent(ahead->content);
    return StoreAhead(*ahead, node, writer, result);
  }
  // The metadata is read with the open, from the opened file; the file is
  // looked up in its folder, kept open for the folder's next files.
  std::unique_ptr<platform::IReadableFile> file;
  uint32_t metaRc = kSetErrOpenFile;
  const uint32_t opened = haveHost ? m_hostFiles.Open(host, file, m_pCompanion ? &meta : nullptr, &metaRc)
                                   : platform::OpenFileForReading(node.m_strPath, file);
  if (opened != 0 || !file) return skip(kSetErrOpenFile);
  if (uint32_t rc = writer.BeginFile(CatalogFileOf(node), metaRc == 0 ? &meta : nullptr)) return skip(rc);
  if (m_doc.m_nCompression == kCompressionNone) return StoreUncompressed(*file, node, writer, result);
  return StoreCompressed(*file, node, writer, result);
}

uint32_t CBackupRun::Run(BackupRunOutcome& outcome) {
  std::vector<CatalogDirectory> directories;
  if (uint32_t rc = Prepare(directories)) return rc;
  uint32_t capacity = 0;
  if (uint32_t rc = FirstDiscCapacity(capacity)) return rc;
  CSessionTarget target(*this);
  if (uint32_t rc = OpenFirstDisc(target)) return rc;
  WriteReportHead(outcome);
  const SetInfo set = MakeSetInfo();
  outcome.set = SetIdentity{set.setName, set.description, set.backupTime, true};
  CBackupSetWriter writer(set, std::move(directories), target, capacity);
  // The listed files' records wait in temporary files until a disc's
  // catalog and companion are written.
  writer.SpoolIn(m_session.tempDir);
  if (m_options.writeCompanion) {
    StartCompanion(set);
    m_pCompanion->SpoolIn(m_session.tempDir);
    writer.AttachCompanion(m_pCompanion.get());
  }
  m_pWriter = &writer;
  FilesOutcome files = BackUpFiles(writer);
  uint32_t error = FinishSet(writer, files, outcome);
  m_pWriter = nullptr;
  bool verifyFailed = false;
  uint32_t verifyError = 0;
  if (m_doc.m_bVerify && error == 0 && !files.cancelled && !files.fatal) {
    verifyError = VerifySet();
    outcome.verified = static_cast<bool>(m_options.verify);
    verifyFailed = verifyError != 0;
    // A set that did not verify is not a backup to rely on: the run ends
    // with the verify's code, in the report and the result file too, and
    // the archive bits stay so that the next backup takes the files again.
    if (verifyFailed) error = verifyError;
  }
  m_work.clear();
  m_work.shrink_to_fit();
  // Only a run without errors counts as the backup that clears the archive
  // bits (the backup type decides which).
  if (error == 0) m_doc.ClearArchiveBits();
  EndRun(outcome, files, error);
  if (files.cancelled) error = kSetErrCancelled;
  outcome.error = error;
  outcome.cancelled = files.cancelled;
  outcome.fatal = files.fatal;
  outcome.skipped = files.skipped;
  ShowResult(outcome, verifyFailed, verifyError);
  return error;
}

uint32_t CBackupRun::Prepare(std::vector<CatalogDirectory>& directories) {
  m_work.assign(kBackupReadBlock, 0);
  m_pProgress = m_host.OpenProgress(kProgressTitle);
  if (!m_pProgress) return pelk32::kErrOutOfMemory;
  // The recorder decides the set's layout (a backup file or a raw data area)
  // and the packet size its named files are written in.
  const uint16_t baseModel = m_drive.GetBaseModel();
  m_bDataFormat2 = pelk32::RecorderDataFormat(baseModel) == 2;
  m_nPacketSize = pelk32::RecorderPacketSize(baseModel);
  directories.reserve(m_doc.m_dirList.GetCount());
  for (const auto& d : m_doc.m_dirList) directories.push_back(CatalogDirectoryOf(*d));
  return 0;
}

uint32_t CBackupRun::FirstDiscCapacity(uint32_t& capacity) {
  uint32_t freeBlocks = 0;
  if (uint32_t rc = m_drive.GetDiscFreeBlocks(freeBlocks)) return rc;
  capacity = DiscCapacity(freeBlocks, m_nPacketSize);
  if (capacity == 0) return pelk32::kErrInsufficientSpace;
  return 0;
}

uint32_t CBackupRun::OpenFirstDisc(CSessionTarget& target) {
  uint8_t speed = 0;
  if (uint32_t rc = m_drive.GetMaxWriteSpeed(1, speed)) return rc;
  // A packet-written mode 1 session at the recorder's fastest speed, its
  // earlier sessions imported so that the disc keeps showing them.
  m_session.sessionKind = orvo32::kSessionMode1;
  m_session.volumeId = m_doc.m_strMediaName;
  m_session.testWrite = false;
  m_session.writeSpeed = speed;
  m_session.writeMethod = orvo32::kWriteVariablePackets;
  m_session.newTree = true;
  m_session.importPrevious = true;
  m_session.fileSystemType = orvo32::kFsShortNamesJoliet;
  m_session.tempDir = m_options.tempDirectory.empty() ? platform::CSettings::Instance().TempDirectory()
                                                      : m_options.tempDirectory;
  m_session.bootable = false;
  m_session.packetLimit = static_cast<uint8_t>(m_nPacketSize);
  if (uint32_t rc = m_iso.OpenSession(&m_drive, m_session)) return rc;
  m_strBackupName = m_doc.m_strBackupFileName;
  // The backup file (or the data area) is created; a disc that refuses it
  // still gets its session closed.
  if (uint32_t rc = target.OpenFirstDisc()) {
    m_iso.CloseSession({.eject = true, .writeFileSystem = true});
    return rc;
  }
  m_doc.m_strLastBackupName = m_strBackupName;
  return 0;
}

void CBackupRun::WriteReportHead(BackupRunOutcome& outcome) {
  const std::string jobPath = m_doc.m_strPathName.empty() ? m_doc.m_strTitle : m_doc.m_strPathName;
  m_report.StartReport(jobPath, outcome.reportPath, kJobBackup, m_bDataFormat2);
  m_report.WriteJobStarted(outcome.startedText, kJobBackup);
  const pelk32::DRIVE_INFO& info = m_drive.Info();
  m_report.WriteBackupTarget(true, static_cast<char>(m_drive.GetDriveLetter() ? m_drive.GetDriveLetter() : ' '),
                             info.name, info.revision, info.hostAdapter, info.target, info.lun);
  m_report.WriteCompressionLevel(m_doc.m_nCompression);
}

SetInfo CBackupRun::MakeSetInfo() const {
  // The set is stamped in UTC with the zone's bias beside it; the
  // description shows the local time.
  const int64_t now = platform::NowUnixSeconds();
  SetInfo set;
  set.setName = m_strBackupName;
  platform::LocalTime local;
  if (!platform::ToLocalTime(now, local)) local = {};
  set.description = MakeSetDescription(m_strBackupName, local);
  set.compressionLevel = static_cast<uint16_t>(m_doc.m_nCompression);
  set.backupTime = PackUtcTime(now);
  set.timeZoneBias = platform::TimeZoneBiasMinutes(now);
  set.dataFormat2 = m_bDataFormat2;
  return set;
}

CBackupRun::FilesOutcome CBackupRun::BackUpFiles(CBackupSetWriter& writer) {
  // The next small files are compressed ahead on worker threads when more
  // than one thread is allowed.
  if (m_doc.m_nCompression != kCompressionNone && m_options.compressThreads > 1)
    m_pAhead = CompressFilesAhead(m_doc.m_fileList, m_doc.m_nCompression, m_options.compressThreads);
  ShowCounts(true);
  UpdateProgress();
  FilesOutcome files;
  files.skipped = ReportScanSkips();
  for (std::size_t i = 0; i < m_doc.m_fileList.GetCount() && !files.cancelled && !files.fatal; ++i) {
    // The file as a node for this file's steps; the set keeps what the run
    // learns of it (its marks, later its location), in its row, which is
    // changed only once a worker compressing the file ahead is done with it.
    CFileSet& set = m_doc.m_fileList;
    CFileNode node = set.Node(i);
    const std::size_t before = writer.FileCount();
    FileResult result;
    std::unique_ptr<CompressedAhead> ahead = m_pAhead ? m_pAhead->Take(i) : nullptr;
    set.SetDone(i, false);
    set.SetListed(i, false);
    BackUpFile(node, writer, result, ahead.get());
    writer.EndFile(result.complete);
    files.reached = i + 1;
    // A file the writer lists is marked backed up when it is complete.
    if (writer.FileCount() > before) {
      set.SetListed(i, true);
      set.SetDone(i, result.complete);
    }
    if (result.complete) ++m_nFilesDone;
    files.skipped |= result.skipped;
    files.cancelled |= result.cancelled;
    if (result.fatal) {
      files.fatal = true;
      files.fatalCode = result.code;
      if (writer.EndedAtDiscLimit()) ReportNotInSet(i);
    }
    if (!files.cancelled && !files.fatal) {
      if (!UpdateProgress()) files.cancelled = true;
      ShowCounts(false);
    }
  }
  ShowCounts(true);
  m_pAhead.reset();
  if (!m_bContinue) files.cancelled = true;
  return files;
}

uint32_t CBackupRun::FinishSet(CBackupSetWriter& writer, const FilesOutcome& files, BackupRunOutcome& outcome) {
  uint32_t error = 0;
  ShowLine(kLineFiles, files.cancelled ? kUserCancelledText : kClosingText);
  // The last disc gets the catalog and the end of its session.
  const uint32_t finishRc = writer.Finish();
  m_doc.m_strLastBackupName = m_strBackupName;  // what the verify and the catalog file look for
  // A set that reached its last possible disc was ended there, complete.
  const bool catalogWritten = finishRc == 0 || writer.EndedAtDiscLimit();
  if (finishRc != 0 && !(finishRc == kSetErrCancelled && !m_bContinue)) error = finishRc;
  // A disc change that failed after its session was opened leaves it open.
  if (m_iso.IsSessionOpen()) {
    const uint32_t rc = m_iso.CloseSession({.eject = true, .writeFileSystem = true});
    if (error == 0) error = rc;
  }
  RecordLocations(writer, files.reached);
  if (catalogWritten) ReportCatalog(writer, files.reached, outcome);
  // The marks were the run's own.
  for (std::size_t i = 0; i < files.reached; ++i) m_doc.m_fileList.SetListed(i, false);
  if (files.fatal) error = files.fatalCode;
  outcome.filesDone = m_nFilesDone;
  outcome.discs = writer.DiscNumber();
  outcome.backupFileName = m_strBackupName;
  return error;
}

// The k-th listed file of the set is the writer's k-th: the writer appends
// one entry per file it keeps, and the run marks a file exactly when the
// writer's list grew.
void CBackupRun::RecordLocations(const CBackupSetWriter& writer, std::size_t reached) {
  CFileSet& set = m_doc.m_fileList;
  std::size_t i = 0;
  auto nextListed = [&] {
    while (i < reached && !set.Listed(i)) ++i;
    return i < reached;
  };
  writer.ForEachFile([&](const CatalogFile& f) {
    if (!nextListed()) return false;
    set.SetLocation(i, f.discNumber, f.partNumber, static_cast<uint32_t>(f.dataOffset), f.storedBytes,
                    f.totalStoredBytes);
    ++i;
    return true;
  });
}

void CBackupRun::ReportCatalog(const CBackupSetWriter& writer, std::size_t reached, BackupRunOutcome& outcome) {
  writer.ForEachFile([&](const CatalogFile& f) {
    ++outcome.filesDone;
    outcome.bytesBefore += f.originalSize;
    outcome.bytesAfter += f.totalStoredBytes != 0 ? f.totalStoredBytes : f.storedBytes;
    return true;
  });
  if (m_doc.m_nReportBackup == 1) {
    std::string previousFolder;
    const CFileSet& set = m_doc.m_fileList;
    for (std::size_t i = 0; i < reached; ++i) {
      if (!set.Listed(i)) continue;
      const std::string path = set.Path(i);
      m_report.WriteFileLine(path, static_cast<uint32_t>(set.Size(i)), set.WriteTime(i), previousFolder);
      const std::size_t cut = path.find_last_of('\\');
      previousFolder = cut == std::string::npos ? std::string() : path.substr(0, cut);
    }
  }
  m_report.WriteBackupTotals(outcome.bytesAfter, outcome.bytesBefore, outcome.filesDone);
  m_report.WriteRegistry(kJobBackup, m_doc.m_bBackupRegistry != 0);
}

uint32_t CBackupRun::VerifySet() {
  m_pProgress.reset();
  if (m_options.verify) return m_options.verify();
  m_host.Show(kVerifyMissingText, platform::MessageButtons::kOk, platform::MessageIcon::kInformation);
  return 0;
}

void CBackupRun::EndRun(BackupRunOutcome& outcome, const FilesOutcome& files, uint32_t error) {
  // The report's end, the result file the scheduler and the catalog read,
  // then the scheduler's notice.
  m_report.WriteOperationResult(kJobBackup, outcome.resultText, files.fatal, files.cancelled, files.skipped, error);
  m_report.WriteJobEnded(outcome.endedText, kJobBackup);
  m_report.EndReport();
  outcome.notes = m_report.Notes();
  BackupResult result{m_doc.m_strPathName, outcome.reportPath, outcome.startedText, outcome.endedText,
                      outcome.resultText};
  const std::string programDir = m_options.programDirectory.empty()
                                     ? platform::CSettings::Instance().ProgramDirectory()
                                     : m_options.programDirectory;
  WriteResultFile(programDir, result);
  m_pProgress.reset();
  if (m_options.notifyScheduler) m_options.notifyScheduler();
  else NotifySchedulerOfResult();
}

bool CHostFolders::HostPath(const CFileNode& node, std::string& host, bool& onDisc) {
  // A name the conversion would refuse is converted whole, and refused.
  const std::string& path = node.m_strPath;
  const std::size_t cut = path.find_last_of('\\');
  if (cut == std::string::npos || path.compare(cut + 1, std::string::npos, node.m_strName) != 0 ||
      !platform::IsSystemName(node.m_strName)) {
    onDisc = path.size() >= 2 && path[1] == ':' && platform::IsCdDriveLetter(path[0]);
    return !onDisc && platform::SystemToHostPath(path, host);
  }
  if (m_folder.size() != cut + 1 || path.compare(0, cut + 1, m_folder) != 0) {
    m_folder.clear();
    m_folderOnDisc = path.size() >= 2 && path[1] == ':' && platform::IsCdDriveLetter(path[0]);
    if (!m_folderOnDisc && !platform::SystemToHostPath(std::string_view(path).substr(0, cut + 1), m_hostFolder)) {
      onDisc = false;
      return false;
    }
    m_folder.assign(path, 0, cut + 1);
  }
  onDisc = m_folderOnDisc;
  if (onDisc) return false;
  host = m_hostFolder;
  if (host.empty() || host.back() != '/') host += '/';
  host += node.m_strName;
  return true;
}

void CBackupRun::StartCompanion(const SetInfo& set) {
  m_pCompanion = std::make_unique<CCompanionWriter>(set.setName, set.backupTime, m_doc.m_nCompression == kCompressionNone);
  for (const auto& d : m_doc.m_dirList) {
    const CatalogDirectory entry = CatalogDirectoryOf(*d);
    std::string host;
    platform::PosixMetadata meta;
    if (platform::SystemToHostPath(entry.path, host) && platform::ReadPosixMetadata(host, meta) == 0)
      m_pCompanion->AddDirectory(entry.path, meta);
  }
  // Links to folders are not followed by the scan; the companion keeps them
  // as links.
  for (const auto& s : m_doc.m_scanSkipped) {
    std::string system;
    platform::PosixMetadata meta;
    if (platform::IsLinkToFolder(s.hostPath) && platform::HostToSystemPath(s.hostPath, system) &&
        platform::ReadPosixMetadata(s.hostPath, meta) == 0) {
      m_pCompanion->AddFolderLink(system, meta);
    }
  }
}

void CBackupRun::ReportNotInSet(std::size_t from) {
  m_report.WriteString(kDiscLimitText + std::string("\n"));
  for (std::size_t i = from; i < m_doc.m_fileList.GetCount(); ++i)
    m_report.WriteSkipped(m_doc.m_fileList.Path(i), "not in the set, which ends on disc 255");
}

bool CBackupRun::ReportScanSkips() {
  // A link to a folder stays a skipped entry even where the companion file
  // keeps the link: the folder's contents are not in the set, and readers
  // without the companion file do not see the link at all.
  for (const platform::SkippedEntry& s : m_doc.m_scanSkipped) m_report.WriteSkipped(s.hostPath, s.reason);
  return !m_doc.m_scanSkipped.empty();
}

void CBackupRun::ShowResult(BackupRunOutcome& outcome, bool verifyFailed, uint32_t verifyError) {
  platform::MessageRequest request;
  request.caption = kResultCaption;
  request.buttons = platform::MessageButtons::kOk;
  if (outcome.cancelled) {
    request.text = kUserCancelledText;
    request.icon = platform::MessageIcon::kWarning;
  } else if (outcome.error == kSetErrTooManyDiscs) {
    request.text = std::string("Backup with error(s).\n") + (kDiscLimitText + 1);
    request.icon = platform::MessageIcon::kError;
  } else if (outcome.error != 0 && !verifyFailed) {
    std::string message;
    const auto kind = pelk32::GetErrorMessage(outcome.error, message);
    request.text = "Backup with error(s).\n" + message;
    request.icon = kind == pelk32::kKindError ? platform::MessageIcon::kError : platform::MessageIcon::kWarning;
    if (outcome.error == pelk32::kErrMedium || outcome.error == pelk32::kErrIllegalRequest) {
      pelk32::MMC_DISC_TOC_INFO toc{};
      if (m_drive.GetDiscTocInfo(&toc) == 0 && (toc.discInfo[2] & 0x10) != 0)
        request.text += std::string("\n") + kFullEraseSuggestion;
    }
  } else if (verifyFailed) {
    // A verify that found differences outweighs skipped files.
    std::string message;
    pelk32::GetErrorMessage(verifyError, message);
    request.text = "Backup with error(s).\n" + message;
    request.icon = platform::MessageIcon::kError;
  } else if (outcome.skipped) {
    request.text = "Backup completed with skipped file(s).";
    request.icon = platform::MessageIcon::kWarning;
  } else {
    request.text = "Backup completed successfully.";
    request.icon = platform::MessageIcon::kInformation;
  }
  // The job asked for a verify that a failure kept from running.
  if (m_doc.m_bVerify && !outcome.verified && !outcome.cancelled) request.text += std::string("\n") + kVerifyNotRunText;
  outcome.message = request.text;
  if (m_options.showResult) m_host.ShowMessage(request);
}

uint32_t RunBackup(CTavo32Doc& doc, pelk32::CDrive* drive, platform::CHost& host, const BackupRunOptions& options,
                   BackupRunOutcome* outcome) {
  BackupRunOutcome local;
  BackupRunOutcome& out = outcome ? *outcome : local;
  out = {};
  if (drive == nullptr) {
    host.Show(kNoTargetText, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
    out.error = pelk32::kErrNoRecorder;
    return out.error;
  }
  CBackupRun run(doc, *drive, host, options);
  const uint32_t rc = run.Run(out);
  out.error = rc;
  if (rc != 0 && out.reportPath.empty()) {
    // The run ended before its report began (no room, no session): the
    // code is the whole outcome.
    out.message = pelk32::FormatRunError(rc, false);
    if (options.showResult) pelk32::ShowErrorCode(host, rc, false);
  }
  return rc;
}

}  // namespace tavo32
