// The backup's Start sequence: checks, scan, media check, Ready to Backup,
// the run and the catalog file.
#include "tavo32/backup_start.h"

#include <algorithm>
#include <cctype>

#include "pelk32/drive.h"
#include "pelk32/errors.h"
#include "pelk32/recorder_format.h"
#include "pelk32/show_error.h"
#include "platform/aspi.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/settings.h"
#include "tavo32/catalog.h"
#include "tavo32/disc_refusal.h"
#include "tavo32/recorder_lock.h"
#include "tavo32/run_catalog.h"
#include "tavo32/job_document.h"
#include "tavo32/job_report.h"
#include "tavo32/number_text.h"
#include "tavo32/restore.h"

namespace tavo32 {
namespace {

constexpr const char* kScanTitle = "File search in progress...";
// A full blank at single speed takes about 74 minutes; the wait ends after 90.
constexpr uint32_t kEraseLimitMs = 90u * 60u * 1000u;

bool Erasable(const pelk32::MMC_DISC_TOC_INFO& toc) { return (toc.discInfo[2] & 0x10) != 0; }
// Disc status (disc-information byte 2, bits 0-1): 0 empty.
bool HoldsData(const pelk32::MMC_DISC_TOC_INFO& toc) { return (toc.discInfo[2] & 0x03) != 0; }

std::string ReadyText(uint32_t files, uint64_t bytes, uint32_t media) {
  return "Ready to Backup\nTotal file(s): " + std::to_string(files) + "\nTotal file size: " + SizeText(bytes) +
         "\nEstimated number of blank media needed: " + std::to_string(media);
}

// The erase flow: the warning (Cancel ends the Start), then the erase.
bool EraseFlow(pelk32::CDrive& drive, platform::CHost& host) {
  platform::MessageRequest warning;
  warning.text = kOverwriteWarningText;
  warning.buttons = platform::MessageButtons::kOkCancel;
  warning.icon = platform::MessageIcon::kWarning;
  warning.defaultAnswer = platform::MessageAnswer::kOk;  // the countdown overwrites by itself
  if (host.ShowMessage(warning) != platform::MessageAnswer::kOk) return false;
  std::unique_ptr<platform::CProgressWindow> progress = host.OpenProgress("Erase CD-RW Disc");
  if (progress) progress->SetLine(1, "Erasing the disc...");
  if (EraseDisc(drive, progress.get()) != 0) {
    host.Show(kEraseFailedText, platform::MessageButtons::kOk, platform::MessageIcon::kError);
    return false;
  }
  return true;
}

// Case-insensitive text order.
int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const int x = std::tolower(static_cast<unsigned char>(*a));
    const int y = std::tolower(static_cast<unsigned char>(*b));
    if (x != y || x == 0) return x - y;
  }
}

}  // namespace

bool OfferedForBackup(const pelk32::DRIVE_INFO& info) {
  if (info.driveType != 1 && info.driveType != 2) return false;
  if (info.baseModel == 10) return false;
  const char* least = nullptr;
  switch (info.baseModel) {
    case 60: least = "1.23"; break;
    case 61: least = "1.09"; break;
    case 3: least = "2.21"; break;
    case 4: least = "1.20"; break;
    default: break;
  }
  return least == nullptr || CompareNoCase(info.revision, least) >= 0;
}

pelk32::CDrive* JobRecorder(const pelk32::CDriveList& list, const CTavo32Doc& doc) {
  pelk32::CDrive* first = nullptr;
  for (const auto& d : list) {
    if (!d || !OfferedForBackup(d->Info())) continue;
    const auto& i = d->Info();
    if (i.hostAdapter == doc.m_nHostAdapter && i.target == doc.m_nTarget && i.lun == doc.m_nLun) return d.get();
    if (first == nullptr) first = d.get();
  }
  return first;
}

uint32_t EstimateMedia(uint64_t totalBytes, uint32_t compressionLevel) {
  if (totalBytes < kMediumBytes) return 1;
  uint64_t expected = totalBytes;
  switch (compressionLevel) {
    case kCompressionHigh: expected = totalBytes / 2; break;
    case kCompressionNormal: expected = totalBytes / 3 * 2 + totalBytes % 3 * 2 / 3; break;
    case kCompressionLow: expected = totalBytes / 4 * 3 + totalBytes % 4 * 3 / 4; break;
    default: break;
  }
  return static_cast<uint32_t>((expected + kMediumBytes - 1) / kMediumBytes);
}

std::string SizeText(uint64_t bytes) {
  if (bytes > 1048576) return FormatNumber((bytes + 1048575) / 1048576) + " MB";
  return FormatNumber((bytes + 1023) / 1024) + " KB";
}

uint32_t EraseDisc(pelk32::CDrive& drive, platform::CProgressWindow* progress) {
  const bool full = pelk32::RecorderPrefersFullErase(drive.GetBaseModel());
  // The estimate the bar moves against (read before the blank makes the
  // drive busy).
  uint64_t estimateMs = 0;
  if (progress) {
    pelk32::MMC_DISC_TOC_INFO toc{};
    drive.GetDiscTocInfo(&toc);
    estimateMs = uint64_t{EstimateEraseMinutes(drive, full, toc)} * 60000;
  }
  drive.ModeSelectTestMode(false);
  if (uint32_t rc = drive.Blank(full ? 0 : 1, 0, 90)) return rc;
  // The blank runs in the recorder; it reports not ready until it is done.
  // Meanwhile the progress window's bar moves every fifth of a second, which
  // also keeps a window front end answering.
  platform::IScsiClock& clock = platform::ClockForAdapter(drive.Info().hostAdapter);
  const uint32_t start = clock.TickCount();
  for (;;) {
    const uint32_t rc = drive.TestUnitReady();
    if (rc != pelk32::kErrNotReady) {
      if (progress) progress->SetBar(1, 1);
      return rc;
    }
    if (clock.TickCount() - start > kEraseLimitMs) return rc;
    for (int step = 0; step < 5; ++step) {
      clock.Sleep(200);
      if (progress && estimateMs > 0)
        progress->SetBar(std::min<uint64_t>(clock.TickCount() - start, estimateMs - 1), estimateMs);
    }
  }
}

bool CheckMedia(CTavo32Doc& doc, pelk32::CDrive& drive, platform::CHost& host) {
  pelk32::MMC_DISC_TOC_INFO toc{};
  if (drive.GetDiscTocInfo(&toc) != 0) return true;  // the run reports what the disc refuses
  // Only a rewritable disc that holds data can be overwritten; a blank one
  // is used as it is.
  if (!Erasable(toc) || !HoldsData(toc)) return true;
  if (doc.m_cMediaPolicy == 'f') return EraseFlow(drive, host);
  if (doc.m_cMediaPolicy != 'g') return true;
  platform::MessageRequest ask;
  // Append is the Yes answer, so that a front end answering every question
  // with Yes never erases a disc.
  ask.text = std::string(kOverwriteOptionsText) + "\nYes: Append   No: Overwrite   Cancel: Cancel";
  ask.buttons = platform::MessageButtons::kYesNoCancel;
  ask.icon = platform::MessageIcon::kWarning;
  ask.defaultAnswer = platform::MessageAnswer::kYes;
  switch (host.ShowMessage(ask)) {
    case platform::MessageAnswer::kYes: return true;
    case platform::MessageAnswer::kNo: return EraseFlow(drive, host);
    default: return false;
  }
}

bool IsValidBackupFileName(const std::string& name, std::string* why) {
  if (name.empty() || name.size() > 64) {
    if (why) *why = kBadBackupNameText;
    return false;
  }
  if (name.find_first_of("\\/:*?\"<>|") != std::string::npos) {
    if (why) *why = kBadFileNameCharsText;
    return false;
  }
  return true;
}

namespace {

// The free blocks of the disc in the recorder; with nothing in it and a
// person to ask, asks for a disc until there is one (or the person cancels).
uint32_t FreeBlocksAskingForDisc(pelk32::CDrive& drive, platform::CHost& host, bool ask, const std::string& setName,
                                 uint32_t& freeBlocks) {
  uint32_t rc = drive.GetDiscFreeBlocks(freeBlocks);
  for (int tries = 0; ask && rc == pelk32::kErrNoMedium && tries < kMaxNextDiscTries; ++tries) {
    platform::DiscPrompt prompt;
    prompt.kind = platform::DiscPrompt::kInsertBlankDisc;
    prompt.text = kInsertDiscText;
    prompt.setName = setName;
    prompt.disc = 1;
    prompt.refusal = RefusedNoDisc();
    if (host.PromptDisc(prompt) != platform::MessageAnswer::kOk) return pelk32::kErrUserCancelled;
    rc = drive.GetDiscFreeBlocks(freeBlocks);
  }
  return rc;
}

}  // namespace

uint32_t StartBackup(CTavo32Doc& doc, pelk32::CDrive* drive, platform::CHost& host, const BackupStartOptions& options,
                     BackupStartOutcome* outcome) {
  BackupStartOutcome local;
  BackupStartOutcome& out = outcome ? *outcome : local;
  out = {};
  auto stop = [&](const char* text, uint32_t code) {
    out.message = text;
    out.error = code;
    // A check that fails the Start is an error; "nothing to back up" is not.
    host.Show(text, platform::MessageButtons::kOk, code != 0 ? platform::MessageIcon::kError : platform::MessageIcon::kWarning);
    return code;
  };
  auto stopWithCode = [&](uint32_t code) {
    out.message = pelk32::FormatRunError(code, false);
    out.error = code;
    pelk32::ShowErrorCode(host, code, false);
    return code;
  };
  // The job must name a recorder, a backup name the disc can hold and
  // something to back up, and be saved before it runs.
  if (drive == nullptr) return stop(kNoRecorderText, pelk32::kErrNoRecorder);
  // The recorder is this run's until it ends.
  std::unique_ptr<platform::CDeviceLock> owned;
  if (uint32_t rc = OwnRecorder(*drive, host, owned, &out.message)) {
    out.error = rc;
    return rc;
  }
  // A name the disc cannot take is refused before anything is written.
  if (std::string why; !IsValidBackupFileName(doc.m_strBackupFileName, &why))
    return stop(why.c_str(), pelk32::kErrInvalidParameter);
  if (doc.m_selected.IsEmpty()) return stop(kNothingToBackUpText, 0);
  if (options.save && !options.save()) return 0;

  // A full disc ends the job here only when the media policy appends: with
  // overwrite or prompt the media check may erase it first.
  uint32_t freeBlocks = 0;
  if (uint32_t rc = FreeBlocksAskingForDisc(*drive, host, options.askForDisc, doc.m_strTitle, freeBlocks)) {
    if (rc == pelk32::kErrUserCancelled) {
      out.error = rc;
      return rc;
    }
    return stopWithCode(rc);
  }
  const uint32_t usable = DiscCapacity(freeBlocks, pelk32::RecorderPacketSize(drive->GetBaseModel()));
  if (usable == 0 && doc.m_cMediaPolicy == 'e') {
    out.refusal = RefusalOfNoRoom(*drive, freeBlocks);
    return stopWithCode(pelk32::kErrInsufficientSpace);
  }

  // The file set is scanned with its own progress window, closed before
  // the run opens its own.
  {
    std::unique_ptr<platform::CProgressWindow> progress = host.OpenProgress(kScanTitle);
    const uint32_t rc = doc.BuildFileSet(progress.get());
    if (rc != 0) {
      out.error = rc;
      return rc;
    }
  }
  if (doc.m_fileList.IsEmpty()) return stop(kNothingToBackUpText, 0);

  // The disc in the recorder is checked against the media policy; an
  // unattended run never asks before overwriting.
  if (options.unattended && doc.m_cMediaPolicy == 'g') doc.m_cMediaPolicy = 'e';
  if (!CheckMedia(doc, *drive, host)) {
    out.error = pelk32::kErrUserCancelled;
    return out.error;
  }

  // The person confirms the count, size and discs (a run nobody answers
  // starts by itself).
  out.files = static_cast<uint32_t>(doc.m_fileList.GetCount());
  out.bytes = doc.m_nSelectedBytes;
  out.media = EstimateMedia(out.bytes, doc.m_nCompression);
  platform::MessageRequest ready;
  ready.caption = "Ready to Backup";
  ready.text = ReadyText(out.files, out.bytes, out.media);
  ready.buttons = platform::MessageButtons::kOkCancel;
  ready.icon = platform::MessageIcon::kQuestion;
  ready.defaultAnswer = platform::MessageAnswer::kOk;
  if (host.ShowMessage(ready) != platform::MessageAnswer::kOk) {
    out.error = pelk32::kErrUserCancelled;
    return out.error;
  }

  // The run, then the job's catalog file whatever the run returned: it
  // records where the files that did reach a disc are.
  doc.m_nJobKind = kJobBackup;
  BackupRunOptions run = options.run;
  if (!run.mediaCheck) {
    run.mediaCheck = [&doc, &host](pelk32::CDrive& d) { return CheckMedia(doc, d, host); };
  }
  if (!run.verify && drive != nullptr) {
    // The verify compares on as many threads as the backup compressed on.
    run.verify = [&doc, drive, &host, &out, threads = run.compressThreads]() {
      VerifyOptions verify;
      verify.threads = threads;
      verify.set = out.run.set;
      verify.backupFileName = doc.m_strLastBackupName;
      verify.bytesTotal = doc.m_nSelectedBytes;
      verify.jobPath = doc.m_strPathName.empty() ? doc.m_strTitle : doc.m_strPathName;
      return RunVerify(doc.m_fileList, *drive, host, verify);
    };
  }
  out.ran = true;
  out.error = RunBackup(doc, drive, host, run, &out.run);
  const std::string programDir =
      run.programDirectory.empty() ? platform::CSettings::Instance().ProgramDirectory() : run.programDirectory;
  const std::string name = out.run.backupFileName.empty() ? doc.m_strBackupFileName : out.run.backupFileName;
  if (!out.run.reportPath.empty()) {
    std::string why;
    if (uint32_t rc = WriteRunCatalog(programDir, name, doc, out.error, out.run, &out.catalogPath, &why)) {
      host.Show("The catalog file could not be written: " + why + ".", platform::MessageButtons::kOk,
                platform::MessageIcon::kWarning);
      if (out.error == 0) out.error = rc;
    }
  }
  return out.error;
}

int RunScheduledBackup(CTavo32Doc& doc) {
  platform::CTerminalHost::Options o;
  o.unattended = true;
  platform::CTerminalHost host(o);
  if (!doc.m_strPathName.empty()) doc.m_strPathName = platform::AbsoluteHostPath(doc.m_strPathName);
  pelk32::CDriveList writers;
  pelk32::BuildCDWriterList(writers, true);
  BackupStartOptions options;
  options.unattended = true;
  BackupStartOutcome outcome;
  StartBackup(doc, JobRecorder(writers, doc), host, options, &outcome);
  if (outcome.error == pelk32::kErrUserCancelled || outcome.run.cancelled) return 3;
  if (outcome.error != 0) return 2;
  return outcome.ran && outcome.run.skipped ? 1 : 0;
}

}  // namespace tavo32
