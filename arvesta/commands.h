// The command table of the arvesta front end. Each command group lives in
// its own file and registers itself with a static ArvestaCommandGroup, so
// main.cpp never changes when a group is added.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

namespace arvesta {

// Exit statuses of every command (listed in --help).
enum ExitCode : int {
  kExitOk = 0,           // succeeded
  kExitSkipped = 1,      // completed, but some files were skipped
  kExitFailed = 2,       // the operation failed
  kExitCancelled = 3,    // cancelled by the user
  kExitUsage = 64,       // bad command line
  kExitBadInput = 65,    // an input file could not be read or is not what it should be
};

// A group adds its subcommands to the application. The callbacks it installs
// store their exit status with SetExitCode.
using CommandGroupSetup = std::function<void(CLI::App& app)>;

struct ArvestaCommandGroup {
  ArvestaCommandGroup(int order, CommandGroupSetup setup);
};

void SetExitCode(int code);

// Options of the whole program, given before or after the command.
struct GlobalOptions {
  bool assumeYes = false;   // --yes: answer every question with Yes (or OK)
  bool unattended = false;  // --unattended: ask nothing, take each question's default
  std::string progress;     // --progress: bar, lines or none; empty: bar on a terminal, else lines
  double progressInterval = 5.0;  // --progress-interval: seconds between progress lines
};
GlobalOptions& Globals();

// Prints the program's name and version (the one the reports carry).
void PrintVersion(bool json);

}  // namespace arvesta
