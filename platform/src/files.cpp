/*
 * Replaces files in one step, reads regular files up to a size limit, and makes folders and
 * absolute paths. A write goes to a temporary file in the target's own folder, is flushed to disk
 * and only then renamed over the target, so a failure before the rename leaves the old content in
 * place. WriteFileAtomic passes one block through WriteFileAtomicPieces, and ReadWholeFile opens
 * and reads through CFileReader, whose Read needs a successful Open first. The optional error
 * string gets a text on failure and is otherwise left alone.
 */
#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string ErrnoText(const char* what, const std::string& path, int err) {
  return std::string(what) + " " + path + ": " + std::strerror(err);
}

// Closes a descriptor on every path out.
class CFd {
 public:
  explicit CFd(int fd) : m_fd(fd) {}
  ~CFd() { if (m_fd >= 0) ::close(m_fd); }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  int Get() const { return m_fd; }
  int Release() { int fd = m_fd; m_fd = -1; return fd; }
 private:
  int m_fd;
};

// write may take fewer bytes than asked, so the loop moves on by what was taken: of 10 bytes with
// 4 taken, the next call gets the remaining 6. A call interrupted by a signal is repeated; on
// false, errno still holds the cause for the caller.
bool WriteAll(int fd, const uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result can be opened as a
// folder in each case.
std::string ParentOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

uint32_t WriteFileAtomic(const std::string& path, const void* data, std::size_t size, unsigned mode,
                         std::string* error) {
  return WriteFileAtomicPieces(
      path, [&](const PieceWriter& write) { return write(data, size); }, mode, error);
}

uint32_t WriteFileAtomicPieces(const std::string& path, const std::function<bool(const PieceWriter&)>& produce,
                               unsigned mode, std::string* error) {
  const std::string dir = ParentOf(path);
  const std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  // The temporary file must be in the target's folder, because rename cannot cross file systems.
  // For "/etc/x" the pattern is "/etc/.x.XXXXXX".
  std::string tmp = dir + "/." + base + ".XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  CFd fd(::mkstemp(name.data()));
  if (fd.Get() < 0) {
    SetError(error, ErrnoText("cannot create a file beside", path, errno));
    return kErrWriteFile;
  }
  // mkstemp has put the real name into the buffer; the rename and the unlink below need that one,
  // not the pattern.
  tmp.assign(name.data());
  bool written = ::fchmod(fd.Get(), mode) == 0;
  int err = errno;
  // The first failed write clears written and keeps its errno. Later pieces are then refused
  // without touching the file, and the result is a failure even if produce ignores the refusal and
  // returns true.
  const bool produced = written && produce([&](const void* data, std::size_t size) {
    if (written && !WriteAll(fd.Get(), static_cast<const uint8_t*>(data), size)) {
      written = false;
      err = errno;
    }
    return written;
  });
  bool ok = written && produced;
  if (ok && ::fsync(fd.Get()) != 0) {
    ok = false;
    err = errno;
  }
  // produce gave up although no write failed, so errno says nothing about the cause and a fixed
  // code stands in.
  if (written && !produced) err = EINVAL;
  // close can still report a failed write, so it is checked before the rename. Release comes
  // first, or the destructor would close the same number again.
  if (ok && ::close(fd.Release()) != 0) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    SetError(error, ErrnoText("cannot write", path, err));
    return kErrWriteFile;
  }
  // The rename itself becomes durable with the folder's entry.
  CFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The new file is already in place here, so the outcome of this flush does not change the
  // result.
  if (dirFd.Get() >= 0) ::fsync(dirFd.Get());
  return kErrNone;
}

CFileReader::~CFileReader() {
  if (m_fd >= 0) ::close(m_fd);
}

// The reader may be opened again: the old descriptor is closed first, and the new one is kept only
// after the checks pass. After a failure the reader is closed and its size is 0.
uint32_t CFileReader::Open(const std::string& path, uint64_t maxBytes, std::string* error) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_nSize = 0;
  m_strPath = path;
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
  CFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.Get() < 0) {
    const int err = errno;
    SetError(error, ErrnoText("cannot open", path, err));
    return err == ENOENT || err == ENOTDIR ? kErrFileNotFound : kErrOpenFile;
  }
  struct stat st{};
  // The check is made on the open descriptor, so type and size belong to the very file that will
  // be read, even if the path is replaced meanwhile.
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    SetError(error, path + " is not a regular file");
    return kErrOpenFile;
  }
  if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    SetError(error, path + " is larger than " + std::to_string(maxBytes) + " bytes");
    return kErrOpenFile;
  }
  m_nSize = static_cast<uint64_t>(st.st_size);
  m_fd = fd.Release();
  return kErrNone;
}

// Loops until size bytes are in or the file ends. Fewer bytes than asked is therefore no error,
// and the caller must look at got.
uint32_t CFileReader::Read(void* out, std::size_t size, std::size_t& got, std::string* error) {
  got = 0;
  if (m_fd < 0) {
    SetError(error, "cannot read " + m_strPath + ": it is not open");
    return kErrReadFile;
  }
  auto* p = static_cast<uint8_t*>(out);
  while (got < size) {
    const ssize_t r = ::read(m_fd, p + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      SetError(error, ErrnoText("cannot read", m_strPath, errno));
      return kErrReadFile;
    }
    if (r == 0) break;  // the end (or the file shrank meanwhile)
    got += static_cast<std::size_t>(r);
  }
  return kErrNone;
}

uint32_t ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::size_t maxBytes,
                       std::string* error) {
  out.clear();
  CFileReader file;
  if (const uint32_t rc = file.Open(path, maxBytes, error); rc != kErrNone) return rc;
  out.resize(static_cast<std::size_t>(file.Size()));
  std::size_t got = 0;
  if (file.Read(out.data(), out.size(), got, error) != kErrNone) {
    out.clear();
    return kErrReadFile;
  }
  // The file may have shrunk since its size was taken; the unread tail of zeros is cut off.
  out.resize(got);
  return kErrNone;
}

bool MakeFolders(const std::string& path, unsigned mode, std::string* error) {
  if (path.empty()) {
    SetError(error, "empty folder name");
    return false;
  }
  // Each prefix ending before a '/' is a parent; the whole path comes last.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string part = path.substr(0, end);
    // EEXIST is accepted for a plain file too, which is why the whole path is checked after the
    // loop. For "/a/b" the parts are "/a" and "/a/b"; searching from position 1 skips the leading
    // slash.
    if (!part.empty() && ::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) {
      SetError(error, ErrnoText("cannot create the folder", part, errno));
      return false;
    }
    if (end == std::string::npos) break;
  }
  if (!IsFolder(path)) {
    SetError(error, path + " exists and is not a folder");
    return false;
  }
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow links, so a link whose target is gone still exists here, while IsFolder
// judges the target.
bool PathExists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

bool RemoveFile(const std::string& path, std::string* error) {
  if (::unlink(path.c_str()) == 0) return true;
  if (error) *error = path + ": " + std::strerror(errno);
  return false;
}

// A variable that is set but empty counts as unset and gives the fallback.
std::string GetEnv(const char* name, std::string_view fallback) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::string(fallback);
  return v;
}

std::string ExecutableDirectory() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  // "/usr/bin/app" gives "/usr/bin/", with the slash kept.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  std::string p(buf, static_cast<std::size_t>(n));
  return p.substr(0, p.rfind('/') + 1);
}

// Works on the text alone: links are not resolved and nothing has to exist. "/a/./b/../c" becomes
// "/a/c", and a ".." at the root is dropped.
std::string AbsoluteHostPath(std::string_view path) {
  std::string full;
  if (path.empty() || path.front() != '/') {
    char buf[PATH_MAX];
    full = ::getcwd(buf, sizeof buf) ? buf : "/";
    full += '/';
  }
  full += path;
  // The parts are views into full, which must not change from here on.
  std::vector<std::string_view> parts;
  std::string_view rest(full);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view comp = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(comp);
  }
  std::string out;
  for (auto comp : parts) {
    out += '/';
    out += comp;
  }
  return out.empty() ? "/" : out;
}

}  // namespace platform
