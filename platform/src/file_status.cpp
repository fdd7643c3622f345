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
#include <atomic>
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

// A relative name is resolved against dirFd, and AT_FDCWD lets callers pass a whole path. On
// failure out is unchanged and errno still holds the reason, which ListFolder reports.
bool StatAt(int dirFd, const char* name, bool follow, HostStat& out) {
  struct statx sx {};
  const int flags = (follow ? 0 : AT_SYMLINK_NOFOLLOW) | AT_NO_AUTOMOUNT;
  if (::statx(dirFd, name, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  out.mode = sx.stx_mode;
  // The major number takes the upper 32 bits: device 8:1 becomes 0x800000001.
  out.stamp.device = (static_cast<uint64_t>(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  out.stamp.inode = sx.stx_ino;
  out.stamp.size = static_cast<int64_t>(sx.stx_size);
  out.stamp.mtimeNs = Ns(sx.stx_mtime);
  out.stamp.ctimeNs = Ns(sx.stx_ctime);
  out.write = Ft(sx.stx_mtime);
  out.access = Ft(sx.stx_atime);
  // Not every filesystem records a birth time; the returned mask tells, and the write time stands
  // in.
  out.creation = (sx.stx_mask & STATX_BTIME) ? Ft(sx.stx_btime) : out.write;
  return true;
}

// The entry may be null for a file the store does not know. A file ".x" with mode 0444 and no
// entry gets read-only, hidden and archive.
uint32_t AttributesOf(const HostStat& st, const std::string& name, const ArchiveStateEntry* entry) {
  uint32_t attrs = 0;
  if (st.IsFolder()) attrs |= kAttrDirectory;
  // Only the owner's write bit counts, whoever runs the program.
  if ((st.mode & S_IWUSR) == 0) attrs |= kAttrReadOnly;
  if (!name.empty() && name[0] == '.') attrs |= kAttrHidden;
  // The inode ties the marks to one file, so another file that takes over the name does not
  // inherit them.
  if (entry && entry->marks != 0 && entry->marksInode == st.stamp.inode)
    attrs |= entry->marks & (kAttrHidden | kAttrSystem);
  // Writing to the file changes its stamp, and the archive bit then returns without any update of
  // the store.
  if (st.IsRegular() && !(entry && entry->cleared && entry->stamp == st.stamp)) attrs |= kAttrArchive;
  // kAttrNormal stands alone, only when no other bit is set.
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

// The root is treated apart so that the result is "/name", not "//name".
std::string JoinHost(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Folds ASCII letters only; other bytes, such as those of accented letters in UTF-8, must match
// exactly.
bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return up(x) == up(y);
         });
}

}  // namespace

// The names are read at Open into chunks of packed, NUL-ended names (a name
// never crosses a chunk; a chunk grows as it fills, so that a small folder
// costs little), sorted as offsets, and copied in that order into blocks
// that Next frees as it passes them; the status of each is read as Next
// reaches it, relative to the folder kept open. Readers open at once (one
// per folder level of a walk) keep a descriptor each; past a number of
// them, a reader closes its folder after the names and reads each status by
// its path instead. The store's rows for the folder come in pieces, merged
// with the names as they go.
struct CFolderReader::Impl {
  static constexpr std::size_t kChunk = 1u << 20;
  static constexpr std::size_t kBlock = 1u << 16;
  static constexpr std::size_t kStatePiece = 4096;
  static constexpr int kMaxOpenFolders = 256;
  static inline std::atomic<int> s_nOpen{0};

  std::string folder;
  DIR* dir = nullptr;
  int fd = -1;  // the folder's, while it is kept open
  bool counted = false;
  std::vector<std::vector<char>> chunks;  // while Open reads the names
  std::vector<uint32_t> order;
  // The sorted names: NUL-ended, an empty name ending each block.
  std::vector<std::unique_ptr<char[]>> blocks;
  std::size_t block = 0, pos = 0, remaining = 0;
  CArchiveStateStore* store = nullptr;
  std::vector<std::pair<std::string, ArchiveStateEntry>> states;
  std::size_t row = 0;
  bool moreStates = false;
  std::vector<SkippedEntry> skipped;
  bool sorted = false;
  CShortNameMaker shortNames;
  std::string path;  // scratch for reading a status by path

  ~Impl() { Close(); }
  void Close() {
    if (dir) ::closedir(dir);
    dir = nullptr;
    fd = -1;
    if (counted) --s_nOpen;
    counted = false;
  }
  const char* Name(uint32_t at) const { return chunks[at / kChunk].data() + at % kChunk; }
  void AddName(const char* name, std::size_t len) {
    if (chunks.empty() || chunks.back().size() + len + 1 > kChunk) {
      chunks.emplace_back();
      chunks.back().reserve(chunks.size() == 1 ? 4096 : kChunk);
    }
    std::vector<char>& chunk = chunks.back();
    order.push_back(static_cast<uint32_t>((chunks.size() - 1) * kChunk + chunk.size()));
    chunk.insert(chunk.end(), name, name + len + 1);
  }
  // Copies the names in sorted order into blocks and lets the chunks go.
  void PackSorted() {
    std::size_t left = 0;
    for (const auto& chunk : chunks) left += chunk.size();
    std::size_t size = 0;
    for (const uint32_t at : order) {
      const char* name = Name(at);
      const std::size_t len = std::strlen(name) + 1;
      if (blocks.empty() || pos + len + 1 > size) {
        if (!blocks.empty()) blocks.back()[pos] = 0;
        size = std::min(kBlock, left + 1);
        blocks.push_back(std::make_unique<char[]>(size));
        pos = 0;
      }
      std::memcpy(blocks.back().get() + pos, name, len);
      pos += len;
      left -= len;
    }
    if (!blocks.empty()) blocks.back()[pos] = 0;
    remaining = order.size();
    pos = 0;
    std::vector<std::vector<char>>().swap(chunks);
    std::vector<uint32_t>().swap(order);
  }
  // The next name in sorted order (valid until the call after), or null.
  const char* NextName() {
    while (remaining > 0) {
      const char* name = blocks[block].get() + pos;
      if (*name == 0) {
        blocks[block++].reset();
        pos = 0;
        continue;
      }
      pos += std::strlen(name) + 1;
      --remaining;
      return name;
    }
    return nullptr;
  }
  void LoadStates(const std::string* after) {
    store->LoadFolderPiece(folder, after, kStatePiece, states);
    moreStates = states.size() == kStatePiece;
    row = 0;
  }
  // The store's entry for `name`, when it has one; names come in sorted order.
  const ArchiveStateEntry* StateOf(const char* name) {
    for (;;) {
      while (row < states.size() && std::strcmp(states[row].first.c_str(), name) < 0) ++row;
      if (row < states.size() || !moreStates) break;
      const std::string last = states.back().first;
      LoadStates(&last);
    }
    return row < states.size() && states[row].first == name ? &states[row].second : nullptr;
  }
  void Skip(std::string_view name, std::string reason) {
    std::string p = folder == "/" ? "/" : folder + "/";
    p += name;
    skipped.push_back({std::move(p), std::move(reason)});
  }
  bool Stat(const char* name, bool follow, HostStat& st) {
    if (fd >= 0) return detail::StatAt(fd, name, follow, st);
    path = folder == "/" ? "/" : folder + "/";
    path += name;
    return detail::StatAt(AT_FDCWD, path.c_str(), follow, st);
  }
};

CFolderReader::CFolderReader() : m_pImpl(std::make_unique<Impl>()) {}
CFolderReader::~CFolderReader() = default;

uint32_t CFolderReader::Open(const std::string& hostFolder, CArchiveStateStore* store) {
  m_pImpl = std::make_unique<Impl>();
  Impl& d = *m_pImpl;
  d.folder = hostFolder;
  const int fd = ::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? kErrDirectoryNotFound : kErrOpenFile;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return kErrOpenFile;
  }
  d.dir = dir;
  d.fd = fd;
  d.counted = true;
  const bool keepOpen = ++Impl::s_nOpen <= Impl::kMaxOpenFolders;
  while (const dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    const std::string_view view(name);
    if (!IsSystemName(view)) {
      d.Skip(view, "the name holds a backslash, which a system path cannot hold");
      continue;
    }
    if (IsRestoreTempName(view)) {
      d.Skip(view, "a temporary file left by an interrupted restore");
      continue;
    }
    d.AddName(name, view.size());
  }
  if (!keepOpen) d.Close();
  std::sort(d.order.begin(), d.order.end(),
            [&d](uint32_t a, uint32_t b) { return std::strcmp(d.Name(a), d.Name(b)) < 0; });
  d.PackSorted();
  // Every name may get a short name: the maker keeps only those a later
  // name could clash with.
  for (std::size_t b = 0; b < d.blocks.size(); ++b)
    for (const char* p = d.blocks[b].get(); *p != 0; p += std::strlen(p) + 1) d.shortNames.Note(p);
  // The store's rows come sorted by name too: one merging pass finds each one.
  d.store = store ? store : &CArchiveStateStore::Process();
  d.LoadStates(nullptr);
  return kErrNone;
}

bool CFolderReader::Next(FindData& out) {
  Impl& d = *m_pImpl;
  while (const char* name = d.NextName()) {
    HostStat st;
    if (!d.Stat(name, false, st)) {
      d.Skip(name, std::string("cannot read its status: ") + std::strerror(errno));
      continue;
    }
    if (st.IsLink()) {
      if (!d.Stat(name, true, st)) {
        d.Skip(name, "a broken symbolic link");
        continue;
      }
      if (st.IsFolder()) {
        d.Skip(name, "a symbolic link to a folder (not followed)");
        continue;
      }
    }
    if (!st.IsRegular() && !st.IsFolder()) {
      d.Skip(name, std::string(KindName(st.mode)) + ", not a regular file or folder");
      continue;
    }
    const ArchiveStateEntry* state = d.StateOf(name);
    out.name.assign(name);
    out.attributes = detail::AttributesOf(st, out.name, state);
    out.creation = st.creation;
    out.access = st.access;
    out.write = st.write;
    out.size = st.IsFolder() ? 0 : static_cast<uint64_t>(st.stamp.size);
    out.stamp = st.stamp;
    d.shortNames.Make(out.name, out.shortName);
    return true;
  }
  d.Close();
  if (!d.sorted) {
    d.sorted = true;
    std::sort(d.skipped.begin(), d.skipped.end(),
              [](const SkippedEntry& a, const SkippedEntry& b) { return a.hostPath < b.hostPath; });
  }
  return false;
}

std::vector<SkippedEntry>& CFolderReader::Skipped() { return m_pImpl->skipped; }

uint32_t ListFolder(const std::string& hostFolder, std::vector<FindData>& entries,
                    std::vector<SkippedEntry>* skipped, CArchiveStateStore* store) {
  entries.clear();
  CFolderReader reader;
  if (const uint32_t rc = reader.Open(hostFolder, store)) return rc;
  FindData f;
  while (reader.Next(f)) entries.push_back(std::move(f));
  if (skipped)
    for (auto& s : reader.Skipped()) skipped->push_back(std::move(s));
  return kErrNone;
}

// Adds to out without resetting it, which lets the recursion share one total; the caller starts it
// at zero. Links are neither counted nor followed, so a link cannot cause a loop. A subfolder that
// does not open still counts as a folder, but nothing below it does.
uint32_t CountTree(const std::string& hostFolder, TreeCount& out) {
  const int fd = ::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return kErrDirectoryNotFound;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return kErrOpenFile;
  }
  // Subfolders wait here until the directory is closed, so the depth of the tree does not add open
  // descriptors.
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
  CFolderReader reader;
  if (reader.Open(hostFolder, store) != kErrNone) return kErrFileNotFound;
  // The entry of that very name wins over an earlier one that matches
  // without regard to case or by its short name.
  FindData e;
  bool found = false;
  while (reader.Next(e)) {
    if (e.name == name) {
      out = std::move(e);
      return kErrNone;
    }
    if (!found && (EqualNoCase(e.name, name) || EqualNoCase(e.shortName, name))) {
      out = e;
      found = true;
    }
  }
  return found ? kErrNone : kErrFileNotFound;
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
  // The entries before it give it its short name; those after do not matter.
  CFolderReader reader;
  if (reader.Open(folder, store) != kErrNone) return kErrFileNotFound;
  FindData e;
  while (reader.Next(e))
    if (e.name == name) {
      out = std::move(e);
      return kErrNone;
    }
  return kErrFileNotFound;
}

// Needs no short name and so makes do with one stat and one lookup. Links are followed, but the
// hidden bit comes from the link's own name.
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

// Works in order through permissions, marks and archive state; a step that fails leaves the
// earlier ones in effect.
uint32_t SetFileAttributesOf(const std::string& hostPath, uint32_t attributes, CArchiveStateStore* store) {
  CArchiveStateStore& s = store ? *store : CArchiveStateStore::Process();
  HostStat st;
  if (!detail::StatAt(AT_FDCWD, hostPath.c_str(), true, st)) return kErrFileNotFound;
  const bool readOnly = (attributes & kAttrReadOnly) != 0;
  const mode_t perms = st.mode & 07777;
  // Read-only takes away all write bits, while clearing it gives back only the owner's: 0664
  // becomes 0444 and then 0644.
  const mode_t wanted = readOnly ? (perms & ~mode_t{0222}) : (perms | S_IWUSR);
  if (wanted != perms && ::chmod(hostPath.c_str(), wanted) != 0) return kErrWriteFile;

  std::string folder, name;
  SplitHostPath(hostPath, folder, name);
  uint32_t marks = attributes & (kAttrHidden | kAttrSystem);
  if (!name.empty() && name[0] == '.') marks &= ~kAttrHidden;  // implied by the name
  ArchiveStateEntry entry;
  const bool known = s.Lookup(hostPath, entry);
  // Writes to the store only on a change. A file without a row and without marks gets none here,
  // and marks recorded for another inode are renewed for this one.
  if ((known && (entry.marks != marks || entry.marksInode != st.stamp.inode)) || (!known && marks != 0)) {
    if (s.SetMarks(hostPath, marks, st.stamp.inode) != kErrNone) return kErrWriteFile;
  }
  if (!st.IsRegular()) return kErrNone;
  // Without a recorded clear the bit is already on, so there is nothing to store.
  if (attributes & kAttrArchive) return known && entry.cleared ? s.SetArchive(hostPath) : kErrNone;
  // Comes after the chmod, which changes the file's ctime and with it the stamp that a clear mark
  // is compared to.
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
