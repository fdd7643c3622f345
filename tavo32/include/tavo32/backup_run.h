// The backup run: writes the job's file set as one backup set onto the discs
// in the job's recorder, disc after disc, through the session and packet
// writer. It compresses on the fly, asks for further blank discs when one is
// full, clears the archive attribute of the backed-up files as the backup
// type asks, writes the job report and the result file the scheduler reads,
// and shows the outcome.
//
// The run talks to the person only through the host (platform/host.h): the
// progress window "Backup in progress...", the next-disc prompt, messages and
// the result. Everything it writes onto a disc goes through CORVO32Doc.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tavo32/backup_set_writer.h"  // DiscCapacity
#include "tavo32/job_report.h"
#include "tavo32/set_identity.h"

namespace pelk32 {
class CDrive;
}
namespace platform {
class CHost;
}

namespace tavo32 {

class CTavo32Doc;

// Source files are read in blocks of this size, the compressor's work area.
inline constexpr uint32_t kBackupReadBlock = 36312;
// A later disc that cannot be used is asked for again at most this often in
// a row before the run gives up (a host that always answers OK without
// changing the disc could otherwise keep the run asking for ever).
inline constexpr int kMaxNextDiscTries = 100;

// Whether a later disc may be used: the backup view's rewritable-disc policy
// (which may erase it). Returns true to use the disc.
using MediaCheckFn = std::function<bool(pelk32::CDrive& drive)>;

// The compressor threads a backup uses when none are asked for: the
// machine's cores, at most kMaxDefaultCompressThreads (more threads than the
// disc and the run's own thread can take only cost memory).
inline constexpr unsigned kMaxDefaultCompressThreads = 8;
unsigned DefaultCompressThreads();

struct BackupRunOptions {
  std::string programDirectory;  // reports, result file; empty: the settings'
  std::string tempDirectory;     // empty: the settings'
  MediaCheckFn mediaCheck;       // empty: every disc is used as it is
  // The verify run (compares the set with the originals); empty: verify is
  // not available and the run says so.
  std::function<uint32_t()> verify;
  // Tells the scheduler that the result file was written; empty: no scheduler.
  std::function<void()> notifyScheduler;
  bool showResult = true;        // the "Operation Finished" message at the end
  // Threads the compressor may use (1: compress on the run's own thread). The
  // set's bytes are the same for every value.
  unsigned compressThreads = 1;
  // A companion file with the files' POSIX metadata and checksums beside
  // the backup file on every disc (false: the set alone, as other writers
  // make it).
  bool writeCompanion = true;
};

// What a run did, for the front ends.
struct BackupRunOutcome {
  uint32_t error = 0;
  bool cancelled = false;
  bool fatal = false;
  bool skipped = false;
  bool verified = false;   // the verify after the backup ran
  std::string resultText;  // the report's operation result
  std::string message;     // the text of the result message
  std::string reportPath;
  std::string startedText, endedText;
  std::string backupFileName;  // the name actually created on the discs
  SetIdentity set;             // the set written (its backup time and description)
  uint16_t discs = 0;          // discs written (the last one included)
  uint32_t filesDone = 0;
  uint64_t bytesBefore = 0;    // of the files listed in the last catalog
  uint64_t bytesAfter = 0;
  std::vector<ReportNote> notes;  // entries skipped, with why
};

// The label a backup asks for its disc `disc` by: "Weekly.BJF - 0002".
std::string BackupDiscLabel(const std::string& title, uint16_t disc);

// Runs the backup of `doc`'s file set (built by BuildFileSet) onto the disc
// in `drive`. Returns 0, 17 when no drive is given, 201 when cancelled, or
// the first error met. The file set's nodes carry their location and the
// backed-up mark afterwards (for the catalog file).
uint32_t RunBackup(CTavo32Doc& doc, pelk32::CDrive* drive, platform::CHost& host,
                   const BackupRunOptions& options = {}, BackupRunOutcome* outcome = nullptr);

}  // namespace tavo32
