// Round-trip fuzz target: entries of any paths and numbers (as a set's
// catalog may hold them) pushed into the compact file list come back
// unchanged, by index, through one reader in any order, and by walking.
// Input: records of a control byte, then the fields it asks for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tavo32/restore_entries.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint64_t Number(size_t bytes) {
    uint64_t v = 0;
    for (size_t i = 0; i < bytes && pos < size; ++i) v = (v << 8) | data[pos++];
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  std::vector<tavo32::RestoreEntry> want;
  tavo32::RestoreEntryList list;
  tavo32::RestoreEntry e;
  while (in.pos < in.size && want.size() < 4096) {
    const uint8_t control = static_cast<uint8_t>(in.Number(1));
    // The path: the previous one cut to a length and given new bytes.
    const size_t keep = static_cast<size_t>(in.Number(1)) % (e.path.size() + 1);
    const size_t add = static_cast<size_t>(in.Number(1));
    e.path.resize(keep);
    for (size_t i = 0; i < add && in.pos < in.size; ++i) e.path.push_back(static_cast<char>(in.Number(1)));
    if (control & 1) e.write = in.Number(8);
    if (control & 2) e.creation = in.Number(8);
    if (control & 4) e.access = in.Number(8);
    if (control & 8) e.size = in.Number(8);
    if (control & 16) e.stored = static_cast<uint32_t>(in.Number(4));
    if (control & 32) {
      e.disc = static_cast<uint8_t>(in.Number(1));
      e.part = static_cast<uint8_t>(in.Number(1));
      e.totalStored = static_cast<uint32_t>(in.Number(4));
    }
    if (control & 64) e.dataOffset = in.Number(8);
    if (control & 128) {
      e.icon = static_cast<uint32_t>(in.Number(4));
      e.attributes = static_cast<uint32_t>(in.Number(4));
    }
    e.selected = (keep + add) % 3 != 0;
    want.push_back(e);
    list.push_back(e);
  }
  if (list.size() != want.size()) std::abort();
  for (size_t i = 0; i < want.size(); ++i)
    if (!(list[i] == want[i])) std::abort();
  size_t i = 0;
  for (const tavo32::RestoreEntry& got : list)
    if (!(got == want[i++])) std::abort();
  // One reader, jumping backwards and forwards.
  tavo32::RestoreEntryList::Reader reader(list);
  for (size_t k = 0; k < want.size(); ++k) {
    const size_t at = (k * 7919) % want.size();
    if (!(reader.At(at) == want[at])) std::abort();
  }
  return 0;
}
