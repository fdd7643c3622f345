// Imploding one input on several threads: the input cut into pieces of
// kImplodePieceSize bytes, each piece imploded on a worker after the last
// dictionary of the piece before it, and the pieces' bit strings joined into
// the one stream implode() makes of the same input (same bytes, same blocks
// handed to the write callback), whatever the number of threads.
#pragma once

#include <cstdint>

#include "tavo32/implode.h"

namespace tavo32 {

// Joins a stream from its header, the pieces' bit strings in input order and
// the end code; hands the bytes to `write` in blocks of kImplodeOutBlock
// bytes (the last one shorter), as implode() does.
class CImplodeJoiner {
 public:
  CImplodeJoiner(ImplodeWriteFn write, void* context, uint32_t type, uint32_t dictionaryBits);
  void Append(const ImplodeBits& piece);
  // The end code, the last byte padded with zero bits, and the last block.
  void Finish();

 private:
  void PutByte(uint8_t byte) {
    m_block[m_nFill++] = byte;
    if (m_nFill == kImplodeOutBlock) Flush();
  }
  void PutBits(uint64_t bits, uint32_t count);
  void Flush();

  ImplodeWriteFn m_write;
  void* m_context;
  uint8_t m_block[kImplodeOutBlock];
  uint32_t m_nFill = 0;
  uint64_t m_nPending = 0;  // bits not yet in a whole byte, least significant first
  uint32_t m_nPendingBits = 0;
};

// Pieces read ahead of the one being written, per thread: the memory bound
// is about (kImplodeAheadPerThread * threads + 1) pieces of input and their
// output (at most 1/8 larger).
inline constexpr unsigned kImplodeAheadPerThread = 2;

// implode() on `threads` worker threads (1: the pieces one after the other
// on the calling thread). `read` and `write` are called on the calling
// thread only. Returns what implode() returns.
uint32_t ImplodeParallel(ImplodeReadFn read, ImplodeWriteFn write, void* context, uint32_t type,
                         uint32_t dictionarySize, ImplodeEffort effort, unsigned threads);

}  // namespace tavo32
