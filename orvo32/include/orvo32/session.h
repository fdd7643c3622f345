// The settings a recording session is opened with, and the progress
// callback of its file-system write.
//
// A session written by the main program (variable packets, not bootable):
//   reserved track   first track of the session, 600 blocks: the ISO 9660 /
//                    Joliet image, written track-at-once when the session
//                    is closed
//   data track(s)    the raw stream (4-block packets, address gaps reported
//                    back) and the named files (packet runs of at most the
//                    packet limit, each followed by 7 link blocks)
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "orvo32/errors.h"

namespace orvo32 {

// Called while the file-system image is written into the reserved track with
// (blocks done, blocks done or 1, total blocks); the return value is not
// used.
using SessionProgress = std::function<int(uint32_t done, uint32_t doneOrOne, uint32_t total)>;

// Codes of the session operations besides those of errors.h.
inline constexpr ErrorCode kErrTooManyTracks = 16;      // the session would exceed 99 tracks
inline constexpr ErrorCode kErrLinkArrayFull = 50;      // more address gaps than the caller's array holds
inline constexpr ErrorCode kErrIncompatibleDisc = 1013; // the open session has no suitable empty reserved track
inline constexpr ErrorCode kErrWriting = 1014;          // the drive moved its address inside a named file

// Session kinds.
inline constexpr uint8_t kSessionAudio = 0;
inline constexpr uint8_t kSessionMode1 = 1;
inline constexpr uint8_t kSessionXa = 2;

// Write methods.
inline constexpr uint8_t kWriteTrackAtOnce = 0;
inline constexpr uint8_t kWriteVariablePackets = 2;

// File-system types: which names the primary (ISO 9660) directory carries,
// and whether a Joliet directory is written beside it.
inline constexpr uint8_t kFsIsoNames = 0;          // ISO 9660 level 1 names only
inline constexpr uint8_t kFsShortNames = 1;        // 8.3 names
inline constexpr uint8_t kFsShortNamesJoliet = 2;  // 8.3 names plus Joliet
inline constexpr uint8_t kFsLongNames = 3;         // long names in the primary directory

// Blocks of the reserved track without a boot image.
inline constexpr uint32_t kReservedTrackBlocks = 600;
// Bytes of one packet (4 blocks), the unit data reaches the drive in.
inline constexpr uint32_t kPacketBytes = 8192;
// Bytes of the session buffer.
inline constexpr uint32_t kSessionBufferBytes = 32768;

struct SessionOptions {
  uint8_t sessionKind = kSessionXa;   // 0 audio, 1 CD-ROM mode 1, 2 CD-ROM XA
  std::string volumeId;               // upper-cased; empty: the default of a new tree
  bool testWrite = false;             // simulation: the laser stays off
  uint8_t writeSpeed = 4;             // multiplier
  uint8_t writeMethod = kWriteVariablePackets;
  bool newTree = true;                // start a new tree (false: keep the document's)
  bool importPrevious = true;         // list the files of the disc's last session
  uint8_t fileSystemType = kFsShortNamesJoliet;
  std::string tempDir;                // the temporary directory
  bool bootable = false;
  std::string bootImagePath;
  uint8_t packetLimit = 240;          // blocks per packet run of a named file
  // Blocks of the reserved track before the boot image's: at least 600; a
  // caller that knows its tree is larger (ComputeLayout of a planned tree)
  // asks for more.
  uint32_t reservedBlocks = kReservedTrackBlocks;
  SessionProgress progress;           // may be empty
};

// What closing a session does besides closing the data track and the
// session: write the file system into the reserved track, then open the
// tray (and close it again).
struct SessionCloseOptions {
  bool eject = false;
  bool reload = false;           // with eject: the tray is closed again after a pause
  bool writeFileSystem = false;  // the ISO 9660 / Joliet image into the reserved track
};

// How a file written in variable packets is created.
struct FileCreateOptions {
  bool allowRename = false;  // an existing name becomes "base(n).ext" instead of refused
  bool newTrack = false;     // a new variable-packet track is opened first
};

}  // namespace orvo32
