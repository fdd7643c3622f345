// The implode codec against the reference vectors in testdata/implode and
// against libstorm's independent implode/explode (a test-only oracle).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <xxhash.h>

#include "tavo32/implode.h"
#include "tavo32/implode_format.h"
#include "test_support/storm_oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tavo32::ImplodeEffort;

// Ends in a slash, so names are appended directly. It stands above the code that builds inputs
// from files, because statics in one source file are initialised in order.
const std::string kDir = std::string(ARVESTA_TESTDATA) + "/implode/";

// A missing file is recorded as a failure and yields an empty vector; the caller carries on with
// that.
Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f.good()) << path;
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// In-memory source and sink; `chunk` limits every read (0: as asked).
struct Memory {
  const Bytes* in;
  std::size_t pos = 0;
  Bytes out;
  uint32_t chunk = 0;
  int readsAfterEnd = 0;
};
uint32_t MemRead(char* buf, uint32_t* size, void* ctx) {
  auto* m = static_cast<Memory*>(ctx);
  // `pos` never passes the end, so the difference cannot wrap. `chunk` then lowers the count
  // further: with 1, the codec gets a single byte per call however much it asks for.
  std::size_t n = std::min<std::size_t>(*size, m->in->size() - m->pos);
  if (m->chunk != 0) n = std::min<std::size_t>(n, m->chunk);
  if (n == 0) ++m->readsAfterEnd;
  // An empty vector may have a null data(), and memcpy must not be given a null pointer even for
  // zero bytes.
  if (n != 0) std::memcpy(buf, m->in->data() + m->pos, n);
  m->pos += n;
  return static_cast<uint32_t>(n);
}
void MemWrite(char* buf, uint32_t* size, void* ctx) {
  auto* m = static_cast<Memory*>(ctx);
  m->out.insert(m->out.end(), buf, buf + *size);
}

struct Result {
  uint32_t rc;
  Bytes out;
};

// `type` and `dict` are taken by value because implode() wants pointers to them; the caller's
// values stay untouched.
Result OurImplode(const Bytes& in, uint32_t dict, ImplodeEffort effort = ImplodeEffort::kFast,
                  uint32_t type = tavo32::kImplodeBinary, uint32_t chunk = 0) {
  // One byte more than needed, so that the buffer still has its full size after being shifted by
  // one.
  std::vector<char> work(tavo32::kImplodeWorkSize + 1, '\x5a');
  Memory m{&in, 0, {}};
  m.chunk = chunk;
  // Deliberately misaligned and not zeroed: the encoder must need neither.
  uint32_t rc = tavo32::implode(MemRead, MemWrite, work.data() + 1, &m, &type, &dict, effort);
  return {rc, m.out};
}
Result OurExplode(const Bytes& in, uint32_t chunk = 0) {
  // The same idea as in OurImplode: three spare bytes for an offset of three, and junk instead of
  // zeros, so the decoder must set up its own state.
  std::vector<char> work(tavo32::kExplodeWorkSize + 3, '\x33');
  Memory m{&in, 0, {}};
  m.chunk = chunk;
  uint32_t rc = tavo32::explode(MemRead, MemWrite, work.data() + 3, &m);
  return {rc, m.out};
}
Result StormImplode(const Bytes& in, uint32_t dict, uint32_t type = 0) {
  std::vector<char> work(65536, 0);  // its work structure is larger than 36312 bytes on 64-bit
  Memory m{&in, 0, {}};
  // The leading :: picks libstorm's global function, not the one in tavo32.
  uint32_t rc = ::implode(MemRead, MemWrite, work.data(), &m, &type, &dict);
  return {rc, m.out};
}
Result StormExplode(const Bytes& in) {
  std::vector<char> work(65536, 0);
  Memory m{&in, 0, {}};
  uint32_t rc = ::explode(MemRead, MemWrite, work.data(), &m);
  return {rc, m.out};
}

// ---- reference vectors ------------------------------------------------------

struct ManifestRow {
  std::string name, tool, inputFile, streamFile;
  uint32_t dict;
};

// Reads the tab-separated list of vectors. A file that cannot be opened gives no rows, so callers
// have to assert on the rows before relying on them.
std::vector<ManifestRow> LoadManifest() {
  std::ifstream f(kDir + "MANIFEST.tsv");
  std::vector<ManifestRow> rows;
  std::string line;
  std::getline(f, line);  // header
  while (std::getline(f, line)) {
    std::vector<std::string> col;
    std::stringstream ss(line);
    for (std::string c; std::getline(ss, c, '\t');) col.push_back(c);
    // Column 9 is read below, so a row needs at least ten columns; blank lines drop out here too.
    if (col.size() < 10) continue;
    rows.push_back({col[0], col[6], col[8], col[9], static_cast<uint32_t>(std::stoul(col[3]))});
  }
  return rows;
}

TEST(ImplodeVectors, EveryValidStreamDecodesToItsInput) {
  auto rows = LoadManifest();
  // Stops here when the manifest is missing or cut short; otherwise the loop would have little or
  // nothing to check.
  ASSERT_GE(rows.size(), 20u);
  int checked = 0;
  for (const auto& row : rows) {
    if (row.tool == "pklib+edit") continue;
    SCOPED_TRACE(row.streamFile);
    Bytes input = ReadFile(kDir + row.inputFile);
    Bytes stream = ReadFile(kDir + row.streamFile);
    for (uint32_t chunk : {0u, 1u, 7u}) {  // any split of the input reads
      Result r = OurExplode(stream, chunk);
      EXPECT_EQ(r.rc, tavo32::kImplodeOk);
      EXPECT_TRUE(r.out == input) << "chunk " << chunk;
    }
    ++checked;
  }
  // Exact on purpose, so that a skipped row cannot go unnoticed. Adding or removing a valid vector
  // means changing this number.
  EXPECT_EQ(checked, 20);
}

// The damaged streams: the result code and how much of the intact input
// comes out before the damage.
struct CorruptCase {
  // Looked up in the manifest's name column, so it must match an entry there exactly.
  const char* name;
  uint32_t rc;
  // Must not exceed outSize, as the comparison runs over that many output bytes. It can be
  // smaller: aiai_flip20 decodes without an error to 13 bytes, of which none are claimed to be
  // right.
  std::size_t goodPrefix;  // output bytes equal to the intact input
  std::size_t outSize;
};
class ImplodeCorrupt : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(ImplodeCorrupt, FailsCleanlyAfterTheGoodPart) {
  const CorruptCase& c = GetParam();
  auto rows = LoadManifest();
  auto it = std::find_if(rows.begin(), rows.end(), [&](const ManifestRow& r) { return r.name == c.name; });
  // Fatal, because `it` is dereferenced next.
  ASSERT_NE(it, rows.end());
  Bytes input = ReadFile(kDir + it->inputFile);
  Result r = OurExplode(ReadFile(kDir + it->streamFile));
  EXPECT_EQ(r.rc, c.rc);
  // Fatal as well: with the size confirmed, the prefix compared below lies inside the output.
  ASSERT_EQ(r.out.size(), c.outSize);
  EXPECT_TRUE(std::equal(r.out.begin(), r.out.begin() + c.goodPrefix, input.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, ImplodeCorrupt,
    ::testing::Values(CorruptCase{"corrupt/text300k_trunc1000", tavo32::kImplodeAbort, 1981, 1981},
                      CorruptCase{"corrupt/aiai_no_eos", tavo32::kImplodeAbort, 13, 13},
                      CorruptCase{"corrupt/aiai_flip20", tavo32::kImplodeOk, 0, 13},  // undetectable
                      CorruptCase{"corrupt/aiai_flip44", tavo32::kImplodeBadData, 2, 2},
                      CorruptCase{"corrupt/aiai_bad_dict", tavo32::kImplodeBadDictionary, 0, 0},
                      CorruptCase{"corrupt/aiai_trailing", tavo32::kImplodeOk, 13, 13}),
    [](const auto& info) {
      std::string n = info.param.name;
      // Drops the folder, since a slash is not allowed in a case name. Without a slash, find()
      // gives npos, and npos + 1 wraps to 0, which keeps the whole name.
      return n.substr(n.find('/') + 1);
    });

// Tiny malformed streams, each with its exact result.
struct TinyCase {
  const char* label;
  // Two header bytes, the mode and the dictionary code, then the tokens, packed from the lowest
  // bit up.
  Bytes stream;
  uint32_t rc;
  std::size_t outSize;
};
class ImplodeTiny : public ::testing::TestWithParam<TinyCase> {};

TEST_P(ImplodeTiny, ExactResult) {
  Result r = OurExplode(GetParam().stream);
  EXPECT_EQ(r.rc, GetParam().rc);
  EXPECT_EQ(r.out.size(), GetParam().outSize);
}

// Two cases worked out: zeros_no_end has nine zero bytes after its header, 72 bits, and a literal
// takes a flag and eight bits, so 72 / 9 = 8 bytes come out before the input ends. end_code_cut
// differs from empty_1024 in the top bit of its last byte alone, which is enough to make it no end
// code, and the decoder runs out of input looking for more.
INSTANTIATE_TEST_SUITE_P(
    Headers, ImplodeTiny,
    ::testing::Values(TinyCase{"nothing", {}, tavo32::kImplodeAbort, 0},
                      TinyCase{"one_header_byte", {0x00}, tavo32::kImplodeAbort, 0},
                      TinyCase{"header_only", {0x00, 0x04}, tavo32::kImplodeAbort, 0},
                      TinyCase{"mode_2", {0x02, 0x04, 0x01, 0xFF}, tavo32::kImplodeBadMode, 0},
                      TinyCase{"dict_code_3", {0x00, 0x03, 0x01, 0xFF}, tavo32::kImplodeBadDictionary, 0},
                      TinyCase{"dict_code_7", {0x00, 0x07, 0x01, 0xFF}, tavo32::kImplodeBadDictionary, 0},
                      TinyCase{"empty_1024", {0x00, 0x04, 0x01, 0xFF}, tavo32::kImplodeOk, 0},
                      TinyCase{"empty_4096", {0x00, 0x06, 0x01, 0xFF}, tavo32::kImplodeOk, 0},
                      TinyCase{"empty_ascii", {0x01, 0x05, 0x01, 0xFF}, tavo32::kImplodeOk, 0},
                      TinyCase{"end_code_cut", {0x00, 0x04, 0x01, 0x7F}, tavo32::kImplodeAbort, 0},
                      // A match (flag 1, length 3 = code 11) as the very first token: nothing to copy.
                      TinyCase{"match_before_data", {0x00, 0x04, 0x07, 0x00, 0x00}, tavo32::kImplodeBadData, 0},
                      // Only zero bits after a header: literals of 0 until the input runs out.
                      TinyCase{"zeros_no_end", {0x00, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0}, tavo32::kImplodeAbort, 8}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(ImplodeArguments, RejectsBadParameters) {
  Bytes in(10, 'x');
  EXPECT_EQ(OurImplode(in, 512).rc, tavo32::kImplodeBadDictionary);
  EXPECT_EQ(OurImplode(in, 8192).rc, tavo32::kImplodeBadDictionary);
  EXPECT_EQ(OurImplode(in, 1024, ImplodeEffort::kFast, 2).rc, tavo32::kImplodeBadMode);
  // A refused call must not have written anything, not even the two header bytes.
  EXPECT_TRUE(OurImplode(in, 512).out.empty());
  std::vector<char> work(tavo32::kExplodeWorkSize);
  // The context is null in both calls, so the missing argument must be noticed before a callback
  // is used: MemRead and MemWrite would dereference it.
  EXPECT_EQ(tavo32::explode(nullptr, MemWrite, work.data(), nullptr), tavo32::kImplodeBadArgument);
  EXPECT_EQ(tavo32::explode(MemRead, MemWrite, nullptr, nullptr), tavo32::kImplodeBadArgument);
}

// ---- round trips through both codecs ------------------------------------------------

Bytes Random(std::size_t n, uint32_t seed) {
  // The seed decides the bytes. Inputs() is built several times during a run, and its copies must
  // agree.
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}
// A block of `period` random bytes repeated to n bytes: the only matches lie
// exactly `period` back.
Bytes Periodic(std::size_t period, std::size_t n, uint32_t seed) {
  // `period` must not be zero, as it is the divisor below.
  Bytes unit = Random(period, seed), b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = unit[i % period];
  return b;
}
Bytes Slice(const std::string& file, std::size_t n) {
  Bytes b = ReadFile(kDir + "inputs/" + file);
  // The minimum keeps resize() from padding a shorter file with zeros.
  b.resize(std::min(n, b.size()));
  return b;
}

// `label` becomes part of a case name, so it may hold only letters, digits and underscores, and
// must be unique.
struct Input {
  std::string label;
  Bytes data;
};

// Cases refer to these by index, so the order has to be the same on each call; nothing here
// depends on outside state but the test files.
std::vector<Input> Inputs() {
  std::vector<Input> v;
  v.push_back({"empty", {}});
  v.push_back({"one_byte", {'A'}});
  v.push_back({"two_bytes", {'A', 'A'}});
  // The longest match the format can code is 518 bytes, as 519 marks the end. After one literal, a
  // run of 519 fits in a single match, 520 does not, and 1037 = 1 + 2 * 518 fits in exactly two.
  for (std::size_t n : {257, 258, 259, 517, 518, 519, 520, 1035, 1036, 1037}) {
    v.push_back({"run" + std::to_string(n), Bytes(n, 0x61)});
  }
  // One below, at and one above each dictionary size, and the same around 256. At period 1025 a
  // 1024-byte dictionary no longer reaches the previous copy, while a 2048-byte one does.
  for (std::size_t d : {255, 256, 257, 1023, 1024, 1025, 2047, 2048, 2049, 4095, 4096, 4097}) {
    // The length gives at least three full periods, so there is something to match if the distance
    // is in reach: period 1024 makes 3772 bytes.
    v.push_back({"period" + std::to_string(d), Periodic(d, 3 * d + 700, static_cast<uint32_t>(d))});
  }
  v.push_back({"text", Slice("text300k.bin", 120000)});
  v.push_back({"elf", Slice("elf200k.bin", 120000)});
  v.push_back({"random", Random(70000, 7)});
  Bytes mix = Slice("text300k.bin", 36313);
  // Puts a stretch that hardly compresses inside the text. The temporary vector lives until the
  // end of the statement, so its iterator is valid for the copy.
  std::copy_n(Random(4000, 9).begin(), 4000, mix.begin() + 20000);
  // Shares its content with the next input and is one byte shorter; the third size, 72624, is 2 *
  // 36312.
  v.push_back({"block36312", Bytes(mix.begin(), mix.begin() + 36312)});
  v.push_back({"block36313", mix});
  v.push_back({"block72624", Slice("elf200k.bin", 72624)});
  return v;
}

// `input` is an index into the list Inputs() returns, which keeps the case small and cheap to
// copy.
struct TripCase {
  std::size_t input;
  uint32_t dict;
  ImplodeEffort effort;
};

class ImplodeRoundTrip : public ::testing::TestWithParam<TripCase> {
 protected:
  // Built on first use and shared by all cases, which would otherwise each read the files again.
  static const std::vector<Input>& All() {
    static const std::vector<Input> inputs = Inputs();
    return inputs;
  }
};

TEST_P(ImplodeRoundTrip, OursDecodesEverywhereAndTheirsDecodesInOurs) {
  const Input& in = All()[GetParam().input];
  const uint32_t dict = GetParam().dict;
  Result ours = OurImplode(in.data, dict, GetParam().effort);
  ASSERT_EQ(ours.rc, tavo32::kImplodeOk);
  // Fatal, because the header bytes are read next. Four is the shortest stream possible: two
  // header bytes and the 16 bits of the end code.
  ASSERT_GE(ours.out.size(), 4u);
  EXPECT_EQ(ours.out[0], 0);
  EXPECT_EQ(ours.out[1], dict == 1024 ? 4 : dict == 2048 ? 5 : 6);

  Result back = OurExplode(ours.out);
  EXPECT_EQ(back.rc, tavo32::kImplodeOk);
  EXPECT_TRUE(back.out == in.data) << "our decoder, our stream";
  if (!in.data.empty()) {  // libstorm rejects the 4-byte stream of an empty input
    Result theirs = StormExplode(ours.out);
    EXPECT_EQ(theirs.rc, 0u);
    EXPECT_TRUE(theirs.out == in.data) << "libstorm decoder, our stream";
  }
  // The encoder's output does not depend on how the input arrives.
  EXPECT_TRUE(OurImplode(in.data, dict, GetParam().effort, tavo32::kImplodeBinary, 1).out == ours.out);

  // StormImplode takes no effort, so running this for kStrong too would only repeat the same
  // check.
  if (GetParam().effort == ImplodeEffort::kFast) {
    Result storm = StormImplode(in.data, dict);
    ASSERT_EQ(storm.rc, 0u);
    Result ex = OurExplode(storm.out, 5);
    EXPECT_EQ(ex.rc, tavo32::kImplodeOk);
    EXPECT_TRUE(ex.out == in.data) << "our decoder, libstorm stream";
  }
}

std::vector<TripCase> TripCases() {
  std::vector<TripCase> cases;
  // Only the count is needed here: 31 inputs with three dictionaries and two efforts make 186
  // cases.
  std::size_t n = Inputs().size();
  for (std::size_t i = 0; i < n; ++i) {
    for (uint32_t dict : {1024u, 2048u, 4096u}) {
      cases.push_back({i, dict, ImplodeEffort::kFast});
      cases.push_back({i, dict, ImplodeEffort::kStrong});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Oracle, ImplodeRoundTrip, ::testing::ValuesIn(TripCases()), [](const auto& info) {
  // A list of its own, kept static so that naming 186 cases does not rebuild it each time. The
  // indexes fit because Inputs() keeps its order.
  static const std::vector<Input> inputs = Inputs();
  return inputs[info.param.input].label + "_d" + std::to_string(info.param.dict) +
         (info.param.effort == ImplodeEffort::kFast ? "_fast" : "_strong");
});

// ---- the encoder's exact output -------------------------------------------------

// Stored sets, the golden report's sizes and the test sets hold our streams:
// a faster match finder or bit writer must give the same bytes for the same
// input and parameters. The digests below were made by the encoder as it was
// when they were recorded; a deliberate change of the parse records new ones
// (the failure message prints the row).
//
// The corpus: every round-trip input, the reference inputs whole, and 2.5 MB
// mixed from slices of text and code of every length and distance (matches
// near and far, short and long, across the 1 MiB pieces), random and
// repetitive stretches and runs.
std::vector<Bytes> GoldenCorpus() {
  std::vector<Bytes> corpus;
  for (Input& in : Inputs()) corpus.push_back(std::move(in.data));
  for (const char* name : {"text300k", "elf200k", "random256k", "rep64k", "pattern_run", "hand_len518.d1024"}) {
    corpus.push_back(ReadFile(kDir + "inputs/" + name + ".bin"));
  }
  const Bytes text = ReadFile(kDir + "inputs/text300k.bin"), elf = ReadFile(kDir + "inputs/elf200k.bin");
  std::mt19937 rng(18);
  Bytes mixed;
  while (mixed.size() < 2500000) {
    const uint32_t kind = rng() % 16;
    const std::size_t n = kind < 12 ? 1 + rng() % 40 : 1 + rng() % 600;
    if (kind < 7) {
      const std::size_t at = rng() % (text.size() - n);
      mixed.insert(mixed.end(), text.begin() + at, text.begin() + at + n);
    } else if (kind < 11) {
      const std::size_t at = rng() % (elf.size() - n);
      mixed.insert(mixed.end(), elf.begin() + at, elf.begin() + at + n);
    } else if (kind < 13 && mixed.size() > 5000) {  // a repeat from within the last few dictionaries
      const std::size_t at = mixed.size() - 1 - rng() % 5000;
      for (std::size_t i = 0; i < n; ++i) mixed.push_back(mixed[at + i]);
    } else if (kind < 15) {
      for (std::size_t i = 0; i < n; ++i) mixed.push_back(static_cast<uint8_t>(rng()));
    } else {
      mixed.insert(mixed.end(), n, static_cast<uint8_t>(rng()));
    }
  }
  corpus.push_back(std::move(mixed));
  return corpus;
}

struct GoldenCase {
  uint32_t dict;
  ImplodeEffort effort;
  uint32_t type;
  uint64_t bytes;   // all streams together
  uint64_t digest;  // XXH3-64 of every stream's size (8 bytes, little-endian) and bytes, in corpus order
};
class ImplodeGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(ImplodeGolden, StreamsAreTheRecordedBytes) {
  static const std::vector<Bytes> corpus = GoldenCorpus();
  const GoldenCase& c = GetParam();
  XXH3_state_t* state = XXH3_createState();
  ASSERT_NE(state, nullptr);
  XXH3_64bits_reset(state);
  uint64_t bytes = 0;
  for (const Bytes& in : corpus) {
    Result r = OurImplode(in, c.dict, c.effort, c.type);
    ASSERT_EQ(r.rc, tavo32::kImplodeOk);
    uint8_t size[8];
    for (int i = 0; i < 8; ++i) size[i] = static_cast<uint8_t>(static_cast<uint64_t>(r.out.size()) >> (8 * i));
    XXH3_64bits_update(state, size, sizeof size);
    XXH3_64bits_update(state, r.out.data(), r.out.size());
    bytes += r.out.size();
  }
  const uint64_t digest = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  char row[160];
  std::snprintf(row, sizeof row, "GoldenCase{%u, ImplodeEffort::%s, tavo32::%s, %llu, 0x%016llxull}", c.dict,
                c.effort == ImplodeEffort::kFast ? "kFast" : "kStrong",
                c.type == tavo32::kImplodeBinary ? "kImplodeBinary" : "kImplodeAscii",
                static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(digest));
  EXPECT_EQ(bytes, c.bytes) << row;
  EXPECT_EQ(digest, c.digest) << row;
}

INSTANTIATE_TEST_SUITE_P(
    Recorded, ImplodeGolden,
    ::testing::Values(GoldenCase{1024, ImplodeEffort::kFast, tavo32::kImplodeBinary, 2777271, 0xf01a314c27afee66ull},
                      GoldenCase{2048, ImplodeEffort::kFast, tavo32::kImplodeBinary, 2615213, 0x3616da09f461dae9ull},
                      GoldenCase{4096, ImplodeEffort::kFast, tavo32::kImplodeBinary, 2400285, 0xa5773ad7563868e1ull},
                      GoldenCase{1024, ImplodeEffort::kStrong, tavo32::kImplodeBinary, 2768391, 0x2b8ce73556cafa87ull},
                      GoldenCase{2048, ImplodeEffort::kStrong, tavo32::kImplodeBinary, 2603076, 0xbdc0ac474c717c8full},
                      GoldenCase{4096, ImplodeEffort::kStrong, tavo32::kImplodeBinary, 2383814, 0xffb90b9fc634f146ull},
                      GoldenCase{1024, ImplodeEffort::kFast, tavo32::kImplodeAscii, 3329582, 0x21f388289fdfd211ull},
                      GoldenCase{4096, ImplodeEffort::kStrong, tavo32::kImplodeAscii, 2875206, 0x8f738a75203b07c1ull}),
    [](const auto& info) {
      const GoldenCase& c = info.param;
      return std::string(c.effort == ImplodeEffort::kFast ? "fast" : "strong") + "_d" + std::to_string(c.dict) +
             (c.type == tavo32::kImplodeBinary ? "" : "_ascii");
    });

TEST(ImplodeAscii, BothDirectionsWithTheIndependentCodec) {
  for (const Bytes& in : {Slice("text300k.bin", 50000), Slice("elf200k.bin", 20000), Bytes{'A'}}) {
    for (uint32_t dict : {1024u, 4096u}) {
      Result storm = StormImplode(in, dict, tavo32::kImplodeAscii);
      ASSERT_EQ(storm.rc, 0u);
      // The first stream byte is the mode, 1 for ascii. This makes sure the decoder below is
      // really given an ascii stream.
      ASSERT_EQ(storm.out[0], 1);
      Result ex = OurExplode(storm.out);
      EXPECT_EQ(ex.rc, tavo32::kImplodeOk);
      EXPECT_TRUE(ex.out == in);

      Result ours = OurImplode(in, dict, ImplodeEffort::kStrong, tavo32::kImplodeAscii);
      ASSERT_EQ(ours.rc, tavo32::kImplodeOk);
      // Our ascii stream is judged by libstorm's decoder alone, and libstorm's by ours, so an
      // error shared by our encoder and decoder cannot hide.
      Result theirs = StormExplode(ours.out);
      EXPECT_EQ(theirs.rc, 0u);
      EXPECT_TRUE(theirs.out == in);
    }
  }
}

// Unlike the reference encoder, ours does not depend on what the work
// buffer held before (it matters for inputs shorter than the window).
TEST(ImplodeWorkBuffer, OutputIndependentOfStaleContents) {
  Bytes text = Slice("text300k.bin", 5000);
  for (std::size_t n : {1u, 3u, 100u, 1000u, 4095u, 5000u}) {
    Bytes in(text.begin(), text.begin() + n);
    for (auto effort : {ImplodeEffort::kFast, ImplodeEffort::kStrong}) {
      std::vector<Bytes> outs;
      for (char fill : {'\0', '\xa5', '\xff'}) {
        // Calls implode() directly, because OurImplode fills the buffer with one fixed value.
        // Comparing the first output with the other two covers all three fills.
        std::vector<char> work(tavo32::kImplodeWorkSize, fill);
        Memory m{&in, 0, {}};
        uint32_t type = 0, dict = 2048;
        ASSERT_EQ(tavo32::implode(MemRead, MemWrite, work.data(), &m, &type, &dict, effort), tavo32::kImplodeOk);
        outs.push_back(m.out);
      }
      EXPECT_EQ(outs[0], outs[1]) << n;
      EXPECT_EQ(outs[0], outs[2]) << n;
    }
  }
}

TEST(ImplodeExplode, EmptyFileStreamIsTheFourByteEndCode) {
  for (uint32_t dict : {1024u, 2048u}) {
    Result r = OurImplode({}, dict);
    // The end code is a match flag of 1, seven zero bits for the last length code, and eight one
    // bits. Packed from the lowest bit up, that is 0x01 0xFF, and the length it stands for is 264
    // + 255 = 519.
    EXPECT_EQ(r.out, (Bytes{0x00, static_cast<uint8_t>(dict == 1024 ? 4 : 5), 0x01, 0xFF}));
  }
  // The published example: "AIAIAIAIAIAIA" at dictionary 1024.
  Bytes aiai{'A', 'I', 'A', 'I', 'A', 'I', 'A', 'I', 'A', 'I', 'A', 'I', 'A'};
  // Two literals, A and I, then a match of 11 bytes at distance 2, which copies bytes it has
  // itself just written: 2 + 11 = 13.
  EXPECT_EQ(OurImplode(aiai, 1024).out, (Bytes{0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f}));
}

TEST(ImplodeExplode, ReadsNoFurtherThanItsBitBufferPastTheEndCode) {
  Bytes stream = ReadFile(kDir + "corrupt/aiai_trailing.imp");
  // Adds plenty of bytes after the end, so a decoder that kept reading would find them and push
  // `pos` past the limit.
  stream.resize(stream.size() + 64, 0xEE);
  Memory m{&stream, 0, {}};
  // With one byte per read, `pos` counts what the decoder really asked for; a single large read
  // would take the whole stream at once.
  m.chunk = 1;
  std::vector<char> work(tavo32::kExplodeWorkSize);
  EXPECT_EQ(tavo32::explode(MemRead, MemWrite, work.data(), &m), tavo32::kImplodeOk);
  EXPECT_EQ(m.out.size(), 13u);
  EXPECT_LE(m.pos, 8u + 8u);  // the 8-byte stream and at most one bit-buffer refill beyond
}

// Damaged streams through the word-wide decoder: every cut of a stream ends
// in kImplodeAbort with a prefix of the input, every flipped bit in one of
// the defined results, and neither writes a byte past the work buffer (the
// guard behind it stays as it was) or hands over more than it decoded.
TEST(ImplodeExplode, DamagedStreamsFailCleanlyWithinTheWorkBuffer) {
  Bytes text = Slice("text300k.bin", 30000);
  Bytes in = text;
  in.insert(in.end(), 700, 'z');  // long matches at distance 1
  Bytes elf = Slice("elf200k.bin", 12000);
  in.insert(in.end(), elf.begin(), elf.end());
  constexpr std::size_t kGuard = 64;
  auto decode = [&](const Bytes& stream, uint32_t chunk, Result& r) {
    std::vector<char> work(tavo32::kExplodeWorkSize + kGuard, '\x6b');
    Memory m{&stream, 0, {}};
    m.chunk = chunk;
    r.rc = tavo32::explode(MemRead, MemWrite, work.data(), &m);
    r.out = std::move(m.out);
    return std::all_of(work.end() - kGuard, work.end(), [](char c) { return c == '\x6b'; });
  };
  for (uint32_t dict : {1024u, 4096u}) {
    const Bytes stream = OurImplode(in, dict).out;
    ASSERT_GT(stream.size(), 100u);
    for (std::size_t cut = 0; cut < stream.size(); cut += cut < 64 ? 1 : 37) {
      SCOPED_TRACE("cut " + std::to_string(cut));
      Result r;
      ASSERT_TRUE(decode(Bytes(stream.begin(), stream.begin() + cut), cut % 3 == 0 ? 0 : 5, r));
      EXPECT_EQ(r.rc, tavo32::kImplodeAbort);
      ASSERT_LE(r.out.size(), in.size());
      EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), in.begin()));
    }
    for (std::size_t bit = 16; bit < stream.size() * 8; bit += bit < 4000 ? 3 : 97) {
      SCOPED_TRACE("bit " + std::to_string(bit));
      Bytes damaged = stream;
      damaged[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      Result r;
      ASSERT_TRUE(decode(damaged, 0, r));
      EXPECT_TRUE(r.rc == tavo32::kImplodeOk || r.rc == tavo32::kImplodeBadData || r.rc == tavo32::kImplodeAbort)
          << r.rc;
      // No token yields more than a 518-byte match for its 3 or more bits.
      EXPECT_LE(r.out.size(), damaged.size() * 8 / 3 * tavo32::implode_format::kMaxMatch);
    }
  }
}

// A broken match finder still round-trips; only the size shows it. The fast
// encoder stays within 1 % of the independent encoder's reference streams
// (it is smaller on some inputs and slightly larger on others).
TEST(ImplodeFast, SizeWithinOnePercentOfTheIndependentEncoder) {
  for (const char* name : {"text300k", "elf200k", "random256k", "rep64k"}) {
    Bytes in = ReadFile(kDir + "inputs/" + name + ".bin");
    for (uint32_t dict : {1024u, 2048u}) {
      std::size_t storm = ReadFile(kDir + name + ".d" + std::to_string(dict) + ".imp").size();
      std::size_t fast = OurImplode(in, dict, ImplodeEffort::kFast).out.size();
      // Whole-number arithmetic avoids rounding: for a reference of 100000 bytes, up to 101000
      // pass.
      EXPECT_LE(fast * 100, storm * 101) << name << " d" << dict << ": " << fast << " against " << storm;
    }
  }
}

TEST(ImplodeStrong, SmallerThanTheIndependentEncoderOnText) {
  Bytes text = ReadFile(kDir + "inputs/text300k.bin");
  // The stored reference stream, not a fresh libstorm run, so the yardstick stays the same
  // whatever library the tests are linked with.
  std::size_t storm = ReadFile(kDir + "text300k.d2048.imp").size();
  std::size_t fast = OurImplode(text, 2048, ImplodeEffort::kFast).out.size();
  std::size_t strong = OurImplode(text, 2048, ImplodeEffort::kStrong).out.size();
  // Strictly smaller, so kStrong falling back to the same result as kFast fails here. Only sizes
  // are compared; that the streams decode is left to the round trips.
  EXPECT_LT(strong, fast);
  EXPECT_LT(strong * 100, storm * 98);  // at least 2 % smaller
}

}  // namespace
