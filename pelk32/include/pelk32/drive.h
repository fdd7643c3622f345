// CDrive: one CD reader or recorder. It holds the drive's descriptor, its
// drive letter and its own request block, keeps the session settings between
// calls, lets through only the operations the drive type supports, calls the
// matching MMC_CDR_ command and returns the system's error code (0 success).
//
// Gates by drive type:
//   all drives  1, 2, 1000, 1001, 2002, 2003: other types send nothing, give 0
//   recorders   1, 2: other types send nothing, give 0
//   disc tables 1, 2, 1000, 1001, 2002, 2003 (and 2200, 2201 for the session
//               and track table): other types show "To be implemented" and
//               give the code of a failed command
//
// One thread at a time per object. tesk32's write state is process-wide, so
// two CDrive objects must not write at the same time.
#pragma once

#include <cstdint>

#include "platform/aspi.h"
#include "tesk32/drive_info.h"
#include "tesk32/mmc.h"
#include "tesk32/transport.h"

namespace platform {
class CHost;
}

namespace pelk32 {

using platform::PostRoutine;
using tesk32::DISC_SESSION_TRACK_INFO;
using tesk32::DRIVE_INFO;
using tesk32::LINK_BLOCK_INFO;
using tesk32::MMC_DISC_TOC_INFO;
using tesk32::WRITE_PARAMETERS;

// The base model given to recorders that match no row of the model table but
// report CD-R or CD-RW writing (every recorder made after the table): Data
// Format 1, packets of 240 blocks, no family quirks.
inline constexpr uint16_t kGenericBaseModel = 2000;

// Session kinds (SessionOpen's close kind).
inline constexpr uint8_t kSessionCdRomXa = 2;
inline constexpr uint8_t kSessionCdI = 3;

// The session members a write parameters record is built from.
struct SessionSettings {
  uint8_t closeKind = 0;    // 2 CD-ROM XA, 3 CD-I, other values plain
  bool testWrite = false;   // simulation
  uint8_t writeSpeed = 0;   // multiplier
  uint8_t writeMethod = 0;  // tesk32::WRITE_METHOD_*
  uint8_t dataMode = 1;     // 0 audio, 1 mode 1, 2 mode 2
  uint16_t blockSize = 2048;
  bool closeDisc = false;   // the session being written is the last
};

// The track arguments of TrackOpen, ReserveTrack and SessionAtOnceStart.
struct TrackSettings {
  uint8_t writeMethod = 0;
  uint8_t dataMode = 1;
  uint16_t blockSize = 2048;
  bool copy = false;
  bool fixedPacket = false;
  uint8_t hostApplicationCode = 0;
  uint32_t packetSize = 0;      // blocks
  uint16_t audioPause = 0;      // blocks
  const uint8_t* mediaCatalogNumber = nullptr;  // 16 bytes when given
  const uint8_t* isrc = nullptr;                // 16 bytes when given
  const uint8_t* subHeader = nullptr;           // 4 bytes when given
};

// Builds the write parameters (mode page 05h fields) for a track of the
// session `session` on `drive`. The data block type follows
// `session.blockSize`, the record's block size follows `track.blockSize`.
// Returns 0, or 200 for a write method above 4 or a block size other than
// 2048, 2332 and 2352.
uint32_t BuildWriteParameters(const DRIVE_INFO& drive, const SessionSettings& session,
                              const TrackSettings& track, WRITE_PARAMETERS& out);

// The block size a disc of the given data kind is written with: kind 1
// mode 1 data, 2 mode 2, 3 to 5 the XA forms, others audio.
uint16_t WriteBlockSizeFor(uint16_t baseModel, uint8_t dataKind);

// The highest speed (1, 2, 4, 6 or 8) a speed mask allows.
uint8_t SpeedFromMask(uint8_t mask);

// Where "To be implemented" is shown; null shows nothing. Set by the front
// end that owns the drives.
void SetDriveMessageHost(platform::CHost* host);

class CDrive {
 public:
  // Identifies the device at (host adapter, target, LUN) with INQUIRY;
  // IsValid() tells whether it is a drive the list wants (writersOnly: a
  // recorder of the model table or a generic recorder).
  CDrive(uint8_t hostAdapter, uint8_t target, uint8_t lun, bool writersOnly);
  virtual ~CDrive();
  CDrive(const CDrive&) = delete;
  CDrive& operator=(const CDrive&) = delete;

  bool IsValid() const { return m_bValid != 0; }
  bool InWriterList() const { return m_bInWriterList != 0; }

  void GetDriveInfo(DRIVE_INFO* info) const;
  const DRIVE_INFO& Info() const { return m_info; }
  uint16_t GetDriveLetter() const { return m_nDriveLetter; }
  uint16_t GetBaseModel() const { return m_info.baseModel; }
  uint16_t GetDriveType() const { return m_info.driveType; }
  // 1 when the drive writes disc-at-once only in raw mode.
  uint16_t SupportOnlyRawDAO() const;
  // The request block of the last command (status and sense).
  const platform::SRB_ExecSCSICmd& Request() const { return m_request; }

  // All drives.
  uint32_t TestUnitReady();
  uint32_t LockUnit();
  uint32_t UnlockUnit();
  uint32_t OpenTray(bool useMediaControl);
  uint32_t CloseTray(bool useMediaControl);
  uint32_t Read(uint32_t lba, uint8_t* buffer, uint16_t blocks, uint16_t blockSize,
                PostRoutine post = nullptr);
  uint32_t ReadCDDA(uint32_t lba, uint8_t* buffer, uint16_t blocks, uint16_t blockSize,
                    bool subChannel, PostRoutine post = nullptr);
  uint32_t Seek(uint32_t lba);
  uint32_t PlayAudio12(uint32_t lba, uint32_t blocks);
  uint32_t PauseResume(bool resume);
  uint32_t StopPlay();
  uint32_t SetBlockSize(uint16_t blockSize);

  // Disc tables.
  uint32_t GetDiscTocInfo(MMC_DISC_TOC_INFO* info);
  uint32_t GetDiscFreeBlocks(uint32_t& blocks);
  // status 1 empty, 2 incomplete, 3 complete, 0 otherwise; erasable 0 or 1.
  uint32_t GetDiscStatus(uint16_t& status, uint32_t& erasable);
  uint32_t GetDiscID(uint32_t& id);
  uint32_t GetDiscSessionTrackInfo(DISC_SESSION_TRACK_INFO* info,
                                   tesk32::TrackProgressCallback progress, void* dialog,
                                   uint32_t* ownDisc, bool includeOpenSession);

  // Recorders.
  uint32_t GetCLVRecSpeed(uint8_t& lowest, uint8_t& highest);
  // kind 1: the disc in the drive (limited by its highest speed), 2 CD-R,
  // 3 CD-RW, others the disc's media.
  uint32_t GetMaxWriteSpeed(uint8_t kind, uint8_t& speed);
  uint16_t GetWriteBlockSize(uint8_t dataKind) const { return WriteBlockSizeFor(m_info.baseModel, dataKind); }
  uint32_t ReadCacheBufferCapacity(uint32_t& bufferLength, uint32_t& freeBuffer);
  uint32_t GetNextWritableLBA(uint8_t& track, uint32_t& lba);
  uint32_t ModeSelectTestMode(bool testWrite);
  uint32_t Blank(uint8_t blankingType, uint32_t address, uint8_t minutes, PostRoutine post = nullptr);

  uint32_t SessionOpen(const SessionSettings& session);
  uint32_t SessionClose();
  uint32_t TrackOpen(uint8_t track, const TrackSettings& settings);
  uint32_t TrackClose(uint8_t track);
  uint32_t TrackWrite(uint8_t track, uint8_t* buffer, uint16_t blocks, uint16_t blockSize,
                      PostRoutine post = nullptr);
  uint32_t ReserveTrack(uint8_t& track, uint32_t blocks, const TrackSettings& settings);
  uint32_t PacketOpen(uint8_t track);
  uint32_t PacketWrite(uint8_t track, uint8_t* buffer, uint16_t blocks, uint16_t blockSize,
                       LINK_BLOCK_INFO& link, PostRoutine post = nullptr);
  uint32_t PacketClose(uint8_t track);

  struct SessionAtOnce {
    int32_t startLba = 0;
    const uint8_t* cueSheet = nullptr;
    uint32_t cueSheetLength = 0;
    const uint8_t* leadInSubChannel = nullptr;
    uint32_t leadInLength = 0;
  };
  uint32_t SessionAtOnceStart(const SessionSettings& session, const TrackSettings& track,
                              const SessionAtOnce& data, PostRoutine post = nullptr);
  uint32_t SessionAtOnceWrite(uint8_t* buffer, uint16_t blocks, uint16_t blockSize,
                              PostRoutine post = nullptr);
  uint32_t SessionAtOnceFinish(PostRoutine post = nullptr);

  bool IsSessionOpen() const { return m_bSessionOpen != 0; }
  bool MediumChangedInSession() const { return SessionDiscGone(); }
  // The device reported a medium change (unit attention, 28h) to any
  // command of this process since this drive's disc was last mounted: the
  // blocks it reads now may be another disc's, so Read and ReadCDDA return
  // kErrUnitAttention without asking the drive until the reader mounts the
  // disc again and calls AcknowledgeMediumChange. The first command after a
  // disc was loaded sees the change too: a reader acknowledges after its
  // disc tables and before its first block.
  bool MediumChanged() const;
  void AcknowledgeMediumChange();
  bool IsTrackOpen() const { return m_bTrackOpen != 0; }
  bool IsPacketOpen() const { return m_bPacketOpen != 0; }

 protected:
  // For tests and the generic-recorder identification: a drive described by
  // `info` without asking the device.
  CDrive(const DRIVE_INFO& info, uint16_t driveLetter);

 private:
  bool AllDrivesGate() const;
  bool RecorderGate() const;
  bool DiscTableGate(bool sessionTrackTable) const;
  uint32_t Map(uint32_t status) const;
  // Ends the open session's writing when the last command reported a
  // medium change (unit attention 28h).
  void NoteMediumChange(uint32_t status) const;
  uint32_t NotImplemented();
  uint32_t MoveTray(bool open, bool useMediaControl);
  SessionSettings Session() const;
  void Identify(bool writersOnly);

  uint32_t m_bValid = 0;
  DRIVE_INFO m_info{};
  uint16_t m_nDriveLetter = 0;
  platform::SRB_ExecSCSICmd m_request{};
  uint32_t m_bInWriterList = 0;
  uint8_t m_nCloseKind = 0;
  uint8_t m_bTestWrite = 0;
  uint8_t m_nWriteSpeed = 0;
  uint8_t m_nWriteMethod = 0;
  uint8_t m_nDataMode = 0;
  uint16_t m_nBlockSize = 0;
  uint32_t m_bCloseDisc = 0;
  uint32_t m_bSessionOpen = 0;
  // The drive reported a medium change while a session was open: the disc
  // being written is not in the drive any more, so nothing more is written
  // (every writing operation returns the unit attention) until the next
  // session is opened.
  mutable bool m_bMediumChanged = false;
  // The device's medium change count (tesk32::MediumChangeCount) when the
  // drive was made or its reader last acknowledged a change.
  uint32_t m_nAcknowledgedChanges = 0;
  // The same count when the write session opened. The transport resends a
  // command that met a unit attention, so a disc swapped during the session
  // may show only in this count, never in the answer of a write.
  uint32_t m_nSessionChanges = 0;
  bool SessionDiscGone() const {
    return m_bMediumChanged ||
           (m_bSessionOpen && tesk32::MediumChangeCount(m_info.hostAdapter, m_info.target, m_info.lun) != m_nSessionChanges);
  }
  uint32_t m_bTrackOpen = 0;
  uint32_t m_bPacketOpen = 0;
};

}  // namespace pelk32
