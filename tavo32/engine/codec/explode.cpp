// The imploded-stream decoder.
//
// A 64-bit bit buffer is refilled with one unaligned load whenever enough
// input bytes are buffered, which leaves 56 or more bits: enough for any
// token (at most 30 bits in binary mode, 14 in ASCII mode) or for six binary
// literals. Near the end of an input block the buffer is refilled byte by
// byte and every token is checked against the bits really present. Lengths
// and distances are decoded by single table lookups; matches are copied in
// 16- or 8-byte chunks.
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "tavo32/implode.h"
#include "tavo32/implode_format.h"

namespace tavo32 {
namespace {

using namespace implode_format;

static_assert(std::endian::native == std::endian::little, "the bit reader loads words little-endian");

constexpr uint32_t kHistory = 4096;          // the largest dictionary
constexpr uint32_t kInSize = 2048;           // input block asked of the read callback
// Room behind the flush mark for what one loop pass may write: a group of
// eight stored literal bytes (at most five of them counted before a match),
// the match and a wide copy's overrun.
constexpr uint32_t kSlack = 8 + kMaxMatch + 32;
// Input the fast path needs: two word refills of up to 7 bytes each, the
// second one loading 8.
constexpr uint32_t kFastInput = 16;

// Everything the decoder keeps, laid out in the caller's work buffer.
struct ExplodeState {
  ImplodeReadFn read;
  ImplodeWriteFn write;
  void* context;
  uint64_t bitBuffer;    // unread stream bits, next bit in bit 0
  uint32_t bitCount;     // valid bits in bitBuffer
  uint32_t inPos;        // next unread byte of in
  uint32_t inEnd;        // bytes in in
  uint32_t outPos;       // bytes in out (history and not yet written)
  uint32_t outFlushed;   // bytes of out already handed to the write callback
  bool inputEnded;       // the read callback returned 0
  uint8_t* out;          // the output block, after this state in the work buffer
  uint8_t in[kInSize + 8];
};

// 7 bytes are kept for placing the state on an 8-byte boundary.
constexpr uint32_t kOutSize = kExplodeWorkSize - 7 - sizeof(ExplodeState);
constexpr uint32_t kFlushAt = kOutSize - kSlack;
static_assert(kFlushAt > kHistory + 4096, "the output block must hold the history and a block");

uint32_t ReadInput(ExplodeState& s) {
  if (s.inputEnded) return 0;
  uint32_t size = kInSize;
  uint32_t got = s.read(reinterpret_cast<char*>(s.in), &size, s.context);
  if (got > kInSize) got = kInSize;  // a callback that claims more than it was asked for
  if (got == 0) s.inputEnded = true;
  s.inPos = 0;
  s.inEnd = got;
  return got;
}

// Tops the bit buffer up to at least 57 bits, or to what the input still has.
inline void Refill(ExplodeState& s) {
  if (s.inEnd - s.inPos >= 8) {
    s.bitBuffer |= Load64(s.in + s.inPos) << s.bitCount;
    s.inPos += (63 - s.bitCount) >> 3;
    s.bitCount |= 56;
    return;
  }
  while (s.bitCount <= 56) {
    if (s.inPos == s.inEnd && ReadInput(s) == 0) return;
    s.bitBuffer |= static_cast<uint64_t>(s.in[s.inPos++]) << s.bitCount;
    s.bitCount += 8;
  }
}

void Flush(ExplodeState& s) {
  uint32_t n = s.outPos - s.outFlushed;
  if (n != 0) s.write(reinterpret_cast<char*>(s.out + s.outFlushed), &n, s.context);
  s.outFlushed = s.outPos;
}

// Hands the new bytes over and keeps the last `history` bytes for matches.
void FlushAndSlide(ExplodeState& s, uint32_t history) {
  Flush(s);
  if (s.outPos > history) {
    std::memmove(s.out, s.out + s.outPos - history, history);
    s.outPos = history;
    s.outFlushed = history;
  }
}

// ASCII-mode literal: canonical decode one bit at a time (the longest code
// is 13 bits; ASCII streams are only ever read, never written by us).
struct AsciiDecoder {
  uint16_t count[16];
  uint8_t symbols[256];
};
constexpr AsciiDecoder BuildAsciiDecoder() {
  AsciiDecoder d{};
  uint32_t n = 0;
  for (uint32_t len = 1; len < 16; ++len) {
    for (uint32_t sym = 0; sym < 256; ++sym) {
      if (kAsciiLengths[sym] == len) {
        ++d.count[len];
        d.symbols[n++] = static_cast<uint8_t>(sym);
      }
    }
  }
  return d;
}
constexpr AsciiDecoder kAsciiDecoder = BuildAsciiDecoder();

inline uint32_t DecodeAscii(uint64_t bits, uint32_t& used) {
  int32_t code = 0, first = 0, index = 0;
  for (uint32_t len = 1; len < 16; ++len) {
    code |= static_cast<int32_t>(((bits >> (len - 1)) & 1) ^ 1);
    int32_t count = kAsciiDecoder.count[len];
    if (code - first < count) {
      used = len;
      return kAsciiDecoder.symbols[index + code - first];
    }
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  used = 64;  // cannot happen: the code is complete
  return 0;
}

inline void Copy16(uint8_t* dst, const uint8_t* src) {
  uint8_t chunk[16];
  std::memcpy(chunk, src, sizeof chunk);
  std::memcpy(dst, chunk, sizeof chunk);
}

// For a period (distance) below 8: the smallest multiple of it that is at
// least 8.
inline constexpr uint8_t kPeriodStep[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// Copies a match of `length` bytes from `distance` bytes back. A chunk no
// wider than the distance reads only bytes written before it, so 16- and
// 8-byte chunks give the same bytes as a byte-wise copy of an overlapping
// match. The last chunk may run up to 15 bytes past the match (kSlack leaves
// room).
inline void CopyMatch(uint8_t* dst, uint32_t distance, uint32_t length) {
  const uint8_t* src = dst - distance;
  if (distance >= 16) {
    Copy16(dst, src);
    for (uint32_t i = 16; i < length; i += 16) Copy16(dst + i, src + i);
  } else if (distance >= 8) {
    Store64(dst, Load64(src));
    Store64(dst + 8, Load64(src + 8));
    for (uint32_t i = 16; i < length; i += 8) Store64(dst + i, Load64(src + i));
  } else {
    // A period below 8: the first 8 bytes one at a time, then 8-byte chunks
    // from a whole number of periods back, at least 8 bytes.
    for (uint32_t i = 0; i < 8; ++i) dst[i] = src[i];
    const uint32_t step = kPeriodStep[distance];
    for (uint32_t i = 8; i < length; i += 8) Store64(dst + i, Load64(dst + i - step));
  }
}

// The flag bits of six 9-bit binary literal slots.
constexpr uint64_t kSlotFlags = 1ull | 1ull << 9 | 1ull << 18 | 1ull << 27 | 1ull << 36 | 1ull << 45;

// The bytes of the six literal slots (bits 9k + 1 to 9k + 8) packed into
// bytes 0 to 5: the odd slots move down one bit beside the even ones, then
// the three 16-bit pairs close up.
constexpr uint64_t LiteralBytes(uint64_t bits) {
  const uint64_t x = bits >> 1;
  const uint64_t pairs = (x & (0xFFull | 0xFFull << 18 | 0xFFull << 36)) |
                         ((x >> 1) & (0xFFull << 8 | 0xFFull << 26 | 0xFFull << 44));
  return (pairs & 0xFFFF) | ((pairs >> 2) & 0xFFFFull << 16) | ((pairs >> 4) & 0xFFFFull << 32);
}
// The same, slot by slot, over a spread of bit patterns.
constexpr bool LiteralBytesAgree() {
  uint64_t v = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < 2000; ++i, v = v * 6364136223846793005ull + 1442695040888963407ull) {
    uint64_t slotBySlot = 0;
    for (uint32_t k = 0; k < 6; ++k) slotBySlot |= ((v >> (9 * k + 1)) & 0xFF) << (8 * k);
    if (LiteralBytes(v) != slotBySlot || LiteralBytes(~v) != (~slotBySlot & 0xFFFFFFFFFFFFull)) return false;
  }
  return true;
}
static_assert(LiteralBytesAgree());
// taken / 9 as taken * 57 >> 9, for every whole number of slots.
constexpr bool SlotCountAgrees() {
  for (uint32_t k = 0; k <= 6; ++k) {
    if ((9 * k * 57 >> 9) != k) return false;
  }
  return true;
}
static_assert(SlotCountAgrees());

// A match's flag and length field in one lookup of the 7 bits after the
// flag: bits taken by both (0-4), the shift to the extra bits (5-9), their
// mask (10-17) and the base length (18-). The distance's code is looked up
// at the first of these fields, without waiting for the length's sum.
constexpr std::array<uint32_t, 128> BuildMatchLength() {
  std::array<uint32_t, 128> table{};
  for (std::size_t i = 0; i < 128; ++i) {
    const uint32_t code = kLengthDecodeFull[i] & 15, extra = (kLengthDecodeFull[i] >> 4) & 15;
    const uint32_t base = kLengthDecodeFull[i] >> 8;
    table[i] = (1 + code + extra) | (1 + code) << 5 | ((1u << extra) - 1) << 10 | base << 18;
  }
  return table;
}
constexpr auto kMatchLength = BuildMatchLength();
static_assert(kLengthFields[kEndLength].bits + 1 < 32 && kEndLength < (1u << 14), "the fields fit their bits");

// The token loop. The hot state lives in locals: stores into the output
// block would otherwise force the compiler to reload it from the work buffer
// after every byte written.
//
// While the input block has kFastInput bytes left, the bit buffer is topped
// up with unconditional word loads, and binary-mode literals are taken six
// at a time: the flags of the next six 9-bit literal slots say how many of
// them really are literals, all their bytes are stored and only those count.
// That leaves one branch per group instead of an unpredictable one per token.
// The last bytes of an input block go through the byte-wise refill and the
// checked one-token path.
template <bool Ascii>
uint32_t DecodeStream(ExplodeState& s, uint32_t dictBits) {
  uint64_t bitBuffer = s.bitBuffer;
  uint32_t bitCount = s.bitCount;
  uint32_t inPos = s.inPos;
  uint32_t inEnd = s.inEnd;
  uint32_t outPos = s.outPos;
  uint8_t* const out = s.out;
  const uint8_t* const in = s.in;
  auto save = [&] {
    s.bitBuffer = bitBuffer;
    s.bitCount = bitCount;
    s.inPos = inPos;
    s.inEnd = inEnd;
    s.outPos = outPos;
  };
  auto load = [&] {
    bitBuffer = s.bitBuffer;
    bitCount = s.bitCount;
    inPos = s.inPos;
    inEnd = s.inEnd;
    outPos = s.outPos;
  };
  // Tops the bit buffer up to 56..63 bits; needs 8 readable input bytes.
  auto refillWord = [&] {
    bitBuffer |= Load64(in + inPos) << bitCount;
    inPos += (63 - bitCount) >> 3;
    bitCount |= 56;
  };
  // No distance reaches further back than the dictionary size.
  const uint32_t history = 64u << dictBits;
  const uint32_t lowMask = (1u << dictBits) - 1;
  for (;;) {
    if (outPos >= kFlushAt) [[unlikely]] {
      save();
      FlushAndSlide(s, history);
      load();
    }
    if (!Ascii && inEnd - inPos >= kFastInput) [[likely]] {
      refillWord();
      const uint64_t bits = bitBuffer;
      // The first match flag among the slots at bits 0, 9, ..., 45 (bit 54
      // when all six are literals): its position is the bits the literals
      // before it take.
      const uint32_t taken = static_cast<uint32_t>(std::countr_zero((bits & kSlotFlags) | (uint64_t{1} << 54)));
      Store64(out + outPos, LiteralBytes(bits));
      outPos += taken * 57 >> 9;  // taken / 9, exact for multiples of 9 up to 54
      bitBuffer >>= taken;
      bitCount -= taken;
      if (taken == 54) continue;
      refillWord();  // a match needs up to 30 bits; five literals leave 11
    } else {
      if (inEnd - inPos >= 8) {
        refillWord();
      } else {
        save();
        Refill(s);
        load();
      }
      const uint64_t bits = bitBuffer;
      if ((bits & 1) == 0) {
        uint32_t literal, used;
        if constexpr (Ascii) {
          literal = DecodeAscii(bits >> 1, used);
          used += 1;
        } else {
          literal = static_cast<uint32_t>(bits >> 1) & 0xFF;
          used = 9;
        }
        if (used > bitCount) [[unlikely]] break;
        out[outPos++] = static_cast<uint8_t>(literal);
        bitBuffer >>= used;
        bitCount -= used;
        continue;
      }
    }
    // A match: flag 1, length code and extra bits, distance code and low bits.
    const uint64_t bits = bitBuffer;
    const uint32_t lengthEntry = kMatchLength[(bits >> 1) & 0x7F];
    uint32_t used = lengthEntry & 31;
    const uint32_t length =
        (lengthEntry >> 18) + (static_cast<uint32_t>(bits >> ((lengthEntry >> 5) & 31)) & ((lengthEntry >> 10) & 0xFF));
    if (length == kEndLength) [[unlikely]] {
      if (used > bitCount) break;
      save();
      return kImplodeOk;
    }
    uint32_t low = length == 2 ? 2 : dictBits;
    uint32_t mask = length == 2 ? 3 : lowMask;
    const uint32_t entry = kDistanceDecode[(bits >> used) & 0xFF];
    used += entry & 15;
    uint32_t distance = (((entry >> 4) << low) | (static_cast<uint32_t>(bits >> used) & mask)) + 1;
    used += low;
    if (used > bitCount) [[unlikely]] break;
    bitBuffer >>= used;
    bitCount -= used;
    // out[0, outPos) is always contiguous output: everything so far, or at
    // least the dictionary's worth of it once the block has slid.
    if (distance > outPos) [[unlikely]] {
      save();
      return kImplodeBadData;
    }
    CopyMatch(out + outPos, distance, length);
    outPos += length;
  }
  save();
  return kImplodeAbort;  // a token needs more bits than the input had
}

}  // namespace

uint32_t explode(ImplodeReadFn read, ImplodeWriteFn write, char* workBuffer, void* context) {
  if (read == nullptr || write == nullptr || workBuffer == nullptr) return kImplodeBadArgument;
  static_assert(alignof(ExplodeState) <= 8);
  // The work buffer has no alignment promise, so the state is placed at the
  // first 8-byte boundary; the layout reserves room for that shift.
  auto* base = reinterpret_cast<uint8_t*>(workBuffer);
  std::size_t shift = (8 - reinterpret_cast<uintptr_t>(base) % 8) % 8;
  auto* s = reinterpret_cast<ExplodeState*>(base + shift);
  s->read = read;
  s->write = write;
  s->context = context;
  s->bitBuffer = 0;
  s->bitCount = 0;
  s->inPos = s->inEnd = 0;
  s->outPos = s->outFlushed = 0;
  s->inputEnded = false;
  s->out = base + shift + sizeof(ExplodeState);

  // The two header bytes.
  uint8_t header[2];
  for (uint8_t& h : header) {
    if (s->inPos == s->inEnd && ReadInput(*s) == 0) return kImplodeAbort;
    h = s->in[s->inPos++];
  }
  if (header[0] > kImplodeAscii) return kImplodeBadMode;
  if (header[1] < 4 || header[1] > 6) return kImplodeBadDictionary;

  uint32_t result = header[0] == kImplodeAscii ? DecodeStream<true>(*s, header[1]) : DecodeStream<false>(*s, header[1]);
  Flush(*s);
  return result;
}

}  // namespace tavo32
