// What an emulated recorder asks of the system: the watch of its changer
// folder (inotify), so that it reads the tray file's status only after
// something happened to it instead of before every command (events are
// queued by the kernel while the call that changed the folder runs, so a
// change made before a command is seen by that command, exactly as with a
// status read; the status is still read at least four times a second, for a
// folder on a network file system that another machine changes); and the
// disc file's space for block data about to be written, set aside in one
// piece.
#include "aspi_internal.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace platform::detail {
namespace {

constexpr const char* kTrayName = "tray";

// Whatever can change the tray file's write time or replace it, and the
// folder itself going away or moving (the watch then no longer follows the
// path the recorder reads).
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                           IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kWatchLost = IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

class CTrayWatch : public vrec::ITrayWatch {
 public:
  explicit CTrayWatch(std::string folder)
      : m_folder(std::move(folder)), m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~CTrayWatch() override {
    if (m_fd >= 0) ::close(m_fd);
  }
  CTrayWatch(const CTrayWatch&) = delete;
  CTrayWatch& operator=(const CTrayWatch&) = delete;

  bool TrayMayHaveChanged() override {
    if (m_fd < 0) return true;  // no watch to be had: the recorder reads the status each time
    if (m_wd < 0) {
      // Not watching yet (or any more): watch first, so that the status read
      // the recorder makes now covers everything up to here.
      Watch();
      return true;
    }
    if (Drain()) return true;
    // The kernel reports only the changes made through this machine: a
    // changer folder on a network file system, changed from elsewhere, is
    // still read now and then.
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastRead < kReadAtLeastEvery) return false;
    m_lastRead = now;
    return true;
  }

 private:
  void Watch() { m_wd = ::inotify_add_watch(m_fd, m_folder.c_str(), kMask); }

  // Reads what is queued. One read suffices: events that arrive after it
  // stay queued for the next command. Most commands find the queue empty,
  // which asking its length tells at half the cost of a read.
  bool Drain() {
    int queued = 0;
    if (::ioctl(m_fd, FIONREAD, &queued) == 0 && queued == 0) return false;
    alignas(inotify_event) char buffer[8192];
    ssize_t n;
    do {
      n = ::read(m_fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return errno != EAGAIN;  // an error: cannot tell
    bool changed = false, lost = false;
    for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if (e->mask & kWatchLost) lost = true;
      else if (e->len > 0 && std::strcmp(e->name, kTrayName) == 0) changed = true;
      at += ssize_t(sizeof(inotify_event) + e->len);
    }
    if (lost) {
      ::inotify_rm_watch(m_fd, m_wd);  // refused harmlessly when the kernel dropped it already
      Watch();
      return true;
    }
    return changed;
  }

  static constexpr std::chrono::milliseconds kReadAtLeastEvery{250};
  std::string m_folder;
  int m_fd;
  int m_wd = -1;
  std::chrono::steady_clock::time_point m_lastRead = std::chrono::steady_clock::now();
};

}  // namespace

std::unique_ptr<vrec::ITrayWatch> MakeTrayWatch(const std::string& changer) {
  return std::make_unique<CTrayWatch>(changer);
}

void ReserveDiscSpace(std::FILE* file, uint64_t offset, uint64_t length) {
  // The size stays (KEEP_SIZE): the write that follows gives the file its
  // size. A file system without preallocation refuses, and the write then
  // allocates as it goes.
  ::fallocate(::fileno(file), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length));
}

}  // namespace platform::detail
