// `arvesta restore SOURCE [PATHS...] [--to DIR] [--replace never|newer|always]
// [--registry]`: the files of a backup set (all, or those at and below the
// PATHS given as the set shows them) back to their original places or below
// DIR. Disc prompts name the label of the disc wanted; --auto-insert loads
// it from an emulated recorder's changer.
#include <cstdio>
#include <map>

#include "cli_support.h"
#include "commands.h"
#include "restore_support.h"
#include "tavo32/job_report.h"

namespace arvesta {
namespace {

struct RestoreArgs {
  SourceArgs source;
  std::vector<std::string> paths;
  std::string to;
  uint32_t replace = tavo32::kReplaceNever;
  bool registry = false;
};

void Run(const RestoreArgs& a) {
  auto host = MakeDiscHost(a.source.autoInsert);
  tavo32::RestoreSet set;
  if (!LoadSource(a.source, *host, set)) return;
  tavo32::RestoreOptions options;
  options.kind = tavo32::kJobRestore;
  options.replaceRule = a.replace;
  options.restoreRegistry = a.registry;
  options.showResult = false;
  if (!a.to.empty() && !AlternativeFolder(a.to, options.alternativeFolder)) return;
  if (tavo32::SelectPaths(set, a.paths) == 0 && !a.registry) {
    PrintError("There is no file selected to restore");
    SetExitCode(kExitUsage);
    return;
  }
  tavo32::RestoreOutcome out;
  tavo32::CDiscMedia media(set.backupPath);
  tavo32::RunRestore(set, media, *host, options, &out);
  PrintRunCounts("Restored", out);
  std::printf("%s\n", out.message.c_str());
  SetExitCode(ExitForRun(out));
}

const ArvestaCommandGroup kRestore(51, [](CLI::App& app) {
  static RestoreArgs a;
  auto* cmd = app.add_subcommand("restore", "Restore files from a backup set");
  AddSourceArgument(*cmd, a.source);
  cmd->add_option("paths", a.paths, "Files or folders of the set (as browse shows them); none: everything");
  cmd->add_option("--to", a.to, "Restore below this folder instead of the original location");
  const std::map<std::string, uint32_t> rules{
      {"never", tavo32::kReplaceNever}, {"newer", tavo32::kReplaceIfNewer}, {"always", tavo32::kReplaceAlways}};
  cmd->add_option("--replace", a.replace, "Existing files: never (default), newer, always")
      ->transform(CLI::CheckedTransformer(rules, CLI::ignore_case));
  cmd->add_flag("--registry", a.registry, "Also put the set's registry files back in the Windows directory");
  AddSourceDiscOptions(*cmd, a.source);
  cmd->footer(
      "Exit status: 0 restored, 1 completed with skipped files, 2 failed (a file could not be\n"
      "restored), 3 cancelled, 64 nothing selected, 65 the source is not a backup set or catalog.");
  cmd->callback([] { Run(a); });
});

}  // namespace
}  // namespace arvesta
