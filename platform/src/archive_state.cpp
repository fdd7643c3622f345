/*
 * Keeps per-file state in an SQLite table keyed by folder and name: a cleared flag with the file
 * stamp stored at that time, and marks with an inode. Open creates the table and prepares the
 * statements that the other methods bind, step and reset. Lookups and changes hold one mutex,
 * because they share these statements and a connection opened without SQLite's own locking.
 * Without an open database, lookups find nothing and changes return kErrWriteFile. Entries are
 * returned as stored; comparing a stamp with the file's present state is left to the caller.
 */
#include "platform/archive_state.h"

#include "platform/files.h"
#include "platform/settings.h"
#include "stat_internal.h"

#include <fcntl.h>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// The defaults let clearing and marking each insert a row with only their own columns. Without a
// rowid, rows lie in key order, so one folder's names are read as a single range, already sorted.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS archive_state ("
    " folder TEXT NOT NULL, name TEXT NOT NULL,"
    " cleared INTEGER NOT NULL DEFAULT 0,"
    " device INTEGER NOT NULL DEFAULT 0, inode INTEGER NOT NULL DEFAULT 0,"
    " size INTEGER NOT NULL DEFAULT 0, mtime_ns INTEGER NOT NULL DEFAULT 0,"
    " ctime_ns INTEGER NOT NULL DEFAULT 0,"
    " marks INTEGER NOT NULL DEFAULT 0, marks_inode INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (folder, name)) WITHOUT ROWID";

// A prepared statement, finalised on every path out.
class CStatement {
 public:
  CStatement() = default;
  ~CStatement() { sqlite3_finalize(m_p); }
  CStatement(const CStatement&) = delete;
  CStatement& operator=(const CStatement&) = delete;
  // May be called again on the same object: the former statement is finalised first, which does
  // nothing for a null one.
  bool Prepare(sqlite3* db, const char* sql) {
    sqlite3_finalize(m_p);
    m_p = nullptr;
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_p, nullptr) == SQLITE_OK;
  }
  void Finalize() {
    sqlite3_finalize(m_p);
    m_p = nullptr;
  }
  sqlite3_stmt* Get() const { return m_p; }
  // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text, so `s` need not outlive
  // the call.
  void Text(int i, const std::string& s) { sqlite3_bind_text(m_p, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT); }
  void Int(int i, int64_t v) { sqlite3_bind_int64(m_p, i, v); }
  // sqlite3_reset alone keeps the bound values; clearing them keeps one call's values out of the
  // next.
  void Reset() {
    sqlite3_reset(m_p);
    sqlite3_clear_bindings(m_p);
  }

 private:
  sqlite3_stmt* m_p = nullptr;
};

// `first` is the column of `cleared`: 1 in the folder queries, where the name comes before it, and
// 0 in the single lookup. The eight columns must keep this order in all three SELECTs. Unsigned
// numbers are stored as signed 64-bit ones and cast back unchanged.
ArchiveStateEntry EntryFromRow(sqlite3_stmt* s, int first) {
  ArchiveStateEntry e;
  e.cleared = sqlite3_column_int64(s, first) != 0;
  e.stamp.device = static_cast<uint64_t>(sqlite3_column_int64(s, first + 1));
  e.stamp.inode = static_cast<uint64_t>(sqlite3_column_int64(s, first + 2));
  e.stamp.size = sqlite3_column_int64(s, first + 3);
  e.stamp.mtimeNs = sqlite3_column_int64(s, first + 4);
  e.stamp.ctimeNs = sqlite3_column_int64(s, first + 5);
  e.marks = static_cast<uint32_t>(sqlite3_column_int64(s, first + 6));
  e.marksInode = static_cast<uint64_t>(sqlite3_column_int64(s, first + 7));
  return e;
}

}  // namespace

// "/a/b.txt" gives "/a" and "b.txt", "/b" gives "/" and "b", and a bare "b" gives "." and "b". The
// halves form the table's key, so two spellings of one path are two different rows.
void SplitHostPath(const std::string& hostPath, std::string& folder, std::string& name) {
  const auto slash = hostPath.rfind('/');
  if (slash == std::string::npos) {
    folder = ".";
    name = hostPath;
    return;
  }
  folder = slash == 0 ? "/" : hostPath.substr(0, slash);
  name = hostPath.substr(slash + 1);
}

struct CArchiveStateStore::Impl {
  std::mutex mutex;
  sqlite3* db = nullptr;
  std::string path;
  bool empty = true;  // no row at all: lookups need not ask
  CStatement folderQuery, folderAfterQuery, oneQuery, clear, unclear, marks;

  ~Impl() { Close(); }
  // Statements are finalised before the connection, since sqlite3_close_v2 would otherwise keep it
  // alive until the last of them is gone. Calling this again, or after a failed open, is fine.
  void Close() {
    for (CStatement* s : {&folderQuery, &folderAfterQuery, &oneQuery, &clear, &unclear, &marks}) s->Finalize();
    if (db) sqlite3_close_v2(db);
    db = nullptr;
  }
  bool Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  // One "cleared" row, inside the caller's transaction; `ok` turns false
  // when it cannot be stored.
  void StoreCleared(const std::string& folder, const std::string& name, const FileStamp& stamp, bool& ok) {
    clear.Text(1, folder);
    clear.Text(2, name);
    clear.Int(3, static_cast<int64_t>(stamp.device));
    clear.Int(4, static_cast<int64_t>(stamp.inode));
    clear.Int(5, stamp.size);
    clear.Int(6, stamp.mtimeNs);
    clear.Int(7, stamp.ctimeNs);
    // The step stands left of && so that it runs even after an earlier failure, while `ok` never
    // returns to true.
    ok = sqlite3_step(clear.Get()) == SQLITE_DONE && ok;
    clear.Reset();
  }
};

CArchiveStateStore::CArchiveStateStore() : m_pImpl(std::make_unique<Impl>()) {}
CArchiveStateStore::~CArchiveStateStore() = default;

// One store for the process, reopened when the program directory has changed. The separate mutex
// makes the check and the opening one step. A failed Open is not reported here: the caller gets a
// closed store, and the next call tries again.
CArchiveStateStore& CArchiveStateStore::Process() {
  static CArchiveStateStore store;
  static std::mutex openMutex;
  std::lock_guard lock(openMutex);
  const std::string wanted = CSettings::Instance().ProgramDirectory() + "ArchiveState.db";
  if (!store.IsOpen() || store.Path() != wanted) store.Open(wanted);
  return store;
}

// Closes whatever was open before. On failure the store stays closed and `why`, if given, receives
// SQLite's message.
bool CArchiveStateStore::Open(const std::string& path, std::string* why) {
  std::lock_guard lock(m_pImpl->mutex);
  Impl& d = *m_pImpl;
  d.Close();
  d.path = path;
  // Created 0600 before SQLite opens it, so that it never exists with wider rights.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // The descriptor only served to create the file; if that failed, the SQLite open below reports
  // it.
  if (fd >= 0) ::close(fd);
  if (sqlite3_open_v2(path.c_str(), &d.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails; the message is read from it
    // before it is closed.
    if (why) *why = "cannot open the archive-state store " + path + ": " + sqlite3_errmsg(d.db);
    d.Close();
    return false;
  }
  // Waits up to 5 seconds for another connection's lock instead of failing at once.
  sqlite3_busy_timeout(d.db, 5000);
  // The order matters: the table must exist before statements on it can be prepared, and stopping
  // at the first failure keeps its message for `why`. Both folder queries have the limit at ?2, so
  // the name to continue after is ?3. The two upserts leave each other's columns alone, and
  // `unclear` only updates, because a missing row already means not cleared.
  const bool ok = d.Exec("PRAGMA journal_mode=WAL") && d.Exec("PRAGMA synchronous=NORMAL") && d.Exec(kSchema) &&
                  d.folderQuery.Prepare(d.db,
                                        "SELECT name, cleared, device, inode, size, mtime_ns, ctime_ns, marks, "
                                        "marks_inode FROM archive_state WHERE folder = ?1 ORDER BY name LIMIT ?2") &&
                  d.folderAfterQuery.Prepare(d.db,
                                             "SELECT name, cleared, device, inode, size, mtime_ns, ctime_ns, marks, "
                                             "marks_inode FROM archive_state WHERE folder = ?1 AND name > ?3 "
                                             "ORDER BY name LIMIT ?2") &&
                  d.oneQuery.Prepare(d.db,
                                     "SELECT cleared, device, inode, size, mtime_ns, ctime_ns, marks, marks_inode "
                                     "FROM archive_state WHERE folder = ?1 AND name = ?2") &&
                  d.clear.Prepare(d.db,
                                  "INSERT INTO archive_state (folder, name, cleared, device, inode, size, mtime_ns, "
                                  "ctime_ns) VALUES (?1, ?2, 1, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (folder, name) DO "
                                  "UPDATE SET cleared = 1, device = ?3, inode = ?4, size = ?5, mtime_ns = ?6, "
                                  "ctime_ns = ?7") &&
                  d.unclear.Prepare(d.db, "UPDATE archive_state SET cleared = 0 WHERE folder = ?1 AND name = ?2") &&
                  d.marks.Prepare(d.db,
                                  "INSERT INTO archive_state (folder, name, marks, marks_inode) VALUES (?1, ?2, ?3, "
                                  "?4) ON CONFLICT (folder, name) DO UPDATE SET marks = ?3, marks_inode = ?4");
  if (!ok) {
    if (why) *why = "cannot use the archive-state store " + path + ": " + sqlite3_errmsg(d.db);
    d.Close();
    return false;
  }
  CStatement any;
  // One row is enough to know. While there is none, lookups return without a query, until
  // ClearArchive or SetMarks turns the flag off.
  d.empty = !(any.Prepare(d.db, "SELECT 1 FROM archive_state LIMIT 1") && sqlite3_step(any.Get()) == SQLITE_ROW);
  return true;
}

bool CArchiveStateStore::IsOpen() const { return m_pImpl->db != nullptr; }
const std::string& CArchiveStateStore::Path() const { return m_pImpl->path; }

void CArchiveStateStore::LoadFolder(const std::string& hostFolder,
                                    std::vector<std::pair<std::string, ArchiveStateEntry>>& out) {
  LoadFolderPiece(hostFolder, nullptr, 0, out);
}

// Reads a folder in pieces by name: pass the last name received as `after` to go on. With names a,
// b, c and `most` 2, the first call gives a and b, and the next, after b, gives c. Continuing by
// name rather than by row number stays correct when rows are added between calls. A `most` of 0
// sets no limit, and `out` is replaced, not extended.
void CArchiveStateStore::LoadFolderPiece(const std::string& hostFolder, const std::string* after, std::size_t most,
                                         std::vector<std::pair<std::string, ArchiveStateEntry>>& out) {
  out.clear();
  std::lock_guard lock(m_pImpl->mutex);
  Impl& d = *m_pImpl;
  if (!d.db || d.empty) return;
  CStatement& q = after ? d.folderAfterQuery : d.folderQuery;
  q.Text(1, hostFolder);
  q.Int(2, most == 0 ? -1 : static_cast<int64_t>(most));  // SQLite takes a negative limit as none
  if (after) q.Text(3, *after);
  while (sqlite3_step(q.Get()) == SQLITE_ROW) {
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(q.Get(), 0));
    // Asked for after the text, since fetching the text may convert the value and change its
    // length.
    const int len = sqlite3_column_bytes(q.Get(), 0);
    out.emplace_back(std::string(name ? name : "", static_cast<std::size_t>(len)), EntryFromRow(q.Get(), 1));
  }
  q.Reset();
}

// `out` is written only when a row is found.
bool CArchiveStateStore::Lookup(const std::string& hostPath, ArchiveStateEntry& out) {
  std::lock_guard lock(m_pImpl->mutex);
  Impl& d = *m_pImpl;
  if (!d.db || d.empty) return false;
  std::string folder, name;
  SplitHostPath(hostPath, folder, name);
  CStatement& q = d.oneQuery;
  q.Text(1, folder);
  q.Text(2, name);
  const bool found = sqlite3_step(q.Get()) == SQLITE_ROW;
  if (found) out = EntryFromRow(q.Get(), 0);
  // The query stopped on its row and would hold its read transaction open until reset.
  q.Reset();
  return found;
}

uint32_t CArchiveStateStore::ClearArchive(const std::vector<std::string>& hostPaths) {
  std::size_t i = 0;
  return ClearArchive([&](std::string& folder, std::string& name) {
    if (i == hostPaths.size()) return false;
    SplitHostPath(hostPaths[i++], folder, name);
    return true;
  });
}

uint32_t CArchiveStateStore::ClearArchive(const std::function<bool(std::string&, std::string&)>& next) {
  return ClearArchive([&](std::string& folder, std::string& name, FileStamp& stamp) {
    // The caller passes the same stamp variable each time; zeroing it says that no stamp is given
    // and the file's status must be read.
    stamp = {};
    return next(folder, name);
  });
}

// Stores all rows in one transaction: either the whole batch is kept or, on failure, none of it.
// `next` runs while the mutex is held, so it must not call back into this store, which would
// deadlock.
uint32_t CArchiveStateStore::ClearArchive(
    const std::function<bool(std::string&, std::string&, FileStamp&)>& next) {
  std::lock_guard lock(m_pImpl->mutex);
  Impl& d = *m_pImpl;
  if (!d.db) return kErrWriteFile;
  // IMMEDIATE takes the write lock now, so any waiting for another writer happens before the first
  // file is looked at.
  if (!d.Exec("BEGIN IMMEDIATE")) return kErrWriteFile;
  bool ok = true;
  // Each file's status is read through its folder, opened once for the
  // files of that folder that come one after the other: the kernel then
  // looks up the name alone, not the whole path.
  std::string folder, name, openFolder;
  int dirFd = -1;
  FileStamp given;
  while (next(folder, name, given)) {
    detail::HostStat st;
    // A stamp from the caller is stored as it is, without touching the file; a nonzero inode or
    // device marks it as given.
    if (given.inode != 0 || given.device != 0) {
      st.stamp = given;
      d.StoreCleared(folder, name, st.stamp, ok);
      continue;
    }
    // Files sorted by folder open each folder once; /a, /b, /a in turn would open /a twice.
    if (dirFd < 0 || folder != openFolder) {
      if (dirFd >= 0) ::close(dirFd);
      dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      openFolder = folder;
    }
    // A folder that cannot be opened for reading may still let its files be reached by full path,
    // so that is tried instead. The root gets no second slash.
    const bool found = dirFd >= 0 ? detail::StatAt(dirFd, name.c_str(), true, st)
                                  : detail::StatAt(AT_FDCWD, (folder == "/" ? "/" : folder + "/").append(name).c_str(),
                                                   true, st);
    // A file whose status cannot be read is skipped and does not fail the batch.
    if (found) d.StoreCleared(folder, name, st.stamp, ok);
  }
  if (dirFd >= 0) ::close(dirFd);
  // After a failed row COMMIT is not even tried. A COMMIT that fails can leave the transaction
  // open, and without the ROLLBACK the next BEGIN would be refused.
  if (!ok || !d.Exec("COMMIT")) {
    d.Exec("ROLLBACK");
    return kErrWriteFile;
  }
  // Set only after the commit. If no file was found it merely costs later lookups a query.
  d.empty = false;
  return kErrNone;
}

// Takes back only the cleared flag; the stamp and marks stay in the row. A path without a row also
// succeeds, because an UPDATE that matches nothing still ends with SQLITE_DONE.
uint32_t CArchiveStateStore::SetArchive(const std::string& hostPath) {
  std::lock_guard lock(m_pImpl->mutex);
  Impl& d = *m_pImpl;
  if (!d.db) return kErrWriteFile;
  std::string folder, name;
  SplitHostPath(hostPath, folder, name);
  d.unclear.Text(1, folder);
  d.unclear.Text(2, name);
  const bool ok = sqlite3_step(d.unclear.Get()) == SQLITE_DONE;
  d.unclear.Reset();
  return ok ? kErrNone : kErrWriteFile;
}

// Replaces the marks and their inode rather than merging them. An existing row keeps its cleared
// flag and stamp; a new one starts as not cleared.
uint32_t CArchiveStateStore::SetMarks(const std::string& hostPath, uint32_t marks, uint64_t inode) {
  std::lock_guard lock(m_pImpl->mutex);
  Impl& d = *m_pImpl;
  if (!d.db) return kErrWriteFile;
  std::string folder, name;
  SplitHostPath(hostPath, folder, name);
  d.marks.Text(1, folder);
  d.marks.Text(2, name);
  d.marks.Int(3, marks);
  d.marks.Int(4, static_cast<int64_t>(inode));
  const bool ok = sqlite3_step(d.marks.Get()) == SQLITE_DONE;
  d.marks.Reset();
  // The row may be the table's first, and lookups would miss it while `empty` stayed true.
  if (ok) d.empty = false;
  return ok ? kErrNone : kErrWriteFile;
}

}  // namespace platform
