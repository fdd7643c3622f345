// The named endpoint: synchronous answers, one owner per name, stale
// sockets, the peer's uid, and senders that do not send a whole message.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/ipc_endpoint.h"
#include "platform/test_support.h"

namespace {

using platform::CIpcEndpoint;

// Points XDG_RUNTIME_DIR at a folder of the test's own, where the socket files then appear.
// Without this the tests could meet the endpoint of a program that is really running.
class IpcEndpointTest : public ::testing::Test {
 protected:
  IpcEndpointTest() {
    m_env.MakeFolder("run");
    m_env.Save("XDG_RUNTIME_DIR", m_env.Path("run"));
  }
  platform::CTestEnvironment m_env;
  const char* m_name = "QOR Arvesta Scheduler";
};

// Serves one connection on a thread (the endpoint's socket is non-blocking).
std::thread ServeInBackground(CIpcEndpoint& endpoint, const CIpcEndpoint::Handler& handler,
                              std::atomic<bool>* served = nullptr) {
  // Polls up to 400 times at 5 ms, about two seconds, and then gives up, so a join can't wait
  // forever for a client that never comes. The handler is copied but the endpoint is only
  // referenced: callers must join before the endpoint goes out of scope. The served flag is set
  // only when ServeOne reports a handled message.
  return std::thread([&endpoint, handler, served] {
    for (int i = 0; i < 400; ++i) {
      if (endpoint.ServeOne(handler)) {
        if (served) *served = true;
        return;
      }
      ::usleep(5000);
    }
  });
}

TEST_F(IpcEndpointTest, AnswerComesAfterTheMessageWasHandled) {
  CIpcEndpoint endpoint;
  ASSERT_EQ(endpoint.Listen(m_name), CIpcEndpoint::ListenResult::kListening);
  EXPECT_TRUE(std::filesystem::is_socket(m_env.Path("run/QOR Arvesta Scheduler")));
  std::atomic<bool> handled{false};
  // The handler sleeps 50 ms before it sets the flag. If the sender returned before the handler
  // had finished, handled would still be false when it is checked.
  auto server = ServeInBackground(endpoint, [&](uint32_t m, uint32_t w, uint32_t l) {
    ::usleep(50000);
    handled = true;
    return m + w + l;
  });
  uint32_t answer = 0;
  EXPECT_TRUE(platform::SendEndpointMessage(m_name, 0x402, 10, 20, &answer));
  EXPECT_TRUE(handled);
  EXPECT_EQ(answer, 0x402u + 30);
  server.join();
}

TEST_F(IpcEndpointTest, OneOwnerPerNameAndNoOwnerNoAnswer) {
  // Nobody listens yet, so sending fails and doesn't wait for an owner.
  EXPECT_FALSE(platform::SendEndpointMessage(m_name, 0x406, 0, 0));
  CIpcEndpoint first, second;
  ASSERT_EQ(first.Listen(m_name), CIpcEndpoint::ListenResult::kListening);
  EXPECT_EQ(second.Listen(m_name), CIpcEndpoint::ListenResult::kInUse);
  // Closing removes the socket file as well, which frees the name for the second endpoint.
  first.Close();
  EXPECT_FALSE(std::filesystem::exists(m_env.Path("run/QOR Arvesta Scheduler")));
  EXPECT_EQ(second.Listen(m_name), CIpcEndpoint::ListenResult::kListening);
}

TEST_F(IpcEndpointTest, SocketLeftByAKilledOwnerIsReplaced) {
  // The owner has to be a separate process: SIGKILL can't be caught, so no clean-up runs and the
  // socket file stays behind, which an orderly Close would prevent.
  const pid_t child = ::fork();
  if (child == 0) {
    static CIpcEndpoint endpoint;  // never closed: the process is killed
    if (endpoint.Listen(m_name) != CIpcEndpoint::ListenResult::kListening) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  // Waits up to one second (200 times 5 ms) for the child's socket to appear; killing it earlier
  // would leave nothing to replace.
  for (int i = 0; i < 200 && !std::filesystem::exists(m_env.Path("run/QOR Arvesta Scheduler")); ++i) ::usleep(5000);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(std::filesystem::exists(m_env.Path("run/QOR Arvesta Scheduler")));  // stale
  // The file is there but has no listener behind it, so sending fails just as it does without a
  // file.
  EXPECT_FALSE(platform::SendEndpointMessage(m_name, 0x406, 0, 0));
  CIpcEndpoint endpoint;
  // An abandoned socket must not count as kInUse; only a living owner may hold the name.
  ASSERT_EQ(endpoint.Listen(m_name), CIpcEndpoint::ListenResult::kListening);
  auto server = ServeInBackground(endpoint, [](uint32_t, uint32_t, uint32_t) { return 1u; });
  EXPECT_TRUE(platform::SendEndpointMessage(m_name, 0x406, 0, 0));
  server.join();
}

TEST_F(IpcEndpointTest, PartialMessagesAreClosedUnhandled) {
  CIpcEndpoint endpoint;
  ASSERT_EQ(endpoint.Listen(m_name), CIpcEndpoint::ListenResult::kListening);
  // A whole message is 12 bytes, three 32-bit values. The lengths tried are nothing at all, a
  // break inside the second value, and one byte short.
  for (std::size_t n : {0u, 5u, 11u}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", platform::EndpointPath(m_name).c_str());
    // A connection to a listening socket completes before it is accepted, so client and server can
    // take turns on one thread here.
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const char bytes[12] = {};
    ASSERT_EQ(::send(fd, bytes, n, 0), static_cast<ssize_t>(n));
    // Two different cases: with 5 bytes the server sees the connection end, while with 0 and 11 it
    // stays open and silent, and ServeOne has to give up by itself.
    if (n == 5) ::close(fd);  // gone after five bytes; the others just stop
    bool called = false;
    EXPECT_FALSE(endpoint.ServeOne([&](uint32_t, uint32_t, uint32_t) {
      called = true;
      return 1u;
    })) << n;
    EXPECT_FALSE(called);
    if (n != 5) ::close(fd);
  }
}

TEST_F(IpcEndpointTest, AnotherUsersProcessIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to send from another uid";
  CIpcEndpoint endpoint;
  ASSERT_EQ(endpoint.Listen(m_name), CIpcEndpoint::ListenResult::kListening);
  // Let the other user reach the socket at all, so that only the peer check stands.
  ::chmod(m_env.Root().c_str(), 0755);
  ::chmod(m_env.Path("run").c_str(), 0777);
  ::chmod(platform::EndpointPath(m_name).c_str(), 0777);
  std::atomic<bool> called{false};
  std::atomic<bool> served{false};
  auto server = ServeInBackground(endpoint, [&](uint32_t, uint32_t, uint32_t) {
    called = true;
    return 1u;
  }, &served);
  // The server thread stays in the parent, because fork copies only the calling thread. The child
  // reports through its exit code: 0 for no answer, 1 for an answer, 2 if it could not change
  // user, 4 if it could not connect.
  const pid_t child = ::fork();
  if (child == 0) {
    // The group has to change first; once the user is no longer root, setgid would be denied.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    // The connection itself must succeed: only the peer check may refuse it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", platform::EndpointPath(m_name).c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
    // A message of full length, so a refusal can't be put down to missing bytes.
    const uint8_t message[12] = {0x02, 0x04, 0, 0, 0x4D, 0x4C, 0x45, 0x4B, 0x4D, 0x4C, 0x45, 0x4B};
    // The server may already have closed the connection, which also counts as no answer.
    // MSG_NOSIGNAL turns the SIGPIPE that would kill the child into an error return.
    if (::send(fd, message, sizeof message, MSG_NOSIGNAL) != 12) ::_exit(0);
    uint8_t reply[4];
    ::_exit(::recv(fd, reply, 4, MSG_WAITALL) == 4 ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // ServeOne is expected never to succeed here, so the thread runs through all its attempts before
  // the join returns.
  server.join();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // no answer
  EXPECT_FALSE(called);
  EXPECT_FALSE(served);
}

}  // namespace
