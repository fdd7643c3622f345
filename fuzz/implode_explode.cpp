// Decoder fuzz target: any byte string as an imploded stream. The first byte
// chooses how the read callback splits the input (so the refill paths at the
// end of a read are exercised); the rest is the stream. The decoder must end
// with a result code without reading or writing out of bounds, and its
// output can never exceed what the stream's bits allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tavo32/implode.h"

namespace {

struct Feed {
  const uint8_t* data;
  size_t size;
  size_t pos;
  uint32_t chunk;
  uint64_t written;
  uint8_t sum;
};

uint32_t Read(char* buf, uint32_t* size, void* ctx) {
  auto* f = static_cast<Feed*>(ctx);
  size_t n = *size;
  if (f->chunk != 0 && n > f->chunk) n = f->chunk;
  if (n > f->size - f->pos) n = f->size - f->pos;
  std::memcpy(buf, f->data + f->pos, n);
  f->pos += n;
  return static_cast<uint32_t>(n);
}

void Write(char* buf, uint32_t* size, void* ctx) {
  auto* f = static_cast<Feed*>(ctx);
  for (uint32_t i = 0; i < *size; ++i) f->sum ^= static_cast<uint8_t>(buf[i]);  // every byte handed over is readable
  f->written += *size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const uint32_t kChunks[] = {0, 1, 2, 3, 7, 8, 9, 64, 2047};
  Feed feed{data + 1, size - 1, 0, kChunks[data[0] % 9], 0, 0};
  std::vector<char> work(tavo32::kExplodeWorkSize);
  uint32_t rc = tavo32::explode(Read, Write, work.data(), &feed);
  if (rc > tavo32::kImplodeAbort) abort();
  // A match of at most 518 bytes takes at least 1 + 2 + 2 + 2 = 7 bits.
  if (feed.written > (feed.size * 8 / 7 + 1) * 518) abort();
  return 0;
}
