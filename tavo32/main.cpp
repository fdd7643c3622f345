// tavo32: the main program. This build starts without windows: it reads the
// settings, parses the command line, opens the job file named there (or a
// new job) and, for a scheduled run ("-s"), says that it cannot run backups
// yet.
#include "platform/drive_map.h"
#include "tavo32/backup_start.h"
#include "tavo32/job_document.h"
#include "tavo32/job_report.h"
#include "tavo32/startup.h"

#include <cstdio>
#include <string_view>

namespace {

// Exit statuses, the same as the arvesta front end's.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 2;
constexpr int kExitBadInput = 65;

void PrintUsage() {
  std::printf(
      "Usage: tavo32 [JOB.BJF] [-s] [--help] [--version]\n"
      "  JOB.BJF    the job file to open (a host path, or one in the system's form)\n"
      "  -s         run the job's backup unattended, as the scheduler starts it\n"
      "  --help     print this text\n"
      "  --version  print the program's version\n"
      "Exit status: 0 succeeded, 1 completed with skipped files, 2 failed, 3 cancelled,\n"
      "65 the job file cannot be opened.\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Asking for the usage or the version loads neither the settings nor a job.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      PrintUsage();
      return kExitOk;
    }
    if (arg == "--version") {
      std::printf("QOR Arvesta %s\n", tavo32::kReportVersion);
      return kExitOk;
    }
  }
  tavo32::AppSettings settings;
  std::string why;
  if (!tavo32::ReadSettings(settings, &why)) {
    std::fprintf(stderr, "QOR Arvesta is not installed properly (%s). Please install it again.\n", why.c_str());
    return kExitFailed;
  }
  const tavo32::CommandLineInfo cmd = tavo32::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));

  tavo32::CTavo32Doc doc;
  if (cmd.jobFile.empty()) {
    doc.OnNewDocument();
  } else {
    // The scheduler passes a host path; a path in the system's form is taken too.
    std::string host = cmd.jobFile;
    if (cmd.jobFile.size() > 2 && cmd.jobFile[1] == ':' && !platform::SystemToHostPath(cmd.jobFile, host, &why)) {
      std::fprintf(stderr, "Cannot open the job file %s: %s.\n", cmd.jobFile.c_str(), why.c_str());
      return kExitBadInput;
    }
    if (doc.OnOpenDocument(host, &why) != 0) {
      std::fprintf(stderr, "Cannot open the job file %s: %s.\n", cmd.jobFile.c_str(), why.c_str());
      return kExitBadInput;
    }
  }
  if (cmd.scheduledRun) return tavo32::RunScheduledBackup(doc);
  std::printf("The job %s is loaded. This version has no main window; use arvesta for jobs and scans.\n",
              doc.m_strTitle.c_str());
  return kExitOk;
}
