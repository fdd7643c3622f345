// `arvesta verify JOB.BJF`: the job's last backup set, read from the disc in
// the job's recorder, compared with the files it was made of (the verify a
// backup runs when the job asks for it).
#include <cctype>
#include <cstdio>

#include "cli_support.h"
#include "commands.h"
#include "pelk32/drive.h"
#include "pelk32/drive_list.h"
#include "platform/files.h"
#include "restore_support.h"
#include "tavo32/backup_start.h"
#include "tavo32/job_document.h"
#include "tavo32/report_text.h"

namespace arvesta {
namespace {

struct VerifyArgs {
  std::string path;
  std::string recorder;
  std::string backup;
  bool autoInsert = false;
};

void Run(const VerifyArgs& a) {
  tavo32::CTavo32Doc doc;
  if (!LoadJob(a.path, doc)) return;
  doc.m_strPathName = platform::AbsoluteHostPath(doc.m_strPathName);
  pelk32::CDriveList writers;
  pelk32::BuildCDWriterList(writers, true);
  pelk32::CDrive* drive = nullptr;
  if (!a.recorder.empty()) {
    drive = pelk32::FindDriveByLetter(writers, a.recorder[0]);
  } else {
    drive = tavo32::JobRecorder(writers, doc);
  }
  if (drive == nullptr || drive->GetDriveLetter() == 0) {
    PrintError("the job's recorder has no drive letter (code 9)");
    SetExitCode(kExitFailed);
    return;
  }
  std::string name = a.backup;
  if (name.empty()) name = doc.m_strLastBackupName.empty() ? doc.m_strBackupFileName : doc.m_strLastBackupName;
  const std::string path = std::string(1, static_cast<char>(drive->GetDriveLetter())) + ":\\" + name;
  auto host = MakeDiscHost(a.autoInsert);
  host->SetBackupPath(path);
  if (a.autoInsert) host->Insert(0);

  // The files of the set: the catalog of the disc in the recorder.
  tavo32::CDiscMedia media(path);
  tavo32::SetCatalog catalog;
  if (media.OpenBackupFile() != 0 || tavo32::ReadSetCatalog(media, catalog) != tavo32::CatalogFault::kNone) {
    PrintError(path + " cannot be read as a backup set (code 9)");
    SetExitCode(kExitFailed);
    return;
  }
  media.CloseBackupFile();
  std::vector<tavo32::RestoreEntry> files;
  uint64_t bytes = 0;
  for (const auto& f : catalog.files) {
    files.push_back(tavo32::EntryOfRecord(f, catalog.start.localTimes == 1));
    bytes += f.record.header.originalSize;
  }
  tavo32::VerifyOptions options;
  options.backupFileName = name;
  options.bytesTotal = bytes;
  options.jobPath = doc.m_strPathName;
  tavo32::RestoreOutcome out;
  const uint32_t rc = tavo32::RunVerifyEntries(std::move(files), media, *host, options, &out);
  std::printf("Verified: %s file(s), %s bytes\n", tavo32::FormatThousands(out.files).c_str(),
              tavo32::FormatThousands(out.bytes).c_str());
  if (!out.reportPath.empty()) std::printf("Report: %s\n", out.reportPath.c_str());
  std::printf("Result: %s (code %u)\n", out.resultText.c_str(), rc);
  SetExitCode(ExitForRun(out));
}

const ArvestaCommandGroup kVerify(53, [](CLI::App& app) {
  static VerifyArgs a;
  auto* cmd = app.add_subcommand("verify", "Compare a job's last backup set on its disc with the files it holds");
  cmd->add_option("job", a.path, "The job file (.BJF)")->required();
  cmd->add_option("--recorder", a.recorder, "The recorder's drive letter (default: the job's recorder)");
  cmd->add_option("--backup", a.backup, "The backup file's name on the disc (default: the job's last)");
  cmd->add_flag("--auto-insert", a.autoInsert, "Emulated recorders: load the set's discs from the changer");
  cmd->footer("Exit status: 0 no difference, 2 differences or missing files (see the report), 3 cancelled,\n"
              "65 the job file cannot be opened.");
  cmd->callback([] { Run(a); });
});

}  // namespace
}  // namespace arvesta
