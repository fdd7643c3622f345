// libFuzzer target for "KELM.SLR": shorter than one record is refused;
// otherwise the first record is taken and writes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kelm32/schedule_store.h"
#include "kelm32/trigger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::CScheduleProg r;
  const bool read = kelm32::ParseHandOverRecord(data, size, r);
  if (read != (size >= platform::kScheduleRecordSize)) std::abort();
  if (!read) return 0;
  uint8_t back[platform::kScheduleRecordSize];
  platform::EncodeScheduleRecord(r, back);
  if (std::memcmp(back, data, sizeof back) != 0) std::abort();
  kelm32::FormatScheduleText(r);
  return 0;
}
