// The disc file: header, two state slots, block map, block data.
#include "vrec/disc.h"

#include "crc32.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vrec {
namespace {

// Keeps an emulated disc in one file and a working copy of its block map and structural state in
// memory. WriteBlocks gathers consecutive blocks in m_pending while MarkBlocks updates m_map and a
// dirty range; Flush then writes the data first and the map second. SaveState flushes before it
// writes a new state slot, so a slot on file does not run ahead of the blocks it describes. Open
// checks header, slots and map and rebuilds the memory copy from them. Import and Export move flat
// images through WriteBlocks and ReadBlocks, and a host write error found by Flush stays set in
// m_ioError.
constexpr char kMagic[8] = {'A', 'R', 'V', 'D', 'I', 'S', 'C', '1'};
constexpr uint32_t kVersion = 1;
constexpr uint64_t kHeaderSize = 4096;
// A slot is 20 bytes of slot header plus the encoded state. The largest state DecodeState accepts,
// 99 sessions of 9 bytes and 100 tracks of 17, takes 7 + 891 + 1700 = 2598 bytes, so it fits
// easily.
constexpr uint64_t kStateSlotSize = 8192;
constexpr uint32_t kSlotMagic = 0x54415453;  // "STAT"
constexpr int32_t kMinCapacity = 300;
constexpr int32_t kMaxCapacity = 405000;  // 90 minutes

// Rounds up to a multiple of 4096: 333000 becomes 335872, and 4096 stays 4096.
uint64_t RoundUp(uint64_t v) { return (v + 4095) / 4096 * 4096; }

// Builds the on-disk byte strings field by field, so the format depends neither on struct padding
// nor on the host's byte order. CReader must read the fields back in the same order and widths.
class CWriter {
 public:
  void U8(uint8_t v) { m_b.push_back(v); }
  void U32(uint32_t v) {
    // Lowest byte first: kSlotMagic goes out as 53 54 41 54, which reads "STAT" in a dump.
    for (int i = 0; i < 4; ++i) m_b.push_back(uint8_t(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(uint32_t(v)); }
  void U64(uint64_t v) {
    U32(uint32_t(v));
    U32(uint32_t(v >> 32));
  }
  std::vector<uint8_t>& Bytes() { return m_b; }

 private:
  std::vector<uint8_t> m_b;
};

// Reads what CWriter wrote, without running past the end. A read that does not fit returns 0 and
// clears m_ok for good, so a caller may read many fields and test Ok() once afterwards. It does
// not own the bytes.
class CReader {
 public:
  CReader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
  bool Ok() const { return m_ok; }
  uint8_t U8() {
    if (m_pos + 1 > m_n) return Fail();
    return m_p[m_pos++];
  }
  uint32_t U32() {
    if (m_pos + 4 > m_n) return Fail();
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(m_p[m_pos++]) << (8 * i);
    return v;
  }
  int32_t I32() { return int32_t(U32()); }
  uint64_t U64() {
    // The low half is read in a statement of its own because both calls advance m_pos and their
    // order matters.
    uint64_t lo = U32();
    return lo | (uint64_t(U32()) << 32);
  }

 private:
  uint8_t Fail() {
    m_ok = false;
    return 0;
  }
  const uint8_t* m_p;
  size_t m_n;
  size_t m_pos = 0;
  bool m_ok = true;
};

// Fields are packed without tags or lengths, so a change here needs the same change in
// DecodeState, and a new kVersion if existing disc files are to be told apart.
std::vector<uint8_t> EncodeState(const DiscState& s) {
  CWriter w;
  w.U8(s.finalized ? 1 : 0);
  w.I32(s.nextSessionStart);
  w.U8(uint8_t(s.sessions.size()));
  for (const auto& x : s.sessions) {
    w.U8(x.number);
    w.U8(x.firstTrack);
    w.U8(x.lastTrack);
    w.U8(x.format);
    w.I32(x.leadOutStart);
    w.U8(x.closed ? 1 : 0);
  }
  w.U8(uint8_t(s.tracks.size()));
  for (const auto& t : s.tracks) {
    w.U8(t.number);
    w.U8(t.session);
    w.I32(t.start);
    w.I32(t.size);
    // Four flags share one byte: a closed track written in fixed packets gives 2 + 4 + 8 = 14.
    w.U8(uint8_t((t.reserved ? 1 : 0) | (t.closed ? 2 : 0) | (t.packet ? 4 : 0) |
                 (t.fixedPacket ? 8 : 0)));
    w.U32(t.packetSize);
    w.U8(t.trackMode);
    w.U8(t.dataMode);
  }
  // Bytes() returns a reference, so without the move the vector would be copied.
  return std::move(w.Bytes());
}

// Decodes and checks a state against the disc's capacity: sessions and
// tracks numbered in order, tracks inside the disc and not overlapping.
bool DecodeState(const uint8_t* p, size_t n, int32_t capacity, DiscState& s) {
  CReader r(p, n);
  s = {};
  s.finalized = r.U8() != 0;
  s.nextSessionStart = r.I32();
  const unsigned ns = r.U8();
  // Testing Ok() ends the loop at the first entry cut short; that half-read entry is pushed, but
  // the check after both loops rejects the whole state.
  for (unsigned i = 0; i < ns && r.Ok(); ++i) {
    Session x;
    x.number = r.U8();
    x.firstTrack = r.U8();
    x.lastTrack = r.U8();
    x.format = r.U8();
    x.leadOutStart = r.I32();
    x.closed = r.U8() != 0;
    s.sessions.push_back(x);
  }
  const unsigned nt = r.U8();
  for (unsigned i = 0; i < nt && r.Ok(); ++i) {
    Track t;
    t.number = r.U8();
    t.session = r.U8();
    t.start = r.I32();
    t.size = r.I32();
    const uint8_t f = r.U8();
    t.reserved = f & 1;
    t.closed = f & 2;
    t.packet = f & 4;
    t.fixedPacket = f & 8;
    t.packetSize = r.U32();
    t.trackMode = r.U8();
    t.dataMode = r.U8();
    s.tracks.push_back(t);
  }
  // Must come before the checks below, which index the vectors by ns and nt. A disc has at least
  // one session, even when blank.
  if (!r.Ok() || ns == 0 || ns > kMaxTracks || nt > kMaxTracks + 1) return false;
  for (unsigned i = 0; i < ns; ++i) {
    const auto& x = s.sessions[i];
    if (x.number != i + 1) return false;
    // Only the last session may be open.
    if (i + 1 < ns && !x.closed) return false;
    if (x.closed && (x.leadOutStart < 0 || x.leadOutStart > capacity + kFirstLeadOut)) return false;
    // One past the last track is allowed, for an open session that has no track yet.
    if (x.firstTrack < 1 || x.firstTrack > nt + 1) return false;
    if (x.closed && (x.lastTrack < x.firstTrack || x.lastTrack > nt)) return false;
  }
  for (unsigned i = 0; i < ns; ++i) {
    const auto& x = s.sessions[i];
    if (!x.closed) continue;
    // The index is in range because the loop above has shown 1 <= firstTrack <= lastTrack <= nt
    // for closed sessions.
    for (unsigned k = x.firstTrack; k <= x.lastTrack; ++k) {
      if (s.tracks[k - 1].session != x.number || !s.tracks[k - 1].closed) return false;
    }
  }
  // The first track may start as low as -150, which is MSF 00:00:00; each later one must start at
  // or after the end of the track before it.
  int32_t end = -kPregapBlocks;
  for (unsigned i = 0; i < nt; ++i) {
    const auto& t = s.tracks[i];
    if (t.number != i + 1 || t.session < 1 || t.session > ns) return false;
    if (i > 0 && t.session < s.tracks[i - 1].session) return false;
    if (t.size < 0 || t.start < end || t.start > capacity + kFirstLeadOut) return false;
    // Added in 64 bits, since a damaged size near INT32_MAX would overflow. Once this has passed,
    // the 32-bit sum below cannot.
    if (int64_t(t.start) + t.size > int64_t(capacity) + kFirstLeadOut) return false;
    end = t.start + t.size;
  }
  return s.nextSessionStart >= 0;
}

}  // namespace

// The last track, while open and not reserved, has no upper end yet: if it starts at 15000 with
// size 100, address 20000 still belongs to it. Addresses in a gap between tracks give null.
const Track* TrackAt(const DiscState& s, int32_t lba) {
  for (const auto& t : s.tracks) {
    if (lba >= t.start && (lba < t.start + t.size || (!t.closed && !t.reserved && &t == &s.tracks.back())))
      return &t;
  }
  return nullptr;
}

// Buffered blocks reach the file only through Flush, so it has to run before the stream is closed.
CDisc::~CDisc() {
  Flush();
  if (m_file) std::fclose(m_file);
}

namespace {
// 512 blocks; a buffer of exactly this size is still allowed.
constexpr size_t kPendingLimit = 1024 * 1024;
// 64 blocks.
constexpr size_t kReserveFrom = 128 * 1024;
}

// Does nothing on a read-only disc. Once a write has failed here, m_ioError stays set and each
// later Flush, WriteBlocks and SaveState reports failure, so no new state is saved on top of lost
// data.
bool CDisc::Flush() {
  if (!m_file || m_readOnly) return !m_ioError;
  if (!m_pending.empty()) {
    if (!WriteData(m_pendingStart, m_pending.data(), m_pending.size())) m_ioError = true;
    // clear() keeps the vector's capacity, so the next run needs no new allocation.
    m_pending.clear();
  }
  // One range covers all changes since the last flush: marks at 100-163 and 5000-5063 write bytes
  // 100 to 5063. The bytes between are simply rewritten with their present values. The idle range,
  // INT32_MAX to 0, is empty.
  if (m_mapDirtyFrom < m_mapDirtyTo) {
    if (!WriteAt(MapOffset() + uint64_t(m_mapDirtyFrom), m_map.data() + m_mapDirtyFrom,
                 size_t(m_mapDirtyTo - m_mapDirtyFrom)))
      m_ioError = true;
    m_mapDirtyFrom = INT32_MAX;
    m_mapDirtyTo = 0;
  }
  return !m_ioError;
}

uint64_t CDisc::MapOffset() const { return kHeaderSize + 2 * kStateSlotSize; }
// The map area is padded to 4096 bytes. For 333000 blocks the data starts at 20480 + 335872 =
// 356352, so block 16 lies at 389120.
uint64_t CDisc::DataOffset() const { return MapOffset() + RoundUp(uint64_t(m_capacity)); }

// The stream is positioned only when it is not where the transfer starts:
// a recording and a restore go through the file in order, and each seek is
// a system call. Switching between reading and writing always seeks, as the
// C library requires.
bool CDisc::SeekFor(uint64_t offset, bool write) {
  if (m_position == offset && m_positionForWrite == write) return true;
  m_position = kUnknownPosition;
  // The offset fits even a 32-bit long: the largest disc ends below 830 million bytes. The
  // position is forgotten before the seek, so a failed one makes the next transfer seek again.
  if (std::fseek(m_file, long(offset), SEEK_SET) != 0) return false;
  m_position = offset;
  m_positionForWrite = write;
  return true;
}

bool CDisc::WriteAt(uint64_t offset, const void* data, size_t len) {
  if (m_readOnly || !m_file) return false;
  if (!SeekFor(offset, true)) return false;
  const size_t put = std::fwrite(data, 1, len, m_file);
  // After a short write the stream's place is uncertain, so the next transfer has to seek.
  m_position = put == len ? offset + len : kUnknownPosition;
  return put == len;
}

bool CDisc::WriteData(int32_t lba, const void* data, size_t len) {
  const uint64_t offset = DataOffset() + uint64_t(lba) * kUserBlock;
  // Setting space aside costs a system call of its own: worth it for the
  // long runs of a recording, not for a run of a few blocks.
  if (m_reserve && m_file && !m_readOnly && len >= kReserveFrom) m_reserve(m_file, offset, len);
  return WriteAt(offset, data, len);
}

bool CDisc::ReadAt(uint64_t offset, void* data, size_t len) {
  if (!m_file || !SeekFor(offset, false)) return false;
  const size_t got = std::fread(data, 1, len, m_file);
  m_position = offset + got;
  // A sparse tail that was never written reads as zeros.
  if (got < len) {
    std::memset(static_cast<uint8_t*>(data) + got, 0, len - got);
    std::clearerr(m_file);
    // Forces a seek before the next transfer, as the stream now stands at the end of the file and
    // not at the end of the range asked for.
    m_position = kUnknownPosition;
  }
  return true;
}

std::unique_ptr<CDisc> CDisc::Create(const std::string& path, MediaKind kind, int32_t capacity,
                                     std::string& error) {
  if (capacity < kMinCapacity || capacity > kMaxCapacity) {
    error = "disc size must be between " + std::to_string(kMinCapacity) + " and " +
            std::to_string(kMaxCapacity) + " blocks";
    return nullptr;
  }
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    error = "a disc named " + path + " exists already";
    return nullptr;
  }
  // "x" refuses to replace a file that appeared meanwhile.
  std::FILE* f = std::fopen(path.c_str(), "w+bx");
  if (!f) {
    error = "cannot create " + path;
    return nullptr;
  }
  // Disc files hold the user's backups: owner only.
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  std::unique_ptr<CDisc> d(new CDisc());
  d->m_path = path;
  d->m_file = f;
  // Unbuffered, so nothing waits in the C library when the process is killed; m_pending does the
  // gathering instead. This must come before the first transfer on the stream.
  std::setvbuf(f, nullptr, _IONBF, 0);
  d->m_kind = kind;
  d->m_capacity = capacity;
  d->m_map.assign(size_t(capacity), kBlank);
  std::array<uint8_t, kHeaderSize> h{};
  std::memcpy(h.data(), kMagic, 8);
  CWriter w;
  w.U32(kVersion);
  w.U8(uint8_t(kind));
  w.I32(capacity);
  std::memcpy(h.data() + 8, w.Bytes().data(), w.Bytes().size());
  // The checksum covers 17 bytes: 8 of magic, 4 version, 1 kind and 4 capacity. It follows them
  // directly, which makes up the 21 bytes Open reads.
  const uint32_t crc = Crc32(h.data(), 8 + w.Bytes().size());
  std::memcpy(h.data() + 8 + w.Bytes().size(), &crc, 4);  // little-endian host
  DiscState s;
  // The state of a blank disc is one open session with an empty open track 1; Erase goes back to
  // the same state.
  s.sessions.push_back(Session{1, 1, 1, 0, 0, false});
  Track t;
  t.number = 1;
  t.session = 1;
  s.tracks.push_back(t);
  // Zero is kBlank, so this is an empty map. Writing it in full also makes the file exactly
  // DataOffset() bytes long, the least that Open accepts.
  const std::vector<uint8_t> zeros(RoundUp(uint64_t(capacity)), 0);
  if (!d->WriteAt(0, h.data(), h.size()) || !d->WriteAt(d->MapOffset(), zeros.data(), zeros.size()) ||
      !d->SaveState(s)) {
    error = "cannot write " + path;
    // Closes the file before it is removed.
    d.reset();
    std::filesystem::remove(path, ec);
    return nullptr;
  }
  return d;
}

std::unique_ptr<CDisc> CDisc::Open(const std::string& path, std::string& error) {
  std::error_code ec;
  bool readOnly = false;
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) {
    f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened for writing is still usable as a read-only disc; WriteBlocks
    // and SaveState then fail.
    readOnly = true;
  }
  if (!f) {
    error = "cannot open disc " + path;
    return nullptr;
  }
  std::unique_ptr<CDisc> d(new CDisc());
  d->m_path = path;
  d->m_file = f;
  d->m_readOnly = readOnly;
  std::setvbuf(f, nullptr, _IONBF, 0);
  // Sets the message and returns null; on return d closes the file, and with nothing pending its
  // Flush writes nothing.
  const auto damaged = [&](const std::string& why) {
    error = "damaged disc file " + path + ": " + why;
    return nullptr;
  };
  std::array<uint8_t, 21> h{};
  // This read bypasses ReadAt, so m_position stays unknown and the first ReadAt seeks.
  if (std::fread(h.data(), 1, h.size(), f) != h.size() || std::memcmp(h.data(), kMagic, 8) != 0)
    return damaged("not a disc file");
  CReader r(h.data() + 8, 13);
  const uint32_t version = r.U32();
  const uint8_t kind = r.U8();
  const int32_t capacity = r.I32();
  const uint32_t crc = r.U32();
  if (crc != Crc32(h.data(), 17)) return damaged("header checksum");
  if (version != kVersion) return damaged("unknown version " + std::to_string(version));
  if (kind > 1 || capacity < kMinCapacity || capacity > kMaxCapacity) return damaged("bad header");
  d->m_kind = MediaKind(kind);
  // Has to be set before DataOffset() is used, which depends on it.
  d->m_capacity = capacity;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size < d->DataOffset()) return damaged("truncated");
  // The current state is the valid slot with the higher sequence number.
  bool found = false;
  for (int slot = 0; slot < 2; ++slot) {
    std::vector<uint8_t> b(kStateSlotSize);
    if (!d->ReadAt(kHeaderSize + slot * kStateSlotSize, b.data(), b.size())) continue;
    CReader sr(b.data(), 20);
    const uint32_t magic = sr.U32();
    const uint64_t seq = sr.U64();
    const uint32_t len = sr.U32();
    const uint32_t scrc = sr.U32();
    // The length is tested before the checksum so that Crc32 stays inside the buffer. On a newly
    // created disc slot 0 is still all zeros and fails the magic test; the first state is in slot
    // 1.
    if (magic != kSlotMagic || len > kStateSlotSize - 20 || Crc32(b.data() + 20, len) != scrc) continue;
    DiscState s;
    if (!DecodeState(b.data() + 20, len, capacity, s)) continue;
    // With valid slots 6 and 7 the state numbered 7 wins. If slot 7 was cut off in the middle of a
    // write, its checksum fails and 6 is used.
    if (!found || seq > d->m_sequence) {
      d->m_sequence = seq;
      d->m_state = std::move(s);
      found = true;
    }
  }
  if (!found) return damaged("no valid disc state");
  d->m_map.resize(size_t(capacity));
  if (!d->ReadAt(d->MapOffset(), d->m_map.data(), d->m_map.size())) return damaged("block map");
  // BlockAt turns map bytes straight into BlockState, so values beyond the enum are refused here.
  for (auto& b : d->m_map) {
    if (b > kLink) return damaged("block map");
  }
  // Not stored in the file, so it is found by one scan of the map.
  d->m_lastUsed = d->LastUsedBlock(0, capacity);
  return d;
}

std::unique_ptr<CDisc> CDisc::Import(const std::string& path, const std::string& image,
                                     std::string& error) {
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(image, ec);
  if (ec) {
    error = "cannot read " + image;
    return nullptr;
  }
  if (bytes == 0 || bytes % kUserBlock != 0) {
    error = image + " is not a whole number of 2048-byte blocks";
    return nullptr;
  }
  // Checked in 64 bits before the count is narrowed to int32_t below.
  if (bytes / kUserBlock > uint64_t(kMaxCapacity)) {
    error = image + " holds " + std::to_string(bytes / kUserBlock) + " blocks; a CD holds at most " +
            std::to_string(kMaxCapacity);
    return nullptr;
  }
  const int32_t blocks = int32_t(bytes / kUserBlock);
  std::FILE* in = std::fopen(image.c_str(), "rb");
  if (!in) {
    error = "cannot read " + image;
    return nullptr;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> guard(in, &std::fclose);
  // A short image gets a 74-minute disc, a longer one a disc exactly its size: 1000 blocks give a
  // capacity of 333000, 350000 give 350000.
  auto d = Create(path, MediaKind::kCdR, std::max(blocks, kBlocks74Min), error);
  if (!d) return nullptr;
  std::vector<uint8_t> buf(64 * kUserBlock);
  bool ok = true;
  for (int32_t lba = 0; ok && lba < blocks;) {
    const uint32_t n = uint32_t(std::min<int32_t>(64, blocks - lba));
    ok = std::fread(buf.data(), kUserBlock, n, in) == n && d->WriteBlocks(lba, n, buf.data());
    lba += int32_t(n);
  }
  DiscState s;
  s.finalized = true;
  // The lead-out follows the last image block. Session and track are both closed, as DecodeState
  // demands of a closed session.
  s.sessions.push_back(Session{1, 1, 1, 0, blocks, true});
  Track t;
  t.number = 1;
  t.session = 1;
  t.size = blocks;
  t.closed = true;
  s.tracks.push_back(t);
  // SaveState also flushes the last blocks still in the buffer, so the finished state is written
  // only after all the data.
  if (!ok || !d->SaveState(s)) {
    error = "cannot write " + path;
    d.reset();
    std::filesystem::remove(path, ec);
    return nullptr;
  }
  return d;
}

DiscStatus CDisc::Status() const {
  if (m_state.finalized) return DiscStatus::kComplete;
  if (m_state.sessions.size() > 1 || LastDataBlock() >= 0) return DiscStatus::kIncomplete;
  // A reserved or closed track makes the disc incomplete even when no block has been written.
  for (const auto& t : m_state.tracks) {
    if (t.reserved || t.closed) return DiscStatus::kIncomplete;
  }
  return DiscStatus::kEmpty;
}

BlockState CDisc::BlockAt(int32_t lba) const {
  if (lba < 0 || lba >= m_capacity) return kBlank;
  return BlockState(m_map[size_t(lba)]);
}

// Kept up to date by MarkBlocks and Erase: disc status is asked after every
// packet run, and scanning the map of a large disc each time would make the
// status query the slowest command of a recording.
int32_t CDisc::LastDataBlock() const { return m_lastUsed; }

// The range is clipped to the disc first, so with nothing found a start of -150 returns -1, not
// -151.
int32_t CDisc::LastUsedBlock(int32_t start, int32_t end) const {
  start = std::max(start, 0);
  end = std::min(end, m_capacity);
  for (int32_t i = end - 1; i >= start; --i) {
    if (m_map[size_t(i)] != kBlank) return i;
  }
  return start - 1;
}

// The caller must keep the range inside the disc. Blocks still in m_pending are written out first,
// since the read goes to the file alone.
bool CDisc::ReadBlocks(int32_t lba, uint32_t count, uint8_t* out) {
  if (!m_pending.empty()) Flush();
  return ReadAt(DataOffset() + uint64_t(lba) * kUserBlock, out, size_t(count) * kUserBlock);
}

bool CDisc::WriteBlocks(int32_t lba, uint32_t count, const uint8_t* data) {
  if (lba < 0 || int64_t(lba) + count > m_capacity || m_readOnly || m_ioError) return false;
  const size_t bytes = size_t(count) * kUserBlock;
  const int32_t pendingEnd = m_pendingStart + int32_t(m_pending.size() / kUserBlock);
  // The buffer holds one unbroken run. A block that does not continue it, or would take it past 1
  // MB, sends the old run to the file first.
  if (!m_pending.empty() && (lba != pendingEnd || m_pending.size() + bytes > kPendingLimit) && !Flush())
    return false;
  // A run this large skips the buffer. Anything pending was flushed just above, because adding
  // this run would have passed the limit.
  if (bytes >= kPendingLimit) {
    if (!WriteData(lba, data, bytes)) return false;
  } else {
    if (m_pending.empty()) {
      m_pending.reserve(kPendingLimit);
      m_pendingStart = lba;
    }
    m_pending.insert(m_pending.end(), data, data + bytes);
  }
  // Marks the map in memory only; the bytes reach the file in a later Flush, after the buffered
  // data.
  return MarkBlocks(lba, int32_t(count), kData);
}

bool CDisc::MarkBlocks(int32_t lba, int32_t count, BlockState state) {
  const int32_t from = std::max(lba, 0);
  const int32_t to = std::min<int64_t>(int64_t(lba) + count, m_capacity);
  if (from >= to) return true;
  std::memset(m_map.data() + from, state, size_t(to - from));
  // Marking can only raise the highest used block. Blanking needs a scan only if it covers that
  // block: with 500 the highest, blanking 400-599 searches down from 399.
  if (state != kBlank) m_lastUsed = std::max(m_lastUsed, to - 1);
  else if (m_lastUsed >= from && m_lastUsed < to) m_lastUsed = LastUsedBlock(0, from);
  m_mapDirtyFrom = std::min(m_mapDirtyFrom, from);
  m_mapDirtyTo = std::max(m_mapDirtyTo, to);
  // Link blocks right after buffered data get zero data, so that the data
  // area has no holes between packet runs.
  const int32_t pendingEnd = m_pendingStart + int32_t(m_pending.size() / kUserBlock);
  // The padding also lets packets share one write: after data in 0-31 and links in 32-38 the
  // buffer ends at 39, where the next packet starts. If the zeros do not fit, the next WriteBlocks
  // sees a gap and flushes.
  if (state == kLink && !m_pending.empty() && from == pendingEnd &&
      m_pending.size() + size_t(to - from) * kUserBlock <= kPendingLimit)
    m_pending.resize(m_pending.size() + size_t(to - from) * kUserBlock, 0);
  return !m_ioError;
}

bool CDisc::SaveState(const DiscState& state) {
  if (!Flush()) return false;
  const std::vector<uint8_t> payload = EncodeState(state);
  // 20 bytes are the slot header: magic 4, sequence number 8, length 4, checksum 4.
  if (payload.size() > kStateSlotSize - 20) return false;
  CWriter w;
  w.U32(kSlotMagic);
  w.U64(m_sequence + 1);
  w.U32(uint32_t(payload.size()));
  w.U32(Crc32(payload.data(), payload.size()));
  auto& b = w.Bytes();
  b.insert(b.end(), payload.begin(), payload.end());
  // The slot not holding the current state is overwritten; a crash in the
  // middle leaves the current one intact.
  const uint64_t slot = (m_sequence + 1) % 2;
  // Only the used part of the slot is written; older bytes behind it are ignored, as Open goes by
  // the stored length.
  if (!WriteAt(kHeaderSize + slot * kStateSlotSize, b.data(), b.size())) return false;
  std::fflush(m_file);
  // Sequence number and state change in memory only after the write, so a failed save leaves the
  // old state current and the next try uses the same slot.
  ++m_sequence;
  m_state = state;
  return true;
}

bool CDisc::Erase() {
  // Buffered blocks are dropped unwritten, as they would be blank anyway.
  m_pending.clear();
  // Only the map is cleared. Old bytes stay in the data area, so whether a block holds anything
  // must be asked of BlockAt, not judged from what ReadBlocks returns.
  std::fill(m_map.begin(), m_map.end(), uint8_t(kBlank));
  m_lastUsed = -1;
  m_mapDirtyFrom = 0;
  m_mapDirtyTo = m_capacity;
  if (!Flush()) return false;
  DiscState s;
  s.sessions.push_back(Session{1, 1, 1, 0, 0, false});
  Track t;
  t.number = 1;
  t.session = 1;
  s.tracks.push_back(t);
  // The sequence number carries on from before, so the blank state outranks the old one still in
  // the other slot.
  return SaveState(s);
}

bool CDisc::Export(const std::string& image, std::string& error) {
  Flush();
  const int32_t last = LastDataBlock();
  // The image is written beside its name and renamed at the end. The
  // temporary file is created exclusively ("x": O_EXCL, which also refuses a
  // symbolic link at the name), so nothing planted there is followed or
  // overwritten; a name in use is passed over.
  std::string temp;
  std::FILE* out = nullptr;
  for (int n = 0; out == nullptr && n < 100; ++n) {
    temp = image + (n == 0 ? std::string(".part") : ".part" + std::to_string(n));
    out = std::fopen(temp.c_str(), "wbx");
    // Only a name already in use is worth another try; any other error would most likely meet the
    // next name too.
    if (out == nullptr && errno != EEXIST) break;
  }
  if (!out) {
    error = "cannot create " + image;
    return false;
  }
  std::vector<uint8_t> buf(64 * kUserBlock);
  bool ok = true;
  // On a blank disc last is -1, so the loop does not run and the image is an empty file.
  for (int32_t lba = 0; ok && lba <= last;) {
    const uint32_t n = uint32_t(std::min<int32_t>(64, last + 1 - lba));
    ok = ReadBlocks(lba, n, buf.data());
    for (uint32_t i = 0; ok && i < n; ++i) {
      if (BlockAt(lba + int32_t(i)) != kData) std::memset(buf.data() + i * kUserBlock, 0, kUserBlock);
    }
    ok = ok && std::fwrite(buf.data(), kUserBlock, n, out) == n;
    lba += int32_t(n);
  }
  // fclose comes first in the expression so that it runs even after a failure; it can also report
  // a write error that fwrite did not.
  ok = (std::fclose(out) == 0) && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(temp, image, ec);
  if (!ok || ec) {
    std::filesystem::remove(temp, ec);
    error = "cannot write " + image;
    return false;
  }
  return true;
}

}  // namespace vrec
