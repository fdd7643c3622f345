#include "platform/file_status.h"

#include <cstdio>

#include "platform/archive_state.h"
#include "platform/clock.h"
#include "platform/drive_map.h"
#include "platform/files.h"
#include "platform/shortname.h"
#include "platform/temp_files.h"
#include "stat_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace platform {
namespace detail {

bool HostStat::IsRegular() const { return S_ISREG(mode); }
bool HostStat::IsFolder() const { return S_ISDIR(mode); }
bool HostStat::IsLink() const { return S_ISLNK(mode); }

namespace {
int64_t Ns(const statx_timestamp& t) { return UnixNanoseconds(t.tv_sec, t.tv_nsec); }
uint64_t Ft(const statx_timestamp& t) { return FileTimeFromUnix(t.tv_sec, t.tv_nsec); }
}  // namespace

bool StatAt(int dirFd, const char* name, bool follow, HostStat& out) {
  struct statx sx {};
  const int flags = (follow ? 0 : AT_SYMLINK_NOFOLLOW) | AT_NO_AUTOMOUNT;
  if (::statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  out.mode = sx.stx_mode;
  out.stamp.device = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  out.stamp.inode = sx.stx_ino;
  out.stamp.size = static_cast<int64_t>(sx.stx_size);
  out.stamp.mtimeNs = Ns(sx.stx_mtime);
  out.stamp.ctimeNs = Ns(sx.stx_ctime);
  out.write = Ft(sx.stx_mtime);
  out.access = Ft(sx.stx_atime);
  out.creation = (sx.stx_mask & STATX_BTIME) ? Ft(sx.stx_btime) : out.write;
  return true;
}

uint32_t AttributesOf(const HostStat& st, const std::string& name, const ArchiveStateEntry* entry) {
  uint32_t attrs = 0;
  if (st.IsFolder()) attrs |= kAttrDirectory;
  if ((st.mode & S_IWUSR) == 0) attrs |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.') attrs |= kAttrHidden;
  if (entry && entry->marks != 0 && entry->marksInode == st.stamp.inode)
    attrs |= entry->marks & (kAttrHidden | kAttrSystem);
  if (st.IsRegular() && !(entry && entry->cleared && entry->stamp == st.stamp)) attrs |= kAttrArchive;
  return attrs == 0 ? kAttrNormal : attrs;
}

}  // namespace detail

namespace {

using detail::HostStat;

const char* KindName(uint32_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a regular file or folder";
}

FindData MakeFindData(std::string name, const HostStat& st, const ArchiveStateEntry* entry) {
  FindData f;
  f.attributes = detail::AttributesOf(st, name, entry);
  f.name = std::move(name);
  f.creation = st.creation;
  f.access = st.access;
  f.write = st.write;
  f.size = st.IsFolder() ? 0 : static_cast<uint64_t>(st.stamp.size);
  f.stamp = st.stamp;
  return f;
}

// Gives every entry its short name among the others, in list order: the same
// names MakeShortName makes one by one, without trying again the numbers
// that an earlier entry with the same base and extension already found taken.
void AssignShortNames(std::vector<FindData>& entries) {
  std::unordered_set<std::string> taken;
  std::unordered_map<std::string, unsigned> nextNumber;
  taken.reserve(entries.size() * 2);
  for (auto& e : entries) {
    e.shortName.clear();
    if (e.name.size() >= 256) continue;
    const ShortNameParts parts = SplitShortName(e.name);
    std::string candidate;
    if (!parts.needsTail) {
      candidate = JoinShortName(parts, 0, false);
      if (taken.insert(candidate).second) {
        e.shortName = std::move(candidate);
        continue;
      }
    }
    const std::string key = parts.base + '.' + parts.extension;
    unsigned& next = nextNumber.try_emplace(key, 1u).first->second;
    unsigned n = next;
    for (; n <= 9'999'999u; ++n) {
      candidate = JoinShortName(parts, n, false);
      if (!taken.count(candidate)) break;
    }
    if (n > 9'999'999u) continue;
    next = n + 1;
    taken.insert(candidate);
    e.shortName = std::move(candidate);
  }
}

std::string JoinHost(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return up(x) == up(y);
         });
}

}  // namespace

uint32_t ListFolder(const std::string& hostFolder, std::vector<FindData>& entries,
                    std::vector<SkippedEntry>* skipped, CArchiveStateStore* store) {
  entries.clear();
  const int fd = ::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? kErrDirectoryNotFound : kErrOpenFile;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return kErrOpenFile;
  }
  struct Found {
    std::string name;
    HostStat st;
  };
  std::vector<Found> found;
  const std::size_t firstSkipped = skipped ? skipped->size() : 0;
  auto skip = [&](const std::string& name, std::string reason) {
    if (skipped) skipped->push_back({JoinHost(hostFolder, name), std::move(reason)});
  };
  while (const dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    if (!IsSystemName(name)) {
      skip(name, "the name holds a backslash, which a system path cannot hold");
      continue;
    }
    if (IsRestoreTempName(name)) {
      skip(name, "a temporary file left by an interrupted restore");
      continue;
    }
    HostStat st;
    if (!detail::StatAt(fd, name.c_str(), false, st)) {
      skip(name, std::string("cannot read its status: ") + std::strerror(errno));
      continue;
    }
    if (st.IsLink()) {
      if (!detail::StatAt(fd, name.c_str(), true, st)) {
        skip(name, "a broken symbolic link");
        continue;
      }
      if (st.IsFolder()) {
        skip(name, "a symbolic link to a folder (not followed)");
        continue;
      }
    }
    if (!st.IsRegular() && !st.IsFolder()) {
      skip(name, std::string(KindName(st.mode)) + ", not a regular file or folder");
      continue;
    }
    found.push_back({std::move(name), st});
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });
  if (skipped)
    std::sort(skipped->begin() + static_cast<long>(firstSkipped), skipped->end(),
              [](const SkippedEntry& a, const SkippedEntry& b) { return a.hostPath < b.hostPath; });

  // The store's rows come sorted by name too: one merging pass finds each one.
  std::vector<std::pair<std::string, ArchiveStateEntry>> states;
  (store ? *store : CArchiveStateStore::Process()).LoadFolder(hostFolder, states);
  entries.reserve(found.size());
  std::size_t row = 0;
  for (auto& f : found) {
    while (row < states.size() && states[row].first < f.name) ++row;
    const bool known = row < states.size() && states[row].first == f.name;
    entries.push_back(MakeFindData(std::move(f.name), f.st, known ? &states[row].second : nullptr));
  }
  AssignShortNames(entries);
  return kErrNone;
}

uint32_t CountTree(const std::string& hostFolder, TreeCount& out) {
  const int fd = ::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return kErrDirectoryNotFound;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return kErrOpenFile;
  }
  std::vector<std::string> folders;
  while (const dirent* d = ::readdir(dir)) {
    const char* name = d->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    HostStat st;
    if (!detail::StatAt(fd, name, false, st)) continue;
    if (st.IsFolder()) {
      ++out.folders;
      folders.push_back(JoinHost(hostFolder, name));
    } else if (st.IsRegular()) {
      ++out.files;
      out.bytes += static_cast<uint64_t>(st.stamp.size);
    }
  }
  ::closedir(dir);
  for (const auto& f : folders) CountTree(f, out);
  return kErrNone;
}

uint32_t FindInFolder(const std::string& hostFolder, const std::string& name, FindData& out,
                      CArchiveStateStore* store) {
  std::vector<FindData> entries;
  if (ListFolder(hostFolder, entries, nullptr, store) != kErrNone) return kErrFileNotFound;
  const FindData* best = nullptr;
  for (const auto& e : entries) {
    if (e.name == name) {
      best = &e;
      break;
    }
    if (!best && (EqualNoCase(e.name, name) || EqualNoCase(e.shortName, name))) best = &e;
  }
  if (!best) return kErrFileNotFound;
  out = *best;
  return kErrNone;
}

uint32_t GetFindData(const std::string& hostPath, FindData& out, CArchiveStateStore* store) {
  const std::string abs = AbsoluteHostPath(hostPath);
  if (abs == "/") {
    HostStat st;
    if (!detail::StatAt(AT_FDCWD, "/", true, st)) return kErrFileNotFound;
    out = MakeFindData("", st, nullptr);
    return kErrNone;
  }
  std::string folder, name;
  SplitHostPath(abs, folder, name);
  std::vector<FindData> entries;
  if (ListFolder(folder, entries, nullptr, store) != kErrNone) return kErrFileNotFound;
  for (auto& e : entries)
    if (e.name == name) {
      out = std::move(e);
      return kErrNone;
    }
  return kErrFileNotFound;
}

uint32_t GetFileAttributesOf(const std::string& hostPath, uint32_t& attributes, CArchiveStateStore* store) {
  HostStat st;
  if (!detail::StatAt(AT_FDCWD, hostPath.c_str(), true, st)) return kErrFileNotFound;
  std::string folder, name;
  SplitHostPath(hostPath, folder, name);
  ArchiveStateEntry entry;
  const bool known = (store ? *store : CArchiveStateStore::Process()).Lookup(hostPath, entry);
  attributes = detail::AttributesOf(st, name, known ? &entry : nullptr);
  return kErrNone;
}

uint32_t SetFileAttributesOf(const std::string& hostPath, uint32_t attributes, CArchiveStateStore* store) {
  CArchiveStateStore& s = store ? *store : CArchiveStateStore::Process();
  HostStat st;
  if (!detail::StatAt(AT_FDCWD, hostPath.c_str(), true, st)) return kErrFileNotFound;
  const bool readOnly = (attributes & kAttrReadOnly) != 0;
  const mode_t perms = st.mode & 07777;
  const mode_t wanted = readOnly ? (perms & ~mode_t{0222}) : (perms | S_IWUSR);
  if (wanted != perms && ::chmod(hostPath.c_str(), wanted) != 0) return kErrWriteFile;

  std::string folder, name;
  SplitHostPath(hostPath, folder, name);
  uint32_t marks = attributes & (kAttrHidden | kAttrSystem);
  if (!name.empty() && name[0] == '.') marks &= ~kAttrHidden;  // implied by the name
  ArchiveStateEntry entry;
  const bool known = s.Lookup(hostPath, entry);
  if ((known && (entry.marks != marks || entry.marksInode != st.stamp.inode)) || (!known && marks != 0)) {
    if (s.SetMarks(hostPath, marks, st.stamp.inode) != kErrNone) return kErrWriteFile;
  }
  if (!st.IsRegular()) return kErrNone;
  if (attributes & kAttrArchive) return known && entry.cleared ? s.SetArchive(hostPath) : kErrNone;
  return s.ClearArchive({hostPath});
}

namespace {

// The two times utimensat takes (null: left as they are).
void TimesOf(const uint64_t* access, const uint64_t* write, timespec ts[2]) {
  for (int i = 0; i < 2; ++i) {
    const uint64_t* t = i == 0 ? access : write;
    if (!t) {
      ts[i].tv_sec = 0;
      ts[i].tv_nsec = UTIME_OMIT;
      continue;
    }
    int64_t sec;
    uint32_t nsec;
    UnixFromFileTime(*t, sec, nsec);
    ts[i].tv_sec = static_cast<time_t>(sec);
    ts[i].tv_nsec = static_cast<long>(nsec);
  }
}

}  // namespace

uint32_t SetFileTimesOf(const std::string& hostPath, const uint64_t* creation, const uint64_t* access,
                        const uint64_t* write) {
  (void)creation;
  timespec ts[2];
  TimesOf(access, write, ts);
  if (::utimensat(AT_FDCWD, hostPath.c_str(), ts, 0) != 0) return errno == ENOENT ? kErrFileNotFound : kErrWriteFile;
  return kErrNone;
}

uint32_t SetFileTimesOf(std::FILE* file, const uint64_t* creation, const uint64_t* access, const uint64_t* write) {
  (void)creation;
  std::fflush(file);
  timespec ts[2];
  TimesOf(access, write, ts);
  return ::futimens(::fileno(file), ts) == 0 ? kErrNone : kErrWriteFile;
}

uint32_t GetWriteTime(const std::string& hostPath, uint64_t& write, bool& folder) {
  // What GetFindData tells of the entry, from its own status: a folder, a
  // regular file or a link to one (with the file's time); anything else a
  // folder listing leaves out is not found.
  HostStat st;
  if (!detail::StatAt(AT_FDCWD, hostPath.c_str(), false, st)) return kErrFileNotFound;
  if (st.IsLink() && (!detail::StatAt(AT_FDCWD, hostPath.c_str(), true, st) || !st.IsRegular()))
    return kErrFileNotFound;
  if (!st.IsRegular() && !st.IsFolder()) return kErrFileNotFound;
  write = st.write;
  folder = st.IsFolder();
  return kErrNone;
}

}  // namespace platform
