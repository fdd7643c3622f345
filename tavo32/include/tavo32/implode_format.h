// Fixed code tables of the imploded stream, shared by the encoder and the
// decoder. Every Huffman code of the format is fixed, so all tables are built
// at compile time.
//
// Codes are canonical: numbered upward in (code length, symbol) order, sent
// most significant bit first with every bit inverted, into a stream that
// fills bytes from the least significant bit up. `wire` below is the code as
// it appears in that stream, ready to be or-ed into a bit buffer.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace tavo32::implode_format {

inline constexpr uint32_t kMinMatch = 2;
inline constexpr uint32_t kMaxMatch = 518;
inline constexpr uint32_t kEndLength = 519;  // the end-of-stream code: no distance follows
inline constexpr uint32_t kMaxLen2Distance = 256;

struct Code {
  uint16_t wire;  // bits in stream order (first bit sent in bit 0)
  uint8_t length;
};

// Code lengths, run-length packed: each byte is (repeat - 1) << 4 | length.
inline constexpr uint8_t kLengthCodeRuns[] = {0x02, 0x23, 0x24, 0x35, 0x26, 0x17};
inline constexpr uint8_t kDistanceCodeRuns[] = {0x02, 0x14, 0x35, 0xE6, 0xF7, 0x97, 0xF8};
inline constexpr uint8_t kAsciiCodeRuns[] = {
    11,  124, 8,   7,   28,  7,   188, 13,  76,  4,   10,  8,   12,  10,  12,  10,  8,
    23,  8,   9,   7,   6,   7,   8,   7,   6,   55,  8,   23,  24,  12,  11,  7,   9,
    11,  12,  6,   7,   22,  5,   7,   24,  6,   11,  9,   6,   7,   22,  7,   11,  38,
    7,   9,   8,   25,  11,  8,   11,  9,   12,  8,   12,  5,   38,  5,   38,  5,   11,
    7,   5,   6,   21,  6,   10,  53,  8,   7,   24,  10,  27,  44,  253, 253, 253, 252,
    252, 252, 13,  12,  45,  12,  45,  12,  61,  12,  45,  44,  173};

template <std::size_t N, std::size_t R>
constexpr std::array<uint8_t, N> UnpackLengths(const uint8_t (&runs)[R]) {
  std::array<uint8_t, N> lengths{};
  std::size_t symbol = 0;
  for (uint8_t run : runs) {
    for (int k = 0; k <= (run >> 4) && symbol < N; ++k) lengths[symbol++] = run & 15;
  }
  return lengths;
}

template <std::size_t N>
constexpr std::array<Code, N> BuildCodes(const std::array<uint8_t, N>& lengths) {
  std::array<Code, N> codes{};
  uint32_t next = 0;
  for (uint8_t len = 1; len <= 15; ++len) {
    for (std::size_t s = 0; s < N; ++s) {
      if (lengths[s] != len) continue;
      uint32_t inverted = ~next & ((1u << len) - 1);
      uint32_t wire = 0;
      for (uint8_t b = 0; b < len; ++b) wire |= ((inverted >> (len - 1 - b)) & 1u) << b;
      codes[s] = Code{static_cast<uint16_t>(wire), len};
      ++next;
    }
    next <<= 1;
  }
  return codes;
}

inline constexpr auto kLengthLengths = UnpackLengths<16>(kLengthCodeRuns);
inline constexpr auto kDistanceLengths = UnpackLengths<64>(kDistanceCodeRuns);
inline constexpr auto kAsciiLengths = UnpackLengths<256>(kAsciiCodeRuns);
inline constexpr auto kLengthCodes = BuildCodes(kLengthLengths);
inline constexpr auto kDistanceCodes = BuildCodes(kDistanceLengths);
inline constexpr auto kAsciiCodes = BuildCodes(kAsciiLengths);

// Length symbols: 0 is length 3, 1 is length 2, 2..7 are lengths 4..9, and
// 8..15 carry 1..8 extra bits above their base.
inline constexpr uint16_t kLengthBase[16] = {3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 16, 24, 40, 72, 136, 264};
inline constexpr uint8_t kLengthExtra[16] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};

constexpr uint32_t LengthSymbol(uint32_t length) {
  if (length == 2) return 1;
  if (length == 3) return 0;
  if (length <= 9) return length - 2;
  uint32_t s = 8;
  while (s < 15 && length >= kLengthBase[s + 1]) ++s;
  return s;
}

// Per match length (0..519): the whole length field (code and extra bits) as
// sent, and its bit count.
struct LengthField {
  uint32_t wire;
  uint8_t bits;
};
constexpr std::array<LengthField, kEndLength + 1> BuildLengthFields() {
  std::array<LengthField, kEndLength + 1> fields{};
  for (uint32_t len = kMinMatch; len <= kEndLength; ++len) {
    uint32_t s = LengthSymbol(len);
    Code c = kLengthCodes[s];
    fields[len] = LengthField{c.wire | ((len - kLengthBase[s]) << c.length),
                              static_cast<uint8_t>(c.length + kLengthExtra[s])};
  }
  return fields;
}
inline constexpr auto kLengthFields = BuildLengthFields();
// The end code as sent: a match flag and the length field of length 519.
inline constexpr uint64_t kImplodeEndCode = 1u | (static_cast<uint64_t>(kLengthFields[kEndLength].wire) << 1);
inline constexpr uint32_t kImplodeEndCodeBits = 1u + kLengthFields[kEndLength].bits;

// Decoding tables: indexed by the next 7 (lengths) or 8 (distances) stream
// bits; each entry is symbol << 4 | code length. Every entry is filled
// because both codes are complete.
template <std::size_t N, std::size_t Bits>
constexpr std::array<uint16_t, (1u << Bits)> BuildDecodeTable(const std::array<Code, N>& codes) {
  std::array<uint16_t, (1u << Bits)> table{};
  for (std::size_t s = 0; s < N; ++s) {
    for (uint32_t fill = 0; fill < (1u << (Bits - codes[s].length)); ++fill) {
      table[codes[s].wire | (fill << codes[s].length)] = static_cast<uint16_t>(s << 4 | codes[s].length);
    }
  }
  return table;
}
inline constexpr auto kLengthDecode = BuildDecodeTable<16, 7>(kLengthCodes);

// Length decoding in one lookup: base length << 8 | extra bits << 4 | code
// length, indexed by the next 7 stream bits.
constexpr std::array<uint32_t, 128> BuildLengthDecodeFull() {
  std::array<uint32_t, 128> table{};
  for (std::size_t i = 0; i < 128; ++i) {
    uint32_t symbol = kLengthDecode[i] >> 4;
    table[i] = static_cast<uint32_t>(kLengthBase[symbol]) << 8 | kLengthExtra[symbol] << 4 | (kLengthDecode[i] & 15);
  }
  return table;
}
inline constexpr auto kLengthDecodeFull = BuildLengthDecodeFull();
inline constexpr auto kDistanceDecode = BuildDecodeTable<64, 8>(kDistanceCodes);

// Header byte 1 for a dictionary size, or 0 when the size is not one of the
// format's.
constexpr uint32_t DictionaryBits(uint32_t dictionarySize) {
  switch (dictionarySize) {
    case 1024: return 4;
    case 2048: return 5;
    case 4096: return 6;
    default: return 0;
  }
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

}  // namespace tavo32::implode_format
