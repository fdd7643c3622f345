/*
 * Lets one process own a named endpoint and answer small fixed-size messages that other processes
 * of the same user send it over a Unix domain socket. The owner calls Listen once and then
 * ServeOne for each connection, while SendEndpointMessage makes the other side of one exchange:
 * three 32-bit values go out, one comes back. A lock file beside the socket decides who owns the
 * name, and the socket file itself can be replaced. Both sides build the path through
 * EndpointPath, so they meet only if they see the same folder.
 */
#include "platform/ipc_endpoint.h"

#include "platform/byte_order.h"
#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

// Three little-endian 32-bit values: message at offset 0, wParam at 4 and lParam at 8.
constexpr std::size_t kMessageBytes = 12;
constexpr int kReceiveTimeoutMs = 1000;

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The terminating NUL must fit as well. With the 108 bytes Linux gives sun_path, the longest
  // path accepted has 107.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Reads or writes exactly `n` bytes within the time left.
bool Transfer(int fd, uint8_t* data, std::size_t n, bool reading, int timeoutMs) {
  std::size_t done = 0;
  while (done < n) {
    // Stream sockets may pass on fewer bytes than asked, so the loop waits and continues from
    // `done` until all are through.
    pollfd p{fd, static_cast<short>(reading ? POLLIN : POLLOUT), 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // MSG_NOSIGNAL turns a peer that has gone into an error return; without it SIGPIPE could end
    // the process.
    const ssize_t r = reading ? ::recv(fd, data + done, n - done, 0) : ::send(fd, data + done, n - done, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    // Zero from recv means the peer closed early, so a partial message counts as failure.
    if (r <= 0) return false;
    done += static_cast<std::size_t>(r);
  }
  return true;
}

// Closes the descriptor on every early return. release() hands it over and leaves -1, so the
// destructor then closes nothing.
class CFd {
 public:
  explicit CFd(int fd) : m_fd(fd) {}
  ~CFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }
  int release() { return std::exchange(m_fd, -1); }

 private:
  int m_fd;
};

}  // namespace

uint32_t CurrentUserId() { return static_cast<uint32_t>(::geteuid()); }

std::string EndpointFolder() {
  std::string runtime = GetEnv("XDG_RUNTIME_DIR");
  if (!runtime.empty() && IsFolder(runtime)) return runtime.back() == '/' ? runtime : runtime + "/";
  const std::string folder = "/tmp/qor-arvesta-" + std::to_string(::geteuid()) + "/";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return folder;
  // A folder someone else made (or made open to others) is not used.
  struct stat st {};
  // lstat rather than stat, so that a symbolic link under this name is seen as a link and refused.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0)
    return {};
  return folder;
}

std::string EndpointPath(std::string_view name) {
  const std::string folder = EndpointFolder();
  return folder.empty() ? std::string() : folder + std::string(name);
}

CIpcEndpoint::~CIpcEndpoint() { Close(); }

// The socket is removed while the lock is still held, so the file of a next owner cannot be hit.
// The lock file stays on disk; closing its descriptor gives up the lock. Calling this twice does
// no harm.
void CIpcEndpoint::Close() {
  if (m_nListenFd >= 0) {
    ::close(m_nListenFd);
    ::unlink(m_strPath.c_str());
    m_nListenFd = -1;
  }
  if (m_nLockFd >= 0) {
    ::close(m_nLockFd);
    m_nLockFd = -1;
  }
}

CIpcEndpoint::ListenResult CIpcEndpoint::Listen(std::string_view name, std::string* why) {
  Close();
  auto fail = [&](std::string text) {
    if (why) *why = std::move(text);
    return ListenResult::kError;
  };
  m_strPath = EndpointPath(name);
  sockaddr_un addr{};
  if (m_strPath.empty()) return fail("no private folder for the endpoint");
  if (!FillAddress(m_strPath, addr)) return fail("the endpoint path " + m_strPath + " is too long");
  CFd lock(::open((m_strPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) return fail(m_strPath + ".lock: " + std::strerror(errno));
  // The kernel drops this lock when its owner ends, even by a crash, so a leftover lock file does
  // not block the name. LOCK_NB makes a live owner show up at once as kInUse.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return ListenResult::kInUse;
    return fail(m_strPath + ".lock: " + std::strerror(errno));
  }
  // We hold the name: whatever socket is there was left by an ended owner.
  ::unlink(m_strPath.c_str());
  CFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return fail(std::strerror(errno));
  // The socket file gets its permissions from the umask at bind, so group and others are shut out
  // from the moment it exists.
  const mode_t old = ::umask(077);
  const int bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (bound != 0 || ::listen(fd.get(), 16) != 0) return fail(m_strPath + ": " + std::strerror(errno));
  // Ownership moves to the members only after every step has worked; on failure the CFd objects
  // close both descriptors.
  m_nListenFd = fd.release();
  m_nLockFd = lock.release();
  return ListenResult::kListening;
}

bool CIpcEndpoint::ServeOne(const Handler& handler) {
  if (m_nListenFd < 0) return false;
  // The listening socket is non-blocking, so with no connection waiting this returns false at
  // once.
  CFd peer(::accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC));
  if (peer.get() < 0) return false;
  ucred cred{};
  socklen_t len = sizeof cred;
  // The kernel reports the user id of the connecting process, and a different user is dropped
  // before any byte is read.
  if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) return false;
  uint8_t message[kMessageBytes];
  if (!Transfer(peer.get(), message, sizeof message, true, kReceiveTimeoutMs)) return false;
  const uint32_t answer = handler(GetLe32(message), GetLe32(message + 4), GetLe32(message + 8));
  uint8_t reply[4];
  PutLe32(reply, answer);
  // The handler has already run, so the message counts as served even if the reply does not
  // arrive.
  Transfer(peer.get(), reply, sizeof reply, false, kReceiveTimeoutMs);
  return true;
}

bool SendEndpointMessage(std::string_view name, uint32_t message, uint32_t wParam, uint32_t lParam,
                         uint32_t* answer, int timeoutMs) {
  sockaddr_un addr{};
  const std::string path = EndpointPath(name);
  if (path.empty() || !FillAddress(path, addr)) return false;
  CFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  uint8_t bytes[kMessageBytes];
  PutLe32(bytes, message);
  PutLe32(bytes + 4, wParam);
  PutLe32(bytes + 8, lParam);
  uint8_t reply[4];
  if (!Transfer(fd.get(), bytes, sizeof bytes, false, timeoutMs) || !Transfer(fd.get(), reply, 4, true, timeoutMs))
    return false;
  // The reply is read even when the caller passes no place for it, so true means that the other
  // side has answered.
  if (answer) *answer = GetLe32(reply);
  return true;
}

}  // namespace platform
