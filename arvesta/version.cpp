// `arvesta version [--json]` and `arvesta --version`: the program's name and
// version, the one the job reports carry.
#include "commands.h"
#include "json_out.h"
#include "tavo32/job_report.h"

#include <cstdio>

namespace arvesta {

void PrintVersion(bool json) {
  if (json) {
    PrintJson(Json{{"name", "QOR Arvesta"}, {"version", tavo32::kReportVersion}});
    return;
  }
  std::printf("QOR Arvesta %s\n", tavo32::kReportVersion);
}

namespace {

const ArvestaCommandGroup kVersion(1000, [](CLI::App& app) {
  static bool json = false;
  auto* cmd = app.add_subcommand("version", "Print the program's version");
  cmd->add_flag("--json", json, "Print JSON");
  cmd->callback([] { PrintVersion(json); });
});

}  // namespace
}  // namespace arvesta
