// Recording commands: WRITE(10)/(12), SYNCHRONIZE CACHE, CLOSE TRACK/SESSION,
// RESERVE TRACK, BLANK, SEND CUE SHEET and the vendor write E1h (MMC).
//
// Incremental recording follows the CD rules: each packet run (the writes
// between two SYNCHRONIZE CACHE commands) is followed by 7 link blocks
// (run-out 2, link 1, run-in 4) before the next writable address; a
// track-at-once track ends at SYNCHRONIZE CACHE with 2 run-out blocks, and the
// next track starts after a 150-block pre-gap.
#include "recorder_impl.h"

#include <algorithm>

namespace vrec {
namespace {

// Where the 2048 bytes of user data lie in a block of the given size.
uint32_t UserOffset(uint32_t size, uint8_t mode) {
  switch (size) {
    case 2048: return 0;
    case 2352:
    case 2368:
    case 2448: return mode == 2 ? 24 : 16;
    default: return 8;  // mode 2 blocks that start with the sub-header
  }
}

}  // namespace

// Counts write commands so that a fault can be set to hit the n-th one. On false the caller must
// return at once: after a power loss disc is already reset and must not be touched.
bool CRecorder::Impl::CountWrite() {
  ++writes;
  if (faults.powerLossAt && writes == faults.powerLossAt) {
    disc->Flush();  // what the unit acknowledged before the cut is on the disc
    disc.reset();
    dead = true;
    cmd->deviceGone = true;
    return false;
  }
  if (faults.failWriteAt && writes == faults.failWriteAt) {
    Fail(faults.failSense);
    return false;
  }
  return true;
}

// Works out the block size from the transfer length and returns a pointer to packed 2048-byte
// blocks. The result points either into cmd->data or into scratch, so scratch must outlive its
// use. Null means the command has already been failed.
const uint8_t* CRecorder::Impl::UserData(uint32_t count, uint32_t bytes, std::vector<uint8_t>& scratch) {
  const uint32_t typeSize = WriteBlockSize();
  uint32_t size = 0;
  // The size set by the write parameters wins, then blockLength, then plain 2048. For 16 blocks,
  // 37632 bytes give 2352 and 32768 bytes give 2048.
  for (uint32_t candidate : {typeSize, blockLength, kUserBlock}) {
    if (uint64_t(count) * candidate == bytes) {
      size = candidate;
      break;
    }
  }
  // With no exact match, a transfer longer than needed is still accepted and the bytes past count
  // blocks are ignored.
  if (!size && uint64_t(count) * typeSize <= bytes) size = typeSize;
  if (!size || !cmd->data) {
    Fail(sense::kInvalidField);
    return nullptr;
  }
  if (size == kUserBlock) return cmd->data;
  const uint8_t mode = (page05[4] & 0x0F) >= 10 ? 2 : 1;
  const uint32_t offset = UserOffset(size, mode);
  scratch.resize(size_t(count) * kUserBlock);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* b = cmd->data + size_t(i) * size;
    // A block too short to hold 2048 bytes after the offset is copied as far as it goes, and the
    // rest is zero-filled so scratch never keeps stale data.
    const uint32_t n = std::min<uint32_t>(kUserBlock, size - offset);
    std::memcpy(scratch.data() + size_t(i) * kUserBlock, b + offset, n);
    std::memset(scratch.data() + size_t(i) * kUserBlock + n, 0, kUserBlock - n);
  }
  return scratch.data();
}

void CRecorder::Impl::Write(int32_t lba, uint32_t count) {
  if (disc->ReadOnly() || disc->State().finalized) {
    Fail(sense::kWriteProtected);
    return;
  }
  // A zero-length write succeeds without being counted, so it cannot trigger a fault. It also
  // keeps the division by count further down valid.
  if (count == 0) return;
  if (!CountWrite()) return;
  // This branch must come before the range check below, because session-at-once writes may start
  // at a negative address in the lead-in or pre-gap.
  if (WriteType() == 2 || WriteType() == 3) {
    SaoWrite(lba, count);
    return;
  }
  if (lba < 0 || lba >= disc->Capacity()) {
    Fail(sense::kLbaOutOfRange);
    return;
  }
  Track* t = WritableTrack(lba);
  if (!t) {
    Fail(sense::kInvalidWriteAddress);
    return;
  }
  const int32_t next = NextWritable(*t);
  // A reserved track ends at its reserved size; an open one may grow to the disc's capacity.
  const int32_t end = t->reserved ? t->start + t->size : disc->Capacity();
  if (faults.moveWriteAt && writes == faults.moveWriteAt) {
    // A drive with buffer-underrun protection that had to relink: the
    // skipped blocks are link blocks and the host must ask for the address.
    const int32_t moved = std::min(next + std::max(faults.moveBlocks, 0), end);
    disc->MarkBlocks(next, moved - next, kLink);
    nwa[t->number] = moved;
    Fail(faults.moveSense);
    return;
  }
  std::vector<uint8_t> scratch;
  const uint8_t* user = UserData(count, cmd->dataLen, scratch);
  if (!user) return;
  if (TestWrite()) {  // simulation: the laser stays off
    cmd->transferred = cmd->dataLen;
    return;
  }
  // Recording is strictly sequential within a track: the only address accepted is the next
  // writable one.
  if (lba != next) {
    Fail(sense::kInvalidWriteAddress);
    return;
  }
  if (int64_t(lba) + count > end) {
    Fail(sense::kLbaOutOfRange);
    return;
  }
  if (t->fixedPacket && t->packetSize && count != t->packetSize) {
    Fail(sense::kInvalidField);
    return;
  }
  // Reserved tracks are left out because ReserveTrack has already set the same attributes.
  if (next == t->start && !t->reserved) {
    // The first write gives the track its recording attributes.
    DiscState s = disc->State();
    Track& x = s.tracks[t->number - 1];
    x.packet = WriteType() == 0;
    x.fixedPacket = x.packet && (page05[3] & 0x20);
    x.packetSize = x.fixedPacket ? Be32(page05.data() + 10) : 0;
    x.trackMode = uint8_t(page05[3] & 0x0F);
    x.dataMode = (page05[4] & 0x0F) >= 10 ? 2 : 1;
    // The packet length check above used the old attributes, so it is repeated for the new ones,
    // before Save, so that a wrong length leaves the disc state unchanged.
    if (x.fixedPacket && x.packetSize && count != x.packetSize) {
      Fail(sense::kInvalidField);
      return;
    }
    if (!Save(s)) {
      Fail(sense::kWriteError);
      return;
    }
    // The new attributes were set in a copy and saved, so the track is looked up again before its
    // fixedPacket is used below.
    t = WritableTrack(lba);
  }
  if (!disc->WriteBlocks(lba, count, user)) {
    Fail(sense::kWriteError);
    return;
  }
  int32_t after = lba + int32_t(count);
  // A 32-block packet at 1000 ends at 1032 and its links run to 1039, which becomes the next
  // writable address.
  if (t->fixedPacket) {  // every fixed packet is followed by its link blocks
    const int32_t linkEnd = std::min(after + kLinkBlocks, end);
    disc->MarkBlocks(after, linkEnd - after, kLink);
    after = linkEnd;
  }
  nwa[t->number] = after;
  cmd->transferred = count * (cmd->dataLen / count);
  // Fixed packets already have their links, so only other writes leave a run open for EndPacketRun
  // to finish.
  runOpen = !t->fixedPacket;
  runTrack = t->number;
}

// Finishes what the last writes left open. A variable packet run gets its link blocks, an
// unreserved track-at-once track is closed, and a reserved one without packets stays open for
// CLOSE TRACK.
void CRecorder::Impl::EndPacketRun() {
  if (!runOpen) return;
  // Cleared before anything else, so a second call without a new write adds no further link
  // blocks.
  runOpen = false;
  const DiscState& cur = disc->State();
  if (runTrack < 1 || runTrack > cur.tracks.size()) return;
  const Track& t = cur.tracks[runTrack - 1];
  if (t.closed) return;
  const int32_t next = NextWritable(t);
  if (t.packet) {
    const int32_t end = t.reserved ? t.start + t.size : disc->Capacity();
    const int32_t linkEnd = std::min(next + kLinkBlocks, end);
    disc->MarkBlocks(next, linkEnd - next, kLink);
    nwa[t.number] = linkEnd;
  } else if (!t.reserved) {
    // Track-at-once: the track is complete once its data is flushed.
    DiscState s = cur;
    Track& x = s.tracks[t.number - 1];
    CloseOpenTrack(s, x);
    // CloseOpenTrack has to run first, since the start of the next track is computed from the size
    // it leaves in x.
    AppendInvisible(s, x.start + x.size + kPregapBlocks);
    if (!Save(s)) Fail(sense::kWriteError);
  }
}

void CRecorder::Impl::SynchronizeCache() {
  // With a cue sheet loaded, this command marks the end of the whole session rather than of a
  // packet run.
  if (cueLoaded) {
    FinishSessionAtOnce();
    return;
  }
  EndPacketRun();
  if (!disc->Flush()) Fail(sense::kWriteError);
}

// Works on the caller's copy of the state and does not save it. The caller must have set
// leadOutStart of the last session, since the next session's start is computed from it.
void CRecorder::Impl::OpenNextOrFinalize(DiscState& s) {
  Session& cur = s.sessions.back();
  const bool nextAllowed = (page05[3] >> 6) == 3;
  const int32_t next = cur.leadOutStart + (cur.number == 1 ? kFirstLeadOut : kLaterLeadOut) + kLeadInBlocks +
                       kPregapBlocks;
  if (!nextAllowed || next + 300 > disc->Capacity() || s.tracks.size() >= size_t(kMaxTracks) ||
      s.sessions.size() >= size_t(kMaxTracks)) {
    s.finalized = true;
    return;
  }
  const uint8_t first = uint8_t(s.tracks.size() + 1);
  // This may reallocate the sessions, so cur must not be used after it; next was computed
  // beforehand for that reason.
  s.sessions.push_back(Session{uint8_t(cur.number + 1), first, first, 0, 0, false});
  s.nextSessionStart = next;
  AppendInvisible(s, next);
}

void CRecorder::Impl::CloseSession() {
  // This can save a new disc state, so it must run before the copy below is taken; otherwise the
  // later Save would undo it.
  EndPacketRun();
  DiscState s = disc->State();
  Session& cur = s.sessions.back();
  bool any = false;
  for (const auto& t : s.tracks) {
    // A reserved track counts even when nothing has been written to it.
    if (t.session == cur.number && (t.closed || t.reserved || NextWritable(t) > t.start)) any = true;
  }
  if (!any) return;  // nothing recorded in this session: nothing to close
  while (!s.tracks.empty() && s.tracks.back().session == cur.number && !s.tracks.back().closed &&
         !s.tracks.back().reserved && NextWritable(s.tracks.back()) == s.tracks.back().start) {
    s.tracks.pop_back();  // the blank invisible track
  }
  for (auto& t : s.tracks) {
    if (t.session == cur.number && !t.closed) CloseOpenTrack(s, t);
  }
  // Read after the loop above, because the lead-out starts where the last track ends once its size
  // is final.
  const Track& last = s.tracks.back();
  cur.lastTrack = last.number;
  cur.leadOutStart = last.start + last.size;
  cur.format = page05[8];
  cur.closed = true;
  OpenNextOrFinalize(s);
  if (!Save(s)) Fail(sense::kWriteError);
}

void CRecorder::Impl::CloseTrackSession() {
  const uint8_t* cdb = cmd->cdb;
  const uint8_t function = cdb[2] & 0x07;
  if (function != 1 && function != 2) {
    Fail(sense::kInvalidField);
    return;
  }
  if (cueLoaded) FinishSessionAtOnce();
  // If the cue sheet session left the disc appendable instead, CloseSession finds only a blank
  // track in the new session and returns without a change.
  if (function == 2 && disc->State().finalized) return;  // closed already (session-at-once closes itself)
  if (disc->ReadOnly() || disc->State().finalized) {
    Fail(sense::kSequenceError);
    return;
  }
  if (function == 2) {
    CloseSession();
    return;
  }
  EndPacketRun();
  const DiscState& cur = disc->State();
  const uint32_t number = Be16(cdb + 4);
  int index = -1;
  // 0xFF stands for the highest-numbered track that is still open.
  if (number == 0xFF) {
    for (int i = int(cur.tracks.size()) - 1; i >= 0; --i) {
      if (!cur.tracks[size_t(i)].closed) {
        index = i;
        break;
      }
    }
  } else if (number >= 1 && number <= cur.tracks.size()) {
    index = int(number) - 1;
  }
  if (index < 0 || cur.tracks[size_t(index)].closed || cur.tracks[size_t(index)].session != cur.sessions.back().number) {
    Fail(sense::kInvalidField);
    return;
  }
  DiscState s = cur;
  Track& t = s.tracks[size_t(index)];
  // Closing the last, unreserved track uses up the place for new recordings, so a new one is
  // appended below. A reserved track already has a track after it.
  const bool invisible = size_t(index) + 1 == s.tracks.size() && !t.reserved;
  if (invisible && NextWritable(t) == t.start) {
    Fail(sense::kSequenceError);  // nothing written in it
    return;
  }
  CloseOpenTrack(s, t);
  if (invisible) AppendInvisible(s, t.start + t.size + kPregapBlocks);
  if (!Save(s)) Fail(sense::kWriteError);
}

void CRecorder::Impl::ReserveTrack() {
  const uint32_t size = Be32(cmd->cdb + 5);
  if (disc->ReadOnly() || disc->State().finalized) {
    Fail(sense::kWriteProtected);
    return;
  }
  Track* t = InvisibleTrack();
  // Only a blank track can be reserved; once data has been written to it, it must be closed first.
  if (!t || NextWritable(*t) != t->start) {
    Fail(sense::kSequenceError);
    return;
  }
  if (size == 0 || int64_t(t->start) + size > disc->Capacity()) {
    Fail(sense::kInvalidField);
    return;
  }
  DiscState s = disc->State();
  Track& r = s.tracks.back();
  r.reserved = true;
  r.size = int32_t(size);
  r.packet = WriteType() == 0;
  r.fixedPacket = r.packet && (page05[3] & 0x20);
  r.packetSize = r.fixedPacket ? Be32(page05.data() + 10) : 0;
  r.trackMode = uint8_t(page05[3] & 0x0F);
  r.dataMode = (page05[4] & 0x0F) >= 10 ? 2 : 1;
  // Reserving 1000 blocks at 0 puts the next track at 1150, leaving 150 blocks for its pre-gap.
  AppendInvisible(s, r.start + r.size + kPregapBlocks);
  if (!Save(s)) Fail(sense::kWriteError);
}

void CRecorder::Impl::Blank() {
  const uint8_t* cdb = cmd->cdb;
  const uint8_t type = cdb[1] & 0x07;
  const bool immediate = cdb[1] & 0x10;
  if (!disc->Erasable()) {
    Fail(sense::kIncompatibleFormat);
    return;
  }
  if (disc->ReadOnly()) {
    Fail(sense::kWriteProtected);
    return;
  }
  if (type > 1) {  // only blank the disc (0) and minimal blank (1)
    Fail(sense::kInvalidField);
    return;
  }
  // An open run or a loaded cue sheet refers to tracks that the erase removes, so both are dropped
  // first.
  runOpen = false;
  cueLoaded = false;
  if (!disc->Erase()) {
    Fail(sense::kWriteError);
    return;
  }
  ForgetNwa();
  // A 4x recorder: a full blank passes every block, a minimal one the PMA,
  // TOC and first pre-gap.
  const uint32_t duration = type == 0 ? uint32_t(int64_t(disc->Capacity()) * 1000 / 300) : 45000;
  // An immediate command returns at once and the start time and duration are kept for later;
  // otherwise the command itself reports the whole time as busy.
  if (immediate) {
    blanking = true;
    blankStart = cmd->nowMs;
    blankDuration = duration;
  } else {
    cmd->busyMs = duration;
  }
}

// Parses the sheet into local variables and replaces the loaded cue only after every check has
// passed, so a rejected sheet leaves an earlier one in force.
void CRecorder::Impl::SendCueSheet() {
  const uint32_t size = Be24(cmd->cdb + 6);
  if (WriteType() != 2 && WriteType() != 3) {
    Fail(sense::kSequenceError);
    return;
  }
  if (size > cmd->dataLen || !cmd->data) {
    Fail(sense::kParamLength);
    return;
  }
  if (size == 0 || size % 8 != 0) {
    Fail(sense::kInvalidParam);
    return;
  }
  const Track* inv = InvisibleTrack();
  // The session must still be empty: its first track has to be the blank one that the cue sheet's
  // tracks will replace.
  if (!inv || NextWritable(*inv) != inv->start || inv->number != disc->State().sessions.back().firstTrack) {
    Fail(sense::kSequenceError);
    return;
  }
  std::vector<CueTrack> tracks;
  int32_t leadOut = -1;
  int32_t firstPregap = INT32_MIN;
  for (uint32_t i = 0; i < size; i += 8) {
    const uint8_t* e = cmd->data + i;
    if (e[5] > 99 || e[6] > 59 || e[7] > 74) {
      Fail(sense::kInvalidParam);
      return;
    }
    const int32_t frames = (e[5] * 60 + e[6]) * 75 + e[7];
    // Times from 90 minutes up lie in the lead-in and map to negative addresses: 00:02:00 is 150
    // frames and gives 0, while 99:59:74 is 449999 frames and gives -151.
    const int32_t lba = e[5] >= 90 ? frames - 450150 : frames - 150;
    if (e[1] == 0) continue;  // lead-in
    if (e[1] == 0xAA) {
      leadOut = lba;
    } else if (e[2] == 0 && tracks.empty() && firstPregap == INT32_MIN) {
      firstPregap = lba;
    } else if (e[2] == 1) {
      if (!tracks.empty() && lba <= tracks.back().start) {
        Fail(sense::kInvalidParam);
        return;
      }
      tracks.push_back(CueTrack{uint8_t(tracks.size() + 1), lba, uint8_t(e[0] >> 4), e[3]});
    }
  }
  // One is subtracted from the track count because the blank track is replaced, not kept.
  if (tracks.empty() || leadOut <= tracks.back().start || tracks.front().start < inv->start ||
      leadOut > disc->Capacity() || disc->State().tracks.size() - 1 + tracks.size() > size_t(kMaxTracks)) {
    Fail(sense::kInvalidParam);
    return;
  }
  cue = std::move(tracks);
  cueLeadOut = leadOut;
  saoFirst = firstPregap != INT32_MIN ? firstPregap : cue.front().start - kPregapBlocks;
  saoStarted = false;
  saoLeadInDone = false;
  cueLoaded = true;
}

void CRecorder::Impl::SaoWrite(int32_t lba, uint32_t count) {
  if (!cueLoaded) {
    Fail(sense::kSequenceError);
    return;
  }
  std::vector<uint8_t> scratch;
  const uint8_t* user = UserData(count, cmd->dataLen, scratch);
  if (!user) return;
  // The first write may start at or before the pre-gap but not after it, and each later one must
  // continue exactly where the last ended.
  if ((saoStarted && lba != saoPos) || (!saoStarted && lba > saoFirst)) {
    Fail(sense::kInvalidWriteAddress);
    return;
  }
  if (int64_t(lba) + count > cueLeadOut) {
    Fail(sense::kLbaOutOfRange);
    return;
  }
  saoStarted = true;
  saoPos = lba + int32_t(count);
  cmd->transferred = cmd->dataLen;
  if (TestWrite()) return;
  // Lead-in and pre-gap blocks carry no user data.
  const int32_t from = std::max(lba, cue.front().start);
  if (from >= saoPos) return;
  if (!disc->WriteBlocks(from, uint32_t(saoPos - from), user + size_t(from - lba) * kUserBlock))
    Fail(sense::kWriteError);
}

void CRecorder::Impl::VendorWrite() {
  const uint32_t length = Be32(cmd->cdb + 6);
  if (!cueLoaded) {
    Fail(sense::kSequenceError);
    return;
  }
  if (length > cmd->dataLen) {
    Fail(sense::kInvalidField);
    return;
  }
  const uint32_t size = WriteBlockSize();
  // Until the lead-in is done, transfers that are a multiple of 96 but not of the block size are
  // accepted and dropped. An empty transfer, or the first of another length, ends this phase.
  if (!saoLeadInDone) {
    if (length == 0) {
      saoLeadInDone = true;
      return;
    }
    if (length % 96 == 0 && length % size != 0) return;  // lead-in sub-channel: the drive makes its own
    saoLeadInDone = true;
  }
  if (length == 0) return;
  if (length % size != 0) {
    Fail(sense::kInvalidField);
    return;
  }
  // This path does not go through Write, so the command is counted here.
  if (!CountWrite()) return;
  // The block address is not taken from the command: data continues at the last position, or
  // starts at the pre-gap.
  SaoWrite(saoStarted ? saoPos : saoFirst, length / size);
}

void CRecorder::Impl::FinishSessionAtOnce() {
  // Cleared first, so a CLOSE SESSION after SYNCHRONIZE CACHE does not record the session twice.
  cueLoaded = false;
  // After a simulation, or when no block was sent, the cue sheet is just dropped and the disc
  // state stays as it was.
  if (TestWrite() || !saoStarted) return;
  DiscState s = disc->State();
  s.tracks.pop_back();  // the blank invisible track becomes the cue sheet's tracks
  Session& cur = s.sessions.back();
  for (size_t i = 0; i < cue.size(); ++i) {
    Track t;
    t.number = uint8_t(s.tracks.size() + 1);
    t.session = cur.number;
    t.start = cue[i].start;
    // Each track runs up to the start of the next, and the last up to the lead-out: starts 0 and
    // 5000 with lead-out 9000 give sizes 5000 and 4000.
    t.size = (i + 1 < cue.size() ? cue[i + 1].start : cueLeadOut) - t.start;
    t.closed = true;
    t.trackMode = cue[i].control & 0x0F;
    t.dataMode = (cue[i].dataForm & 0xF0) == 0x20 ? 2 : 1;
    s.tracks.push_back(t);
  }
  cur.firstTrack = s.tracks[s.tracks.size() - cue.size()].number;
  cur.lastTrack = s.tracks.back().number;
  cur.leadOutStart = cueLeadOut;
  cur.format = page05[8];
  cur.closed = true;
  // Needs leadOutStart from above, and must come before Save so that the closed session and its
  // successor are stored together.
  OpenNextOrFinalize(s);
  if (!Save(s)) Fail(sense::kWriteError);
}

}  // namespace vrec
