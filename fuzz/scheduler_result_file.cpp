// libFuzzer target for the scheduler's reader of "BackupResult.DAT": any
// bytes are read as the five texts after the signature or refused with a
// reason, and a refused file leaves nothing behind.
#include <cstdint>
#include <cstdlib>

#include "kelm32/job_result.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kelm32::JobResult r;
  std::string why;
  if (kelm32::ParseJobResult(data, size, r, &why)) return 0;
  if (why.empty() || !r.jobFile.empty() || !r.reportFile.empty() || !r.resultText.empty()) std::abort();
  return 0;
}
