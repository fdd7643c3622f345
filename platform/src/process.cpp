/*
 * Starts other programs through posix_spawnp, which searches PATH, either leaving them to run or
 * waiting for them and collecting their output. A child must be waited for once it ends, or it
 * remains as a zombie, so each start settles who does that: the caller who took the pid, the
 * shared list of detached children, or RunProcessAndWait itself. The list is guarded by a mutex
 * and cleared of ended children at each StartProcess.
 */
#include "platform/process.h"

#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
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

// Returns 33 on success and a smaller code on failure, 0 where the error has no code of its own. A
// caller that passes `pid` takes over the duty to wait for the child.
uint32_t StartProcess(const std::vector<std::string>& argv, int* pid) {
  if (argv.empty() || argv[0].empty()) return 0;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers refer to the strings in argv, which must stay unchanged until the spawn returns.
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
  // A child ended by SIGKILL (9) gives 137, as shells report it. Exit codes stop at 255, and -1 is
  // left for a failed wait.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int RunProcessAndWait(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                      std::string* output, std::size_t maxOutput) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  for (const auto& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copies made by dup2 on 1
  // and 2 stay open there.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  pid_t child = 0;
  const int err = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (err != 0) {
    ::close(pipeFds[0]);
    return -1;
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Output past maxOutput is still read and thrown away; otherwise a full pipe would block the
    // child and the wait would never finish.
    if (output && output->size() < maxOutput)
      output->append(buf, std::min(static_cast<std::size_t>(n), maxOutput - output->size()));
  }
  ::close(pipeFds[0]);
  return WaitProcess(child);
}

void ReapChildren() {
  std::lock_guard lock(g_childMutex);
  std::erase_if(g_detachedChildren, [](pid_t p) {
    int status = 0;
    const pid_t r = ::waitpid(p, &status, WNOHANG);
    // Zero means still running, so the entry stays. ECHILD means there is no such child left to
    // wait for, so it goes too.
    return r == p || (r < 0 && errno == ECHILD);
  });
}

uint32_t OpenInViewer(const std::string& hostPath) {
  const std::string viewer = GetEnv("ARVESTA_VIEWER", "xdg-open");
  return StartProcess({viewer, hostPath});
}

}  // namespace platform
