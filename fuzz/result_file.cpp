// libFuzzer target for the result file reader: any bytes either read as the
// six texts of "BackupResult.DAT" or are refused with a reason; what reads
// writes back to a file that reads the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tavo32/catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavo32::BackupResult r;
  std::string why;
  if (!tavo32::ParseResultFile(data, size, r, &why)) {
    if (why.empty()) std::abort();
    return 0;
  }
  const auto bytes = tavo32::ResultFileBytes(r);
  tavo32::BackupResult back;
  if (!tavo32::ParseResultFile(bytes.data(), bytes.size(), back, &why)) std::abort();
  if (back.jobPath != r.jobPath || back.reportPath != r.reportPath || back.startText != r.startText ||
      back.endText != r.endText || back.resultText != r.resultText)
    std::abort();
  return 0;
}
