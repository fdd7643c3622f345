#include "platform/disc_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/drive_map.h"
#include "platform/files.h"
#include "stat_internal.h"

namespace platform {
namespace {

std::mutex g_providerMutex;
std::shared_ptr<IDiscFileProvider> g_provider;

void Why(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

// Owns the descriptor and keeps its own position, because pread does not move that of the
// descriptor.
class CHostFile : public IReadableFile {
 public:
  CHostFile(int fd, uint64_t size) : m_fd(fd), m_nSize(size) {}
  ~CHostFile() override { ::close(m_fd); }
  uint32_t Read(void* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    // Goes on after short reads, so fewer bytes than asked for with kErrNone mean the end of the
    // file. After an error, `got` and the position still count the bytes read before it.
    while (got < size) {
      const ssize_t n = ::pread(m_fd, p + got, size - got, static_cast<off_t>(m_nPos));
      if (n < 0) {
        if (errno == EINTR) continue;
        return kErrReadFile;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
      m_nPos += static_cast<uint64_t>(n);
    }
    return kErrNone;
  }
  uint32_t Seek(uint64_t offset) override {
    // The end itself is a valid position. The size is that at opening and does not follow later
    // changes.
    if (offset > m_nSize) return kErrSeekOutOfRange;
    m_nPos = offset;
    return kErrNone;
  }
  uint64_t Size() const override { return m_nSize; }
  uint64_t Position() const override { return m_nPos; }

 private:
  int m_fd;
  uint64_t m_nSize;
  uint64_t m_nPos = 0;
};

}  // namespace

void RegisterDiscFileProvider(std::shared_ptr<IDiscFileProvider> provider) {
  std::lock_guard lock(g_providerMutex);
  g_provider = std::move(provider);
}

std::shared_ptr<IDiscFileProvider> GetDiscFileProvider() {
  std::lock_guard lock(g_providerMutex);
  // The caller gets a share of its own, so the provider outlives a replacement made during its
  // use.
  return g_provider;
}

bool IsCdDriveLetter(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') return false;
  return DriveMapValueOf(letter).IsCdDrive();
}

uint32_t OpenFileForReading(std::string_view systemPath, std::unique_ptr<IReadableFile>& out, std::string* why) {
  out.reset();
  if (systemPath.size() >= 2 && systemPath[1] == ':' && IsCdDriveLetter(systemPath[0])) {
    char letter = systemPath[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    std::string path(systemPath.substr(2));
    // Paths on a disc always start at the root: "D:a.txt" becomes "\a.txt", and "D:" alone becomes
    // "\".
    if (path.empty() || path.front() != '\\') path.insert(path.begin(), '\\');
    auto provider = GetDiscFileProvider();
    if (!provider) {
      Why(why, std::string("no disc reader is available for ") + letter + ":");
      return kErrNoDiscReader;
    }
    const uint32_t rc = provider->OpenDiscFile(letter, path, out);
    if (rc != kErrNone) {
      // Drops whatever the provider may have stored before it failed.
      out.reset();
      Why(why, rc == kErrFileNotFound ? "\"" + std::string(systemPath) + "\" is not on the disc"
                                      : "the disc in " + std::string(1, letter) + ": cannot be read");
    }
    return rc;
  }
  std::string host;
  if (!SystemToHostPath(systemPath, host, why)) return kErrInvalidParameter;
  return OpenHostFileForReading(host, out, why);
}

namespace {

// Opens `name` (relative to the folder `dirFd`, or AT_FDCWD) with the open
// flags' extra `flags`; -1 with errno set.
int OpenForReading(int dirFd, const char* name, int flags) {
  // O_NONBLOCK: a FIFO put where the scan saw a file must be refused below,
  // not wait for a writer for ever. It changes nothing for regular files.
  return ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags);
}

uint32_t OpenFailed(const std::string& host, int err, std::string* why) {
  Why(why, host + ": " + std::strerror(err));
  return err == ENOENT || err == ENOTDIR ? kErrFileNotFound : kErrOpenFile;
}

// Takes over `fd` when it is a regular file; `st` is its status.
uint32_t Adopt(const std::string& host, int fd, struct stat& st, std::unique_ptr<IReadableFile>& out,
               std::string* why) {
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    Why(why, host + " is not a regular file");
    return kErrOpenFile;
  }
  out = std::make_unique<CHostFile>(fd, static_cast<uint64_t>(st.st_size));
  return kErrNone;
}

// Opens `name` in `dirFd` (which names `host`) and reads its metadata from
// the open file. O_NOFOLLOW opens the entry the path names itself, whose
// status is then what lstat would give; a symbolic link (ELOOP) and any
// failure take the two lookups by the whole path, so that both results are
// those of the separate calls.
uint32_t OpenWithMetadata(int dirFd, const char* name, const std::string& host, std::unique_ptr<IReadableFile>& out,
                          PosixMetadata* meta, uint32_t* metaResult, std::string* why) {
  out.reset();
  const int fd = OpenForReading(dirFd, name, O_NOFOLLOW);
  struct stat st {};
  if (fd >= 0 && Adopt(host, fd, st, out, why) == kErrNone) {
    if (meta) {
      detail::FillPosixMetadata(st, *meta);
      *metaResult = kErrNone;
    }
    return kErrNone;
  }
  if (meta) *metaResult = ReadPosixMetadata(host, *meta);
  return OpenHostFileForReading(host, out, why);
}

}  // namespace

uint32_t OpenHostFileForReading(const std::string& host, std::unique_ptr<IReadableFile>& out, std::string* why) {
  out.reset();
  const int fd = OpenForReading(AT_FDCWD, host.c_str(), 0);
  if (fd < 0) return OpenFailed(host, errno, why);
  struct stat st {};
  return Adopt(host, fd, st, out, why);
}

uint32_t OpenHostFileForReading(const std::string& host, std::unique_ptr<IReadableFile>& out, PosixMetadata& meta,
                                uint32_t& metaResult, std::string* why) {
  return OpenWithMetadata(AT_FDCWD, host.c_str(), host, out, &meta, &metaResult, why);
}

CHostFileOpener::~CHostFileOpener() { Release(); }

void CHostFileOpener::Release() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_folder.clear();
}

uint32_t CHostFileOpener::Open(const std::string& host, std::unique_ptr<IReadableFile>& out, PosixMetadata* meta,
                               uint32_t* metaResult, std::string* why) {
  const std::size_t cut = host.find_last_of('/');
  // Only an absolute path with a name after its folder ("/a/b"): anything
  // else goes by the whole path.
  if (cut == std::string::npos || cut + 1 == host.size() || host[0] != '/')
    return OpenWithMetadata(AT_FDCWD, host.c_str(), host, out, meta, metaResult, why);
  const std::string_view folder(host.data(), cut + 1);
  if (m_fd < 0 || folder != m_folder) {
    Release();
    // O_PATH: the folder is only looked in; searching it needs what the
    // whole path's lookup needs.
    m_fd = ::open(std::string(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) return OpenWithMetadata(AT_FDCWD, host.c_str(), host, out, meta, metaResult, why);
    m_folder.assign(folder);
  }
  return OpenWithMetadata(m_fd, host.c_str() + cut + 1, host, out, meta, metaResult, why);
}

}  // namespace platform
