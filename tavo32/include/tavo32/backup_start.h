// The backup's Start sequence for the front ends: the checks of the job and
// the disc, the scan, the media check with its erase flow, the Ready to
// Backup figures, then the run and the job's catalog file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pelk32/drive_list.h"
#include "tavo32/backup_run.h"
#include "tavo32/erase_disc.h"  // kEraseFailedText

namespace platform {
class CHost;
class CProgressWindow;
}

namespace tavo32 {

class CTavo32Doc;

inline constexpr const char* kNoRecorderText = "No supported CD-Recorder found.";
inline constexpr const char* kBadBackupNameText =
    "The backup file name is invalid. It is zero length or exceeding maximum of 64 characters.";
inline constexpr const char* kBadFileNameCharsText =
    "A filename cannot contain any of the following characters:\n\\/:*?\"<>|";
inline constexpr const char* kNothingToBackUpText = "No file from the selected file set needs to be backed up.";
inline constexpr const char* kOverwriteOptionsText = "The target CD-RW media already contains data.\nWould you like to";
inline constexpr const char* kOverwriteWarningText = "The target media is about to be erased.";
inline constexpr const char* kInsertDiscText = "There is no disc in the recorder. Please insert a disc for the backup.";
inline constexpr uint64_t kMediumBytes = 642187264;

// The backup panel's rule for the backup file name: 1 to 64 characters, none
// of \ / : * ? " < > |. False with the panel's message in `why`.
bool IsValidBackupFileName(const std::string& name, std::string* why = nullptr);

// Whether the Where step offers a recorder for backups: an MMC recorder
// (drive type 1 or 2), not of base model 10, and with at least firmware
// "1.23" for base model 60, "1.09" for 61, "2.21" for 3 and "1.20" for 4
// (compared without regard to case).
bool OfferedForBackup(const pelk32::DRIVE_INFO& info);
// The job's recorder among the offered ones of `list`: the one at the
// address saved with the job, else the first offered; null when none is.
pelk32::CDrive* JobRecorder(const pelk32::CDriveList& list, const CTavo32Doc& doc);

// Discs a set of `totalBytes` is estimated to need: 1 below one medium;
// otherwise the bytes expected after compression (1/2 at level 4, 2/3 at 3,
// 3/4 at 2, all at 1) in media, rounded up.
uint32_t EstimateMedia(uint64_t totalBytes, uint32_t compressionLevel);

// "12 MB" / "4 KB": above 1,048,576 bytes in megabytes, else in kilobytes,
// rounded up.
std::string SizeText(uint64_t bytes);

// The media check of the disc in `drive` under the job's media option ('e'
// append, 'f' overwrite, 'g' prompt): a rewritable disc holding data is
// erased for 'f', and for 'g' after the person chose Overwrite. Returns true
// to go on with the disc, false when the person cancelled or the erase failed.
bool CheckMedia(CTavo32Doc& doc, pelk32::CDrive& drive, platform::CHost& host);

// Erases the CD-RW in `drive` (full or quick as the recorder's family
// prefers) and waits until the recorder has finished, moving `progress`'s
// bar against the estimated time while it waits. 0 or the drive's code.
uint32_t EraseDisc(pelk32::CDrive& drive, platform::CProgressWindow* progress = nullptr);

struct BackupStartOptions {
  bool unattended = false;  // started by the scheduler ("s"): nothing is asked
  // A person can answer disc prompts (a terminal): an empty recorder is
  // asked for a disc instead of ending the Start.
  bool askForDisc = false;
  // Saves a job with unsaved changes; false ends the Start. Empty: the job
  // has none.
  std::function<bool()> save;
  BackupRunOptions run;
};

struct BackupStartOutcome {
  bool ran = false;           // the run was started
  uint32_t error = 0;         // the check's, the scan's or the run's code
  std::string message;        // what ended the Start before the run
  std::string refusal;        // why the disc in the recorder was refused then (empty: it was not)
  uint32_t files = 0;         // the Ready to Backup figures
  uint64_t bytes = 0;
  uint32_t media = 0;
  std::string catalogPath;    // the job's catalog file after the run
  BackupRunOutcome run;
};

// The Start command of the backup panel. Returns 0 (the run succeeded, or
// the Start ended at a check the person answered), 201 when cancelled, or
// the first error code.
uint32_t StartBackup(CTavo32Doc& doc, pelk32::CDrive* drive, platform::CHost& host, const BackupStartOptions& options,
                     BackupStartOutcome* outcome = nullptr);

// The main program's scheduled run ("s" switch): the job's backup onto its
// recorder with nothing asked (every question takes its default, messages go
// to stderr). Returns the exit status: 0 succeeded, 1 completed with skipped
// files, 2 failed, 3 cancelled.
int RunScheduledBackup(CTavo32Doc& doc);

}  // namespace tavo32
