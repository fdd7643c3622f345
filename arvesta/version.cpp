// `arvesta version`: prints the program's name and version.
#include "commands.h"

#include <cstdio>

namespace {

const arvesta::ArvestaCommandGroup kVersion(1000, [](CLI::App& app) {
  auto* cmd = app.add_subcommand("version", "Print the program's version");
  cmd->callback([] { std::puts("QOR Arvesta 2.0"); });
});

}  // namespace
