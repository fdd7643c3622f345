// The restore's writing side: the file being written under a temporary name
// beside its target, the status set on a new file while it is open, and the
// writer threads that create, decode, check and write files while the run's
// thread reads the disc (the files of one folder are created by one thread),
// and the pieces the run's thread hands a file's stored bytes over in. The
// restore run includes it; the compare run uses the threads (without their
// create stage) and the pieces to decode and compare on its data threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/temp_files.h"
#include "restore_impl.h"
#include "restore_metadata.h"
#include "tavo32/report_text.h"
#include "tavo32/implode.h"

namespace tavo32::restore_writing {

namespace fs = std::filesystem;

// The file being written, in a temporary name beside its target.
class CTargetFile final : public CStreamFile {
 public:
  ~CTargetFile() override { Discard(); }
  // Creates the file the data goes into: the target itself when nothing is
  // there yet (created exclusively, so nothing that appears meanwhile is
  // overwritten), else a new temporary file in the target's folder that
  // replaces the target only when complete. False when none can be made.
  // `leftovers`: the target's folder may hold temporary files of ours.
  // kExists: the target was thought absent but is there (it appeared since
  // its folder was listed); nothing is created then.
  enum class Created { kOk, kExists, kFailed };
  Created Create(const std::string& hostTarget, bool targetExists, bool leftovers) {
    // What an earlier run of ours left when it was killed goes first.
    if (leftovers) platform::RemoveRestoreLeftovers(hostTarget);
    m_hash.emplace();
    if (!targetExists) {
      m_pFile = platform::CreateFileExclusive(hostTarget);
      if (m_pFile) {
        Buffer();
        m_strTemp = hostTarget;
        m_bDirect = true;
        return Created::kOk;
      }
      return errno == EEXIST ? Created::kExists : Created::kFailed;
    }
    for (int i = 0; i < 100; ++i) {
      const std::string tmp = platform::RestoreTempName(hostTarget, i);
      m_pFile = platform::CreateFileExclusive(tmp);
      if (m_pFile) {
        Buffer();
        m_strTemp = tmp;
        return Created::kOk;
      }
      if (errno != EEXIST) return Created::kFailed;
    }
    return Created::kFailed;
  }
  uint32_t Read(void*, uint32_t) override { return 0; }
  StreamWriteResult Write(const void* data, uint32_t size) override {
    if (!m_pFile) return StreamWriteResult::kFailed;
    if (m_hash) m_hash->Update(data, size);
    if (std::fwrite(data, 1, size, m_pFile) == size) return StreamWriteResult::kOk;
    return errno == ENOSPC ? StreamWriteResult::kDiskFull : StreamWriteResult::kFailed;
  }
  uint64_t GetPosition() const override { return 0; }
  bool Seek(uint64_t) override { return false; }
  // The checksum of every byte written.
  Checksum128 Digest() const { return m_hash ? m_hash->Digest() : CContentHash().Digest(); }
  // Frees the hash state once the digest is taken.
  void DropHash() { m_hash.reset(); }
  // Writes what the stream buffers; the result of the writes so far.
  StreamWriteResult Flush() {
    if (!m_pFile) return StreamWriteResult::kFailed;
    if (std::fflush(m_pFile) == 0) return StreamWriteResult::kOk;
    return errno == ENOSPC ? StreamWriteResult::kDiskFull : StreamWriteResult::kFailed;
  }
  // Closes the file just created, to be opened again (Unpark) when its
  // data comes: a file created ahead of its data holds no descriptor.
  // No hash state is kept meanwhile: the files created ahead may be many.
  bool Park() {
    if (!m_pFile || !platform::IdentityOfFile(m_pFile, m_identity)) return false;
    m_hash.reset();
    const int rc = std::fclose(m_pFile);
    m_pFile = nullptr;
    return rc == 0;
  }
  // Opens the parked file again; false when it is no longer the file made.
  bool Unpark() {
    if (m_pFile || m_strTemp.empty()) return false;
    m_pFile = platform::ReopenFileForWriting(m_strTemp, m_identity);
    if (!m_pFile) return false;
    m_hash.emplace();
    Buffer();
    return true;
  }
  // The open file (null once closed).
  std::FILE* File() const { return m_pFile; }
  // True when the file is written under the target's own name (nothing was there).
  bool Direct() const { return m_bDirect; }
  // Closes the file; the result of the last writes.
  StreamWriteResult Close() {
    if (!m_pFile) return StreamWriteResult::kFailed;
    const int rc = std::fclose(m_pFile);
    m_pFile = nullptr;
    if (rc == 0) return StreamWriteResult::kOk;
    return errno == ENOSPC ? StreamWriteResult::kDiskFull : StreamWriteResult::kFailed;
  }
  // Puts the complete file in the target's place.
  bool Commit(const std::string& hostTarget) {
    if (m_bDirect) {
      m_strTemp.clear();
      return true;
    }
    // The file it replaces keeps its permission bits.
    platform::CopyPermissionBits(hostTarget, m_strTemp);
    std::error_code ec;
    fs::rename(m_strTemp, hostTarget, ec);
    if (ec) return false;
    m_strTemp.clear();
    return true;
  }
  // Removes the temporary file (a failed file).
  void Discard() {
    if (m_pFile) std::fclose(m_pFile);
    m_pFile = nullptr;
    if (!m_strTemp.empty()) {
      std::error_code ec;
      fs::remove(m_strTemp, ec);
      m_strTemp.clear();
    }
  }

 private:
  // The decoder hands over small blocks: they are gathered into large writes.
  void Buffer() { std::setvbuf(m_pFile, nullptr, _IOFBF, kWriteBufferSize); }

  static constexpr std::size_t kWriteBufferSize = 65536;
  std::FILE* m_pFile = nullptr;
  std::string m_strTemp;  // the file written, until it is the target
  platform::FileIdentity m_identity;  // the file made, while parked
  bool m_bDirect = false;  // written under the target's own name
  std::optional<CContentHash> m_hash;  // made with the file
};

// What is set on a new file while it is open, for the report afterwards.
struct OpenStatus {
  bool timesNotSet = false;     // the set's times lie beyond what a file can take
  bool hadMeta = false;         // the companion's metadata was applied
  platform::ApplyResult result;  // what of it could not be set
};

// Sets the stored times (or the companion's metadata, whose times replace
// them) on a new file still open. Any thread may call it.
inline OpenStatus SetStatusOnOpen(const RestoreEntry& e, std::FILE* file, const std::optional<CompanionEntry>& meta) {
  // A FILETIME is a signed 64-bit count (it ends in the year 30828): a set
  // whose times lie beyond gives the file none of them.
  constexpr uint64_t kLastFileTime = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  OpenStatus s;
  s.timesNotSet = e.creation > kLastFileTime || e.access > kLastFileTime || e.write > kLastFileTime;
  // Where the companion's times cannot be set, the set's stand, as when
  // both are set one after the other.
  if (meta) {
    s.hadMeta = true;
    s.result = CRestoreMetadata::ApplyTo(file, meta->meta, e.access);
  }
  if (!s.timesNotSet && (!meta || s.result.timesFailed)) platform::SetFileTimesOf(file, &e.creation, &e.access, &e.write);
  return s;
}

constexpr uint32_t kSetBits = platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem;

// A piece of a file's bytes in flight: read into, so not cleared first.
template <class T>
struct CUninitialised : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = CUninitialised<U>;
  };
  CUninitialised() = default;
  template <class U>
  CUninitialised(const CUninitialised<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using Chunk = std::vector<uint8_t, CUninitialised<uint8_t>>;

// The pieces the run's thread hands over a file's bytes in.
inline constexpr std::size_t kChunkSize = 256u << 10;

// One file handed to the writer threads: made by the run's thread, which
// reads the file's bytes into it in order (the content, or the imploded
// stream its writer decodes); created by the thread of its folder, then
// written by one of the data threads; finished (reported, committed when it
// replaces a file) by the run's thread again, in set order.
struct CWriteJob {
  enum class Result {
    kPending, kOk, kOpenFailed, kSkippedExisting, kWriteFailed, kDiskFull, kDiscarded, kDecodeFailed, kDamaged
  };
  // Set before the job is handed over.
  RestoreEntry entry;  // a copy: the set's list hands out values
  std::string target, host;
  bool exists = false;     // the target was there when its folder was listed
  bool leftovers = false;  // its folder may hold temporary files of ours
  bool lineOnly = false;   // no file to write: only the lines of a file left out
  bool read = false;       // the run's thread came to its data (the run's thread only)
  bool explode = false;    // the chunks are the imploded stream, decoded by the writer
  std::optional<Checksum128> expected;  // the content's checksum kept with the set
  std::vector<std::function<void()>> before;  // the file's report lines before its data
  std::vector<std::string> folders;            // folders made for it
  std::vector<std::string> ensure;             // folders its creating thread makes first (top first)
  std::optional<CompanionEntry> first;         // its companion entry (the metadata it gets)
  // The run's thread, under the writers' lock.
  std::vector<Chunk> chunks;  // from `taken` on not yet taken (no deque: one per file is costly)
  std::size_t taken = 0;
  bool ended = false;  // every byte handed over, `keep` decided
  bool keep = false;   // the file is complete and sound (explode: as far as the run's thread knows)
  bool silent = false;  // cancelled: discarded without a line
  std::vector<std::function<void()>> afterData;  // report lines of its data (read errors, checks)
  std::condition_variable cv;  // a chunk or the end for its data thread
  // The writer, under the lock once done.
  std::atomic<bool> failed{false};  // the writer gave up: no more bytes needed
  Result created = Result::kPending;  // what the creating thread found, when the file was not made
  bool createdDone = false;  // the creating thread is through with it
  bool released = false;     // its bytes come (or have come): a data thread may take it
  Result result = Result::kPending;
  bool done = false;
  std::size_t lane = 0;    // the thread that creates it
  bool existsNow = false;  // the target turned out to be there
  bool failedInStream = false;  // a write of its data failed (not the close)
  bool applied = false;    // its status was set while open
  Checksum128 digest{};    // the checksum of the content written
  OpenStatus status;
  CTargetFile file;  // a replacing file waits closed under its temporary name
};

// The writer threads and the bytes in flight between them and the run. A
// file is created by the thread of its folder (files created in one folder
// at once only queue for that folder's lock), then written, given its status
// and closed by one of the data threads, which take no folder's lock: a
// folder of many files is created at the pace of its creates alone.
class CWriters {
 public:
  // No `create`: the files need no making; Push hands them straight to the
  // data threads (a compare reads the files that are there).
  CWriters(unsigned threads, std::function<void(CWriteJob&)> create, std::function<void(CWriteJob&, char*)> write)
      : m_create(std::move(create)), m_write(std::move(write)), m_lanes(m_create ? threads : 0) {
    for (Lane& lane : m_lanes) lane.thread = std::thread([this, &lane] { CreateLoop(lane); });
    for (unsigned i = 0; i < threads; ++i) m_data.emplace_back([this] { DataLoop(); });
  }
  ~CWriters() {
    {
      std::lock_guard lock(m_mu);
      m_bStopCreate = true;
    }
    for (Lane& lane : m_lanes) lane.cv.notify_one();
    for (Lane& lane : m_lanes) lane.thread.join();
    {
      std::lock_guard lock(m_mu);
      m_bStopData = true;
    }
    m_readyCv.notify_all();
    for (std::thread& t : m_data) t.join();
  }
  // The thread that creates the files of `folder`; Push hands a file to the
  // thread its `lane` names.
  std::size_t LaneOf(const std::string& folder) const {
    return m_lanes.empty() ? 0 : std::hash<std::string>{}(folder) % m_lanes.size();
  }
  void Push(CWriteJob* job) {
    if (m_lanes.empty()) {
      std::lock_guard lock(m_mu);
      job->createdDone = true;
      if (job->released) m_ready.push_back(job);
      return;
    }
    {
      std::lock_guard lock(m_mu);
      m_lanes[job->lane].queue.push_back(job);
    }
    m_lanes[job->lane].cv.notify_one();
  }
  // The run's thread: the file's bytes come now (a large file while they
  // are read, a small one once they are all here). `now`: a data thread
  // should start on it at once.
  void Release(CWriteJob& job, bool now) {
    bool wake = false;
    {
      std::lock_guard lock(m_mu);
      if (job.released) return;
      job.released = true;
      if (job.createdDone) {
        m_ready.push_back(&job);
        wake = m_nDataIdle > 0 && (now || m_ready.size() >= kWakeBatch);
      }
    }
    if (wake) m_readyCv.notify_one();
  }
  // The run's thread: hands over bytes of the file being read, waiting
  // while too many are in flight.
  void AddChunk(CWriteJob& job, Chunk&& chunk) {
    {
      std::unique_lock lock(m_mu);
      if (m_nInFlight >= kMaxInFlight) WakeForWait();
      m_bMemoryWait = true;
      m_done.wait(lock, [&] { return m_nInFlight < kMaxInFlight || job.failed; });
      m_bMemoryWait = false;
      if (job.failed) return;
      m_nInFlight += chunk.size();
      job.chunks.push_back(std::move(chunk));
    }
    job.cv.notify_one();
  }
  void End(CWriteJob& job, bool keep) {
    {
      std::lock_guard lock(m_mu);
      job.ended = true;
      job.keep = keep;
    }
    job.cv.notify_one();
  }
  // The writer: the next chunk of its file; false when the file ended.
  bool NextChunk(CWriteJob& job, Chunk& chunk) {
    std::unique_lock lock(m_mu);
    job.cv.wait(lock, [&] { return job.taken < job.chunks.size() || job.ended; });
    if (job.taken == job.chunks.size()) return false;
    chunk = std::move(job.chunks[job.taken++]);
    if (job.taken == job.chunks.size()) {
      job.chunks.clear();
      job.taken = 0;
    }
    return true;
  }
  // The writer: bytes written (or dropped) leave the flight.
  void Written(std::size_t bytes) {
    bool wake;
    {
      std::lock_guard lock(m_mu);
      m_nInFlight -= bytes;
      wake = m_bMemoryWait && m_nInFlight < kMaxInFlight;
    }
    if (wake) m_done.notify_one();
  }
  void Finish(CWriteJob& job, CWriteJob::Result result) {
    bool wake;
    {
      std::lock_guard lock(m_mu);
      job.result = result;
      job.done = true;
      // A failed file lets the reader stop; otherwise only the file the
      // run's thread waits for wakes it.
      wake = &job == m_pAwaited || (m_bMemoryWait && job.failed);
    }
    if (wake) m_done.notify_one();
  }
  // The run's thread: waits until `job` is done.
  void WaitDone(CWriteJob& job) {
    std::unique_lock lock(m_mu);
    if (job.done) return;
    WakeForWait();
    m_pAwaited = &job;
    m_done.wait(lock, [&] { return job.done; });
    m_pAwaited = nullptr;
  }
  bool IsDone(CWriteJob& job) {
    std::lock_guard lock(m_mu);
    return job.done;
  }

 private:
  // Before the run's thread waits (under the lock): files ready for idle
  // data threads are taken up.
  void WakeForWait() {
    if (!m_ready.empty() && m_nDataIdle > 0) m_readyCv.notify_all();
  }
  struct Lane {
    std::deque<CWriteJob*> queue;
    std::condition_variable cv;  // a file to create for this thread
    std::thread thread;
  };
  void CreateLoop(Lane& lane) {
    for (;;) {
      CWriteJob* job = nullptr;
      {
        std::unique_lock lock(m_mu);
        lane.cv.wait(lock, [&] { return m_bStopCreate || !lane.queue.empty(); });
        if (lane.queue.empty()) return;
        job = lane.queue.front();
        lane.queue.pop_front();
      }
      m_create(*job);
      bool wake = false;
      {
        std::lock_guard lock(m_mu);
        job->createdDone = true;
        if (job->released) {
          m_ready.push_back(job);
          // Waking a thread costs about what writing a small file does: an
          // idle data thread is woken for a batch of files, when this thread
          // has no more to create, or for a file the run's thread waits for
          // (the one it waits on, or one holding bytes when too many are in
          // flight).
          wake = m_nDataIdle > 0 && (m_ready.size() >= kWakeBatch || lane.queue.empty() || job == m_pAwaited ||
                                     (m_bMemoryWait && job->taken < job->chunks.size()));
        }
      }
      if (wake) m_readyCv.notify_one();
    }
  }
  // At most one file is still being read at a time, so with two or more
  // data threads one is always free for a file whose bytes are all here.
  void DataLoop() {
    std::vector<char> work(kExplodeWorkSize);
    for (;;) {
      CWriteJob* job = nullptr;
      {
        std::unique_lock lock(m_mu);
        ++m_nDataIdle;
        m_readyCv.wait(lock, [&] { return m_bStopData || !m_ready.empty(); });
        --m_nDataIdle;
        if (m_ready.empty()) return;
        job = m_ready.front();
        m_ready.pop_front();
      }
      m_write(*job, work.data());
    }
  }

  static constexpr std::size_t kMaxInFlight = 32u << 20;
  static constexpr std::size_t kWakeBatch = 32;
  std::function<void(CWriteJob&)> m_create;
  std::function<void(CWriteJob&, char*)> m_write;
  std::mutex m_mu;
  std::condition_variable m_done;  // the run's thread: a job done, bytes written
  std::vector<Lane> m_lanes;
  std::deque<CWriteJob*> m_ready;  // created (or refused), for the data threads
  std::condition_variable m_readyCv;
  std::vector<std::thread> m_data;
  unsigned m_nDataIdle = 0;  // data threads waiting for a file
  std::size_t m_nInFlight = 0;
  bool m_bMemoryWait = false;          // the run's thread waits for bytes to be written
  CWriteJob* m_pAwaited = nullptr;     // the file the run's thread waits for
  bool m_bStopCreate = false;
  bool m_bStopData = false;
};


// The progress of one file's content: the figures and the cancel check come
// at every kCopyBufferSize bytes of it and at its end, whatever blocks the
// decoder hands over and whichever thread decodes, so that a run says the
// same and stops at the same file for any thread count.
class CFileProgress {
 public:
  CFileProgress(CSetRun& run, uint64_t size, const char* bytesPattern)
      : m_run(run), m_pPattern(bytesPattern), m_nStart(run.m_nBytesDone), m_nSize(size) {}
  // The content up to `done` bytes is passed; false when the person cancelled.
  bool To(uint64_t done) {
    done = std::min(done, m_nSize);
    while (m_nAt < done) {
      const uint64_t next = std::min<uint64_t>(m_nAt - m_nAt % kCopyBufferSize + kCopyBufferSize, m_nSize);
      if (next > done) break;
      m_nAt = next;
      m_run.m_nBytesDone = m_nStart + m_nAt;
      if (!m_run.UpdateProgress()) return false;
      m_run.ShowLine(kProgressBytes, CountText(m_pPattern, FormatMegabytes(m_run.m_nBytesDone),
                                               FormatMegabytes(m_run.m_nBytesTotal)));
    }
    return true;
  }
  // The whole file passed (also one that failed: the bar goes past it).
  bool End() { return To(m_nSize); }
  uint64_t Size() const { return m_nSize; }

 private:
  CSetRun& m_run;
  const char* m_pPattern;  // the bytes line
  uint64_t m_nStart;
  uint64_t m_nSize;
  uint64_t m_nAt = 0;
};

// The decoder's hooks on the run's thread: the stored bytes from the reader,
// the progress by the decoded content's position.
class CDecodeHooks final : public CStreamHooks {
 public:
  CDecodeHooks(CSetFileReader& reader, CFileProgress& progress) : m_reader(reader), m_progress(progress) {}
  uint32_t ChangeDisc(StreamContext&) override { return kSetErrInvalidParameter; }
  uint32_t WriteDisc(StreamContext&, const uint8_t*, uint32_t) override { return kSetErrInvalidParameter; }
  uint32_t NextDisc(StreamContext&) override { return kSetErrInvalidParameter; }
  uint32_t ReadDataArea(StreamContext& c, uint8_t* buffer, uint32_t size) override {
    std::size_t got = 0;
    if (m_reader.Read(buffer, size, got) == kSetErrCancelled) c.error = kStreamErrCancelled;
    return static_cast<uint32_t>(got);
  }
  void AddBytesDone(uint64_t bytes) override { m_nDecoded += bytes; }
  bool UpdateProgress(StreamContext&) override { return m_progress.To(m_nDecoded); }

 private:
  CSetFileReader& m_reader;
  CFileProgress& m_progress;
  uint64_t m_nDecoded = 0;
};

// The decoder's stream on a data thread: the chunks the run's thread hands
// over for the job, in order. `stop`: no more of the stream is wanted.
struct CChunkFeed {
  CWriters& writers;
  CWriteJob& job;
  Chunk chunk;
  std::size_t at = 0;
  bool stop = false;

  // explode()'s read callback; `context` is the CChunkFeed.
  static uint32_t Read(char* buffer, uint32_t* size, void* context) {
    auto& f = *static_cast<CChunkFeed*>(context);
    while (f.at == f.chunk.size()) {
      f.Release();
      if (f.stop || !f.writers.NextChunk(f.job, f.chunk)) return 0;
    }
    const auto n = static_cast<uint32_t>(std::min<std::size_t>(*size, f.chunk.size() - f.at));
    std::memcpy(buffer, f.chunk.data() + f.at, n);
    f.at += n;
    return n;
  }
  // The chunk read leaves the flight.
  void Release() {
    if (!chunk.empty()) writers.Written(chunk.size());
    chunk.clear();
    at = 0;
  }
};

// The run's thread: reads the rest of the file's stored bytes and hands them
// to the job in pieces of kChunkSize, the progress following the content's
// position as far as the stored bytes tell it. `failed`: a read failed (the
// bytes read before it are handed over). Returns kSetErrCancelled or 0.
inline uint32_t ReadInChunks(CSetFileReader& reader, CWriters& writers, CWriteJob& job, CFileProgress& progress,
                             bool& failed) {
  const uint64_t total = reader.Remaining();
  uint64_t done = 0;
  Chunk chunk;
  failed = false;
  while (done < total) {
    // A whole piece at a time: a read that large goes to the disc without a
    // copy through the small reads' window.
    if (chunk.empty()) chunk.reserve(static_cast<std::size_t>(std::min<uint64_t>(total - done, kChunkSize)));
    const auto n = static_cast<std::size_t>(std::min<uint64_t>(total - done, chunk.capacity() - chunk.size()));
    const std::size_t at = chunk.size();
    chunk.resize(at + n);
    std::size_t got = 0;
    const uint32_t rc = reader.Read(chunk.data() + at, n, got);
    if (rc == kSetErrCancelled) return kSetErrCancelled;
    if (rc != 0 || got != n) {
      chunk.resize(at + got);
      failed = true;
      break;
    }
    done += n;
    if (chunk.size() >= kChunkSize) {
      writers.AddChunk(job, std::move(chunk));
      chunk = {};
    }
    const auto content = static_cast<uint64_t>(static_cast<unsigned __int128>(progress.Size()) * done / total);
    if (!progress.To(content)) return kSetErrCancelled;
  }
  if (!chunk.empty()) writers.AddChunk(job, std::move(chunk));
  return progress.End() ? 0 : kSetErrCancelled;
}

}  // namespace tavo32::restore_writing
