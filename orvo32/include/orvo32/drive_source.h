// The disc reader's blocks from a CD drive: READ(10) of 2048-byte blocks
// through CDrive, and the last session's start from the drive's disc and
// track tables.
#pragma once

#include <cstdint>

#include "orvo32/sector_source.h"

namespace pelk32 {
class CDrive;
}

namespace orvo32 {

class CDriveSectorSource : public ISectorSource {
 public:
  // `drive` must outlive the source.
  explicit CDriveSectorSource(pelk32::CDrive& drive) : m_drive(drive) {}

  // Reads in runs of at most 16 blocks (32 768 bytes, what one READ(10) of
  // the session buffer carries); the drive's code on failure.
  ErrorCode ReadBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) override;
  // The start of the first track of the last closed session (0 on a disc of
  // one session), from MMC_DISC_TOC_INFO bytes 65-68. Also refreshes the
  // block count. Every reader mounts a disc with this call first, so it also
  // acknowledges the drive's medium change (CDrive::AcknowledgeMediumChange):
  // reads after a change fail until the disc is mounted again.
  ErrorCode GetLastSessionStart(uint32_t& lba) override;
  // The disc's readable blocks as READ CAPACITY gave them at the last
  // GetLastSessionStart.
  uint32_t GetBlockCount() const override { return m_nBlocks; }

 private:
  pelk32::CDrive& m_drive;
  uint32_t m_nBlocks = 0;
};

}  // namespace orvo32
