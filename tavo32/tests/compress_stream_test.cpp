// The compression stream's callbacks, driven by the real codec, with
// in-memory files and a run that records what it was asked to do.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tavo32/compress_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace tavo32;

// A file in memory. `failReads` short reads come first (half the asked
// size); `writeResult` is what every write returns.
class MemoryFile : public CStreamFile {
 public:
  explicit MemoryFile(Bytes data = {}) : data_(std::move(data)) {}
  // A short read still moves the position by the half it returned, so a caller that retries
  // without seeking back would lose those bytes. The subtraction cannot wrap, because Seek refuses
  // positions past the end.
  uint32_t Read(void* buffer, uint32_t size) override {
    ++reads;
    uint64_t n = std::min<uint64_t>(size, data_.size() - pos_);
    if (failReads > 0) {
      --failReads;
      n /= 2;
    }
    if (n != 0) std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<uint32_t>(n);
  }
  // Data goes to the end whatever the position is, which is enough for a target written in
  // sequence. A set `writeResult` returns before anything is stored.
  StreamWriteResult Write(const void* data, uint32_t size) override {
    if (writeResult != StreamWriteResult::kOk) return writeResult;
    const auto* p = static_cast<const uint8_t*>(data);
    data_.insert(data_.end(), p, p + size);
    pos_ = data_.size();
    return StreamWriteResult::kOk;
  }
  uint64_t GetPosition() const override { return pos_; }
  bool Seek(uint64_t position) override {
    if (position > data_.size()) return false;
    pos_ = position;
    return true;
  }
  const Bytes& data() const { return data_; }
  int failReads = 0;
  int reads = 0;
  StreamWriteResult writeResult = StreamWriteResult::kOk;

 private:
  Bytes data_;
  uint64_t pos_ = 0;
};

// The run around the stream: discs are byte vectors. On the read side the
// stored data lies in parts, one per disc.
class FakeRun : public CStreamHooks {
 public:
  // Writing.
  uint32_t ChangeDisc(StreamContext& c) override {
    // Counted before the result is checked, so a refused change counts too. On success the hook
    // itself resets the disc's counters in the context; after a failure the context is left as it
    // was.
    ++discChanges;
    if (changeDiscResult != 0) return changeDiscResult;
    discs.emplace_back();
    c.writtenOnDisc = 0;
    c.spaceOnDisc = discCapacity;
    c.partNumber++;
    c.discNumber++;
    return 0;
  }
  uint32_t WriteDisc(StreamContext&, const uint8_t* data, uint32_t size) override {
    if (writeDiscResult != 0) return writeDiscResult;
    discs.back().insert(discs.back().end(), data, data + size);
    return 0;
  }
  // Reading: parts[k] is the stored data on disc k.
  uint32_t NextDisc(StreamContext& c) override {
    ++discChanges;
    // 7 is an arbitrary code that the test with the missing disc expects to find again in `error`.
    if (readPart + 1 >= parts.size()) return 7;
    ++readPart;
    c.readDisc++;
    // Assigned in place, so the context's `input` pointer stays valid across the change.
    // `partBytes` is a running total over the parts reached so far, not the size of the current
    // one: parts of 1000 and 6777 bytes bring it to 7777.
    partFile = MemoryFile(parts[readPart]);
    areaPos = 0;
    c.partBytes += parts[readPart].size();
    return 0;
  }
  // Used in link mode in place of `partFile`, with a position of its own. It stops at the end of
  // the current part and returns fewer bytes, or 0, there.
  uint32_t ReadDataArea(StreamContext&, uint8_t* buffer, uint32_t size) override {
    const Bytes& p = parts[readPart];
    uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(size, p.size() - areaPos));
    if (n != 0) std::memcpy(buffer, p.data() + areaPos, n);
    areaPos += n;
    return n;
  }
  void AddBytesDone(uint64_t bytes) override { bytesDone += bytes; }
  // Cancels on exactly one call, the one whose number is `cancelAtProgress`; -1 never matches.
  // Later calls return true again, so the stream has to remember the cancel by itself.
  bool UpdateProgress(StreamContext&) override { return ++progressCalls != cancelAtProgress; }

  // Starts with one empty disc, because WriteDisc appends to the last one and a run does not begin
  // with a disc change.
  std::vector<Bytes> discs{Bytes{}};
  uint64_t discCapacity = 1u << 30;
  uint32_t changeDiscResult = 0, writeDiscResult = 0;
  std::vector<Bytes> parts;
  std::size_t readPart = 0;
  MemoryFile partFile;
  std::size_t areaPos = 0;
  uint64_t bytesDone = 0;
  int progressCalls = 0, cancelAtProgress = -1, discChanges = 0;
};

// Of every 97 bytes, 60 come from a repeating text and 37 are random, so the data shrinks but
// stays large enough to span discs. The fixed seed makes each run use the same bytes, and a
// shorter sample is the beginning of a longer one.
Bytes Sample(std::size_t n) {
  std::mt19937 rng(42);
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i % 97 < 60 ? "backup set "[i % 11] : rng());
  return b;
}

// The codec's return code is separate from `error` and `failed` in the context: a source that
// shrank still returns kImplodeOk, so tests check them one by one.
uint32_t Compress(StreamContext& c) {
  std::vector<char> work(kImplodeWorkSize, 0);
  return implode(StreamReadCallback, StreamWriteCallback, work.data(), &c, &c.type, &c.dictionarySize);
}
// No type or dictionary size is passed, because explode reads both from the header of the stream.
uint32_t Decompress(StreamContext& c) {
  std::vector<char> work(kExplodeWorkSize, 0);
  return explode(StreamReadCallback, StreamWriteCallback, work.data(), &c);
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Copies the capacity out of `run`, so a test must set `discCapacity` before calling this. `size`
// is the listed size and may differ from what the source really holds. The context keeps pointers
// to both objects, which must outlive it.
StreamContext BackupContext(MemoryFile& source, FakeRun& run, uint64_t size) {
  StreamContext c;
  c.mode = kStreamWriteBackup;
  c.input = &source;
  c.hooks = &run;
  c.toRead = size;
  c.spaceOnDisc = run.discCapacity;
  return c;
}

TEST(CompressStreamBackup, SpansDiscsWithoutSplittingABlock) {
  Bytes src = Sample(300000);
  MemoryFile source(src);
  FakeRun run;
  run.discCapacity = 40000;
  StreamContext c = BackupContext(source, run, src.size());
  ASSERT_EQ(Compress(c), kImplodeOk);
  EXPECT_EQ(c.error, 0u);
  EXPECT_EQ(c.failed, 0u);
  EXPECT_EQ(c.spanned, 1u);
  ASSERT_GE(run.discs.size(), 3u);
  for (const Bytes& d : run.discs) EXPECT_LE(d.size(), run.discCapacity);
  EXPECT_EQ(c.discNumber, 1 + run.discChanges);
  EXPECT_EQ(c.writtenOnDisc, run.discs.back().size());
  Bytes stored = Concat(run.discs);
  EXPECT_EQ(c.storedBytes, stored.size());
  EXPECT_EQ(run.bytesDone, src.size());

  // And the read side puts the parts back together as one stream.
  MemoryFile restored;
  FakeRun reader;
  reader.parts = run.discs;
  // NextDisc loads only the parts after the first, so the first one has to be put in place by
  // hand.
  reader.partFile = MemoryFile(reader.parts[0]);
  StreamContext r;
  r.mode = kStreamReadBackup;
  r.input = &reader.partFile;
  r.target = &restored;
  r.hooks = &reader;
  // The whole stored stream, while `partBytes` below starts with the first part only; the gap
  // between them is what makes the stream ask for the next disc.
  r.toRead = stored.size();
  r.partBytes = reader.parts[0].size();
  ASSERT_EQ(Decompress(r), kImplodeOk);
  EXPECT_EQ(r.failed, 0u);
  EXPECT_TRUE(restored.data() == src);
}

TEST(CompressStreamBackup, ShrunkSourceSetsFailed) {
  Bytes src = Sample(50000);
  MemoryFile source(src);
  FakeRun run;
  // 51000 bytes are promised and 50000 are there. That marks this file as failed but leaves
  // `error` at 0, as nothing is wrong with the run.
  StreamContext c = BackupContext(source, run, src.size() + 1000);  // the size seen before it shrank
  EXPECT_EQ(Compress(c), kImplodeOk);
  EXPECT_EQ(c.failed, 1u);
  EXPECT_EQ(c.error, 0u);
}

TEST(CompressStreamBackup, GrownSourceIsCutAtItsListedSize) {
  Bytes src = Sample(50000);
  MemoryFile source(src);
  FakeRun run;
  StreamContext c = BackupContext(source, run, 30000);
  ASSERT_EQ(Compress(c), kImplodeOk);
  EXPECT_EQ(c.failed, 0u);
  MemoryFile out;
  FakeRun reader;
  reader.parts = run.discs;
  reader.partFile = MemoryFile(run.discs[0]);
  StreamContext r;
  r.mode = kStreamReadBackup;
  r.input = &reader.partFile;
  r.target = &out;
  r.hooks = &reader;
  r.toRead = r.partBytes = run.discs[0].size();
  ASSERT_EQ(Decompress(r), kImplodeOk);
  EXPECT_TRUE(out.data() == Bytes(src.begin(), src.begin() + 30000));
}

// A failing disc change or disc write, or a cancel, becomes `error`, and
// after that neither callback does anything.
struct BackupFault {
  const char* label;
  uint32_t changeDisc, writeDisc;
  int cancelAt;
  uint32_t expected;
};
class CompressStreamBackupFault : public ::testing::TestWithParam<BackupFault> {};

TEST_P(CompressStreamBackupFault, BecomesErrorAndStopsEverything) {
  const BackupFault& f = GetParam();
  Bytes src = Sample(200000);
  MemoryFile source(src);
  FakeRun run;
  run.discCapacity = 20000;
  run.changeDiscResult = f.changeDisc;
  run.writeDiscResult = f.writeDisc;
  run.cancelAtProgress = f.cancelAt;
  StreamContext c = BackupContext(source, run, src.size());
  // The return code is ignored, since the fault has to show in `error`.
  Compress(c);
  EXPECT_EQ(c.error, f.expected);
  int readsAtError = source.reads;
  std::size_t discBytes = Concat(run.discs).size();
  char buf[64];
  uint32_t n = sizeof buf;
  // Called directly, without the codec, to show that the callbacks themselves stop: the reader
  // returns 0 without touching the source, and the writer adds nothing to a disc.
  EXPECT_EQ(StreamReadCallback(buf, &n, &c), 0u);
  StreamWriteCallback(buf, &n, &c);
  EXPECT_EQ(source.reads, readsAtError);
  EXPECT_EQ(Concat(run.discs).size(), discBytes);
}

INSTANTIATE_TEST_SUITE_P(Faults, CompressStreamBackupFault,
                         ::testing::Values(BackupFault{"disc_change", 205, 0, -1, 205},
                                           BackupFault{"disc_write", 0, 30, -1, 30},
                                           BackupFault{"cancel", 0, 0, 3, kStreamErrCancelled}),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- reading ----------------------------------------------------------------

Bytes Stored(const Bytes& src) {
  MemoryFile source(src);
  FakeRun run;
  StreamContext c = BackupContext(source, run, src.size());
  EXPECT_EQ(Compress(c), kImplodeOk);
  return run.discs[0];
}

// After PrepareRead the context points at `run` and `target` inside this same object, so a filled
// setup must not be copied or moved.
struct ReadSetup {
  Bytes src;
  FakeRun run;
  MemoryFile target;
  StreamContext c;
};

// Splits the stored stream at `cuts` into parts on consecutive discs.
void PrepareRead(ReadSetup& s, const Bytes& stored, std::vector<std::size_t> cuts, bool linkMode) {
  std::size_t from = 0;
  // The end of the stream is added as the last cut, which closes the final part: cuts of 1000 and
  // 7777 give three parts. The cuts must ascend and stay within the stored size.
  cuts.push_back(stored.size());
  for (std::size_t cut : cuts) {
    s.run.parts.emplace_back(stored.begin() + from, stored.begin() + cut);
    from = cut;
  }
  s.run.partFile = MemoryFile(s.run.parts[0]);
  s.c.mode = kStreamReadBackup;
  s.c.input = &s.run.partFile;
  s.c.target = &s.target;
  s.c.hooks = &s.run;
  s.c.linkMode = linkMode;
  s.c.toRead = stored.size();
  s.c.partBytes = s.run.parts[0].size();
}

struct SplitCase {
  const char* label;
  std::vector<std::size_t> cuts;
  bool linkMode;
};
class CompressStreamSplit : public ::testing::TestWithParam<SplitCase> {};

// A part boundary anywhere, including in the middle of one of the decoder's
// reads, is invisible to it.
TEST_P(CompressStreamSplit, DecodesAsOneStream) {
  ReadSetup s;
  s.src = Sample(120000);
  Bytes stored = Stored(s.src);
  // Keeps the largest cut in the table, 7777, inside the stream with a part left after it.
  ASSERT_GT(stored.size(), 9000u);
  PrepareRead(s, stored, GetParam().cuts, GetParam().linkMode);
  ASSERT_EQ(Decompress(s.c), kImplodeOk);
  EXPECT_EQ(s.c.failed, 0u);
  EXPECT_EQ(s.c.error, 0u);
  EXPECT_EQ(s.c.toRead, 0u);
  EXPECT_EQ(s.c.readFromParts, stored.size());
  EXPECT_EQ(s.run.discChanges, static_cast<int>(GetParam().cuts.size()));
  EXPECT_TRUE(s.target.data() == s.src);
  // On the read side as well, progress counts the unpacked bytes and not the stored ones.
  EXPECT_EQ(s.run.bytesDone, s.src.size());
}

INSTANTIATE_TEST_SUITE_P(Parts, CompressStreamSplit,
                         ::testing::Values(SplitCase{"one_part", {}, false},
                                           SplitCase{"mid_read", {3001}, false},
                                           SplitCase{"on_read_boundary", {2048}, false},
                                           SplitCase{"inside_header", {1}, false},
                                           SplitCase{"three_parts", {1000, 7777}, false},
                                           SplitCase{"data_area", {3001, 5000}, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(CompressStreamRead, RetriesShortDiscReadsFromWhereTheyStarted) {
  for (int failures : {1, 4, 5}) {
    ReadSetup s;
    s.src = Sample(20000);
    PrepareRead(s, Stored(s.src), {}, false);
    // Set after PrepareRead, which replaces `partFile`. The first read gets five attempts: 4 short
    // ones leave one that succeeds, and 5 use them all up.
    s.run.partFile.failReads = failures;
    uint32_t rc = Decompress(s.c);
    if (failures < 5) {  // five attempts in all
      EXPECT_EQ(rc, kImplodeOk);
      EXPECT_EQ(s.c.failed, 0u);
      EXPECT_TRUE(s.target.data() == s.src);
    } else {
      EXPECT_NE(rc, kImplodeOk);
      EXPECT_EQ(s.c.failed, 1u);
    }
  }
}

TEST(CompressStreamRead, MissingNextDiscEndsTheInput) {
  ReadSetup s;
  s.src = Sample(60000);
  Bytes stored = Stored(s.src);
  PrepareRead(s, stored, {4000}, false);
  // `toRead` still covers the whole stream, so after 4000 bytes the run is asked for a disc it
  // does not have. What was decoded up to then must be a correct beginning of the source.
  s.run.parts.pop_back();  // the second disc never comes
  EXPECT_EQ(Decompress(s.c), kImplodeAbort);
  EXPECT_EQ(s.c.error, 7u);
  EXPECT_TRUE(std::equal(s.target.data().begin(), s.target.data().end(), s.src.begin()));
}

TEST(CompressStreamRead, EmptyFileRestoresEmpty) {
  ReadSetup s;
  PrepareRead(s, Stored({}), {}, false);
  // Even an empty source leaves a stream, the header and the end code, so there is something to
  // decode.
  EXPECT_EQ(s.c.toRead, 4u);
  EXPECT_EQ(Decompress(s.c), kImplodeOk);
  EXPECT_EQ(s.c.failed, 0u);
  EXPECT_TRUE(s.target.data().empty());
}

TEST(CompressStreamRestore, FullDiskIsErrorTwoOtherWriteFailuresAreFailed) {
  for (auto result : {StreamWriteResult::kDiskFull, StreamWriteResult::kFailed}) {
    ReadSetup s;
    s.src = Sample(50000);
    PrepareRead(s, Stored(s.src), {}, false);
    s.target.writeResult = result;
    Decompress(s.c);
    if (result == StreamWriteResult::kDiskFull) {
      EXPECT_EQ(s.c.error, kStreamErrDiskFull);
    } else {
      EXPECT_EQ(s.c.error, 0u);
      EXPECT_EQ(s.c.failed, 1u);
    }
  }
}

TEST(CompressStreamRestore, CancelStopsTheDecoderFeed) {
  ReadSetup s;
  s.src = Sample(100000);
  PrepareRead(s, Stored(s.src), {}, false);
  s.run.cancelAtProgress = 2;
  EXPECT_NE(Decompress(s.c), kImplodeOk);  // the input stops once error is set
  EXPECT_EQ(s.c.error, kStreamErrCancelled);
  EXPECT_LT(s.target.data().size(), s.src.size());
}

// ---- comparing --------------------------------------------------------------

struct CompareCase {
  const char* label;
  long differAt;  // -1: identical
  long truncateTo;  // -1: full length
  uint32_t bufferSize;
};
class CompressStreamCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompressStreamCompare, FindsTheFirstDifferenceAndStops) {
  const CompareCase& cc = GetParam();
  ReadSetup s;
  s.src = Sample(80000);
  Bytes original = s.src;
  // Only the lowest bit changes, and on the original's side; the stored stream is made from the
  // intact source.
  if (cc.differAt >= 0) original[cc.differAt] ^= 0x01;
  if (cc.truncateTo >= 0) original.resize(cc.truncateTo);
  MemoryFile orig(original);
  PrepareRead(s, Stored(s.src), {5000}, false);
  std::vector<uint8_t> buffer(cc.bufferSize);
  s.c.compare = true;
  // Replaces the target PrepareRead set. In compare mode this file is read and not written.
  s.c.target = &orig;
  s.c.compareBuffer = buffer.data();
  s.c.compareBufferSize = cc.bufferSize;
  // A difference does not stop the decoder: it runs to the end and the progress reaches the full
  // size. Only the reading of the original stops.
  EXPECT_EQ(Decompress(s.c), kImplodeOk);
  bool same = cc.differAt < 0 && cc.truncateTo < 0;
  EXPECT_EQ(s.c.failed, same ? 0u : 1u);
  EXPECT_EQ(s.run.bytesDone, s.src.size());
  if (cc.differAt >= 0) {
    // The original was read no further than the piece holding the difference.
    EXPECT_LE(orig.GetPosition(), static_cast<uint64_t>(cc.differAt) + cc.bufferSize);
  }
}

// Offset 79999 is the last byte of the 80000-byte sample, and pieces of 100 force many more reads
// of the original than the large buffer does.
INSTANTIATE_TEST_SUITE_P(Originals, CompressStreamCompare,
                         ::testing::Values(CompareCase{"identical", -1, -1, 12596},
                                           CompareCase{"identical_small_pieces", -1, -1, 100},
                                           CompareCase{"first_byte", 0, -1, 12596},
                                           CompareCase{"middle", 40000, -1, 1000},
                                           CompareCase{"last_byte", 79999, -1, 12596},
                                           CompareCase{"original_shorter", -1, 60000, 4096}),
                         [](const auto& info) { return std::string(info.param.label); });

// Levels 1 and 5 have no parameters and return false. The dictionary does not grow with the level:
// level 3 uses 1024 bytes, levels 2 and 4 use 2048, and only level 4 searches with the strong
// effort.
TEST(CompressStreamLevels, ParametersPerCompressionLevel) {
  uint32_t dict = 0;
  ImplodeEffort effort{};
  EXPECT_FALSE(ImplodeParametersForLevel(1, &dict, &effort));
  EXPECT_FALSE(ImplodeParametersForLevel(5, &dict, &effort));
  ASSERT_TRUE(ImplodeParametersForLevel(2, &dict, &effort));
  EXPECT_EQ(dict, 2048u);
  EXPECT_EQ(effort, ImplodeEffort::kFast);
  ASSERT_TRUE(ImplodeParametersForLevel(3, &dict, &effort));
  EXPECT_EQ(dict, 1024u);
  EXPECT_EQ(effort, ImplodeEffort::kFast);
  ASSERT_TRUE(ImplodeParametersForLevel(4, &dict, &effort));
  EXPECT_EQ(dict, 2048u);
  EXPECT_EQ(effort, ImplodeEffort::kStrong);
}

}  // namespace
