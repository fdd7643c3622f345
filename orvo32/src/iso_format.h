// Field offsets of ECMA-119 (ISO 9660) structures, shared by the layout
// writer and the disc reader. Their integers are read and written with
// platform/byte_order.h (both-byte-order fields: ECMA-119 7.2.3, 7.3.3).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/byte_order.h"

namespace orvo32::iso {

inline constexpr uint32_t kBlock = 2048;
inline constexpr uint32_t kSystemAreaBlocks = 16;

// Volume descriptor (ECMA-119 8.4) offsets.
inline constexpr std::size_t kVdType = 0;
inline constexpr std::size_t kVdId = 1;            // "CD001"
inline constexpr std::size_t kVdVersion = 6;
inline constexpr std::size_t kVdSystemId = 8;      // 32 bytes
inline constexpr std::size_t kVdVolumeId = 40;     // 32 bytes
inline constexpr std::size_t kVdSpaceSize = 80;    // both-endian 32
inline constexpr std::size_t kVdEscapes = 88;      // 32 bytes (SVD)
inline constexpr std::size_t kVdSetSize = 120;     // both-endian 16
inline constexpr std::size_t kVdSequence = 124;    // both-endian 16
inline constexpr std::size_t kVdBlockSize = 128;   // both-endian 16
inline constexpr std::size_t kVdPathTableSize = 132;
inline constexpr std::size_t kVdPathTableL = 140;
inline constexpr std::size_t kVdPathTableOptL = 144;
inline constexpr std::size_t kVdPathTableM = 148;
inline constexpr std::size_t kVdPathTableOptM = 152;
inline constexpr std::size_t kVdRootRecord = 156;  // 34 bytes
inline constexpr std::size_t kVdVolumeSetId = 190; // 128 bytes
inline constexpr std::size_t kVdPublisherId = 318;
inline constexpr std::size_t kVdPreparerId = 446;
inline constexpr std::size_t kVdApplicationId = 574;
inline constexpr std::size_t kVdFileIds = 702;     // copyright, abstract, bibliographic: 37 bytes each
inline constexpr std::size_t kVdCreationDate = 813;
inline constexpr std::size_t kVdModificationDate = 830;
inline constexpr std::size_t kVdExpirationDate = 847;
inline constexpr std::size_t kVdEffectiveDate = 864;
inline constexpr std::size_t kVdStructureVersion = 881;
inline constexpr std::size_t kVdXaSignature = 1024;  // "CD-XA001" (CD-ROM XA)

// Directory record (ECMA-119 9.1) offsets.
inline constexpr std::size_t kDrLength = 0;
inline constexpr std::size_t kDrExtent = 2;
inline constexpr std::size_t kDrDataLength = 10;
inline constexpr std::size_t kDrTime = 18;
inline constexpr std::size_t kDrFlags = 25;
inline constexpr std::size_t kDrUnitSize = 26;
inline constexpr std::size_t kDrGap = 27;
inline constexpr std::size_t kDrSequence = 28;
inline constexpr std::size_t kDrNameLength = 32;
inline constexpr std::size_t kDrName = 33;
inline constexpr uint8_t kFlagHidden = 0x01;
inline constexpr uint8_t kFlagDirectory = 0x02;

inline bool HasStandardId(const uint8_t* block) { return std::memcmp(block + kVdId, "CD001", 5) == 0; }

}  // namespace orvo32::iso
