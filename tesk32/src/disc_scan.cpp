// MMC_CDR_GetDiscSessionTrackInfo: sessions and tracks of a disc from the
// full TOC (READ TOC format 2), the track list (format 0), READ HEADER and
// raw sector reads, and optionally the open session's track information.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "mmc_internal.h"

namespace tesk32 {

using namespace detail;

namespace {

// Describes a disc by filling one result structure from a series of drive queries.
// MMC_CDR_GetDiscSessionTrackInfo clears the structure, ReadFullToc and WalkFullToc record the
// sessions, then ScanTracks adds the tracks. That order matters, because ScanTracks clips track
// ends with the session lead-outs and shortens its list when the walk found a CD-I session. A Scan
// object carries the caller's request block, the drive and the result through these steps. The
// sector, header and code reads use a local request block, so their failure leaves defaults behind
// without ending the scan.
constexpr uint32_t RAW_SECTOR = 2352;

// Turns two packed decimal digits into a number: 23h gives 2 * 10 + 3 = 23. The nibbles are not
// checked, so AAh would give 110; ScanTracks keeps the lead-out's AAh away from it for that
// reason.
uint8_t FromBcd(uint8_t v) { return uint8_t((v >> 4) * 10 + (v & 0x0F)); }

// Address 00:02:00 is block 0, hence the 150 frames taken off; 74:00:00 gives 333000 - 150 =
// 332850. Anything before 00:02:00 comes out negative.
int32_t MsfToLba(uint8_t m, uint8_t s, uint8_t f) { return (m * 60 + s) * 75 + f - 150; }

// Compares as many bytes as the text has, without a terminator, so p must have at least that many
// readable bytes.
bool BeginsWith(const uint8_t* p, const char* text) {
  return std::memcmp(p, text, std::strlen(text)) == 0;
}

// The strnlen bound lets this work on fixed-width fields that fill their whole width and have no
// terminating zero.
bool Contains(const char* field, std::size_t width, const char* text) {
  std::string_view f(field, strnlen(field, width));
  return f.find(text) != std::string_view::npos;
}

// Working state of one scan. It holds references, so it must not outlive the caller's objects.
// raw16 may be read only when haveRaw16 is set.
struct Scan {
  SRB& srb;
  const DRIVE_INFO& drive;
  DISC_SESSION_TRACK_INFO& info;
  bool bcd;
  bool cdi = false;
  uint8_t raw16[RAW_SECTOR] = {};
  bool haveRaw16 = false;
  bool ownDisc = false;
};

// READ TOC format 2 at its full length; E6h when the buffer cannot be had.
uint32_t ReadFullToc(Scan& s, std::vector<uint8_t>& toc) {
  // 1104 bytes hold the 4-byte header and 100 descriptors of 11 bytes.
  toc.assign(1104, 0);
  uint32_t status = ReadTocCmd(s.drive, 2, 1, false, toc.data(), 1104).SendRetry(s.srb);
  if (status != STATUS_OK) return status;
  const uint32_t length = platform::GetBe16(toc.data());
  // The length field does not count its own two bytes, so 1102 is the most that fits in 1104. A
  // longer table is read again in full, with room for the two bytes and one spare descriptor (2 +
  // 11 = 13).
  if (length > 1102) {
    try {
      toc.assign(length + 13, 0);
    } catch (const std::bad_alloc&) {
      return STATUS_BUFFER_TOO_BIG;
    }
    // The CDB's allocation length has 16 bits; without the cap a length of 65530 + 13 would wrap
    // to a tiny request.
    const uint16_t alloc = uint16_t(std::min<uint32_t>(length + 13, 0xFFFF));
    status = ReadTocCmd(s.drive, 2, 1, false, toc.data(), alloc).SendRetry(s.srb);
  }
  return status;
}

// Each A0h descriptor opens a session entry, and the A1h and A2h descriptors that follow complete
// it, so the result depends on the order in which the drive lists them. Descriptors with other
// points, such as ordinary tracks, are passed over.
void WalkFullToc(Scan& s, const std::vector<uint8_t>& toc) {
  DISC_SESSION_TRACK_INFO& info = s.info;
  // Limits the walk to what the buffer holds, whatever length the drive claims.
  const uint32_t length = std::min<uint32_t>(platform::GetBe16(toc.data()) + 2, uint32_t(toc.size()));
  info.firstSession = toc[2];
  info.lastSession = toc[3];
  // For this model the first track number is decoded as BCD even when the drive is not otherwise
  // treated as a BCD drive.
  const bool nec282 = Contains(s.drive.vendor, sizeof s.drive.vendor, "NEC") &&
                      Contains(s.drive.product, sizeof s.drive.product, "CD-ROM DRIVE:282");
  DST_SESSION_ENTRY* current = nullptr;
  for (uint32_t at = 4; at + 11 <= length; at += 11) {
    const uint8_t* d = &toc[at];
    const uint8_t point = d[3];
    if (point == 0xA0) {
      // Leaves the loop instead of skipping the entry; otherwise the A1h and A2h of the surplus
      // session would overwrite the last stored one.
      if (info.sessionEntries >= DST_MAX_SESSIONS) break;
      current = &info.sessions[info.sessionEntries++];
      current->sessionNumber = d[0];
      current->discFormat = d[9];
      current->firstTrack = (s.bcd || nec282) ? FromBcd(d[8]) : d[8];
    } else if (point == 0xA1 && current) {
      current->lastTrack = s.bcd ? FromBcd(d[8]) : d[8];
    } else if (point == 0xA2 && current) {
      current->leadOut = uint32_t(MsfToLba(d[8], d[9], d[10]));
    } else if (point == 0xB0 && d[0] == info.firstSession && info.nextProgramArea == 0) {
      // Orange Book: FFh:FFh:FFh means the disc takes no further session.
      info.nextProgramArea = (d[4] == 0xFF && d[5] == 0xFF && d[6] == 0xFF)
                                 ? 0xFFFFFFFFu
                                 : uint32_t(MsfToLba(d[4], d[5], d[6]));
    }
  }
  // Counts the sessions stored, not the range between the first and last session numbers in the
  // header.
  info.sessionCount = info.sessionEntries;
  for (uint32_t i = 0; i < info.sessionEntries; ++i) {
    if (info.sessions[i].discFormat == 0x10) s.cdi = true;
  }
}

void ReadRawSector16(Scan& s) {
  SRB probe;
  Cmd c = Cmd::Fixed(s.drive, OP_READ_CD, 12);
  platform::PutBe32(&c[2], 16);
  platform::PutBe24(&c[6], 1);
  c[9] = 0xF8;  // sync, all headers, user data, EDC/ECC
  c.In(s.raw16, RAW_SECTOR);
  s.haveRaw16 = c.SendRetry(probe) == STATUS_OK;
}

// Mode byte of the sector header at start + 16 (READ HEADER), else of the
// raw sector 16, else 1.
uint8_t DataMode(Scan& s, uint32_t start) {
  SRB probe;
  uint8_t header[8] = {};
  Cmd c(s.drive, OP_READ_HEADER, 10);
  platform::PutBe32(&c[2], start + 16);
  platform::PutBe16(&c[7], sizeof header);
  c.In(header, sizeof header);
  // Any mode other than 1 or 2 is treated like a failed read, so the caller never sees it.
  if (c.SendRetry(probe) == STATUS_OK && (header[0] == 1 || header[0] == 2)) return header[0];
  // Byte 15 is the mode byte, after 12 sync and 3 address bytes. It belongs to disc sector 16, so
  // for a later track it is only a substitute.
  if (s.haveRaw16 && (s.raw16[15] == 1 || s.raw16[15] == 2)) return s.raw16[15];
  return 1;
}

// Asks for the full raw sector and throws it away; only the status counts. It uses Send rather
// than SendRetry, since ScanTracks expects failures at the end of a track.
bool BlockReadable(Scan& s, uint32_t lba) {
  SRB probe;
  uint8_t sector[RAW_SECTOR];
  Cmd c = Cmd::Fixed(s.drive, OP_READ_CD, 12);
  platform::PutBe32(&c[2], lba);
  platform::PutBe24(&c[6], 1);
  c[9] = 0xF8;
  c.In(sector, RAW_SECTOR);
  return c.Send(probe) == STATUS_OK;
}

// Writes a valid flag to out[0] and the code after it, so out needs length + 1 bytes. Nothing is
// written when the command fails or bit 7 of byte 8 is clear, so callers must zero the buffer
// first.
void ReadSubChannel(Scan& s, uint8_t format, uint8_t track, uint8_t* out, uint32_t length) {
  SRB probe;
  uint8_t data[24] = {};
  Cmd c(s.drive, OP_READ_SUBCHANNEL, 10);
  c[2] = 0x40;  // SubQ
  c[3] = format;
  c[6] = track;
  platform::PutBe16(&c[7], sizeof data);
  c.In(data, sizeof data);
  if (c.SendRetry(probe) == STATUS_OK && (data[8] & 0x80)) {
    out[0] = 1;
    std::memcpy(out + 1, &data[9], length);
  }
}

// The session whose track range holds `track`, or null.
const DST_SESSION_ENTRY* SessionOf(const DISC_SESSION_TRACK_INFO& info, uint8_t track) {
  for (uint32_t i = 0; i < info.sessionEntries; ++i) {
    const DST_SESSION_ENTRY& e = info.sessions[i];
    if (track >= e.firstTrack && track <= e.lastTrack) return &e;
  }
  return nullptr;
}

uint32_t ScanTracks(Scan& s, TrackProgressCallback progress, void* dialog) {
  DISC_SESSION_TRACK_INFO& info = s.info;
  uint8_t toc[804] = {};
  uint32_t status = ReadTocCmd(s.drive, 0, 0, false, toc, sizeof toc).SendRetry(s.srb);
  if (status != STATUS_OK) return status;
  // The 804 bytes hold a 4-byte header and 100 entries of 8 bytes. Capped at 802, the count is
  // (802 - 2) / 8 = 100 and the last entry ends exactly at the buffer's end.
  const uint32_t length = std::min<uint32_t>(platform::GetBe16(toc), 802);
  const uint32_t entries = length >= 2 ? (length - 2) / 8 : 0;
  struct Entry { uint8_t track, control; uint32_t start; };
  std::vector<Entry> list;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* e = &toc[4 + 8 * i];
    Entry entry{s.bcd && e[2] != 0xAA ? FromBcd(e[2]) : e[2], uint8_t(e[1] & 0x0F), platform::GetBe32(&e[4])};
    if (e[2] == 0xAA) info.leadOut = entry.start;
    else list.push_back(entry);
  }
  if (list.empty()) return STATUS_OK;
  if ((list[0].control & 0x04) || list[0].track > 1) {
    ReadRawSector16(s);
    if (s.haveRaw16) {
      // User data starts at byte 16 of a mode 1 sector, but at byte 24 in mode 2, where an 8-byte
      // subheader comes first. The offsets 190 and 318 are the volume set and publisher
      // identifiers of an ISO 9660 volume descriptor.
      const uint32_t user = s.raw16[15] == 2 ? 24 : 16;
      if (BeginsWith(&s.raw16[user + 190], "QOR_SW_CD") &&
          BeginsWith(&s.raw16[user + 318], "HALVERN (USA) INC.")) {
        s.ownDisc = true;
      }
      // Byte 25 is the second user data byte of a mode 2 sector, where the CD-I label has its
      // identifier.
      if (BeginsWith(&s.raw16[25], "CD-I")) s.cdi = true;
    }
  }
  if (s.cdi) list.resize(1);  // a CD-I disc is described as one track
  info.firstTrack = list.front().track;
  info.lastTrack = list.back().track;
  info.trackCount = uint8_t(list.size());
  const bool multiSession = info.sessionEntries > 1;
  bool anyData = false;
  for (std::size_t i = 0; i < list.size() && i < DST_MAX_TRACKS; ++i) {
    DispatchPendingMessages(dialog);
    // Runs before the track is examined. On a stop, trackEntries counts the finished entries,
    // while trackCount already holds the full number.
    if (progress && progress(uint32_t(i), uint32_t(i), uint32_t(list.size())) != 0) {
      return STATUS_CANCELLED;
    }
    DST_TRACK_ENTRY& t = info.tracks[i];
    const Entry& e = list[i];
    const bool data = e.control & 0x04;
    anyData |= data;
    t.trackNumber = e.track;
    t.start = e.start;
    t.control = e.control;
    if (data) {
      t.dataMode = DataMode(s, e.start);
      t.blockSize = t.dataMode == 1 ? 2048 : 2352;
    } else {
      // Audio has no mode byte; 15 marks it apart from data modes 1 and 2.
      t.dataMode = 15;
      t.blockSize = 2352;
    }
    uint32_t end = i + 1 < list.size() ? list[i + 1].start : info.leadOut;
    if (const DST_SESSION_ENTRY* session = SessionOf(info, e.track)) {
      // The last track of a session ends at that session's lead-out, not at the next session's
      // first track, which lies thousands of blocks later. A lead-out of 0 means none was
      // recorded.
      if (session->leadOut && session->leadOut < end) end = session->leadOut;
    }
    if (i + 1 < list.size() && ((list[i + 1].control & 0x04) != (e.control & 0x04))) {
      // With data at 0 and audio starting at 15000, the data track ends at 14850. The test keeps a
      // small unsigned value from wrapping.
      end = end >= 150 ? end - 150 : end;  // pre-gap of a track of the other kind
    }
    t.length = end > e.start ? end - e.start : 0;
    if (t.length >= 2) {
      if (multiSession) {
        t.length -= 2;  // run-out blocks of an incremental track
      } else {
        // On a single-session disc the last blocks are tested instead of assumed. With start 0 and
        // length 1000, block 999 is tried, then 998 if that fails; the length ends as 1000, 999 or
        // 998.
        for (int k = 0; k < 2 && t.length > 0 && !BlockReadable(s, e.start + t.length - 1); ++k) {
          --t.length;
        }
      }
    }
    if (s.drive.readCodes && !data) {
      uint8_t isrc[13] = {};
      ReadSubChannel(s, 3, e.track, isrc, 12);
      t.isrcValid = isrc[0];
      std::memcpy(t.isrc, isrc + 1, 12);
    }
    info.trackEntries = uint8_t(i + 1);
  }
  if (s.drive.readCodes) {
    uint8_t mcn[14] = {};
    ReadSubChannel(s, 2, 0, mcn, 13);
    info.mcnValid = mcn[0];
    std::memcpy(info.mcn, mcn + 1, 13);
  }
  // CD-I (3) takes precedence, then a session of format 20h (2), then any data track (1); 0
  // remains when none of these was found.
  info.discKind = s.cdi ? 3 : 0;
  if (!s.cdi) {
    for (uint32_t i = 0; i < info.sessionEntries; ++i) {
      if (info.sessions[i].discFormat == 0x20) info.discKind = 2;
    }
    if (info.discKind == 0 && anyData) info.discKind = 1;
  }
  return STATUS_OK;
}

}  // namespace

uint32_t MMC_CDR_GetDiscSessionTrackInfo(SRB& srb, const DI& drive, DISC_SESSION_TRACK_INFO& info,
                                         TrackProgressCallback progress, void* dialog,
                                         uint32_t* ownDisc, bool includeOpenSession) {
  std::memset(&info, 0, sizeof info);
  if (ownDisc) *ownDisc = 0;
  const bool bcd = drive.bcdTrackNumbers != 0 || drive.driveType == DRIVE_READER_ATAPI_BCD ||
                   drive.driveType == DRIVE_READER_SCSI_BCD;
  Scan s{srb, drive, info, bcd};

  ModePage mp = PrepareModePage(drive, 8);
  if (ModeSense(srb, drive, mp, 0x01) == STATUS_OK) {
    // A 4-byte mode header has the medium type in byte 1, the 8-byte header in byte 2; the page
    // offset tells which one came back. A failed MODE SENSE leaves the type at 0.
    info.mediumType = mp.offset == 12 || mp.offset == 4 ? mp.data[1] : mp.data[2];
  }
  uint8_t disc[34] = {};
  const bool recorder = IsMmcRecorder(drive.driveType);
  uint32_t status = STATUS_OK;
  if (recorder) {
    status = ReadDiscInformationCmd(drive, disc).SendRetry(srb);
    if (status != STATUS_OK) return status;
  }
  // 0 is an empty disc, 1 an appendable one, 2 a finished one. For a plain reader the array is
  // still zero, but the recorder test below keeps that from passing as an empty disc.
  const uint8_t discStatus = disc[2] & 0x03;
  // An empty disc, or one whose only session is still open, has no TOC yet.
  const bool noClosedSession = recorder && (discStatus == 0 || (discStatus == 1 && disc[4] <= 1));
  if (!noClosedSession) {
    std::vector<uint8_t> toc;
    status = ReadFullToc(s, toc);
    if (status != STATUS_OK) return status;
    WalkFullToc(s, toc);
    status = ScanTracks(s, progress, dialog);
    if (status != STATUS_OK) return status;
    if (ownDisc) *ownDisc = s.ownDisc ? 1 : 0;
  }
  // A lead-out of 300000 (493E0h), 12 tracks and 1 session give 493E00C1h. MMC_CDR_GetDiscID uses
  // the READ CAPACITY address instead, so the two identifiers can differ for one disc.
  info.discId = (info.leadOut << 12) | (uint32_t(info.trackCount) << 4) | info.sessionCount;

  if (includeOpenSession && recorder && discStatus == 1) {
    const uint8_t first = disc[5], last = disc[6];
    // Entries are stored from index 0 whatever the first track number is. A failed query does not
    // stop the loop or change the returned status.
    for (uint32_t t = first, i = 0; t <= last && i < DST_MAX_TRACKS; ++t, ++i) {
      SRB probe;
      ReadTrackInformationCmd(drive, t, info.openTrackInfo[i]).SendRetry(probe);
    }
  }
  return STATUS_OK;
}

}  // namespace tesk32
