// `arvesta report list|show|rm`: the backup and restore reports, as the
// Report dialog lists, shows and removes them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli_support.h"
#include "commands.h"
#include "json_out.h"
#include "platform/settings.h"
#include "tavo32/job_report.h"

namespace arvesta {
namespace {

// One static instance of this serves list, show and rm. The defaults mean backup reports, printed
// as text.
struct ReportArgs {
  bool json = false;
  bool restore = false;
  bool compare = false;
  std::vector<std::string> names;
};

// Compare is tested first, so it wins when both --compare and --restore are given; with neither,
// the kind is backup.
uint32_t KindOf(const ReportArgs& a) {
  return a.compare ? tavo32::kJobCompare : a.restore ? tavo32::kJobRestore : tavo32::kJobBackup;
}

// Turns a typed name into the path of an existing report of the chosen kind. On failure it prints
// why and returns an empty string, leaving the exit status to the caller.
std::string PathOf(const ReportArgs& a, std::string name) {
  if (name.find('/') != std::string::npos || name == "." || name == "..") {
    PrintError("\"" + name + "\" is not a report name");
    return {};
  }
  // The size test comes first because size() - 4 would wrap around for shorter names. "job1"
  // becomes "job1.txt" and "job1.txt" stays, but the comparison is case-sensitive, so "JOB1.TXT"
  // becomes "JOB1.TXT.txt".
  if (name.size() < 4 || name.substr(name.size() - 4) != ".txt") name += ".txt";
  const std::string path =
      tavo32::ReportFolder(platform::CSettings::Instance().ProgramDirectory(), KindOf(a)) + "/" + name;
  if (!std::filesystem::is_regular_file(path)) {
    PrintError("no report " + name);
    return {};
  }
  return path;
}

// Text lines go out as the reports are found, while JSON entries are gathered into one document. A
// folder without reports still exits with kExitOk and, in JSON, gives an empty "reports" array.
void List(const ReportArgs& a) {
  const std::string dir = platform::CSettings::Instance().ProgramDirectory();
  const char* kind = a.compare ? "compare" : a.restore ? "restore" : "backup";
  Json list = Json::array();
  for (const auto& r : tavo32::ListReports(dir, KindOf(a))) {
    if (a.json)
      list.push_back(Json{{"name", JsonText(r.name)}, {"time", JsonText(r.dateTime)},
                          {"path", JsonText(tavo32::ReportFolder(dir, KindOf(a)) + "/" + r.name)}});
    else
      std::printf("%-40s  %s\n", r.name.c_str(), r.dateTime.c_str());
  }
  if (a.json) PrintJson(Json{{"kind", kind}, {"reports", std::move(list)}});
  SetExitCode(kExitOk);
}

// Each name is resolved just before its report is printed, so with a good first name and a bad
// second one the first report is already out when the command ends with kExitBadInput.
void Show(const ReportArgs& a) {
  for (const std::string& name : a.names) {
    const std::string path = PathOf(a, name);
    if (path.empty()) {
      SetExitCode(kExitBadInput);
      return;
    }
    std::ifstream in(path, std::ios::binary);
    std::cout << in.rdbuf();
  }
  SetExitCode(kExitOk);
}

// Resolves every name before anything is deleted: one bad name ends the command with no file
// removed and no question asked.
void Remove(const ReportArgs& a) {
  std::vector<std::string> paths;
  for (const std::string& name : a.names) {
    const std::string path = PathOf(a, name);
    if (path.empty()) {
      SetExitCode(kExitBadInput);
      return;
    }
    paths.push_back(path);
  }
  RemoveFilesAfterAsking(paths, "Are you sure you want to delete the selected report file(s)?");
}

const ArvestaCommandGroup kReport(55, [](CLI::App& app) {
  // Static because the callbacks below run after this function has returned, and CLI11 keeps
  // references to the fields until it parses.
  static ReportArgs a;
  auto* cmd = app.add_subcommand("report", "List, show and remove job reports");
  cmd->require_subcommand(1);
  cmd->add_flag("--restore", a.restore, "Restore reports instead of backup reports");
  cmd->add_flag("--compare", a.compare, "Compare and verify reports");
  auto* list = cmd->add_subcommand("list", "The reports with their times");
  list->add_flag("--json", a.json, "Print JSON (see docs/cli-json.md)");
  list->callback([] { List(a); });
  auto* show = cmd->add_subcommand("show", "Print reports");
  show->add_option("names", a.names, "Report names (with or without .txt)")->required();
  show->callback([] { Show(a); });
  auto* rm = cmd->add_subcommand("rm", "Delete reports (asks first; --yes answers Yes)");
  rm->add_option("names", a.names, "Report names (with or without .txt)")->required();
  rm->callback([] { Remove(a); });
  cmd->footer("Exit status: 0 done, 3 not confirmed, 65 no such report.");
});

}  // namespace
}  // namespace arvesta
