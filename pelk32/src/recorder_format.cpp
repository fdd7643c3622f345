/*
 * Answers three questions about a recorder from its base model number alone, using stateless
 * lookups in which an unlisted model gets a default.
 */
#include "pelk32/recorder_format.h"

#include <algorithm>
#include <iterator>

namespace pelk32 {

uint8_t RecorderDataFormat(uint16_t baseModel) {
  static constexpr uint16_t kLinkMode[] = {20,  21,  40,  41,  42,  43,  44,  63,   64,   74,   77,   78,  79,
                                           107, 108, 112, 113, 116, 117, 130, 140, 1070, 1071, 1072, 1073};
  return std::find(std::begin(kLinkMode), std::end(kLinkMode), baseModel) != std::end(kLinkMode) ? 2 : 1;
}

// Both bounds are inclusive: 35 and 38 give 120, 34 and 39 give 240.
uint32_t RecorderPacketSize(uint16_t baseModel) { return baseModel >= 35 && baseModel <= 38 ? 120 : 240; }

bool RecorderPrefersFullErase(uint16_t baseModel) {
  // Independent of kLinkMode: 78 is there but not here, 76 the reverse.
  static constexpr uint16_t kFull[] = {3, 4, 34, 35, 76, 77, 79, 1070, 1071, 1072, 1073};
  return std::find(std::begin(kFull), std::end(kFull), baseModel) != std::end(kFull);
}

}  // namespace pelk32
