// Reading the last session's primary volume descriptor.
#pragma once

#include <cstdint>

#include "iso_format.h"

namespace orvo32 {

// The packet limit a session was written with: its root record's file unit
// size (ECMA-119 8.4.18, 9.1.6).
inline uint8_t PacketLimitOf(const uint8_t* pvd) { return pvd[iso::kVdRootRecord + iso::kDrUnitSize]; }

}  // namespace orvo32
