// What a recorder's family (base model) means for the backup written with
// it: the data format of the set on disc and the packet length.
#pragma once

#include <cstdint>

namespace pelk32 {

// 2 (link mode: the stored data in the disc's raw data area) for the
// families whose drives move their write address between packets, else 1.
uint8_t RecorderDataFormat(uint16_t baseModel);

// Blocks per packet: 120 for base models 35 to 38, 240 for all others.
uint32_t RecorderPacketSize(uint16_t baseModel);

// The erase the erase dialog proposes: true for a full blank.
bool RecorderPrefersFullErase(uint16_t baseModel);

}  // namespace pelk32
