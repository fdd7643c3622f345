// Command dispatch, unit attention and not-ready handling (SPC), and the
// disc helpers shared by the command groups.
#include "recorder_impl.h"

#include <algorithm>

namespace vrec {

Identity ModernIdentity() {
  Identity id;
  id.vendor = "ARVESTA";
  id.product = "VIRTUAL DVD-RW";
  id.revision = "2.00";
  id.vendorSpecific = "11/02/24";
  id.bus = Bus::kAtapi;
  id.getConfiguration = true;
  return id;
}

CRecorder::CRecorder(RecorderOptions options)
    : m_options(std::move(options)), m_impl(std::make_unique<Impl>(m_options)) {
  Impl& m = *m_impl;
  m.faults = m_options.faults;
  m.page05 = {0x05, 0x32, 0x01, 0x04, 0x08, 0x07};
  m.page05[15] = 150;  // audio pause length 150 blocks (bytes 14-15)
  m.page01 = {0x01, 0x0A, 0x00, 0x05};
  m.page08 = {0x08, 0x0A, 0x04};
  m.readSpeed = 32 * 176;
  m.writeSpeed = 8 * 176;
  m.ForgetNwa();
  if (m_options.trayWatch && !m_options.changer.empty()) m.trayWatch = m_options.trayWatch(m_options.changer);
  m.RefreshTray();
  m.attention = false;  // a freshly started unit reports no media change
}

CRecorder::~CRecorder() = default;

CDisc* CRecorder::Disc() {
  std::lock_guard lock(m_impl->mu);
  return m_impl->disc.get();
}

void CRecorder::ArmFaults(const Faults& faults) {
  std::lock_guard lock(m_impl->mu);
  m_impl->faults = faults;
  m_impl->writes = 0;
}

void CRecorder::PowerCycle() {
  std::lock_guard lock(m_impl->mu);
  Impl& m = *m_impl;
  m.dead = false;
  m.faults = {};
  m.writes = 0;
  m.runOpen = false;
  m.cueLoaded = false;
  m.blanking = false;
  m.prevent = false;
  m.disc.reset();
  m.LoadTrayDisc();
  m.attention = true;
  m.attentionSense = sense::kPowerOnReset;
}

void CRecorder::Impl::LoadTrayDisc() {
  disc.reset();
  ForgetNwa();
  if (options.changer.empty() || !ReadTray(options.changer, tray)) return;
  if (tray.disc.empty()) return;
  std::string error;
  disc = CDisc::Open(options.changer + "/" + tray.disc, error);
  if (disc && options.reserveSpace) disc->ReserveSpaceWith(options.reserveSpace);
}

void CRecorder::Impl::Fail(const Sense& s) {
  cmd->checkCondition = true;
  std::memset(cmd->sense, 0, sizeof cmd->sense);
  cmd->sense[0] = 0x70;  // current error, fixed format
  cmd->sense[2] = s.key;
  cmd->sense[7] = 10;    // additional sense length
  cmd->sense[12] = s.asc;
  cmd->sense[13] = s.ascq;
  lastSense = s;
}

void CRecorder::Impl::Reply(const uint8_t* bytes, uint32_t n, uint32_t alloc) {
  const uint32_t len = std::min({n, alloc, cmd->dataLen});
  if (len && cmd->data) std::memcpy(cmd->data, bytes, len);
  cmd->transferred = len;
}

bool CRecorder::Impl::BlankInProgress() {
  if (!blanking) return false;
  const uint32_t elapsed = cmd->nowMs - blankStart;
  if (elapsed >= blankDuration) {
    blanking = false;
    return false;
  }
  // Sense-key-specific progress indication (SPC): SKSV, then a fraction of 65536.
  const uint32_t progress = uint32_t(uint64_t(elapsed) * 65536 / blankDuration);
  progressSense[0] = 0x80;
  progressSense[1] = uint8_t(progress >> 8);
  progressSense[2] = uint8_t(progress);
  return true;
}

bool CRecorder::Impl::NeedMedium() {
  if (BlankInProgress()) {
    Fail(sense::kOperationInProgress);
    std::memcpy(cmd->sense + 15, progressSense, 3);
    return false;
  }
  if (tray.open) {
    Fail(sense::kNoMediumTrayOpen);
    return false;
  }
  if (!disc) {
    Fail(sense::kNoMediumTrayClosed);
    return false;
  }
  return true;
}

uint32_t CRecorder::Impl::WriteBlockSize() const {
  // Data block type of the write parameters page (MMC table "Data Block Type Codes").
  switch (page05[4] & 0x0F) {
    case 0: return 2352;
    case 1: return 2368;
    case 2:
    case 3: return 2448;
    case 9: return 2336;
    case 11: return 2056;
    case 12: return 2324;
    case 13: return 2332;
    default: return 2048;
  }
}

Track* CRecorder::Impl::InvisibleTrack() {
  if (!disc || disc->State().finalized || disc->State().tracks.empty()) return nullptr;
  auto& t = const_cast<Track&>(disc->State().tracks.back());
  return (!t.closed && !t.reserved) ? &t : nullptr;
}

int32_t CRecorder::Impl::NextWritable(const Track& t) {
  if (t.number < nwa.size() && nwa[t.number] >= 0) return nwa[t.number];
  const int32_t end = t.reserved ? t.start + t.size : disc->Capacity();
  const int32_t v = disc->LastUsedBlock(t.start, end) + 1;
  if (t.number < nwa.size()) nwa[t.number] = v;
  return v;
}

Track* CRecorder::Impl::WritableTrack(int32_t lba) {
  if (!disc || disc->State().finalized) return nullptr;
  for (auto& c : disc->State().tracks) {
    auto& t = const_cast<Track&>(c);
    if (t.closed) continue;
    const int32_t end = t.reserved ? t.start + t.size : disc->Capacity();
    if (lba >= t.start && lba < end) return &t;
    if (!t.reserved && lba == end) return &t;  // a write at the very end: out of range below
  }
  return nullptr;
}

bool CRecorder::Impl::Save(const DiscState& s) {
  ForgetNwa();
  return disc->SaveState(s);
}

void CRecorder::Impl::AppendInvisible(DiscState& s, int32_t start) {
  if (s.tracks.size() >= size_t(kMaxTracks) || start >= disc->Capacity()) return;
  Track t;
  t.number = uint8_t(s.tracks.size() + 1);
  t.session = uint8_t(s.sessions.size());
  t.start = start;
  s.tracks.push_back(t);
  s.sessions.back().lastTrack = t.number;
}

// Closes an open track: a reserved track keeps its size (its unwritten tail
// is padded with zero blocks); a written invisible track ends after its last
// data block plus the run-out.
void CRecorder::Impl::CloseOpenTrack(DiscState& s, Track& t) {
  if (t.reserved) {
    const int32_t from = NextWritable(t);
    std::vector<uint8_t> zeros(64 * kUserBlock, 0);
    for (int32_t lba = from; lba < t.start + t.size;) {
      const uint32_t n = uint32_t(std::min<int32_t>(64, t.start + t.size - lba));
      disc->WriteBlocks(lba, n, zeros.data());
      lba += int32_t(n);
    }
  } else {
    int32_t lastData = t.start - 1;
    for (int32_t i = NextWritable(t) - 1; i >= t.start; --i) {
      if (disc->BlockAt(i) == kData) {
        lastData = i;
        break;
      }
    }
    const int32_t end = std::min(lastData + 1 + kRunOutBlocks, disc->Capacity());
    disc->MarkBlocks(lastData + 1, NextWritable(t) - lastData - 1, kBlank);
    disc->MarkBlocks(lastData + 1, end - lastData - 1, kLink);
    t.size = end - t.start;
  }
  t.closed = true;
  (void)s;
}

namespace {

// Minimum CDB length of an operation code's group (SPC "operation code").
uint8_t GroupLength(uint8_t op) {
  if (op < 0x20) return 6;
  if (op < 0x60) return 10;
  if (op >= 0x80 && op < 0xA0) return 16;
  if (op >= 0xA0 && op < 0xC0) return 12;
  return 10;
}

bool NeedsNoMedium(uint8_t op) {
  switch (op) {
    case 0x12: case 0x03: case 0x1B: case 0x1E: case 0x1A: case 0x5A:
    case 0x15: case 0x55: case 0xBB: case 0x5C: case 0x00: case 0x46:
      return true;
    default:
      return false;
  }
}

}  // namespace

void CRecorder::Execute(Command& c) {
  std::lock_guard lock(m_impl->mu);
  Impl& m = *m_impl;
  m.cmd = &c;
  c.checkCondition = false;
  c.transferred = 0;
  c.busyMs = 0;
  if (m.dead) {
    c.deviceGone = true;
    return;
  }
  if (!c.cdb || c.cdbLen == 0) {
    m.Fail(sense::kInvalidOpcode);
    return;
  }
  const uint8_t* cdb = c.cdb;
  const uint8_t op = cdb[0];
  if (c.cdbLen < GroupLength(op) || c.cdbLen > 16) {
    m.Fail(sense::kInvalidField);
    return;
  }
  // SPC: a pending unit attention is reported once to any command except
  // INQUIRY and REQUEST SENSE. A disc put in the tray by another process
  // (the tray file changed) is a medium change that the next command of
  // any kind learns of, as on a real drive whose tray was pushed in.
  if (op != 0x12 && op != 0x03) {
    m.RefreshTray();
    if (m.attention) {
      m.attention = false;
      m.Fail(m.attentionSense);
      return;
    }
    if (m.faults.notReadyCommands > 0) {
      --m.faults.notReadyCommands;
      m.Fail(sense::kBecomingReady);
      return;
    }
  }
  if (op == 0x00 || op == 0x51) {
    // The polling commands notice a disc that another process put in the tray.
    m.RefreshTray();
    if (m.attention) {
      m.attention = false;
      m.Fail(m.attentionSense);
      return;
    }
  }
  if (!NeedsNoMedium(op) && !m.NeedMedium()) return;
  if (op == 0x00 && !m.NeedMedium()) return;
  switch (op) {
    case 0x00: m.TestUnitReady(); break;
    case 0x03: m.RequestSense(); break;
    case 0x12: m.Inquiry(); break;
    case 0x15: m.ModeSelect(false); break;
    case 0x1A: m.ModeSense(false); break;
    case 0x1B: m.StartStopUnit(); break;
    case 0x1E: m.PreventAllow(); break;
    case 0x25: m.ReadCapacity(); break;
    case 0x28: m.Read(int32_t(Be32(cdb + 2)), Be16(cdb + 7)); break;
    case 0x2A: m.Write(int32_t(Be32(cdb + 2)), Be16(cdb + 7)); break;
    case 0x2B: m.Seek(); break;
    case 0x35: m.SynchronizeCache(); break;
    case 0x42: m.ReadSubChannel(); break;
    case 0x43: m.ReadToc(); break;
    case 0x44: m.ReadHeader(); break;
    case 0x46: m.GetConfiguration(); break;
    case 0x51: m.ReadDiscInformation(); break;
    case 0x52: m.ReadTrackInformation(); break;
    case 0x53: m.ReserveTrack(); break;
    case 0x55: m.ModeSelect(true); break;
    case 0x5A: m.ModeSense(true); break;
    case 0x5B: m.CloseTrackSession(); break;
    case 0x5C: m.ReadBufferCapacity(); break;
    case 0x5D: m.SendCueSheet(); break;
    case 0xA1: m.Blank(); break;
    // PLAY AUDIO, PAUSE/RESUME and STOP PLAY/SCAN belong to the optional
    // audio play feature, which this data recorder lacks: 5/20/00 like any
    // unknown operation code.
    case 0xA8: m.Read(int32_t(Be32(cdb + 2)), Be32(cdb + 6)); break;
    case 0xAA: m.Write(int32_t(Be32(cdb + 2)), Be32(cdb + 6)); break;
    case 0xBB: m.SetCdSpeed(); break;
    case 0xBE: m.ReadCd(); break;
    case 0xE1: m.VendorWrite(); break;
    default: m.Fail(sense::kInvalidOpcode); break;
  }
  if (!c.checkCondition) m.lastSense = {};
}

void CRecorder::Impl::TestUnitReady() {
  // NeedMedium ran already: the unit is ready.
}

void CRecorder::Impl::RequestSense() {
  uint8_t s[18] = {0x70};
  s[7] = 10;
  if (BlankInProgress()) {
    s[2] = 0;  // no sense, progress in the sense-key-specific bytes
    s[12] = 0x04;
    s[13] = 0x07;
    std::memcpy(s + 15, progressSense, 3);
  } else {
    s[2] = lastSense.key;
    s[12] = lastSense.asc;
    s[13] = lastSense.ascq;
  }
  Reply(s, 18, cmd->cdb[4]);
  lastSense = {};
}

void CRecorder::Impl::Inquiry() {
  const uint8_t* cdb = cmd->cdb;
  if ((cdb[1] & 0x01) || cdb[2] != 0) {  // no vital product data pages
    Fail(sense::kInvalidField);
    return;
  }
  const Identity& id = options.identity;
  uint8_t d[96] = {};
  d[0] = 0x05;                                     // CD/DVD device
  d[1] = 0x80;                                     // removable medium
  d[2] = id.bus == Bus::kScsi ? 0x02 : 0x00;       // ANSI version (ATAPI reports 0)
  d[3] = id.bus == Bus::kScsi ? 0x02 : 0x32;       // response format; ATAPI version 3
  d[4] = sizeof d - 5;
  const auto field = [&](int at, int width, const std::string& s) {
    for (int i = 0; i < width; ++i) d[at + i] = i < int(s.size()) ? uint8_t(s[i]) : ' ';
  };
  field(8, 8, id.vendor);
  field(16, 16, id.product);
  field(32, 4, id.revision);
  field(36, 20, id.vendorSpecific);
  Reply(d, sizeof d, cdb[4]);
}

void CRecorder::Impl::Seek() {
  const int32_t lba = int32_t(Be32(cmd->cdb + 2));
  if (lba < 0 || lba >= disc->Capacity()) Fail(sense::kLbaOutOfRange);
}

void CRecorder::Impl::ReadBufferCapacity() {
  uint8_t d[12] = {};
  Put16(d, 10);
  Put32(d + 4, 2 * 1024 * 1024);  // buffer length
  Put32(d + 8, 2 * 1024 * 1024);  // blank length: the buffer drains at once
  Reply(d, 12, Be16(cmd->cdb + 7));
}

}  // namespace vrec
