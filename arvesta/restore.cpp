// `arvesta restore SOURCE [PATHS...] [--to DIR] [--replace never|newer|always]
// [--registry]`: the files of a backup set (all, or those at and below the
// PATHS given as the set shows them) back to their original places or below
// DIR. Disc prompts name the label of the disc wanted; --auto-insert loads
// it from an emulated recorder's changer.
#include <cstdio>
#include <map>

#include "cli_support.h"
#include "commands.h"
#include "json_out.h"
#include "restore_support.h"
#include "tavo32/backup_run.h"
#include "tavo32/job_report.h"

namespace arvesta {
namespace {

struct RestoreArgs {
  SourceArgs source;
  std::vector<std::string> paths;
  std::string to;
  uint32_t replace = tavo32::kReplaceNever;
  bool registry = false;
  bool json = false;
  bool dryRun = false;
  unsigned threads = tavo32::DefaultCompressThreads();
};

// Any action other than the three named reads "refused", so a new action needs its own case here.
const char* ActionWord(tavo32::RestorePlanEntry::Action a) {
  switch (a) {
    case tavo32::RestorePlanEntry::kCreate: return "restore";
    case tavo32::RestorePlanEntry::kReplace: return "replace";
    case tavo32::RestorePlanEntry::kKeep: return "keep";
    default: return "refused";
  }
}

// Lists what the restore would do, file by file, and writes nothing. The
// lines are printed as the decisions come; the JSON object is one value, so
// it holds every file's.
void PrintPlan(const tavo32::RestoreSet& set, const tavo32::RestoreOptions& options, bool json) {
  Json list = Json::array();
  tavo32::PlanRestore(set, options, [&](tavo32::RestorePlanEntry&& p) {
    if (json) {
      list.push_back(Json{{"path", JsonText(p.path)}, {"target", JsonText(p.hostTarget)}, {"size", p.size},
                          {"action", ActionWord(p.action)}, {"why", JsonText(p.why)}});
      return;
    }
    std::printf("%-8s %s -> %s%s\n", ActionWord(p.action), p.path.c_str(),
                p.hostTarget.empty() ? "-" : p.hostTarget.c_str(), p.why.empty() ? "" : ("  (" + p.why + ")").c_str());
  });
  if (json) PrintJson(Json{{"command", "restore"}, {"dry_run", true}, {"files", std::move(list)}});
  else std::printf("Dry run: nothing was written.\n");
}

void Run(const RestoreArgs& a) {
  auto host = MakeDiscHost(a.source.autoInsert);
  tavo32::RestoreSet set;
  if (!LoadSource(a.source, *host, set)) return;
  tavo32::RestoreOptions options;
  options.kind = tavo32::kJobRestore;
  options.replaceRule = a.replace;
  options.restoreRegistry = a.registry;
  options.showResult = false;
  options.writeThreads = a.threads;
  if (!a.to.empty() && !AlternativeFolder(a.to, options.alternativeFolder)) return;
  std::vector<std::string> paths;
  if (!SetPaths(a.paths, paths)) return;
  if (tavo32::SelectPaths(set, paths) == 0 && !a.registry) {
    PrintError("There is no file selected to restore");
    SetExitCode(kExitUsage);
    return;
  }
  if (a.dryRun) {
    PrintPlan(set, options, a.json);
    SetExitCode(kExitOk);
    return;
  }
  tavo32::RestoreOutcome out;
  tavo32::CDiscMedia media(set.backupPath);
  tavo32::RunRestore(set, media, *host, options, &out);
  const int exit = ExitForDiscs(*host, ExitForRun(out));
  FinishRun("restore", "Restored", set, out, exit, a.json, out.message);
  SetExitCode(exit);
}

const ArvestaCommandGroup kRestore(51, [](CLI::App& app) {
  static RestoreArgs a;
  auto* cmd = app.add_subcommand("restore", "Restore files from a backup set");
  AddSourceArgument(*cmd, a.source);
  cmd->add_option("paths", a.paths, "Files or folders of the set (as browse shows them, or as host paths); none: everything");
  cmd->add_option("--to", a.to, "Restore below this folder instead of the original location");
  const std::map<std::string, uint32_t> rules{
      {"never", tavo32::kReplaceNever},
      {"newer", tavo32::kReplaceIfNewer},
      {"if-newer", tavo32::kReplaceIfNewer},
      {"always", tavo32::kReplaceAlways}};
  cmd->add_option("--replace", a.replace, "Existing files: never (default), newer (or if-newer), always")
      ->transform(CLI::CheckedTransformer(rules, CLI::ignore_case));
  cmd->add_flag("--registry", a.registry, "Also put the set's registry files back in the Windows directory");
  AddThreadsOption(*cmd, a.threads, "create, decode and write the files");
  AddSourceDiscOptions(*cmd, a.source);
  cmd->add_flag("--dry-run", a.dryRun, "List what would be restored where (under the replace rule); write nothing");
  cmd->add_flag("--json", a.json, "End with a JSON result object on stdout (see docs/cli-json.md)");
  cmd->footer(
      "Exit status: 0 restored, 1 completed with skipped files, 2 failed (a file could not be\n"
      "restored), 3 cancelled, 64 nothing selected, 65 the source is not a backup set or catalog.");
  cmd->callback([] { Run(a); });
});

}  // namespace
}  // namespace arvesta
