// One file of the restore: its record from the table of the disc in hand
// (the next disc asked for when the table does not list it yet), its
// consecutive target clusters and their chain, and its data (copied or
// exploded) written cluster after cluster.
#include "image_restore_walk.h"

#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>

namespace tavo32 {
namespace {

uint32_t ClustersOf(uint64_t size, uint32_t clusterBytes) {
  return static_cast<uint32_t>((size + clusterBytes - 1) / clusterBytes);
}

}  // namespace

uint32_t CRestoreWalk::RestoreFile(Frame& f, uint8_t* e) {
  const uint32_t ordinal = platform::GetLe16(e + 26);
  const uint32_t size = platform::GetLe32(e + 28);
  if (ordinal != ++m_nFiles) return Invalid("the files are not numbered in the order of the directory walk");
  const FatLayout& l = *m_target.layout;
  DirEntry d;
  std::memcpy(d.raw, e, 32);
  const std::string path = f.path + "\\" + d.ShortName();
  // The record of the disc in hand; a file that starts on a later disc is
  // listed only there.
  const ImageContents* c = &m_source.Contents();
  if (m_bWrite) {
    while (ordinal > c->files.size()) {
      if (c->end.lastDisc || c->end.discNumber >= 255) return Invalid("a file has no record on any disc");
      if (uint32_t rc = m_source.AskForDisc(static_cast<uint16_t>(c->end.discNumber + 1))) return rc;
      c = &m_source.Contents();
    }
  }
  const ImageFileRecord* record = ordinal <= c->files.size() ? &c->files[ordinal - 1] : nullptr;
  if (record && record->originalSize != 0 && record->originalSize != size)
    return Invalid("a file record's size differs from its directory entry");
  const bool empty = size == 0 || (record && record->originalSize == 0);
  if (empty) {
    SetCluster(e, 0);
    platform::PutLe32(e + 28, 0);
    return PutEntry(f, e);
  }
  const uint32_t clusters = ClustersOf(size, l.clusterBytes);
  // The entry's place before the file's clusters, which must follow each
  // other.
  if (uint32_t rc = EnsureRoom(f)) return rc;
  uint32_t first = 0;
  if (uint32_t rc = Allocate(first)) return rc;
  SetCluster(e, first);
  if (uint32_t rc = PutEntry(f, e)) return rc;
  if (!m_bWrite) {
    // The plan gives out the rest of the file's clusters.
    for (uint32_t k = 1; k < clusters; ++k) {
      uint32_t next = 0;
      if (uint32_t rc = Allocate(next)) return rc;
    }
    m_nBytes += size;
    return 0;
  }
  m_progress.Status("File: " + path);
  // A copy: the disc in hand (and with it its records) may change while the data are read.
  const ImageFileRecord copy = *record;
  return WriteFileData(copy, first, clusters);
}

uint32_t CRestoreWalk::WriteFileData(const ImageFileRecord& record, uint32_t first, uint32_t clusters) {
  const FatLayout& l = *m_target.layout;
  const uint32_t end = l.fatType == kFat16 ? 0xFFFF : 0x0FFFFFFF;
  // The chain: consecutive clusters, over the FAT32 root cluster when the
  // file's run reaches it.
  uint32_t previous = first;
  for (uint32_t k = 1; k < clusters; ++k) {
    uint32_t next = 0;
    if (uint32_t rc = Allocate(next)) return rc;
    if (uint32_t rc = m_target.fat->Set(previous, next)) return rc;
    previous = next;
  }
  if (uint32_t rc = m_target.fat->Set(previous, end)) return rc;
  const bool skipsRoot = l.fatType == kFat32 && first < l.rootCluster && previous > l.rootCluster;
  const uint64_t allocated = uint64_t{clusters} * l.clusterBytes;
  // Byte p of the file lies in its cluster p / clusterBytes.
  auto volumeOffset = [&](uint64_t p, uint64_t& contiguous) {
    uint64_t k = p / l.clusterBytes;
    uint64_t cluster = first + k;
    contiguous = allocated - p;
    if (skipsRoot) {
      if (cluster >= l.rootCluster) ++cluster;
      else contiguous = (l.rootCluster - cluster) * l.clusterBytes - p % l.clusterBytes;
    }
    return ClusterOffset(l, static_cast<uint32_t>(cluster)) + p % l.clusterBytes;
  };
  uint64_t written = 0;
  auto put = [&](const uint8_t* data, std::size_t size) -> uint32_t {
    while (size > 0) {
      uint64_t contiguous = 0;
      const uint64_t at = volumeOffset(written, contiguous);
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>({size, contiguous, 1u << 20}));
      if (uint32_t rc = WriteAt(at, data, n, platform::DATA_FILE)) return rc;
      data += n;
      size -= n;
      written += n;
    }
    return 0;
  };
  m_piece.reserve(256 * 1024);
  m_piece.clear();
  auto sink = [&](const uint8_t* data, std::size_t size) -> uint32_t {
    if (written + m_piece.size() + size > record.originalSize)
      return Invalid("a file's stored bytes give more than its size");
    m_nBytes += size;
    while (size > 0) {
      const std::size_t n = std::min(size, m_piece.capacity() - m_piece.size());
      m_piece.insert(m_piece.end(), data, data + n);
      data += n;
      size -= n;
      if (m_piece.size() == m_piece.capacity()) {
        if (uint32_t rc = put(m_piece.data(), m_piece.size())) return rc;
        m_piece.clear();
      }
    }
    return m_progress.Update(m_nBytes, m_pImage->volume.fileBytes);
  };
  const uint32_t rc = ReadImageFileData(m_source, m_pImage->start.compressionLevel, record, sink);
  if (rc == kErrInvalidImage) return Invalid("a file's stored bytes do not decode to its size");
  if (rc) return rc;
  if (uint32_t flushed = put(m_piece.data(), m_piece.size())) return flushed;
  m_piece.clear();
  if (written < record.originalSize && record.kind != kImageDamagedFileKind)
    return Invalid("a file's stored bytes end before its size");
  // The rest of the last cluster (and of a damaged file) is zero.
  const std::vector<uint8_t> zeros(64 * 1024, 0);
  while (written < allocated) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(zeros.size(), allocated - written));
    if (uint32_t r = put(zeros.data(), n)) return r;
  }
  return 0;
}

}  // namespace tavo32
