// The companion file's bytes (docs/formats/companion.md) and its checksum.
#include <xxhash.h>

#include <cstring>
#include <initializer_list>

#include "platform/byte_order.h"
#include "tavo32/companion.h"

namespace tavo32 {
namespace {

// The header's last byte is h[27], so the set name starts at 28 unless the stored header length
// says more.
constexpr std::size_t kHeaderFixed = 28;
// The last fixed field is the link length, two bytes at 98; the four texts follow it with no
// terminators.
constexpr std::size_t kEntryFixed = 100;
// One 128-bit checksum, taken over all bytes before it.
constexpr std::size_t kTrailer = 16;
constexpr std::size_t kMaxName = 255;    // user and group names
constexpr std::size_t kMaxLink = 4095;   // PATH_MAX less the NUL
constexpr uint32_t kNanos = 1000000000u;

void PutText(std::vector<uint8_t>& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

// Returns false in every case so that a check can end with `return Fail(...)`; a null `why` drops
// the text.
bool Fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

}  // namespace

struct CContentHash::State {
  // XXH3 states need stricter alignment than plain allocation promises, so they come from the
  // library's own create call and go back through its matching free.
  XXH3_state_t* state = XXH3_createState();
  ~State() { XXH3_freeState(state); }
};

CContentHash::CContentHash() : m_pState(std::make_unique<State>()) { Reset(); }
// The destructor and the moves stand here because unique_ptr can delete State only where its
// definition is known. A moved-from hash has no state and must be assigned to before it is used
// again.
CContentHash::~CContentHash() = default;
CContentHash::CContentHash(CContentHash&&) noexcept = default;
CContentHash& CContentHash::operator=(CContentHash&&) noexcept = default;
void CContentHash::Reset() { XXH3_128bits_reset(m_pState->state); }
void CContentHash::Update(const void* data, std::size_t size) {
  // An empty piece may come with a null pointer, which is not passed on to the library.
  if (size != 0) XXH3_128bits_update(m_pState->state, data, size);
}
// Taking the digest leaves the running state as it was, so more Update calls may follow. The
// canonical form fixes the byte order, which makes the stored sum the same on every machine.
Checksum128 CContentHash::Digest() const {
  XXH128_canonical_t c;
  XXH128_canonicalFromHash(&c, XXH3_128bits_digest(m_pState->state));
  Checksum128 out;
  std::memcpy(out.data(), c.digest, out.size());
  return out;
}
// Gives the same sum as Update over the same bytes in any split. SealCompanion writes with this
// one and the scanner checks with Update and Digest.
Checksum128 CContentHash::Of(const void* data, std::size_t size) {
  XXH128_canonical_t c;
  XXH128_canonicalFromHash(&c, XXH3_128bits(data, size));
  Checksum128 out;
  std::memcpy(out.data(), c.digest, out.size());
  return out;
}

// Swaps the extension for .NLX, or appends it when the last dot belongs to a folder: "sets/a.001"
// becomes "sets/a.NLX", while "sets.d/a" becomes "sets.d/a.NLX". Both kinds of slash count as
// separators.
std::string CompanionNameOf(const std::string& backupName) {
  const std::size_t sep = backupName.find_last_of("\\/");
  const std::size_t dot = backupName.find_last_of('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return backupName + ".NLX";
  return backupName.substr(0, dot) + ".NLX";
}

// Appends one entry to `out`. The lengths are checked before anything is written, so a refused
// entry leaves `out` unchanged. The limits also keep each length within its 16-bit field.
bool EncodeCompanionEntry(const CompanionEntry& e, std::vector<uint8_t>& out) {
  if (e.path.size() > 0xFFFF || e.meta.userName.size() > kMaxName || e.meta.groupName.size() > kMaxName ||
      e.meta.linkTarget.size() > kMaxLink)
    return false;
  const std::size_t at = out.size();
  const std::size_t length =
      kEntryFixed + e.path.size() + e.meta.userName.size() + e.meta.groupName.size() + e.meta.linkTarget.size();
  // The new bytes start as zero, which is what p[7] keeps, as no field is stored there.
  out.resize(at + kEntryFixed);
  // `p` holds only until `out` grows again, so the whole fixed part is written before the first
  // PutText.
  uint8_t* p = out.data() + at;
  platform::PutLe32(p, static_cast<uint32_t>(length));
  p[4] = static_cast<uint8_t>(e.kind);
  p[5] = e.flags;
  p[6] = e.partNumber;
  platform::PutLe32(p + 8, e.meta.mode);
  platform::PutLe32(p + 12, e.meta.uid);
  platform::PutLe32(p + 16, e.meta.gid);
  platform::PutLe64(p + 20, static_cast<uint64_t>(e.meta.mtimeSec));
  platform::PutLe32(p + 28, e.meta.mtimeNsec);
  platform::PutLe64(p + 32, static_cast<uint64_t>(e.meta.ctimeSec));
  platform::PutLe32(p + 40, e.meta.ctimeNsec);
  platform::PutLe64(p + 44, e.storedBytes);
  platform::PutLe64(p + 52, e.originalSize);
  std::memcpy(p + 60, e.storedSum.data(), 16);
  std::memcpy(p + 76, e.contentSum.data(), 16);
  platform::PutLe16(p + 92, static_cast<uint16_t>(e.path.size()));
  platform::PutLe16(p + 94, static_cast<uint16_t>(e.meta.userName.size()));
  platform::PutLe16(p + 96, static_cast<uint16_t>(e.meta.groupName.size()));
  platform::PutLe16(p + 98, static_cast<uint16_t>(e.meta.linkTarget.size()));
  PutText(out, e.path);
  PutText(out, e.meta.userName);
  PutText(out, e.meta.groupName);
  PutText(out, e.meta.linkTarget);
  return true;
}

std::size_t CompanionHeaderSize(const CompanionFile& file) { return kHeaderFixed + file.setName.size(); }

// `h` must have room for CompanionHeaderSize(file) bytes. Nothing is written when the name or the
// count does not fit its field.
bool WriteCompanionHeader(const CompanionFile& file, std::size_t entryCount, uint8_t* h) {
  if (file.setName.size() > 0xFFFF || entryCount > 0xFFFFFFFFu) return false;
  std::memcpy(h, kCompanionMagic, 4);
  platform::PutLe16(h + 4, file.version);
  platform::PutLe16(h + 6, kCompanionXxh3_128);
  // The reader finds the set name by this stored length, not by its own constant.
  platform::PutLe16(h + 8, static_cast<uint16_t>(kHeaderFixed));
  platform::PutLe16(h + 10, file.discNumber);
  h[12] = file.lastDisc ? 1 : 0;
  h[13] = 0;
  file.backupTime.Encode(h + 14);
  platform::PutLe32(h + 20, static_cast<uint32_t>(entryCount));
  platform::PutLe16(h + 24, static_cast<uint16_t>(file.setName.size()));
  h[26] = h[27] = 0;
  std::memcpy(h + kHeaderFixed, file.setName.data(), file.setName.size());
  return true;
}

// Must be the last step: the sum covers everything in `out` at this moment, and the scanner takes
// the final 16 bytes as the trailer.
void SealCompanion(std::vector<uint8_t>& out) {
  const Checksum128 sum = CContentHash::Of(out.data(), out.size());
  out.insert(out.end(), sum.begin(), sum.end());
}

// `entries` are buffers of already encoded entries, joined in the order given. `entryCount` must
// be their total number of entries, since the buffers do not tell it. None of them may be `out`
// itself, which is cleared first.
bool EncodeCompanionFile(const CompanionFile& file, std::size_t entryCount,
                         std::initializer_list<const std::vector<uint8_t>*> entries, std::vector<uint8_t>& out) {
  out.clear();
  std::size_t total = CompanionHeaderSize(file) + kTrailer;
  for (const auto* e : entries) total += e->size();
  out.reserve(total);
  out.resize(CompanionHeaderSize(file));
  if (!WriteCompanionHeader(file, entryCount, out.data())) {
    out.clear();
    return false;
  }
  for (const auto* e : entries) out.insert(out.end(), e->begin(), e->end());
  SealCompanion(out);
  return true;
}

bool EncodeCompanion(const CompanionFile& file, std::vector<uint8_t>& out) {
  std::vector<uint8_t> entries;
  for (const CompanionEntry& e : file.entries)
    if (!EncodeCompanionEntry(e, entries)) {
      out.clear();
      return false;
    }
  return EncodeCompanionFile(file, file.entries.size(), {&entries}, out);
}

namespace {

// Checks the entry at `p` (`avail` bytes to the end of the entries) and
// reads it into `e`; its length in `length`.
bool DecodeEntry(const uint8_t* p, std::size_t avail, CompanionEntry& e, std::size_t& length, std::string* why) {
  // Every fixed field below lies within the first 100 bytes, so this check has to come before any
  // read.
  if (avail < kEntryFixed) return Fail(why, "a companion entry runs past the file's end");
  length = platform::GetLe32(p);
  const uint8_t kind = p[4];
  // Checked before the cast, so that `e.kind` never holds a value outside 1 to 3.
  if (kind < 1 || kind > 3) return Fail(why, "a companion entry has an unknown kind");
  e.kind = static_cast<CompanionKind>(kind);
  e.flags = p[5];
  e.partNumber = p[6];
  e.meta.mode = platform::GetLe32(p + 8);
  e.meta.uid = platform::GetLe32(p + 12);
  e.meta.gid = platform::GetLe32(p + 16);
  e.meta.mtimeSec = static_cast<int64_t>(platform::GetLe64(p + 20));
  e.meta.mtimeNsec = platform::GetLe32(p + 28);
  e.meta.ctimeSec = static_cast<int64_t>(platform::GetLe64(p + 32));
  e.meta.ctimeNsec = platform::GetLe32(p + 40);
  e.storedBytes = platform::GetLe64(p + 44);
  e.originalSize = platform::GetLe64(p + 52);
  std::memcpy(e.storedSum.data(), p + 60, 16);
  std::memcpy(e.contentSum.data(), p + 76, 16);
  const std::size_t pathLength = platform::GetLe16(p + 92), userLength = platform::GetLe16(p + 94),
                    groupLength = platform::GetLe16(p + 96), linkLength = platform::GetLe16(p + 98);
  // Must pass before any text is touched. With a path of 10 bytes, a user of 4, a group of 5 and
  // no link, the only length accepted is 119.
  if (length != kEntryFixed + pathLength + userLength + groupLength + linkLength || length > avail)
    return Fail(why, "a companion entry's length does not match its texts");
  if (pathLength == 0 || userLength > kMaxName || groupLength > kMaxName || linkLength > kMaxLink)
    return Fail(why, "a companion entry's texts are out of bounds");
  if (e.meta.mtimeNsec >= kNanos || e.meta.ctimeNsec >= kNanos || e.partNumber == 0)
    return Fail(why, "a companion entry's times or part number are out of range");
  const char* t = reinterpret_cast<const char*>(p + kEntryFixed);
  e.path.assign(t, pathLength);
  e.meta.userName.assign(t + pathLength, userLength);
  e.meta.groupName.assign(t + pathLength + userLength, groupLength);
  e.meta.linkTarget.assign(t + pathLength + userLength + groupLength, linkLength);
  if (e.path.find('\0') != std::string::npos || e.meta.linkTarget.find('\0') != std::string::npos)
    return Fail(why, "a companion entry's texts hold a NUL");
  // The mask keeps the file type bits of a Unix mode: 0120777 gives 0120000, a symbolic link,
  // while 0100644 gives 0100000, a regular file.
  const bool link = (e.meta.mode & 0170000) == 0120000;
  // A link target is present exactly when the mode says link. A file part's WasLink must agree
  // with the mode, and a folder link must have a link's mode.
  if (link != !e.meta.linkTarget.empty() || (e.WasLink() != link && e.kind == CompanionKind::kFilePart) ||
      (e.kind == CompanionKind::kFolderLink && !link))
    return Fail(why, "a companion entry's link does not hold together");
  return true;
}

}  // namespace

CCompanionScanner::CCompanionScanner(uint64_t size) : m_nSize(size) {
  if (size < kHeaderFixed + kTrailer || size > kMaxCompanionBytes) {
    m_final = "the companion file is cut short";
    return;
  }
  // Cannot wrap, as the size is at least 44 here. After a refusal above, m_final makes Feed and
  // Finish fail at once.
  m_nBody = static_cast<std::size_t>(size) - kTrailer;
}

// Keeps the first reason and stops the parsing, but not the hashing. Finish reports it only once
// the checksum has matched, so a damaged file is reported as damaged and not by whatever its
// broken bytes looked like.
void CCompanionScanner::Defer(const char* why) {
  if (m_deferred.empty()) m_deferred = why;
  m_state = State::kFailed;
}

// Pieces must come in file order and may be cut anywhere. False means that reading on is
// pointless; a deferred fault still returns true, because the checksum needs the rest of the body.
bool CCompanionScanner::Feed(const uint8_t* data, std::size_t size) {
  if (!m_final.empty()) return false;
  // Compared by subtraction, which cannot overflow because m_nFed never exceeds m_nSize.
  if (size > m_nSize - m_nFed) {
    m_final = "the companion file cannot be read";
    return false;
  }
  // The body is hashed; what follows it is the checksum.
  const std::size_t body = m_nFed < m_nBody ? std::min<std::size_t>(size, m_nBody - m_nFed) : 0;
  // In a file of 1000 bytes the body is 984; a piece of 100 bytes starting at 900 gives 84 to the
  // hash and 16 to the trailer.
  m_sum.Update(data, body);
  const std::size_t firstFed = m_nFed;
  m_nFed += size;
  m_trailer.insert(m_trailer.end(), data + body, data + size);
  if (m_state == State::kFailed || body == 0) return true;
  // The magic comes before the checksum: a file that is not a companion is
  // refused without reading the rest.
  if (firstFed < 4) {
    // The magic itself may be cut by a piece's end. m_head is only a copy: Parse gets the same
    // bytes, so HeaderRead can count its offsets from the file's start.
    m_head.insert(m_head.end(), data, data + std::min<std::size_t>(body, 4 - firstFed));
    if (m_head.size() == 4) {
      if (std::memcmp(m_head.data(), kCompanionMagic, 4) != 0) {
        m_final = "it is not a companion file";
        return false;
      }
      m_head.clear();
    }
  }
  Parse(data, body);
  return true;
}

// Takes the next `size` bytes of the file's body: the header first,
// then one entry after the other. An entry lying whole in the piece is read
// in place; one cut by the piece's end is gathered in m_carry.
void CCompanionScanner::Parse(const uint8_t* data, std::size_t size) {
  std::size_t at = 0;  // in the piece
  while (m_state != State::kFailed) {
    if (m_state == State::kHeader) {
      // First the 28 fixed bytes, then the whole header once HeaderRead knows its length.
      const std::size_t want = m_nHeaderWant;
      const std::size_t take = std::min(want - m_carry.size(), size - at);
      m_carry.insert(m_carry.end(), data + at, data + at + take);
      at += take;
      if (m_carry.size() < want) return;
      if (!HeaderRead()) return;
      continue;
    }
    if (m_state == State::kTail) {
      if (at < size) Defer("the companion file has bytes after its last entry");
      return;
    }
    // An entry at m_nAt of the file.
    const std::size_t avail = m_nBody - m_nAt;
    if (m_nEntry == m_nCount) {
      m_state = State::kTail;
      if (avail != 0) Defer("the companion file has bytes after its last entry");
      return;
    }
    if (avail < kEntryFixed) return Defer("a companion entry runs past the file's end");
    // Its fixed part, in place or gathered.
    const uint8_t* p = nullptr;
    if (m_carry.empty() && size - at >= kEntryFixed) {
      p = data + at;
    } else {
      if (m_carry.size() < kEntryFixed) {
        const std::size_t take = std::min(kEntryFixed - m_carry.size(), size - at);
        m_carry.insert(m_carry.end(), data + at, data + at + take);
        at += take;
        if (m_carry.size() < kEntryFixed) return;
      }
      p = m_carry.data();
    }
    // The whole entry is gathered only when its length holds together with
    // its texts and the file; otherwise its fixed part is refused as it is.
    const std::size_t stated = platform::GetLe32(p);
    const std::size_t texts = std::size_t{platform::GetLe16(p + 92)} + platform::GetLe16(p + 94) +
                              platform::GetLe16(p + 96) + platform::GetLe16(p + 98);
    // Four 16-bit lengths bound what is gathered here to 100 + 4 * 65535 = 262240 bytes, whatever
    // the entry states.
    const std::size_t want = stated == kEntryFixed + texts && stated <= avail ? stated : kEntryFixed;
    const bool inPlace = p == data + at;
    if (inPlace && size - at < want) {
      // The carry is no longer empty, so the next piece goes on in the gathering branch.
      m_carry.assign(data + at, data + size);
      return;
    }
    if (!inPlace && m_carry.size() < want) {
      const std::size_t take = std::min(want - m_carry.size(), size - at);
      m_carry.insert(m_carry.end(), data + at, data + at + take);
      at += take;
      if (m_carry.size() < want) return;
      // The insert may have moved the carry's storage.
      p = m_carry.data();
    }
    std::size_t length = 0;
    std::string why;
    // `avail` reaches to the body's end, beyond the bytes held at `p`. DecodeEntry reads texts
    // only when the length passes the same test that set `want` to it, so those bytes are all
    // there.
    if (!DecodeEntry(p, avail, m_entry, length, &why)) {
      if (m_deferred.empty()) m_deferred = why;
      m_state = State::kFailed;
      return;
    }
    // `p` and m_entry are good only during the call, so the receiver must copy what it keeps.
    // Entries arrive before the checksum is checked and count only if Finish succeeds.
    if (m_onEntry) m_onEntry(m_entry, p, length, m_nAt, m_nCount);
    // A gathered entry has already moved `at` while it was being collected.
    if (inPlace) at += length;
    m_carry.clear();
    m_nAt += length;
    ++m_nEntry;
  }
}

// Runs once or twice. With a name of 5 bytes the first call raises m_nHeaderWant from 28 to 33 and
// asks for more; the second skips the fixed part and takes the name. With no name and a 28-byte
// header one call does it all.
bool CCompanionScanner::HeaderRead() {
  const uint8_t* data = m_carry.data();
  if (m_nHeaderWant == kHeaderFixed) {
    m_file.version = platform::GetLe16(data + 4);
    if (m_file.version != kCompanionVersion) {
      Defer("the companion file has a version this program does not know");
      return false;
    }
    if (platform::GetLe16(data + 6) != kCompanionXxh3_128) {
      Defer("the companion file names an unknown checksum");
      return false;
    }
    m_nHeaderFixed = platform::GetLe16(data + 8);
    // A longer header is accepted and its extra bytes are skipped. The upper bound keeps the
    // subtraction below from wrapping.
    if (m_nHeaderFixed < kHeaderFixed || m_nHeaderFixed > m_nBody) {
      Defer("the companion file's header does not hold together");
      return false;
    }
    m_file.discNumber = platform::GetLe16(data + 10);
    m_file.lastDisc = data[12] == 1;
    m_file.backupTime = PackedTime::Decode(data + 14);
    m_nCount = platform::GetLe32(data + 20);
    m_nNameLength = platform::GetLe16(data + 24);
    if (m_nNameLength > m_nBody - m_nHeaderFixed) {
      Defer("the companion file's set name runs past its end");
      return false;
    }
    m_nHeaderWant = m_nHeaderFixed + m_nNameLength;
    if (m_carry.size() < m_nHeaderWant) return true;  // the header goes on
  }
  m_file.setName.assign(reinterpret_cast<const char*>(data + m_nHeaderFixed), m_nNameLength);
  m_nAt = m_nHeaderFixed + m_nNameLength;
  m_carry.clear();
  m_carry.shrink_to_fit();
  // Every entry takes at least its fixed part: a count beyond that is a lie.
  if (m_nCount > (m_nBody - m_nAt) / kEntryFixed) {
    Defer("the companion file's entry count does not fit its size");
    return false;
  }
  m_state = State::kEntries;
  return true;
}

// Call after the last piece. The order decides which reason is given: a final refusal, then
// missing bytes, then the checksum, and only then a deferred fault.
bool CCompanionScanner::Finish(CompanionFile& head, std::string* why) {
  head = {};
  if (!m_final.empty()) return Fail(why, m_final.c_str());
  if (m_nFed != m_nSize) return Fail(why, "the companion file cannot be read");
  const Checksum128 sum = m_sum.Digest();
  if (m_trailer.size() != kTrailer || std::memcmp(sum.data(), m_trailer.data(), kTrailer) != 0)
    return Fail(why, "the companion file's own checksum does not match");
  if (m_state != State::kFailed && m_state != State::kTail) Parse(nullptr, 0);
  if (!m_deferred.empty()) {
    // The header fields read so far are handed over even though the file is refused.
    head = m_file;
    return Fail(why, m_deferred.c_str());
  }
  head = m_file;
  return true;
}

namespace {

// Runs the scanner over a whole file in memory.
bool ScanWhole(const uint8_t* data, std::size_t size, CompanionFile& out, std::string* why,
               CCompanionScanner::OnEntry onEntry) {
  CCompanionScanner scan(size);
  scan.SetOnEntry(std::move(onEntry));
  // The result can be ignored, since Finish reports the same refusal.
  if (size != 0) scan.Feed(data, size);
  return scan.Finish(out, why);
}

}  // namespace

bool DecodeCompanion(const uint8_t* data, std::size_t size, CompanionFile& out, std::string* why) {
  std::vector<CompanionEntry> entries;
  const bool ok = ScanWhole(data, size, out, why,
                            [&](const CompanionEntry& e, const uint8_t*, std::size_t, std::size_t, std::size_t count) {
                              // HeaderRead has held the count against the file's size, so a false
                              // count cannot ask for more room than the file could fill.
                              if (entries.empty()) entries.reserve(count);
                              entries.push_back(e);
                            });
  if (!ok) return false;
  out.entries = std::move(entries);
  return true;
}

// `p` must be an entry that has already passed DecodeEntry. Its own stated length serves as the
// bytes available, so nothing here checks it against the real buffer.
void DecodeCheckedCompanionEntry(const uint8_t* p, CompanionEntry& out) {
  std::size_t length = 0;
  DecodeEntry(p, static_cast<std::size_t>(platform::GetLe32(p)), out, length, nullptr);
}

// The view points into the caller's bytes and lasts only as long as they do.
std::string_view CheckedCompanionEntryPath(const uint8_t* p) {
  return {reinterpret_cast<const char*>(p + kEntryFixed), platform::GetLe16(p + 92)};
}

}  // namespace tavo32
