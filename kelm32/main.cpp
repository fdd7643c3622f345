// kelm32 [-s]: the resident scheduler. One runs per user: a second start
// brings the running one's window to the front and ends. With "-s" (log-on)
// it ends at once when there are no jobs, and otherwise stays in the tray.
#include <QApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "gui/main_window.h"
#include "gui/qt_host.h"
#include "kelm32/schedule_store.h"
#include "kelm32/texts.h"
#include "platform/ipc_endpoint.h"
#include "platform/settings.h"

namespace {

constexpr int kTickMs = 60000;

// Any parameter reading "s" in any case, after an optional "-" or "/".
bool IsSilentSwitch(std::string a) {
  if (!a.empty() && (a[0] == '-' || a[0] == '/')) a.erase(0, 1);
  return a.size() == 1 && std::tolower(static_cast<unsigned char>(a[0])) == 's';
}

struct Options {
  bool silent = false;
  std::string clockFile;  // test builds: the time is read from this file
  int tickMs = kTickMs;
  bool answerDefaults = false;
};

// The clock of the test start-up option: seconds since 1970 read from a file
// that the test rewrites.
class CFileClock : public kelm32::IClock {
 public:
  explicit CFileClock(std::string path) : m_strPath(std::move(path)) {}
  int64_t Now() override {
    std::ifstream in(m_strPath);
    long long t = 0;
    return (in >> t) ? t : m_system.Now();
  }

 private:
  std::string m_strPath;
  kelm32::CSystemClock m_system;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (IsSilentSwitch(a)) o.silent = true;
#ifdef KELM32_TEST_HOOKS
    else if (a == "--test-clock" && i + 1 < argc) o.clockFile = argv[++i];
    else if (a == "--test-tick-ms" && i + 1 < argc) o.tickMs = std::max(10, std::atoi(argv[++i]));
    else if (a == "--test-answer-defaults") o.answerDefaults = true;
#endif
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  platform::CIpcEndpoint endpoint;
  std::string why;
  switch (endpoint.Listen(platform::kSchedulerTitle, &why)) {
    case platform::CIpcEndpoint::ListenResult::kInUse:
      platform::SendEndpointMessage(platform::kSchedulerTitle, platform::WM_SCHED_SHOW, 0, 0);
      return 0;
    case platform::CIpcEndpoint::ListenResult::kError:
      std::fprintf(stderr, "kelm32: the scheduler's endpoint cannot be opened (%s).\n", why.c_str());
      return 2;
    default:
      break;
  }
  auto& settings = platform::CSettings::Instance();
  if (!settings.LoadError().empty()) {
    std::fprintf(stderr, "kelm32: %s (%s)\n", kelm32::kNotInstalledText, settings.LoadError().c_str());
    return 2;
  }
  const std::string dir = settings.ProgramDirectory();
  if (options.silent && !kelm32::HasScheduledJobs(dir)) return 0;

  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  std::unique_ptr<kelm32::IClock> clock;
  if (!options.clockFile.empty()) clock = std::make_unique<CFileClock>(options.clockFile);
  else clock = std::make_unique<kelm32::CSystemClock>();
  std::unique_ptr<kelm32::CQtHost> host =
      options.answerDefaults ? std::make_unique<kelm32::CStderrHost>() : std::make_unique<kelm32::CQtHost>();
  kelm32::CScheduler scheduler(dir, *clock, *host);
  kelm32::CMainWindow window(scheduler);
  if (!window.Tray())
    std::fprintf(stderr,
                 "kelm32: this desktop has no system tray; the scheduler keeps running without an icon. "
                 "Run kelm32 again to open its window.\n");

  QSocketNotifier notifier(endpoint.Fd(), QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
    endpoint.ServeOne([&](uint32_t m, uint32_t w, uint32_t l) { return scheduler.HandleMessage(m, w, l); });
  });
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { scheduler.Tick(); });

  scheduler.Startup();
  window.show();
  if (options.silent) window.hide();
  timer.start(options.tickMs);
  const int rc = app.exec();
  scheduler.Shutdown();
  return rc;
}
