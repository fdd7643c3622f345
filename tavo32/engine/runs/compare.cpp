// The compare and verify runs: every file of a set compared byte for byte
// with the file on the hard disk, nothing written. With compare threads the
// run's thread reads the disc and the threads decode and compare.
#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <optional>

#include "pelk32/drive.h"
#include "pelk32/errors.h"
#include "platform/aspi.h"
#include "platform/disc_file.h"
#include "platform/drive_map.h"
#include "platform/file_status.h"
#include "restore_impl.h"
#include "restore_writers.h"
#include "tavo32/file_node.h"
#include "tavo32/file_set.h"
#include "tavo32/implode.h"
#include "tavo32/report_text.h"

namespace tavo32 {
namespace {

using restore_writing::CChunkFeed;
using restore_writing::CDecodeHooks;
using restore_writing::CFileProgress;
using restore_writing::Chunk;
using restore_writing::CWriteJob;
using restore_writing::CWriters;

constexpr const char* kFilesPattern = "%1 of %2 files compared.";
constexpr const char* kBytesPattern = "%1 of %2 MB compared.";
constexpr const char* kProgressTitle = "Compare in progress...";

// The original being compared, as the stream's target.
class COriginal final : public CStreamFile {
 public:
  explicit COriginal(platform::IReadableFile& file) : m_file(file) {}
  uint32_t Read(void* buffer, uint32_t size) override {
    std::size_t done = 0;
    while (done < size) {
      std::size_t got = 0;
      if (m_file.Read(static_cast<uint8_t*>(buffer) + done, size - done, got) != 0 || got == 0) break;
      done += got;
    }
    return static_cast<uint32_t>(done);
  }
  StreamWriteResult Write(const void*, uint32_t) override { return StreamWriteResult::kFailed; }
  uint64_t GetPosition() const override { return m_file.Position(); }
  bool Seek(uint64_t position) override { return m_file.Seek(position) == 0; }

 private:
  platform::IReadableFile& m_file;
};

// A file handed to the compare threads: its original opened by the run's
// thread, its stored bytes read there and handed over in pieces; one data
// thread decodes them, hashes the content and compares it with the original
// (reading the original itself). The run's thread says what came of it, in
// set order.
struct CCompareJob final : CWriteJob {
  std::unique_ptr<platform::IReadableFile> original;
  std::vector<std::function<void()>> lines;  // what it says before its data
  // The data thread's findings.
  bool differ = false;
  std::optional<uint64_t> differsAt;
  bool whole = false;  // the whole content was decoded: `digest` is its checksum
  Checksum128 digest{};
};

// The decoder's hooks on a data thread: the progress is the run's thread's.
class CQuietHooks final : public CStreamHooks {
 public:
  uint32_t ChangeDisc(StreamContext&) override { return kSetErrInvalidParameter; }
  uint32_t WriteDisc(StreamContext&, const uint8_t*, uint32_t) override { return kSetErrInvalidParameter; }
  uint32_t NextDisc(StreamContext&) override { return kSetErrInvalidParameter; }
  uint32_t ReadDataArea(StreamContext&, uint8_t*, uint32_t) override { return 0; }
  void AddBytesDone(uint64_t) override {}
  bool UpdateProgress(StreamContext&) override { return true; }
};

// The stream of a job's pieces, decoded into the comparison with the original.
struct CCompareFeed final : CChunkFeed {
  StreamContext c;
  static void Write(char* buffer, uint32_t* size, void* context) {
    StreamWriteCallback(buffer, size, &static_cast<CCompareFeed&>(*static_cast<CChunkFeed*>(context)).c);
  }
};

class CCompareRun {
 public:
  CCompareRun(IBackupMedia& media, platform::CHost& host, CJobReport& report, bool verify, unsigned threads)
      : m_run(media, host), m_host(host), m_report(report), m_bVerify(verify), m_nThreads(threads) {}

  // Compares the files `order` picks out of `files`, in that order, each
  // with the file at targetOf(entry).
  void Compare(const RestoreEntryList& files, const std::vector<EntryIndex>& order,
               const std::function<std::string(const RestoreEntry&)>& targetOf);

  CSetRun m_run;
  uint32_t m_nCode = 0;
  uint32_t m_nFiles = 0;
  uint32_t m_nFilesSeen = 0;  // files whose bytes were (or are) compared: the progress figures
  bool m_bCancelled = false;
  bool m_bOpenFailed = false;
  std::vector<std::string> m_notes;  // console lines: damaged files, the set's Linux metadata

 private:
  // A file whose contents are equal but whose last-write time differs from
  // the set's (to the second) gets a line; it does not count as a failure.
  void NoteTimeChange(const RestoreEntry& e, const std::string& target, const std::string& host);
  // Compares one file; 201 ends the run.
  uint32_t CompareFile(const RestoreEntry& e, const std::string& target);
  // The original against the set's record before any byte is read: kRead
  // with `original` open when the bytes are to be compared, kSetOnly when
  // only the set's copy can be checked, kDone when the lines said all.
  enum class Before { kRead, kSetOnly, kDone };
  Before CheckOriginal(const RestoreEntry& e, const std::string& target, std::string& host,
                       std::unique_ptr<platform::IReadableFile>& original);
  // What the comparison found: the lines and the check of the set's copy.
  uint32_t Conclude(const RestoreEntry& e, const std::string& target, const std::string& host, bool differ,
                    const std::optional<uint64_t>& differsAt, const Checksum128* digest);
  // A report line or code of the file in hand: at once, or kept for the
  // moment its job is finished in set order.
  void Say(std::function<void()> f) {
    if (m_pSay) m_pSay->push_back(std::move(f));
    else f();
  }
  // True when the compare threads can take the file: one part, on the disc in hand.
  bool CanHandOver(const RestoreEntry& e) const;
  // The file read here and handed to the compare threads; 201 ends the run.
  uint32_t HandOverFile(const RestoreEntry& e, const std::string& target);
  // A data thread's part of a file.
  void CompareJob(CCompareJob& job, char* work);
  // Says what came of the files handed over that are done (all of them,
  // waiting, when `all`), in set order; 201 when a disc prompt was cancelled.
  uint32_t FinishJobs(bool all);
  // `differsAt`: the first byte of the original that differs, when the
  // set's copy could be read that far.
  uint32_t CompareStored(const RestoreEntry& e, CSetFileReader& reader, platform::IReadableFile& original,
                         bool& differ, std::optional<uint64_t>& differsAt, CContentHash& hash, bool& whole);
  // The set's copy against the checksum its companion keeps: `digest` when
  // the comparison read the whole content, else a pass over the set alone.
  uint32_t CheckSetCopy(const RestoreEntry& e, const std::string& target, const Checksum128* digest);

  platform::CHost& m_host;
  CJobReport& m_report;
  bool m_bVerify;
  unsigned m_nThreads;
  std::vector<uint8_t> m_a, m_b;
  std::vector<std::function<void()>>* m_pSay = nullptr;  // where lines wait, while a file is handed over
  std::deque<std::unique_ptr<CCompareJob>> m_jobs;  // handed over, not finished, in set order (before the threads)
  std::unique_ptr<CWriters> m_pWorkers;
};

uint32_t CCompareRun::CompareStored(const RestoreEntry& e, CSetFileReader& reader, platform::IReadableFile& original,
                                    bool& differ, std::optional<uint64_t>& differsAt, CContentHash& hash,
                                    bool& whole) {
  COriginal target(original);
  whole = false;
  // The bar passes the file's end also when it differs, as when a compare
  // thread finds the difference.
  CFileProgress progress(m_run, e.size, kBytesPattern);
  if (m_run.CompressionLevel() == kCompressionNone) {
    uint64_t compared = 0;
    for (;;) {
      std::size_t got = 0;
      const uint32_t rc = reader.Read(m_a.data(), kCompareBufferSize, got);
      if (rc == kSetErrCancelled) return rc;
      // What a failing read brought is compared all the same, as the pieces
      // a compare thread is handed.
      const bool failed = rc != 0 || (got == 0 && reader.Remaining() != 0);
      if (got == 0 && !failed) {
        whole = true;
        return progress.End() ? 0 : kSetErrCancelled;
      }
      hash.Update(m_a.data(), got);
      const uint32_t read = target.Read(m_b.data(), static_cast<uint32_t>(got));
      const std::size_t same = EqualPrefix(m_a.data(), m_b.data(), read);
      if (read != got || same != read) {
        differ = true;
        differsAt = compared + same;
        return progress.End() ? 0 : kSetErrCancelled;
      }
      if (failed) {
        differ = true;
        return progress.End() ? 0 : kSetErrCancelled;
      }
      compared += got;
      if (!progress.To(compared)) return kSetErrCancelled;
    }
  }
  std::vector<char> work(kExplodeWorkSize);
  CDecodeHooks hooks(reader, progress);
  StreamContext c;
  PrepareReadContext(c, hooks, e.StoredTotal());
  c.compare = true;
  c.target = &target;
  c.compareBuffer = m_b.data();
  c.compareBufferSize = kCompareBufferSize;
  c.outputHash = &hash;
  const uint32_t rc = explode(StreamReadCallback, StreamWriteCallback, work.data(), &c);
  if (c.error == kStreamErrCancelled) return kSetErrCancelled;
  if (!progress.End()) return kSetErrCancelled;
  // A difference (which always has its offset) leaves the decode going; a
  // short read of the stored bytes does not.
  whole = rc == kImplodeOk && c.error == 0 && (c.failed == 0 || c.differsAt);
  // The whole original must have been matched: a stream that ends early
  // leaves bytes of the original unread.
  uint8_t probe = 0;
  if (c.differsAt) {
    differ = true;
    differsAt = c.differsAt;
  } else if (rc != kImplodeOk || c.failed || c.error != 0) {
    differ = true;
  } else if (target.Read(&probe, 1) != 0) {
    // The decoded content ended where the original goes on.
    differ = true;
    differsAt = c.compared;
  }
  return 0;
}

void CCompareRun::NoteTimeChange(const RestoreEntry& e, const std::string& target, const std::string& host) {
  // The file's own status, not a listing of its folder (one per file would
  // make a large folder's compare quadratic).
  uint64_t write = 0;
  bool folder = false;
  if (e.write == 0 || platform::GetWriteTime(host, write, folder) != 0) return;
  constexpr uint64_t kFileTimeSecond = 10'000'000;
  if (e.write / kFileTimeSecond != write / kFileTimeSecond) m_report.WriteTimeChanged(target, e.write, write);
}

CCompareRun::Before CCompareRun::CheckOriginal(const RestoreEntry& e, const std::string& target, std::string& host,
                                               std::unique_ptr<platform::IReadableFile>& original) {
  // Only the original's size is compared before its bytes: a missing file
  // or one of another size is reported without reading the disc (check
  // --read-data finds damage in the set without the originals). The
  // original is opened first, and its one status read tells all of it.
  if (!platform::SystemToHostPath(target, host)) {
    Say([=, this] {
      m_report.WriteSkippedMissing(target);
      m_nCode = pelk32::kErrFileNotFound;
    });
    return Before::kDone;
  }
  const uint32_t opened = platform::OpenHostFileForReading(host, original);
  uint64_t size = 0;
  std::error_code ec;
  if (opened == 0) {
    size = original->Size();
  } else if (opened == pelk32::kErrFileNotFound || !std::filesystem::is_regular_file(host, ec)) {
    // Not there, or no regular file (a folder, a device...).
    Say([=, this] {
      m_report.WriteSkippedMissing(target);
      m_nCode = pelk32::kErrFileNotFound;
    });
    return Before::kDone;
  } else {
    // A regular file that cannot be opened: its size still counts first.
    size = std::filesystem::file_size(host, ec);
  }
  if (ec) {
    Say([=, this] {
      m_report.WriteSizeChanged(target);
      m_nCode = kErrNotCompared;
    });
    return Before::kDone;
  }
  if (size != e.size) {
    const uint64_t stored = e.size;
    Say([=, this] {
      m_report.WriteSizeChanged(target, stored, size);
      m_nCode = kErrNotCompared;
    });
    return Before::kDone;
  }
  // The figures count it now, the result when it is finished.
  ++m_nFilesSeen;
  Say([this] { ++m_nFiles; });
  // An empty original matches by its size alone.
  if (e.size == 0) {
    Say([=, this] { NoteTimeChange(e, target, host); });
    return Before::kDone;
  }
  if (!original) {
    Say([=, this] {
      m_report.WriteError(target, pelk32::kErrOpenFile);
      m_nCode = pelk32::kErrOpenFile;
    });
    return Before::kSetOnly;
  }
  return Before::kRead;
}

uint32_t CCompareRun::Conclude(const RestoreEntry& e, const std::string& target, const std::string& host, bool differ,
                               const std::optional<uint64_t>& differsAt, const Checksum128* digest) {
  if (differ) {
    m_report.WriteNotCompared(target, differsAt);
    m_nCode = m_bVerify ? pelk32::kErrDecompression : kErrNotCompared;
  } else {
    NoteTimeChange(e, target, host);
  }
  return CheckSetCopy(e, target, digest);
}

uint32_t CCompareRun::CompareFile(const RestoreEntry& e, const std::string& target) {
  std::string host;
  std::unique_ptr<platform::IReadableFile> original;
  switch (CheckOriginal(e, target, host, original)) {
    case Before::kDone: return 0;
    case Before::kSetOnly: return CheckSetCopy(e, target, nullptr);
    case Before::kRead: break;
  }
  // The stored bytes, from the disc of the file's first part on; a part
  // that cannot be reached counts as a difference.
  bool differ = false, whole = false;
  std::optional<uint64_t> differsAt;
  CContentHash hash;
  uint32_t rc = e.FirstDisc() == 0 ? kSetErrReadFile : m_run.EnsureDisc(e.FirstDisc());
  if (rc == kSetErrCancelled) return rc;
  CSetFileReader reader(m_run.m_media, m_host);
  if (rc == 0) rc = m_run.OpenReader(e, reader);
  if (rc != 0) {
    differ = true;
  } else {
    rc = CompareStored(e, reader, *original, differ, differsAt, hash, whole);
    m_run.AfterRead(reader);
    if (rc == kSetErrCancelled) return rc;
  }
  const Checksum128 digest = hash.Digest();
  return Conclude(e, target, host, differ, differsAt, whole ? &digest : nullptr);
}

bool CCompareRun::CanHandOver(const RestoreEntry& e) const {
  return m_pWorkers && e.FirstDisc() != 0 && e.FirstDisc() == e.disc && e.FirstDisc() == m_run.DiscInHand();
}

uint32_t CCompareRun::HandOverFile(const RestoreEntry& entry, const std::string& target) {
  // At most so many files between the one read and the one finished (each
  // holds its original open).
  constexpr std::size_t kMaxJobs = 256;
  if (m_jobs.size() >= kMaxJobs) {
    // A quarter of them finished at a time: the threads then wake this
    // thread once for many files.
    m_pWorkers->WaitDone(*m_jobs[kMaxJobs / 4]);
    if (uint32_t rc = FinishJobs(false)) return rc;
  }
  auto owned = std::make_unique<CCompareJob>();
  CCompareJob& job = *owned;
  job.entry = entry;
  job.target = target;
  const RestoreEntry& e = job.entry;
  m_pSay = &job.lines;
  const Before before = CheckOriginal(e, target, job.host, job.original);
  m_pSay = nullptr;
  m_jobs.push_back(std::move(owned));
  if (before != Before::kRead) {
    // Nothing for the threads: the lines (and the check of the set's copy) wait for the files before it.
    job.lineOnly = before == Before::kDone;
    job.done = true;
    job.read = before == Before::kSetOnly;  // only the set's copy is checked, when finished
    return 0;
  }
  job.explode = m_run.CompressionLevel() != kCompressionNone;
  CSetFileReader reader(m_run.m_media, m_host);
  m_pWorkers->Push(&job);
  if (m_run.OpenReader(e, reader) != 0) {
    // A part that cannot be reached counts as a difference.
    job.differ = true;
    m_pWorkers->End(job, false);
    m_pWorkers->Release(job, true);
    return 0;
  }
  // A large file's comparison starts while its bytes are read; a small one
  // (one piece) is handed over whole.
  const bool small = reader.Remaining() <= restore_writing::kChunkSize;
  if (!small) m_pWorkers->Release(job, true);
  CFileProgress progress(m_run, e.size, kBytesPattern);
  bool failed = false;
  const uint32_t rc = restore_writing::ReadInChunks(reader, *m_pWorkers, job, progress, failed);
  m_run.AfterRead(reader);
  if (rc == kSetErrCancelled) job.silent = true;
  m_pWorkers->End(job, rc == 0 && !failed);
  if (small) m_pWorkers->Release(job, false);
  return rc;
}

void CCompareRun::CompareJob(CCompareJob& job, char* work) {
  COriginal target(*job.original);
  CContentHash hash;
  // Whatever happens, the bytes handed over leave the flight.
  auto drop = [&] {
    Chunk chunk;
    while (m_pWorkers->NextChunk(job, chunk)) m_pWorkers->Written(chunk.size());
  };
  try {
    if (!job.explode) {
      // The content as stored, piece by piece against the original.
      // The thread's buffer for the original's bytes, as large as a piece.
      thread_local std::vector<uint8_t> original;
      if (original.size() < restore_writing::kChunkSize) original.resize(restore_writing::kChunkSize);
      Chunk chunk;
      uint64_t compared = 0;
      while (!job.differ && m_pWorkers->NextChunk(job, chunk)) {
        hash.Update(chunk.data(), chunk.size());
        const uint32_t read = target.Read(original.data(), static_cast<uint32_t>(chunk.size()));
        const std::size_t same = EqualPrefix(chunk.data(), original.data(), read);
        if (read != chunk.size() || same != read) {
          job.differ = true;
          job.differsAt = compared + same;
          // No more of its bytes are needed.
          job.failed = true;
        }
        compared += chunk.size();
        m_pWorkers->Written(chunk.size());
      }
      drop();
      // A read that failed on the run's thread ends the bytes early.
      if (!job.differ && !job.keep) job.differ = true;
      job.whole = !job.differ;
    } else {
      thread_local std::vector<uint8_t> buffer(kCompareBufferSize);
      CQuietHooks hooks;
      CCompareFeed feed{{*m_pWorkers, job}, {}};
      PrepareReadContext(feed.c, hooks, job.entry.StoredTotal());
      feed.c.linkMode = false;
      feed.c.compare = true;
      feed.c.target = &target;
      feed.c.compareBuffer = buffer.data();
      feed.c.compareBufferSize = kCompareBufferSize;
      feed.c.outputHash = &hash;
      const uint32_t rc = explode(CChunkFeed::Read, CCompareFeed::Write, work, static_cast<CChunkFeed*>(&feed));
      feed.Release();
      drop();
      const StreamContext& c = feed.c;
      job.whole = rc == kImplodeOk && c.error == 0 && (c.failed == 0 || c.differsAt) && job.keep;
      // The whole original must have been matched: a stream that ends early
      // leaves bytes of the original unread.
      uint8_t probe = 0;
      if (c.differsAt) {
        job.differ = true;
        job.differsAt = c.differsAt;
      } else if (rc != kImplodeOk || c.failed || c.error != 0 || !job.keep) {
        job.differ = true;
      } else if (target.Read(&probe, 1) != 0) {
        // The decoded content ended where the original goes on.
        job.differ = true;
        job.differsAt = c.compared;
      }
    }
    job.digest = hash.Digest();
  } catch (const std::exception&) {
    // Out of memory on this thread: the file counts as not compared.
    drop();
    job.differ = true;
    job.whole = false;
  }
  job.original.reset();
  m_pWorkers->Finish(job, CWriteJob::Result::kOk);
}

uint32_t CCompareRun::FinishJobs(bool all) {
  while (!m_jobs.empty()) {
    CCompareJob& job = *m_jobs.front();
    if (all) m_pWorkers->WaitDone(job);
    else if (!m_pWorkers->IsDone(job)) return 0;
    std::unique_ptr<CCompareJob> owned = std::move(m_jobs.front());
    m_jobs.pop_front();
    for (auto& f : job.lines) f();
    uint32_t rc = 0;
    if (job.lineOnly || job.silent) rc = 0;
    else if (job.read) rc = CheckSetCopy(job.entry, job.target, nullptr);
    else rc = Conclude(job.entry, job.target, job.host, job.differ, job.differsAt, job.whole ? &job.digest : nullptr);
    if (rc == kSetErrCancelled) {
      // A disc prompt cancelled: the files after it are not compared.
      for (auto& later : m_jobs) m_pWorkers->WaitDone(*later);
      m_jobs.clear();
      return rc;
    }
  }
  return 0;
}

uint32_t CCompareRun::CheckSetCopy(const RestoreEntry& e, const std::string& target, const Checksum128* digest) {
  // Only a set that keeps checksums can be checked (the disc in hand tells).
  if (m_run.Companion().state != DiscCompanion::State::kPresent || e.size == 0) return 0;
  Checksum128 sum{};
  bool readable = true;
  if (digest != nullptr) {
    sum = *digest;
  } else if (uint32_t rc = HashSetContent(m_run, e, sum, readable)) {
    return rc;
  }
  if (readable && CheckContentSum(m_run, e.path, sum) != ContentCheck::kDamaged) return 0;
  const std::string line = "Damaged File: " + target + " - the set's copy does not match the checksum kept with it";
  m_report.WriteString("\t" + line + "\n");
  m_report.NoteDamaged(target, "the set's copy does not match the checksum kept with it");
  m_notes.push_back(line);
  m_nCode = m_bVerify ? pelk32::kErrDecompression : kErrNotCompared;
  return 0;
}

void CCompareRun::Compare(const RestoreEntryList& files, const std::vector<EntryIndex>& order,
                          const std::function<std::string(const RestoreEntry&)>& targetOf) {
  m_a.assign(kCompareBufferSize, 0);
  m_b.assign(kCompareBufferSize, 0);
  // With compare threads, the files of the disc in hand are read here and
  // decoded and compared there.
  if (m_nThreads > 1)
    m_pWorkers = std::make_unique<CWriters>(m_nThreads, nullptr, [this](CWriteJob& job, char* work) {
      CompareJob(static_cast<CCompareJob&>(job), work);
    });
  const std::string total = FormatThousands(order.size());
  m_run.m_nFilesTotal = order.size();
  RestoreEntryList::Reader reader(files);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const RestoreEntry& e = reader.At(order[i]);
    const std::string target = targetOf(e);
    m_run.m_nFilesDone = m_nFilesSeen;
    m_run.ShowLine(kProgressFiles, CountText(kFilesPattern, FormatThousands(m_nFilesSeen), total));
    m_run.ShowLine(kProgressBytes, CountText(kBytesPattern, FormatMegabytes(m_run.m_nBytesDone),
                                             FormatMegabytes(m_run.m_nBytesTotal)));
    uint32_t rc;
    if (CanHandOver(e)) {
      rc = HandOverFile(e, target);
    } else {
      // A file across discs (or on another disc) is compared here, after
      // the ones before it.
      rc = m_pWorkers ? FinishJobs(true) : 0;
      if (rc == 0) rc = CompareFile(e, target);
    }
    if (rc == kSetErrCancelled) {
      m_bCancelled = true;
      break;
    }
    if (m_run.m_media.DiscChanged()) {
      // What the drive reads now may be another disc: nothing more is
      // compared with it.
      if (m_pWorkers && FinishJobs(true) == kSetErrCancelled) {
        m_bCancelled = true;
        break;
      }
      m_report.WriteMediaChanged(e.path);
      m_nCode = pelk32::kErrUnitAttention;
      break;
    }
    if (m_pWorkers && FinishJobs(false) == kSetErrCancelled) {
      m_bCancelled = true;
      break;
    }
    m_run.m_nFilesDone = m_nFilesSeen;
    if (!m_run.UpdateProgress()) {
      m_bCancelled = true;
      break;
    }
  }
  // The files handed over before the run ended say what came of them.
  if (m_pWorkers && FinishJobs(true) == kSetErrCancelled) m_bCancelled = true;
  m_pWorkers.reset();
  m_run.m_media.CloseBackupFile();
}

}  // namespace

namespace {

// The set's lines about its Linux metadata: kept for the console, and for
// the report, which the run writes them into once it has started (the first
// disc is read before).
void CollectNotes(CCompareRun& run, CJobReport& report) {
  run.m_run.m_onNote = [&run, &report](const std::string& text) {
    if (report.IsOpen()) report.WriteString("\t" + text + "\n");
    run.m_notes.push_back(text);
  };
}

// The end of a compare or verify: totals, result and end lines of the report,
// the progress window closed and the outcome filled in; returns the code.
uint32_t FinishCompareRun(CCompareRun& run, CJobReport& report, RestoreOutcome& out) {
  const uint32_t code = run.m_bCancelled ? pelk32::kErrUserCancelled : run.m_nCode;
  report.WriteCompareTotals(run.m_run.m_nBytesDone, run.m_nFiles);
  report.WriteOperationResult(kJobCompare, out.resultText, false, run.m_bCancelled, out.skipped, code);
  std::string ended;
  report.WriteJobEnded(ended, kJobCompare);
  report.EndReport();
  run.m_run.CloseProgress();
  out.error = code;
  out.cancelled = run.m_bCancelled;
  out.files = run.m_nFiles;
  out.bytes = run.m_run.m_nBytesDone;
  out.notes = report.Notes();
  out.metadataLines = run.m_notes;
  return code;
}

uint32_t CompareRun(RestoreSet& set, IBackupMedia& media, platform::CHost& host, const RestoreOptions& options,
                    RestoreOutcome* outcome) {
  RestoreOutcome local;
  RestoreOutcome& out = outcome ? *outcome : local;
  out = {};
  CJobReport report(options.programDirectory);
  CCompareRun run(media, host, report, false, std::max(1u, options.writeThreads));

  // The selected files and their bytes, in the order of the discs that
  // hold them; each file's target is worked out when it comes (empty: the
  // path cannot be written below the chosen folder).
  for (const RestoreEntry& e : set.files)
    if (e.selected) run.m_run.m_nBytesTotal += e.size;
  std::vector<EntryIndex> order =
      DiscOrderOf(set.files, [](const RestoreEntry& e, std::size_t) { return e.selected; });
  auto targetOf = [&](const RestoreEntry& e) {
    std::string target, why;
    if (!RestoreTargetPath(set, e.path, options.alternativeFolder, target, &why)) target.clear();
    return target;
  };

  // The disc of the first file is asked for before the report starts: the
  // report names the set's data format, which the disc tells.
  run.m_run.OpenProgress(kProgressTitle);
  CollectNotes(run, report);
  WantSet(media, set.identity);
  const uint32_t openRc = run.m_run.OpenFirst(order.empty() ? 1 : set.files[order.front()].FirstDisc());
  const std::string jobPath = options.jobPath.empty() ? set.setName : options.jobPath;
  report.StartReport(jobPath, out.reportPath, kJobCompare, openRc == 0 && run.m_run.LinkMode());
  std::string started;
  report.WriteJobStarted(started, kJobCompare);
  for (const std::string& note : run.m_notes) report.WriteString("\t" + note + "\n");
  if (openRc == kSetErrCancelled) {
    run.m_bCancelled = true;
  } else if (openRc != 0) {
    report.WriteError(set.backupPath, pelk32::kErrOpenFile);
    run.m_nCode = pelk32::kErrOpenFile;
  } else {
    // Every file; a path that would leave the chosen folder is skipped
    // (all of them said first).
    RestoreEntryList::Reader reader(set.files);
    std::size_t kept = 0;
    for (EntryIndex i : order) {
      const RestoreEntry& e = reader.At(i);
      if (targetOf(e).empty()) {
        report.WriteSkipped(e.path, "the path leaves the chosen folder");
        out.skipped = true;
        continue;
      }
      order[kept++] = i;
    }
    order.resize(kept);
    run.Compare(set.files, order, targetOf);
  }

  // The report's end, then the result shown (and the report opened).
  const uint32_t code = FinishCompareRun(run, report, out);
  ShowRunResult(host, "Compare", code, run.m_bCancelled, out.skipped, out.message, false);
  if (options.showResult && !out.reportPath.empty()) host.OpenReport(out.reportPath);
  return code;
}

uint32_t VerifyRun(const RestoreEntryList& files, IBackupMedia& media, platform::CHost& host,
                   const VerifyOptions& options, RestoreOutcome* outcome) {
  RestoreOutcome local;
  RestoreOutcome& out = outcome ? *outcome : local;
  out = {};
  CJobReport report;
  CCompareRun run(media, host, report, true, std::max(1u, options.threads));
  run.m_run.m_nBytesTotal = options.bytesTotal;
  run.m_run.OpenProgress(kProgressTitle);
  CollectNotes(run, report);
  // The backup file, which a disc just written may show only after a while.
  WantSet(media, options.set);
  // The files in the order of the discs that hold them; each is compared
  // with the file at its own path.
  const std::vector<EntryIndex> order = DiscOrderOf(files, [](const RestoreEntry&, std::size_t) { return true; });
  uint32_t rc = kSetErrOpenFile;
  for (int i = 0; i < std::max(1, options.openTries) && rc != 0 && rc != kSetErrWrongSet; ++i)
    rc = run.m_run.TryOpen();
  // A disc of another set in the drive: the set's own disc is asked for.
  if (rc == kSetErrWrongSet) rc = run.m_run.OpenFirst(order.empty() ? 1 : files[order.front()].FirstDisc());
  if (rc != 0) {
    run.m_run.CloseProgress();
    out.error = rc == kSetErrCancelled ? pelk32::kErrUserCancelled : pelk32::kErrOpenFile;
    return out.error;
  }
  // The verify's own lines go to the job's compare report.
  const std::string jobPath = options.jobPath.empty() ? options.backupFileName : options.jobPath;
  report.StartReport(jobPath, out.reportPath, kJobCompare, run.m_run.LinkMode());
  std::string started;
  report.WriteJobStarted(started, kJobCompare);
  for (const std::string& note : run.m_notes) report.WriteString("\t" + note + "\n");
  run.Compare(files, order, [](const RestoreEntry& e) { return e.path; });
  const uint32_t code = FinishCompareRun(run, report, out);
  return code;
}

// The runs' buffers and lists come from the heap: running out of memory is
// the run's code 1, never an exception out of the library.
uint32_t OutOfMemory(platform::CHost& host, RestoreOutcome* outcome) {
  host.Show("Out of memory.", platform::MessageButtons::kOk, platform::MessageIcon::kError);
  if (outcome) outcome->error = pelk32::kErrOutOfMemory;
  return pelk32::kErrOutOfMemory;
}

}  // namespace

uint32_t RunCompare(RestoreSet& set, IBackupMedia& media, platform::CHost& host, const RestoreOptions& options,
                    RestoreOutcome* outcome) {
  try {
    return CompareRun(set, media, host, options, outcome);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(host, outcome);
  }
}

uint32_t RunVerifyEntries(const RestoreEntryList& files, IBackupMedia& media, platform::CHost& host,
                          const VerifyOptions& options, RestoreOutcome* outcome) {
  try {
    return VerifyRun(files, media, host, options, outcome);
  } catch (const std::bad_alloc&) {
    return OutOfMemory(host, outcome);
  }
}

uint32_t RunVerify(const CFileSet& files, pelk32::CDrive& drive, platform::CHost& host,
                   const VerifyOptions& options, RestoreOutcome* outcome) {
  // The backup file is found by the recorder's letter unless the options
  // name its path.
  std::string path = options.backupPath;
  if (path.empty()) {
    const uint16_t letter = drive.GetDriveLetter();
    if (letter == 0) {
      if (outcome) outcome->error = pelk32::kErrOpenFile;
      return pelk32::kErrOpenFile;
    }
    path = std::string(1, static_cast<char>(letter)) + ":\\" + options.backupFileName;
  }
  RestoreEntryList entries;
  for (std::size_t i = 0; i < files.GetCount(); ++i) {
    if (files.Done(i)) entries.push_back(EntryOfNode(files.Node(i)));
  }
  // A real drive may need a while before it shows the new session: each
  // try waits for the drive to be ready on the transport's clock (the
  // emulated recorder's never waits).
  class CWaitingMedia final : public IBackupMedia {
   public:
    CWaitingMedia(CDiscMedia& inner, pelk32::CDrive& drive) : m_inner(inner), m_drive(drive) {}
    uint32_t OpenBackupFile() override {
      const uint32_t rc = m_inner.OpenBackupFile();
      if (rc != 0 && m_bWait) {
        m_drive.TestUnitReady();
        platform::ClockForAdapter(m_drive.Info().hostAdapter).Sleep(1000);
      }
      return rc;
    }
    void CloseBackupFile() override { m_inner.CloseBackupFile(); }
    uint64_t BackupFileSize() override { return m_inner.BackupFileSize(); }
    uint32_t ReadBackupFile(uint64_t o, uint8_t* b, std::size_t s) override { return m_inner.ReadBackupFile(o, b, s); }
    uint32_t ReadBlocks(uint32_t l, uint32_t c, uint8_t* b) override { return m_inner.ReadBlocks(l, c, b); }
    bool DiscChanged() const override { return m_inner.DiscChanged(); }
    bool m_bWait = true;

   private:
    CDiscMedia& m_inner;
    pelk32::CDrive& m_drive;
  };
  CDiscMedia disc(path);
  CWaitingMedia media(disc, drive);
  return RunVerifyEntries(entries, media, host, options, outcome);
}

}  // namespace tavo32
