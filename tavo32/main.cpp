// tavo32 [JOB.BJF] [-s]: the main program. With a display it opens the main
// window on the job named there (or a new job) with the backup panel; with
// "-s" it starts the job's backup at once, then shows the welcome dialog.
// Without a display (no X11 or Wayland display and no Qt platform named) a
// scheduled run is the headless backup the scheduler relies on.
#include <QApplication>
#include <QMessageBox>

#include "platform/drive_map.h"
#include "platform/files.h"
#include "tavo32/backup_start.h"
#include "tavo32/job_document.h"
#include "tavo32/job_report.h"
#include "tavo32/startup.h"
#include "ui/job.h"
#include "ui/main_frame.h"
#include "ui/texts.h"

#include <cstdio>
#include <string_view>

namespace {

// Exit statuses, the same as the arvesta front end's.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 2;
constexpr int kExitBadInput = 65;

// A person can see the window: an X11 or Wayland display, or a Qt platform
// named that draws somewhere. The offscreen and minimal platforms show
// nothing to anyone, so a scheduled run under them stays headless (a
// welcome dialog nobody can answer would keep it open for ever).
bool HasDisplay() {
  const std::string qpa = platform::GetEnv("QT_QPA_PLATFORM");
  if (qpa.rfind("offscreen", 0) == 0 || qpa.rfind("minimal", 0) == 0) return false;
  return !platform::GetEnv("DISPLAY").empty() || !platform::GetEnv("WAYLAND_DISPLAY").empty() || !qpa.empty();
}

// The job file of the command line as a host path; the scheduler passes a
// host path, a path in the system's form is taken too.
bool JobHostPath(const std::string& jobFile, std::string& host, std::string& why) {
  host = jobFile;
  if (jobFile.size() > 2 && jobFile[1] == ':') return platform::SystemToHostPath(jobFile, host, &why);
  return true;
}

int RunHeadless(const tavo32::CommandLineInfo& cmd) {
  std::string why;
  tavo32::CTavo32Doc doc;
  if (cmd.jobFile.empty()) {
    doc.OnNewDocument();
  } else {
    std::string host;
    if (!JobHostPath(cmd.jobFile, host, why) || doc.OnOpenDocument(host, &why) != 0) {
      std::fprintf(stderr, "Cannot open the job file %s: %s.\n", cmd.jobFile.c_str(), why.c_str());
      return kExitBadInput;
    }
  }
  if (cmd.scheduledRun) return tavo32::RunScheduledBackup(doc);
  std::printf("The job %s is loaded. There is no display for the main window; use arvesta for jobs and scans.\n",
              doc.m_strTitle.c_str());
  return kExitOk;
}

int RunWindowed(int argc, char** argv, const tavo32::CommandLineInfo& cmd) {
  QApplication app(argc, argv);
  app.setApplicationName(tavo32::ui::kAppName);
  app.setWindowIcon(QIcon::fromTheme("qor-arvesta", QIcon(":/tavo32/arvesta.png")));
  tavo32::ui::CMainFrame frame;
  frame.setWindowIcon(app.windowIcon());
  if (!cmd.jobFile.empty()) {
    std::string host, why;
    if (!JobHostPath(cmd.jobFile, host, why)) {
      QMessageBox::critical(nullptr, tavo32::ui::kAppName,
                            QString("Cannot open the job file %1: %2.").arg(cmd.jobFile.c_str(), why.c_str()));
      return kExitBadInput;
    }
    if (!frame.OpenJob(QString::fromStdString(platform::AbsoluteHostPath(host)))) return kExitBadInput;
  }
  frame.show();
  frame.SetMode(1);
  if (cmd.scheduledRun) {
    frame.Job().m_bScheduledRun = true;
    frame.StartCommand();
  }
  frame.ShowWelcome();
  return app.exec();
}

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
  if (!HasDisplay()) return RunHeadless(cmd);
  return RunWindowed(argc, argv, cmd);
}
