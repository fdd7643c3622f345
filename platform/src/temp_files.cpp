/*
 * Names, finds and creates the temporary files that stand beside a restore target, and opens files
 * so that something else at the same path is not picked up. RestoreTempName builds a name from the
 * target and a number, and IsRestoreTempName recognises that form, so the two must change
 * together. The identity that IdentityOfFile takes from an open stream lets ReopenFileForWriting
 * check later that the path still leads to the same file.
 */
#include "platform/temp_files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::string_view kTempMark = ".arvesta-";
constexpr std::string_view kTempEnd = ".tmp";
constexpr int kMaxTempNumber = 100;

void SplitFolder(const std::string& path, std::string& folder, std::string& name) {
  const std::size_t cut = path.find_last_of('/');
  folder = cut == std::string::npos ? std::string(".") : path.substr(0, cut == 0 ? 1 : cut);
  name = cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string RestoreTempName(const std::string& hostTarget, int n) {
  std::string folder, name;
  SplitFolder(hostTarget, folder, name);
  // The root folder is left out so that a target such as "/a" does not give a path with two
  // slashes.
  return (folder == "/" ? std::string() : folder) + "/." + name + std::string(kTempMark) + std::to_string(n) +
         std::string(kTempEnd);
}

bool IsRestoreTempName(std::string_view name) {
  if (name.size() < 1 + 1 + kTempMark.size() + 1 + kTempEnd.size() || name.front() != '.') return false;
  if (name.substr(name.size() - kTempEnd.size()) != kTempEnd) return false;
  name.remove_suffix(kTempEnd.size());
  std::size_t digits = 0;
  while (digits < name.size() && name[name.size() - 1 - digits] >= '0' && name[name.size() - 1 - digits] <= '9')
    ++digits;
  // One or two digits cover 0 to 99, the numbers RemoveRestoreLeftovers tries.
  if (digits == 0 || digits > 2) return false;
  name.remove_suffix(digits);
  // Something must stand between the leading dot and the mark; a bare mark with a number is no
  // match.
  return name.size() > kTempMark.size() + 1 && name.substr(name.size() - kTempMark.size()) == kTempMark;
}

int RemoveRestoreLeftovers(const std::string& hostTarget) {
  int removed = 0;
  for (int n = 0; n < kMaxTempNumber; ++n) {
    const std::string tmp = RestoreTempName(hostTarget, n);
    struct stat st {};
    if (::lstat(tmp.c_str(), &st) != 0) continue;
    // lstat does not follow a link, so links, folders and other users' files are left alone.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::unlink(tmp.c_str()) == 0) ++removed;
  }
  return removed;
}

RestoreFolderListing ListRestoreFolder(const std::string& hostFolder) {
  RestoreFolderListing out;
  DIR* dir = ::opendir(hostFolder.c_str());
  if (dir == nullptr) return out;
  // Set only once the folder is open; otherwise the record goes back with its defaults.
  out.leftovers = false;
  while (const dirent* d = ::readdir(dir)) {
    const std::string_view name = d->d_name;
    if (name == "." || name == "..") continue;
    if (IsRestoreTempName(name)) out.leftovers = true;
    out.names.emplace(name);
  }
  ::closedir(dir);
  out.listed = true;
  return out;
}

std::FILE* CreateFileExclusive(const std::string& hostPath) {
  const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    // close and unlink may change errno, and the caller is to see the one from fdopen.
    const int e = errno;
    ::close(fd);
    ::unlink(hostPath.c_str());
    errno = e;
  }
  return f;
}

bool IdentityOfFile(std::FILE* file, FileIdentity& identity) {
  struct stat st {};
  if (::fstat(::fileno(file), &st) != 0) return false;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  return true;
}

std::FILE* ReopenFileForWriting(const std::string& hostPath, const FileIdentity& identity) {
  // Without blocking: a pipe put at the name meanwhile would wait for a reader.
  const int fd = ::open(hostPath.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_dev != identity.device || st.st_ino != identity.inode ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    errno = EEXIST;
    return nullptr;
  }
  // fdopen does not truncate, even with "wb", so the old content stays until it is overwritten.
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    const int e = errno;
    ::close(fd);
    errno = e;
  }
  return f;
}

bool CopyPermissionBits(const std::string& modelPath, const std::string& hostPath) {
  struct stat st {};
  if (::stat(modelPath.c_str(), &st) != 0) return false;
  return ::chmod(hostPath.c_str(), st.st_mode & 07777) == 0;
}

unsigned CurrentUmask() {
  // The mask can only be read by setting it. Without the mutex a second call could take 077 for
  // the old mask and leave it set. With 077, files that other threads create meanwhile get
  // stricter permissions, not looser ones.
  static std::mutex m;
  std::lock_guard lock(m);
  const mode_t old = ::umask(077);
  ::umask(old);
  return old;
}

}  // namespace platform
