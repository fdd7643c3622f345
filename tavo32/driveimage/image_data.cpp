// Reading a file's stored bytes out of an image's data area: from the image
// file itself, or from a link-mode data area on the disc through the link
// ranges, across discs while the record says the bytes go on.
#include "tavo32/drive_image.h"
#include "tavo32/implode.h"

#include <algorithm>
#include <array>
#include <memory>

namespace tavo32 {
namespace {

// Copies `size` bytes at `offset` of a disc's data area.
class CDataAreaCursor {
 public:
  CDataAreaCursor(IImageMedia& media, const ImageContents& c) : m_media(media), m_c(c) {}

  uint32_t Read(uint64_t offset, uint8_t* out, std::size_t size) {
    if (!m_c.LinkMode()) return m_media.ReadImageFile(offset, out, size);
    while (size > 0) {
      const uint64_t block = m_c.dataArea.dataStartLba + offset / kImageBlockBytes;
      if (uint32_t rc = Load(block)) return rc;
      const std::size_t at = offset % kImageBlockBytes;
      const std::size_t n = std::min<std::size_t>(size, kImageBlockBytes - at);
      std::copy_n(m_block.data() + at, n, out);
      out += n;
      offset += n;
      size -= n;
    }
    return 0;
  }

 private:
  uint32_t Load(uint64_t block) {
    if (m_bLoaded && m_nBlock == block) return 0;
    uint32_t address = 0;
    if (!ImageBlockAddress(block, m_c.linkWords, address)) return kErrInvalidImage;
    if (uint32_t rc = m_media.ReadDiscBlocks(address, 1, m_block.data())) return rc;
    m_nBlock = block;
    m_bLoaded = true;
    return 0;
  }

  IImageMedia& m_media;
  const ImageContents& m_c;
  std::array<uint8_t, kImageBlockBytes> m_block{};
  uint64_t m_nBlock = 0;
  bool m_bLoaded = false;
};

// Where the next stored byte of a file is, across discs.
struct StoredCursor {
  const ImageFileRecord* record;
  uint16_t disc;
  uint64_t offset;
  uint64_t left;
  uint64_t done = 0;

  explicit StoredCursor(const ImageFileRecord& r)
      : record(&r), disc(r.discNumber), offset(r.dataOffset), left(r.storedSize) {}
};

// A later disc's table has the file's record as it stood when that disc was
// completed: its stored size counts the bytes written up to then.
void TakeLaterRecord(StoredCursor& s, const ImageContents& c) {
  const uint32_t k = s.record->ordinal;
  if (k == 0 || k > c.files.size()) return;
  const ImageFileRecord& later = c.files[k - 1];
  if (later.ordinal != k || later.discNumber != s.record->discNumber || later.dataOffset != s.record->dataOffset) return;
  s.left = later.storedSize > s.done ? later.storedSize - s.done : 0;
}

// Pulls the next piece of stored bytes: `got` 0 at their end.
uint32_t PullStored(IImageDiscs& discs, StoredCursor& s, uint8_t* out, std::size_t size, std::size_t& got) {
  got = 0;
  bool moved = false;
  for (;;) {
    IImageMedia* media = nullptr;
    const ImageContents* c = nullptr;
    if (uint32_t rc = discs.OpenDisc(s.disc, media, c)) return rc;
    if (moved) TakeLaterRecord(s, *c);
    moved = false;
    const uint64_t area = c->DataAreaBytes();
    if (s.left > 0 && s.offset < area) {
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>({size, s.left, area - s.offset}));
      CDataAreaCursor cursor(*media, *c);
      if (uint32_t rc = cursor.Read(s.offset, out, n)) return rc;
      s.offset += n;
      s.left -= n;
      s.done += n;
      got = n;
      return 0;
    }
    // A continued file whose bytes reach this disc's end goes on at the
    // start of the next disc's data area.
    const bool atEnd = s.offset >= area;
    if (s.left == 0 && !(s.record->continued && atEnd)) return 0;
    if (!s.record->continued || s.disc >= 255 || c->end.lastDisc) return s.left ? kErrInvalidImage : 0;
    ++s.disc;
    s.offset = 0;
    moved = true;
  }
}

struct ExplodeContext {
  IImageDiscs* discs;
  StoredCursor stored;
  uint32_t readError = 0;
  uint64_t produced = 0;
  uint32_t sinkError = 0;
  const std::function<uint32_t(const uint8_t*, std::size_t)>* sink;
};

uint32_t ExplodeRead(char* buffer, uint32_t* size, void* context) {
  auto* x = static_cast<ExplodeContext*>(context);
  std::size_t got = 0;
  if (x->readError) return 0;
  x->readError = PullStored(*x->discs, x->stored, reinterpret_cast<uint8_t*>(buffer), *size, got);
  return x->readError ? 0 : static_cast<uint32_t>(got);
}

void ExplodeWrite(char* buffer, uint32_t* size, void* context) {
  auto* x = static_cast<ExplodeContext*>(context);
  if (x->sinkError) return;
  // Never more than the record's original size reaches the sink.
  const uint32_t original = x->stored.record->originalSize;
  const uint64_t room = original - std::min<uint64_t>(x->produced, original);
  const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(*size, room));
  x->produced += *size;
  if (n) x->sinkError = (*x->sink)(reinterpret_cast<uint8_t*>(buffer), n);
}

}  // namespace

uint32_t ReadStoredBytes(IImageDiscs& discs, const ImageFileRecord& record,
                         const std::function<uint32_t(const uint8_t*, std::size_t)>& sink) {
  StoredCursor s(record);
  std::vector<uint8_t> piece(65536);
  for (;;) {
    std::size_t got = 0;
    if (uint32_t rc = PullStored(discs, s, piece.data(), piece.size(), got)) return rc;
    if (got == 0) break;
    if (uint32_t rc = sink(piece.data(), got)) return rc;
  }
  return 0;
}

uint32_t ReadImageFileData(IImageDiscs& discs, uint16_t compressionLevel, const ImageFileRecord& record,
                           const std::function<uint32_t(const uint8_t*, std::size_t)>& sink) {
  if (compressionLevel <= 1 || (record.storedSize == 0 && !record.continued)) return ReadStoredBytes(discs, record, sink);
  ExplodeContext x{&discs, StoredCursor(record), 0, 0, 0, &sink};
  auto work = std::make_unique<char[]>(kExplodeWorkSize);
  const uint32_t rc = explode(ExplodeRead, ExplodeWrite, work.get(), &x);
  if (x.readError) return x.readError;
  if (x.sinkError) return x.sinkError;
  // A damaged file holds what its clusters gave, fewer bytes than its size.
  const bool damaged = record.kind == kImageDamagedFileKind;
  if (rc != kImplodeOk || (damaged ? x.produced > record.originalSize : x.produced != record.originalSize))
    return kErrInvalidImage;
  return 0;
}

}  // namespace tavo32
