// `arvesta backup JOB.BJF [--recorder LETTER]`: runs the job's backup onto
// the disc in its recorder, asking on the terminal where the main window
// would ask (the media overwrite question, Ready to Backup, the next blank
// disc). --yes answers every question with Yes/OK; --unattended (or no
// terminal on stdin) takes each question's default, as a scheduled run does.
#include "cli_support.h"
#include "commands.h"
#include "restore_support.h"
#include "run_json.h"
#include "pelk32/drive.h"
#include "pelk32/drive_list.h"
#include "platform/files.h"
#include "platform/host.h"
#include "tavo32/backup_run.h"
#include "tavo32/backup_start.h"
#include "tavo32/job_document.h"
#include "tavo32/number_text.h"
#include "tavo32/run_catalog.h"

#include <cctype>
#include <cstdio>

namespace arvesta {
namespace {

struct BackupArgs {
  std::string path;
  std::string recorder;
  bool scheduled = false;
  bool autoInsert = false;
  bool json = false;
  unsigned threads = tavo32::DefaultCompressThreads();
  bool noLinuxMetadata = false;
};

void PrintBackupJson(const tavo32::CTavo32Doc& doc, const tavo32::BackupStartOutcome& o, int exit) {
  const auto& r = o.run;
  RunJson j;
  j.command = "backup";
  j.exitStatus = exit;
  j.set = r.backupFileName.empty() ? std::string() : r.backupFileName.substr(0, r.backupFileName.rfind('.'));
  j.backupFile = r.backupFileName;
  j.filesDone = r.filesDone;
  j.bytesDone = r.bytesBefore;
  for (uint16_t d = 1; d <= r.discs; ++d) j.discs.push_back(tavo32::BackupDiscLabel(doc.m_strTitle, d));
  j.reportPath = r.reportPath;
  j.result = r.resultText;
  j.message = o.ran ? r.message : o.message;
  j.notes = r.notes;
  j.extra = Json{{"job", JsonText(doc.m_strPathName)}, {"ran", o.ran}, {"bytes_stored", r.bytesAfter},
                 {"catalog", o.catalogPath.empty() ? Json(nullptr) : JsonText(o.catalogPath)}};
  PrintRunJson(j);
}

int ExitFor(const tavo32::BackupStartOutcome& o) {
  if (o.error == 201 || o.run.cancelled) return kExitCancelled;
  if (o.error != 0) return kExitFailed;
  if (!o.ran) return kExitOk;
  return o.run.skipped ? kExitSkipped : kExitOk;
}

void Run(const BackupArgs& a) {
  tavo32::CTavo32Doc doc;
  if (!LoadJob(a.path, doc)) return;
  // The report and the result file name the job by its full path.
  doc.m_strPathName = platform::AbsoluteHostPath(doc.m_strPathName);
  pelk32::CDriveList writers;
  if (uint32_t rc = pelk32::BuildCDWriterList(writers, true); rc != 0 && writers.empty()) {
    PrintError("the recorders cannot be listed (code " + std::to_string(rc) + ")");
    SetExitCode(kExitFailed);
    return;
  }
  pelk32::CDrive* drive = nullptr;
  if (!a.recorder.empty()) {
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(a.recorder[0])));
    if (!std::isalpha(static_cast<unsigned char>(letter)) || a.recorder.size() > 2 ||
        (a.recorder.size() == 2 && a.recorder[1] != ':')) {
      PrintError("\"" + a.recorder + "\" is not a drive letter");
      SetExitCode(kExitUsage);
      return;
    }
    drive = pelk32::FindDriveByLetter(writers, letter);
    if (drive == nullptr || !tavo32::OfferedForBackup(drive->Info())) {
      PrintError(std::string("no recorder for backups has the letter ") + letter);
      SetExitCode(kExitFailed);
      return;
    }
    // The job keeps the recorder it was backed up with.
    doc.m_nHostAdapter = drive->Info().hostAdapter;
    doc.m_nTarget = drive->Info().target;
    doc.m_nLun = drive->Info().lun;
  } else {
    drive = tavo32::JobRecorder(writers, doc);
  }

  // The verify after a backup that spans discs asks for the earlier discs
  // again; with --auto-insert the emulated recorder's changer loads them.
  auto host = MakeDiscHost(a.autoInsert);
  if (drive != nullptr && drive->GetDriveLetter() != 0)
    host->SetBackupPath(std::string(1, char(drive->GetDriveLetter())) + ":\\" + doc.m_strBackupFileName);
  tavo32::BackupStartOptions options;
  options.unattended = a.scheduled;
  options.askForDisc = !a.scheduled && !Globals().assumeYes && !Globals().unattended && platform::IsTerminal(stdin);
  options.run.compressThreads = a.threads;
  options.run.writeCompanion = !a.noLinuxMetadata;
  tavo32::BackupStartOutcome outcome;
  tavo32::StartBackup(doc, drive, *host, options, &outcome);
  if (!outcome.refusal.empty()) std::fprintf(stderr, "refused: %s\n", outcome.refusal.c_str());
  const int exit = ExitForDiscs(*host, ExitFor(outcome));
  if (a.json) {
    PrintBackupJson(doc, outcome, exit);
  } else if (outcome.ran) {
    const auto& r = outcome.run;
    // What the set holds is claimed only for a backup that ended well (with
    // or without skipped files); a failed or cancelled one has its report.
    if (outcome.error == 0 && !r.cancelled) {
      std::printf("Backup file: %s on %u disc(s)\n", r.backupFileName.c_str(), static_cast<unsigned>(r.discs));
      std::printf("Files: %s backed up, %s bytes before and %s bytes after compression\n",
                  tavo32::FormatNumber(r.filesDone).c_str(), tavo32::FormatNumber(r.bytesBefore).c_str(),
                  tavo32::FormatNumber(r.bytesAfter).c_str());
    }
    if (!r.reportPath.empty()) std::printf("Report: %s\n", r.reportPath.c_str());
    if (outcome.error == 0 && !r.cancelled && !outcome.catalogPath.empty())
      std::printf("Catalog: %s\n", outcome.catalogPath.c_str());
    else if (tavo32::RunFailed(outcome.error, r) && !outcome.catalogPath.empty())
      std::printf("Catalog of the failed run (the earlier catalog is kept): %s\n", outcome.catalogPath.c_str());
  }
  SetExitCode(exit);
}

const ArvestaCommandGroup kBackup(30, [](CLI::App& app) {
  static BackupArgs a;
  auto* cmd = app.add_subcommand("backup", "Back up a job's files onto the disc in its recorder");
  cmd->add_option("job", a.path, "The job file (.BJF)")->required();
  cmd->add_option("--recorder", a.recorder, "The recorder's drive letter (default: the job's recorder)");
  cmd->add_flag("--scheduled", a.scheduled,
                "Run as the scheduler does: nothing is asked; a CD-RW holding data is appended to when the\n"
                "job's media-policy is prompt or append, and erased without asking when it is overwrite");
  cmd->add_flag("--auto-insert", a.autoInsert,
                "With an emulated recorder: blank discs for the next discs of the set, and the discs the verify asks for, are loaded from its changer");
  cmd->add_flag("--json", a.json, "End with a JSON result object on stdout (see docs/cli-json.md)");
  cmd->add_flag("--no-linux-metadata", a.noLinuxMetadata,
                "Write the set alone, without the companion file of modes, owners, links and checksums");
  cmd->add_option("--threads", a.threads,
                  "Compressor threads (default: the machine's cores, at most " +
                      std::to_string(tavo32::kMaxDefaultCompressThreads) +
                      "; the backup's bytes are the same for any number)")
      ->check(CLI::Range(1u, 64u));
  cmd->footer(
      "Exit status: 0 the backup succeeded, 1 completed with skipped files, 2 failed,\n"
      "3 cancelled, 65 the job file cannot be opened.");
  cmd->callback([] { Run(a); });
});

}  // namespace
}  // namespace arvesta
