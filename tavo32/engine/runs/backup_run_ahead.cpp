// Compression ahead of the backup run: worker threads implode the next small
// files of the set (or the items any run lists) into memory while the run
// writes the current one. Each
// worker reads its file exactly as the compressor's read callback does (the
// same request sizes, a short read ends the input), so the blocks it keeps
// are the blocks the run's own compression would have written.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "backup_run_impl.h"
#include "tavo32/compress_stream.h"
#include "tavo32/implode.h"

namespace tavo32 {
namespace {

uint64_t Cost(uint64_t size) { return size + size / 8 + 4096; }

struct WorkerIo {
  platform::IReadableFile* file = nullptr;
  uint64_t toRead = 0;
  bool failed = false;
  uint32_t readError = 0;
  CompressedAhead* out = nullptr;
  CContentHash content;
};

uint32_t ReadCallback(char* buffer, uint32_t* requested, void* context) {
  auto& io = *static_cast<WorkerIo*>(context);
  if (io.failed) return 0;
  const auto size = static_cast<uint32_t>(std::min<uint64_t>(*requested, io.toRead));
  io.toRead -= size;
  if (size == 0) return 0;
  std::size_t got = 0;
  while (got < size) {
    std::size_t n = 0;
    const uint32_t rc = io.file->Read(buffer + got, size - got, n);
    got += n;
    if (rc != 0) {
      io.readError = rc;
      break;
    }
    if (n == 0) break;
  }
  if (got != size) {
    io.failed = true;
    return 0;
  }
  io.content.Update(buffer, size);
  return size;
}

void WriteCallback(char* buffer, uint32_t* size, void* context) {
  auto& io = *static_cast<WorkerIo*>(context);
  io.out->bytes.insert(io.out->bytes.end(), buffer, buffer + *size);
  io.out->blockSizes.push_back(*size);
}

}  // namespace

unsigned DefaultCompressThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 1u, kMaxDefaultCompressThreads);
}

namespace {

// A file of the set compressed on a worker, read as the run's compressor
// reads it. Each worker keeps its own folder conversions and work area.
std::unique_ptr<CompressedAhead> CompressFile(const CFileNode& node, uint64_t size, uint32_t dictionary,
                                              ImplodeEffort effort) {
  thread_local CHostFolders folders;
  thread_local std::vector<char> work(kImplodeWorkSize);
  auto r = std::make_unique<CompressedAhead>();
  std::unique_ptr<platform::IReadableFile> file;
  std::string host;
  bool onDisc = false;
  const uint32_t opened = folders.HostPath(node, host, onDisc) ? platform::OpenHostFileForReading(host, file)
                                                                : platform::OpenFileForReading(node.m_strPath, file);
  if (opened != 0 || !file) {
    r->openError = kSetErrOpenFile;
    return r;
  }
  r->bytes.reserve(static_cast<std::size_t>(Cost(size)));
  CBufferedSource source(*file, size);
  WorkerIo io;
  io.file = &source;
  io.toRead = size;
  io.out = r.get();
  uint32_t type = kImplodeBinary, dict = dictionary;
  r->implodeResult = implode(ReadCallback, WriteCallback, work.data(), &io, &type, &dict, effort);
  r->readError = io.readError;
  r->content = io.content.Digest();
  if (io.readError == 0) {
    uint8_t probe = 0;
    std::size_t n = 0;
    r->sizeChanged = io.failed || (source.Read(&probe, 1, n) == 0 && n > 0);
  }
  return r;
}

}  // namespace

std::unique_ptr<CCompressAhead> CompressFilesAhead(const CFileSet& files, uint32_t compressionLevel,
                                                   unsigned threads) {
  uint32_t dictionary = 2048;
  ImplodeEffort effort = ImplodeEffort::kFast;
  ImplodeParametersForLevel(compressionLevel, &dictionary, &effort);
  // The workers read the files' paths from the file set (whose rows do not
  // move while they run), so that the list holds no copy of them.
  std::vector<uint64_t> sizes;
  sizes.reserve(files.GetCount());
  for (std::size_t i = 0; i < files.GetCount(); ++i) sizes.push_back(files.Size(i));
  const CFileSet* set = &files;
  auto compress = [set, dictionary, effort](std::size_t i) {
    return CompressFile(set->Node(i), set->Size(i), dictionary, effort);
  };
  return std::make_unique<CCompressAhead>(sizes, compress, threads);
}

struct CCompressAhead::Impl {
  enum State : uint8_t { kWaiting, kRunning, kDone, kNotAhead };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // A worker claims consecutive small items up to this much of the budget
  // (or kBatchItems of them) at once, so that small files cost one hand-over
  // per batch rather than one per file.
  static constexpr uint64_t kBatchCost = 1u << 20;
  static constexpr std::size_t kBatchItems = 64;
  // Workers waiting for room are woken when a quarter of the budget is
  // free again, not on every item taken: each wake-up of all of them costs
  // the run's thread a system call per worker.
  static constexpr uint64_t kWakeRoom = kBudget / 4;

  std::vector<uint64_t> sizes;
  CompressFn compress;
  std::mutex mutex;
  std::condition_variable work, done;
  std::size_t next = 0;
  std::vector<State> state;
  std::vector<std::unique_ptr<CompressedAhead>> results;
  uint64_t held = 0;
  unsigned idle = 0;              // workers waiting for room in the budget
  std::size_t awaited = kNone;    // the item the run waits for
  bool stop = false;
  std::vector<std::thread> workers;

  bool Ready(std::size_t i) const { return state[i] == kDone || state[i] == kNotAhead; }

  // Marks the large items at `next` as the run's own; true when the run
  // waits for one of them. Called under the lock.
  bool SkipLarge() {
    bool wake = false;
    while (next < sizes.size() && sizes[next] > kMaxFileAhead) {
      wake |= awaited == next;
      state[next++] = kNotAhead;
    }
    return wake;
  }

  // Claims [first, end): the next small items that fit the budget, at least
  // one when nothing is held (so that an item near the budget is never left
  // waiting for ever). False when the worker is to end.
  bool Claim(std::size_t& first, std::size_t& end) {
    std::unique_lock lock(mutex);
    for (;;) {
      if (stop) return false;
      if (SkipLarge()) done.notify_one();
      if (next >= sizes.size()) return false;
      if (held == 0 || held + Cost(sizes[next]) <= kBudget) break;
      ++idle;
      work.wait(lock);
      --idle;
    }
    first = end = next;
    uint64_t batch = 0;
    while (end < sizes.size() && sizes[end] <= kMaxFileAhead && end - first < kBatchItems) {
      const uint64_t cost = Cost(sizes[end]);
      if (end > first && (batch + cost > kBatchCost || held + cost > kBudget)) break;
      batch += cost;
      held += cost;
      state[end++] = kRunning;
    }
    next = end;
    return true;
  }

  void Work() {
    std::size_t first = 0, end = 0;
    while (Claim(first, end)) {
      for (std::size_t i = first; i < end; ++i) {
        std::unique_ptr<CompressedAhead> r = compress(i);
        bool wake = false;
        {
          std::lock_guard lock(mutex);
          results[i] = std::move(r);
          state[i] = kDone;
          wake = awaited == i;
          if (stop) return;
        }
        if (wake) done.notify_one();
      }
    }
  }
};

CCompressAhead::CCompressAhead(std::vector<uint64_t> sizes, CompressFn compress, unsigned threads)
    : m_pImpl(std::make_unique<Impl>()) {
  Impl& d = *m_pImpl;
  d.sizes = std::move(sizes);
  d.compress = std::move(compress);
  d.state.assign(d.sizes.size(), Impl::kWaiting);
  d.results.resize(d.sizes.size());
  for (unsigned t = 0; t < threads; ++t) {
    try {
      d.workers.emplace_back([&d] { d.Work(); });
    } catch (...) {
      break;  // the system has no more threads to give: go on with those started
    }
  }
  // Without a worker the run compresses every item itself.
  if (d.workers.empty()) d.state.assign(d.sizes.size(), Impl::kNotAhead);
}

CCompressAhead::~CCompressAhead() {
  {
    std::lock_guard lock(m_pImpl->mutex);
    m_pImpl->stop = true;
  }
  m_pImpl->work.notify_all();
  for (std::thread& t : m_pImpl->workers) t.join();
}

std::unique_ptr<CompressedAhead> CCompressAhead::Take(std::size_t index) {
  Impl& d = *m_pImpl;
  std::unique_lock lock(d.mutex);
  if (index >= d.sizes.size()) return nullptr;
  // Every item before this one has been taken, so the budget is free for it
  // and a worker gets to it.
  if (!d.Ready(index)) {
    d.awaited = index;
    d.done.wait(lock, [&] { return d.Ready(index); });
    d.awaited = Impl::kNone;
  }
  if (d.state[index] == Impl::kNotAhead) return nullptr;
  d.held -= Cost(d.sizes[index]);
  const bool wake = d.idle > 0 && (d.held == 0 || d.held + Impl::kWakeRoom <= kBudget);
  std::unique_ptr<CompressedAhead> r = std::move(d.results[index]);
  lock.unlock();
  if (wake) d.work.notify_all();
  return r;
}

uint32_t CBackupRun::StoreAhead(CompressedAhead& ahead, CFileNode& node, CBackupSetWriter& writer,
                                FileResult& result) {
  std::size_t offset = 0;
  for (const uint32_t size : ahead.blockSizes) {
    const uint32_t rc = writer.WriteChunk(ahead.bytes.data() + offset, size);
    offset += size;
    if (rc == 0 && UpdateProgress()) {
      ShowCounts(false);
      continue;
    }
    const uint32_t code = rc != 0 ? rc : kSetErrCancelled;
    m_report.WriteError(node.m_strPath, code);
    if (code == kSetErrCancelled) {
      result.cancelled = true;
    } else {
      result.fatal = true;
      result.code = code;
    }
    return code;
  }
  m_nBytesDone += node.GetSize();
  if (ahead.implodeResult != kImplodeOk || ahead.readError != 0 || ahead.sizeChanged) {
    return SkipCompressionFailure(node, ahead.readError != 0, result);
  }
  result.complete = true;
  return 0;
}

}  // namespace tavo32
