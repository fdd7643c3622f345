// `arvesta scan JOB`: builds the job's file set as a backup would, and lists
// its directories and files in backup order with their numbers and totals.
#include "cli_support.h"
#include "commands.h"
#include "tavo32/job_document.h"
#include "tavo32/number_text.h"

#include <cstdio>

namespace arvesta {
namespace {

// --totals shortens the text form only; with --json the full lists are printed regardless.
struct ScanArgs {
  std::string path;
  bool json = false;
  bool totalsOnly = false;
};

// Skipped entries go to stderr even with `totalsOnly`, which keeps stdout to the listing and its
// totals. The totals come from the document's own counters and not from the lengths of the lists.
void PrintText(const tavo32::CTavo32Doc& doc, bool totalsOnly) {
  if (!totalsOnly) {
    std::printf("Directories:\n");
    for (const auto& d : doc.m_dirList)
      std::printf("  %6u  %s  %s\n", d->m_nDirNumber, AttributeLetters(d->m_dwAttributes).c_str(), d->m_strPath.c_str());
    std::printf("Files:\n");
    for (const auto& f : doc.m_fileList)
      std::printf("  %6u  %6u  %s  %s  %s bytes\n", f->m_nFileNumber, f->m_nDirNumber,
                  AttributeLetters(f->m_dwAttributes).c_str(), f->m_strPath.c_str(),
                  tavo32::FormatNumber(f->GetSize()).c_str());
  }
  for (const auto& s : doc.m_scanSkipped) std::fprintf(stderr, "skipped %s: %s\n", s.hostPath.c_str(), s.reason.c_str());
  std::printf("Totals: %s directories, %s files, %s bytes\n", tavo32::FormatNumber(doc.m_nDirCounter).c_str(),
              tavo32::FormatNumber(doc.m_nFileCount).c_str(), tavo32::FormatNumber(doc.m_nSelectedBytes).c_str());
}

// Builds the whole document in one string and writes it at the end. JsonString supplies the quotes
// around each text, so none are added here, and numbers are written without grouping so that they
// stay valid JSON.
void PrintJson(const tavo32::CTavo32Doc& doc) {
  std::string out = "{\n  \"directories\": [";
  for (std::size_t i = 0; i < doc.m_dirList.GetCount(); ++i) {
    const auto& d = doc.m_dirList[i];
    // The separator goes in front of each element: the first gets only a line break and later ones
    // a comma as well, so no comma is left after the last.
    out += std::string(i ? ",\n    " : "\n    ") + "{\"number\": " + std::to_string(d.m_nDirNumber) +
           ", \"path\": " + JsonString(d.m_strPath) + ", \"short_name\": " + JsonString(d.m_strShortName) +
           ", \"attributes\": " + std::to_string(d.m_dwAttributes) + "}";
  }
  // An empty list closes on the line where it opened, as "[]"; otherwise the bracket gets a line
  // of its own. The same text also opens the next list, so the order of these blocks is fixed.
  out += doc.m_dirList.IsEmpty() ? "],\n  \"files\": [" : "\n  ],\n  \"files\": [";
  for (std::size_t i = 0; i < doc.m_fileList.GetCount(); ++i) {
    const auto& f = doc.m_fileList[i];
    out += std::string(i ? ",\n    " : "\n    ") + "{\"number\": " + std::to_string(f.m_nFileNumber) +
           ", \"directory\": " + std::to_string(f.m_nDirNumber) + ", \"path\": " + JsonString(f.m_strPath) +
           ", \"short_name\": " + JsonString(f.m_strShortName) + ", \"attributes\": " +
           std::to_string(f.m_dwAttributes) + ", \"size\": " + std::to_string(f.GetSize()) + "}";
  }
  out += doc.m_fileList.IsEmpty() ? "],\n  \"skipped\": [" : "\n  ],\n  \"skipped\": [";
  for (std::size_t i = 0; i < doc.m_scanSkipped.size(); ++i)
    out += std::string(i ? ", " : "") + "{\"host_path\": " + JsonString(doc.m_scanSkipped[i].hostPath) +
           ", \"reason\": " + JsonString(doc.m_scanSkipped[i].reason) + "}";
  out += "],\n  \"totals\": {\"directories\": " + std::to_string(doc.m_nDirCounter) +
         ", \"files\": " + std::to_string(doc.m_nFileCount) + ", \"bytes\": " + std::to_string(doc.m_nSelectedBytes) +
         "}\n}\n";
  std::fputs(out.c_str(), stdout);
}

const ArvestaCommandGroup kScan(20, [](CLI::App& app) {
  // Static because the callback runs during parsing, after this function has returned.
  static ScanArgs a;
  auto* cmd = app.add_subcommand("scan", "List the files a backup of the job would take, in backup order");
  cmd->add_option("job", a.path, "The job file (.BJF)")->required();
  cmd->add_flag("--json", a.json, "Print JSON");
  cmd->add_flag("--totals", a.totalsOnly, "Print only the totals");
  cmd->footer("Exit status: 0 the scan succeeded, 1 some entries were skipped (listed on stderr),\n"
              "3 cancelled (Ctrl-C), 65 the job file cannot be opened.");
  cmd->callback([] {
    tavo32::CTavo32Doc doc;
    // Nothing is printed or set here when the job cannot be loaded; the callback just ends.
    if (!LoadJob(a.path, doc)) return;
    auto host = MakeTerminalHost();
    uint32_t rc;
    {
      // The inner block closes the progress window before anything is printed. BuildFileSet gets a
      // plain pointer to it, valid only while the block lasts.
      auto progress = host->OpenProgress("Scanning");
      rc = doc.BuildFileSet(progress.get());
    }
    // A cancelled scan prints none of the entries found so far, as a partial list could be taken
    // for the whole job.
    if (rc == 201) {
      PrintError("User cancelled.");
      SetExitCode(kExitCancelled);
      return;
    }
    if (a.json) PrintJson(doc);
    else PrintText(doc, a.totalsOnly);
    // This is a remark on stderr and leaves the exit status alone. It is not given for kBackupAll,
    // where an empty result does not come from choosing among files by backup type.
    if (doc.m_nFileCount == 0 && doc.m_nBackupType != tavo32::kBackupAll)
      std::fprintf(stderr, "No file from the selected file set needs to be backed up.\n");
    // Set after the listing is printed, so kExitSkipped comes with the full output, and the
    // entries left out are named on stderr or, in JSON, under "skipped".
    if (!doc.m_scanSkipped.empty()) SetExitCode(kExitSkipped);
  });
});

}  // namespace
}  // namespace arvesta
