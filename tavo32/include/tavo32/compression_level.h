// The job's compression level, kept as these numbers in the job file and in
// every set's start and end records: 1 stores the bytes unchanged, the others
// implode them (ImplodeParametersForLevel says with which dictionary).
#pragma once

#include <cstdint>

namespace tavo32 {

// Low is not offered in the options but is accepted from a job file; it
// implodes with the high level's dictionary.
enum : uint32_t { kCompressionNone = 1, kCompressionLow = 2, kCompressionNormal = 3, kCompressionHigh = 4 };

}  // namespace tavo32
