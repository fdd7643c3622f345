// Support for tests of every layer: a temporary home for the settings, the
// program directory and scratch files, so that no test touches the real
// user's settings. Header-only; used by tests, never by the programs.
#pragma once

#include "platform/settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

namespace platform {

// While it lives, the process may write no file past `bytes` (RLIMIT_FSIZE):
// a write beyond fails with EFBIG instead of raising SIGXFSZ. A way to make
// writes fail for a test that runs as root, whom permissions do not stop.
class CFileSizeLimit {
 public:
  explicit CFileSizeLimit(unsigned long bytes) {
    m_bOk = ::getrlimit(RLIMIT_FSIZE, &m_old) == 0;
    m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = m_old;
    small.rlim_cur = bytes;
    m_bOk = m_bOk && ::setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~CFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_oldSignal);
  }
  CFileSizeLimit(const CFileSizeLimit&) = delete;
  CFileSizeLimit& operator=(const CFileSizeLimit&) = delete;
  bool Ok() const { return m_bOk; }

 private:
  struct rlimit m_old {};
  void (*m_oldSignal)(int) = nullptr;
  bool m_bOk = false;
};

class CTestEnvironment {
 public:
  CTestEnvironment() {
    std::string pattern = (std::filesystem::temp_directory_path() / "arvesta-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    m_root = pattern;
    std::filesystem::create_directories(m_root / "config");
    std::filesystem::create_directories(m_root / "data");
    Save("XDG_CONFIG_HOME", (m_root / "config").string());
    Save("XDG_DATA_HOME", (m_root / "data").string());
    CSettings::Instance().Reload();
  }
  // Restores the environment. The settings are not read again: that would
  // create the real user's settings file when it does not exist.
  ~CTestEnvironment() {
    for (auto& [name, value] : m_saved) {
      if (value.first) ::setenv(name.c_str(), value.second.c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }
  CTestEnvironment(const CTestEnvironment&) = delete;
  CTestEnvironment& operator=(const CTestEnvironment&) = delete;

  // The temporary folder; everything of the test lies under it.
  const std::filesystem::path& Root() const { return m_root; }
  std::string Path(const std::string& relative) const { return (m_root / relative).string(); }

  // Writes a file (and its folders) under the root; returns its path.
  std::string WriteFile(const std::string& relative, const std::string& content) const {
    const auto p = m_root / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::string MakeFolder(const std::string& relative) const {
    std::filesystem::create_directories(m_root / relative);
    return (m_root / relative).string();
  }

  // Makes a FIFO (which a backup must never open) under the root.
  std::string MakeFifo(const std::string& relative) const {
    const auto p = m_root / relative;
    std::filesystem::create_directories(p.parent_path());
    if (::mkfifo(p.c_str(), 0600) != 0) std::abort();
    return p.string();
  }

  // Sets an environment value for the test's lifetime.
  void Save(const std::string& name, const std::string& value) {
    if (!m_saved.count(name)) {
      const char* old = std::getenv(name.c_str());
      m_saved[name] = {old != nullptr, old ? old : ""};
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::filesystem::path m_root;
  std::map<std::string, std::pair<bool, std::string>> m_saved;
};

}  // namespace platform
