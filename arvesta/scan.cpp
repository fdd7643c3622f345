// `arvesta scan JOB`: builds the job's file set as a backup would, and lists
// its directories and files in backup order with their numbers and totals.
#include "cli_support.h"
#include "commands.h"
#include "json_out.h"
#include "tavo32/job_document.h"
#include "tavo32/number_text.h"

#include <cstdio>

namespace arvesta {
namespace {

struct ScanArgs {
  std::string path;
  bool json = false;
  bool totalsOnly = false;
};

// Listing and totals go to stdout and skipped entries to stderr, so a redirected listing stays
// free of them. The skipped entries are printed with `totalsOnly` too.
void PrintText(const tavo32::CTavo32Doc& doc, bool totalsOnly) {
  if (!totalsOnly) {
    std::printf("Directories:\n");
    for (const auto& d : doc.m_dirList)
      std::printf("  %6u  %s  %s\n", d->m_nDirNumber, AttributeLetters(d->m_dwAttributes).c_str(), d->m_strPath.c_str());
    std::printf("Files:\n");
    for (std::size_t i = 0; i < doc.m_fileList.GetCount(); ++i) {
      const tavo32::CFileNode f = doc.m_fileList.Node(i);
      // The strings made here for the attributes and the size are temporaries; they live until
      // printf returns, so their c_str() pointers hold for the call.
      std::printf("  %6u  %6u  %s  %s  %s bytes\n", f.m_nFileNumber, f.m_nDirNumber,
                  AttributeLetters(f.m_dwAttributes).c_str(), f.m_strPath.c_str(),
                  tavo32::FormatNumber(f.GetSize()).c_str());
    }
  }
  for (const auto& s : doc.m_scanSkipped) std::fprintf(stderr, "skipped %s: %s\n", s.hostPath.c_str(), s.reason.c_str());
  // The totals are the document's own counters, not sums of the loops above, so they are right
  // even when the lists are not printed.
  std::printf("Totals: %s directories, %s files, %s bytes\n", tavo32::FormatNumber(doc.m_nDirCounter).c_str(),
              tavo32::FormatNumber(doc.m_nFileCount).c_str(), tavo32::FormatNumber(doc.m_nSelectedBytes).c_str());
}

void PrintScanJson(const tavo32::CTavo32Doc& doc) {
  Json directories = Json::array();
  for (std::size_t i = 0; i < doc.m_dirList.GetCount(); ++i) {
    const auto& d = doc.m_dirList[i];
    directories.push_back(Json{{"number", d.m_nDirNumber}, {"path", JsonText(d.m_strPath)},
                               {"short_name", JsonText(d.m_strShortName)}, {"attributes", d.m_dwAttributes}});
  }
  Json files = Json::array();
  for (std::size_t i = 0; i < doc.m_fileList.GetCount(); ++i) {
    const tavo32::CFileNode f = doc.m_fileList.Node(i);
    files.push_back(Json{{"number", f.m_nFileNumber}, {"directory", f.m_nDirNumber}, {"path", JsonText(f.m_strPath)},
                         {"short_name", JsonText(f.m_strShortName)}, {"attributes", f.m_dwAttributes},
                         {"size", f.GetSize()}});
  }
  // Here the skipped entries are part of the document, with the reason beside the host path,
  // instead of lines on stderr.
  Json skipped = Json::array();
  for (const auto& s : doc.m_scanSkipped)
    skipped.push_back(Json{{"host_path", JsonText(s.hostPath)}, {"reason", JsonText(s.reason)}});
  PrintJson(Json{{"directories", std::move(directories)},
                 {"files", std::move(files)},
                 {"skipped", std::move(skipped)},
                 {"totals", Json{{"directories", doc.m_nDirCounter},
                                 {"files", doc.m_nFileCount},
                                 {"bytes", doc.m_nSelectedBytes}}}});
}

const ArvestaCommandGroup kScan(20, [](CLI::App& app) {
  // Static because the callback runs while the command line is parsed, after this function has
  // returned; the options write into it and the captureless callback reads it.
  static ScanArgs a;
  auto* cmd = app.add_subcommand("scan", "List the files a backup of the job would take, in backup order");
  cmd->add_option("job", a.path, "The job file (.BJF)")->required();
  cmd->add_flag("--json", a.json, "Print JSON");
  cmd->add_flag("--totals", a.totalsOnly, "Print only the totals");
  cmd->footer("Exit status: 0 the scan succeeded, 1 some entries were skipped (listed on stderr),\n"
              "3 cancelled (Ctrl-C), 65 the job file cannot be opened.");
  cmd->callback([] {
    tavo32::CTavo32Doc doc;
    // A failed load ends the command with no status set at this point.
    if (!LoadJob(a.path, doc)) return;
    auto host = MakeTerminalHost();
    uint32_t rc;
    {
      // The inner block destroys the progress window before an error, a list or JSON is printed.
      auto progress = host->OpenProgress("Scanning");
      rc = doc.BuildFileSet(progress.get());
    }
    // 201 is the result of a cancelled scan; the part of the file set built so far is not printed
    // then.
    if (rc == 201) {
      PrintError("User cancelled.");
      SetExitCode(kExitCancelled);
      return;
    }
    if (a.json) PrintScanJson(doc);
    else PrintText(doc, a.totalsOnly);
    // An empty file set is worth a remark when the backup type selects among the files; it goes to
    // stderr, which keeps JSON output parsable, and leaves the exit status alone.
    if (doc.m_nFileCount == 0 && doc.m_nBackupType != tavo32::kBackupAll)
      std::fprintf(stderr, "No file from the selected file set needs to be backed up.\n");
    if (!doc.m_scanSkipped.empty()) SetExitCode(kExitSkipped);
  });
});

}  // namespace
}  // namespace arvesta
