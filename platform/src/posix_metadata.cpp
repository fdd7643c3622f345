// lstat, readlink, the user and group databases, chmod/lchown/utimensat and
// symlink for the POSIX metadata kept beside a set.
#include "platform/posix_metadata.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "stat_internal.h"

namespace platform {
namespace {

// getpwuid/getgrgid read the databases on every call: a backup of many
// files by one owner asks once.
class CNameCache {
 public:
  // An id without an entry, or a failed lookup, gives an empty name, and that is cached as well,
  // so the database is not asked again for it.
  std::string User(uint32_t uid) {
    std::lock_guard lock(m_mutex);
    auto it = m_users.find(uid);
    if (it != m_users.end()) return it->second;
    std::string name;
    passwd pw{}, *found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) name = pw.pw_name;
    m_users.emplace(uid, name);
    return name;
  }
  // The id of a user or group name on this system; false when unknown.
  bool UserId(const std::string& name, uint32_t& uid) {
    // The lock is held during the lookup too, so two threads asking for the same name do not both
    // search the database.
    std::lock_guard lock(m_mutex);
    auto it = m_userIds.find(name);
    if (it == m_userIds.end()) {
      passwd pw{}, *found = nullptr;
      std::vector<char> buf(16384);
      const bool known = ::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) == 0 && found;
      // The map holds 64-bit values so that -1 stays apart from every 32-bit id.
      it = m_userIds.emplace(name, known ? static_cast<int64_t>(pw.pw_uid) : -1).first;
    }
    if (it->second < 0) return false;
    uid = static_cast<uint32_t>(it->second);
    return true;
  }
  bool GroupId(const std::string& name, uint32_t& gid) {
    std::lock_guard lock(m_mutex);
    auto it = m_groupIds.find(name);
    if (it == m_groupIds.end()) {
      group gr{}, *found = nullptr;
      std::vector<char> buf(65536);
      const bool known = ::getgrnam_r(name.c_str(), &gr, buf.data(), buf.size(), &found) == 0 && found;
      it = m_groupIds.emplace(name, known ? static_cast<int64_t>(gr.gr_gid) : -1).first;
    }
    // gid is left untouched when the name is unknown; GidOf relies on this, as UidOf does on
    // UserId.
    if (it->second < 0) return false;
    gid = static_cast<uint32_t>(it->second);
    return true;
  }
  std::string Group(uint32_t gid) {
    std::lock_guard lock(m_mutex);
    auto it = m_groups.find(gid);
    if (it != m_groups.end()) return it->second;
    std::string name;
    group gr{}, *found = nullptr;
    std::vector<char> buf(65536);
    if (::getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found) name = gr.gr_name;
    m_groups.emplace(gid, name);
    return name;
  }

 private:
  std::mutex m_mutex;
  std::unordered_map<uint32_t, std::string> m_users, m_groups;
  std::unordered_map<std::string, int64_t> m_userIds, m_groupIds;  // -1: not known here
};

// One cache for the whole process, built on first use. Its entries are not refreshed, so a user or
// group added later under a name already looked up stays unknown.
CNameCache& Names() {
  static CNameCache cache;
  return cache;
}

// The name goes before the number, since the same user may have another id on this system. With
// uid 1000 and a name that is 1005 here the result is 1005; with no name or an unknown one it
// stays 1000.
uint32_t UidOf(const PosixMetadata& meta) {
  uint32_t uid = meta.uid;
  if (!meta.userName.empty()) Names().UserId(meta.userName, uid);
  return uid;
}

uint32_t GidOf(const PosixMetadata& meta) {
  uint32_t gid = meta.gid;
  if (!meta.groupName.empty()) Names().GroupId(meta.groupName, gid);
  return gid;
}

}  // namespace

// mode keeps the file type bits beside the permissions, and these tests depend on them.
bool PosixMetadata::IsLink() const { return S_ISLNK(mode); }
bool PosixMetadata::IsFolder() const { return S_ISDIR(mode); }

// Resets out first, so linkTarget is empty afterwards; whoever has a link must read its target
// separately, as ReadPosixMetadata does.
void detail::FillPosixMetadata(const struct stat& st, PosixMetadata& out) {
  out = {};
  out.mode = st.st_mode;
  out.uid = st.st_uid;
  out.gid = st.st_gid;
  out.userName = Names().User(st.st_uid);
  out.groupName = Names().Group(st.st_gid);
  out.mtimeSec = st.st_mtim.tv_sec;
  out.mtimeNsec = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  out.ctimeSec = st.st_ctim.tv_sec;
  out.ctimeNsec = static_cast<uint32_t>(st.st_ctim.tv_nsec);
}

// lstat describes a link itself and not what it points to.
uint32_t ReadPosixMetadata(const std::string& hostPath, PosixMetadata& out) {
  out = {};
  struct stat st {};
  if (::lstat(hostPath.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? kErrFileNotFound : kErrOpenFile;
  detail::FillPosixMetadata(st, out);
  if (S_ISLNK(st.st_mode)) {
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink(hostPath.c_str(), buf.data(), buf.size());
    // readlink cuts a long target without saying so. A result that fills the buffer may be cut and
    // is refused, so at most 4095 bytes are accepted.
    if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) return kErrOpenFile;
    out.linkTarget.assign(buf.data(), static_cast<std::size_t>(n));
  }
  return kErrNone;
}

// lstat sees the link and stat follows it; a link whose target is missing gives false.
bool IsLinkToFolder(const std::string& hostPath) {
  struct stat ls {}, st {};
  return ::lstat(hostPath.c_str(), &ls) == 0 && S_ISLNK(ls.st_mode) && ::stat(hostPath.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

bool RunningAsRoot() { return ::geteuid() == 0; }

bool UserInGroup(uint32_t gid) {
  // The effective group need not be in the list getgroups returns, so it is compared separately.
  if (::getegid() == gid) return true;
  // With a size of 0 getgroups only returns the count, which then sizes the list.
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  const int got = ::getgroups(n, groups.data());
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  return false;
}

namespace {

// The owner, mode and times of one entry, through the calls `ops` makes on
// it (by path or on an open file): one rule for both.
template <typename Ops>
ApplyResult ApplyWith(const PosixMetadata& meta, int64_t accessSec, Ops&& ops) {
  // Each step is tried even when an earlier one failed, and the flags tell the caller which did
  // not take effect.
  ApplyResult r;
  // The owner first: chown clears the set-id bits, which the mode then sets.
  if (RunningAsRoot()) {
    if (ops.Chown(UidOf(meta), GidOf(meta)) != 0) r.ownerFailed = true;
  } else {
    // Without root only the group is changed, and only to one the process belongs to; the owner id
    // of -1 leaves the owner as it is.
    const uint32_t gid = GidOf(meta);
    if (!UserInGroup(gid)) r.groupSkipped = true;
    else if (ops.Chown(static_cast<uid_t>(-1), gid) != 0) r.groupSkipped = true;
  }
  // Set-user and set-group bits only where the owner is the set's too (as
  // root), never on a file that now belongs to whoever restores it.
  const uint32_t keep = RunningAsRoot() && !r.ownerFailed ? 07777u : 01777u;
  // Mode 04755 stays 04755 as root once the owner is set, and becomes 0755 otherwise; the sticky
  // bit survives both masks. Links are left out because chmod would change their target.
  if (!S_ISLNK(meta.mode) && ops.Chmod(meta.mode & keep) != 0) r.modeFailed = true;
  // The first entry is the access time and the second the modification time. A negative accessSec
  // means none was given, and the modification time serves for both.
  timespec ts[2];
  ts[0].tv_sec = static_cast<time_t>(accessSec >= 0 ? accessSec : meta.mtimeSec);
  ts[0].tv_nsec = accessSec >= 0 ? 0 : static_cast<long>(meta.mtimeNsec);
  ts[1].tv_sec = static_cast<time_t>(meta.mtimeSec);
  ts[1].tv_nsec = static_cast<long>(meta.mtimeNsec % 1000000000u);
  if (ops.Times(ts) != 0) r.timesFailed = true;
  return r;
}

}  // namespace

// lchown and the no-follow flag make owner and times apply to a link itself.
ApplyResult ApplyPosixMetadata(const std::string& hostPath, const PosixMetadata& meta, int64_t accessSec) {
  struct {
    const char* p;
    int Chown(uid_t u, gid_t g) const { return ::lchown(p, u, g); }
    int Chmod(mode_t m) const { return ::chmod(p, m); }
    int Times(const timespec* ts) const { return ::utimensat(AT_FDCWD, p, ts, AT_SYMLINK_NOFOLLOW); }
  } ops{hostPath.c_str()};
  return ApplyWith(meta, accessSec, ops);
}

// Works on the open descriptor, so the result does not depend on what the path names by now. The
// stream stays open and remains the caller's, who should write nothing more to it if the times are
// to hold.
ApplyResult ApplyPosixMetadata(std::FILE* file, const PosixMetadata& meta, int64_t accessSec) {
  // What the stream still buffers is written first: a later write would
  // change the times just set.
  std::fflush(file);
  struct {
    int fd;
    int Chown(uid_t u, gid_t g) const { return ::fchown(fd, u, g); }
    int Chmod(mode_t m) const { return ::fchmod(fd, m); }
    int Times(const timespec* ts) const { return ::futimens(fd, ts); }
  } ops{::fileno(file)};
  return ApplyWith(meta, accessSec, ops);
}

uint32_t MakeSymbolicLink(const std::string& target, const std::string& hostPath) {
  struct stat st {};
  // An existing file or link is replaced, but a folder is not. lstat makes a link to a folder
  // count as a link, so it can be replaced.
  if (::lstat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kErrFileExists;
  const std::size_t slash = hostPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : hostPath.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  for (int i = 0; i < 100; ++i) {
    // symlink refuses a name that exists, so the link is made under a temporary name beside the
    // target and renamed over it. The old entry stays until the new one is ready.
    const std::string tmp = folder + "." + name + ".arvesta-link-" + std::to_string(i);
    if (::symlink(target.c_str(), tmp.c_str()) != 0) {
      // The temporary name is taken, so the next number is tried; after 100 taken names the call
      // fails.
      if (errno == EEXIST) continue;
      return kErrWriteFile;
    }
    if (::rename(tmp.c_str(), hostPath.c_str()) != 0) {
      ::unlink(tmp.c_str());
      return kErrWriteFile;
    }
    return kErrNone;
  }
  return kErrWriteFile;
}

}  // namespace platform
