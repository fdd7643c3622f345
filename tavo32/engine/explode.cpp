// The imploded-stream decoder.
//
// A 64-bit bit buffer is refilled with one unaligned load whenever at least 8
// input bytes are buffered, which leaves 56 or more bits: enough for any
// token (at most 30 bits in binary mode, 14 in ASCII mode), so a token is
// decoded without further checks. Near the end of the input the buffer is
// refilled byte by byte and every token is checked against the bits really
// present. Lengths and distances are decoded by single table lookups.
#include <bit>
#include <cstddef>
#include <cstring>

#include "implode_format.h"
#include "tavo32/implode.h"

namespace tavo32 {
namespace {

using namespace implode_format;

static_assert(std::endian::native == std::endian::little, "the bit reader loads words little-endian");

constexpr uint32_t kHistory = 4096;          // the largest dictionary
constexpr uint32_t kInSize = 2048;           // input block asked of the read callback
constexpr uint32_t kSlack = kMaxMatch + 16;  // room for one token and a wide copy
constexpr uint32_t kMaxTokenBits = 30;       // a match: 1 + 7 + 8 + 8 + 6 bits; a literal at most 14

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

// Hands the new bytes over and keeps the last kHistory bytes for matches.
void FlushAndSlide(ExplodeState& s) {
  Flush(s);
  if (s.outPos > kHistory) {
    std::memmove(s.out, s.out + s.outPos - kHistory, kHistory);
    s.outPos = kHistory;
    s.outFlushed = kHistory;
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

// The token loop. The hot state lives in locals: stores into the output
// block would otherwise force the compiler to reload it from the work buffer
// after every byte written.
uint32_t DecodeStream(ExplodeState& s, uint32_t ascii, uint32_t dictBits) {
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
  const uint32_t lowMask = (1u << dictBits) - 1;
  for (;;) {
    if (outPos >= kFlushAt) {
      save();
      FlushAndSlide(s);
      load();
    }
    if (bitCount >= kMaxTokenBits) {
      // enough bits for any token
    } else if (inEnd - inPos >= 8) {
      bitBuffer |= Load64(in + inPos) << bitCount;
      inPos += (63 - bitCount) >> 3;
      bitCount |= 56;
    } else {
      save();
      Refill(s);
      load();
    }
    uint64_t bits = bitBuffer;
    uint32_t used;
    if ((bits & 1) == 0) {
      uint32_t literal;
      if (ascii) {
        literal = DecodeAscii(bits >> 1, used);
        used += 1;
      } else {
        literal = static_cast<uint32_t>(bits >> 1) & 0xFF;
        used = 9;
      }
      if (used > bitCount) break;
      out[outPos++] = static_cast<uint8_t>(literal);
      bitBuffer >>= used;
      bitCount -= used;
      continue;
    }
    uint32_t entry = kLengthDecodeFull[(bits >> 1) & 0x7F];
    used = 1 + (entry & 15);
    uint32_t extra = (entry >> 4) & 15;
    uint32_t length = (entry >> 8) + (static_cast<uint32_t>(bits >> used) & ((1u << extra) - 1));
    used += extra;
    if (length == kEndLength) {
      if (used > bitCount) break;
      save();
      return kImplodeOk;
    }
    uint32_t low = length == 2 ? 2 : dictBits;
    uint32_t mask = length == 2 ? 3 : lowMask;
    entry = kDistanceDecode[(bits >> used) & 0xFF];
    used += entry & 15;
    uint32_t distance = (((entry >> 4) << low) | (static_cast<uint32_t>(bits >> used) & mask)) + 1;
    used += low;
    if (used > bitCount) break;
    bitBuffer >>= used;
    bitCount -= used;
    // out[0, outPos) is always contiguous output: everything so far, or at
    // least kHistory bytes of it once the block has slid.
    if (distance > outPos) {
      save();
      return kImplodeBadData;
    }
    uint8_t* dst = out + outPos;
    const uint8_t* src = dst - distance;
    if (distance >= 8) {
      // Wide copies may run up to 7 bytes past the match; kSlack leaves room.
      Store64(dst, Load64(src));
      for (uint32_t i = 8; i < length; i += 8) Store64(dst + i, Load64(src + i));
    } else {
      for (uint32_t i = 0; i < length; ++i) dst[i] = src[i];
    }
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

  uint32_t result = DecodeStream(*s, header[0], header[1]);
  Flush(*s);
  return result;
}

}  // namespace tavo32
