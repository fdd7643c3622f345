// libFuzzer target for the job-file loader: any bytes either load as a job
// or are refused with a message; never a crash, a hang or a huge allocation.
// A job that loads must write back to bytes that load to the same job.
#include "platform/archive.h"
#include "tavo32/job_document.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  tavo32::CTavo32Doc doc;
  std::string why;
  if (!doc.Load(bytes, &why)) {
    if (why.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  platform::CArchiveWriter first;
  doc.Serialize(first);
  tavo32::CTavo32Doc again;
  if (!again.Load(first.Bytes(), &why)) std::abort();
  platform::CArchiveWriter second;
  again.Serialize(second);
  if (first.Bytes() != second.Bytes()) std::abort();
  return 0;
}
