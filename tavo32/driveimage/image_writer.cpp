// Writing a drive image: stored file data first (raw or one implode stream
// per file), then the records that describe it, on every disc the sink
// gives.
#include "tavo32/drive_image_writer.h"
#include "tavo32/compress_stream.h"
#include "tavo32/implode.h"
#include "tavo32/implode_parallel.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace tavo32 {
namespace {

// Turns the files of a compacted volume into an image. StoreFile and StoreBytes feed a file
// through Store, which copies or implodes it into WriteStored, and EndRecord then puts its record
// into m_table. When CompressAhead has started workers, StoreFile hands their finished streams to
// StoreAhead instead. Data goes to the sink at once while the records are held back, so that
// WriteTrailer can put them behind the data, at each disc change and in Finish. The first error of
// a store stays in m_nFailure, which later stores and Finish return. Open comes before the first
// store, Finish after the last.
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

// The callback has no return value to stop implode with, so the first sink error is kept in the
// context and later output is dropped. Store looks at it once implode returns.
void ImplodeWrite(char* buffer, uint32_t* size, void* context) {
  auto* x = static_cast<ImplodeContext*>(context);
  if (!x->failure) x->failure = x->writer->WriteStored(reinterpret_cast<uint8_t*>(buffer), *size);
}

}  // namespace

CImageWriter::CImageWriter(IImageSink& sink, const ImageWriteOptions& options, const ImageVolumeRecord& volume,
                           CompactedVolume& compacted, const PartitionInfo* partition)
    : m_sink(sink), m_options(options), m_volume(volume), m_compacted(compacted), m_pPartition(partition) {}

CImageWriter::~CImageWriter() = default;

uint32_t CImageWriter::Open() {
  return m_options.fileTablePath.empty() ? 0 : m_table.Spool(m_options.fileTablePath);
}

// The room WriteStored asks the sink to keep free for WriteTrailer. The extra file record stands
// for the file now being stored: it is not yet counted in m_nRecords, but a disc change in the
// middle of it writes its record too.
uint64_t CImageWriter::TrailerBytes() const {
  return kImageStartRecordSize + m_options.description.size() + 1 + kImageVolumeRecordSize +
         m_volume.mbrStoredBytes + m_volume.bootCodeBytes + (uint64_t{m_nRecords} + 1) * kImageFileRecordSize +
         m_compacted.dirArea.size() + m_compacted.fatArea.size() + kImageEndRecordSize +
         (m_sink.LinkMode() ? kDataAreaRecordSize : 0);
}

uint32_t CImageWriter::PutRecord(uint32_t index, const ImageFileRecord& record) {
  uint8_t bytes[kImageFileRecordSize];
  record.Encode(bytes);
  return m_table.Write(uint64_t{index} * kImageFileRecordSize, bytes, sizeof bytes);
}

// Writes as much as the disc has room for, changes discs when the room is used up, and goes on
// with the rest. storedSize adds up over all discs of a file, while m_nDataOffset counts the
// current disc only.
uint32_t CImageWriter::WriteStored(const uint8_t* data, std::size_t size) {
  while (size > 0) {
    uint64_t room = m_sink.DataRoom(TrailerBytes());
    room = std::min<uint64_t>(room, 0xFFFFFFFFu - m_nDataOffset);  // offsets are 32-bit
    if (room == 0) {
      // No room on a disc that holds no data yet is an error; without this test a trailer too
      // large for a disc would ask for new discs without end.
      if (m_nDataOffset == 0 || !m_sink.OnDisc()) return m_nFailure = kErrWriteFile;
      // The disc is full: its image records the file as going on.
      m_current.continued = 1;
      // Only the disc on which the file began sets carryBytes. If 600 of 1000 stored bytes fit
      // there, carryBytes is 600 and stays so on later discs, while storedSize grows to 1000.
      if (m_current.discNumber == m_nDisc) m_current.carryBytes = m_current.storedSize;
      // m_nRecords is not advanced here, so this provisional record is overwritten at the same
      // index by EndRecord or by the next disc change. The trailer is told of one record more to
      // include it.
      if (uint32_t rc = PutRecord(m_nRecords, m_current)) return m_nFailure = rc;
      if (uint32_t rc = WriteTrailer(false, m_nRecords + 1)) return m_nFailure = rc;
      // The trailer has to be written before this call, since it belongs to the disc being left.
      // m_nDisc is raised first, so files started from now on carry the new disc's number.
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

void CImageWriter::StartRecord(const ImageFileEntry& file) {
  m_current = {};
  m_current.ordinal = file.ordinal;
  m_current.discNumber = static_cast<uint8_t>(m_nDisc);
  m_current.originalSize = file.size;
  m_current.dataOffset = static_cast<uint32_t>(m_nDataOffset);
}

uint32_t CImageWriter::EndRecord(const ImageFileEntry& file, bool damaged) {
  // A progress hook that asks to stop only ends the reading, which looks like the end of the file
  // to Store. The code it left in m_nFailure is caught here, before a record is made for the
  // cut-off file.
  if (m_nFailure) return m_nFailure;
  if (damaged) m_current.kind = kImageDamagedFileKind;
  if (file.size == 0 || file.firstCluster == 0) m_current.originalSize = 0;
  if (uint32_t rc = PutRecord(m_nRecords, m_current)) return m_nFailure = rc;
  ++m_nRecords;
  m_last = m_current;
  return 0;
}

template <typename Pull>
uint32_t CImageWriter::Store(const ImageFileEntry& file, Pull&& pull) {
  if (m_nFailure) return m_nFailure;
  StartRecord(file);
  bool damaged = false;
  if (file.size != 0 && file.firstCluster != 0) {
    if (m_options.compressionLevel <= 1) {
      std::vector<uint8_t> piece(32768);
      for (;;) {
        const std::size_t got = pull(piece.data(), piece.size(), damaged);
        if (got == 0) break;
        if (uint32_t rc = WriteStored(piece.data(), got)) return rc;
      }
    } else {
      ImplodeContext x{this, [&](uint8_t* out, std::size_t n) { return pull(out, n, damaged); }};
      uint32_t type = kImplodeBinary;
      uint32_t dictionary = 2048;
      ImplodeEffort effort = ImplodeEffort::kFast;
      // A level the function does not know leaves both values as set above, so such a file is
      // still imploded, with 2048 and kFast.
      ImplodeParametersForLevel(m_options.compressionLevel, &dictionary, &effort);
      uint32_t rc = kImplodeOk;
      if (m_options.threads > 1 && file.size > kImplodePieceSize) {
        // A large file in pieces on the threads: the same stream.
        rc = ImplodeParallel(ImplodeRead, ImplodeWrite, &x, type, dictionary, effort, m_options.threads);
      } else {
        auto work = std::make_unique<char[]>(kImplodeWorkSize);
        rc = implode(ImplodeRead, ImplodeWrite, work.get(), &x, &type, &dictionary, effort);
      }
      // Asked before the implode result, so that a sink error or a cancelled disc change is
      // returned under its own code and not as a compression error.
      if (x.failure) return x.failure;
      if (rc != kImplodeOk) return m_nFailure = kErrCompression;
    }
  }
  return EndRecord(file, damaged);
}

uint32_t CImageWriter::StoreAhead(const ImageFileEntry& file, const CompressedAhead& ahead) {
  if (m_nFailure) return m_nFailure;
  StartRecord(file);
  std::size_t offset = 0;
  // Replays the worker's output in the block sizes implode gave it, so the sink gets the same
  // sequence of writes as from a file imploded in Store.
  for (const uint32_t size : ahead.blockSizes) {
    if (uint32_t rc = WriteStored(ahead.bytes.data() + offset, size)) return rc;
    offset += size;
  }
  if (ahead.implodeResult != kImplodeOk) return m_nFailure = kErrCompression;
  if (m_progress) {
    // Workers do not report progress, so the clusters they read are reported now, one call each.
    // With 10000 bytes and clusters of 4096, three reads report 4096, 4096 and 1808.
    uint32_t left = file.size;
    for (uint32_t k = 0; k < ahead.reads; ++k) {
      const uint32_t want = std::min<uint32_t>(left, m_pAheadLayout->clusterBytes);
      left -= want;
      if (uint32_t rc = m_progress(want)) return m_nFailure = rc;
    }
  }
  return EndRecord(file, ahead.sizeChanged);
}

// Starts workers that implode files before StoreFile asks for them. Below level 3 or with one
// thread it leaves m_pAhead empty and StoreFile does the work itself. The volume, the layout and
// the file list are kept by pointer, so they must outlive the workers and the stores.
void CImageWriter::CompressAhead(const platform::CVolumeAccess& volume, const FatLayout& layout,
                                 const std::vector<ImageFileEntry>& files) {
  m_pAhead.reset();
  if (m_options.compressionLevel < 3 || m_options.threads < 2) return;
  uint32_t dictionary = 2048;
  ImplodeEffort effort = ImplodeEffort::kFast;
  ImplodeParametersForLevel(m_options.compressionLevel, &dictionary, &effort);
  m_pAheadLayout = &layout;
  std::vector<uint64_t> sizes;
  sizes.reserve(files.size());
  // A file without a first cluster counts as size 0, as there is nothing to compress for it.
  for (const auto& f : files) sizes.push_back(f.firstCluster == 0 ? 0 : f.size);
  const std::vector<ImageFileEntry>* list = &files;
  const platform::CVolumeAccess* source = &volume;
  const FatLayout copy = layout;
  auto compress = [list, source, copy, dictionary, effort](std::size_t i) {
    auto r = std::make_unique<CompressedAhead>();
    const ImageFileEntry& f = (*list)[i];
    if (f.size == 0 || f.firstCluster == 0) return r;
    // The file's own chain, read as the run's own store reads it.
    CClusterSet visited;
    CFileClusterReader reader(*source, copy, f.firstCluster, f.size, visited);
    struct Io {
      CFileClusterReader* reader;
      CompressedAhead* out;
    } io{&reader, r.get()};
    // The callbacks capture nothing, so they can be passed as plain function pointers; reader and
    // output reach them through the context.
    auto read = [](char* buffer, uint32_t* size, void* context) -> uint32_t {
      auto* x = static_cast<Io*>(context);
      return static_cast<uint32_t>(x->reader->Read(reinterpret_cast<uint8_t*>(buffer), *size));
    };
    auto write = [](char* buffer, uint32_t* size, void* context) {
      auto* x = static_cast<Io*>(context);
      x->out->bytes.insert(x->out->bytes.end(), buffer, buffer + *size);
      x->out->blockSizes.push_back(*size);
    };
    std::vector<char> work(kImplodeWorkSize);
    uint32_t type = kImplodeBinary, dict = dictionary;
    r->implodeResult = implode(read, write, work.data(), &io, &type, &dict, effort);
    r->sizeChanged = reader.Damaged();
    r->reads = reader.ClustersRead();
    return r;
  };
  m_pAhead = std::make_unique<CCompressAhead>(std::move(sizes), compress, m_options.threads);
}

// The list index is ordinal - 1, so ordinals must count from 1 in the order of the list given to
// CompressAhead. When Take returns nothing, the file is read and stored here.
uint32_t CImageWriter::StoreFile(platform::CVolumeAccess& volume, const FatLayout& layout, const ImageFileEntry& file,
                                 CClusterSet& clusters) {
  // Every file is taken from the workers in order, even one stored here.
  if (m_pAhead)
    if (std::unique_ptr<CompressedAhead> ahead = m_pAhead->Take(file.ordinal - 1)) return StoreAhead(file, *ahead);
  // The file's clusters, pulled piece by piece; a fault marks the file damaged.
  CFileClusterReader reader(volume, layout, file.firstCluster, file.size, clusters);
  if (m_progress)
    reader.SetClusterHook([this](uint32_t bytes) {
      const uint32_t rc = m_progress(bytes);
      // The code is both kept and returned: the return value tells the reader, and m_nFailure lets
      // EndRecord report it.
      if (rc) m_nFailure = rc;
      return rc;
    });
  auto pull = [&](uint8_t* out, std::size_t n, bool& damaged) -> std::size_t {
    const std::size_t k = reader.Read(out, n);
    if (reader.Damaged()) damaged = true;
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
    // Data shorter than the file's size marks it damaged, but only at the pull that finds nothing
    // left: with 6 bytes for a size of 10, the first pull gives 6 and the second sets the flag.
    if (k == 0 && size < file.size) damaged = true;
    return k;
  };
  return Store(file, pull);
}

// Writes the records behind the data of the current disc. The table is written from its first
// record on, so each disc's trailer also describes the files of the discs before it. In link mode
// the data area is closed first, because its record and links go into the trailer.
uint32_t CImageWriter::WriteTrailer(bool lastDisc, uint32_t records) {
  DataAreaRecord area;
  std::vector<uint32_t> links;
  if (m_sink.LinkMode())
    if (uint32_t rc = m_sink.CloseDataArea(area, links)) return rc;
  std::vector<uint8_t> out;
  auto append = [&](const uint8_t* p, std::size_t n) { out.insert(out.end(), p, p + n); };
  const uint64_t setOffset = m_sink.LinkMode() ? 0 : m_nDataOffset;
  ImageStartRecord start;
  start.compressionLevel = m_options.compressionLevel;
  start.descriptionLength = static_cast<uint16_t>(m_options.description.size() + 1);
  start.backupTime = m_options.backupTime;
  // Shared by the start, volume and end records, so kImageVolumeRecordSize must not be smaller
  // than either of the other two sizes.
  uint8_t rec[kImageVolumeRecordSize];
  start.Encode(rec);
  append(rec, kImageStartRecordSize);
  append(reinterpret_cast<const uint8_t*>(m_options.description.c_str()), m_options.description.size() + 1);
  ImageVolumeRecord volume = m_volume;
  volume.fileCount = records;
  volume.fileTableBytes = volume.fileCount * static_cast<uint32_t>(kImageFileRecordSize);
  volume.Encode(rec);
  append(rec, kImageVolumeRecordSize);
  if (m_pPartition) {
    append(m_pPartition->masterBootCode.data(), volume.mbrStoredBytes);
    append(m_pPartition->bootCode.data(), volume.bootCodeBytes);
  }
  // The file table and the directory and FAT areas go to the sink from
  // where they were collected (in memory or their work files), in pieces.
  const uint64_t tableBytes = uint64_t{records} * kImageFileRecordSize;
  // Taken before out is cleared, while it still holds the leading records. In link mode the
  // trailer starts its file at 0, so this sum is the offset of the data area record.
  const uint64_t areasEnd = out.size() + tableBytes + m_compacted.dirArea.size() + m_compacted.fatArea.size();
  if (uint32_t rc = m_sink.WriteFile(out.data(), out.size())) return rc;
  out.clear();
  auto toSink = [this](const uint8_t* p, std::size_t n) { return m_sink.WriteFile(p, n); };
  if (uint32_t rc = m_table.CopyTo(tableBytes, toSink)) return rc;
  for (CImageArea* a : {&m_compacted.dirArea, &m_compacted.fatArea})
    if (uint32_t rc = a->CopyTo(a->size(), toSink)) return rc;
  ImageEndRecord end;
  end.setOffset = static_cast<uint32_t>(setOffset);
  end.discNumber = m_nDisc;
  end.lastDisc = lastDisc ? 1 : 0;
  end.onDisc = m_sink.OnDisc() ? 1 : 0;
  if (m_sink.LinkMode()) {
    end.linkMode = 1;
    end.dataAreaRecordOffset = static_cast<uint32_t>(areasEnd);
    // Counts words, not records: 6 words become 3 link records of two words each.
    end.linkWordCount = static_cast<uint16_t>(links.size());
    uint8_t big[kDataAreaRecordSize];
    area.Encode(big);
    append(big, kDataAreaRecordSize);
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
  return WriteTrailer(true, m_nRecords);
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

// Writes the image under a temporary name and renames it only when complete, so a failed run
// leaves an earlier image at hostPath as it was.
uint32_t WriteImageFile(const std::string& hostPath, platform::CVolumeAccess& volume, const FatLayout& layout,
                        const PartitionInfo* partition, const ImageWriteOptions& options) {
  const ImageWorkFiles work = DiskFileWorkFiles(hostPath);
  CompactedVolume compacted;
  if (uint32_t rc = CompactVolume(volume, layout, compacted, work)) return rc;
  const std::string temporary = hostPath + ".part";
  uint32_t rc = 0;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return kErrOpenFile;
    CDiskFileSink sink(out);
    ImageWriteOptions o = options;
    o.fileTablePath = work.fileTable;
    CImageWriter writer(sink, o, MakeVolumeRecord(volume, layout, compacted, partition), compacted, partition);
    rc = writer.Open();
    writer.CompressAhead(volume, layout, compacted.files);
    CClusterSet clusters(layout);
    for (const auto& f : compacted.files) {
      if (rc) break;
      rc = writer.StoreFile(volume, layout, f, clusters);
    }
    if (!rc) rc = writer.Finish();
    // Buffered bytes may fail only when they are flushed, so the stream is tested once more. The
    // block then ends to close the file before it is renamed.
    out.flush();
    if (!rc && !out) rc = kErrWriteFile;
  }
  std::error_code ec;
  if (!rc) std::filesystem::rename(temporary, hostPath, ec);
  if (rc || ec) {
    // This overwrites the rename's error in ec, which does no harm as the return value depends on
    // rc alone.
    std::filesystem::remove(temporary, ec);
    return rc ? rc : kErrWriteFile;
  }
  return 0;
}

ImageWorkFiles DiskFileWorkFiles(const std::string& imageHostPath) {
  std::filesystem::path folder = std::filesystem::path(imageHostPath).parent_path();
  // A bare file name has an empty parent path, so its work files go to the current directory.
  if (folder.empty()) folder = ".";
  return {(folder / "FileData.dat").string(), (folder / "DirEntry.dat").string(), (folder / "Fat.dat").string()};
}

ImageWorkFiles DiscWorkFiles(const std::string& programDirectory) {
  const std::filesystem::path folder = std::filesystem::path(programDirectory) / "Partition";
  return {(folder / "@QOR~ATA.dat").string(), (folder / "@QOR~DIR.dat").string(), (folder / "@QOR~FAT.dat").string()};
}

}  // namespace tavo32
