// Logical blocks of a session: how many a length of data takes, and the
// extent a file written in the session gets when its data is closed.
#pragma once

#include <cstdint>

#include "orvo32/filenode.h"
#include "orvo32/sector_source.h"

namespace orvo32 {

// The 2048-byte blocks `bytes` of data take (the last one partly filled).
inline uint32_t BlocksOf(uint64_t bytes) { return static_cast<uint32_t>((bytes + kBlockSize - 1) / kBlockSize); }

// Gives a file whose data was just closed its size and extent, the same in
// the ISO 9660 and Joliet trees. `unitSize` and `gap` are the file unit size
// and interleave gap its directory record declares (ECMA-119 9.1.6/9.1.7),
// 0 for a file that lies in one piece.
inline void SetClosedFileExtent(CFileNode& f, uint32_t bytes, uint8_t unitSize, uint8_t gap) {
  f.m_nSize = bytes;
  f.m_nSizeHigh = 0;
  f.m_nSectors = BlocksOf(f.m_nSize);
  f.m_nJolietLBA = f.m_nLBA;
  f.m_nJolietSize = f.m_nSize;
  f.m_nJolietSectors = f.m_nSectors;
  f.m_nFileUnitSize = unitSize;
  f.m_nInterleaveGap = gap;
}

}  // namespace orvo32
