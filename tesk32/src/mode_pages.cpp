// Mode pages: capabilities (2Ah), write parameters (05h), caching (08h), and
// the block size and speeds (MMC MODE SENSE/MODE SELECT, SET CD SPEED).
#include <algorithm>
#include <cstring>

#include "mmc_internal.h"

namespace tesk32::detail {
namespace {

// Reads, edits and writes back the drive's mode pages, and sets block size and speeds. The pattern
// is the same for each page: PrepareModePage finds where the page starts, ModeSense fetches the
// current data, the wanted fields are changed in a copy, and ModeSelectCmd sends that copy. The
// 12-byte family uses the 10-byte forms of the commands and a header from SelectHeader; other
// drives use the 6-byte forms with a block descriptor that carries the block size.
constexpr uint8_t PAGE_WRITE_PARAMETERS = 0x05;
constexpr uint8_t PAGE_CACHING = 0x08;
constexpr uint8_t PAGE_CAPABILITIES = 0x2A;
// Covers page bytes 0 to 21, so the current write speed at bytes 20 and 21 is just included.
constexpr uint32_t CAPABILITIES_LENGTH = 22;
constexpr uint32_t CACHING_LENGTH = 12;

bool BaseModelIn(const DRIVE_INFO& d, uint16_t lo, uint16_t hi) {
  return d.baseModel >= lo && d.baseModel <= hi;
}

// The length counts the two leading bytes of the page. Both sizes hold the last field written
// here, which ends at byte 51. WriteParametersPage falls back to 52 when a drive outside the
// 12-byte family refuses the longer page.
uint32_t WriteParametersLength(const DRIVE_INFO& d) {
  if (d.baseModel == 10 || d.baseModel == 11 || d.baseModel == 82 || d.baseModel == 83 ||
      BaseModelIn(d, 102, 117)) {
    return 56;
  }
  return 52;
}

// An all-zero field means that the caller gave no value, and the drive's own bytes then stay in
// the page.
bool AnySet(const uint8_t* p, std::size_t n) {
  return std::any_of(p, p + n, [](uint8_t b) { return b != 0; });
}

// The division rounds down, so 706 kB/s gives 4. The cap at 255 keeps a large value from wrapping
// in the byte.
uint8_t SpeedMultiplier(uint32_t kbs) { return uint8_t(std::min<uint32_t>(kbs / 176, 255)); }

// SET CD SPEED (MMC), speeds in kB/s.
Cmd SetCdSpeedCmd(const DRIVE_INFO& drive, uint16_t readKBs, uint16_t writeKBs, bool flag80) {
  Cmd c = Cmd::Fixed(drive, OP_SET_CD_SPEED, 12);
  if (flag80) c[1] = 0x80;
  platform::PutBe16(&c[2], readKBs);
  platform::PutBe16(&c[4], writeKBs);
  return c;
}

// The header of a MODE SELECT parameter list built from the MODE SENSE data
// in `mp`: the 8-byte MODE SELECT(10) header carrying the medium type, or on
// a USB port the returned header and block descriptor, mode data length
// cleared (SPC: reserved in MODE SELECT).
void SelectHeader(const ModePage& mp, uint8_t* list) {
  // The list must hold at least mp.offset bytes; the page itself is copied in afterwards by the
  // caller.
  std::memset(list, 0, mp.offset);
  // Offset 16 is an 8-byte header plus an 8-byte block descriptor, and both go back to the drive.
  if (mp.offset == 16) {
    std::memcpy(list, mp.data, 16);
    list[0] = list[1] = 0;
  } else if (mp.offset == 4) {
    // The 4-byte header has the medium type in byte 1, the 8-byte header in byte 2.
    list[1] = mp.data[1];
  } else {
    list[2] = mp.data[2];
  }
}

// Works on a page already filled from the drive and keeps the bits it does not own. It can run
// again on the same page, which lets the caller change L or the track mode between attempts.
void SetWriteParameterFields(uint8_t* page, uint32_t L, const WRITE_PARAMETERS& wp,
                             uint8_t trackMode, bool twelve) {
  page[0] = PAGE_WRITE_PARAMETERS;
  // The length byte leaves out the first two bytes: 52 gives 50.
  page[1] = uint8_t(L - 2);
  page[2] = uint8_t((page[2] & 0xE0) | (wp.writeType & 0x0F) | (wp.testWrite ? 0x10 : 0));
  uint8_t mode = trackMode & 0x0F;
  // Outside the 12-byte family only track modes with bit 2 set are passed on: 5 stays 5, while 1
  // becomes 0.
  if (!twelve && !(mode & 0x04)) mode = 0;
  // Multi-session 3 with fixed packets, no copy bit and track mode 5 gives 0xC0 + 0x20 + 0x05 =
  // 0xE5.
  page[3] = uint8_t(((wp.multiSession & 3) << 6) | (wp.fixedPacket ? 0x20 : 0) |
                    (wp.copy ? 0x10 : 0) | mode);
  page[4] = uint8_t((page[4] & 0xF0) | (wp.dataBlockType & 0x0F));
  page[7] = uint8_t((page[7] & 0xC0) | (wp.hostApplicationCode & 0x3F));
  page[8] = wp.sessionFormat;
  platform::PutBe32(&page[10], wp.packetSize);
  platform::PutBe16(&page[14], wp.audioPauseLength);
  if (AnySet(wp.mediaCatalogNumber, 16)) std::memcpy(&page[16], wp.mediaCatalogNumber, 16);
  if (AnySet(wp.isrc, 16)) std::memcpy(&page[32], wp.isrc, 16);
  if (AnySet(wp.subHeader, 4)) std::memcpy(&page[48], wp.subHeader, 4);
}

}  // namespace

ModePage PrepareModePage(const DRIVE_INFO& drive, uint32_t pageLength) {
  ModePage mp;
  if (IsTwelveByteFamily(drive.driveType)) mp.kind = QueryAdapterKind(drive.hostAdapter);
  // The offset must be known before the MODE SENSE, because it is part of the allocation length.
  mp.offset = ModePageOffset(drive.driveType, mp.kind);
  mp.pageLength = pageLength;
  return mp;
}

namespace {
Cmd ModeSenseCmd(const DRIVE_INFO& drive, ModePage& mp, uint8_t pageCode) {
  // The allocation must fit the 96 bytes of mp.data: the longest page, 56 bytes, after a 16-byte
  // offset takes 72.
  const uint32_t alloc = mp.pageLength + mp.offset;
  if (IsTwelveByteFamily(drive.driveType)) {
    Cmd c(drive, OP_MODE_SENSE10, 10);
    c[2] = pageCode & 0x3F;  // page control 0: current values
    platform::PutBe16(&c[7], alloc);
    c.In(mp.data, alloc);
    return c;
  }
  Cmd c(drive, OP_MODE_SENSE6, 6);
  c[2] = pageCode & 0x3F;
  c[4] = uint8_t(alloc);
  c.In(mp.data, alloc);
  return c;
}
}  // namespace

uint32_t ModeSense(SRB& srb, const DRIVE_INFO& drive, ModePage& mp, uint8_t pageCode,
                   int attempts) {
  // Clearing first means that a short answer leaves zeros instead of bytes from an earlier
  // attempt.
  std::memset(mp.data, 0, sizeof mp.data);
  return ModeSenseCmd(drive, mp, pageCode).SendRetry(srb, attempts);
}

Cmd ModeSelectCmd(const DRIVE_INFO& drive, uint8_t pageCode, uint8_t* list, uint32_t listLength,
                  bool pf) {
  if (IsTwelveByteFamily(drive.driveType)) {
    Cmd c(drive, OP_MODE_SELECT10, 10);
    c[1] = 0x10;
    c[2] = pageCode;
    platform::PutBe16(&c[7], listLength);
    c.Out(list, listLength);
    return c;
  }
  Cmd c(drive, OP_MODE_SELECT6, 6);
  // SetBlockSizeAndSpeed passes false because its list holds only a header and a block descriptor,
  // with no page behind them.
  if (pf) c[1] = 0x10;
  c[4] = uint8_t(listLength);
  c.Out(list, listLength);
  return c;
}

uint32_t ReadCurrentSettings(SRB& srb, const DRIVE_INFO& drive, DriveSettings& out) {
  ModePage mp = PrepareModePage(drive, CAPABILITIES_LENGTH);
  uint32_t status = ModeSense(srb, drive, mp, PAGE_CAPABILITIES);
  // On failure the caller's structure is left untouched.
  if (status != STATUS_OK) return status;
  const uint8_t* page = mp.page();
  std::memcpy(out.page, page, sizeof out.page);
  out.readSpeedKBs = platform::GetBe16(&page[14]);
  out.maxWriteKBs = platform::GetBe16(&page[18]);
  out.readSpeed = SpeedMultiplier(platform::GetBe16(&page[14]));
  out.writeSpeed = SpeedMultiplier(platform::GetBe16(&page[20]));
  if (IsTwelveByteFamily(drive.driveType)) {
    out.blockSize = 2048;
    // A write speed of 0 tells SetBlockSizeAndSpeed to leave the speeds alone, so a drive
    // reporting less than 176 kB/s is raised to 1 and its speed can still be restored later.
    out.readSpeed = std::max<uint8_t>(out.readSpeed, 1);
    out.writeSpeed = std::max<uint8_t>(out.writeSpeed, 1);
  } else {
    out.blockSize = platform::GetBe16(&mp.data[10]);  // low half of the descriptor's block length
  }
  return status;
}

uint32_t SetBlockSizeAndSpeed(SRB& srb, const DRIVE_INFO& drive, uint16_t blockSize,
                              uint8_t readSpeed, uint8_t writeSpeed) {
  if (IsTwelveByteFamily(drive.driveType)) {
    // ATAPI drives keep their block size; only the speeds are set.
    if (writeSpeed == 0) return STATUS_OK;
    // Multiplying by 177 survives the rounding down by 176 on the way back: 8 becomes 1416, which
    // reads as 8 again.
    SetCdSpeedCmd(drive, uint16_t(readSpeed * 177), uint16_t(writeSpeed * 177), false)
        .SendRetry(srb);
    DriveSettings now;
    return ReadCurrentSettings(srb, drive, now);
  }
  ModePage caps = PrepareModePage(drive, CAPABILITIES_LENGTH);
  ModeSense(srb, drive, caps, PAGE_CAPABILITIES);
  const uint16_t readKBs = platform::GetBe16(&caps.page()[14]);

  // Four header bytes and eight descriptor bytes; the block length sits in the last three, so 2352
  // is stored as 00 09 30.
  uint8_t list[12] = {0, 0, 0, 8};  // header, block descriptor length 8
  uint16_t length = blockSize;
  uint32_t status = STATUS_ERROR;
  for (int attempt = 0; attempt < 4; ++attempt) {
    platform::PutBe24(&list[9], length);
    status = ModeSelectCmd(drive, 0, list, sizeof list, false).Send(srb);
    if (status == STATUS_OK) break;
    // This family refuses 2332-byte blocks in the descriptor; it takes 2048.
    if (status == STATUS_ERROR && SenseKey(srb) == SENSE_ILLEGAL_REQUEST && drive.baseModel == 79 &&
        blockSize == 2332) {
      length = 2048;
    }
  }
  // A refused block size must not be reported as success by the speed steps.
  if (writeSpeed == 0 || status != STATUS_OK) return status;

  const uint16_t writeKBs = uint16_t(writeSpeed * 177);
  // This model gets the command twice, first with the flag in byte 1 and then without it; an error
  // on the first ends the call.
  if (drive.baseModel == 60) {
    status = SetCdSpeedCmd(drive, readKBs, writeKBs, true).SendRetry(srb);
    if (status == STATUS_ERROR) return status;
  }
  SetCdSpeedCmd(drive, readKBs, writeKBs, false).SendRetry(srb);
  ModePage after = PrepareModePage(drive, CAPABILITIES_LENGTH);
  // The returned status is that of reading the page back, not of the speed command before it.
  return ModeSense(srb, drive, after, PAGE_CAPABILITIES);
}

uint32_t WriteParametersPage(SRB& srb, const DRIVE_INFO& drive, const WRITE_PARAMETERS& wp) {
  const bool twelve = IsTwelveByteFamily(drive.driveType);
  uint32_t L = WriteParametersLength(drive);
  ModePage mp = PrepareModePage(drive, L);
  uint32_t status = STATUS_ERROR;
  if (twelve) {
    status = ModeSense(srb, drive, mp, PAGE_WRITE_PARAMETERS);
  } else {
    for (int attempt = 0; attempt < 4; ++attempt) {
      // A refused 56-byte request is repeated with 52, so the allocation has to be set anew on
      // each pass.
      mp.pageLength = L;
      status = ModeSense(srb, drive, mp, PAGE_WRITE_PARAMETERS, 1);
      if (status == STATUS_OK) break;
      if (status == STATUS_ERROR && SenseKey(srb) == SENSE_ILLEGAL_REQUEST) L = 52;
    }
  }
  if (status != STATUS_OK) return status;

  uint8_t list[96] = {};
  uint32_t header = mp.offset;
  if (twelve) {
    SelectHeader(mp, list);
  } else {
    header = 12;
    list[3] = 8;
    platform::PutBe24(&list[9], wp.blockSize);
  }
  // Starting from the drive's own page keeps the values of the fields that are not set below.
  std::memcpy(list + header, mp.page(), L);
  uint8_t* page = list + header;

  uint8_t trackMode = wp.trackMode;
  uint16_t blockLength = wp.blockSize;
  // Each pass rebuilds the fields, since a refusal may have changed the track mode, block length
  // or page length for the next one.
  for (int attempt = 0; attempt < 4; ++attempt) {
    SetWriteParameterFields(page, L, wp, trackMode, twelve);
    if (!twelve) platform::PutBe24(&list[9], blockLength);
    status = ModeSelectCmd(drive, PAGE_WRITE_PARAMETERS, list, L + header).Send(srb);
    if (status == STATUS_OK) break;
    if (status != STATUS_ERROR) continue;
    if (SenseAsc(srb) == ASC_INVALID_FIELD_IN_PARAMETERS && trackMode == 1) trackMode = 0;
    if (!twelve && SenseKey(srb) == SENSE_ILLEGAL_REQUEST) {
      // For this model and block size the descriptor is the suspect, so the page keeps its length;
      // in other cases the page is shortened instead.
      if (drive.baseModel == 79 && wp.blockSize == 2332) {
        blockLength = 2048;
      } else {
        L = 52;
      }
    }
  }
  if (twelve || status != STATUS_OK) return status;
  ModePage back = PrepareModePage(drive, L);
  return ModeSense(srb, drive, back, PAGE_WRITE_PARAMETERS);
}

uint32_t CachingPage(SRB& srb, const DRIVE_INFO& drive) {
  // Only these families need write caching switched on for packet writing.
  if (!BaseModelIn(drive, 74, 79) && drive.baseModel != 1070 && drive.baseModel != 1071) {
    // Success lets the callers go on as if the page had been set.
    return STATUS_OK;
  }
  ModePage mp = PrepareModePage(drive, CACHING_LENGTH);
  uint32_t status = ModeSense(srb, drive, mp, PAGE_CACHING);
  if (status != STATUS_OK) return status;
  uint8_t list[32] = {};
  if (IsTwelveByteFamily(drive.driveType)) {
    SelectHeader(mp, list);
  } else {
    std::memcpy(list, mp.data, 12);
    list[0] = 0;
  }
  uint8_t* page = list + mp.offset;
  std::memcpy(page, mp.page(), CACHING_LENGTH);
  // Bit 7 of this byte may be set in data read from the drive but is reserved in MODE SELECT, so
  // the plain page code is written.
  page[0] = PAGE_CACHING;
  page[1] = 0x0A;
  page[2] |= 0x04;  // WCE: write cache enabled
  status = ModeSelectCmd(drive, PAGE_CACHING, list, mp.offset + CACHING_LENGTH).SendRetry(srb);
  if (status != STATUS_OK || IsTwelveByteFamily(drive.driveType)) return status;
  ModePage back = PrepareModePage(drive, CACHING_LENGTH);
  return ModeSense(srb, drive, back, PAGE_CACHING);
}

uint32_t SessionCloseParameters(SRB& srb, const DRIVE_INFO& drive, uint8_t multiSession,
                                uint8_t sessionFormat) {
  const bool twelve = IsTwelveByteFamily(drive.driveType);
  const uint32_t L = WriteParametersLength(drive);
  ModePage mp = PrepareModePage(drive, L);
  uint32_t status = ModeSense(srb, drive, mp, PAGE_WRITE_PARAMETERS);
  if (status != STATUS_OK) return status;
  uint8_t list[96] = {};
  if (twelve) {
    SelectHeader(mp, list);
  } else {
    std::memcpy(list, mp.data, 12);
    list[0] = 0;
  }
  uint8_t* page = list + mp.offset;
  std::memcpy(page, mp.page(), L);
  page[0] = PAGE_WRITE_PARAMETERS;
  // A test-write bit left from recording would otherwise still be in the page when the session is
  // closed.
  page[2] &= uint8_t(~0x10);  // no test write
  // The low six bits stay as read; multi-session 3 becomes 0xC0 and 1 becomes 0x40.
  page[3] = uint8_t((page[3] & 0x3F) | ((multiSession & 3) << 6));
  page[8] = sessionFormat;
  return ModeSelectCmd(drive, PAGE_WRITE_PARAMETERS, list, mp.offset + L).SendRetry(srb);
}

}  // namespace tesk32::detail
