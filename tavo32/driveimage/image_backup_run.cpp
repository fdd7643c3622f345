// The drive image backup run: the checks of the Backup page, the source
// volume locked for the run, the checking pass over every directory chain
// before any image byte is written, then the copying pass that stores
// every file (raw or imploded) into a disk file or onto discs, and the job
// report.
#include "image_runs_impl.h"

#include "pelk32/errors.h"
#include "pelk32/recorder_format.h"
#include "platform/block_device.h"
#include "platform/clock.h"
#include "platform/drive_map.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/volume_access.h"
#include "tavo32/backup_run.h"
#include "tavo32/backup_set_writer.h"
#include "tavo32/job_report.h"
#include "tavo32/partition.h"

#include <filesystem>
#include <fstream>

namespace tavo32 {
namespace {

constexpr const char* kActiveDriveQuestion =
    "WARNING:  You are backing up an active drive!\nIt may cause file corruption!!!.\nPlease close all other "
    "running applications and do not perform any task during backup.\nAre you sure you want to continue?";
constexpr const char* kInvalidNameText =
    "The backup file name is invalid. It is zero length or exceeding maximum of 64 characters.";
constexpr const char* kBadCharactersText = kImageNameCharactersText;
constexpr const char* kOnSourceText = kImageOnSourceText;
// Applies to disc targets; the path of a disk file is checked for being empty, not for length.
constexpr std::size_t kMaxImageName = 64;

// The image file of a disk-file target, written beside its name and put in
// place only when complete.
class CDiskFileSink final : public IImageSink {
 public:
  explicit CDiskFileSink(std::ofstream& out) : m_out(out) {}
  // A stream that has failed stays failed, so later calls report the error too. Success here may
  // mean that the data is still buffered, which is why BackupToFile flushes and tests the stream
  // again.
  uint32_t WriteFile(const uint8_t* data, std::size_t size) override {
    m_out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return m_out ? 0 : static_cast<uint32_t>(pelk32::kErrWriteFile);
  }

 private:
  std::ofstream& m_out;
};

class CImageBackupRun {
 public:
  CImageBackupRun(const ImageBackupRequest& r, platform::CHost& host)
      : m_request(r), m_host(host), m_report(r.programDirectory), m_volume(r.sourceDrive) {}

  // The volume, layout and lock checks and the user's refusal return before StartReport, so these
  // outcomes leave no job report.
  uint32_t Run(ImageRunOutcome& outcome) {
    m_volume.Open();
    if (!m_volume.m_bValid) return kErrDiskGeometry;
    if (uint32_t rc = ReadLayout(m_volume, m_layout)) return rc;
    if (IsSystemDrive(m_request.sourceDrive) &&
        m_host.Show(kActiveDriveQuestion, platform::MessageButtons::kYesNo, platform::MessageIcon::kWarning,
                    platform::MessageAnswer::kNo) != platform::MessageAnswer::kYes)
      return kImageErrCancelled;
    // Taken after the question, so the volume is not held locked while the user decides.
    CVolumeLock lock(m_request.sourceDrive);
    if (uint32_t rc = lock.Lock()) return rc;
    m_pProgress = std::make_unique<CImageProgress>(m_host, kImageBackupTitle);
    // The result is stored instead of returned so that a failed backup still reaches the unlock
    // below.
    uint32_t rc = m_request.toDisc ? BackupToDisc(outcome) : BackupToFile(outcome);
    const uint32_t unlock = lock.Unlock();
    // An unlock error counts when the backup itself succeeded; otherwise the earlier error is the
    // one to show.
    if (rc == 0) rc = unlock;
    return rc;
  }

 private:
  // Needs an open volume and a filled layout, because the source's type, serial number and byte
  // counts go into the report at once.
  void StartReport(bool linkMode, ImageRunOutcome& outcome) {
    std::string started;
    m_report.StartReport(m_request.imagePath, outcome.reportPath, kJobImageBackup, linkMode);
    m_report.WriteJobStarted(started, kJobImageBackup);
    m_report.WriteSourceVolume(static_cast<int>(m_request.sourceDrive), m_layout.fatType, m_layout.serial,
                               m_volume.m_nUsedBytes, m_volume.m_nFreeBytes);
  }

  // "Skipped" is reported for a run without error that left something out. It reads
  // outcome.leftOut, so Finish has to store that count first.
  void EndReport(uint32_t code, ImageRunOutcome& outcome) {
    std::string result, ended;
    const bool skipped = code == 0 && outcome.leftOut != 0;
    m_report.WriteOperationResult(kJobImageBackup, result, false, code == kImageErrCancelled, skipped, code);
    m_report.WriteJobEnded(ended, kJobImageBackup);
    m_report.EndReport();
  }

  // The options of the stored data and the description of the image.
  ImageWriteOptions WriteOptions(const std::string& shownPath) const {
    ImageWriteOptions o;
    o.compressionLevel = static_cast<uint16_t>(m_request.compression);
    // The time is taken once, so the packed backup time and the description text name the same
    // moment.
    const int64_t now = platform::NowUnixSeconds();
    o.backupTime = PackUtcTime(now);
    platform::LocalTime local;
    platform::ToLocalTime(now, local);
    o.description = MakeImageDescription(shownPath, local);
    return o;
  }

  // The checking pass: every directory chain followed and the compacted
  // tree built before anything of the image is written.
  uint32_t ScanDirectory() {
    m_pProgress->Status("Integrity checking...");
    if (uint32_t rc = CompactVolume(m_volume, m_layout, m_compacted, m_work)) return rc;
    m_bPartition = LocatePartition(m_layout.serial, m_partition);
    for (const auto& path : m_compacted.leftOut) {
      m_report.WriteString("\tSkipped File: " + path + " - work file of the disc writer\n");
      ++m_nLeftOut;
    }
    return 0;
  }

  // The copying pass: every file in walk order, its ordinal its place in
  // the file table.
  uint32_t CopyDirectory(CImageWriter& writer, ImageRunOutcome& outcome) {
    CClusterSet clusters(m_layout);
    const uint64_t total = m_layout.usedClusters;
    uint64_t done = m_compacted.directoryClustersRead;
    m_pProgress->SetUnitBytes(m_layout.clusterBytes);
    writer.SetProgress([&](uint32_t) { return m_pProgress->Update(++done, total); });
    for (const auto& f : m_compacted.files) {
      if (uint32_t rc = StoreFile(writer, f, clusters)) return rc;
      ++outcome.files;
      outcome.fileBytes += f.size;
    }
    return m_pProgress->Update(total, total);
  }

  uint32_t StoreFile(CImageWriter& writer, const ImageFileEntry& file, CClusterSet& clusters) {
    m_pProgress->Status("File: " + file.path);
    if (uint32_t rc = writer.StoreFile(m_volume, m_layout, file, clusters)) return rc;
    const ImageFileRecord& r = writer.LastRecord();
    m_nStored += r.storedSize;
    if (r.kind == kImageDamagedFileKind) {
      // Its clusters gave fewer bytes than its size: stored as far as read.
      m_report.WriteReadError(file.path);
      ++m_nLeftOut;
    }
    return 0;
  }

  uint32_t WriteImage(IImageSink& sink, const std::string& shownPath, ImageRunOutcome& outcome) {
    const PartitionInfo* partition = m_bPartition ? &m_partition : nullptr;
    ImageWriteOptions options = WriteOptions(shownPath);
    options.threads = m_request.compressThreads ? m_request.compressThreads : DefaultCompressThreads();
    options.fileTablePath = m_work.fileTable;
    CImageWriter writer(sink, options, MakeVolumeRecord(m_volume, m_layout, m_compacted, partition), m_compacted,
                        partition);
    if (uint32_t rc = writer.Open()) return rc;
    writer.CompressAhead(m_volume, m_layout, m_compacted.files);
    if (uint32_t rc = CopyDirectory(writer, outcome)) return rc;
    m_report.WriteBackupTotals(m_nStored, m_compacted.fileBytes, static_cast<int64_t>(m_compacted.files.size()));
    return writer.Finish();
  }

  uint32_t BackupToFile(ImageRunOutcome& outcome) {
    StartReport(false, outcome);
    // The work files lie beside the image, never on the source volume.
    m_work = DiskFileWorkFiles(platform::AbsoluteHostPath(m_request.imagePath));
    uint32_t rc = RefuseFilesInTheWay();
    if (rc == 0) rc = ScanDirectory();
    const std::string temporary = m_request.imagePath + ".part";
    if (rc == 0) {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      if (!out) rc = kImageErrOpen;
      if (rc == 0) {
        m_report.WriteBackupTarget(false, ' ', "", "", 0, 0, 0);
        m_report.WriteCompressionLevel(m_request.compression);
        CDiskFileSink sink(out);
        std::string shown;
        if (!platform::HostToSystemPath(platform::AbsoluteHostPath(m_request.imagePath), shown)) shown = m_request.imagePath;
        rc = WriteImage(sink, shown, outcome);
        out.flush();
        if (rc == 0 && !out) rc = pelk32::kErrWriteFile;
      }
    }
    std::error_code ec;
    if (rc == 0) std::filesystem::rename(temporary, m_request.imagePath, ec);
    if (rc == 0 && ec) rc = pelk32::kErrWriteFile;
    if (rc != 0) std::filesystem::remove(temporary, ec);
    outcome.discs = 0;
    Finish(rc, outcome);
    return rc;
  }

  uint32_t BackupToDisc(ImageRunOutcome& outcome) {
    pelk32::CDrive* drive = m_request.recorder;
    if (drive == nullptr) return kImageErrNoRecorder;
    DiscTargetSettings settings;
    const uint16_t baseModel = drive->GetBaseModel();
    settings.linkMode = pelk32::RecorderDataFormat(baseModel) == 2;
    settings.packetSize = pelk32::RecorderPacketSize(baseModel);
    auto& s = settings.session;
    s.sessionKind = orvo32::kSessionMode1;
    s.volumeId = m_request.mediaName;
    s.writeMethod = orvo32::kWriteVariablePackets;
    s.newTree = true;
    s.importPrevious = true;
    s.fileSystemType = orvo32::kFsShortNamesJoliet;
    s.tempDir = platform::CSettings::Instance().TempDirectory();
    s.packetLimit = static_cast<uint8_t>(settings.packetSize);
    StartReport(settings.linkMode, outcome);
    const std::string program =
        m_request.programDirectory.empty() ? platform::CSettings::Instance().ProgramDirectory() : m_request.programDirectory;
    m_work = DiscWorkFiles(program);
    uint32_t rc = platform::MakeFolders(std::filesystem::path(m_work.fileTable).parent_path().string()) ? 0 : kImageErrOpen;
    if (rc == 0) rc = ScanDirectory();
    CDiscImageSink sink(*drive, m_host, settings, m_request.imagePath);
    if (rc == 0) {
      m_pProgress->Status("Initializing...");
      m_pProgress->Update(0, m_layout.usedClusters);
      rc = sink.OpenFirstDisc();
    }
    if (rc == 0) {
      const pelk32::DRIVE_INFO& info = drive->Info();
      const char letter = drive->GetDriveLetter() ? static_cast<char>(drive->GetDriveLetter()) : ' ';
      m_report.WriteBackupTarget(true, letter, info.name, info.revision, info.hostAdapter, info.target, info.lun);
      m_report.WriteCompressionLevel(m_request.compression);
      rc = WriteImage(sink, m_request.imagePath, outcome);
      // The last disc's session is closed whatever happened on it.
      const uint32_t closed = sink.CloseLastDisc(*m_pProgress);
      if (rc == 0) rc = closed;
    }
    outcome.discs = sink.Discs();
    Finish(rc, outcome);
    return rc;
  }

  // The work files' names are fixed, and they lie in the image's folder,
  // where a file of that name may be the user's or another run's: the run
  // neither truncates nor removes a file it did not make.
  uint32_t RefuseFilesInTheWay() {
    for (const std::string& path : {m_work.fileTable, m_work.dirArea, m_work.fatArea}) {
      if (path.empty() || !platform::PathExists(path)) continue;
      m_host.Show(path + " is already in the image's folder (a file of yours, or the work file of another or an "
                         "unfinished run). Move or remove it, or choose another folder for the image.",
                  platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
      return kImageErrOpen;
    }
    return 0;
  }

  void Finish(uint32_t rc, ImageRunOutcome& outcome) {
    // The work files go on every way out (the file table's with its writer).
    m_compacted.dirArea.Clear();
    m_compacted.fatArea.Clear();
    outcome.storedBytes = m_nStored;
    outcome.leftOut = m_nLeftOut;
    EndReport(rc, outcome);
  }

  const ImageBackupRequest& m_request;
  platform::CHost& m_host;
  CJobReport m_report;
  platform::CVolumeAccess m_volume;
  FatLayout m_layout;
  CompactedVolume m_compacted;
  ImageWorkFiles m_work;
  PartitionInfo m_partition;
  // False until the scan has located the partition; m_partition has no meaning before that.
  bool m_bPartition = false;
  std::unique_ptr<CImageProgress> m_pProgress;
  uint64_t m_nStored = 0;
  // Counts both the work files omitted by the scan and the files stored with damage.
  uint32_t m_nLeftOut = 0;
};

bool HasBadCharacter(const std::string& name) { return ImageNameHasBadCharacter(name); }

// Returns the given code, so a check can show its message and leave in one statement.
uint32_t Refuse(platform::CHost& host, const std::string& text, uint32_t code) {
  host.Show(text, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
  return code;
}

// Also stores the text in the outcome, so the caller gets the message that was shown. Skipped
// files change the icon and text of a successful run but leave its error code at 0.
void ShowOutcome(platform::CHost& host, ImageRunOutcome& o) {
  platform::MessageIcon icon = platform::MessageIcon::kInformation;
  if (o.error == 0) {
    o.message = o.leftOut ? "Backup completed with skipped file(s)." : "Backup completed successfully.";
    if (o.leftOut) icon = platform::MessageIcon::kWarning;
  } else if (o.error == kImageErrCancelled) {
    o.message = "User cancelled.";
    icon = platform::MessageIcon::kWarning;
  } else {
    o.message = "Backup with error(s).\n" + ImageErrorText(o.error);
    icon = platform::MessageIcon::kError;
  }
  platform::MessageRequest r;
  r.text = o.message;
  r.caption = "Operation Finished";
  r.icon = icon;
  host.ShowMessage(r);
}

}  // namespace

uint32_t CheckImageBackup(const ImageBackupRequest& r, platform::CHost& host) {
  if (r.imagePath.empty() || (r.toDisc && r.imagePath.size() > kMaxImageName))
    return Refuse(host, kInvalidNameText, kImageErrOpen);
  if (r.toDisc) {
    if (HasBadCharacter(r.imagePath)) return Refuse(host, kBadCharactersText, kImageErrOpen);
    if (r.recorder == nullptr) return Refuse(host, ImageErrorText(kImageErrNoRecorder), kImageErrNoRecorder);
    uint32_t freeBlocks = 0;
    if (uint32_t rc = r.recorder->GetDiscFreeBlocks(freeBlocks)) return Refuse(host, ImageErrorText(rc), rc);
    if (DiscCapacity(freeBlocks, pelk32::RecorderPacketSize(r.recorder->GetBaseModel())) == 0)
      return Refuse(host, ImageErrorText(kImageErrNoSpace), kImageErrNoSpace);
    uint8_t speed = 0;
    if (uint32_t rc = r.recorder->GetMaxWriteSpeed(1, speed)) return Refuse(host, ImageErrorText(rc), rc);
    return 0;
  }
  if (ImageFileOnSource(r.sourceDrive, r.imagePath)) return Refuse(host, kOnSourceText, kImageErrOpen);
  return 0;
}

bool ImageNameHasBadCharacter(const std::string& name) {
  return name.find_first_of("\\/:*?\"<>|") != std::string::npos;
}

bool ImageFileOnSource(uint32_t sourceDrive, const std::string& hostPath) {
  // The image may not lie on the volume it images (nor be its file).
  if (platform::VolumeHoldsHostPath(sourceDrive, platform::AbsoluteHostPath(hostPath))) return true;
  std::string system;
  return platform::HostToSystemPath(platform::AbsoluteHostPath(hostPath), system) && system.size() >= 2 &&
         std::toupper(static_cast<unsigned char>(system[0])) == 'A' + static_cast<int>(sourceDrive) - 1;
}

// Does not call CheckImageBackup, so that is up to the caller. A null outcome is allowed: a local
// one takes its place, since the run and the closing message both need it. The outcome is reset
// first, so counts of an earlier run are not added to.
uint32_t RunImageBackup(const ImageBackupRequest& request, platform::CHost& host, ImageRunOutcome* outcome) {
  ImageRunOutcome local;
  ImageRunOutcome& o = outcome ? *outcome : local;
  o = {};
  CImageBackupRun run(request, host);
  o.error = run.Run(o);
  ShowOutcome(host, o);
  return o.error;
}

}  // namespace tavo32
