// The compacting walk over a FAT volume's directory tree: each directory is
// written onto consecutive new clusters in walk order (depth first, a
// subdirectory numbered when met and walked at once), deleted entries
// dropped, and each entry's first-cluster field renumbered: a subdirectory's
// to its new cluster, a file's to its ordinal.
#include "platform/byte_order.h"
#include "tavo32/drive_image_writer.h"

#include <cstring>
#include <memory>

namespace tavo32 {
namespace {

// The packet writer's work files, never part of an image.
bool IsWorkFile(const DirEntry& e) {
  const std::string n = e.Name8();
  return n == "@QOR~FAT" || n == "@QOR~DIR" || n == "@QOR~ATA";
}

// The stack of frames is the path from the root to the directory now being read. Each keeps its
// own write position, so a parent goes on where it stopped once its subdirectory is finished.
struct Frame {
  std::unique_ptr<CDirectoryReader> reader;
  uint32_t outCluster = 0;   // new cluster being filled; 0 for the FAT16 root region
  std::size_t outPos = 0;    // next entry's place in the directory area
  std::size_t outLeft = 0;   // entries that still fit the current cluster or region
  std::string path;
};

class CCompactor {
 public:
  CCompactor(platform::CVolumeAccess& v, const FatLayout& l, CompactedVolume& out)
      : m_v(v), m_l(l), m_out(out), m_visited(l), m_width(l.fatType == kFat16 ? 2 : 4) {}

  // The walk takes one entry a step on an explicit stack, so deep trees cost no call depth. FAT
  // entries 0 and 1 are reserved, so clusters are given out from 2: lastCluster starts at 1 and
  // OpenCluster raises it first.
  uint32_t Run() {
    SetFat(0, m_l.fatType == kFat16 ? 0xFFF8 : 0x0FFFFFF8);
    SetFat(1, EndValue());
    Frame root;
    root.reader = std::make_unique<CDirectoryReader>(m_v, m_l, m_l.fatType == kFat16 ? 0 : m_l.rootCluster, m_visited);
    if (m_l.fatType == kFat16) {
      // The FAT16 root region is laid out whole here, because PositionOf counts cluster 2 from its
      // end. A root of 16384 bytes has room for 512 entries.
      m_out.dirArea.Extend(m_l.rootBytes);
      root.outLeft = m_l.rootBytes / 32;
      m_out.lastCluster = 1;
    } else {
      m_out.lastCluster = 1;
      OpenCluster(root);
    }
    m_stack.push_back(std::move(root));
    while (!m_stack.empty())
      if (uint32_t rc = Step()) return rc;
    if (uint32_t rc = m_out.dirArea.Flush()) return rc;
    return m_out.fatArea.Flush();
  }

 private:
  uint32_t EndValue() const { return m_l.fatType == kFat16 ? 0xFFFF : 0x0FFFFFFF; }

  // A failed write is kept in m_nFailure, which the next Step returns before it reads another
  // entry.
  void SetFat(uint32_t n, uint32_t value) {
    uint8_t bytes[4];
    if (m_width == 2) platform::PutLe16(bytes, static_cast<uint16_t>(value));
    else platform::PutLe32(bytes, value);
    if (uint32_t rc = m_out.fatArea.Write(uint64_t{n} * m_width, bytes, m_width)) m_nFailure = rc;
  }

  void PutBytes(std::size_t at, const uint8_t* entry) {
    if (uint32_t rc = m_out.dirArea.Write(at, entry, 32)) m_nFailure = rc;
  }

  // n must be at least 2. With 16384 root bytes and clusters of 4096, cluster 3 lies at 16384 + 1
  // * 4096 = 20480; on FAT32 it lies at 4096.
  std::size_t PositionOf(uint32_t n) const {
    return (m_l.fatType == kFat16 ? m_l.rootBytes : 0) + (std::size_t{n} - 2) * m_l.clusterBytes;
  }

  // Gives the frame's directory the next new cluster.
  void OpenCluster(Frame& f) {
    const uint32_t n = ++m_out.lastCluster;
    // The old cluster's end mark is replaced by a link to the new one. A directory's first cluster
    // has no predecessor, which outCluster 0 shows.
    if (f.outCluster) SetFat(f.outCluster, n);
    f.outCluster = n;
    f.outPos = PositionOf(n);
    f.outLeft = m_l.clusterBytes / 32;
    m_out.dirArea.Extend(f.outPos + m_l.clusterBytes);
    SetFat(n, EndValue());
  }

  // A new cluster is opened when an entry needs it, not when the last one fills up: 128 entries in
  // 4096 bytes take one cluster, the 129th a second.
  void Put(Frame& f, const DirEntry& e) {
    if (f.outLeft == 0) OpenCluster(f);
    PutBytes(f.outPos, e.raw);
    f.outPos += 32;
    --f.outLeft;
  }

  uint32_t Step() {
    if (m_nFailure) return m_nFailure;
    Frame& f = m_stack.back();
    DirEntry e;
    bool done = false;
    if (uint32_t rc = f.reader->Next(e, done)) return rc;
    if (done || e.IsEnd()) {
      // The count must be taken before the pop, which destroys the reader and leaves f dangling.
      m_out.directoryClustersRead += f.reader->ClustersRead();
      m_stack.pop_back();
      return 0;
    }
    if (e.IsDeleted()) return 0;
    if (e.IsDotEntry()) {
      if (m_l.fatType == kFat16) platform::PutLe16(e.raw + 26, kDotEntryCluster);
      Put(f, e);
      return 0;
    }
    if (e.IsLongName() || e.IsVolumeLabel()) {
      Put(f, e);
      return 0;
    }
    if (e.IsDirectory()) return EnterDirectory(f, e);
    if (IsWorkFile(e)) {
      m_out.leftOut.push_back(f.path + "\\" + e.ShortName());
      return 0;
    }
    // Ordinals start at 1 and have to fit the 16-bit field at offset 26, so the 65536th file ends
    // the walk. Empty files are numbered too.
    const uint32_t ordinal = static_cast<uint32_t>(m_out.files.size() + 1);
    if (ordinal > 0xFFFF) return kErrUnsupportedFat;
    // The old first cluster is read here, before the ordinal overwrites it in the entry; after
    // that the files list holds it.
    m_out.files.push_back({ordinal, e.FirstCluster(m_l), e.Size(), f.path + "\\" + e.ShortName()});
    m_out.fileBytes += e.Size();
    platform::PutLe16(e.raw + 26, static_cast<uint16_t>(ordinal));
    Put(f, e);
    return 0;
  }

  uint32_t EnterDirectory(Frame& parent, DirEntry& e) {
    if (m_out.lastCluster + 1 > 0xFFFF) return kErrUnsupportedFat;
    const uint32_t first = e.FirstCluster(m_l);
    if (!IsDataCluster(m_l, first)) return kErrFatChain;
    Frame sub;
    sub.path = parent.path + "\\" + e.ShortName();
    sub.reader = std::make_unique<CDirectoryReader>(m_v, m_l, first, m_visited);
    // The entry is written after its cluster is given out, since the new
    // number goes into it.
    if (parent.outLeft == 0) OpenCluster(parent);
    // The place is taken now and filled later. If the parent needs a new cluster, it gets its
    // number before the subdirectory does.
    const std::size_t at = parent.outPos;
    parent.outPos += 32;
    --parent.outLeft;
    OpenCluster(sub);
    platform::PutLe16(e.raw + 26, static_cast<uint16_t>(sub.outCluster));
    PutBytes(at, e.raw);
    // This push may move the stack's storage, so parent and the caller's f must not be used after
    // it.
    m_stack.push_back(std::move(sub));
    return 0;
  }

  platform::CVolumeAccess& m_v;
  const FatLayout& m_l;
  CompactedVolume& m_out;
  CClusterSet m_visited;
  const std::size_t m_width;
  std::vector<Frame> m_stack;
  uint32_t m_nFailure = 0;  // a work-file write that failed
};

void Reset(CompactedVolume& out) {
  out.dirArea.Clear();
  out.fatArea.Clear();
  out.files.clear();
  out.fileBytes = 0;
  out.lastCluster = 0;
  out.directoryClustersRead = 0;
  out.leftOut.clear();
}

}  // namespace

uint32_t CompactVolume(platform::CVolumeAccess& volume, const FatLayout& layout, CompactedVolume& out) {
  return CompactVolume(volume, layout, out, {});
}

// Old contents of out are dropped before the work files are attached; an empty path leaves that
// area unspooled. After an error out may be partly filled, so use it only after a return of 0.
uint32_t CompactVolume(platform::CVolumeAccess& volume, const FatLayout& layout, CompactedVolume& out,
                       const ImageWorkFiles& work) {
  Reset(out);
  if (!work.dirArea.empty())
    if (uint32_t rc = out.dirArea.Spool(work.dirArea)) return rc;
  if (!work.fatArea.empty())
    if (uint32_t rc = out.fatArea.Spool(work.fatArea)) return rc;
  CCompactor c(volume, layout, out);
  return c.Run();
}

// Counts and sizes come from the finished walk, so CompactVolume must have succeeded first.
// Without a partition the boot fields keep the record's own defaults.
ImageVolumeRecord MakeVolumeRecord(const platform::CVolumeAccess& volume, const FatLayout& layout,
                                   const CompactedVolume& compacted, const PartitionInfo* partition) {
  ImageVolumeRecord r;
  r.fileSystemType = layout.fatType;
  r.driveNumber = static_cast<uint8_t>(volume.m_nDrive);
  r.clusterBytes = layout.clusterBytes;
  r.rootBytes = layout.rootBytes;
  r.volumeSerial = layout.serial;
  r.usedBytes = volume.m_nUsedBytes;
  r.freeBytes = volume.m_nFreeBytes;
  r.capacity = r.usedBytes + r.freeBytes;
  r.fileBytes = compacted.fileBytes;
  r.fileCount = static_cast<uint32_t>(compacted.files.size());
  r.dirAreaBytes = static_cast<uint32_t>(compacted.dirArea.size());
  r.fileTableBytes = r.fileCount * static_cast<uint32_t>(kImageFileRecordSize);
  r.fatAreaBytes = static_cast<uint32_t>(compacted.fatArea.size());
  if (partition) {
    r.bootIndicator = partition->BootIndicator();
    r.mbrWriteBytes = kMasterBootCodeBytes;
    r.mbrStoredBytes = kMasterBootCodeBytes;
    r.bootCodeBytes = partition->bootCodeBytes;
  }
  return r;
}

}  // namespace tavo32

