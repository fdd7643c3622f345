/*
 * Writes and reads the catalog of a backup set, an archive made of a magic text, the backup file's
 * name, the folder list and the list of backed-up files, and also the small result file of a run.
 * Writing goes through templates shared by both kinds of file list into SerializeCatalog, which
 * fills either one byte vector or a file handed out in pieces. Every catalog read ends in
 * ReadCatalogFrom, which passes the name, counts and nodes to the callbacks of a CatalogReading,
 * so a caller can keep the nodes or merely count them. The order of the writes is the format: a
 * change there needs the same change in the reads.
 */
#include "tavo32/catalog.h"

#include "platform/archive.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "tavo32/job_document.h"

namespace tavo32 {
namespace {

// An empty folder stays empty, so that what is appended becomes a relative path and not one at the
// root.
std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

void SetWhy(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

}  // namespace

// Drops the folder or drive, then the last extension: both "C:\a\Week.001" and "D:Week.002" give
// "Week".
std::string BackupBaseName(const std::string& backupFileName) {
  const std::size_t cut = backupFileName.find_last_of("\\/:");
  std::string name = cut == std::string::npos ? backupFileName : backupFileName.substr(cut + 1);
  // Searched only after the folder is cut off, so a dot in a folder name is not taken for the
  // start of an extension.
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

std::string CatalogFolder(const std::string& programDirectory) { return WithSlash(programDirectory) + "Catalog"; }

// With "/opt/app" and "D:\Week.001" this gives "/opt/app/Catalog/Week.CAT".
std::string CatalogPathFor(const std::string& programDirectory, const std::string& backupFileName) {
  return CatalogFolder(programDirectory) + "/" + BackupBaseName(backupFileName) + ".CAT";
}

namespace {

// The backed-up files of a list or of the file set, each as its node.
template <typename Fn>
bool EachDone(const CFileNodeList& files, Fn fn) {
  // Nodes not marked done are passed over without a call. The first false from `fn` ends the walk;
  // a list with nothing done returns true.
  for (const auto& node : files)
    if (node->m_bDone && !fn(*node)) return false;
  return true;
}
// The same contract for the set, walked by index; Node(i) is asked only for entries that are done.
template <typename Fn>
bool EachDone(const CFileSet& files, Fn fn) {
  for (std::size_t i = 0; i < files.GetCount(); ++i)
    if (files.Done(i) && !fn(files.Node(i))) return false;
  return true;
}
// Must use the same test as EachDone: this count is written ahead of the nodes, and a reader
// expects exactly that many.
uint32_t CountDone(const CFileNodeList& files) {
  uint32_t done = 0;
  for (const auto& node : files)
    if (node->m_bDone) ++done;
  return done;
}
uint32_t CountDone(const CFileSet& files) {
  uint32_t done = 0;
  for (std::size_t i = 0; i < files.GetCount(); ++i)
    if (files.Done(i)) ++done;
  return done;
}

// The catalog's bytes through `ar`; `piece` is called after each node (a
// writer that hands its bytes out in pieces empties `ar` there) and stops
// the walk when it returns false.
template <typename Files, typename Piece>
bool SerializeCatalog(platform::CArchiveWriter& ar, const std::string& backupFileName, const CFileNodeList& directories,
                      const Files& files, Piece piece) {
  ar.WriteText(kCatalogMagic);
  ar.WriteText(backupFileName);
  directories.Serialize(ar);
  // The file list as the class library writes a list, with only the nodes
  // that were backed up.
  ar.WriteCount(CountDone(files));
  // Each node gets the same object header and body as in CFileNodeList::Serialize, which lets
  // ReadEach read both lists alike. The done mark itself is not stored; being in the list is what
  // records it.
  return EachDone(files, [&](const CFileNode& node) {
    ar.BeginObject(CFileNode::kClassName, CFileNode::kSchema);
    node.Serialize(ar);
    return piece();
  });
}

// Builds the whole catalog in memory, walking the nodes twice: once to estimate the size, once to
// write them.
template <typename Files>
std::vector<uint8_t> CatalogBytesOf(const std::string& backupFileName, const CFileNodeList& directories,
                                    const Files& files) {
  platform::CArchiveWriter ar;
  // About the bytes it takes (a node's fixed fields, its texts with their
  // lengths), so that a large set's catalog is not copied as it grows.
  std::size_t estimate = 64 + backupFileName.size();
  // The estimate decides only how much is reserved, not what is written, so it need not be exact;
  // nodes below these in m_children are not counted.
  for (const auto& node : directories)
    estimate += 120 + node->m_strName.size() + node->m_strShortName.size() + node->m_strExtra.size() +
                node->m_strPath.size();
  EachDone(files, [&](const CFileNode& node) {
    estimate += 120 + node.m_strName.size() + node.m_strShortName.size() + node.m_strExtra.size() +
                node.m_strPath.size();
    return true;
  });
  ar.Reserve(estimate);
  // This `piece` never stops the walk, so the result has nothing to tell and is not looked at.
  SerializeCatalog(ar, backupFileName, directories, files, [] { return true; });
  return ar.TakeBytes();
}

}  // namespace

std::vector<uint8_t> CatalogBytes(const std::string& backupFileName, const CFileNodeList& directories,
                                  const CFileNodeList& files) {
  return CatalogBytesOf(backupFileName, directories, files);
}

std::vector<uint8_t> CatalogBytes(const std::string& backupFileName, const CFileNodeList& directories,
                                  const CFileSet& files) {
  return CatalogBytesOf(backupFileName, directories, files);
}

namespace {

// Writes the catalog through a buffer of about 1 MiB, so a large set is never held whole as bytes.
template <typename Files>
uint32_t WriteCatalogFileOf(const std::string& path, const std::string& backupFileName,
                            const CFileNodeList& directories, const Files& files, std::string* why) {
  constexpr std::size_t kPiece = 1u << 20;
  return platform::WriteFileAtomicPieces(
      path,
      [&](const platform::PieceWriter& write) {
        platform::CArchiveWriter ar;
        // The size is tested only after a complete node, so the buffer runs past kPiece by part of
        // the last one. The extra 64 KiB takes that up: at 1,048,000 bytes, a node of 900 brings
        // it to 1,048,900, and all of that goes out as one piece.
        ar.Reserve(kPiece + (64u << 10));
        // Empties the buffer even when the write failed; the false result then ends the walk, and
        // no further piece follows.
        auto hand = [&] {
          const bool ok = write(ar.Bytes().data(), ar.Bytes().size());
          ar.ClearBytes();
          return ok;
        };
        // The last hand() sends what is left below a full piece, possibly nothing. It is skipped
        // when the walk stopped early.
        return SerializeCatalog(ar, backupFileName, directories, files,
                                [&] { return ar.Bytes().size() < kPiece || hand(); }) &&
               hand();
      },
      0600, why);
}

// The path is stored in `catalogPath` before anything can fail, so a caller can name the file in
// its message even after an error. The folder has to exist before the file is written, and failing
// to make it is returned as kErrWriteFile.
template <typename Files>
uint32_t WriteCatalogOf(const std::string& programDirectory, const std::string& backupFileName,
                        const CFileNodeList& directories, const Files& files, std::string* catalogPath,
                        std::string* why) {
  const std::string folder = CatalogFolder(programDirectory);
  const std::string path = CatalogPathFor(programDirectory, backupFileName);
  if (catalogPath) *catalogPath = path;
  if (!platform::MakeFolders(folder, 0700, why)) return platform::kErrWriteFile;
  return WriteCatalogFileOf(path, backupFileName, directories, files, why);
}

}  // namespace

uint32_t WriteCatalogFile(const std::string& path, const std::string& backupFileName,
                          const CFileNodeList& directories, const CFileSet& files, std::string* why) {
  return WriteCatalogFileOf(path, backupFileName, directories, files, why);
}

uint32_t WriteCatalogFile(const std::string& path, const std::string& backupFileName,
                          const CFileNodeList& directories, const CFileNodeList& files, std::string* why) {
  return WriteCatalogFileOf(path, backupFileName, directories, files, why);
}

uint32_t WriteCatalog(const std::string& programDirectory, const std::string& backupFileName,
                      const CFileNodeList& directories, const CFileSet& files, std::string* catalogPath,
                      std::string* why) {
  return WriteCatalogOf(programDirectory, backupFileName, directories, files, catalogPath, why);
}

uint32_t WriteCatalog(const std::string& programDirectory, const std::string& backupFileName,
                      const CFileNodeList& directories, const CFileNodeList& files, std::string* catalogPath,
                      std::string* why) {
  return WriteCatalogOf(programDirectory, backupFileName, directories, files, catalogPath, why);
}

uint32_t WriteCatalog(const CTavo32Doc& doc, std::string* catalogPath, std::string* why) {
  return WriteCatalog(platform::CSettings::Instance().ProgramDirectory(), doc.m_strBackupFileName, doc.m_dirList,
                      doc.m_fileList, catalogPath, why);
}

namespace {

// The one reader of a catalog's bytes, from memory or a stream alike.
bool ReadCatalogFrom(platform::CArchiveReader& ar, const CatalogReading& reading, std::string* why) {
  // Set before the first read, so that the limit covers the magic text too.
  ar.SetMaxText(kMaxCatalogText);
  if (ar.ReadText() != kCatalogMagic || !ar.Ok()) {
    SetWhy(why, "not a catalog");
    return false;
  }
  const std::string name = ar.ReadText();
  // The callbacks run while the rest is still unread. A reading may therefore have received the
  // name and many nodes before false is returned, and its owner must then discard them.
  if (ar.Ok() && reading.name) reading.name(name);
  for (const CatalogList list : {CatalogList::kFolders, CatalogList::kFiles}) {
    if (!ar.Ok()) break;
    // The result is not needed here: a failure stays in `ar`, where the next pass and the test
    // after the loop find it.
    CFileNodeList::ReadEach(
        ar,
        [&](uint32_t count) {
          if (reading.counted) reading.counted(list, count);
        },
        [&](std::unique_ptr<CFileNode>& node) {
          if (reading.node) reading.node(list, node);
        });
  }
  if (!ar.Ok()) {
    SetWhy(why, ar.Error());
    return false;
  }
  return true;
}

// A reading that keeps every node in `out`.
CatalogReading Keeping(CatalogContents& out) {
  // The callbacks hold `out` by reference, so it must outlive the reading.
  CatalogReading r;
  r.name = [&out](const std::string& name) { out.backupFileName = name; };
  // Moving the node out takes ownership; ReadEach sees the empty pointer and makes a new node for
  // the next entry.
  r.node = [&out](CatalogList list, std::unique_ptr<CFileNode>& node) {
    (list == CatalogList::kFolders ? out.directories : out.files).AddTail(std::move(node));
  };
  return r;
}

// The file list's part of a summary.
void CountFile(CatalogSummary& s, const CFileNode& node) {
  ++s.files;
  // The size is stored in two halves: high 1 and low 5 make 4,294,967,301 bytes.
  s.bytes += (uint64_t{node.m_nSizeHigh} << 32) | node.m_nSizeLow;
  // Keeps the highest disc number, leaving 232 out of it: discs 1, 3 and 232 give 3.
  if (node.m_nDisc != 232 && node.m_nDisc > s.discs) s.discs = node.m_nDisc;
  // One file without the archive attribute settles the type for the whole set; later files do not
  // change it back.
  if ((node.m_dwAttributes & platform::kAttrArchive) == 0) s.backupType = kBackupAll;
}

// Unlike BackupBaseName this keeps the folder, and a dot in first place is not cut:
// "D:\Sets\Week.001" gives "D:\Sets\Week", while ".001" stays as it is.
std::string SummaryName(const std::string& backupFileName) {
  std::string name = backupFileName;
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

bool ParseCatalog(const uint8_t* data, std::size_t size, const CatalogReading& reading, std::string* why) {
  platform::CArchiveReader ar(data, size);
  return ReadCatalogFrom(ar, reading, why);
}

// Reads into a local first, so a failure leaves `out` empty instead of half filled.
bool ParseCatalog(const uint8_t* data, std::size_t size, CatalogContents& out, std::string* why) {
  CatalogContents read;
  const bool ok = ParseCatalog(data, size, Keeping(read), why);
  out = ok ? std::move(read) : CatalogContents{};
  return ok;
}

bool ReadCatalogStream(std::size_t size, platform::ArchiveSource source, const CatalogReading& reading,
                       std::string* why, std::size_t bufferBytes) {
  platform::CArchiveReader ar(size, std::move(source), bufferBytes);
  return ReadCatalogFrom(ar, reading, why);
}

// Returns 1 for a catalog read to its end and 0 when it cannot be opened or read, the reverse of
// the platform calls used here, where 0 means success.
int ReadCatalog(const std::string& hostPath, const CatalogReading& reading, std::string* why) {
  platform::CFileReader file;
  if (file.Open(hostPath, UINT64_MAX, why) != 0) return 0;
  // Holds `file` by reference, which is enough because the stream is read to its end before this
  // function returns.
  auto source = [&file](uint8_t* to, std::size_t size, std::size_t& got, std::string& readWhy) {
    return file.Read(to, size, got, &readWhy) == 0;
  };
  return ReadCatalogStream(static_cast<std::size_t>(file.Size()), source, reading, why) ? 1 : 0;
}

int ReadCatalog(const std::string& hostPath, CatalogContents& out, std::string* why) {
  CatalogContents read;
  const int rc = ReadCatalog(hostPath, Keeping(read), why);
  out = rc == 1 ? std::move(read) : CatalogContents{};
  return rc;
}

CatalogSummary SummarizeCatalog(const CatalogContents& contents) {
  CatalogSummary s;
  s.setName = SummaryName(contents.backupFileName);
  s.folders = static_cast<uint32_t>(contents.directories.GetCount());
  for (const auto& node : contents.files) CountFile(s, *node);
  return s;
}

// Counts the nodes as they pass and leaves each one with ReadEach, which reuses it, so the lists
// are never held in memory.
int SummarizeCatalogFile(const std::string& hostPath, CatalogSummary& out, std::string* why) {
  CatalogSummary s;
  CatalogReading r;
  r.name = [&s](const std::string& name) { s.setName = SummaryName(name); };
  r.node = [&s](CatalogList list, std::unique_ptr<CFileNode>& node) {
    if (list == CatalogList::kFolders) ++s.folders;
    else CountFile(s, *node);
  };
  const int rc = ReadCatalog(hostPath, r, why);
  // Counts gathered before a failure are dropped with `s`.
  out = rc == 1 ? std::move(s) : CatalogSummary{};
  return rc;
}

// The order of these texts must match the reads in ParseResultFile.
std::vector<uint8_t> ResultFileBytes(const BackupResult& r) {
  platform::CArchiveWriter ar;
  ar.WriteText(kResultMagic);
  ar.WriteText(r.jobPath);
  ar.WriteText(r.reportPath);
  ar.WriteText(r.startText);
  ar.WriteText(r.endText);
  ar.WriteText(r.resultText);
  return ar.Bytes();
}

uint32_t WriteResultFile(const std::string& programDirectory, const BackupResult& result, std::string* why) {
  return platform::WriteFileAtomic(WithSlash(programDirectory) + kResultFileName, ResultFileBytes(result), 0600, why);
}

bool ParseResultFile(const uint8_t* data, std::size_t size, BackupResult& out, std::string* why) {
  platform::CArchiveReader ar(data, size);
  BackupResult r;
  if (ar.ReadText() != kResultMagic || !ar.Ok()) {
    SetWhy(why, "not a result file");
    return false;
  }
  r.jobPath = ar.ReadText();
  r.reportPath = ar.ReadText();
  r.startText = ar.ReadText();
  r.endText = ar.ReadText();
  r.resultText = ar.ReadText();
  // One test after the five reads covers them all.
  if (!ar.Ok()) {
    SetWhy(why, ar.Error());
    return false;
  }
  // `out` is touched only on success; after a failure it keeps its old contents, where
  // ParseCatalog would have emptied it.
  out = std::move(r);
  return true;
}

bool ReadResultFile(const std::string& programDirectory, BackupResult& out, std::string* why) {
  std::vector<uint8_t> bytes;
  if (platform::ReadWholeFile(WithSlash(programDirectory) + kResultFileName, bytes, kMaxResultBytes, why) != 0)
    return false;
  return ParseResultFile(bytes.data(), bytes.size(), out, why);
}

}  // namespace tavo32
