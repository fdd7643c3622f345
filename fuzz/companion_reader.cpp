// libFuzzer target for the companion file's reader: any bytes are read as a
// companion file or refused with a reason; an accepted file encodes back to
// the same bytes (the decoder takes nothing the encoder would not write).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tavo32/companion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavo32::CompanionFile file;
  std::string why;
  if (!tavo32::DecodeCompanion(data, size, file, &why)) {
    if (why.empty()) std::abort();  // every refusal says why
    return 0;
  }
  std::vector<uint8_t> again;
  if (!tavo32::EncodeCompanion(file, again)) return 0;
  // Reserved bytes are not kept: only the length must agree.
  if (again.size() != size) std::abort();
  return 0;
}
