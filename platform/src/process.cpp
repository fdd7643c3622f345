#include "platform/process.h"

#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

std::mutex g_childMutex;
std::vector<pid_t> g_detachedChildren;

uint32_t LauncherCodeOf(int err) {
  switch (err) {
    case ENOENT: case ENOTDIR: return 2;
    case EACCES: case EPERM: return 5;
    case ENOEXEC: return 11;
    default: return 0;
  }
}

}  // namespace

uint32_t StartProcess(const std::vector<std::string>& argv, int* pid) {
  if (argv.empty() || argv[0].empty()) return 0;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ReapChildren();
  pid_t child = 0;
  const int err = ::posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ);
  if (err != 0) return LauncherCodeOf(err);
  if (pid) {
    *pid = child;
  } else {
    std::lock_guard lock(g_childMutex);
    g_detachedChildren.push_back(child);
  }
  return 33;
}

int WaitProcess(int pid) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ReapChildren() {
  std::lock_guard lock(g_childMutex);
  std::erase_if(g_detachedChildren, [](pid_t p) {
    int status = 0;
    const pid_t r = ::waitpid(p, &status, WNOHANG);
    return r == p || (r < 0 && errno == ECHILD);
  });
}

uint32_t OpenInViewer(const std::string& hostPath) {
  const std::string viewer = GetEnv("ARVESTA_VIEWER", "xdg-open");
  return StartProcess({viewer, hostPath});
}

}  // namespace platform
