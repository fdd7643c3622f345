// The drive image restore: the checks of the Restore page (every refusal
// before anything is written), then the run with the target locked for its
// whole length: the plan of every cluster, the FATs cleared in every copy,
// the boot data through the physical-sector library, the tree and its
// files, the FAT32 information sector, and the job report.
#include "image_restore_walk.h"

#include "pelk32/errors.h"
#include "platform/block_device.h"
#include "tavo32/job_report.h"

#include <cctype>

namespace tavo32 {
namespace {

constexpr const char* kNoImageText = "Please select a Deviv Evidu backup file.";
constexpr const char* kActiveDriveText =
    "You can not restore to the active drive in which the Windows resides!\nIf you need to restore to that drive, "
    "please use the Command-Line Restore program in DOS mode.";
constexpr const char* kImageOnTargetText =
    "The target disk contains the source Deviv Evidu backup file!\nPlease select another target disk.";
constexpr const char* kOpenFailedText = "Failed to open file.";
constexpr const char* kGeometryText = "Failed to get disk geometry information.";
constexpr const char* kNoSpaceText = "Insufficient disk space in the target drive.";
constexpr const char* kBootableText = "Cannot make bootable partition from FAT16 to FAT32.";
constexpr const char* kConvertText = "Cannot convert from FAT32 to FAT16.";
constexpr const char* kLastQuestion = "All current data on this drive will be lost!\nAre you sure that you want to proceed?";

// The records a restore relies on beyond what the reader checks: the code
// blocks and the boot indicator it would write through to the disk.
const char* BootDataFault(const ImageVolumeRecord& v) {
  // Gives null when the boot data can be used, otherwise the reason shown to the user in brackets.
  if (v.bootIndicator != 0x00 && v.bootIndicator != 0x80 && v.bootIndicator != kBootIndicatorUnknown)
    return "the boot indicator is neither 00h, 80h nor FFh";
  // With an unknown indicator WriteBootData writes nothing, so the lengths do not matter.
  if (v.bootIndicator == kBootIndicatorUnknown) return nullptr;
  if (v.mbrWriteBytes != kMasterBootCodeBytes || v.mbrStoredBytes != kMasterBootCodeBytes)
    return "the master boot code is not 446 bytes";
  // Written at offset 62, 448 bytes end at 510; at offset 90, 418 bytes end at 508. Neither
  // reaches the signature in the sector's last two bytes.
  if (v.bootCodeBytes != (v.fileSystemType == 1 ? 448 : 418)) return "the boot code does not fit the volume's type";
  return nullptr;
}

// One restore, checked and then run on the same object. Run depends on Check having returned 0:
// Check opens the image and the volume, reads the target's layout and leaves the first disc in
// hand.
class CImageRestore {
 public:
  CImageRestore(const ImageRestoreRequest& r, platform::CHost& host)
      : m_request(r), m_host(host), m_source(r.imagePath, host), m_volume(r.targetDrive), m_report(r.programDirectory) {}

  // The refusals in their order; with `ask` the questions too.
  uint32_t Check(bool ask) {
    // The first three refusals need only the request, so they come before the image or the target
    // is opened.
    if (m_request.imagePath.empty()) return Refuse(kNoImageText, kImageErrOpen);
    if (IsSystemDrive(m_request.targetDrive)) return Refuse(kActiveDriveText, kImageErrOpen);
    if (ImageOnTarget()) return Refuse(kImageOnTargetText, kImageErrOpen);
    std::string why;
    uint32_t opened = m_source.OpenCurrent(&why);
    // A disc drive whose tray holds no disc of the image: the first disc is asked for.
    if (opened == kImageErrOpen && m_source.CdLetter() != 0) {
      // Only a failed open leads here; a disc whose image opens but does not read is refused
      // below. A cancel returns without a further message box.
      opened = m_source.AskForDisc(1);
      if (opened == kImageErrCancelled) return opened;
    }
    if (opened == kImageErrOpen) return Refuse(kOpenFailedText, kImageErrOpen);
    if (opened) return Refuse(std::string(kInvalidImageText) + (why.empty() ? "" : "\n(" + why + ")"), opened);
    if (const char* fault = BootDataFault(m_source.Contents().volume))
      return Refuse(std::string(kInvalidImageText) + "\n(" + fault + ")", kErrInvalidImage);
    m_volume.Open();
    // From here on m_layout describes the target, and the later checks and the whole run use it.
    if (!m_volume.m_bValid || ReadLayout(m_volume, m_layout) != 0) return Refuse(kGeometryText, kErrDiskGeometry);
    const ImageVolumeRecord& v = m_source.Contents().volume;
    // A first rough test, by file bytes alone; directories and part-filled clusters are counted by
    // the plan. The first comparison keeps the unsigned subtraction from wrapping. The data area
    // must be larger than the files: an equal size is refused.
    if (m_volume.m_nTotalBytes <= m_layout.dataStart || m_volume.m_nTotalBytes - m_layout.dataStart <= v.fileBytes)
      if (v.fileBytes != 0) return Refuse(kNoSpaceText, kImageErrNoSpace);
    // The volume boot code is not written across file-system types, so an active FAT16 image has
    // nothing to start from on FAT32. With an indicator of 00h the conversion goes ahead.
    if (v.fileSystemType == kFat16 && m_layout.fatType == kFat32 && v.bootIndicator == 0x80)
      return Refuse(kBootableText, kImageErrConversion);
    if (v.fileSystemType == kFat32 && m_layout.fatType == kFat16) return Refuse(kConvertText, kImageErrConversion);
    // The path may hold a later disc, but the walk and the boot data come from the first disc's
    // records.
    if (m_source.Contents().end.discNumber != 1)
      if (uint32_t rc = m_source.AskForDisc(1)) return rc == kImageErrCancelled ? rc : Refuse(kInvalidImageText, rc);
    // Asked last, once nothing else stands in the way, with No as the default. RunImageRestore
    // passes false, so a caller that wants the question must use CheckImage first.
    if (ask && m_host.Show(kLastQuestion, platform::MessageButtons::kYesNo, platform::MessageIcon::kWarning,
                           platform::MessageAnswer::kNo) != platform::MessageAnswer::kYes)
      return kImageErrCancelled;
    return 0;
  }

  // Puts the job report around the locked run. The report is closed on failure too; the totals are
  // written only on success, and the walk's reason only for an invalid image.
  uint32_t Run(ImageRunOutcome& outcome) {
    m_report.StartReport(m_request.imagePath, outcome.reportPath, kJobImageRestore, m_source.Contents().LinkMode());
    std::string started;
    m_report.WriteJobStarted(started, kJobImageRestore);
    const ImageVolumeRecord& v = m_source.FirstDisc().volume;
    m_report.WriteSourceVolume(v.driveNumber, v.fileSystemType, v.volumeSerial, v.usedBytes, v.freeBytes);
    m_report.WriteTargetVolume(static_cast<int>(m_request.targetDrive), m_layout.fatType, m_layout.serial,
                               m_volume.m_nTotalBytes);
    const uint32_t rc = RunLocked(outcome);
    if (rc == 0) m_report.WriteRestoreTotals(outcome.fileBytes, outcome.files);
    if (rc == kErrInvalidImage) m_report.WriteString("\t" + std::string(kInvalidImageText) + " (" + m_strWhy + ")\n");
    std::string result, ended;
    m_report.WriteOperationResult(kJobImageRestore, result, false, rc == kImageErrCancelled, false, rc);
    m_report.WriteJobEnded(ended, kJobImageRestore);
    m_report.EndReport();
    outcome.discs = m_source.DiscsRead();
    return rc;
  }

  const std::string& Why() const { return m_strWhy; }

 private:
  // Shows the text and hands the code back, so that a check can refuse in a single return.
  uint32_t Refuse(const std::string& text, uint32_t code) {
    m_host.Show(text, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
    return code;
  }

  // Compares drive letters first, with drive 1 as A, so that drive 3 gives 'A' + 3 - 1 = 'C'. Then
  // it asks whether the target volume holds the host path, which also catches an image reached by
  // a mapped or plain path.
  bool ImageOnTarget() const {
    const std::string& p = m_request.imagePath;
    if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
        std::toupper(static_cast<unsigned char>(p[0])) == 'A' + static_cast<int>(m_request.targetDrive) - 1)
      return true;
    const std::string host = m_source.HostPath();
    return !host.empty() && platform::VolumeHoldsHostPath(m_request.targetDrive, host);
  }

  // The order matters: plan, cleared FATs, reserved entries, boot data, tree, FAT flush and
  // information sector, then the unlock. The write pass repeats the plan's walk with the same
  // object.
  uint32_t RunLocked(ImageRunOutcome& outcome) {
    CVolumeLock lock(m_request.targetDrive);
    if (uint32_t rc = lock.Lock()) return rc;
    CImageProgress progress(m_host, kImageRestoreTitle);
    // A partition that is not found does not stop the restore; it only leaves out the boot writes.
    m_bPartition = LocatePartition(m_layout.serial, m_partition);
    CFatWriter fat(m_volume, m_layout, m_volume.m_devParams.numberOfFats);
    CRestoreWalk walk(m_source, {&m_volume, &m_layout, &fat}, progress);
    // The plan: nothing is written when the tree does not hold together or
    // does not fit.
    if (uint32_t rc = walk.Run(false)) return m_strWhy = walk.Why(), rc;
    // From this step on the target's old contents are being overwritten, and a later error or
    // cancel does not bring them back.
    progress.Status("Initializing FAT Tables...");
    if (uint32_t rc = fat.Clear(progress)) return rc;
    const bool fat16 = m_layout.fatType == kFat16;
    // Entries 0 and 1 stand for no cluster; FAT keeps the media byte F8h and an end mark there.
    // They must come after Clear, which would wipe them.
    if (uint32_t rc = fat.Set(0, fat16 ? 0xFFF8 : 0x0FFFFFF8)) return rc;
    if (uint32_t rc = fat.Set(1, fat16 ? 0xFFFF : 0x0FFFFFFF)) return rc;
    if (!fat16)
      if (uint32_t rc = fat.Set(m_layout.rootCluster, 0x0FFFFFFF)) return rc;
    // A failed boot write ends the run before any directory or file is written.
    if (uint32_t rc = WriteBootData()) return rc;
    progress.Update(0, m_source.FirstDisc().volume.fileBytes);
    uint32_t rc = walk.Run(true);
    // Flushed even when the walk failed, so that chains set so far reach the disk. The walk's
    // error goes before the flush's.
    const uint32_t flushed = fat.Flush();
    if (rc == 0) rc = flushed;
    if (rc == 0 && !fat16) {
      // ClustersUsed takes in the root cluster. With 1000 clusters and 300 used, 700 are free; the
      // minimum keeps the result from going below zero.
      const uint32_t free = m_layout.clusterCount - std::min(m_layout.clusterCount, walk.ClustersUsed());
      const uint32_t last = walk.LastCluster();
      // Cluster numbers start at 2, so 1000 clusters end at 1001. A last cluster of 1000 gives the
      // hint 1001; after 1001 none is left and FFFFFFFFh says the hint is unknown.
      rc = UpdateFat32Information(m_volume, free, last + 1 <= m_layout.clusterCount + 1 ? last + 1 : 0xFFFFFFFFu);
    }
    if (rc == kErrInvalidImage) m_strWhy = walk.Why();
    outcome.files = walk.Files();
    outcome.fileBytes = walk.Bytes();
    const uint32_t unlocked = lock.Unlock();
    // An unlock failure is reported only when the restore itself succeeded.
    return rc ? rc : unlocked;
  }

  // The master boot code, the boot indicator and (same file-system type
  // only) the volume boot code, when the image has them and the target's
  // partition is found.
  uint32_t WriteBootData() {
    const ImageContents& c = m_source.FirstDisc();
    // Having no boot data, or no partition to put it in, counts as success.
    if (c.volume.bootIndicator == kBootIndicatorUnknown || !m_bPartition) return 0;
    rudo32::PHYS_SECTOR_REQUEST request{};
    if (!BuildSectorRequest(request, m_partition, 1) ||
        !rudo32::CallWritePhysicalSector(&request, c.masterBootCode.data(), kMasterBootCodeBytes))
      return kImageErrBootWrite;
    const uint8_t indicator = c.volume.bootIndicator;
    // One byte is written, so the rest of the partition's table entry stays as it is.
    if (!BuildSectorRequest(request, m_partition, 2) || !rudo32::CallWritePhysicalSector(&request, &indicator, 1))
      return kImageErrBootWrite;
    // Boot code fits one file-system type only, so the image's type and the type in the
    // partition's record must both match the target's. The master boot code and the indicator are
    // already written by now.
    if (c.volume.fileSystemType != m_layout.fatType || m_partition.fileSystemType != m_layout.fatType) return 0;
    if (!BuildSectorRequest(request, m_partition, 3) ||
        !rudo32::CallWritePhysicalSector(&request, c.bootCode.data(), c.volume.bootCodeBytes))
      return kImageErrBootWrite;
    return 0;
  }

  // Held by reference: the caller's request must outlive this object.
  const ImageRestoreRequest& m_request;
  platform::CHost& m_host;
  CImageSource m_source;
  platform::CVolumeAccess m_volume;
  FatLayout m_layout;
  PartitionInfo m_partition;
  bool m_bPartition = false;
  CJobReport m_report;
  std::string m_strWhy;
};

// Comes after refusals too, so the user sees the refusal's own box and then this one. The text is
// also kept in the outcome for the caller.
void ShowOutcome(platform::CHost& host, ImageRunOutcome& o, const std::string& why) {
  platform::MessageIcon icon = platform::MessageIcon::kInformation;
  if (o.error == 0) {
    o.message = "Restore completed successfully.";
  } else if (o.error == kImageErrCancelled) {
    o.message = "User cancelled.";
    icon = platform::MessageIcon::kWarning;
  } else {
    std::string text = ImageErrorText(o.error);
    if (o.error == kErrInvalidImage) text = std::string(kInvalidImageText) + (why.empty() ? "" : " (" + why + ")");
    if (o.error == kImageErrNoSpace) text = kNoSpaceText;
    o.message = "Restore with error(s).\n" + text;
    icon = platform::MessageIcon::kError;
  }
  platform::MessageRequest r;
  r.text = o.message;
  r.caption = "Operation Finished";
  r.icon = icon;
  host.ShowMessage(r);
}

}  // namespace

// Works on an object of its own, so nothing it opened carries over; RunImageRestore goes through
// the refusals again.
uint32_t CheckImage(const ImageRestoreRequest& request, platform::CHost& host) {
  CImageRestore restore(request, host);
  return restore.Check(true);
}

uint32_t RunImageRestore(const ImageRestoreRequest& request, platform::CHost& host, ImageRunOutcome* outcome) {
  ImageRunOutcome local;
  ImageRunOutcome& o = outcome ? *outcome : local;
  // Clears the caller's outcome first; nothing put there before the call survives.
  o = {};
  CImageRestore restore(request, host);
  o.error = restore.Check(false);
  if (o.error == 0) o.error = restore.Run(o);
  ShowOutcome(host, o, restore.Why());
  return o.error;
}

}  // namespace tavo32
