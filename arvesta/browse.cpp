// `arvesta browse SOURCE`: the tree of a backup set, from the backup file on
// a disc letter (R:\Weekly.NBF), a copied backup file, or a catalog (its
// name in the catalog folder, or a .CAT file). Registry files are never shown.
#include <cstdio>

#include "cli_support.h"
#include "commands.h"
#include "restore_support.h"

namespace arvesta {
namespace {

struct BrowseArgs {
  SourceArgs source;
  bool json = false;
};

void Run(const BrowseArgs& a) {
  auto host = MakeDiscHost(a.source.autoInsert);
  tavo32::RestoreSet set;
  if (!LoadSource(a.source, *host, set)) return;
  if (a.json) PrintSetJson(set);
  else PrintSet(set);
  SetExitCode(kExitOk);
}

const ArvestaCommandGroup kBrowse(50, [](CLI::App& app) {
  static BrowseArgs a;
  auto* cmd = app.add_subcommand("browse", "List the folders and files of a backup set");
  AddSourceArgument(*cmd, a.source);
  AddSourceDiscOptions(*cmd, a.source);
  cmd->add_flag("--json", a.json, "Print JSON (see docs/cli-json.md)");
  cmd->footer("Exit status: 0 listed, 2 failed, 3 cancelled, 65 the source is not a backup set or catalog.");
  cmd->callback([] { Run(a); });
});

}  // namespace
}  // namespace arvesta
