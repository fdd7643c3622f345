// A named endpoint between the programs of one user: a Unix-domain stream
// socket named by a window title, in $XDG_RUNTIME_DIR (else a 0700 folder
// /tmp/qor-arvesta-<uid>). A message is three 32-bit little-endian numbers
// (message, wParam, lParam); the receiver answers with one 32-bit number after
// it has handled the message, so sending is synchronous. The receiver takes
// messages only from processes of its own user (SO_PEERCRED); others are
// closed unanswered. One process owns a name at a time: it holds a lock on
// "<name>.lock" beside the socket, so a socket left by a killed owner is
// stale and is replaced.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// The folder of the endpoints, created 0700 when it is the /tmp one.
std::string EndpointFolder();
std::string EndpointPath(std::string_view name);

class CIpcEndpoint {
 public:
  enum class ListenResult { kListening, kInUse, kError };
  using Handler = std::function<uint32_t(uint32_t message, uint32_t wParam, uint32_t lParam)>;

  CIpcEndpoint() = default;
  ~CIpcEndpoint();
  CIpcEndpoint(const CIpcEndpoint&) = delete;
  CIpcEndpoint& operator=(const CIpcEndpoint&) = delete;

  // Takes the name: kInUse when another live process holds it.
  ListenResult Listen(std::string_view name, std::string* why = nullptr);
  // The listening socket, for the caller's event loop (readable = a sender waits).
  int Fd() const { return m_nListenFd; }
  // Takes one waiting connection, if any, and handles its message. A sender of
  // another user, or one that does not send a whole message within a second,
  // is closed unanswered. Returns whether a message was handled.
  bool ServeOne(const Handler& handler);
  void Close();

 private:
  int m_nListenFd = -1;
  int m_nLockFd = -1;
  std::string m_strPath;
};

// Sends a message to the endpoint `name` and waits up to `timeoutMs` for the
// answer. False when no endpoint answers.
bool SendEndpointMessage(std::string_view name, uint32_t message, uint32_t wParam, uint32_t lParam,
                         uint32_t* answer = nullptr, int timeoutMs = 15000);

// The process's effective user id (tests compare it with a peer's).
uint32_t CurrentUserId();

}  // namespace platform
