// The implode codec: our own encoder and decoder of the PKWARE Data
// Compression Library "imploded" byte stream, behind the kit's two entry
// points and their pull/push callbacks.
//
// The stream (docs/formats/implode.md has the details):
//   byte 0  literal mode: 0 binary (literals stored as 8 raw bits),
//           1 ASCII (literals Huffman coded with a fixed 256-entry table);
//   byte 1  log2(dictionary size) - 6: 4, 5 or 6 for 1024, 2048, 4096;
//   then a bit stream, least significant bit first, of tokens: a 0 flag and a
//   literal, or a 1 flag and a match (length 2..518, distance 1..dictionary,
//   at most 256 for length 2), ended by the length-519 end code. The last
//   byte is padded with zero bits. No length, header or check value surrounds
//   the stream.
//
// Both entry points keep all their state in the caller's work buffer (fixed
// sizes below) and never allocate: memory per run does not grow with the data.
// Neither throws.
#pragma once

#include <cstdint>
#include <vector>

namespace tavo32 {

// Read callback: fill `buffer` with at most `*size` bytes of input and return
// how many were placed. A short read is fine; 0 ends the input.
using ImplodeReadFn = uint32_t (*)(char* buffer, uint32_t* size, void* context);
// Write callback: take all `*size` bytes of `buffer` (the codec never changes
// `*size` and never hands over more than one work block at once).
using ImplodeWriteFn = void (*)(char* buffer, uint32_t* size, void* context);

// Literal modes (`type`).
enum : uint32_t {
  kImplodeBinary = 0,
  kImplodeAscii = 1,
};

// Results of implode and explode.
enum : uint32_t {
  kImplodeOk = 0,
  kImplodeBadDictionary = 1,  // implode: dictionary not 1024/2048/4096; explode: header byte 1 not 4..6
  kImplodeBadMode = 2,        // implode: type not 0/1; explode: header byte 0 not 0/1
  kImplodeBadData = 3,        // explode: a distance reaches before the start of the output
  kImplodeAbort = 4,          // explode: the input ended before the end code
  kImplodeBadArgument = 5,    // a callback or the work buffer is missing
};

// Work buffer sizes (the kit's compression and decompression work sizes). The
// buffer needs no particular alignment or contents.
inline constexpr uint32_t kImplodeWorkSize = 36312;
inline constexpr uint32_t kExplodeWorkSize = 12596;

// How hard the encoder searches. kFast is a lazy hash-chain matcher (the
// "low" and "normal" levels); kStrong parses each block for the fewest output
// bits (the "maximal" level), at about a third of kFast's speed. Both emit
// the same format; bench/implode.sh measures them.
enum class ImplodeEffort : uint32_t { kFast = 0, kStrong = 1 };

// The encoder parses its input in pieces of kImplodePieceSize bytes, each as
// it follows the last dictionary of bytes before it (its history): the
// tables start empty, the history's positions are entered, and no match
// reaches past the piece's end. The stream is the pieces' tokens back to
// back, so pieces imploded apart (ImplodePiece, on any thread) and joined
// bit for bit (CImplodeJoiner) give the bytes of one implode() run. Output
// goes to the write callback in blocks of kImplodeOutBlock bytes (the last
// one shorter), which depend on the stream's bytes alone.
inline constexpr uint32_t kImplodePieceSize = 1u << 20;
inline constexpr uint32_t kImplodeOutBlock = 2048;

// Compresses everything `read` delivers until it returns 0 and pushes the
// stream through `write`, ending with the end code. `*type` is the literal
// mode, `*dictionarySize` 1024, 2048 or 4096. `workBuffer` holds
// kImplodeWorkSize bytes. Returns kImplodeOk, kImplodeBadDictionary,
// kImplodeBadMode or kImplodeBadArgument (then nothing is written).
uint32_t implode(ImplodeReadFn read, ImplodeWriteFn write, char* workBuffer, void* context,
                 uint32_t* type, uint32_t* dictionarySize,
                 ImplodeEffort effort = ImplodeEffort::kFast);

// One piece's tokens as a bit string: `bits` bits, least significant bit of
// bytes[0] first; the bits of the last byte past `bits` are zero.
struct ImplodeBits {
  std::vector<uint8_t> bytes;
  uint64_t bits = 0;
};

// Implodes one piece of at most kImplodePieceSize bytes that follows
// `history` (the historySize <= dictionarySize bytes before it in the input;
// none for the first piece) into `out`: no header and no end code. Allocates
// the output; `workBuffer` holds kImplodeWorkSize bytes. Returns kImplodeOk,
// kImplodeBadDictionary, kImplodeBadMode or kImplodeBadArgument.
uint32_t ImplodePiece(const uint8_t* history, uint32_t historySize, const uint8_t* data, uint32_t size,
                      uint32_t type, uint32_t dictionarySize, ImplodeEffort effort, char* workBuffer,
                      ImplodeBits& out);

// Decompresses one stream: pulls it through `read` and pushes the decoded
// bytes through `write`. `workBuffer` holds kExplodeWorkSize bytes. Returns
// kImplodeOk once the end code is read (whatever input follows it is
// ignored), else kImplodeBadDictionary,
// kImplodeBadMode, kImplodeBadData, kImplodeAbort or kImplodeBadArgument;
// everything decoded before a failure has been written.
uint32_t explode(ImplodeReadFn read, ImplodeWriteFn write, char* workBuffer, void* context);

}  // namespace tavo32
