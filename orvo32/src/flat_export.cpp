// A session of a disc mastered again as a plain single-session ISO 9660 /
// Joliet image. Our sessions lie in variable packets, so a file's extent
// holds link blocks after every packet run (recorded as interleaving), and a
// later session lies far into the disc: outside readers return the link
// blocks as data and look at the first session only. Here the session's tree
// is read with the disc reader, laid out again by the session's own layout
// writer with every file contiguous after the directories (first every
// address, then the image in disc order), and each file's bytes are copied
// through the reader, which skips the link blocks. Only a folder's records
// and a copy buffer are held at a time.
#include "orvo32/flat_export.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "disc_files_internal.h"
#include "disc_identity.h"
#include "disc_time.h"
#include "orvo32/doc.h"
#include "orvo32/drive_source.h"
#include "orvo32/filenode.h"
#include "pelk32/drive.h"
#include "pelk32/drive_list.h"
#include "platform/temp_files.h"

namespace orvo32 {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyChunk = 65536;

// The disc seen from one session: the reader mounts "the last session", so
// this source names the chosen session's start as that.
class CSessionSource : public ISectorSource {
 public:
  CSessionSource(ISectorSource& inner, uint32_t start) : m_inner(inner), m_nStart(start) {}
  ErrorCode ReadBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) override {
    return m_inner.ReadBlocks(lba, count, buffer);
  }
  ErrorCode GetLastSessionStart(uint32_t& lba) override {
    lba = m_nStart;
    return kOk;
  }
  uint32_t GetBlockCount() const override { return m_inner.GetBlockCount(); }

 private:
  ISectorSource& m_inner;
  uint32_t m_nStart;
};

// The image file being written, and how far it got.
class CFileImageSink : public IImageSink {
 public:
  explicit CFileImageSink(std::FILE* f) : m_file(f) {}
  ErrorCode Write(const uint8_t* data, std::size_t size) override {
    if (std::fwrite(data, 1, size, m_file) != size) return kErrWriteFile;
    m_nWritten += size;
    return kOk;
  }
  uint64_t Written() const { return m_nWritten; }

 private:
  std::FILE* m_file;
  uint64_t m_nWritten = 0;
};


// Where a file's bytes lie on the disc, kept while the node itself takes
// its place in the image.
struct DiscExtent {
  CFileNode* node;
  uint32_t lba;
  uint32_t size;
  uint8_t unit, gap;
};

// The files of the tree in the order their data follow the directories:
// folder by folder in path-table order, each folder's files in record order.
std::vector<CFileNode*> FilesInImageOrder(CORVO32Doc& doc) {
  std::vector<CFileNode*> files;
  for (CFileNode* dir : doc.GetDirList()) {
    for (CFileNode* c : dir->m_Children) {
      if (!c->IsDirNode()) files.push_back(c);
    }
  }
  return files;
}

std::string PathOf(const CFileNode& node) { return node.GetFullPathNameA(kNameLong); }

// Copies one file's bytes from the disc into the image, through the disc
// reader, and pads its last block.
DiscFilesOutcome CopyFile(CORVO32Doc& doc, const DiscExtent& from, CFileImageSink& sink, std::vector<uint8_t>& buffer) {
  CFileNode reader;
  reader.m_nLBA = from.lba;
  reader.m_nSize = from.size;
  reader.m_nFileUnitSize = from.unit;
  reader.m_nInterleaveGap = from.gap;
  uint32_t left = from.size;
  while (left > 0) {
    const uint32_t want = static_cast<uint32_t>(std::min<std::size_t>(left, buffer.size()));
    ErrorCode rc = kOk;
    const uint32_t got = doc.ReadFile(&reader, buffer.data(), want, &rc);
    if (rc != kOk) return Failed(PathOf(*from.node) + " cannot be read from the disc: " + CodeText(rc));
    if (got != want) return Failed(PathOf(*from.node) + " ends early on the disc");
    if (sink.Write(buffer.data(), got) != kOk) return Failed("");
    left -= got;
  }
  const std::size_t tail = from.size % kBlockSize;
  if (tail != 0) {
    std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(kBlockSize - tail), 0);
    if (sink.Write(buffer.data(), kBlockSize - tail) != kOk) return Failed("");
  }
  return {};
}

// Phase one: every address. The directories go where the layout writer puts
// them; the files follow one after the other. Returns the image's length.
ErrorCode AssignAddresses(CORVO32Doc& doc, std::vector<DiscExtent>& extents, uint32_t& blocks) {
  FileSystemLayout layout;
  if (ErrorCode rc = doc.ComputeLayout(layout)) return rc;
  uint64_t next = layout.totalBlocks;
  for (CFileNode* f : FilesInImageOrder(doc)) {
    extents.push_back({f, f->m_nLBA, f->m_nSize, f->m_nFileUnitSize, f->m_nInterleaveGap});
    const uint32_t sectors = static_cast<uint32_t>((uint64_t{f->m_nSize} + kBlockSize - 1) / kBlockSize);
    // An empty file has no data; its record points at the image's start.
    f->m_nLBA = sectors == 0 ? 0 : static_cast<uint32_t>(next);
    f->m_nSectors = sectors;
    f->m_nSizeHigh = 0;
    f->m_nFileUnitSize = f->m_nInterleaveGap = 0;
    f->m_bContiguous = true;
    f->m_nJolietLBA = f->m_nLBA;
    f->m_nJolietSize = f->m_nSize;
    f->m_nJolietSectors = sectors;
    next += sectors;
    if (next > UINT32_MAX) return kErrNoSpace;
  }
  blocks = static_cast<uint32_t>(next);
  // The volume's size in the descriptors covers the file data too.
  doc.m_nDataOffset = blocks;
  return kOk;
}

// Phase two: the directories, then each file's data, into the open image.
DiscFilesOutcome Emit(CORVO32Doc& doc, const std::vector<DiscExtent>& extents, CFileImageSink& sink,
                      FlatExportSummary& summary) {
  if (ErrorCode rc = doc.WriteFileSystemImage(sink)) {
    if (rc == kErrWriteFile) return Failed("");
    return Failed("the session's folders cannot be laid out: " + CodeText(rc));
  }
  std::vector<uint8_t> buffer(kCopyChunk);
  for (const DiscExtent& e : extents) {
    if (e.node->m_nSectors == 0) continue;
    // The addresses of phase one must be where the data land.
    if (sink.Written() != uint64_t{e.node->m_nLBA} * kBlockSize)
      return Failed("the image's layout changed while it was written: " + CodeText(kErrInvalidParameter));
    DiscFilesOutcome o = CopyFile(doc, e, sink, buffer);
    if (!o.Ok()) return o;
    ++summary.files;
    summary.bytes += e.size;
  }
  for (const DiscExtent& e : extents) {
    if (e.node->m_nSectors == 0) ++summary.files;
  }
  return {};
}

}  // namespace

// Whether the session's volume descriptor set holds a boot record (type 0,
// ECMA-119 8.2): the flat image is mastered without one, so the export says so.
static bool HasBootRecord(ISectorSource& source, uint32_t sessionStart) {
  constexpr uint8_t kBootRecordType = 0, kTerminatorType = 255;
  constexpr uint32_t kMostDescriptors = 16;
  std::vector<uint8_t> vd(kBlockSize);
  for (uint32_t i = 0; i < kMostDescriptors; ++i) {
    if (source.ReadBlocks(sessionStart + iso::kSystemAreaBlocks + i, 1, vd.data())) return false;
    if (std::memcmp(vd.data() + iso::kVdId, "CD001", 5) != 0) return false;
    if (vd[iso::kVdType] == kTerminatorType) return false;
    if (vd[iso::kVdType] == kBootRecordType) return true;
  }
  return false;
}

DiscFilesOutcome WriteFlatImage(ISectorSource& source, uint32_t sessionStart, const std::string& imagePath,
                                FlatExportSummary& summary) {
  summary.files = summary.folders = 0;
  summary.bytes = 0;
  summary.blocks = 0;
  try {
    // Refreshes the source's idea of the disc (its size, a medium change).
    uint32_t last = 0;
    if (ErrorCode rc = source.GetLastSessionStart(last)) return Failed("the disc cannot be read: " + CodeText(rc));
    CSessionSource session(source, sessionStart);
    auto doc = std::make_unique<CORVO32Doc>();
    // The reader accepts a session of its own packet limit: take the session's.
    std::vector<uint8_t> pvd(kBlockSize);
    if (ErrorCode rc = source.ReadBlocks(sessionStart + iso::kSystemAreaBlocks, 1, pvd.data()))
      return Failed("the session's volume descriptor cannot be read: " + CodeText(rc));
    doc->m_nPacketLimit = PacketLimitOf(pvd.data());
    if (ErrorCode rc = doc->MountFS(&session)) return Failed("the session's files cannot be read: " + CodeText(rc));
    // The root keeps its recording time too (the reader gives the records
    // below the root theirs).
    const uint8_t* t = pvd.data() + iso::kVdRootRecord + iso::kDrTime;
    doc->GetRootNodePtr()->m_ftLastWrite = LocalToFileTime(LocalTime{1900 + t[0], t[1], t[2], t[3], t[4], t[5]});

    // The image is one contiguous data session: mode 1 records without the
    // XA fields, no packet interleaving, addresses from block 0.
    doc->m_nSessionKind = 1;
    doc->m_nWriteMethod = 0;
    doc->m_nSessionStart = 0;
    doc->m_bBootable = false;
    summary.folders = static_cast<uint32_t>(doc->GetDirList().GetCount() - 1);
    summary.notes.clear();
    if (HasBootRecord(source, sessionStart))
      summary.notes.push_back("the session's boot record is not carried into the image: the image does not boot");
    for (const CORVO32Doc::MergeClash& c : doc->GetImportClashes()) {
      summary.notes.push_back(c.merged ? c.path + "\\: its entries are written into " + c.kept +
                                             "\\ (the names differ only in case)"
                                       : c.path + ": left out, the disc lists " + c.kept +
                                             " beside it (the names differ only in case)");
    }

    std::vector<DiscExtent> extents;
    uint32_t blocks = 0;
    if (ErrorCode rc = AssignAddresses(*doc, extents, blocks))
      return Failed("the session does not fit one image: " + CodeText(rc));

    const fs::path dest = imagePath;
    fs::path temp;
    std::FILE* out = CreateTemporary(dest, temp);
    if (out == nullptr) return Failed(imagePath + ": cannot be written");
    CFileImageSink sink(out);
    DiscFilesOutcome o = Emit(*doc, extents, sink, summary);
    const bool closed = std::fclose(out) == 0;
    if (o.Ok() && !closed) o = Failed("");
    std::error_code ec;
    if (o.Ok()) {
      fs::rename(temp, dest, ec);
      if (ec) o = Failed("");
    }
    if (!o.Ok()) {
      fs::remove(temp, ec);
      if (o.message.empty()) o.message = imagePath + ": cannot be written";
      summary.files = 0;
      summary.bytes = 0;
      return o;
    }
    summary.blocks = blocks;
    o.skipped = !summary.notes.empty();
    return o;
  } catch (const std::bad_alloc&) {
    return Failed("not enough memory for the session's tree");
  }
}

DiscFilesOutcome ExportSessionFlat(char letter, uint32_t session, const std::string& imagePath,
                                   FlatExportSummary& summary) {
  summary = FlatExportSummary{};
  pelk32::CDriveList drives;
  DiscFilesOutcome outcome;
  pelk32::CDrive* drive = FindDiscDrive(drives, letter, false, outcome);
  if (drive == nullptr) return outcome;
  const std::string where = std::string("the disc in ") + letter + ":";
  auto table = std::make_unique<tesk32::DISC_SESSION_TRACK_INFO>();
  uint32_t own = 0;
  if (const uint32_t rc = drive->GetDiscSessionTrackInfo(table.get(), nullptr, nullptr, &own, false))
    return Failed("cannot read " + where + " " + CodeText(rc));
  const uint32_t count = std::min<uint32_t>(table->sessionEntries, tesk32::DST_MAX_SESSIONS);
  if (count == 0) return Failed(where + " holds no closed session (a blank disc)");
  if (session > count) {
    return Failed(where + " has " + std::to_string(count) + " session" + (count == 1 ? "" : "s") +
                  "; there is no session " + std::to_string(session));
  }
  const uint32_t number = session == kLastSession ? count : session;
  const tesk32::DST_SESSION_ENTRY& entry = table->sessions[number - 1];
  const uint32_t tracks = std::min<uint32_t>(table->trackEntries, tesk32::DST_MAX_TRACKS);
  const tesk32::DST_TRACK_ENTRY* first = nullptr;
  for (uint32_t i = 0; i < tracks; ++i) {
    if (table->tracks[i].trackNumber == entry.firstTrack) first = &table->tracks[i];
  }
  if (first == nullptr || first->dataMode == 15)
    return Failed("session " + std::to_string(number) + " of " + where + " holds no data track");
  summary.session = number;
  summary.sessions = count;
  CDriveSectorSource source(*drive);
  DiscFilesOutcome o = WriteFlatImage(source, first->start, imagePath, summary);
  if (!o.Ok() && o.message.rfind(imagePath, 0) != 0)
    o.message = "session " + std::to_string(number) + " of " + where + " " + o.message;
  return o;
}

}  // namespace orvo32
