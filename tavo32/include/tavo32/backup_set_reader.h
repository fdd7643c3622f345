// The readers of a backup set, shared by browsing, restore, compare and
// verify: reading one disc's catalog, opening a set for browsing with its
// questions, finding a file's stored data, going on to the next disc, and the
// Data Format 2 data-area reader with its link map.
//
// Everything read from a disc is untrusted: every length, count and position
// is checked against the backup file's size before it is used, record walks
// only move forward, and a catalog that does not hold together is reported as
// "Invalid Backup File." or as a read error, never followed off its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tavo32/backup_set.h"
#include "tavo32/backup_set_writer.h"
#include "tavo32/disc_refusal.h"
#include "tavo32/path_index.h"
#include "tavo32/set_identity.h"

namespace platform {
class CHost;
}

namespace tavo32 {

inline constexpr std::size_t kDataBlockSize = 2048;
inline constexpr std::size_t kDataAreaBufferSize = 65536;
inline constexpr int kDataAreaReadTries = 3;

// The disc in the drive, as the readers see it.
class IBackupMedia {
 public:
  virtual ~IBackupMedia() = default;
  // Opens the backup file (by the same path every time) on the disc now in
  // the drive; 0 or an error code.
  virtual uint32_t OpenBackupFile() = 0;
  virtual void CloseBackupFile() = 0;
  // The size of the open backup file.
  virtual uint64_t BackupFileSize() = 0;
  // Reads exactly `size` bytes at `offset` of the open backup file; an error
  // code when fewer are there.
  virtual uint32_t ReadBackupFile(uint64_t offset, uint8_t* buffer, std::size_t size) = 0;
  // Reads `count` 2048-byte blocks from disc address `lba` (the drive's
  // block read); 0 = success.
  virtual uint32_t ReadBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) = 0;
  // Reads the companion file beside the backup file on the disc in the drive
  // (companion.h) whole; kSetErrFileNotFound when there is none.
  virtual uint32_t ReadCompanionFile(std::vector<uint8_t>& out) { return kSetErrFileNotFound; }
  // Reads the same file piece by piece, so that no more than a piece of it
  // is in memory at once: `begin` gets the file's size before any byte,
  // `piece` each piece in order; either returning false ends the read early
  // (0 is returned then). kSetErrFileNotFound when there is none, another
  // code when it cannot be read. Without an override, the whole file read
  // by ReadCompanionFile is handed over as one piece.
  using CompanionBegin = std::function<bool(uint64_t size)>;
  using CompanionPiece = std::function<bool(const uint8_t* data, std::size_t size)>;
  virtual uint32_t ReadCompanionPieces(const CompanionBegin& begin, const CompanionPiece& piece);
  // A read since the backup file was last opened met the drive's medium
  // change (unit attention): the disc in the drive may not be the one the
  // file was opened on, and a run reading it stops.
  virtual bool DiscChanged() const { return false; }
  // What the drive says of the disc in it, for the reason a disc whose
  // backup file does not open is refused; and the backup file's name.
  virtual DiscInDrive ProbeDisc() { return DiscInDrive::kUnknown; }
  virtual std::string BackupFileName() const { return {}; }

  // The set the readers want from the discs offered in this drive; a disc
  // of another set is the wrong disc (see AcceptDisc).
  SetIdentity& WantedSet() { return m_wantedSet; }

 private:
  SetIdentity m_wantedSet;
};

// Why a catalog could not be read.
enum class CatalogFault {
  kNone,
  kReadError,      // the media failed a read
  kNoEndRecord,    // the last 142 bytes are not a set end record
  kNoStartRecord,  // no set start record (or a wrong set marker) at SetOffset
  kInvalid,        // a length, position or record that does not hold together
};

struct SetDirectoryEntry {
  DirectoryRecord record;
  std::string path;  // as stored: no trailing backslash
};

struct SetFileEntry {
  FileRecord record;
  std::string path;
  bool IsRegistryFile() const { return record.header.iconIndex == kRegistryIconIndex; }
};

class CRecordSpool;

// How much of a catalog a read keeps. Every form checks the whole record
// walk as it reads it, so that a disc is taken or refused alike whichever
// form is read.
enum class CatalogForm {
  kFull,     // every record in memory (`directories`, `files`)
  kCompact,  // the file records kept in a spool, `files` left empty (FileCount, FileAt, LookUpFile)
  kHead,     // no folder or file records: the end and start records, the names, the data area
};

// One disc's catalog as read.
struct SetCatalog {
  SetEndRecord end;
  SetStartRecord start;
  std::string setName;
  std::string description;
  std::vector<SetDirectoryEntry> directories;
  std::vector<SetFileEntry> files;  // registry files included
  bool hasDataArea = false;
  DataAreaRecord dataArea;
  std::vector<uint32_t> linkWords;  // (first, last) pairs
  // Files that a tree of the set shows (registry files left out); for the
  // compact and head forms, as counted while the records were read.
  std::size_t ShownFileCount() const;
  // The first file record whose path equals `path` byte for byte, or null.
  // The first call indexes the records, so that a run looking up every file
  // of a large set does not walk the catalog once per file.
  const SetFileEntry* FindFile(const std::string& path) const;

  // The file records of either form: how many, record i, and the first
  // record of a path (byte for byte). The compact form reads them back from
  // its spool (nothing comes back when its bytes cannot be read there); its
  // look-ups may come from several threads at once.
  bool Compact() const { return m_pRecords != nullptr; }
  std::size_t FileCount() const;
  std::optional<SetFileEntry> FileAt(std::size_t i) const;
  std::optional<SetFileEntry> LookUpFile(const std::string& path) const;

 private:
  friend CatalogFault ReadSetCatalog(IBackupMedia&, SetCatalog&, CatalogForm, const std::function<bool()>&, bool*,
                                     const std::string&);
  mutable CPathIndex m_index;
  CatalogForm m_form = CatalogForm::kFull;
  std::size_t m_nShown = 0;  // the compact and head forms' shown files
  // The compact form: each file record's bytes as read (its fixed part,
  // then its path up to the first NUL), and their index.
  std::shared_ptr<const CRecordSpool> m_pRecords;
  // The compact form's path index, built by the first look-up (a walk over
  // the records needs none).
  struct RecordIndex;
  std::shared_ptr<RecordIndex> m_pRecordIndex;
};

// Reads the catalog of the open backup file. `cancelled`, when given, is
// asked before every file record; a cancel ends the walk early (the entries
// read so far are kept) and sets `*wasCancelled`.
CatalogFault ReadSetCatalog(IBackupMedia& media, SetCatalog& out, const std::function<bool()>& cancelled = {},
                            bool* wasCancelled = nullptr);
// The same in the form asked for; the compact form's spool is made in
// `spoolFolder` (empty: the system's temporary folder; where none can be
// made the records stay in memory). A spool that fails while it is written
// is a read error.
CatalogFault ReadSetCatalog(IBackupMedia& media, SetCatalog& out, CatalogForm form,
                            const std::function<bool()>& cancelled = {}, bool* wasCancelled = nullptr,
                            const std::string& spoolFolder = {});

// The data-area link map: logical block b of the stream lies at disc address
// MapAddress(start + b). Each (first, last) pair is an address range that the
// recorder skipped while writing; data meant for an address at or after
// `first` landed (last - first + 1) blocks later. Returns false when the
// address would leave 32 bits.
bool MapLinkedAddress(uint64_t address, const std::vector<uint32_t>& linkWords, uint32_t& mapped);

// Reads the logical stream of a disc's data area (Data Format 2) through a
// 64 KiB buffer; each refill is tried 3 times.
class CDataAreaReader {
 public:
  CDataAreaReader(IBackupMedia& media, uint32_t startLba, uint32_t size, std::vector<uint32_t> linkWords);
  // Sets the stream position; false (position unchanged) beyond the end.
  bool Seek(uint64_t position);
  bool SeekRelative(int64_t delta);
  uint64_t Position() const { return m_nPosition; }
  uint64_t Size() const { return m_nSize; }
  // Copies up to `size` bytes from the position into `buffer`; `got` is 0
  // at the end of the stream. Returns 0 or the block read's error.
  uint32_t Read(uint8_t* buffer, std::size_t size, std::size_t& got);

 private:
  uint32_t Refill();
  uint32_t ReadSpan(uint64_t fromBlock, uint64_t blocks, uint8_t* out);

  IBackupMedia& m_media;
  uint32_t m_nStartLba;
  uint64_t m_nSize;
  std::vector<uint32_t> m_links;
  uint64_t m_nPosition = 0;
  std::vector<uint8_t> m_buffer;
  uint64_t m_nBufferStart = 0;  // stream position of m_buffer[0]
  std::size_t m_nBufferUsed = 0;
};

// Opening a set for browsing, with the questions of the disc in hand: a disc
// that is not the set's last asks whether to go on, and No asks for the last
// disc until one is inserted or the person cancels. Messages go to `host`.
// Returns 0 with the catalog; kSetErrCancelled when the open was abandoned;
// kSetErrReadFile after "Invalid Backup File." or the partial-data message;
// or the media's open error.
uint32_t OpenSetForBrowsing(IBackupMedia& media, platform::CHost& host, SetCatalog& out,
                            const std::function<bool()>& cancelled = {});

// The stored data of one file's part on the disc in hand.
struct FilePart {
  SetFileEntry entry;
  SetEndRecord end;
  uint16_t discNumber = 0;
};

// Finds the file record whose path equals `path` byte for byte on the disc
// in hand (its backup file open). Returns 0, kSetErrFileNotFound when no
// file record carries it, or kSetErrReadFile when the catalog is unreadable.
uint32_t FindFilePart(IBackupMedia& media, const std::string& path, FilePart& out, SetCatalog* catalog = nullptr);

// Reads one file's stored bytes from the disc in hand on, going on to the
// next discs (with the label prompts) while bytes are still expected.
class CSetFileReader {
 public:
  CSetFileReader(IBackupMedia& media, platform::CHost& host) : m_media(media), m_host(host) {}
  CSetFileReader(const CSetFileReader&) = delete;
  CSetFileReader& operator=(const CSetFileReader&) = delete;
  // Finds `path` on the disc in hand and positions at its data. `total` is
  // the file's stored bytes over all its parts (0: this part is the whole).
  uint32_t Open(const std::string& path, uint64_t total = 0);
  // The same with the catalog of the disc in hand already read (a run that
  // reads many files of one disc reads its catalog once); `catalog` must
  // outlive the reads of this disc.
  uint32_t Open(const SetCatalog& catalog, const std::string& path, uint64_t total = 0);
  // Copies up to `size` bytes into `buffer`; `got` 0 at the end of the
  // file's data. kSetErrCancelled when a disc prompt was cancelled.
  uint32_t Read(uint8_t* buffer, std::size_t size, std::size_t& got);
  uint64_t Remaining() const { return m_nExpected; }
  uint16_t DiscNumber() const { return m_nDisc; }
  // The catalog of the disc the reader went on to, read and accepted there
  // for DiscNumber(); null while the reader is on the disc it was opened on,
  // or when going on to the last disc asked for did not end with that disc.
  const SetCatalog* LaterDiscCatalog() const { return m_bLaterDisc ? &m_owned : nullptr; }

 private:
  uint32_t NextDisc();
  uint32_t Position(const FilePart& part);

  IBackupMedia& m_media;
  platform::CHost& m_host;
  std::string m_strPath;
  SetCatalog m_owned;                       // the catalog of a disc this reader read itself
  const SetCatalog* m_pCatalog = &m_owned;  // the catalog of the disc being read
  std::unique_ptr<CDataAreaReader> m_pArea;
  uint64_t m_nFilePos = 0;     // Data Format 1: next byte in the backup file
  uint64_t m_nPartLeft = 0;    // bytes of this disc's part not read yet
  uint64_t m_nExpected = 0;    // bytes of the file not read yet
  uint8_t m_nDisc = 0;         // kept in a byte: 255 goes on to 0
  bool m_bOpen = false;
  bool m_bLaterDisc = false;   // m_owned is the accepted catalog of disc m_nDisc, a later one
};

// The wrong-disc error: the disc offered holds another set of that name
// and nobody gave the right one.
inline constexpr uint32_t kSetErrWrongSet = kSetErrOpenFile;

// True when `catalog` (read from the disc in the drive) belongs to the set
// the media wants; the first disc accepted fixes what was not known of it.
bool AcceptDisc(IBackupMedia& media, const SetCatalog& catalog);
// Makes `wanted` the set the media's readers want (an identity that names
// nothing leaves the media as it is).
void WantSet(IBackupMedia& media, const SetIdentity& wanted);

// "Please insert the media with label "0002". " and the checks of the disc
// inserted: asks until the backup file opens and its end record carries
// `discNumber` and the disc holds the wanted set (a disc of another set is
// refused with the wrong-disc message and asked for again). Returns 0 with
// the catalog of that disc, kSetErrCancelled, or kSetErrWrongSet (shown)
// when the prompts ended after a disc of another set.
// `wrongSetInDrive`: the disc in the drive was already found to hold
// another set (the first request says so); `refusal`: why the disc in the
// drive is not the one (the first request's DiscPrompt::refusal). Every
// later request carries the reason the disc offered was refused.
// `form`: how much of the accepted disc's catalog `out` keeps.
uint32_t AskForDisc(IBackupMedia& media, platform::CHost& host, uint16_t discNumber, SetCatalog& out,
                    bool wrongSetInDrive = false, std::string refusal = {}, CatalogForm form = CatalogForm::kFull);

}  // namespace tavo32
