// The restore's walk: the image's directories (the FAT16 image root as its
// region, every other directory cluster through the image's FAT area) onto
// the target's, entry by entry, and every file onto consecutive target
// clusters with its chain. Only the directory at the top of the walk holds
// its cluster in memory; a parent's cluster is written out before its
// subdirectory is walked and read back afterwards.
#include "image_restore_walk.h"

#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>

namespace tavo32 {
namespace {

// Deeper trees than this are refused: a path of the FAT layout cannot hold
// more than about 128 levels, and each level keeps a frame.
constexpr std::size_t kMaxDepth = 1024;
constexpr std::size_t kPieceBytes = 256 * 1024;

// Compares the eight space-padded name bytes, so a name that merely starts with a dot does not
// match.
bool IsDot(const uint8_t* e) { return std::memcmp(e, ".       ", 8) == 0 || std::memcmp(e, "..      ", 8) == 0; }

}  // namespace


CRestoreWalk::CRestoreWalk(CImageSource& source, const Target& target, CImageProgress& progress)
    : m_source(source), m_target(target), m_progress(progress) {}

// Keeps the first reason. WriteFileData reports a failed decode in general words after its sink
// may have given the exact cause, and the exact one must stay.
uint32_t CRestoreWalk::Invalid(const char* why) {
  if (m_strWhy.empty()) m_strWhy = why;
  return kErrInvalidImage;
}

// Cluster 12345h is stored as 2345h at byte 26 and 1 at byte 20. On FAT16 the upper half is set to
// zero, whatever the image's entry held there.
void CRestoreWalk::SetCluster(uint8_t* e, uint32_t cluster) const {
  platform::PutLe16(e + 26, static_cast<uint16_t>(cluster & 0xFFFF));
  platform::PutLe16(e + 20, m_target.layout->fatType == kFat32 ? static_cast<uint16_t>(cluster >> 16) : 0);
}

// Gives clusters out in rising order and never takes one back, which is what makes a file's run
// consecutive. Run starts m_nNext at 1, so the first is 2, or 3 when the FAT32 root is cluster 2.
// The highest number is clusterCount + 1; past it nothing changes and kImageErrNoSpace is
// returned.
uint32_t CRestoreWalk::Allocate(uint32_t& cluster) {
  const FatLayout& l = *m_target.layout;
  uint64_t c = uint64_t{m_nNext} + 1;
  if (l.fatType == kFat32 && c == l.rootCluster) ++c;
  if (c > uint64_t{l.clusterCount} + 1) return kImageErrNoSpace;
  m_nNext = static_cast<uint32_t>(c);
  ++m_nUsed;
  cluster = m_nNext;
  return 0;
}

uint32_t CRestoreWalk::WriteAt(uint64_t offset, const uint8_t* data, uint32_t size, uint32_t kind) {
  platform::CVolumeAccess& v = *m_target.volume;
  // Every write stays inside the target's data area or root region.
  const FatLayout& l = *m_target.layout;
  if (offset < std::min(l.rootStart, l.dataStart) || offset + size > v.m_nTotalBytes) return 11;
  if (v.Seek(static_cast<int64_t>(offset), 0) != 1 || v.Write(data, size, kind) != int64_t{size}) return 11;
  return 0;
}

uint32_t CRestoreWalk::FlushFrame(Frame& f) {
  if (!m_bWrite) return 0;
  const FatLayout& l = *m_target.layout;
  const uint64_t at = f.targetRoot16 ? l.rootStart : ClusterOffset(l, f.cluster);
  return WriteAt(at, f.buffer.data(), static_cast<uint32_t>(f.buffer.size()), platform::DATA_DIRECTORY);
}

// EnterDirectory emptied the buffer, so it is sized again before the read. The frame's `used`
// count was kept, and the next entry goes right behind the last one.
uint32_t CRestoreWalk::ReloadFrame(Frame& f) {
  if (!m_bWrite) return 0;
  const FatLayout& l = *m_target.layout;
  const uint64_t at = f.targetRoot16 ? l.rootStart : ClusterOffset(l, f.cluster);
  f.buffer.resize(f.targetRoot16 ? l.rootBytes : l.clusterBytes);
  platform::CVolumeAccess& v = *m_target.volume;
  if (v.Seek(static_cast<int64_t>(at), 0) != 1 || v.Read(f.buffer.data(), static_cast<uint32_t>(f.buffer.size())) !=
                                                      static_cast<int64_t>(f.buffer.size()))
    return 11;
  return 0;
}

// The full cluster is written and linked while f.cluster still names it; switching earlier would
// write to the wrong place. The buffer is zeroed because a zero first byte marks the end of a
// directory.
uint32_t CRestoreWalk::OpenTargetCluster(Frame& f) {
  if (f.targetRoot16) return kImageErrNoSpace;  // the FAT16 root region is full
  uint32_t next = 0;
  if (uint32_t rc = Allocate(next)) return rc;
  if (m_bWrite) {
    if (uint32_t rc = FlushFrame(f)) return rc;
    if (uint32_t rc = m_target.fat->Set(f.cluster, next)) return rc;
    std::fill(f.buffer.begin(), f.buffer.end(), 0);
  }
  f.cluster = next;
  f.used = 0;
  return 0;
}

// Also called on its own before an Allocate, so that a directory's extra cluster is given out
// first and does not fall inside a file's run.
uint32_t CRestoreWalk::EnsureRoom(Frame& f) { return f.used == f.capacity ? OpenTargetCluster(f) : 0; }

uint32_t CRestoreWalk::PutEntry(Frame& f, const uint8_t* e) {
  if (uint32_t rc = EnsureRoom(f)) return rc;
  if (m_bWrite) std::memcpy(&f.buffer[std::size_t{f.used} * 32], e, 32);
  ++f.used;
  return 0;
}

// Only the last cluster needs the end mark, since OpenTargetCluster linked the earlier ones. The
// FAT16 root region has no chain.
uint32_t CRestoreWalk::CloseDirectory(Frame& f) {
  if (!m_bWrite) return 0;
  if (uint32_t rc = FlushFrame(f)) return rc;
  if (f.targetRoot16) return 0;
  return m_target.fat->Set(f.cluster, m_target.layout->fatType == kFat16 ? 0xFFFF : 0x0FFFFFFF);
}

uint32_t CRestoreWalk::NextImageCluster(Frame& f) {
  const ImageContents& c = *m_pImage;
  const uint64_t at = uint64_t{f.imageCluster} * m_nImageWidth;
  if (at + m_nImageWidth > c.fatArea.size()) return Invalid("a directory's chain leaves the FAT area");
  const bool fat16 = c.volume.fileSystemType == kFat16;
  const uint32_t v = fat16 ? platform::GetLe16(&c.fatArea[at]) : platform::GetLe32(&c.fatArea[at]) & 0x0FFFFFFF;
  if (fat16 ? v >= 0xFFF8 : (v >= 0x0FFFFFF8 || v == 0 || v == 0x0FFFFFF7)) {
    f.imageEntries = 0;  // the directory ends
    return 0;
  }
  if (v < 2 || v >= m_imageVisited.size() || m_imageVisited[v])
    return Invalid("a directory's chain leaves the directory area or loops");
  m_imageVisited[v] = true;
  f.imageCluster = v;
  f.imageIndex = 0;
  f.image.clear();
  return 0;
}

uint32_t CRestoreWalk::LoadImageCluster(Frame& f) {
  const ImageVolumeRecord& v = m_pImage->volume;
  const uint64_t base = f.imageCluster == 0 ? 0
                                            : (v.fileSystemType == kFat16 ? v.rootBytes : 0) +
                                                  uint64_t{f.imageCluster - 2} * v.clusterBytes;
  f.image.resize(f.imageCluster == 0 ? v.rootBytes : v.clusterBytes);
  if (m_source.ReadDirectoryArea(base, f.image.data(), f.image.size()) != 0)
    return Invalid("a directory lies outside the directory area");
  return 0;
}

uint32_t CRestoreWalk::EnterDirectory(std::vector<Frame>& stack, uint8_t* e) {
  const uint32_t n = platform::GetLe16(e + 26);
  if (n < 2 || n >= m_imageVisited.size() || m_imageVisited[n])
    return Invalid("a subdirectory names a cluster outside the directory area or met before");
  if (stack.size() >= kMaxDepth) return Invalid("the directory tree is deeper than a FAT volume holds");
  m_imageVisited[n] = true;
  // The entry's place first, so that the parent's next cluster (when it
  // needs one) is given out before the subdirectory's.
  if (uint32_t rc = EnsureRoom(stack.back())) return rc;
  uint32_t cluster = 0;
  if (uint32_t rc = Allocate(cluster)) return rc;
  SetCluster(e, cluster);
  Frame& parent = stack.back();
  if (uint32_t rc = PutEntry(parent, e)) return rc;
  if (uint32_t rc = FlushFrame(parent)) return rc;
  parent.buffer.clear();
  parent.image.clear();
  Frame child;
  child.imageCluster = n;
  child.imageEntries = m_pImage->volume.clusterBytes / 32;
  child.dirCluster = child.cluster = cluster;
  child.parentCluster = parent.isRoot ? 0 : parent.dirCluster;
  child.capacity = m_nEntriesPerCluster;
  if (m_bWrite) child.buffer.assign(m_target.layout->clusterBytes, 0);
  DirEntry d;
  std::memcpy(d.raw, e, 32);
  child.path = parent.path + "\\" + d.ShortName();
  stack.push_back(std::move(child));
  return 0;
}

uint32_t CRestoreWalk::Step(std::vector<Frame>& stack) {
  Frame& f = stack.back();
  if (f.imageIndex == f.imageEntries && f.imageCluster != 0)
    if (uint32_t rc = NextImageCluster(f)) return rc;
  uint8_t e[32];
  bool end = f.imageIndex >= f.imageEntries;
  if (!end) {
    if (f.image.empty())
      if (uint32_t rc = LoadImageCluster(f)) return rc;
    std::memcpy(e, &f.image[std::size_t{f.imageIndex} * 32], 32);
    ++f.imageIndex;
    end = e[0] == 0x00;
  }
  if (end) {
    if (uint32_t rc = CloseDirectory(f)) return rc;
    stack.pop_back();
    return stack.empty() ? 0 : ReloadFrame(stack.back());
  }
  if (e[0] == 0xE5) return 0;  // a deleted entry
  const uint8_t attributes = e[11];
  if (attributes == 0x0F || attributes == 0x08) return PutEntry(f, e);
  if (IsDot(e)) {
    SetCluster(e, e[1] == '.' ? f.parentCluster : (f.isRoot ? 0 : f.dirCluster));
    return PutEntry(f, e);
  }
  if (attributes & 0x10) return EnterDirectory(stack, e);
  return RestoreFile(f, e);
}

uint32_t CRestoreWalk::Run(bool write) {
  m_bWrite = write && m_target.fat != nullptr;
  m_pImage = &m_source.FirstDisc();
  m_nNext = 1;
  m_nUsed = 0;
  m_nFiles = 0;
  m_nBytes = 0;
  const ImageContents& c = *m_pImage;
  const FatLayout& l = *m_target.layout;
  const bool image16 = c.volume.fileSystemType == kFat16;
  m_nImageWidth = image16 ? 2 : 4;
  m_nEntriesPerCluster = l.clusterBytes / 32;
  const uint64_t rootPart = image16 ? c.volume.rootBytes : 0;
  if (rootPart % 32 != 0 || rootPart > c.volume.dirAreaBytes)
    return Invalid("the root region passes the directory area");
  m_imageVisited.assign((c.volume.dirAreaBytes - rootPart) / c.volume.clusterBytes + 2, false);
  if (!image16 && m_imageVisited.size() <= 2) return Invalid("the directory area holds no root cluster");
  Frame root;
  root.isRoot = true;
  root.path = "";
  if (image16) {
    root.imageEntries = c.volume.rootBytes / 32;
  } else {
    root.imageCluster = 2;
    m_imageVisited[2] = true;
    root.imageEntries = c.volume.clusterBytes / 32;
  }
  if (l.fatType == kFat16) {
    root.targetRoot16 = true;
    root.capacity = l.rootBytes / 32;
    if (m_bWrite) root.buffer.assign(l.rootBytes, 0);
  } else {
    root.dirCluster = root.cluster = l.rootCluster;
    ++m_nUsed;
    root.capacity = m_nEntriesPerCluster;
    if (m_bWrite) root.buffer.assign(l.clusterBytes, 0);
  }
  std::vector<Frame> stack;
  stack.push_back(std::move(root));
  while (!stack.empty())
    if (uint32_t rc = Step(stack)) return rc;
  return 0;
}

}  // namespace tavo32
