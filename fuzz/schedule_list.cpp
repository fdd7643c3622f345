// libFuzzer target for "KELM.DAT": any bytes are whole records plus an
// ignored tail; the records write back to the same bytes, and every rule
// the scheduler applies to a record (due test, schedule text, reference
// time, missed-job report) copes with whatever the fields hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kelm32/schedule_store.h"
#include "kelm32/trigger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto records = kelm32::ParseScheduleList(data, size);
  if (records.size() != size / platform::kScheduleRecordSize) std::abort();
  const auto bytes = kelm32::ScheduleListBytes(records);
  if (bytes.size() > size || (!bytes.empty() && std::memcmp(bytes.data(), data, bytes.size()) != 0)) std::abort();
  std::vector<const platform::CScheduleProg*> list;
  for (const auto& r : records) {
    kelm32::IsDue(r, int64_t{1'797'000'000});
    kelm32::FormatScheduleText(r);
    kelm32::GetReferenceTime(r);
    list.push_back(&r);
    if (list.size() == 4) break;  // the report's loops are bounded per record; a few show it
  }
  kelm32::BuildJobStatusReport(list, 1'797'000'000);
  return 0;
}
