// The catalog file and the result file, in the class library's archive
// format (platform/archive.h).
//
// Catalog: "<program directory>Catalog/<base name of the backup file>.CAT":
//   text  "QORBACKUPCATALOGV10"
//   text  the backup file name
//   list  the directory list of the file set (CFileNode objects)
//   list  the file list, only the nodes marked backed up
// Result file: "<program directory>BackupResult.DAT", six texts:
//   "QORBackup02", job file path, report path, start text, end text, result text.
//
// Both replace any earlier file through the atomic replace: a crash leaves
// the old file or the new one, never half of one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavo32/file_node.h"
#include "tavo32/file_set.h"

namespace tavo32 {

class CTavo32Doc;

inline constexpr const char* kCatalogMagic = "QORBACKUPCATALOGV10";
inline constexpr const char* kResultMagic = "QORBackup02";
inline constexpr const char* kResultFileName = "BackupResult.DAT";
// Largest result file read back. A catalog has no such limit: it is read
// as a stream, whatever its size; only each of its texts is held to
// kMaxCatalogText (a path or name is a few hundred bytes, a description a
// line), so that a damaged length cannot make the reader allocate it.
inline constexpr std::size_t kMaxResultBytes = 1u << 20;
inline constexpr std::size_t kMaxCatalogText = 1u << 20;
// The buffer a catalog file is read through.
inline constexpr std::size_t kCatalogBufferBytes = 256u << 10;

// The base name of a backup file name given in the system's form or as a
// host path: without drive, folders and extension.
std::string BackupBaseName(const std::string& backupFileName);
// The catalog folder and the catalog path of a backup file name.
std::string CatalogFolder(const std::string& programDirectory);
std::string CatalogPathFor(const std::string& programDirectory, const std::string& backupFileName);

// The bytes of a catalog: the file list is written without the nodes whose
// backed-up mark is clear (the lists themselves are not changed).
std::vector<uint8_t> CatalogBytes(const std::string& backupFileName, const CFileNodeList& directories,
                                  const CFileNodeList& files);
std::vector<uint8_t> CatalogBytes(const std::string& backupFileName, const CFileNodeList& directories,
                                  const CFileSet& files);

// Writes those bytes to `path` (atomically), piece by piece: a large set's
// catalog is never whole in memory. Returns 0 or the platform's write error.
uint32_t WriteCatalogFile(const std::string& path, const std::string& backupFileName,
                          const CFileNodeList& directories, const CFileSet& files, std::string* why = nullptr);
uint32_t WriteCatalogFile(const std::string& path, const std::string& backupFileName,
                          const CFileNodeList& directories, const CFileNodeList& files, std::string* why = nullptr);

// Writes the catalog of a backup into the catalog folder (created with its
// parents when missing). Returns 0 or the platform's write error, with `why`.
uint32_t WriteCatalog(const std::string& programDirectory, const std::string& backupFileName,
                      const CFileNodeList& directories, const CFileSet& files, std::string* catalogPath = nullptr,
                      std::string* why = nullptr);
uint32_t WriteCatalog(const std::string& programDirectory, const std::string& backupFileName,
                      const CFileNodeList& directories, const CFileNodeList& files, std::string* catalogPath = nullptr,
                      std::string* why = nullptr);

// The catalog of the job document's last backup: its backup file name and
// file set, in the program directory of the settings.
uint32_t WriteCatalog(const CTavo32Doc& doc, std::string* catalogPath = nullptr, std::string* why = nullptr);

// What ReadCatalog loads.
struct CatalogContents {
  std::string backupFileName;
  CFileNodeList directories;
  CFileNodeList files;
};

// A catalog read as a stream: each part handed over as it is read, so that
// neither the file nor a list of its nodes is ever whole in memory. Any
// handler may be empty. What was handed over is only a catalog once the
// reading returns true: a caller keeps nothing of a reading that failed.
enum class CatalogList { kFolders, kFiles };
struct CatalogReading {
  // The backup file name, before anything else.
  std::function<void(const std::string& backupFileName)> name;
  // Before a list's nodes: how many it holds (the folders' list, then the
  // files'). The count is checked against the bytes left, so a caller may
  // reserve room for it.
  std::function<void(CatalogList list, uint32_t count)> counted;
  // Each node of the list, with its children; the handler may take it over.
  std::function<void(CatalogList list, std::unique_ptr<CFileNode>& node)> node;
};

// Reads a catalog from bytes; false (with `why`) when they are not a whole
// catalog.
bool ParseCatalog(const uint8_t* data, std::size_t size, CatalogContents& out, std::string* why = nullptr);
bool ParseCatalog(const uint8_t* data, std::size_t size, const CatalogReading& reading, std::string* why = nullptr);
// 1 when the file at `hostPath` is a catalog (loaded into `out`, or handed
// to `reading` part by part through a fixed buffer), 0 otherwise, with `why`.
int ReadCatalog(const std::string& hostPath, CatalogContents& out, std::string* why = nullptr);
int ReadCatalog(const std::string& hostPath, const CatalogReading& reading, std::string* why = nullptr);
// The same from any source of `size` bytes, read through a buffer of
// `bufferBytes` (ReadCatalog's file is such a source): true when the bytes
// are a whole catalog, false with `why`.
bool ReadCatalogStream(std::size_t size, platform::ArchiveSource source, const CatalogReading& reading,
                       std::string* why = nullptr, std::size_t bufferBytes = kCatalogBufferBytes);

// What a catalog says of its set at a glance.
struct CatalogSummary {
  std::string setName;  // the backup file's name without its extension
  uint32_t files = 0;
  uint32_t folders = 0;
  uint64_t bytes = 0;   // original sizes of the files
  uint16_t discs = 0;   // the highest disc a file lies on
  // The backup type as far as the catalog shows it: the catalog file does
  // not record the type, but a differential or incremental backup takes only
  // files with the archive attribute, so a file without it proves a backup
  // of all selected files (kBackupAll). 0 when it cannot be told (every file
  // had the attribute: any of the three types; or no file).
  uint32_t backupType = 0;
};
CatalogSummary SummarizeCatalog(const CatalogContents& contents);
// The same of a catalog file, read as a stream: 1 when it is a catalog, 0
// (with `why`, and `out` an empty summary) otherwise.
int SummarizeCatalogFile(const std::string& hostPath, CatalogSummary& out, std::string* why = nullptr);

struct BackupResult {
  std::string jobPath;     // empty for an unsaved job
  std::string reportPath;
  std::string startText;
  std::string endText;
  std::string resultText;
};

std::vector<uint8_t> ResultFileBytes(const BackupResult& result);
// Writes "BackupResult.DAT" in the program directory.
uint32_t WriteResultFile(const std::string& programDirectory, const BackupResult& result, std::string* why = nullptr);
// Reads the result file's bytes; false (with `why`) when they are not one.
bool ParseResultFile(const uint8_t* data, std::size_t size, BackupResult& out, std::string* why = nullptr);
bool ReadResultFile(const std::string& programDirectory, BackupResult& out, std::string* why = nullptr);

}  // namespace tavo32
