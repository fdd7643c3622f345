// Writing a drive image: stored file data first (raw or one implode stream
// per file), then the records that describe it, on every disc the sink
// gives.
#include "tavo32/drive_image_writer.h"
#include "tavo32/compress_stream.h"
#include "tavo32/implode.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace tavo32 {
namespace {

// Pulls a file's bytes from the volume or a buffer, stores them raw or imploded through a sink,
// and keeps a record of the file for the trailer that follows the data. Both sources feed the same
// storing step, whose output is split when a disc runs out of room: a trailer closes the full disc
// and the file goes on with the next. A failure is kept in the writer and stops later files and
// the final trailer. The finish call comes after the last file, as its trailer closes the image.
constexpr uint32_t kErrWriteFile = 11;
constexpr uint32_t kErrOpenFile = 9;
constexpr uint32_t kErrCompression = 202;

struct ImplodeContext {
  CImageWriter* writer;
  std::function<std::size_t(uint8_t*, std::size_t)> pull;
  uint32_t failure = 0;
};

uint32_t ImplodeRead(char* buffer, uint32_t* size, void* context) {
  auto* x = static_cast<ImplodeContext*>(context);
  return static_cast<uint32_t>(x->pull(reinterpret_cast<uint8_t*>(buffer), *size));
}

void ImplodeWrite(char* buffer, uint32_t* size, void* context) {
  auto* x = static_cast<ImplodeContext*>(context);
  // This callback cannot return a code, so the first failure is kept here and the output implode
  // still produces is dropped.
  if (!x->failure) x->failure = x->writer->WriteStored(reinterpret_cast<uint8_t*>(buffer), *size);
}

}  // namespace

CImageWriter::CImageWriter(IImageSink& sink, const ImageWriteOptions& options, const ImageVolumeRecord& volume,
                           const CompactedVolume& compacted, const PartitionInfo* partition)
    : m_sink(sink), m_options(options), m_volume(volume), m_compacted(compacted), m_pPartition(partition) {}

// Room to hold back for the records, so that a full disc can still be closed. The extra file
// record is for the file in progress, which is not in the list until it ends or the disc does.
uint64_t CImageWriter::TrailerBytes() const {
  return kImageStartRecordSize + m_options.description.size() + 1 + kImageVolumeRecordSize +
         m_volume.mbrStoredBytes + m_volume.bootCodeBytes + (m_records.size() + 1) * kImageFileRecordSize +
         m_compacted.dirArea.size() + m_compacted.fatArea.size() + kImageEndRecordSize +
         (m_sink.LinkMode() ? kDataAreaRecordSize : 0);
}

uint32_t CImageWriter::WriteStored(const uint8_t* data, std::size_t size) {
  while (size > 0) {
    uint64_t room = m_sink.DataRoom(TrailerBytes());
    room = std::min<uint64_t>(room, 0xFFFFFFFFu - m_nDataOffset);  // offsets are 32-bit
    if (room == 0) {
      // An empty disc without room would repeat for ever, and a sink that is not a disc has
      // nothing to change to, so both end with 11.
      if (m_nDataOffset == 0 || !m_sink.OnDisc()) return m_nFailure = kErrWriteFile;
      // The disc is full: its image records the file as going on.
      m_current.continued = 1;
      // Bytes held by the file's first disc; later discs leave the value alone. With 100 stored
      // bytes and room for 60, the first trailer shows 60 stored and 60 carried, the final record
      // 100 and 60.
      if (m_current.discNumber == m_nDisc) m_current.carryBytes = m_current.storedSize;
      m_records.push_back(m_current);
      const uint32_t rc = WriteTrailer(false);
      // Taken back out, since the finished record is added when the file ends and the file would
      // otherwise be listed twice.
      m_records.pop_back();
      if (rc) return m_nFailure = rc;
      if (uint32_t next = m_sink.NextDisc(++m_nDisc)) return m_nFailure = next;
      m_nDataOffset = 0;
      continue;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(room, size));
    if (uint32_t rc = m_sink.WriteData(data, n)) return m_nFailure = rc;
    data += n;
    size -= n;
    m_nDataOffset += n;
    m_current.storedSize += static_cast<uint32_t>(n);
  }
  return 0;
}

template <typename Pull>
uint32_t CImageWriter::Store(const ImageFileEntry& file, Pull&& pull) {
  if (m_nFailure) return m_nFailure;
  m_current = {};
  m_current.ordinal = file.ordinal;
  m_current.discNumber = static_cast<uint8_t>(m_nDisc);
  m_current.originalSize = file.size;
  m_current.dataOffset = static_cast<uint32_t>(m_nDataOffset);
  bool damaged = false;
  if (file.size != 0 && file.firstCluster != 0) {
    std::vector<uint8_t> piece(32768);
    if (m_options.compressionLevel <= 1) {
      for (;;) {
        const std::size_t got = pull(piece.data(), piece.size(), damaged);
        if (got == 0) break;
        if (uint32_t rc = WriteStored(piece.data(), got)) return rc;
      }
    } else {
      ImplodeContext x{this, [&](uint8_t* out, std::size_t n) { return pull(out, n, damaged); }};
      auto work = std::make_unique<char[]>(kImplodeWorkSize);
      uint32_t type = kImplodeBinary;
      uint32_t dictionary = 2048;
      ImplodeEffort effort = ImplodeEffort::kFast;
      ImplodeParametersForLevel(m_options.compressionLevel, &dictionary, &effort);
      const uint32_t rc = implode(ImplodeRead, ImplodeWrite, work.get(), &x, &type, &dictionary, effort);
      // Asked first, so that the sink's own code is not hidden behind 202.
      if (x.failure) return x.failure;
      if (rc != kImplodeOk) return m_nFailure = kErrCompression;
    }
  }
  // A progress callback that stops the run looks like the end of the data to both branches;
  // without this check the cut file would be recorded as complete.
  if (m_nFailure) return m_nFailure;
  if (damaged) m_current.kind = kImageDamagedFileKind;
  if (file.size == 0 || file.firstCluster == 0) m_current.originalSize = 0;
  m_records.push_back(m_current);
  return 0;
}

uint32_t CImageWriter::StoreFile(platform::CVolumeAccess& volume, const FatLayout& layout, const ImageFileEntry& file,
                                 CClusterSet& clusters) {
  // The file's clusters, pulled piece by piece; a fault marks the file damaged.
  std::vector<uint8_t> cluster;
  std::size_t have = 0, used = 0;
  bool finished = false;
  uint32_t next = file.firstCluster, left = file.size;
  bool started = false;
  // One set serves file after file, so the marks of the previous chain must go.
  clusters.Clear();
  auto pull = [&](uint8_t* out, std::size_t n, bool& damaged) -> std::size_t {
    if (used == have) {
      if (finished || left == 0) return 0;
      if (!started) {
        started = true;
        if (!IsDataCluster(layout, next) || !clusters.Mark(next)) return damaged = true, finished = true, 0;
      } else {
        bool end = false;
        // Bytes are still due here, so a chain that ends now is shorter than the file's stated
        // size.
        if (NextCluster(volume, layout, next, clusters, next, end) != 0 || end)
          return damaged = true, finished = true, 0;
      }
      // 5000 bytes on 2048-byte clusters give reads of 2048, 2048 and 904.
      const uint32_t want = std::min<uint32_t>(left, layout.clusterBytes);
      cluster.resize(want);
      const int64_t got = volume.Seek(static_cast<int64_t>(ClusterOffset(layout, next)), 0) == 1
                              ? volume.Read(cluster.data(), want)
                              : -1;
      have = got > 0 ? static_cast<std::size_t>(got) : 0;
      used = 0;
      left -= want;
      // A short read still hands over the bytes it got; the pull after them ends the file.
      if (got != int64_t{want}) damaged = true, finished = true;
      if (m_progress)
        if (uint32_t rc = m_progress(want)) {
          m_nFailure = rc;
          finished = true;
          have = used = 0;
          return 0;
        }
      if (have == 0) return 0;
    }
    const std::size_t k = std::min(n, have - used);
    std::copy_n(cluster.data() + used, k, out);
    used += k;
    return k;
  };
  return Store(file, pull);
}

uint32_t CImageWriter::StoreBytes(const ImageFileEntry& file, const uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  auto pull = [&](uint8_t* out, std::size_t n, bool& damaged) -> std::size_t {
    const std::size_t k = std::min(n, size - at);
    std::copy_n(data + at, k, out);
    at += k;
    // The buffer ran out before the size the file claims; one that is as long or longer does not
    // count as damaged.
    if (k == 0 && size < file.size) damaged = true;
    return k;
  };
  return Store(file, pull);
}

// Records of earlier discs stay in the list, so the trailer of a later disc describes the files
// stored before it as well.
uint32_t CImageWriter::WriteTrailer(bool lastDisc) {
  DataAreaRecord area;
  std::vector<uint32_t> links;
  if (m_sink.LinkMode())
    if (uint32_t rc = m_sink.CloseDataArea(area, links)) return rc;
  std::vector<uint8_t> out;
  auto append = [&](const uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); };
  // Where the records start in the image file: at 1000 after 1000 stored bytes, but at 0 in link
  // mode, whose data lies outside that file.
  const uint64_t setOffset = m_sink.LinkMode() ? 0 : m_nDataOffset;
  ImageStartRecord start;
  start.compressionLevel = m_options.compressionLevel;
  start.descriptionLength = static_cast<uint16_t>(m_options.description.size() + 1);
  start.backupTime = m_options.backupTime;
  uint8_t rec[kImageVolumeRecordSize];
  start.Encode(rec);
  append(rec, kImageStartRecordSize);
  append(reinterpret_cast<const uint8_t*>(m_options.description.c_str()), m_options.description.size() + 1);
  ImageVolumeRecord volume = m_volume;
  volume.fileCount = static_cast<uint32_t>(m_records.size());
  volume.fileTableBytes = volume.fileCount * static_cast<uint32_t>(kImageFileRecordSize);
  volume.Encode(rec);
  append(rec, kImageVolumeRecordSize);
  if (m_pPartition) {
    append(m_pPartition->masterBootCode.data(), volume.mbrStoredBytes);
    append(m_pPartition->bootCode.data(), volume.bootCodeBytes);
  }
  for (const auto& r : m_records) {
    r.Encode(rec);
    append(rec, kImageFileRecordSize);
  }
  // The directory and FAT areas go to the sink as they are, not through a
  // copy: the records before them, the areas, then the records after them.
  const uint64_t areasEnd = out.size() + m_compacted.dirArea.size() + m_compacted.fatArea.size();
  if (uint32_t rc = m_sink.WriteFile(out.data(), out.size())) return rc;
  for (const auto* a : {&m_compacted.dirArea, &m_compacted.fatArea})
    if (!a->empty())
      if (uint32_t rc = m_sink.WriteFile(a->data(), a->size())) return rc;
  out.clear();
  ImageEndRecord end;
  end.setOffset = static_cast<uint32_t>(setOffset);
  end.discNumber = m_nDisc;
  end.lastDisc = lastDisc ? 1 : 0;
  end.onDisc = m_sink.OnDisc() ? 1 : 0;
  if (m_sink.LinkMode()) {
    end.linkMode = 1;
    end.dataAreaRecordOffset = static_cast<uint32_t>(areasEnd);
    end.linkWordCount = static_cast<uint16_t>(links.size());
    uint8_t big[kDataAreaRecordSize];
    area.Encode(big);
    append(big, kDataAreaRecordSize);
    // Words go in pairs: four words give two records, while the count in the end record stays
    // four.
    for (std::size_t i = 0; i + 1 < links.size(); i += 2) {
      LinkRecord{links[i], links[i + 1]}.Encode(big);
      append(big, kLinkRecordSize);
    }
  }
  end.Encode(rec);
  append(rec, kImageEndRecordSize);
  return m_sink.WriteFile(out.data(), out.size());
}

uint32_t CImageWriter::Finish() {
  if (m_nFailure) return m_nFailure;
  return WriteTrailer(true);
}

namespace {

class CDiskFileSink : public IImageSink {
 public:
  explicit CDiskFileSink(std::ofstream& out) : m_out(out) {}
  uint32_t WriteFile(const uint8_t* data, std::size_t size) override {
    m_out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return m_out ? 0 : kErrWriteFile;
  }

 private:
  std::ofstream& m_out;
};

}  // namespace

uint32_t WriteImageFile(const std::string& hostPath, platform::CVolumeAccess& volume, const FatLayout& layout,
                        const PartitionInfo* partition, const ImageWriteOptions& options) {
  CompactedVolume compacted;
  if (uint32_t rc = CompactVolume(volume, layout, compacted)) return rc;
  // Written under another name and renamed only when complete, so a failed run leaves an image
  // already at the target path as it was.
  const std::string temporary = hostPath + ".part";
  uint32_t rc = 0;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return kErrOpenFile;
    CDiskFileSink sink(out);
    CImageWriter writer(sink, options, MakeVolumeRecord(volume, layout, compacted, partition), compacted, partition);
    CClusterSet clusters(layout);
    for (const auto& f : compacted.files)
      if ((rc = writer.StoreFile(volume, layout, f, clusters)) != 0) break;
    if (!rc) rc = writer.Finish();
    // Buffered bytes may fail to reach the disk as late as this; the stream test that follows
    // turns that into 11.
    out.flush();
    if (!rc && !out) rc = kErrWriteFile;
  }
  std::error_code ec;
  // The stream has gone out of scope by now, so the file is closed before it is renamed or
  // removed.
  if (!rc) std::filesystem::rename(temporary, hostPath, ec);
  if (rc || ec) {
    std::filesystem::remove(temporary, ec);
    // The removal reuses ec and may clear it, so a failed rename is reported as 11 without looking
    // at ec again.
    return rc ? rc : kErrWriteFile;
  }
  return 0;
}

}  // namespace tavo32
