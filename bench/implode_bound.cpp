// bench_implode_bound CORPUS_DIR
//
// The smallest imploded stream (binary literals) that any encoder can write
// for each file of a benchmark corpus (the folder that
// ../shared/bench/make_corpus.sh fills: corpus.list and files/), one stream
// per file, at dictionaries 1024 and 2048, beside what libstorm's independent
// implode and ours (fast and strong) write for the same files.
//
// Every code of the format is fixed, so a token's cost in bits depends on the
// token alone: a literal 9 bits, a match of length L at distance d
// 1 + length field(L) + distance code((d - 1) >> low) + low, with low 2 for
// L = 2 and 4 or 5 otherwise. The minimum over all parses is then a shortest
// path over the positions of the whole file: from position i a literal to
// i + 1, and for each length L a match to i + L at the nearest distance that
// matches at least L bytes (distance codes never get shorter further back, so
// the nearest one is the cheapest). The match search is complete: every
// earlier position with the same 3 bytes within the dictionary (chains over a
// direct 2^24 table), and the nearest 2-byte match within 256 bytes.
//
// The optimal parse is then written out as a stream with its own bit writer,
// its size checked against the computed minimum, and decoded by both our
// explode and libstorm's: the bound is a real stream, not just a sum.
//
// Prints, per dictionary, the total bytes and the ratio to libstorm of the
// optimum, ours strong, ours fast and libstorm, over all files and per class
// (already compressed files by name, the rest of usr/share/doc and
// usr/include, everything else), and the largest saving against libstorm that
// any encoder of this format can reach. Exits 1 when a stream does not decode
// back to its file. Takes about 20 s on the 42 MB corpus.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "codec_support.h"
#include "platform/byte_order.h"
// The codec's own fixed code tables: the bound must be priced and written
// with exactly the codes the encoders use.
#include "tavo32/implode_format.h"

namespace {

using namespace codec_bench;
namespace fmt = tavo32::implode_format;

constexpr uint32_t kLiteralBits = 9;       // flag and 8 raw bits
constexpr uint32_t kMaxDictionary = 2048;

// The nearest distance is the cheapest only if distance code lengths never
// fall as the symbol ((distance - 1) >> low bits) grows.
constexpr bool DistanceCodesNeverShorten() {
  for (std::size_t s = 1; s < fmt::kDistanceLengths.size(); ++s) {
    if (fmt::kDistanceLengths[s] < fmt::kDistanceLengths[s - 1]) return false;
  }
  return true;
}
static_assert(DistanceCodesNeverShorten(), "the nearest match would not be the cheapest");
static_assert(fmt::kDistanceLengths[0] == 2 && fmt::kDistanceLengths[63] == 8);
static_assert(fmt::kLengthFields[fmt::kEndLength].bits == 15);

// ---- I/O with the codecs ----

std::size_t CompressedSize(Codec codec, uint32_t dict, const std::vector<uint8_t>& in, std::vector<char>& work) {
  // libstorm's output depends on what its work buffer held before (31 bytes
  // over the corpus at 2048): cleared, each file's stream stands alone.
  if (codec == Codec::kStorm) std::fill(work.begin(), work.end(), 0);
  Output out;
  Compress(codec, dict, in, out, work);
  return out.size;
}

bool DecodesTo(bool storm, const std::vector<uint8_t>& stream, const std::vector<uint8_t>& expected) {
  Output back;
  std::vector<char> work(storm ? kStormWork : tavo32::kExplodeWorkSize, 0);
  return Decompress(storm, stream, back, work) == 0 && back == expected;
}

// ---- The shortest path ----

struct Token {
  uint16_t length = 0;    // 1 a literal, else a match length
  uint16_t distance = 0;  // matches only
};

// The fewest bits that encode each prefix of a file at one dictionary size,
// and the last token of a parse that reaches it.
struct Path {
  uint32_t dictionary;
  uint32_t lowBits;
  std::vector<uint32_t> cost;
  std::vector<Token> last;

  void Reset(std::size_t n) {
    cost.assign(n + 1, UINT32_MAX);
    last.assign(n + 1, Token{});
    cost[0] = 0;
  }
  void Offer(std::size_t to, uint32_t bits, Token t) {
    if (bits < cost[to]) {
      cost[to] = bits;
      last[to] = t;
    }
  }
  void Literal(std::size_t i) { Offer(i + 1, cost[i] + kLiteralBits, Token{1, 0}); }
  void Length2(std::size_t i, uint32_t distance) {
    uint32_t bits = 1 + fmt::kLengthFields[2].bits + fmt::kDistanceLengths[(distance - 1) >> 2] + 2;
    Offer(i + 2, cost[i] + bits, Token{2, static_cast<uint16_t>(distance)});
  }
  // Matches of lengths from..to (all 3 or more) at one distance.
  void Matches(std::size_t i, uint32_t from, uint32_t to, uint32_t distance) {
    if (distance > dictionary) return;
    uint32_t base = cost[i] + 1 + fmt::kDistanceLengths[(distance - 1) >> lowBits] + lowBits;
    for (uint32_t len = from; len <= to; ++len) {
      Offer(i + len, base + fmt::kLengthFields[len].bits, Token{static_cast<uint16_t>(len), static_cast<uint16_t>(distance)});
    }
  }
};

uint32_t MatchLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x = fmt::Load64(a + n) ^ fmt::Load64(b + n);
    if (x != 0) return n + static_cast<uint32_t>(__builtin_ctzll(x) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Complete match search: every earlier position with the same next 3 bytes
// within the largest dictionary, newest first, on one chain per 3-byte value.
class MatchFinder {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;
  MatchFinder() : head3_(1u << 24, kNone), last2_(1u << 16, kNone) {}

  // Runs both shortest paths forward over `data`.
  void Parse(const std::vector<uint8_t>& data, Path* paths, std::size_t pathCount) {
    const std::size_t n = data.size();
    const uint8_t* p = data.data();
    prev_.assign(n, kNone);
    for (std::size_t k = 0; k < pathCount; ++k) paths[k].Reset(n);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < pathCount; ++k) paths[k].Literal(i);
      if (i + 2 > n) continue;
      const uint32_t key2 = platform::GetLe16(p + i);
      if (last2_[key2] != kNone && i - last2_[key2] <= fmt::kMaxLen2Distance) {
        for (std::size_t k = 0; k < pathCount; ++k) paths[k].Length2(i, static_cast<uint32_t>(i - last2_[key2]));
      }
      last2_[key2] = static_cast<uint32_t>(i);
      if (i + 3 > n) continue;
      const uint32_t key3 = platform::GetLe24(p + i);
      const uint32_t limit = static_cast<uint32_t>(std::min<std::size_t>(fmt::kMaxMatch, n - i));
      uint32_t best = 2;  // the longest match found so far: every longer one is farther back
      for (uint32_t c = head3_[key3]; c != kNone && i - c <= kMaxDictionary && best < limit; c = prev_[c]) {
        if (p[c + best] != p[i + best]) continue;  // cannot beat best
        uint32_t len = MatchLength(p + c, p + i, limit);
        if (len <= best) continue;
        for (std::size_t k = 0; k < pathCount; ++k) paths[k].Matches(i, best + 1, len, static_cast<uint32_t>(i - c));
        best = len;
      }
      prev_[i] = head3_[key3];
      head3_[key3] = static_cast<uint32_t>(i);
    }
    // Clear only what this file set, so the next file starts empty.
    for (std::size_t i = 0; i + 2 <= n; ++i) {
      last2_[platform::GetLe16(p + i)] = kNone;
      if (i + 3 <= n) head3_[platform::GetLe24(p + i)] = kNone;
    }
  }

 private:
  std::vector<uint32_t> head3_, last2_, prev_;
};

// ---- Writing the optimal parse ----

class BitWriter {
 public:
  void Put(uint32_t bits, uint32_t count) {
    acc_ |= static_cast<uint64_t>(bits) << fill_;
    fill_ += count;
    while (fill_ >= 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      acc_ >>= 8;
      fill_ -= 8;
    }
  }
  std::vector<uint8_t> Finish() {
    if (fill_ != 0) out_.push_back(static_cast<uint8_t>(acc_));  // zero padding
    acc_ = 0;
    fill_ = 0;
    return std::move(out_);
  }

 private:
  std::vector<uint8_t> out_;
  uint64_t acc_ = 0;
  uint32_t fill_ = 0;
};

std::size_t PredictedBytes(const Path& path) {
  uint64_t bits = path.cost.back() + 1 + fmt::kLengthFields[fmt::kEndLength].bits;
  return 2 + static_cast<std::size_t>((bits + 7) / 8);
}

std::vector<uint8_t> WriteStream(const std::vector<uint8_t>& data, const Path& path) {
  std::vector<Token> tokens;
  for (std::size_t j = data.size(); j != 0; j -= path.last[j].length) tokens.push_back(path.last[j]);
  std::reverse(tokens.begin(), tokens.end());

  BitWriter w;
  w.Put(tavo32::kImplodeBinary, 8);
  w.Put(fmt::DictionaryBits(path.dictionary), 8);
  std::size_t pos = 0;
  for (Token t : tokens) {
    if (t.length == 1) {
      w.Put(0, 1);
      w.Put(data[pos], 8);
    } else {
      uint32_t low = t.length == 2 ? 2 : path.lowBits;
      fmt::Code code = fmt::kDistanceCodes[(t.distance - 1u) >> low];
      w.Put(1, 1);
      w.Put(fmt::kLengthFields[t.length].wire, fmt::kLengthFields[t.length].bits);
      w.Put(code.wire, code.length);
      w.Put((t.distance - 1u) & ((1u << low) - 1), low);
    }
    pos += t.length;
  }
  w.Put(1, 1);
  w.Put(fmt::kLengthFields[fmt::kEndLength].wire, fmt::kLengthFields[fmt::kEndLength].bits);
  return w.Finish();
}

// ---- The table ----

enum Class { kAll, kCompressed, kDocs, kRest, kClassCount };
const char* const kClassNames[kClassCount] = {"all files", "compressed", "doc, include", "rest"};

bool EndsWith(const std::string& s, const char* suffix) {
  std::size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

Class ClassOf(const std::string& path) {
  for (const char* ext : {".gz", ".xz", ".bz2", ".zst", ".png", ".jpg", ".zip", ".jar"}) {
    if (EndsWith(path, ext)) return kCompressed;
  }
  if (path.starts_with("usr/share/doc/") || path.starts_with("usr/include/")) return kDocs;
  return kRest;
}

enum Row { kOptimal, kStrong, kFast, kStormRow, kRowCount };
const char* const kRowNames[kRowCount] = {"optimal (bound)", "ours strong", "ours fast", "libstorm"};

struct Totals {
  uint64_t files[kClassCount] = {};
  uint64_t in[kClassCount] = {};
  uint64_t out[kRowCount][kClassCount] = {};  // per dictionary
};

void PrintTable(uint32_t dict, const Totals& t) {
  std::printf("dictionary %u, binary literals\n%-18s", dict, "");
  for (const char* name : kClassNames) std::printf(" %23s", name);
  std::printf("\n%-18s", "files / bytes in");
  for (int c = 0; c < kClassCount; ++c) std::printf(" %6llu %16llu", (unsigned long long)t.files[c], (unsigned long long)t.in[c]);
  std::printf("\n%-18s", "");
  for (int c = 0; c < kClassCount; ++c) std::printf(" %14s %8s", "bytes out", "/storm");
  std::printf("\n");
  for (int r = 0; r < kRowCount; ++r) {
    std::printf("%-18s", kRowNames[r]);
    for (int c = 0; c < kClassCount; ++c) {
      std::printf(" %14llu %8.4f", (unsigned long long)t.out[r][c],
                  static_cast<double>(t.out[r][c]) / static_cast<double>(t.out[kStormRow][c]));
    }
    std::printf("\n");
  }
  std::printf("%-18s", "best saving");
  for (int c = 0; c < kClassCount; ++c) {
    std::printf(" %12.3f %%", 100.0 * (1.0 - static_cast<double>(t.out[kOptimal][c]) / t.out[kStormRow][c]));
    if (c + 1 < kClassCount) std::printf("%9s", "");
  }
  std::printf("\n\n");
}

double Since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 64;
  }
  auto start = std::chrono::steady_clock::now();
  std::string dir = argv[1];
  Corpus corpus;
  if (int rc = LoadCorpus(dir, corpus)) return rc;
  const std::vector<std::string>& names = corpus.names;
  const std::vector<std::vector<uint8_t>>& files = corpus.files;

  const uint32_t dicts[] = {1024, 2048};
  Path paths[] = {{1024, 4, {}, {}}, {2048, 5, {}, {}}};
  Totals totals[2];
  MatchFinder finder;
  std::vector<char> ourWork(tavo32::kImplodeWorkSize), stormWork(kStormWork, 0);
  double parseSeconds = 0, checkSeconds = 0, codecSeconds = 0;
  int failures = 0;

  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::vector<uint8_t>& data = files[f];
    auto t0 = std::chrono::steady_clock::now();
    finder.Parse(data, paths, std::size(paths));
    parseSeconds += Since(t0);
    for (int d = 0; d < 2; ++d) {
      t0 = std::chrono::steady_clock::now();
      std::vector<uint8_t> stream = WriteStream(data, paths[d]);
      bool ok = stream.size() == PredictedBytes(paths[d]);
      bool oursOk = DecodesTo(false, stream, data);
      bool stormOk = DecodesTo(true, stream, data);
      if (!ok || !oursOk || !stormOk) {
        std::fprintf(stderr, "%s d%u: %zu bytes (predicted %zu), our explode %s, libstorm explode %s\n",
                     names[f].c_str(), dicts[d], stream.size(), PredictedBytes(paths[d]), oursOk ? "ok" : "FAILED",
                     stormOk ? "ok" : "FAILED");
        ++failures;
      }
      checkSeconds += Since(t0);

      t0 = std::chrono::steady_clock::now();
      std::size_t sizes[kRowCount] = {stream.size(), CompressedSize(Codec::kOursStrong, dicts[d], data, ourWork),
                                      CompressedSize(Codec::kOursFast, dicts[d], data, ourWork),
                                      CompressedSize(Codec::kStorm, dicts[d], data, stormWork)};
      codecSeconds += Since(t0);
      for (Class c : {kAll, ClassOf(names[f])}) {
        totals[d].files[c] += 1;
        totals[d].in[c] += data.size();
        for (int r = 0; r < kRowCount; ++r) totals[d].out[r][c] += sizes[r];
      }
    }
  }

  std::printf("corpus: %zu files, %llu bytes; one stream per file; sizes include the 2 header bytes and the end code\n\n",
              files.size(), (unsigned long long)totals[0].in[kAll]);
  for (int d = 0; d < 2; ++d) PrintTable(dicts[d], totals[d]);
  std::printf("optimal streams not decoding through both explodes (or not of the computed size): %d of %zu\n",
              failures, 2 * files.size());
  std::printf("time: %.1f s (shortest paths %.1f s, writing and decoding them %.1f s, the three encoders %.1f s)\n",
              Since(start), parseSeconds, checkSeconds, codecSeconds);
  return failures == 0 ? 0 : 1;
}
