// Round-trip fuzz target: any byte string through our encoder (dictionary,
// literal mode and parser chosen by the first byte) and back through our
// decoder must come back unchanged, and the stream may not exceed the
// format's worst case for its literal mode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tavo32/implode.h"

namespace {

struct Pipe {
  const uint8_t* data;
  size_t size;
  size_t pos;
  uint32_t chunk;
  std::vector<uint8_t> out;
};

uint32_t Read(char* buf, uint32_t* size, void* ctx) {
  auto* p = static_cast<Pipe*>(ctx);
  size_t n = *size;
  if (p->chunk != 0 && n > p->chunk) n = p->chunk;
  if (n > p->size - p->pos) n = p->size - p->pos;
  std::memcpy(buf, p->data + p->pos, n);
  p->pos += n;
  return static_cast<uint32_t>(n);
}

void Write(char* buf, uint32_t* size, void* ctx) {
  auto* p = static_cast<Pipe*>(ctx);
  p->out.insert(p->out.end(), buf, buf + *size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t mode = data[0];
  uint32_t dict = 1024u << (mode % 3);
  uint32_t type = (mode >> 2) & 1 ? tavo32::kImplodeAscii : tavo32::kImplodeBinary;
  auto effort = (mode >> 3) & 1 ? tavo32::ImplodeEffort::kStrong : tavo32::ImplodeEffort::kFast;
  uint32_t chunk = (mode >> 4) & 1 ? 1 + (mode >> 5) : 0;

  Pipe in{data + 1, size - 1, 0, chunk, {}};
  std::vector<char> work(tavo32::kImplodeWorkSize);
  if (tavo32::implode(Read, Write, work.data(), &in, &type, &dict, effort) != tavo32::kImplodeOk) abort();
  // Worst case: every byte a literal (9 bits, or 14 in ASCII mode), plus
  // the header and the 16-bit end code.
  size_t bound = (in.size * (type == tavo32::kImplodeAscii ? 14 : 9) + 7) / 8 + 5;
  if (in.out.size() > bound) abort();

  Pipe back{in.out.data(), in.out.size(), 0, chunk, {}};
  std::vector<char> dwork(tavo32::kExplodeWorkSize);
  if (tavo32::explode(Read, Write, dwork.data(), &back) != tavo32::kImplodeOk) abort();
  if (back.out.size() != in.size || (in.size != 0 && std::memcmp(back.out.data(), in.data, in.size) != 0)) abort();
  return 0;
}
