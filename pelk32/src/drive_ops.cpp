// CDrive's operations: the drive-type gates, the status mapping and the
// calls into the MMC_CDR_ commands.
#include <cstring>

#include "pelk32/drive.h"
#include "pelk32/drive_status.h"
#include "pelk32/errors.h"
#include "platform/host.h"

namespace pelk32 {
namespace {

// Runs CDrive's operations: a gate checks the drive type, the command goes out through m_request,
// and Map turns its status into an error code. A type that a gate refuses gets success with
// nothing sent, or, for the disc table queries, the "To be implemented" path. Map reads the sense
// data left in m_request, so it has to run before the next command reuses that block. Reads also
// compare the medium change count of the address with the one this object last acknowledged. The
// message host is shared by all drives.
platform::CHost* g_pMessageHost = nullptr;

bool IsReaderWithTables(uint16_t t) {
  return t == tesk32::DRIVE_READER_ATAPI || t == tesk32::DRIVE_READER_ATAPI_BCD ||
         t == tesk32::DRIVE_READER_SCSI || t == tesk32::DRIVE_READER_SCSI_BCD;
}

// A drive that keeps answering "not ready to ready change" (28h) would make
// TestUnitReady repeat for ever; real drives report it once per change.
constexpr int kMediumChangeRounds = 8;

}  // namespace

// Only the pointer is kept, so the host must outlive its use here; null turns the message off,
// while the error code is still returned.
void SetDriveMessageHost(platform::CHost* host) { g_pMessageHost = host; }

// Takes the record as given, without an INQUIRY, and marks the drive valid. The acknowledgement
// needs the address, so it follows the copying of info.
CDrive::CDrive(const DRIVE_INFO& info, uint16_t driveLetter)
    : m_bValid(1), m_info(info), m_nDriveLetter(driveLetter) {
  AcknowledgeMediumChange();
}

CDrive::~CDrive() = default;

void CDrive::GetDriveInfo(DRIVE_INFO* info) const {
  if (info) std::memcpy(info, &m_info, sizeof m_info);
}

uint16_t CDrive::SupportOnlyRawDAO() const {
  return m_info.rawDiscAtOnce != 0 && m_info.sessionAtOnce == 0 ? 1 : 0;
}

bool CDrive::AllDrivesGate() const {
  return tesk32::IsMmcRecorder(m_info.driveType) || IsReaderWithTables(m_info.driveType);
}

bool CDrive::RecorderGate() const { return tesk32::IsMmcRecorder(m_info.driveType); }

bool CDrive::DiscTableGate(bool sessionTrackTable) const {
  // Types 2200 and 2201, which ClassifyReader gives to Toshiba SCSI-2 readers, pass for the
  // session and track table alone.
  if (AllDrivesGate()) return true;
  return sessionTrackTable && (m_info.driveType == 2200 || m_info.driveType == 2201);
}

// Looks at the sense data of the last command, so it must be called before m_request is used
// again. It only sets m_bMediumChanged, never clears it, and does so only while a session is open.
void CDrive::NoteMediumChange(uint32_t status) const {
  if (status == tesk32::STATUS_OK || tesk32::SenseKey(m_request) != tesk32::SENSE_UNIT_ATTENTION ||
      tesk32::SenseAsc(m_request) != tesk32::ASC_MEDIUM_MAY_HAVE_CHANGED)
    return;
  if (m_bSessionOpen) m_bMediumChanged = true;
}

bool CDrive::MediumChanged() const {
  // The count is looked up by address and tested for inequality, so several changes since the last
  // acknowledgement count like one. The result stays true until AcknowledgeMediumChange takes over
  // the current count.
  return tesk32::MediumChangeCount(m_info.hostAdapter, m_info.target, m_info.lun) != m_nAcknowledgedChanges;
}

void CDrive::AcknowledgeMediumChange() {
  m_nAcknowledgedChanges = tesk32::MediumChangeCount(m_info.hostAdapter, m_info.target, m_info.lun);
}

uint32_t CDrive::Map(uint32_t status) const {
  const uint32_t code = MapDriveStatus(m_request, m_info, status);
  // STATUS_ERROR gets past the success test in NoteMediumChange, which then checks the sense
  // itself; a unit attention for another reason is not recorded.
  if (code == kErrUnitAttention) NoteMediumChange(tesk32::STATUS_ERROR);
  return code;
}

// The request block is left as the last command left it, so the code is
// that of its sense (1000 after a successful command).
uint32_t CDrive::NotImplemented() {
  if (g_pMessageHost) g_pMessageHost->Show("To be implemented", platform::MessageButtons::kOk,
                                           platform::MessageIcon::kInformation);
  return Map(tesk32::STATUS_ERROR);
}

SessionSettings CDrive::Session() const {
  SessionSettings s;
  s.closeKind = m_nCloseKind;
  s.testWrite = m_bTestWrite != 0;
  s.writeSpeed = m_nWriteSpeed;
  s.writeMethod = m_nWriteMethod;
  s.dataMode = m_nDataMode;
  s.blockSize = m_nBlockSize;
  s.closeDisc = m_bCloseDisc != 0;
  return s;
}

uint32_t CDrive::TestUnitReady() {
  if (!AllDrivesGate()) return kErrSuccess;
  uint32_t status = tesk32::STATUS_ERROR;
  for (int round = 0; round < kMediumChangeRounds; ++round) {
    // Any failure is retried up to four times within a round. A further round follows only if the
    // last sense still reports a medium change, so the limit is 8 x 4 = 32 commands, and a drive
    // failing for another reason is given up after four.
    for (int attempt = 0; attempt < 4; ++attempt) {
      status = tesk32::MMC_CDR_TestUnitReady(m_request, m_info);
      // A change that a later round reports ready is a change all the same.
      NoteMediumChange(status);
      if (status == tesk32::STATUS_OK) break;
    }
    if (status == tesk32::STATUS_OK || tesk32::SenseAsc(m_request) != tesk32::ASC_MEDIUM_MAY_HAVE_CHANGED) break;
  }
  return Map(status);
}

uint32_t CDrive::LockUnit() {
  return AllDrivesGate() ? Map(tesk32::MMC_CDR_Lock(m_request, m_info)) : kErrSuccess;
}

uint32_t CDrive::UnlockUnit() {
  return AllDrivesGate() ? Map(tesk32::MMC_CDR_Unlock(m_request, m_info)) : kErrSuccess;
}

uint32_t CDrive::Read(uint32_t lba, uint8_t* buffer, uint16_t blocks, uint16_t blockSize, PostRoutine post) {
  if (!AllDrivesGate()) return kErrSuccess;
  if (MediumChanged()) return kErrUnitAttention;  // not the disc that was mounted
  // With a post routine the command may still be running on return, so the second change check is
  // left out. Without one, a change found afterwards replaces even a success code, because the
  // buffer may hold data of the new disc.
  const uint32_t code = Map(tesk32::MMC_CDR_Read(m_request, m_info, lba, buffer, blocks, blockSize, post));
  // A read that met the change and was sent again read the new disc.
  return !post && MediumChanged() ? kErrUnitAttention : code;
}

uint32_t CDrive::ReadCDDA(uint32_t lba, uint8_t* buffer, uint16_t blocks, uint16_t blockSize,
                          bool subChannel, PostRoutine post) {
  if (!AllDrivesGate()) return kErrSuccess;
  if (MediumChanged()) return kErrUnitAttention;  // not the disc that was mounted
  const uint32_t code =
      Map(tesk32::MMC_CDR_ReadCDDA(m_request, m_info, lba, buffer, blocks, blockSize, subChannel, post));
  // Same rule as in Read: the change check after the command applies only when no post routine is
  // given.
  return !post && MediumChanged() ? kErrUnitAttention : code;
}

uint32_t CDrive::Seek(uint32_t lba) {
  return AllDrivesGate() ? Map(tesk32::MMC_CDR_Seek(m_request, m_info, lba)) : kErrSuccess;
}

uint32_t CDrive::PlayAudio12(uint32_t lba, uint32_t blocks) {
  return AllDrivesGate() ? Map(tesk32::MMC_CDR_PlayAudio12(m_request, m_info, lba, blocks)) : kErrSuccess;
}

uint32_t CDrive::PauseResume(bool resume) {
  return AllDrivesGate() ? Map(tesk32::MMC_CDR_PauseResume(m_request, m_info, resume)) : kErrSuccess;
}

uint32_t CDrive::StopPlay() {
  return AllDrivesGate() ? Map(tesk32::MMC_CDR_StopPlay(m_request, m_info)) : kErrSuccess;
}

uint32_t CDrive::SetBlockSize(uint16_t blockSize) {
  return AllDrivesGate() ? Map(tesk32::MMC_CDR_ModeSelectBlockSize(m_request, m_info, blockSize)) : kErrSuccess;
}

uint32_t CDrive::GetDiscTocInfo(MMC_DISC_TOC_INFO* info) {
  if (!DiscTableGate(false)) return NotImplemented();
  if (!info) return kErrInvalidParameter;
  // The result is ignored, so a drive that refuses the mode select is still queried. Simulation is
  // off afterwards, and a caller that wants it must select it again.
  ModeSelectTestMode(false);  // a drive left in simulation reports the simulated disc
  if (const uint32_t code = TestUnitReady()) return code;
  return Map(tesk32::MMC_CDR_GetDiscTocInfo(m_request, m_info, *info));
}

uint32_t CDrive::GetDiscFreeBlocks(uint32_t& blocks) {
  MMC_DISC_TOC_INFO toc{};
  const uint32_t code = GetDiscTocInfo(&toc);
  // Zero blocks can also be a real answer, so callers need the code to tell a failure from a disc
  // without space.
  blocks = code == kErrSuccess ? toc.freeBlocks : 0;
  return code;
}

uint32_t CDrive::GetDiscStatus(uint16_t& status, uint32_t& erasable) {
  MMC_DISC_TOC_INFO toc{};
  status = 0;
  erasable = 0;
  const uint32_t code = GetDiscTocInfo(&toc);
  if (code != kErrSuccess) return code;
  // READ DISC INFORMATION byte 2: disc status in bits 0-1, erasable in bit 4.
  const uint8_t discStatus = toc.discInfo[2] & 0x03;
  // Shifts the disc status up by one so that 0 can stand for "other": empty gives 1, incomplete 2,
  // complete 3. A byte of 12h gives status 3 and erasable 1.
  status = discStatus < 3 ? static_cast<uint16_t>(discStatus + 1) : 0;
  erasable = (toc.discInfo[2] & 0x10) ? 1 : 0;
  return kErrSuccess;
}

uint32_t CDrive::GetDiscID(uint32_t& id) {
  if (!DiscTableGate(false)) return NotImplemented();
  if (const uint32_t code = TestUnitReady()) return code;
  return Map(tesk32::MMC_CDR_GetDiscID(m_request, m_info, id));
}

uint32_t CDrive::GetDiscSessionTrackInfo(DISC_SESSION_TRACK_INFO* info, tesk32::TrackProgressCallback progress,
                                         void* dialog, uint32_t* ownDisc, bool includeOpenSession) {
  if (!DiscTableGate(true)) return NotImplemented();
  if (!info) return kErrInvalidParameter;
  ModeSelectTestMode(false);
  // For types 2200 and 2201 this call returns success without sending anything, so the table
  // command is sent without a ready test.
  if (const uint32_t code = TestUnitReady()) return code;
  return Map(tesk32::MMC_CDR_GetDiscSessionTrackInfo(m_request, m_info, *info, progress, dialog, ownDisc,
                                                     includeOpenSession));
}

uint32_t CDrive::GetCLVRecSpeed(uint8_t& lowest, uint8_t& highest) {
  // A drive that is no recorder gets success with both outputs untouched, so callers have to
  // initialise them.
  if (!RecorderGate()) return kErrSuccess;
  return Map(tesk32::MMC_CDR_GetCLVRecSpeed(m_request, m_info, lowest, highest));
}

uint32_t CDrive::ReadCacheBufferCapacity(uint32_t& bufferLength, uint32_t& freeBuffer) {
  if (!RecorderGate()) return kErrSuccess;
  return Map(tesk32::MMC_CDR_GetBufferCapacity(m_request, m_info, bufferLength, freeBuffer));
}

uint32_t CDrive::GetNextWritableLBA(uint8_t& track, uint32_t& lba) {
  if (!RecorderGate()) return kErrSuccess;
  return Map(tesk32::MMC_CDR_GetNextWritableLBA(m_request, m_info, track, lba));
}

uint32_t CDrive::ModeSelectTestMode(bool testWrite) {
  if (!RecorderGate()) return kErrSuccess;
  return Map(tesk32::MMC_CDR_ModeSelectTestMode(m_request, m_info, testWrite));
}

uint32_t CDrive::Blank(uint8_t blankingType, uint32_t address, uint8_t minutes, PostRoutine post) {
  if (!RecorderGate()) return kErrSuccess;
  const uint32_t status = tesk32::MMC_CDR_Blank(m_request, m_info, true, blankingType, address, minutes, post);
  // With a post routine the status is dropped, so success here says nothing about how the blanking
  // ended.
  return post ? kErrSuccess : Map(status);
}

// The highest known bit wins: 0Eh gives 6. An empty mask gives 1, as does one with only unknown
// bits.
uint8_t SpeedFromMask(uint8_t mask) {
  if (mask & 0x10) return 8;
  if (mask & 0x08) return 6;
  if (mask & 0x04) return 4;
  if (mask & 0x02) return 2;
  return 1;
}

// Kind 2 takes the CD-R speeds and kind 3 the CD-RW speeds without touching the disc; other kinds
// ask the disc which mask applies. If that query fails, the mask stays 0 and speed becomes 1
// alongside the error code.
uint32_t CDrive::GetMaxWriteSpeed(uint8_t kind, uint8_t& speed) {
  uint8_t mask = 0;
  uint8_t discHighest = 0;
  uint32_t code = kErrSuccess;
  if (kind == 2) {
    mask = m_info.cdrSpeeds;
  } else if (kind == 3) {
    mask = m_info.cdrwSpeeds;
  } else {
    MMC_DISC_TOC_INFO toc{};
    code = GetDiscTocInfo(&toc);
    if (code == kErrSuccess) {
      mask = (toc.discInfo[2] & 0x10) ? m_info.cdrwSpeeds : m_info.cdrSpeeds;
      uint8_t lowest = 0;
      // A failed speed query is not passed on; 0 just means that no disc limit is known.
      if (GetCLVRecSpeed(lowest, discHighest) != kErrSuccess) discHighest = 0;
    }
  }
  speed = SpeedFromMask(mask);
  // The disc can only lower the result, and only for kind 1: a mask of 06h gives 4, and a disc
  // limit of 2 brings it down to 2.
  if (kind == 1 && discHighest != 0 && discHighest < speed) speed = discHighest;
  return code;
}

// The same data kind can need different sizes: kind 3 is 2336 for base model 80 but 2048 for base
// model 35. A kind outside 1 to 5 gives 2352 for every family.
uint16_t WriteBlockSizeFor(uint16_t baseModel, uint8_t dataKind) {
  // These families write the XA forms with their 8-byte sub-header (2336).
  if (baseModel == 1 || baseModel == 2 || baseModel == 80 || baseModel == 81) {
    if (dataKind == 1) return 2048;
    if (dataKind >= 2 && dataKind <= 5) return 2336;
    return 2352;
  }
  if (dataKind == 1 || dataKind == 3) return 2048;
  if (dataKind == 2) return 2336;
  if (dataKind == 4 || dataKind == 5) return 2332;
  return 2352;
}

}  // namespace pelk32
