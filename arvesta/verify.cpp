// `arvesta verify JOB.BJF`: the job's last backup set, read from the disc in
// the job's recorder, compared with the files it was made of (the verify a
// backup runs when the job asks for it).
#include <cctype>
#include <cstdio>
#include <type_traits>

#include "cli_support.h"
#include "commands.h"
#include "pelk32/drive.h"
#include "pelk32/drive_list.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "restore_support.h"
#include "tavo32/backup_run.h"
#include "tavo32/backup_start.h"
#include "tavo32/catalog.h"
#include "tavo32/job_document.h"
#include "tavo32/run_catalog.h"

namespace arvesta {
namespace {

struct VerifyArgs {
  std::string path;
  std::string recorder;
  std::string backup;
  bool autoInsert = false;
  bool json = false;
  unsigned threads = tavo32::DefaultCompressThreads();
};

// The backup file name of the job's newest catalog ("<job>_*.CAT").
std::string NewestCatalogSet(const tavo32::CTavo32Doc& doc) {
  const std::string folder = tavo32::CatalogFolder(platform::CSettings::Instance().ProgramDirectory()) + "/";
  const std::string prefix = tavo32::BaseNameOf(doc.m_strTitle) + "_";
  std::vector<platform::FindData> entries;
  platform::ListFolder(folder, entries);
  const platform::FindData* newest = nullptr;
  for (const auto& e : entries) {
    if (e.IsFolder() || e.name.rfind(prefix, 0) != 0) continue;
    if (newest == nullptr || e.write > newest->write) newest = &e;
  }
  if (newest == nullptr) return {};
  // Read whole as a stream (it must be a catalog), keeping only its name.
  std::string backupFileName;
  tavo32::CatalogReading reading;
  reading.name = [&](const std::string& name) { backupFileName = name; };
  if (tavo32::ReadCatalog(folder + newest->name, reading) != 1) return {};
  return backupFileName;
}

// The set of the job's catalog for the backup file `name` and its files;
// false when there is no such catalog.
bool JobCatalogSet(const std::string& name, tavo32::SetIdentity& set, tavo32::RestoreEntryList& files,
                   uint64_t& bytes) {
  const std::string path = tavo32::CatalogPathFor(platform::CSettings::Instance().ProgramDirectory(), name);
  if (!platform::PathExists(path)) return false;
  // The catalog read as a stream into lists of its own, taken only when it
  // read whole.
  tavo32::CCatalogIdentity identity;
  std::remove_reference_t<decltype(files)> read;
  uint64_t readBytes = 0;
  tavo32::CatalogReading reading;
  reading.name = [&](const std::string& backupFileName) {
    std::string setName = backupFileName;
    if (const std::size_t cut = setName.find_last_of("\\/:"); cut != std::string::npos) setName = setName.substr(cut + 1);
    identity.SetName(std::move(setName));
  };
  reading.counted = [&](tavo32::CatalogList list, uint32_t count) {
    if (list == tavo32::CatalogList::kFiles) read.reserve(count);
  };
  reading.node = [&](tavo32::CatalogList list, std::unique_ptr<tavo32::CFileNode>& node) {
    identity.Offer(list, *node);
    if (list != tavo32::CatalogList::kFiles) return;
    read.push_back(tavo32::EntryOfNode(*node));
    readBytes += node->GetSize();
  };
  if (tavo32::ReadCatalog(path, reading) != 1) return false;
  set = identity.Identity();
  if (files.empty()) {
    files = std::move(read);
  } else {
    for (auto& e : read) files.push_back(std::move(e));
  }
  bytes += readBytes;
  return true;
}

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
  // The set's name: as given, the one the job last wrote, the job's newest
  // catalog, or the job's backup file name.
  std::vector<std::string> names;
  if (!a.backup.empty()) {
    names.push_back(a.backup);
  } else {
    if (!doc.m_strLastBackupName.empty()) names.push_back(doc.m_strLastBackupName);
    if (std::string newest = NewestCatalogSet(doc); !newest.empty()) names.push_back(newest);
    names.push_back(doc.m_strBackupFileName);
  }
  const std::string letter(1, static_cast<char>(drive->GetDriveLetter()));
  auto host = MakeDiscHost(a.autoInsert);
  if (!OwnSourceDrive(letter + ":\\", *host)) return;
  std::string name, path;
  tavo32::SetCatalog catalog;
  tavo32::RestoreEntryList files;
  uint64_t bytes = 0;
  tavo32::SetIdentity set;
  for (const std::string& candidate : names) {
    path = letter + ":\\" + candidate;
    host->SetBackupPath(path);
    // The files of the set: the job's catalog of that name, which names the
    // very set; else the catalog of the disc in the recorder.
    if (JobCatalogSet(candidate, set, files, bytes)) {
      if (a.autoInsert) host->Insert(0, set.Key());
      name = candidate;
      break;
    }
    if (a.autoInsert) host->Insert(0);
    tavo32::CDiscMedia probe(path);
    if (probe.OpenBackupFile() == 0 &&
        tavo32::ReadSetCatalog(probe, catalog, tavo32::CatalogForm::kCompact) == tavo32::CatalogFault::kNone) {
      files.reserve(catalog.FileCount());
      bool whole = true;
      for (std::size_t i = 0; i < catalog.FileCount() && whole; ++i) {
        const std::optional<tavo32::SetFileEntry> f = catalog.FileAt(i);
        if (!f) {
          whole = false;  // a record not read back: the catalog is not read
          break;
        }
        files.push_back(tavo32::EntryOfRecord(*f, catalog.start.localTimes == 1));
        bytes += f->record.header.originalSize;
      }
      if (!whole) {
        files.clear();
        bytes = 0;
        catalog = {};
        continue;
      }
      name = candidate;
      set = tavo32::SetIdentity::Of(catalog);
      catalog = {};  // the run reads the disc's catalog itself
      break;
    }
  }
  if (name.empty()) {
    PrintError(path + " cannot be read as a backup set (code 9)");
    SetExitCode(kExitFailed);
    return;
  }
  files.shrink_to_fit();
  tavo32::CDiscMedia media(path);
  tavo32::VerifyOptions options;
  options.set = set;
  options.backupFileName = name;
  options.bytesTotal = bytes;
  options.jobPath = doc.m_strPathName;
  options.threads = a.threads;
  tavo32::RestoreOutcome out;
  tavo32::RestoreSet verified;
  verified.setName = name;
  verified.backupPath = path;
  // The run reads the list; the JSON result reads it again afterwards (the
  // files' sizes and discs).
  const uint32_t rc = tavo32::RunVerifyEntries(files, media, *host, options, &out);
  if (a.json) verified.files = std::move(files);
  PrintDifferences(out);
  const int exit = ExitForDiscs(*host, ExitForRun(out));
  FinishRun("verify", "Verified", verified, out, exit, a.json,
            "Result: " + out.resultText + " (code " + std::to_string(rc) + ")");
  SetExitCode(exit);
}

const ArvestaCommandGroup kVerify(53, [](CLI::App& app) {
  static VerifyArgs a;
  auto* cmd = app.add_subcommand("verify", "Compare a job's last backup set on its disc with the files it holds");
  cmd->add_option("job", a.path, "The job file (.BJF)")->required();
  cmd->add_option("--recorder", a.recorder, "The recorder's drive letter (default: the job's recorder)");
  cmd->add_option("--backup", a.backup, "The backup file's name on the disc (default: the job's last)");
  cmd->add_flag("--auto-insert", a.autoInsert, "Emulated recorders: load the set's discs from the changer");
  AddThreadsOption(*cmd, a.threads, "decode and compare the files");
  cmd->add_flag("--json", a.json, "End with a JSON result object on stdout (see docs/cli-json.md)");
  cmd->footer("Exit status: 0 no difference, 2 differences or missing files (see the report), 3 cancelled,\n"
              "65 the job file cannot be opened.");
  cmd->callback([] { Run(a); });
});

}  // namespace
}  // namespace arvesta
