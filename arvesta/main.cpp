// arvesta: the command-line front end of QOR Arvesta. Results go to stdout,
// progress and questions to stderr.
#include "commands.h"
#include "progress.h"
#include "tavo32/job_report.h"
#include "tavo32/startup.h"

#include <cstring>

#include <cstdio>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace arvesta {
namespace {

struct Group {
  int order;
  CommandGroupSetup setup;
};

std::vector<Group>& Groups() {
  static std::vector<Group> groups;
  return groups;
}

int g_exitCode = kExitOk;

}  // namespace

ArvestaCommandGroup::ArvestaCommandGroup(int order, CommandGroupSetup setup) {
  Groups().push_back({order, std::move(setup)});
}

void SetExitCode(int code) { g_exitCode = code; }

GlobalOptions& Globals() {
  static GlobalOptions options;
  return options;
}

}  // namespace arvesta

int main(int argc, char** argv) {
  // Every entry a run leaves out or cannot handle is also a line on the console.
  tavo32::CJobReport::SetEntryEcho([](std::string_view line) {
    arvesta::ClearProgressLine();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  });
  // Settings that cannot be used stop every command before it begins (help
  // is still shown); the settings file is never replaced.
  bool help = false;
  for (int i = 1; i < argc; ++i) help |= std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0;
  if (tavo32::AppSettings settings; !help) {
    std::string why;
    if (!tavo32::ReadSettings(settings, &why)) {
      std::fprintf(stderr, "arvesta: error: %s\n", why.c_str());
      return arvesta::kExitBadInput;
    }
  }
  CLI::App app{"QOR Arvesta: backs up files and folders onto CD-R/CD-RW discs.\n"};
  app.footer(
      "Exit status: 0 succeeded, 1 completed with skipped files, 2 failed, 3 cancelled,\n"
      "64 bad command line, 65 an input file could not be read.");
  app.require_subcommand(0, 1);
  app.fallthrough();
  bool version = false;
  app.add_flag("--version", version, "Print the program's version and exit");
  app.add_flag("-y,--yes", arvesta::Globals().assumeYes, "Answer every question with Yes (or OK)");
  app.add_flag("--unattended", arvesta::Globals().unattended,
               "Ask nothing; every question gets its default answer");
  app.add_option("--progress", arvesta::Globals().progress,
                 "Progress of runs on stderr: bar (redrawn in place), lines (one every few seconds and one at "
                 "the end), none; default: bar on a terminal, else lines")
      ->check(CLI::IsMember({"bar", "lines", "none"}));
  // For logs that want the lines more or less often, and for tests.
  app.add_option("--progress-interval", arvesta::Globals().progressInterval,
                 "Seconds between progress lines (default 5)")
      ->check(CLI::Range(0.001, 3600.0));
  auto& groups = arvesta::Groups();
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.order < b.order; });
  for (auto& g : groups) g.setup(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int rc = app.exit(e);
    return rc == 0 ? 0 : arvesta::kExitUsage;
  }
  if (app.get_subcommands().empty()) {
    if (version) {
      arvesta::PrintVersion(false);
      return arvesta::kExitOk;
    }
    std::fputs(app.help().c_str(), stderr);
    return arvesta::kExitUsage;
  }
  return arvesta::g_exitCode;
}
