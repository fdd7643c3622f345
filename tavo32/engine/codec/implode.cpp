// The imploded-stream encoder.
//
// Matches are found through hash chains over the last dictionary of
// positions: a head table keyed by a hash of the next bytes, a ring of
// previous-position links, and single-entry tables that remember the latest
// position of each two-byte hash (for length-2 matches, which may reach only
// 256 bytes back) and, in the fast parser, of each three-byte hash. Positions are kept modulo
// 2^16; a stale or aliased entry can only name some other byte of the window,
// so every candidate is checked against the data and nothing is ever
// rebased. Two parsers share this machinery:
//   - fast: chains keyed by four bytes (short, since they hold only real
//     four-byte repeats), the nearest three-byte match from its own table,
//     and lazy matching: the match one byte further is preferred when a
//     literal plus that match is expected to cost fewer bits; after a run of
//     positions without a match only the single-entry tables are asked,
//     until one is found;
//   - strong: chains keyed by three bytes and, for each block of up to kChunk
//     bytes, the cheapest sequence of literals and matches in exact output
//     bits (every code of the format is fixed, so each token's cost is known
//     in advance).
// All state lives in the caller's work buffer of kImplodeWorkSize bytes.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "tavo32/implode.h"
#include "tavo32/implode_format.h"

namespace tavo32 {
namespace {

using namespace implode_format;

constexpr uint32_t kChunk = 768;     // bytes parsed per strong block
// A match this long ends a strong block and is taken as it is. Longer would
// find a slightly cheaper parse at 28 bytes, but the parse of such stretches
// costs more time than the few bytes it saves.
constexpr uint32_t kStrongNice = 24;
constexpr uint32_t kLookahead = kMaxMatch + 1;
constexpr uint32_t kPad = 16;  // readable bytes past the data for word-wide compares
constexpr uint32_t kStrongWindow = 4096 + kChunk + kLookahead;  // the largest dictionary, a block and its look-ahead
constexpr uint32_t kHash3Bits = 12;
constexpr uint32_t kHash2Bits = 11;
constexpr uint32_t kOutBlock = kImplodeOutBlock;  // bytes handed to the write callback at once

struct Match {
  uint32_t length;  // 0 when there is none
  uint32_t distance;
};

// Strong parser: the cheapest way found to reach a position, packed so that
// the smaller value is the cheaper way: cost << 32 | length << 16 | distance
// (length 1 for a literal).
using Step = uint64_t;
constexpr Step MakeStep(uint32_t cost, uint32_t length, uint32_t distance) {
  return static_cast<uint64_t>(cost) << 32 | length << 16 | distance;
}
constexpr uint32_t StepCost(Step t) { return static_cast<uint32_t>(t >> 32); }
constexpr uint32_t StepLength(Step t) { return static_cast<uint32_t>(t >> 16) & 0xFFFF; }
constexpr uint32_t StepDistance(Step t) { return static_cast<uint32_t>(t) & 0xFFFF; }

// The bit writer: pending bits and the fill of the output block. A parser
// copies it into a local for its loop, so that it lives in registers: the
// output stores go through a byte pointer and would otherwise force every
// field of the state back to memory after each token.
struct BitSink {
  uint64_t buffer;
  uint32_t count;  // pending bits in buffer (at most 7 between tokens)
  uint32_t pos;    // bytes of the output block filled
};

struct ImplodeState {
  ImplodeReadFn read;
  ImplodeWriteFn write;
  void* context;
  uint32_t type;
  uint32_t dictSize;
  uint32_t dictBits;
  uint32_t base;        // stream position of window[0] (modulo 2^32)
  uint32_t cur;         // window index of the next byte to code
  uint32_t filled;      // bytes of data in the window
  uint32_t nextInsert;  // window index of the next position to enter in the tables
  uint32_t windowSize;  // capacity of the window
  // prev is used as a ring of dictSize entries: a link is needed only while
  // its position is within reach, and a smaller ring keeps the working set
  // in the first-level cache.
  uint32_t ringMask;
  bool inputEnded;      // the piece's input ended (the piece is full or the input ended)
  bool sourceEnded;     // the read callback returned 0: the whole input ended
  uint32_t pieceLeft;   // input bytes the current piece may still take
  BitSink sink;
  uint8_t* window;   // in the area: dictSize bytes behind the cursor and the bytes ahead
  uint16_t* prev;    // in the area: chain links, a ring of dictSize entries indexed by position
  uint16_t* near3;   // fast parser, in the area: latest position per three-byte hash
  Step* steps;       // strong parser, in the area: kChunk + kStrongNice steps
  uint16_t head3[1u << kHash3Bits];  // chain heads: by four bytes (fast) or three (strong)
  uint16_t head2[1u << kHash2Bits];  // latest position per two-byte hash
  uint8_t out[kOutBlock + kPad];
  alignas(8) uint8_t area[];  // the rest of the work buffer, laid out per parser and dictionary
};
// 7 bytes are kept for placing the state on an 8-byte boundary.
constexpr uint32_t kAreaSize = kImplodeWorkSize - 7 - offsetof(ImplodeState, area);

// Entries of the fast parser's three-byte table: as many as the area leaves
// beside the ring and a window that refills every few kilobytes (fewer
// collisions find more of the nearest three-byte repeats).
template <uint32_t kDict>
constexpr uint32_t Near3Entries() {
  return kDict == 1024 ? 8192 : kDict == 2048 ? 6144 : 4096;
}

// Layout of the area: the ring of links, then the fast parser's three-byte
// table, or the strong parser's steps, and the window in what is left.
struct AreaLayout {
  uint32_t near3;   // offset of the three-byte table (fast)
  uint32_t steps;   // offset of the steps (strong)
  uint32_t window;  // offset of the window
  uint32_t windowSize;
};
constexpr AreaLayout FastLayout(uint32_t dict, uint32_t near3Entries) {
  uint32_t near3 = dict * 2;
  uint32_t window = near3 + near3Entries * 2;
  return AreaLayout{near3, 0, window, kAreaSize - window - kPad};
}
constexpr AreaLayout StrongLayout(uint32_t dict) {
  uint32_t steps = (dict * 2 + 7) & ~7u;
  uint32_t window = steps + (kChunk + kStrongNice) * sizeof(Step);
  return AreaLayout{0, steps, window, kAreaSize - window - kPad};
}
static_assert(FastLayout(1024, Near3Entries<1024>()).windowSize >= 1024 + 2 * kLookahead);
static_assert(FastLayout(2048, Near3Entries<2048>()).windowSize >= 2048 + 2 * kLookahead);
static_assert(FastLayout(4096, Near3Entries<4096>()).windowSize >= 4096 + 2 * kLookahead);
static_assert(StrongLayout(4096).windowSize >= kStrongWindow, "the encoder must fit the kit's work size");
static_assert(kAreaSize <= kImplodeWorkSize, "the area must not wrap");

// ---- output -------------------------------------------------------------


void FlushOutput(ImplodeState& s, uint32_t bytes) {
  if (bytes == 0) return;
  s.write(reinterpret_cast<char*>(s.out), &bytes, s.context);
}

// Hands exactly one block to the write callback and returns the new fill:
// the bytes past it and the byte holding the pending bits move to the front.
// Blocks of a fixed size make the blocks depend on the stream's bytes alone,
// so a stream joined from pieces is handed over in the same blocks.
[[gnu::noinline]] uint32_t EmitBlock(ImplodeState& s, uint32_t pos) {
  FlushOutput(s, kOutBlock);
  std::memmove(s.out, s.out + kOutBlock, pos - kOutBlock + 1);
  return pos - kOutBlock;
}

// Appends one token of at most 30 bits (the buffer holds at most 7 pending
// bits between tokens).
[[gnu::always_inline]] inline void PutBits(ImplodeState& s, BitSink& w, uint64_t bits, uint32_t count) {
  w.buffer |= bits << w.count;
  w.count += count;
  Store64(s.out + w.pos, w.buffer);
  w.pos += w.count >> 3;
  w.buffer >>= w.count & ~7u;  // at most 37 bits were pending: the shift stays below 64
  w.count &= 7;
  if (w.pos >= kOutBlock) [[unlikely]] w.pos = EmitBlock(s, w.pos);
}

template <bool kBinary = false>
inline uint32_t LiteralCost(const ImplodeState& s, uint8_t byte) {
  return kBinary || s.type == kImplodeBinary ? 9 : 1u + kAsciiCodes[byte].length;
}

// kBinary: the caller is compiled for binary literals, so the mode need not
// be read for every literal.
template <bool kBinary = false>
[[gnu::always_inline]] inline void PutLiteral(ImplodeState& s, BitSink& w, uint8_t byte) {
  if (kBinary || s.type == kImplodeBinary) {
    PutBits(s, w, static_cast<uint64_t>(byte) << 1, 9);
  } else {
    PutBits(s, w, static_cast<uint64_t>(kAsciiCodes[byte].wire) << 1, 1u + kAsciiCodes[byte].length);
  }
}

// The dictionary size, as a constant when the parser is compiled for one
// (kDict != 0), else from the state.
template <uint32_t kDict>
inline uint32_t DictOf(const ImplodeState& s) {
  return kDict != 0 ? kDict : s.dictSize;
}
template <uint32_t kDict>
inline uint32_t RingMask(const ImplodeState& s) {
  return kDict != 0 ? kDict - 1 : s.ringMask;
}
template <uint32_t kDict>
inline uint32_t DictBitsOf(const ImplodeState& s) {
  return kDict != 0 ? DictionaryBits(kDict) : s.dictBits;
}

template <uint32_t kDict = 0>
inline uint32_t LowBits(const ImplodeState& s, uint32_t length) { return length == 2 ? 2 : DictBitsOf<kDict>(s); }

template <uint32_t kDict = 0>
inline uint32_t MatchCost(const ImplodeState& s, uint32_t length, uint32_t distance) {
  uint32_t low = LowBits<kDict>(s, length);
  return 1u + kLengthFields[length].bits + kDistanceCodes[(distance - 1) >> low].length + low;
}

template <uint32_t kDict = 0>
[[gnu::always_inline]] inline void PutMatch(ImplodeState& s, BitSink& w, uint32_t length, uint32_t distance) {
  const LengthField& lf = kLengthFields[length];
  uint32_t low = LowBits<kDict>(s, length);
  const Code& dc = kDistanceCodes[(distance - 1) >> low];
  uint64_t bits = 1u | (static_cast<uint64_t>(lf.wire) << 1);
  uint32_t count = 1u + lf.bits;
  bits |= static_cast<uint64_t>(dc.wire) << count;
  count += dc.length;
  bits |= static_cast<uint64_t>((distance - 1) & ((1u << low) - 1)) << count;
  PutBits(s, w, bits, count + low);
}

// ---- input and match finding -----------------------------------------------

// Keeps a dictionary of bytes behind the cursor and fills the rest of the window.
void FillWindow(ImplodeState& s) {
  if (s.cur > s.dictSize) {
    uint32_t drop = s.cur - s.dictSize;
    std::memmove(s.window, s.window + drop, s.filled - drop);
    s.base += drop;
    s.cur -= drop;
    s.filled -= drop;
    s.nextInsert -= drop;
  }
  while (!s.inputEnded && s.filled < s.windowSize) {
    uint32_t size = std::min(s.windowSize - s.filled, s.pieceLeft);
    if (size == 0) {
      s.inputEnded = true;  // the piece is full; the input may go on
      break;
    }
    uint32_t got = s.read(reinterpret_cast<char*>(s.window + s.filled), &size, s.context);
    if (got == 0) s.inputEnded = s.sourceEnded = true;
    got = std::min(got, std::min(s.windowSize - s.filled, s.pieceLeft));
    s.filled += got;
    s.pieceLeft -= got;
  }
  // Bytes past the data are read by the hash of the last positions and by
  // wide compares; keep them fixed so the output depends only on the input.
  std::memset(s.window + s.filled, 0, kPad);
}

inline uint32_t Hash4(const uint8_t* p) { return (Load32(p) * 2654435761u) >> (32 - kHash3Bits); }
inline uint32_t Hash3(const uint8_t* p) { return ((Load32(p) & 0xFFFFFF) * 2654435761u) >> (32 - kHash3Bits); }
// The fast parser's three-byte table slot: the hash scaled to the table's
// entries, which need not be a power of two.
template <uint32_t kDict>
inline uint32_t Near3Index(const uint8_t* p) {
  uint32_t h = (Load32(p) & 0xFFFFFF) * 2654435761u;
  return static_cast<uint32_t>((uint64_t{h} * Near3Entries<kDict>()) >> 32);
}
inline uint32_t Hash2(const uint8_t* p) { return ((Load32(p) & 0xFFFF) * 2654435761u) >> (32 - kHash2Bits); }

// The fast parser chains positions by their next four bytes and keeps only
// the latest position of each three-byte hash; the strong parser chains by
// three bytes, since it wants the nearest match of every length.
template <bool kFast>
inline uint32_t ChainHash(const uint8_t* p) {
  return kFast ? Hash4(p) : Hash3(p);
}

template <bool kFast, uint32_t kDict = 0>
inline void InsertUpTo(ImplodeState& s, uint32_t last) {
  uint32_t i = s.nextInsert;
  for (; i <= last; ++i) {
    const uint8_t* p = s.window + i;
    uint16_t pos = static_cast<uint16_t>(s.base + i);
    uint32_t h = ChainHash<kFast>(p);
    s.prev[pos & RingMask<kDict>(s)] = s.head3[h];
    s.head3[h] = pos;
    s.head2[Hash2(p)] = pos;
    if constexpr (kFast) s.near3[Near3Index<kDict>(p)] = pos;
  }
  s.nextInsert = i;
}

inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit) {
    uint64_t diff = Load64(a + n) ^ Load64(b + n);
    if (diff != 0) return std::min(limit, n + (static_cast<uint32_t>(std::countr_zero(diff)) >> 3));
    n += 8;
  }
  return limit;
}

// The farthest back a match at window index p may reach.
template <uint32_t kDict = 0>
inline uint32_t MaxDistance(const ImplodeState& s, uint32_t p) {
  uint32_t pos = s.base + p;
  return pos < DictOf<kDict>(s) ? pos : DictOf<kDict>(s);
}

// The nearest length-2 match at p, or 0; `latest` is head2's entry for p.
template <uint32_t kDict = 0>
inline uint32_t Len2Distance(const ImplodeState& s, uint32_t p, uint16_t latest) {
  uint32_t d = static_cast<uint16_t>(s.base + p - latest);
  uint32_t limit = std::min(MaxDistance<kDict>(s, p), kMaxLen2Distance);
  const uint8_t* q = s.window + p;
  if (d - 1 >= limit) return 0;
  return q[0] == q[-static_cast<int32_t>(d)] && q[1] == q[1 - static_cast<int32_t>(d)] ? d : 0;
}

// The match at distance d3 (the fast parser's latest three-byte entry for
// p), or none when its first three bytes differ; d3 must be within reach.
inline Match Near3Match(const ImplodeState& s, uint32_t p, uint32_t maxLength, uint32_t d3) {
  const uint8_t* q = s.window + p;
  if (maxLength < 3 || ((Load32(q) ^ Load32(q - d3)) & 0xFFFFFF) != 0) return Match{0, 0};
  return Match{CommonLength(q, q - d3, maxLength), d3};
}

// The light search: the latest three- and two-byte entries for p, both
// read and compared before either result is branched on (at a distance held
// inside the window, the reach is tested after). In data without repeats
// each outcome is close to a coin toss, so one branch on the combined result
// costs fewer mispredictions than a branch per test.
template <uint32_t kDict>
inline Match NearestMatch(const ImplodeState& s, uint32_t p, uint32_t maxLength, uint16_t latest3,
                          uint16_t latest2) {
  const uint8_t* q = s.window + p;
  uint32_t pos = s.base + p;
  uint32_t reach = MaxDistance<kDict>(s, p);
  uint32_t d3 = static_cast<uint16_t>(pos - latest3);
  uint32_t d2 = static_cast<uint16_t>(pos - latest2);
  uint32_t v = Load32(q);
  bool ok3 = ((v ^ Load32(q - std::min(d3, p))) & 0xFFFFFF) == 0 && d3 - 1 < reach && maxLength >= 3;
  bool ok2 = ((v ^ Load32(q - std::min(d2, p))) & 0xFFFF) == 0 && d2 - 1 < std::min(reach, kMaxLen2Distance) &&
             maxLength >= 2;
  if (ok3) return Match{CommonLength(q, q - d3, maxLength), d3};
  return Match{ok2 ? 2u : 0u, d2};
}

// Walks a chain nearest first for the matches at p (which must not be in
// the tables yet): p's own chain, or (fast parser, keyAt > 0) the chain of
// the four bytes at p + keyAt, which every match longer than `atLeast` holds
// too. Calls found(length, distance) for every candidate longer than all
// before it (and longer than the chain's key and than `atLeast`); stops after
// `depth` candidates or at a match of `nice` bytes.
template <bool kFast, uint32_t kDict, typename Found>
inline void WalkChain(const ImplodeState& s, uint32_t p, uint16_t cand, uint32_t maxLength, uint32_t depth,
                      uint32_t nice, Found&& found, uint32_t atLeast = 0, uint32_t keyAt = 0) {
  uint32_t best = std::max(kFast ? 3u : 2u, atLeast);
  if (maxLength <= best) return;
  const uint8_t* here = s.window + p;
  uint32_t pos = s.base + p + keyAt;
  uint32_t limit = MaxDistance<kDict>(s, p);
  // Where the fast parser compares four bytes first: those ending at byte
  // `best`, unless they are the chain's own key, which every candidate has
  // (then the first four).
  auto compareAt = [keyAt](uint32_t b) { return b - 3 == keyAt && keyAt != 0 ? 0 : b - 3; };
  uint32_t at = compareAt(best);
  uint32_t last = 0;
  const uint32_t stop = std::min(nice, maxLength);
  while (depth-- != 0) {
    uint32_t d = static_cast<uint16_t>(pos - cand);
    if (d - last - 1 >= limit - last) break;  // end of chain, or a link overwritten since
    const uint8_t* there = here - d;
    // A longer match must agree up to byte `best`; the bytes ending there are
    // compared at once (four for the fast parser, whose best is at least 3,
    // else three), which also rejects most hash aliases before the full
    // compare.
    bool maybe = kFast ? Load32(there + at) == Load32(here + at)
                       : ((Load32(there + best - 2) ^ Load32(here + best - 2)) & 0xFFFFFF) == 0;
    if (maybe) {
      uint32_t len = CommonLength(here, there, maxLength);
      if (len > best) {
        best = len;
        at = compareAt(best);
        found(len, d);
        if (len >= stop) break;
      }
    }
    last = d;
    cand = s.prev[cand & RingMask<kDict>(s)];
  }
}

// Fast parser: the best match at p, which is then entered in the tables
// (p must be the next position to enter); each hash is computed once.
// kLight asks only the nearest three- and two-byte tables, bytes compared
// first: the search for data that has shown no repeats for a while.
template <uint32_t kDict, bool kLight = false>
[[gnu::always_inline]] inline Match FindMatchAndInsert(ImplodeState& s, uint32_t p, uint32_t maxLength,
                                                       uint32_t depth, uint32_t nice) {
  const uint8_t* here = s.window + p;
  uint32_t h4 = Hash4(here), h3 = Near3Index<kDict>(here), h2 = Hash2(here);
  Match m{0, 0};
  if constexpr (kLight) {
    m = NearestMatch<kDict>(s, p, maxLength, s.near3[h3], s.head2[h2]);
  } else {
    // Every match of three bytes or more starts with p's three bytes, so the
    // latest position with their hash is at least as near as any of them:
    // when that is out of reach, neither the chain nor the three-byte table
    // holds a match, and the chain is not walked. (A chain head within reach
    // is then a hash alias of the four bytes.) This costs no match at all.
    uint32_t d3 = static_cast<uint16_t>(s.base + p - s.near3[h3]);
    if (d3 - 1 < MaxDistance<kDict>(s, p)) {
      WalkChain<true, kDict>(
          s, p, s.head3[h4], maxLength, depth, nice, [&](uint32_t len, uint32_t d) { m = Match{len, d}; });
      if (m.length == 0) m = Near3Match(s, p, maxLength, d3);
    }
    if (m.length == 0 && maxLength >= 2) {
      uint32_t d = Len2Distance<kDict>(s, p, s.head2[h2]);
      if (d != 0) m = Match{2, d};
    }
  }
  uint16_t pos = static_cast<uint16_t>(s.base + p);
  s.prev[pos & RingMask<kDict>(s)] = s.head3[h4];
  s.head3[h4] = pos;
  s.head2[h2] = pos;
  s.near3[h3] = pos;
  s.nextInsert = p + 1;
  return m;
}

// The look one byte ahead after a match of `length` bytes (5 or more) at
// cur: the longest match at cur + 1 of at least `length` bytes, or none;
// cur + 1 is not entered in the tables. Such a match also holds the four
// bytes that end at cur + length, the byte where the match at cur stopped,
// so the chain of those four bytes is walked rather than the chain of
// cur + 1: it holds few of the positions that merely continue the match at
// cur, and reaches the real candidates within a few steps. Its positions are
// all entered already (they lie at least length - 3 bytes back).
template <uint32_t kDict>
inline Match LongerNextMatch(const ImplodeState& s, uint32_t cur, uint32_t length, uint32_t maxLength,
                             uint32_t depth) {
  Match m{0, 0};
  const uint32_t keyAt = length - 4;  // from cur + 1 to the four bytes that end at cur + length
  WalkChain<true, kDict>(
      s, cur + 1, s.head3[Hash4(s.window + cur + 1 + keyAt)], maxLength, depth, kMaxMatch,
      [&](uint32_t len, uint32_t d) { m = Match{len, d}; }, length - 1, keyAt);
  return m;
}

// ---- parsers --------------------------------------------------------------

// Chain candidates looked at per search; a 1024-byte dictionary's chains are
// shorter and reach the reference encoder's size with fewer.
constexpr uint32_t kFastDepth1024 = 48;
constexpr uint32_t kFastDepth = 96;
constexpr uint32_t kFastNice = 128;   // a match this long ends the search
constexpr uint32_t kFastLazy = 64;    // matches this long are taken without looking one byte further
// Chain candidates the look one byte ahead walks after a match of 2 to 4
// bytes: the nearest few hold nearly all the longer matches that make a
// literal worth sending first, and the look is made after most matches, so
// its walk is a large share of the time.
constexpr uint32_t kFastLazyDepth1024 = 8;
constexpr uint32_t kFastLazyDepth = 20;
// Candidates of the end's chain (LongerNextMatch) walked after longer matches.
constexpr uint32_t kFastEndDepth1024 = 2;
constexpr uint32_t kFastEndDepth = 8;
// Matches from this length on are weighed against the longer matches one
// byte further only.
constexpr uint32_t kFastLongFrom = 5;
// Bits per byte (in tenths) that the bytes a match leaves uncovered are
// expected to cost, when the match here is weighed against a literal and the
// match at the next byte.
constexpr int kUncoveredCost = 60;

// True when a literal and then `next` (at the next byte) is expected to cost
// fewer bits than `here`, counting the bytes the two choices cover.
template <uint32_t kDict>
inline bool NextIsBetter(const ImplodeState& s, Match here, Match next) {
  if (next.length < 2) return false;
  int keep = 10 * static_cast<int>(MatchCost<kDict>(s, here.length, here.distance)) +
             (1 + static_cast<int>(next.length) - static_cast<int>(here.length)) * kUncoveredCost;
  int shift = 10 * (9 + static_cast<int>(MatchCost<kDict>(s, next.length, next.distance)));
  return shift < keep;
}

// After this many positions in a row without a match the search asks only
// the nearest three- and two-byte tables (a light search), until a match is
// found again: in data without repeats (packed files) the chain walk finds
// almost nothing, and it is most of the cost of a position there.
constexpr uint32_t kLightAfter = 16;

// The light searches of a run without repeats (ParseFast), made as
// FindMatchAndInsert<kDict, true> makes them, from cur up to end: each
// position is entered in the tables and sent as a literal until one names a
// match, which goes to `found` with cur at it (true); false when end is
// reached. A function of its own with the state's fields in locals, so that
// its loop keeps them in registers: in the parser's loop they are shared
// with everything else, and the bit writer's byte stores would have them
// reloaded after every literal.
template <uint32_t kDict, bool kBinary>
[[gnu::noinline]] bool LightRun(ImplodeState& s, uint32_t& cur, uint32_t end, uint32_t filled, Match& found) {
  const uint8_t* const window = s.window;
  uint16_t* const prev = s.prev;
  uint16_t* const near3 = s.near3;
  uint16_t* const head3 = s.head3;
  uint16_t* const head2 = s.head2;
  const uint32_t base = s.base;
  BitSink w = s.sink;
  for (uint32_t p = cur; p < end; ++p) {
    const uint8_t* const q = window + p;
    const uint32_t h4 = Hash4(q), h3 = Near3Index<kDict>(q), h2 = Hash2(q);
    const uint32_t maxLength = std::min(filled - p, kMaxMatch);
    // NearestMatch, on the locals.
    const uint32_t pos = base + p;
    const uint32_t reach = pos < kDict ? pos : kDict;
    const uint32_t d3 = static_cast<uint16_t>(pos - near3[h3]);
    const uint32_t d2 = static_cast<uint16_t>(pos - head2[h2]);
    const uint32_t v = Load32(q);
    const bool ok3 = ((v ^ Load32(q - std::min(d3, p))) & 0xFFFFFF) == 0 && d3 - 1 < reach && maxLength >= 3;
    const bool ok2 = ((v ^ Load32(q - std::min(d2, p))) & 0xFFFF) == 0 &&
                     d2 - 1 < std::min(reach, kMaxLen2Distance) && maxLength >= 2;
    const uint16_t pos16 = static_cast<uint16_t>(pos);
    prev[pos16 & (kDict - 1)] = head3[h4];
    head3[h4] = pos16;
    head2[h2] = pos16;
    near3[h3] = pos16;
    if (ok3 || ok2) [[unlikely]] {
      found = ok3 ? Match{CommonLength(q, q - d3, maxLength), d3} : Match{2u, d2};
      s.nextInsert = p + 1;
      s.sink = w;
      cur = p;
      return true;
    }
    PutLiteral<kBinary>(s, w, *q);
  }
  s.nextInsert = end;
  s.sink = w;
  cur = end;
  return false;
}

// Compiled once per dictionary size, so that the ring mask, the reach and
// the distance's low bits are constants, and once more for binary literals.
template <uint32_t kDict, bool kBinary>
void ParseFast(ImplodeState& s) {
  const uint32_t depth = kDict == 1024 ? kFastDepth1024 : kFastDepth;
  const uint32_t lazyDepth = kDict == 1024 ? kFastLazyDepth1024 : kFastLazyDepth;
  const uint32_t endDepth = kDict == 1024 ? kFastEndDepth1024 : kFastEndDepth;
  // The cursor, the fill and the bit writer live in locals for the loop and
  // go back to the state only around a refill of the window.
  BitSink w = s.sink;
  uint32_t cur = s.cur;
  uint32_t filled = s.filled;
  uint32_t misses = 0;  // positions since the last match
  Match m{0, 0};
  bool pending = false;  // m is the match at cur, found by the look one byte ahead
  for (;;) {
    if (filled - cur < kLookahead && !s.inputEnded) [[unlikely]] {
      s.cur = cur;
      FillWindow(s);
      cur = s.cur;
      filled = s.filled;
    }
    if (cur >= filled) break;
    const uint8_t* window = s.window;
    uint32_t avail = filled - cur;
    if (!pending) {
      m = misses > kLightAfter ? FindMatchAndInsert<kDict, true>(s, cur, std::min(avail, kMaxMatch), 0, kFastNice)
                               : FindMatchAndInsert<kDict>(s, cur, std::min(avail, kMaxMatch), depth, kFastNice);
    }
    pending = false;
    if (m.length >= 2 && m.length < kFastLazy && avail > m.length) {
      // A literal and a next match shorter than m never weigh less than m:
      // two distance codes differ by at most 6 bits and neighbouring length
      // fields by little, less than the 9 bits NextIsBetter counts for the
      // literal plus the byte left uncovered. So after a match of 5 or more
      // bytes only next matches of at least its length are looked for.
      const uint32_t nextMax = std::min(avail - 1, kMaxMatch);
      Match next = m.length >= kFastLongFrom
                       ? LongerNextMatch<kDict>(s, cur, m.length, nextMax, endDepth)
                       : FindMatchAndInsert<kDict>(s, cur + 1, nextMax, lazyDepth, kFastNice);
      if (NextIsBetter<kDict>(s, m, next)) {
        InsertUpTo<true, kDict>(s, cur + 1);  // enters cur + 1 after LongerNextMatch (else a no-op)
        PutLiteral<kBinary>(s, w, window[cur]);
        ++cur;
        m = next;
        pending = true;
        continue;
      }
    }
    if (m.length >= 2) {
      PutMatch<kDict>(s, w, m.length, m.distance);
      InsertUpTo<true, kDict>(s, cur + m.length - 1);
      cur += m.length;
      misses = 0;
    } else {
      PutLiteral<kBinary>(s, w, window[cur]);
      ++cur;
      if (++misses > kLightAfter) {
        // A run without repeats: light searches in a loop of their own, up
        // to the next refill, until one names a match; that match then goes
        // through the look one byte ahead like any other.
        const uint32_t end = s.inputEnded ? filled : filled - kLookahead + 1;
        if (cur < end) {
          s.sink = w;
          if (LightRun<kDict, kBinary>(s, cur, end, filled, m)) pending = true;
          w = s.sink;
        }
      }
    }
  }
  s.cur = cur;
  s.sink = w;
}

constexpr uint32_t kStrongDepth = 24;
constexpr uint32_t kNoCost = 0xFFFFFFFF;

// The part of a match's step that depends on its length alone (the length
// field's bits and the length), for the lengths 3 to kStrongNice - 1; the
// distance sets the rest. Lengths 0 to 2 get a cost above any real one, so
// that relaxing them leaves a step as it is or as one that the literal from
// the position before replaces before it is read.
constexpr uint32_t kNeverCost = 0xF0000000;
static_assert(uint64_t{kChunk} * 64 < kNeverCost, "a block's costs stay far below the never-cost");
constexpr std::array<Step, kStrongNice> BuildLengthSteps() {
  std::array<Step, kStrongNice> steps{};
  for (uint32_t len = 0; len < 3; ++len) steps[len] = MakeStep(kNeverCost, 0, 0);
  for (uint32_t len = 3; len < kStrongNice; ++len) steps[len] = MakeStep(kLengthFields[len].bits, len, 0);
  return steps;
}
constexpr std::array<Step, kStrongNice> kLengthSteps = BuildLengthSteps();

// Emits the cheapest path to steps[end], found by walking back from it.
template <uint32_t kDict, bool kBinary>
void EmitPath(ImplodeState& s, uint32_t start, uint32_t end) {
  // Turn the back links into forward ones in place: afterwards steps[i] of
  // each position i on the path holds the token that starts there.
  Step* steps = s.steps;
  uint32_t i = end;
  Step carry = steps[end];
  while (i > 0) {
    uint32_t from = i - StepLength(carry);
    Step next = steps[from];
    steps[from] = carry;
    carry = next;
    i = from;
  }
  BitSink w = s.sink;
  for (i = 0; i < end;) {
    Step t = steps[i];
    if (StepLength(t) == 1) {
      PutLiteral<kBinary>(s, w, s.window[start + i]);
    } else {
      PutMatch<kDict>(s, w, StepLength(t), StepDistance(t));
    }
    i += StepLength(t);
  }
  s.sink = w;
}

// Compiled once per dictionary size and literal mode, like the fast parser.
template <uint32_t kDict, bool kBinary>
void ParseStrong(ImplodeState& s) {
  Step* const steps = s.steps;
  constexpr uint32_t kBits = DictionaryBits(kDict);
  for (;;) {
    if (!s.inputEnded && s.filled - s.cur < kChunk + kLookahead) FillWindow(s);
    if (s.cur >= s.filled) break;
    uint32_t start = s.cur;
    uint32_t avail = s.filled - start;
    uint32_t n = std::min(avail, kChunk);
    // A position relaxes at most kStrongNice - 1 steps ahead: a match of
    // kStrongNice bytes or more ends the block there, so whatever it would
    // set is never read. So the steps are set up that far ahead, one more
    // per position, and never need a test of how far they reach (a block
    // that ends early at a long match costs nothing for the rest either).
    steps[0] = 0;
    std::fill(steps + 1, steps + kStrongNice - 1, MakeStep(kNoCost, 0, 0));
    Match longMatch{0, 0};
    uint32_t end = n;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t p = start + i;
      uint32_t base = StepCost(steps[i]);
      steps[i + kStrongNice - 1] = MakeStep(kNoCost, 0, 0);
      steps[i + 1] = std::min(steps[i + 1], MakeStep(base + LiteralCost<kBinary>(s, s.window[p]), 1, 0));

      uint32_t maxLength = std::min(avail - i, kMaxMatch);
      uint32_t reach = std::min(maxLength, n - i);  // lengths that end inside this block
      uint32_t done = 1;                            // longest length relaxed so far
      // Every length up to `upTo` not yet reached goes with distance d, the
      // nearest (so cheapest) one found for it. Branch-free: the packed
      // steps compare as the costs do. (The GNU attribute in this place
      // makes the call inline; [[gnu::always_inline]] here would apply to
      // the lambda's type and be ignored.)
      auto relax = [&](uint32_t upTo, uint32_t d) __attribute__((always_inline)) {
        uint32_t last = std::min(std::min(upTo, reach), kStrongNice - 1);
        if (done < 2 && last >= 2 && d <= kMaxLen2Distance) {
          steps[i + 2] = std::min(steps[i + 2], MakeStep(base + MatchCost<kDict>(s, 2, d), 2, d));
        }
        const Step head = MakeStep(base + 1 + kDistanceCodes[(d - 1) >> kBits].length + kBits, 0, d);
        // Four lengths at a time, from the longest down: the group that
        // reaches below the first new length relaxes lengths a nearer match
        // already set, or 0 to 2, whose steps never win. That changes
        // nothing, and a loop of one or two rounds predicts far better than
        // one of any count.
        if (last >= 3) {
          const uint32_t first = std::max(done + 1, 3u);
          for (uint32_t len = last;; len -= 4) {
            steps[i + len] = std::min(steps[i + len], kLengthSteps[len] + head);
            steps[i + len - 1] = std::min(steps[i + len - 1], kLengthSteps[len - 1] + head);
            steps[i + len - 2] = std::min(steps[i + len - 2], kLengthSteps[len - 2] + head);
            steps[i + len - 3] = std::min(steps[i + len - 3], kLengthSteps[len - 3] + head);
            if (len < first + 4) break;
          }
        }
        done = std::max(done, upTo);
      };
      const uint32_t h3 = Hash3(s.window + p), h2 = Hash2(s.window + p);
      if (maxLength >= 2) {
        if (uint32_t d2 = Len2Distance<kDict>(s, p, s.head2[h2]); d2 != 0) relax(2, d2);
      }
      WalkChain<false, kDict>(s, p, s.head3[h3], maxLength, kStrongDepth, kStrongNice, [&](uint32_t len, uint32_t d) {
        if (len >= kStrongNice) longMatch = Match{len, d};
        relax(len, d);
      });
      uint16_t pos = static_cast<uint16_t>(s.base + p);  // enter p (the next position) in the tables
      s.prev[pos & RingMask<kDict>(s)] = s.head3[h3];
      s.head3[h3] = pos;
      s.head2[h2] = pos;
      s.nextInsert = p + 1;
      if (longMatch.length != 0) {
        end = i;
        break;
      }
    }
    EmitPath<kDict, kBinary>(s, start, end);
    s.cur = start + end;
    if (longMatch.length != 0) {
      PutMatch<kDict>(s, s.sink, longMatch.length, longMatch.distance);
      InsertUpTo<false, kDict>(s, s.cur + longMatch.length - 1);
      s.cur += longMatch.length;
    }
  }
}

// Sets up the state in the work buffer for one stream or piece: no input yet,
// the bit writer at the start of the output block.
ImplodeState* StartState(char* workBuffer, ImplodeReadFn read, ImplodeWriteFn write, void* context, uint32_t type,
                         uint32_t dictSize, uint32_t dictBits, ImplodeEffort effort) {
  auto* raw = reinterpret_cast<uint8_t*>(workBuffer);
  std::size_t shift = (8 - reinterpret_cast<uintptr_t>(raw) % 8) % 8;
  auto* s = reinterpret_cast<ImplodeState*>(raw + shift);
  std::memset(s, 0, offsetof(ImplodeState, out));
  s->read = read;
  s->write = write;
  s->context = context;
  s->type = type;
  s->dictSize = dictSize;
  s->dictBits = dictBits;
  s->ringMask = dictSize - 1;
  AreaLayout layout = effort == ImplodeEffort::kStrong ? StrongLayout(s->dictSize)
                      : s->dictSize == 1024              ? FastLayout(1024, Near3Entries<1024>())
                      : s->dictSize == 2048              ? FastLayout(2048, Near3Entries<2048>())
                                                         : FastLayout(4096, Near3Entries<4096>());
  s->prev = reinterpret_cast<uint16_t*>(s->area);
  s->near3 = reinterpret_cast<uint16_t*>(s->area + layout.near3);
  s->steps = reinterpret_cast<Step*>(s->area + layout.steps);
  s->window = s->area + layout.window;
  s->windowSize = layout.windowSize;
  s->sink = BitSink{0, 0, 0};
  return s;
}

// Starts a piece of the input: the tables empty (position 0), the window
// holding `history` (the last bytes before the piece, at most a dictionary)
// and the first bytes of the piece, and the history's positions entered in
// the tables. A piece is parsed the same whether it follows its history in
// one run or starts a run of its own, so a stream imploded piece by piece on
// several threads and joined is the stream of one thread.
void BeginPiece(ImplodeState& s, const uint8_t* history, uint32_t historySize, ImplodeEffort effort) {
  std::memset(s.head3, 0, sizeof s.head3);
  std::memset(s.head2, 0, sizeof s.head2);
  std::memset(s.prev, 0, s.dictSize * sizeof(uint16_t));
  if (effort != ImplodeEffort::kStrong) std::memset(s.near3, 0, s.window - reinterpret_cast<uint8_t*>(s.near3));
  if (historySize != 0) std::memmove(s.window, history, historySize);
  s.base = 0;
  s.cur = s.filled = historySize;
  s.nextInsert = 0;
  s.inputEnded = false;
  s.pieceLeft = kImplodePieceSize;
  FillWindow(s);
  if (historySize == 0) return;
  if (effort == ImplodeEffort::kStrong) InsertUpTo<false>(s, historySize - 1);
  else InsertUpTo<true>(s, historySize - 1);
}

// Parses the current piece to its end.
void ParsePiece(ImplodeState& s, ImplodeEffort effort) {
  const bool binary = s.type == kImplodeBinary;
  if (effort == ImplodeEffort::kStrong) {
    switch (s.dictSize) {
      case 1024: binary ? ParseStrong<1024, true>(s) : ParseStrong<1024, false>(s); break;
      case 2048: binary ? ParseStrong<2048, true>(s) : ParseStrong<2048, false>(s); break;
      default: binary ? ParseStrong<4096, true>(s) : ParseStrong<4096, false>(s); break;
    }
  } else {
    switch (s.dictSize) {
      case 1024: binary ? ParseFast<1024, true>(s) : ParseFast<1024, false>(s); break;
      case 2048: binary ? ParseFast<2048, true>(s) : ParseFast<2048, false>(s); break;
      default: binary ? ParseFast<4096, true>(s) : ParseFast<4096, false>(s); break;
    }
  }
}

// The piece encoder's input and output in memory.
struct PieceIo {
  const uint8_t* data;
  uint32_t left;
  ImplodeBits* out;
};

uint32_t PieceRead(char* buffer, uint32_t* size, void* context) {
  auto& io = *static_cast<PieceIo*>(context);
  const uint32_t n = std::min(*size, io.left);
  std::memcpy(buffer, io.data, n);
  io.data += n;
  io.left -= n;
  return n;
}

void PieceWrite(char* buffer, uint32_t* size, void* context) {
  auto& bytes = static_cast<PieceIo*>(context)->out->bytes;
  bytes.insert(bytes.end(), buffer, buffer + *size);
}

}  // namespace

uint32_t implode(ImplodeReadFn read, ImplodeWriteFn write, char* workBuffer, void* context, uint32_t* type,
                 uint32_t* dictionarySize, ImplodeEffort effort) {
  if (read == nullptr || write == nullptr || workBuffer == nullptr || type == nullptr ||
      dictionarySize == nullptr) {
    return kImplodeBadArgument;
  }
  uint32_t dictBits = DictionaryBits(*dictionarySize);
  if (dictBits == 0) return kImplodeBadDictionary;
  if (*type != kImplodeBinary && *type != kImplodeAscii) return kImplodeBadMode;

  ImplodeState* s = StartState(workBuffer, read, write, context, *type, *dictionarySize, dictBits, effort);
  s->out[0] = static_cast<uint8_t>(*type);
  s->out[1] = static_cast<uint8_t>(dictBits);
  s->sink.pos = 2;
  // Piece after piece, each after the last dictionary of the one before; the
  // bit writer runs on over the joins.
  BeginPiece(*s, nullptr, 0, effort);
  for (;;) {
    ParsePiece(*s, effort);
    if (s->sourceEnded) break;
    const uint32_t history = std::min(s->dictSize, s->cur);
    BeginPiece(*s, s->window + s->cur - history, history, effort);
  }
  PutBits(*s, s->sink, kImplodeEndCode, kImplodeEndCodeBits);
  // The last, zero-padded byte was already stored by PutBits.
  FlushOutput(*s, s->sink.pos + (s->sink.count != 0 ? 1 : 0));
  return kImplodeOk;
}

uint32_t ImplodePiece(const uint8_t* history, uint32_t historySize, const uint8_t* data, uint32_t size,
                      uint32_t type, uint32_t dictionarySize, ImplodeEffort effort, char* workBuffer,
                      ImplodeBits& out) {
  out.bytes.clear();
  out.bits = 0;
  const uint32_t dictBits = DictionaryBits(dictionarySize);
  if (dictBits == 0) return kImplodeBadDictionary;
  if (type != kImplodeBinary && type != kImplodeAscii) return kImplodeBadMode;
  if (workBuffer == nullptr || (data == nullptr && size != 0) || (history == nullptr && historySize != 0) ||
      size > kImplodePieceSize || historySize > dictionarySize) {
    return kImplodeBadArgument;
  }
  PieceIo io{data, size, &out};
  ImplodeState* s = StartState(workBuffer, PieceRead, PieceWrite, &io, type, dictionarySize, dictBits, effort);
  BeginPiece(*s, history, historySize, effort);
  ParsePiece(*s, effort);
  FlushOutput(*s, s->sink.pos + (s->sink.count != 0 ? 1 : 0));
  out.bits = static_cast<uint64_t>(out.bytes.size()) * 8 - (s->sink.count != 0 ? 8 - s->sink.count : 0);
  return kImplodeOk;
}

}  // namespace tavo32
