// Reading and disc description commands: READ DISC INFORMATION, READ TRACK
// INFORMATION, READ TOC/PMA/ATIP, READ CAPACITY, READ(10)/(12), READ CD,
// READ HEADER, READ SUB-CHANNEL (MMC).
#include "recorder_impl.h"

#include <algorithm>

namespace vrec {
namespace {

// Lead-in addresses count back from the 100 minute wrap: 97:26:66 is 438516 frames, and 438516 -
// 450150 = -11634.
constexpr int32_t kAtipLeadIn = -11634;  // 97:26:66, the lead-in start in the ATIP

// Block types 10 to 13 are the mode 2 ones; 8, 9 and the low types count as mode 1.
uint8_t DataModeOfBlockType(uint8_t type) { return (type & 0x0F) >= 10 ? 2 : 1; }

// A track mode with a zero low nibble is reported as 4, the control value of a data track.
uint8_t ControlOf(const Track& t) { return uint8_t((t.trackMode & 0x0F) == 0 ? 4 : t.trackMode); }

// EDC of a CD-ROM sector (ECMA-130 14.3): CRC with polynomial
// (x^16 + x^15 + x^2 + 1)(x^16 + x^2 + x + 1), LSB first.
uint32_t Edc(const uint8_t* p, size_t n) {
  // The table is built once, on the first call. Each entry holds the eight shift steps for one
  // byte value. D8018001h is the polynomial with its bits reversed, because the bits go in LSB
  // first.
  static const auto table = [] {
    struct T {
      uint32_t v[256];
    } t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xD8018001u : c >> 1;
      t.v[i] = c;
    }
    return t;
  }();
  // The register starts at zero and is not inverted at the end, as the sector format wants.
  // Presetting it to ones, as the common CRC-32 does, would give values a drive rejects.
  uint32_t c = 0;
  for (size_t i = 0; i < n; ++i) c = table.v[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c;
}

// Valid for 0 to 99, which covers minutes, seconds and frames: 74 becomes 74h.
uint8_t Bcd(int v) { return uint8_t((v / 10) << 4 | (v % 10)); }

}  // namespace

// Needs kUserBlock bytes at user and 2352 at raw. The header has to be in place before the EDC is
// taken, since in mode 1 the EDC covers sync, header and data. In mode 2 it starts at byte 16,
// after the header. Read and ReadCd both cut their output from this sector.
void BuildRawSector(int32_t lba, uint8_t mode, const uint8_t* user, uint8_t* raw) {
  std::memset(raw, 0, 2352);
  raw[0] = 0x00;
  std::memset(raw + 1, 0xFF, 10);
  uint8_t msf[3];
  PutMsf(msf, lba);
  raw[12] = Bcd(msf[0]);  // the header address is BCD (ECMA-130 14.2)
  raw[13] = Bcd(msf[1]);
  raw[14] = Bcd(msf[2]);
  raw[15] = mode;
  uint32_t edc;
  if (mode == 2) {  // form 1: sub-header twice, data, EDC over sub-header and data
    raw[18] = raw[22] = 0x08;  // sub-mode: data
    std::memcpy(raw + 24, user, kUserBlock);
    edc = Edc(raw + 16, 8 + kUserBlock);
    for (int i = 0; i < 4; ++i) raw[2072 + i] = uint8_t(edc >> (8 * i));
  } else {
    std::memcpy(raw + 16, user, kUserBlock);
    edc = Edc(raw, 16 + kUserBlock);
    // The EDC is stored low byte first, right behind the user data: 16 + 2048 = 2064 here, 24 +
    // 2048 = 2072 in mode 2.
    for (int i = 0; i < 4; ++i) raw[2064 + i] = uint8_t(edc >> (8 * i));
  }
}

// Needs a loaded disc with at least one session, because the last session is taken without a test.
void CRecorder::Impl::ReadDiscInformation() {
  if (cmd->cdb[1] & 0x07) {  // only the standard disc information (type 000b)
    Fail(sense::kInvalidField);
    return;
  }
  const DiscState& s = disc->State();
  const DiscStatus status = disc->Status();
  const Session& last = s.sessions.back();
  uint8_t lastState = 0;
  if (s.finalized) {
    lastState = 3;
  } else {
    // The last session counts as begun (1) once one of its tracks is closed, reserved or written
    // past its start. Otherwise it stays empty (0); 3 is kept for a finalized disc.
    for (const auto& t : s.tracks) {
      if (t.session == last.number && (t.closed || t.reserved || NextWritable(t) > t.start)) lastState = 1;
    }
  }
  uint8_t d[34] = {};
  Put16(d, 32);
  // Three fields share the byte: erasable in bit 4, the last session's state in bits 2 and 3, the
  // disc status in bits 0 and 1. A CD-RW with state 1 and status value 1 gives 15h.
  d[2] = uint8_t((disc->Erasable() ? 0x10 : 0) | lastState << 2 | uint8_t(status));
  d[3] = 1;
  d[4] = uint8_t(s.sessions.size());
  d[5] = last.firstTrack;
  d[6] = last.lastTrack;
  d[7] = 0x20;  // unrestricted use
  // The disc type comes from the first closed session. With none closed the byte stays zero.
  for (const auto& x : s.sessions) {
    if (x.closed) {
      d[8] = x.format;
      break;
    }
  }
  if (s.finalized) {
    // FFh in both address fields says that no further session can be added.
    std::memset(d + 16, 0xFF, 8);
  } else {
    // The first lead-in starts where the ATIP puts it. A later one lies ahead of the next program
    // area, so the pregap and the lead-in length are taken off its start.
    const int32_t leadIn = s.sessions.size() == 1 ? kAtipLeadIn : s.nextSessionStart - kPregapBlocks - kLeadInBlocks;
    PutMsf(d + 17, leadIn);
    PutMsf(d + 21, disc->Capacity());
  }
  Reply(d, sizeof d, Be16(cmd->cdb + 7));
}

void CRecorder::Impl::ReadTrackInformation() {
  const uint8_t* cdb = cmd->cdb;
  const uint32_t address = Be32(cdb + 2);
  const DiscState& s = disc->State();
  const Track* t = nullptr;
  // The address is an LBA (0), a track number (1, with FFh for the invisible track) or a session
  // number (2). A miss on an LBA has its own sense; the other misses leave t null and end in the
  // common check below.
  switch (cdb[1] & 0x03) {
    case 0:
      t = TrackAt(s, int32_t(address));
      if (!t) {
        Fail(sense::kLbaOutOfRange);
        return;
      }
      break;
    case 1:
      if (address == 0xFF) {
        t = InvisibleTrack();
      } else if (address >= 1 && address <= s.tracks.size()) {
        t = &s.tracks[address - 1];
      }
      break;
    case 2:
      if (address >= 1 && address <= s.sessions.size()) {
        const uint8_t first = s.sessions[address - 1].firstTrack;
        // The first track number is checked before it is used as an index, since a session need
        // not have a track in the list yet.
        if (first >= 1 && first <= s.tracks.size()) t = &s.tracks[first - 1];
      }
      break;
    default:
      break;
  }
  if (!t) {
    Fail(sense::kInvalidField);
    return;
  }
  const bool open = !t->closed && !s.finalized;
  // A closed track or a finalized disc has no next writable address, so next, and later free, stay
  // zero.
  const int32_t next = open ? NextWritable(*t) : 0;
  const bool blank = open ? next == t->start && !t->closed : false;
  // A reserved track is excluded because it reports its own stored attributes even while it is
  // blank.
  const bool virgin = blank && !t->reserved;  // nothing written: attributes come from page 05h
  const bool packet = virgin ? WriteType() == 0 : t->packet;
  const bool fixed = virgin ? (page05[3] & 0x20) : t->fixedPacket;
  uint8_t d[36] = {};
  Put16(d, 34);
  d[2] = t->number;
  d[3] = t->session;
  d[5] = virgin ? uint8_t(page05[3] & 0x0F) : ControlOf(*t);
  d[6] = uint8_t((t->reserved ? 0x80 : 0) | (blank ? 0x40 : 0) | (packet ? 0x20 : 0) | (fixed ? 0x10 : 0) |
                 (virgin ? DataModeOfBlockType(page05[4]) : t->dataMode));
  int32_t size = t->size;
  int32_t lastRecorded = -1;
  int32_t free = 0;
  if (open) {
    const int32_t end = t->reserved ? t->start + t->size : disc->Capacity();
    // An open track without a reservation may grow to the end of the disc, so that is its size.
    // Starting at 0 with next at 500 on a disc of 333000 blocks, it reports size 333000 and free
    // 332500.
    if (!t->reserved) size = end - t->start;
    free = std::max(0, end - next);
    // Walks back from the next writable address because the blocks just before it may be link
    // blocks, which hold no data. On a blank track the loop does not run and lastRecorded stays
    // -1.
    for (int32_t i = next - 1; i >= t->start; --i) {
      if (disc->BlockAt(i) == kData) {
        lastRecorded = i;
        break;
      }
    }
  } else {
    for (int32_t i = t->start + t->size - 1; i >= t->start; --i) {
      if (disc->BlockAt(i) == kData) {
        lastRecorded = i;
        break;
      }
    }
  }
  // Block 0 is a valid last address, so the host needs bit 1 to tell it from none. Bit 0 does the
  // same for the next writable address and is clear when no space is left.
  d[7] = uint8_t((lastRecorded >= 0 ? 0x02 : 0) | (open && free > 0 ? 0x01 : 0));
  Put32(d + 8, uint32_t(t->start));
  Put32(d + 12, open ? uint32_t(next) : 0);
  Put32(d + 16, uint32_t(free));
  // For a track with nothing written the packet size comes from page 05h, as the other attributes
  // do; variable packets report zero.
  Put32(d + 20, fixed ? (virgin ? Be32(page05.data() + 10) : t->packetSize) : 0);
  Put32(d + 24, uint32_t(size));
  Put32(d + 28, lastRecorded >= 0 ? uint32_t(lastRecorded) : 0);
  Reply(d, sizeof d, Be16(cdb + 7));
}

void CRecorder::Impl::ReadToc() {
  const uint8_t* cdb = cmd->cdb;
  const bool msf = cdb[1] & 0x02;
  uint8_t format = cdb[2] & 0x0F;
  // The top two bits of the control byte count just when byte 2 asks for format 0: 80h there
  // selects format 2.
  if (format == 0 && (cdb[9] & 0xC0)) format = cdb[9] >> 6;  // SFF-8020 form used by old ATAPI units
  const uint32_t alloc = Be16(cdb + 7);
  const DiscState& s = disc->State();
  std::vector<uint8_t> out(4, 0);
  // Appends four bytes in the form the host asked for. An MSF address has a zero byte in front, so
  // both forms are the same length.
  const auto address = [&](int32_t lba) {
    uint8_t a[4] = {};
    if (msf) {
      PutMsf(a + 1, lba);
    } else {
      Put32(a, uint32_t(lba));
    }
    out.insert(out.end(), a, a + 4);
  };
  int lastClosed = 0;
  for (const auto& x : s.sessions) {
    if (x.closed) lastClosed = x.number;
  }
  // Answered before the closed session test, because a blank disc has an ATIP but no TOC.
  if (format == 4) {  // ATIP
    uint8_t a[28] = {};
    Put16(a, 26);
    a[4] = 0x40;  // indicative target writing power
    a[6] = disc->Erasable() ? 0xC4 : 0x80;  // disc type CD-RW, A1 valid
    PutMsf(a + 8, kAtipLeadIn);
    PutMsf(a + 12, disc->Capacity());
    if (disc->Erasable()) a[16] = 0x12;  // A1: lowest and highest CLV recording speed
    Reply(a, sizeof a, alloc);
    return;
  }
  // The TOC is written when a session is closed, so without a closed session there is none to
  // return.
  if (lastClosed == 0 || format > 2) {
    Fail(sense::kInvalidField);
    return;
  }
  const Session& lastS = s.sessions[lastClosed - 1];
  if (format == 0) {
    const uint8_t from = cdb[6];
    // AAh asks for the lead-out alone. A start of 0 or 1 lists every track, and one past the last
    // closed track is an error.
    if (from != 0xAA && from > lastS.lastTrack) {
      Fail(sense::kInvalidField);
      return;
    }
    out[2] = 1;
    out[3] = lastS.lastTrack;
    for (const auto& t : s.tracks) {
      // Tracks in a session that is still open are not in a TOC yet and are skipped.
      if (t.session > lastClosed || (from != 0xAA && t.number < from)) continue;
      if (from == 0xAA) break;
      out.insert(out.end(), {0, uint8_t(0x10 | ControlOf(t)), t.number, 0});
      address(t.start);
    }
    out.insert(out.end(), {0, uint8_t(0x10 | ControlOf(s.tracks[lastS.lastTrack - 1])), 0xAA, 0});
    address(lastS.leadOutStart);
  } else if (format == 1) {
    out[2] = 1;
    out[3] = uint8_t(lastClosed);
    // Format 1 gives the first track of the last closed session, which is where a host looks for
    // the newest file system.
    const Track& t = s.tracks[lastS.firstTrack - 1];
    out.insert(out.end(), {0, uint8_t(0x10 | ControlOf(t)), t.number, 0});
    address(t.start);
  } else {  // full TOC, always in MSF
    out[2] = 1;
    out[3] = uint8_t(lastClosed);
    // Builds one 11-byte entry. m goes to bytes 4 to 6 and pm to bytes 8 to 10; INT32_MIN leaves a
    // field zero, as 0 is a real address. raw takes the place of pm for values that are not
    // addresses, such as the track numbers in A0 and A1.
    const auto desc = [&](uint8_t session, uint8_t adrCtl, uint8_t point, int32_t m, int32_t pm,
                          const uint8_t* raw = nullptr) {
      uint8_t d[11] = {session, adrCtl, 0, point};
      if (m != INT32_MIN) PutMsf(d + 4, m);
      if (raw) {
        std::memcpy(d + 8, raw, 3);
      } else if (pm != INT32_MIN) {
        PutMsf(d + 8, pm);
      }
      out.insert(out.end(), d, d + 11);
    };
    for (int n = 1; n <= lastClosed; ++n) {
      const Session& x = s.sessions[n - 1];
      const uint8_t ctl = uint8_t(0x10 | ControlOf(s.tracks[x.firstTrack - 1]));
      const uint8_t a0[3] = {x.firstTrack, x.format, 0};
      const uint8_t a1[3] = {x.lastTrack, 0, 0};
      desc(uint8_t(n), ctl, 0xA0, INT32_MIN, 0, a0);
      desc(uint8_t(n), ctl, 0xA1, INT32_MIN, 0, a1);
      desc(uint8_t(n), ctl, 0xA2, INT32_MIN, x.leadOutStart);
      for (int k = x.firstTrack; k <= x.lastTrack; ++k) {
        const Track& t = s.tracks[k - 1];
        desc(uint8_t(n), uint8_t(0x10 | ControlOf(t)), t.number, INT32_MIN, t.start);
      }
      // The next session is named only if its first track exists, since the start address is read
      // from that track.
      const bool another = n < int(s.sessions.size()) && s.sessions[n].firstTrack >= 1 &&
                           s.sessions[n].firstTrack <= s.tracks.size();
      if (another) {  // B0: where the next session's program area starts
        const int32_t nextStart = s.tracks[s.sessions[n].firstTrack - 1].start;
        desc(uint8_t(n), 0x50, 0xB0, nextStart, disc->Capacity());
        // Four bytes from the end is byte 7 of the entry just added. The first session also
        // carries C0, so it counts two pointers and later sessions count one.
        out[out.size() - 4] = n == 1 ? 2 : 1;  // number of mode 5 pointers
      } else if (s.finalized) {
        const uint8_t ff[3] = {0xFF, 0xFF, 0xFF};
        desc(uint8_t(n), 0x50, 0xB0, INT32_MIN, 0, ff);
        // Seven bytes from the end is byte 4 of the entry, so this sets the next session's address
        // to FFh: the disc takes no more.
        std::memset(&out[out.size() - 7], 0xFF, 3);
        out[out.size() - 4] = n == 1 ? 2 : 1;
      }
      if (n == 1) {  // C0: writing power and the first lead-in from the ATIP
        desc(1, 0x50, 0xC0, INT32_MIN, kAtipLeadIn);
        // The power goes where other entries have an address, and the lead-in start is already in
        // bytes 8 to 10.
        out[out.size() - 7] = 0x40;
        out[out.size() - 6] = out[out.size() - 5] = 0;
      }
    }
  }
  // The length leaves out its own two bytes. Format 0 with one track and the lead-out is 4 + 8 + 8
  // = 20 bytes, reported as 18.
  Put16(out.data(), uint32_t(out.size() - 2));
  Reply(out.data(), uint32_t(out.size()), alloc);
}

void CRecorder::Impl::ReadCapacity() {
  const DiscState& s = disc->State();
  int32_t last = disc->LastDataBlock();
  // The last closed session wins over the last data block: a lead-out at 1000 gives 999. The clamp
  // below turns a negative result into block 0.
  for (const auto& x : s.sessions) {
    if (x.closed) last = x.leadOutStart - 1;
  }
  uint8_t d[8];
  Put32(d, uint32_t(std::max(last, 0)));
  Put32(d + 4, kUserBlock);
  Reply(d, 8, 8);
}

namespace {

// Checks that every block of a read holds data; returns the sense for the
// first one that does not.
bool Readable(CDisc& disc, const Faults& f, int32_t lba, uint32_t count, Sense& why, int32_t& bad) {
  // The injected fault is tested first, so it hits whatever the block holds. bad is set only on
  // failure, and bad - lba is then the number of good blocks ahead of it.
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t b = lba + int32_t(i);
    const BlockState st = disc.BlockAt(b);
    if (f.readErrorLba && *f.readErrorLba == b) {
      why = sense::kUnrecoveredRead;
    } else if (st == kBlank) {
      why = sense::kBlankCheck;
    } else if (st == kLink) {
      why = sense::kLinkBlockRead;
    } else {
      continue;
    }
    bad = b;
    return false;
  }
  return true;
}

}  // namespace

// Delivers the good blocks before a bad one and then fails with its address. A read of 8 blocks at
// 100 with block 103 bad transfers 3 blocks.
void CRecorder::Impl::Read(int32_t lba, uint32_t count) {
  if (count == 0) return;
  // The sum is taken in 64 bits, since an address near the 32-bit limit plus the count would wrap
  // and pass. The size test below is widened for the same reason.
  if (lba < 0 || int64_t(lba) + count > disc->Capacity()) {
    Fail(sense::kLbaOutOfRange);
    return;
  }
  if (uint64_t(count) * blockLength > cmd->dataLen || !cmd->data) {
    Fail(sense::kInvalidField);
    return;
  }
  Sense why;
  int32_t bad = 0;
  const bool ok = Readable(*disc, faults, lba, count, why, bad);
  const uint32_t good = ok ? count : uint32_t(bad - lba);
  if (blockLength == kUserBlock) {
    disc->ReadBlocks(lba, good, cmd->data);
  } else {
    std::vector<uint8_t> user(kUserBlock);
    uint8_t raw[2352];
    // A block of 2352 bytes starts at the sync. Shorter ones skip the 16 bytes of sync and header:
    // 2336 takes bytes 16 to 2351, and 2056 in mode 2 is the sub-header with the user data.
    const uint32_t offset = blockLength >= 2352 ? 0 : 16;
    for (uint32_t i = 0; i < good; ++i) {
      disc->ReadBlocks(lba + int32_t(i), 1, user.data());
      const Track* t = TrackAt(disc->State(), lba + int32_t(i));
      BuildRawSector(lba + int32_t(i), t ? t->dataMode : 1, user.data(), raw);
      std::memcpy(cmd->data + size_t(i) * blockLength, raw + offset, std::min<uint32_t>(blockLength, 2352 - offset));
    }
  }
  cmd->transferred = good * blockLength;
  if (!ok) {
    Fail(why);
    cmd->sense[0] |= 0x80;  // information field valid: the failing address
    Put32(cmd->sense + 3, uint32_t(bad));
  }
}

void CRecorder::Impl::ReadCd() {
  const uint8_t* cdb = cmd->cdb;
  const uint8_t type = (cdb[1] >> 2) & 0x07;
  const int32_t lba = int32_t(Be32(cdb + 2));
  const uint32_t count = Be24(cdb + 6);
  const uint8_t flags = cdb[9];
  const uint8_t sub = cdb[10] & 0x07;
  if (type > 5 || sub == 3 || sub > 4 || (flags & 0x01)) {
    Fail(sense::kInvalidField);
    return;
  }
  // A zero count succeeds without touching the disc, once the flags have passed.
  if (count == 0) return;
  if (lba < 0 || int64_t(lba) + count > disc->Capacity()) {
    Fail(sense::kLbaOutOfRange);
    return;
  }
  Sense why;
  int32_t bad = 0;
  const bool ok = Readable(*disc, faults, lba, count, why, bad);
  const uint32_t good = ok ? count : uint32_t(bad - lba);
  std::vector<uint8_t> user(kUserBlock);
  uint8_t raw[2352];
  uint32_t pos = 0;
  for (uint32_t i = 0; i < good; ++i) {
    const int32_t b = lba + int32_t(i);
    const Track* t = TrackAt(disc->State(), b);
    const uint8_t mode = t ? t->dataMode : 1;
    // Expected sector type (MMC READ CD): 1 CD-DA, 2 mode 1, 3 mode 2 formless, 4/5 mode 2 form 1/2.
    if (type == 1 || type == 3 || type == 5 || (type == 2 && mode != 1) || (type == 4 && mode != 2)) {
      // Sectors here are mode 1 or mode 2 form 1, so types 1, 3 and 5 never match and type 0 takes
      // both. Sectors already copied stay counted.
      cmd->transferred = pos;
      Fail(sense::kIllegalMode);
      return;
    }
    disc->ReadBlocks(b, 1, user.data());
    BuildRawSector(b, mode, user.data(), raw);
    // Offset and length of each piece of the raw sector, in disc order. With flags F8h they add up
    // to the whole sector: 12 + 4 + 2048 + 288 = 2352 in mode 1 and 12 + 4 + 8 + 2048 + 280 = 2352
    // in mode 2.
    std::vector<std::pair<int, int>> parts;
    if (flags & 0x80) parts.push_back({0, 12});
    const uint8_t headers = (flags >> 5) & 0x03;
    if (headers & 1) parts.push_back({12, 4});
    // Mode 1 has no sub-header, so asking for one there adds nothing.
    if ((headers & 2) && mode == 2) parts.push_back({16, 8});
    if (flags & 0x10) parts.push_back(mode == 2 ? std::pair{24, 2048} : std::pair{16, 2048});
    if (flags & 0x08) parts.push_back(mode == 2 ? std::pair{2072, 280} : std::pair{2064, 288});
    uint32_t need = 0;
    for (auto& p : parts) need += uint32_t(p.second);
    // C2 data is one bit for each of the 2352 bytes, which makes 294; the other form adds two
    // bytes of block error flags.
    need += ((flags >> 1) & 3) == 1 ? 294 : ((flags >> 1) & 3) == 2 ? 296 : 0;
    need += sub == 1 || sub == 4 ? 96 : sub == 2 ? 16 : 0;
    // The room is tested for each sector, because the size can change with the mode from one track
    // to the next.
    if (pos + need > cmd->dataLen || !cmd->data) {
      cmd->transferred = pos;
      Fail(sense::kInvalidField);
      return;
    }
    uint8_t* o = cmd->data + pos;
    for (auto& p : parts) {
      std::memcpy(o, raw + p.first, size_t(p.second));
      o += p.second;
    }
    std::memset(o, 0, size_t(cmd->data + pos + need - o));  // C2 pointers and sub-channel: no errors, no codes
    pos += need;
  }
  cmd->transferred = pos;
  if (!ok) {
    Fail(why);
    cmd->sense[0] |= 0x80;
    Put32(cmd->sense + 3, uint32_t(bad));
  }
}

void CRecorder::Impl::ReadHeader() {
  const uint8_t* cdb = cmd->cdb;
  const int32_t lba = int32_t(Be32(cdb + 2));
  if (lba < 0 || lba >= disc->Capacity()) {
    Fail(sense::kLbaOutOfRange);
    return;
  }
  Sense why;
  int32_t bad = 0;
  if (!Readable(*disc, faults, lba, 1, why, bad)) {
    Fail(why);
    return;
  }
  const Track* t = TrackAt(disc->State(), lba);
  // The first byte is the data mode, and the remaining bytes start at zero. An MSF address fills
  // bytes 5 to 7 and leaves byte 4 zero; an LBA takes all four.
  uint8_t d[8] = {t ? t->dataMode : uint8_t(1)};
  if (cdb[1] & 0x02) {
    PutMsf(d + 5, lba);
  } else {
    Put32(d + 4, uint32_t(lba));
  }
  Reply(d, 8, Be16(cdb + 7));
}

void CRecorder::Impl::ReadSubChannel() {
  const uint8_t* cdb = cmd->cdb;
  const bool subQ = cdb[2] & 0x40;
  const uint8_t format = cdb[3];
  std::vector<uint8_t> d = {0, 0x15, 0, 0};  // no current audio status
  // Without the SubQ bit the reply is the four-byte header with a zero length, and the disc is not
  // looked at.
  if (subQ) {
    const DiscState& s = disc->State();
    if (format == 1) {
      const Track& t = s.tracks.front();
      d.resize(16, 0);
      d[4] = 1;
      d[5] = uint8_t(0x10 | ControlOf(t));
      d[6] = t.number;
      d[7] = 1;
    } else if (format == 2) {
      d.resize(24, 0);
      d[4] = 2;  // media catalog number, MCVal = 0: none recorded
    } else if (format == 3) {
      if (cdb[6] < 1 || cdb[6] > s.tracks.size()) {
        Fail(sense::kInvalidField);
        return;
      }
      d.resize(24, 0);
      d[4] = 3;
      d[5] = uint8_t(0x10 | ControlOf(s.tracks[cdb[6] - 1]));
      d[6] = cdb[6];  // TCVal = 0: no ISRC
    } else {
      Fail(sense::kInvalidField);
      return;
    }
    // The length leaves out the header: 12 for the position format, 20 for the other two.
    Put16(d.data() + 2, uint32_t(d.size() - 4));
  }
  Reply(d.data(), uint32_t(d.size()), Be16(cdb + 7));
}

// GET CONFIGURATION (MMC-3 5.2): the profile list and the CD features of a
// CD-RW recorder. Units of the MMC-2 era do not know the command.
void CRecorder::Impl::GetConfiguration() {
  const uint8_t* cdb = cmd->cdb;
  if (!options.identity.getConfiguration) {
    Fail(sense::kInvalidOpcode);
    return;
  }
  const uint8_t rt = cdb[1] & 0x03;
  const uint16_t first = uint16_t(Be16(cdb + 2));
  if (rt == 3) {
    Fail(sense::kInvalidField);
    return;
  }
  // A disc behind an open tray does not count, so the current profile is then 0 and the disc
  // features are not current.
  const bool medium = disc && !tray.open;
  const uint16_t profile = !medium ? 0 : disc->Erasable() ? 0x000A : 0x0009;
  std::vector<uint8_t> out(8, 0);
  Put16(out.data() + 6, profile);
  const auto feature = [&](uint16_t code, bool current, std::vector<uint8_t> body) {
    // Type 2 returns the one feature asked for; types 0 and 1 start at that code and go up. Type 1
    // also drops features that are not current.
    if (rt == 2 ? code != first : code < first) return;
    if (rt == 1 && !current) return;
    out.push_back(uint8_t(code >> 8));
    out.push_back(uint8_t(code));
    out.push_back(uint8_t(0x02 | (current ? 1 : 0)));  // persistent where it always applies
    out.push_back(uint8_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  };
  std::vector<uint8_t> profiles;
  for (uint16_t p : {0x000A, 0x0009, 0x0008}) {
    // The current bit goes to the profile equal to the one in the header, so without a medium none
    // has it.
    profiles.insert(profiles.end(), {uint8_t(p >> 8), uint8_t(p), uint8_t(p == profile ? 1 : 0), 0});
  }
  feature(0x0000, true, profiles);
  feature(0x0001, true, {0, 0, 0, uint8_t(options.identity.bus == Bus::kScsi ? 1 : 2), 0, 0, 0, 0});
  feature(0x0003, true, {0x29, 0, 0, 0});  // tray, eject, lock
  feature(0x0010, medium, {0, 0, 0x08, 0, 0, 1, 0, 0});
  feature(0x001E, medium, {0, 0, 0, 0});
  feature(0x0021, medium && profile != 0, {0x01, 0x00, 0, 1, 7, 0, 0, 0});  // block type 8, link size 7
  feature(0x002D, medium && profile != 0, {0x46, 0, 0x01, 0x00});  // test write, CD-RW, block types
  feature(0x002E, medium && profile != 0, {0x76, 0, 0x01, 0x00});
  // The length leaves out its own four bytes. If no feature matches, the 8-byte header remains and
  // reports 4.
  Put32(out.data(), uint32_t(out.size() - 4));
  Reply(out.data(), uint32_t(out.size()), Be16(cdb + 7));
}

}  // namespace vrec
