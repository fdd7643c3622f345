// A file's content read from the set alone and held against the checksum its
// companion file keeps: the check that compare and verify make when they
// cannot (or did not) read the whole file side by side with the original.
#include <vector>

#include "restore_impl.h"
#include "tavo32/implode.h"

namespace tavo32 {
namespace {

// The decoded content goes nowhere but into the checksum.
class CHashTarget final : public CStreamFile {
 public:
  explicit CHashTarget(CContentHash& hash) : m_hash(hash) {}
  uint32_t Read(void*, uint32_t) override { return 0; }
  StreamWriteResult Write(const void* data, uint32_t size) override {
    m_hash.Update(data, size);
    return StreamWriteResult::kOk;
  }
  uint64_t GetPosition() const override { return 0; }
  bool Seek(uint64_t) override { return false; }

 private:
  CContentHash& m_hash;
};

}  // namespace

uint32_t HashSetContent(CSetRun& run, const RestoreEntry& e, Checksum128& digest, bool& readable) {
  readable = false;
  if (e.FirstDisc() == 0) return 0;
  if (uint32_t rc = run.EnsureDisc(e.FirstDisc())) return rc == kSetErrCancelled ? rc : 0;
  CSetFileReader reader(run.m_media, run.m_host);
  if (run.OpenReader(e, reader) != 0) return 0;
  // This pass is not part of the run's progress.
  const uint64_t done = run.m_nBytesDone;
  CContentHash hash;
  uint32_t result = 0;
  if (run.CompressionLevel() == kCompressionNone) {
    std::vector<uint8_t> buffer(kCopyBufferSize);
    readable = true;
    for (;;) {
      std::size_t got = 0;
      const uint32_t rc = reader.Read(buffer.data(), buffer.size(), got);
      if (rc == kSetErrCancelled) result = rc;
      if (rc != 0) {
        readable = false;
        break;
      }
      if (got == 0) {
        readable = reader.Remaining() == 0;
        break;
      }
      hash.Update(buffer.data(), got);
    }
  } else {
    std::vector<char> work(kExplodeWorkSize);
    CReadHooks hooks(run, reader, "%1 of %2 MB compared.");
    CHashTarget target(hash);
    StreamContext c;
    PrepareReadContext(c, hooks, e.StoredTotal());
    c.target = &target;
    const uint32_t rc = explode(StreamReadCallback, StreamWriteCallback, work.data(), &c);
    if (c.error == kStreamErrCancelled) result = kSetErrCancelled;
    readable = rc == kImplodeOk && !c.failed && c.error == 0 && hooks.m_nReadError == 0;
  }
  run.AfterRead(reader);
  run.m_nBytesDone = done;
  digest = hash.Digest();
  return result;
}

ContentCheck CheckContentSum(const CSetRun& run, const std::string& path, const Checksum128& digest) {
  const std::optional<CompanionEntry> e = run.Companion().Find(path);
  if (!e || !e->HasContent()) return ContentCheck::kNoChecksum;
  return e->contentSum == digest ? ContentCheck::kMatch : ContentCheck::kDamaged;
}

}  // namespace tavo32
