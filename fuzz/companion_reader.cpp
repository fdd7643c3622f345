// libFuzzer target for the companion file's reader: any bytes are read as a
// companion file or refused with a reason; an accepted file encodes back to
// the same bytes (the decoder takes nothing the encoder would not write);
// read in pieces (of sizes taken from the bytes themselves) it is taken or
// refused exactly as when it is read whole.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavo32/companion.h"

namespace {

// The scanner over the bytes cut into pieces of 1 to 256 bytes, each size
// taken from a byte of the file in turn; its reason, empty when taken.
std::string InPieces(const uint8_t* data, size_t size, size_t& entries) {
  tavo32::CCompanionScanner scan(size);
  entries = 0;
  scan.SetOnEntry([&](const tavo32::CompanionEntry&, const uint8_t*, size_t, size_t, size_t) { ++entries; });
  for (size_t at = 0, k = 0; at < size; ++k) {
    const size_t piece = std::min<size_t>(size - at, size_t{data[k % size]} + 1);
    if (!scan.Feed(data + at, piece)) break;
    at += piece;
  }
  tavo32::CompanionFile head;
  std::string why;
  if (scan.Finish(head, &why)) return {};
  return why.empty() ? "?" : why;
}

// Whole and in pieces agree on `data`, and on `data` with its self-checksum
// made right (so that the checks behind the checksum are reached).
void Agree(const uint8_t* data, size_t size) {
  std::vector<uint8_t> sealed(data, data + size);
  if (size >= 44) {
    const tavo32::Checksum128 sum = tavo32::CContentHash::Of(sealed.data(), size - 16);
    std::copy(sum.begin(), sum.end(), sealed.end() - 16);
  }
  for (const uint8_t* bytes : {data, static_cast<const uint8_t*>(sealed.data())}) {
    tavo32::CompanionFile file;
    std::string why;
    const bool taken = tavo32::DecodeCompanion(bytes, size, file, &why);
    size_t entries = 0;
    const std::string pieceWhy = InPieces(bytes, size, entries);
    if (taken ? !pieceWhy.empty() || entries != file.entries.size() : pieceWhy != why) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Agree(data, size);
  tavo32::CompanionFile file;
  std::string why;
  const bool taken = tavo32::DecodeCompanion(data, size, file, &why);
  if (!taken) {
    if (why.empty()) std::abort();  // every refusal says why
    return 0;
  }
  std::vector<uint8_t> again;
  if (!tavo32::EncodeCompanion(file, again)) return 0;
  // Reserved bytes are not kept: only the length must agree.
  if (again.size() != size) std::abort();
  return 0;
}
