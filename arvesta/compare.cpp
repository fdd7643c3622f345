// `arvesta compare SOURCE [PATHS...] [--to DIR]`: the files of a backup set
// compared byte for byte with the files at their original places (or below
// DIR); differences go to the compare report.
#include <algorithm>
#include <cstdio>

#include "cli_support.h"
#include "commands.h"
#include "restore_support.h"
#include "tavo32/backup_run.h"
#include "tavo32/job_report.h"

namespace arvesta {
namespace {

// The paths select entries of the set; to moves the place on disk they are compared with.
struct CompareArgs {
  SourceArgs source;
  std::vector<std::string> paths;
  std::string to;
  bool json = false;
  unsigned threads = tavo32::DefaultCompressThreads();
};

void Run(const CompareArgs& a) {
  auto host = MakeDiscHost(a.source.autoInsert);
  tavo32::RestoreSet set;
  if (!LoadSource(a.source, *host, set)) return;
  tavo32::RestoreOptions options;
  // The options type is shared with restoring; kind marks this run as a compare. showResult is
  // off, and the result line is handed to FinishRun below instead.
  options.kind = tavo32::kJobCompare;
  options.showResult = false;
  options.writeThreads = a.threads;
  // The folder and the paths are checked before the compare starts, and a failure of either ends
  // the command.
  if (!a.to.empty() && !AlternativeFolder(a.to, options.alternativeFolder)) return;
  std::vector<std::string> paths;
  // With no paths given everything in the set is selected, as the option's help says.
  if (!SetPaths(a.paths, paths)) return;
  tavo32::SelectPaths(set, paths);
  // Only files are compared: ticked folders alone leave nothing to do.
  if (std::none_of(set.files.begin(), set.files.end(), [](const auto& e) { return e.selected; })) {
    PrintError("There is no file selected to compare");
    SetExitCode(kExitUsage);
    return;
  }
  tavo32::RestoreOutcome out;
  // The media object reads from the set's own backup path, so it is made after LoadSource has
  // filled the set.
  tavo32::CDiscMedia media(set.backupPath);
  const uint32_t rc = tavo32::RunCompare(set, media, *host, options, &out);
  PrintDifferences(out);
  // The outcome gives the first status, and ExitForDiscs then gets to adjust it from what the host
  // saw. The same value goes into the JSON and to SetExitCode, so the two agree.
  const int exit = ExitForDiscs(*host, ExitForRun(out));
  FinishRun("compare", "Compared", set, out, exit, a.json,
            "Result: " + out.resultText + " (code " + std::to_string(rc) + ")");
  SetExitCode(exit);
}

const ArvestaCommandGroup kCompare(52, [](CLI::App& app) {
  static CompareArgs a;
  auto* cmd = app.add_subcommand("compare", "Compare the files of a backup set with the files on disk");
  AddSourceArgument(*cmd, a.source);
  cmd->add_option("paths", a.paths, "Files or folders of the set (as browse shows them, or as host paths); none: everything");
  cmd->add_option("--to", a.to, "Compare with the files below this folder instead of the original location");
  AddThreadsOption(*cmd, a.threads, "decode and compare the files");
  AddSourceDiscOptions(*cmd, a.source);
  cmd->add_flag("--json", a.json, "End with a JSON result object on stdout (see docs/cli-json.md)");
  cmd->footer(
      "Exit status: 0 no difference, 2 differences or missing files (see the report), 3 cancelled,\n"
      "64 nothing selected, 65 the source is not a backup set or catalog.");
  cmd->callback([] { Run(a); });
});

}  // namespace
}  // namespace arvesta
