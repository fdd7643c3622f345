// The MMC_CDR_ commands: SCSI Multimedia Commands built for one CD reader
// or recorder and sent through the transport (tesk32/transport.h).
//
// Every function but MMC_CDR_Inquiry takes the caller's request block and
// the drive's DRIVE_INFO first. The request block is left holding the last
// command's status and sense data. Every function returns the raw status
// (1 success, 4 error with sense, 5 time-out, or another request-block
// status); pelk32's MapDriveStatus turns it into the system's error codes.
// Functions taking a post routine return at once when it is non-null.
//
// One process-wide write state (GetWriteState) links session open, the
// writes and session close, so one recording runs at a time per process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tesk32/drive_info.h"
#include "tesk32/transport.h"

namespace tesk32 {

// Write methods (WriteState::writeMethod).
inline constexpr uint8_t WRITE_METHOD_TAO = 0;
inline constexpr uint8_t WRITE_METHOD_FIXED_PACKET = 1;
inline constexpr uint8_t WRITE_METHOD_VARIABLE_PACKET = 2;
inline constexpr uint8_t WRITE_METHOD_RAW_DAO = 3;
inline constexpr uint8_t WRITE_METHOD_SAO = 4;

struct WriteState {
  uint32_t sessionOpen;      // 1 between session open and close
  uint32_t nextWritableLba;  // where the next write goes; advanced by every write
  uint8_t currentTrack;      // from the last READ TRACK INFORMATION
  uint8_t closeKind;         // session kind of the open; used for the finalizing close
  uint8_t testWrite;         // 1 = simulation, closing steps skipped
  uint8_t writeMethod;       // WRITE_METHOD_*
  uint8_t writeSpeed;        // multiplier given at session open
  uint16_t blockSize;        // block size given at session open
  uint8_t reserved1;         // recorded at session open, not used
  uint8_t reserved2;
  uint16_t savedBlockSize;   // the drive's settings read at open, restored at close
  uint8_t savedReadSpeed;
  uint8_t savedWriteSpeed;
  uint32_t vendorWrite;      // session-at-once through vendor command E1h
  uint16_t leadInBlocks;     // lead-in length for raw disc-at-once
};

// The process's write state.
WriteState& GetWriteState();

// The fields of the MMC write parameters mode page (05h).
struct WRITE_PARAMETERS {
  uint16_t blockSize;
  uint8_t writeType;           // 0 packet, 1 track-at-once, 2 session-at-once, 3 raw
  uint32_t testWrite;          // boolean
  uint8_t trackMode;           // 4 bits
  uint32_t copy;               // boolean
  uint32_t fixedPacket;        // boolean
  uint8_t multiSession;        // 2 bits
  uint8_t dataBlockType;       // 4 bits
  uint8_t hostApplicationCode; // 6 bits
  uint8_t sessionFormat;
  uint32_t packetSize;         // blocks
  uint16_t audioPauseLength;   // blocks
  uint8_t mediaCatalogNumber[16];  // sent only when not all zero
  uint8_t isrc[16];                // sent only when not all zero
  uint8_t subHeader[4];            // sent only when not all zero
};

// The records below keep their byte layouts, so their multi-byte fields are
// unaligned: read them by value (copy before binding a reference).
#pragma pack(push, 1)
// Filled by MMC_CDR_GetDiscTocInfo. Numbers from byte 65 on are in host order.
struct MMC_DISC_TOC_INFO {
  uint8_t discInfo[34];          // 0-33 READ DISC INFORMATION as returned
  uint8_t lastSessionTrack[28];  // 34-61 READ TRACK INFORMATION, first track of last session
  uint8_t firstSession;          // 62 0 on a single-session or empty disc
  uint8_t lastSession;           // 63
  uint8_t firstTrackLastSession; // 64
  uint32_t lastSessionStart;     // 65-68 start address of that track
  uint32_t freeBlocks;           // 69-72 free blocks of the invisible track
  uint32_t lastBlock;            // 73-76 READ CAPACITY
  uint32_t leadOutStart;         // 77-80 READ TOC entry AAh
};
static_assert(sizeof(MMC_DISC_TOC_INFO) == 81);

// Filled by MMC_CDR_PacketWrite when the drive moved its write address.
struct LINK_BLOCK_INFO {
  uint32_t linked;   // 1 = addresses were skipped
  uint32_t firstLba; // first address skipped
  uint32_t lastLba;  // last address skipped
};
static_assert(sizeof(LINK_BLOCK_INFO) == 12);

struct DST_SESSION_ENTRY {
  uint8_t sessionNumber;
  uint8_t discFormat;   // 00h, 10h CD-I, 20h CD-ROM XA
  uint8_t firstTrack;
  uint8_t lastTrack;
  uint8_t reserved4[4];
  uint32_t leadOut;     // 8-11 the session's lead-out address
  uint8_t reserved12[64];
};
static_assert(sizeof(DST_SESSION_ENTRY) == 76);

struct DST_TRACK_ENTRY {
  uint8_t trackNumber;
  uint32_t start;       // 1-4
  uint32_t length;      // 5-8 blocks
  uint8_t reserved9[5];
  uint8_t control;      // 14 control nibble of the TOC
  uint8_t dataMode;     // 15 1 or 2, 15 for audio
  uint8_t reserved16[2];
  uint8_t isrcValid;    // 18
  char isrc[12];        // 19-30
  uint8_t reserved31[8];
  uint16_t blockSize;   // 39-40 2048 for mode 1 data, else 2352
  uint8_t reserved41[64];
};
static_assert(sizeof(DST_TRACK_ENTRY) == 105);

inline constexpr std::size_t DST_MAX_SESSIONS = 100;
inline constexpr std::size_t DST_MAX_TRACKS = 100;

// Filled by MMC_CDR_GetDiscSessionTrackInfo. Track entries are in the order
// of the disc's track list (entry 0 = the first track).
struct DISC_SESSION_TRACK_INFO {
  uint32_t discId;          // 0-3 (lead-out << 12) | (tracks << 4) | sessions
  uint8_t discKind;         // 4 3 CD-I, 2 CD-ROM XA, 1 other data, 0 audio only
  uint8_t mediumType;       // 5 from the mode parameter header
  uint8_t firstSession;     // 6
  uint8_t lastSession;      // 7
  uint8_t sessionCount;     // 8
  uint8_t sessionEntries;   // 9
  uint8_t firstTrack;       // 10
  uint8_t lastTrack;        // 11
  uint8_t trackCount;       // 12
  uint8_t trackEntries;     // 13
  uint32_t leadOut;         // 14-17
  uint8_t reserved18[4];
  uint32_t nextProgramArea; // 22-25 pointer B0h, FFFFFFFFh when no next session
  uint8_t reserved26;
  uint8_t mcnValid;         // 27
  char mcn[13];             // 28-40
  uint8_t reserved41[64];
  DST_SESSION_ENTRY sessions[DST_MAX_SESSIONS];   // from 105
  DST_TRACK_ENTRY tracks[DST_MAX_TRACKS];         // from 7705
  uint8_t reserved18205[36];
  uint8_t openTrackInfo[DST_MAX_TRACKS][28];      // from 18241, READ TRACK INFORMATION copies
};
#pragma pack(pop)
static_assert(offsetof(DISC_SESSION_TRACK_INFO, nextProgramArea) == 22);
static_assert(offsetof(DISC_SESSION_TRACK_INFO, sessions) == 105);
static_assert(offsetof(DISC_SESSION_TRACK_INFO, tracks) == 7705);
static_assert(offsetof(DISC_SESSION_TRACK_INFO, openTrackInfo) == 18241);
static_assert(sizeof(DISC_SESSION_TRACK_INFO) == 21041);

// Called before each track with (tracks done, tracks done, total tracks); a
// non-zero return stops the scan with STATUS_CANCELLED.
using TrackProgressCallback = int (*)(uint32_t done, uint32_t done2, uint32_t total);

// The drive's current settings from the capabilities page (MMC 2Ah).
struct DRIVE_SETTINGS {
  uint16_t blockSize;      // block descriptor; 2048 for the 12-byte family
  uint8_t readSpeed;       // current speeds as multipliers of 176 kB/s
  uint8_t writeSpeed;
  uint16_t readSpeedKBs;   // page bytes 14-15
  uint16_t maxWriteKBs;    // page bytes 18-19
  uint8_t page[22];        // the page as returned
};

using DI = DRIVE_INFO;
using SRB = SRB_ExecSCSICmd;

// INQUIRY, always a 6-byte CDB.
uint32_t MMC_CDR_Inquiry(SRB& srb, uint8_t hostAdapter, uint8_t target, uint8_t lun,
                         uint8_t* buffer, uint32_t length, PostRoutine post = nullptr);
uint32_t MMC_CDR_GetDiscSessionTrackInfo(SRB& srb, const DI& drive, DISC_SESSION_TRACK_INFO& info,
                                         TrackProgressCallback progress, void* dialog,
                                         uint32_t* ownDisc, bool includeOpenSession);
uint32_t MMC_CDR_GetDiscTocInfo(SRB& srb, const DI& drive, MMC_DISC_TOC_INFO& info);
uint32_t MMC_CDR_GetBufferCapacity(SRB& srb, const DI& drive, uint32_t& bufferLength,
                                   uint32_t& freeBuffer);
uint32_t MMC_CDR_OpenTray(SRB& srb, const DI& drive);
uint32_t MMC_CDR_CloseTray(SRB& srb, const DI& drive);
uint32_t MMC_CDR_Lock(SRB& srb, const DI& drive);
uint32_t MMC_CDR_Unlock(SRB& srb, const DI& drive);
// kind: 2 CD-ROM XA, 3 CD-I, else CD-DA/CD-ROM; finalize: no next session.
uint32_t MMC_CDR_CloseSession(SRB& srb, const DI& drive, uint8_t kind, bool finalize,
                              PostRoutine post = nullptr);
uint32_t MMC_CDR_Read(SRB& srb, const DI& drive, uint32_t lba, uint8_t* buffer, uint16_t blocks,
                      uint16_t blockSize, PostRoutine post = nullptr);
uint32_t MMC_CDR_ReadCDDA(SRB& srb, const DI& drive, uint32_t lba, uint8_t* buffer,
                          uint16_t blocks, uint16_t blockSize, bool subChannel,
                          PostRoutine post = nullptr);
uint32_t MMC_CDR_Seek(SRB& srb, const DI& drive, uint32_t lba, PostRoutine post = nullptr);
uint32_t MMC_CDR_SessionOpen(SRB& srb, const DI& drive, bool testWrite, uint8_t writeSpeed,
                             uint8_t writeMethod, uint8_t reserved1, uint16_t blockSize,
                             uint8_t closeKind, uint8_t reserved2);
uint32_t MMC_CDR_SessionClose(SRB& srb, const DI& drive);
// track 0 = the invisible track.
uint32_t MMC_CDR_TrackOpen(SRB& srb, const DI& drive, uint8_t track, uint8_t writeMethod,
                           const WRITE_PARAMETERS& params);
uint32_t MMC_CDR_TrackClose(SRB& srb, const DI& drive, uint8_t track);
uint32_t MMC_CDR_TrackWrite(SRB& srb, const DI& drive, uint8_t track, uint8_t* buffer,
                            uint16_t blocks, uint16_t blockSize, PostRoutine post = nullptr);
uint32_t MMC_CDR_PacketOpen(SRB& srb, const DI& drive, uint8_t track);
uint32_t MMC_CDR_PacketWrite(SRB& srb, const DI& drive, uint8_t track, uint8_t* buffer,
                             uint16_t blocks, uint16_t blockSize, LINK_BLOCK_INFO& link,
                             PostRoutine post = nullptr);
uint32_t MMC_CDR_PacketClose(SRB& srb, const DI& drive);
uint32_t MMC_CDR_ReserveTrack(SRB& srb, const DI& drive, uint8_t& track, uint32_t blocks,
                              const WRITE_PARAMETERS& params, PostRoutine post = nullptr);
// track 0 means FFh (the invisible track); set to the drive's track number.
uint32_t MMC_CDR_GetNextWritableLBA(SRB& srb, const DI& drive, uint8_t& track, uint32_t& lba);
uint32_t MMC_CDR_Blank(SRB& srb, const DI& drive, bool immediate, uint8_t blankingType,
                       uint32_t startOrTrack, uint8_t minutes, PostRoutine post = nullptr);
uint32_t MMC_CDR_GetCLVRecSpeed(SRB& srb, const DI& drive, uint8_t& lowest, uint8_t& highest);
uint32_t MMC_CDR_ModeSelectTestMode(SRB& srb, const DI& drive, bool testWrite);
uint32_t MMC_CDR_TestUnitReady(SRB& srb, const DI& drive);
uint32_t MMC_CDR_GetDiscID(SRB& srb, const DI& drive, uint32_t& id);
uint32_t MMC_CDR_PlayAudio12(SRB& srb, const DI& drive, uint32_t lba, uint32_t blocks);
uint32_t MMC_CDR_PauseResume(SRB& srb, const DI& drive, bool resume);
uint32_t MMC_CDR_StopPlay(SRB& srb, const DI& drive);
uint32_t MMC_CDR_ModeSelectBlockSize(SRB& srb, const DI& drive, uint16_t blockSize);
uint32_t MMC_CDR_SessionAtOnceStart(SRB& srb, const DI& drive, bool testWrite, uint8_t writeSpeed,
                                    uint8_t reserved1, uint16_t blockSize, uint8_t closeKind,
                                    uint8_t reserved2, const WRITE_PARAMETERS& params,
                                    int32_t startLba, const uint8_t* cueSheet,
                                    uint32_t cueSheetLength, const uint8_t* leadInSubChannel,
                                    uint32_t leadInLength, PostRoutine post = nullptr);
uint32_t MMC_CDR_SessionAtOnceWrite(SRB& srb, const DI& drive, uint8_t* buffer, uint16_t blocks,
                                    uint16_t blockSize, PostRoutine post = nullptr);
uint32_t MMC_CDR_SessionAtOnceFinish(SRB& srb, const DI& drive, PostRoutine post = nullptr);

// Reads the capabilities page (MODE SENSE 2Ah, up to 4 attempts): the
// settings session open saves and session close restores.
uint32_t ReadDriveSettings(SRB& srb, const DI& drive, DRIVE_SETTINGS& settings);

}  // namespace tesk32
