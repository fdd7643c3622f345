// The companion file written beside the backup file on every disc of a set:
// the POSIX metadata of each file part on that disc (mode, owner with names,
// nanosecond times, link target) and checksums of its stored bytes and, on
// the disc that ends the file, of its whole original content. The set itself
// stays byte for byte as it is; readers that know nothing of this file read
// the set as before. The byte layout is docs/formats/companion.md.
//
// A companion file comes from a disc, so it is untrusted: the decoder checks
// every length against the bytes there, the entry count against the size,
// the self-checksum of the whole file, and that it names the set and disc
// whose catalog it sits beside; a file failing any of that is refused whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/posix_metadata.h"
#include "platform/spool_file.h"
#include "tavo32/backup_set.h"
#include "tavo32/path_index.h"
#include "tavo32/record_spool.h"

namespace tavo32 {

// XXH3, 128 bits, in its canonical (big-endian) byte order.
using Checksum128 = std::array<uint8_t, 16>;

// A running XXH3-128 over bytes handed to it piece by piece.
class CContentHash {
 public:
  CContentHash();
  ~CContentHash();
  CContentHash(CContentHash&&) noexcept;
  CContentHash& operator=(CContentHash&&) noexcept;
  void Reset();
  void Update(const void* data, std::size_t size);
  Checksum128 Digest() const;
  static Checksum128 Of(const void* data, std::size_t size);

 private:
  struct State;
  std::unique_ptr<State> m_pState;
};

// "NAME.NBF" -> "NAME.NLX"; a name without an extension gets ".NLX". The
// name may hold a folder part ("R:\Weekly.NBF" -> "R:\Weekly.NLX").
std::string CompanionNameOf(const std::string& backupName);

inline constexpr char kCompanionMagic[4] = {'N', 'L', 'X', 'M'};
inline constexpr uint16_t kCompanionVersion = 1;
inline constexpr uint16_t kCompanionXxh3_128 = 1;
// Largest companion file a reader takes in (a disc holds at most 4 GiB of
// set; its companion stays far below this).
inline constexpr std::size_t kMaxCompanionBytes = 256u << 20;

enum class CompanionKind : uint8_t {
  kFilePart = 1,    // a part of a file of the set on this disc
  kDirectory = 2,   // a folder of the set (listed on every disc)
  kFolderLink = 3,  // a symbolic link to a folder: no stored data in the set
};

enum : uint8_t {
  kCompanionHasContent = 0x01,  // the content checksum is there: this disc ends the file
  kCompanionWasLink = 0x02,     // the selected entry was a symbolic link (linkTarget)
};

struct CompanionEntry {
  CompanionKind kind = CompanionKind::kFilePart;
  uint8_t flags = 0;
  uint8_t partNumber = 1;
  std::string path;  // the set path, as in the catalog ("C:\home\me\a.txt")
  platform::PosixMetadata meta;
  uint64_t storedBytes = 0;   // stored bytes of this part
  uint64_t originalSize = 0;  // the whole file's size
  Checksum128 storedSum{};    // of this part's stored bytes
  Checksum128 contentSum{};   // of the whole original content (kCompanionHasContent)
  bool HasContent() const { return (flags & kCompanionHasContent) != 0; }
  bool WasLink() const { return (flags & kCompanionWasLink) != 0; }
};

struct CompanionFile {
  uint16_t version = kCompanionVersion;
  uint16_t discNumber = 1;
  bool lastDisc = false;
  PackedTime backupTime;
  std::string setName;
  std::vector<CompanionEntry> entries;
};

// The bytes of a companion file. False when a text is too long for its field.
bool EncodeCompanion(const CompanionFile& file, std::vector<uint8_t>& out);
// One entry's bytes, appended to `out`; false (nothing appended) when a
// text is too long for its field.
bool EncodeCompanionEntry(const CompanionEntry& entry, std::vector<uint8_t>& out);
// The bytes of a companion file whose `entryCount` entries are already
// encoded, in `entries` one block after the other (file.entries is not read).
bool EncodeCompanionFile(const CompanionFile& file, std::size_t entryCount,
                         std::initializer_list<const std::vector<uint8_t>*> entries, std::vector<uint8_t>& out);
// The pieces of EncodeCompanionFile, for a writer that builds the file in
// place: the header's size (set name included), the header written over
// that many bytes (false when a field cannot hold its value), and the
// checksum appended after the entries.
std::size_t CompanionHeaderSize(const CompanionFile& file);
bool WriteCompanionHeader(const CompanionFile& file, std::size_t entryCount, uint8_t* out);
void SealCompanion(std::vector<uint8_t>& out);
// Reads a companion file; false with `why` ("the checksum of the companion
// file does not match", ...) when it does not hold together.
bool DecodeCompanion(const uint8_t* data, std::size_t size, CompanionFile& out, std::string* why = nullptr);

// Checks a companion file handed over in pieces of any size, with the
// checks and the refusals of DecodeCompanion (which reads through it too):
// the size bounds and the magic refuse at once; every other fault is
// named only once the file's own checksum matched, as for a file read whole.
class CCompanionScanner {
 public:
  // Each entry as it is checked: the entry, its bytes, its length, where it
  // starts in the file and the file's entry count. Entries are handed over
  // before the checksum is known: a file refused at its end refuses them.
  using OnEntry = std::function<void(const CompanionEntry&, const uint8_t*, std::size_t, std::size_t, std::size_t)>;
  // `size`: the whole file's size, known before its bytes.
  explicit CCompanionScanner(uint64_t size);
  void SetOnEntry(OnEntry onEntry) { m_onEntry = std::move(onEntry); }
  // The next bytes of the file. False once the file is refused whatever
  // follows (the rest need not be read).
  bool Feed(const uint8_t* data, std::size_t size);
  // After the last piece: true with the header in `head` (entries empty)
  // when the file holds together, else false with `why`.
  bool Finish(CompanionFile& head, std::string* why);

 private:
  enum class State { kHeader, kEntries, kTail, kFailed };
  void Parse(const uint8_t* data, std::size_t size);
  bool HeaderRead();
  void Defer(const char* why);

  uint64_t m_nSize;
  std::size_t m_nBody = 0;  // the bytes before the checksum
  uint64_t m_nFed = 0;
  CContentHash m_sum;
  std::vector<uint8_t> m_trailer;
  std::vector<uint8_t> m_head;   // the magic, while it is gathered
  std::vector<uint8_t> m_carry;  // the header or an entry cut by a piece's end
  State m_state = State::kHeader;
  std::string m_final;     // a refusal known at once
  std::string m_deferred;  // the first fault, named when the checksum matched
  CompanionFile m_file;
  std::size_t m_nHeaderWant = 28, m_nHeaderFixed = 0, m_nNameLength = 0;
  std::size_t m_nCount = 0, m_nEntry = 0, m_nAt = 0;
  CompanionEntry m_entry;
  OnEntry m_onEntry;
};

// The entry at `p` of a companion file the scanner accepted, and its path.
void DecodeCheckedCompanionEntry(const uint8_t* p, CompanionEntry& out);
std::string_view CheckedCompanionEntryPath(const uint8_t* p);

// Builds the companion files of a set while the set writer lays it over
// discs: the writer reports each file's start, stored chunks and end, and
// asks for this disc's bytes when it finishes a disc.
class CCompanionWriter {
 public:
  // `storedIsContent`: compression level 1, the stored bytes are the file.
  CCompanionWriter(std::string setName, PackedTime backupTime, bool storedIsContent);

  // Folders and folder links, listed on every disc.
  void AddDirectory(const std::string& path, const platform::PosixMetadata& meta);
  void AddFolderLink(const std::string& path, const platform::PosixMetadata& meta);

  void BeginFile(const std::string& path, const platform::PosixMetadata& meta, uint64_t originalSize);
  void AddStored(const uint8_t* data, std::size_t size);
  // The original bytes of a compressed file as they are read.
  void AddContent(const uint8_t* data, std::size_t size);
  // A content checksum made elsewhere (a file compressed ahead by a worker).
  void SetContent(const Checksum128& sum);
  // `listed`: the catalogs list the file (complete, or begun on an earlier
  // disc); `complete`: every byte of it is in the set.
  void EndFile(bool listed, bool complete);
  // The folder of the temporary file this disc's file parts are kept in
  // (empty: the system's temporary folder). Before the first file.
  void SpoolIn(std::string folder) { m_strSpoolFolder = std::move(folder); }
  // This disc's companion bytes: its file parts (with the file in progress),
  // folders and folder links, handed to `sink` in order, piece by piece
  // (a sink that returns false stops it). Afterwards the next disc starts
  // empty and the file in progress goes on with its next part.
  enum class Finish {
    kOk,
    kRefused,      // a text too long for its field: nothing was handed over
    kSpoolFailed,  // the file parts could not be kept or read back
    kStopped,      // the sink refused a piece
  };
  using Sink = std::function<bool(const uint8_t*, std::size_t)>;
  Finish FinishDisc(uint16_t discNumber, bool lastDisc, const Sink& sink);
  // The same, the bytes gathered in `out` (false unless kOk).
  bool FinishDisc(uint16_t discNumber, bool lastDisc, std::vector<uint8_t>& out);
  // Bytes this disc's companion will take, the file in progress included.
  uint64_t ReserveBytes() const;

 private:
  static uint64_t EntryBytes(const CompanionEntry& e);
  CompanionEntry PartEntry() const;
  // Appends the entry's bytes to a list; a text too long for its field
  // marks the list as failed.
  static void Append(const CompanionEntry& e, std::vector<uint8_t>& bytes, std::size_t& count, bool& failed);

  std::string m_strSetName;
  PackedTime m_backupTime;
  bool m_bStoredIsContent;
  CompanionFile Head(uint16_t discNumber, bool lastDisc) const;

  // The entries are kept as their bytes: folders and folder links (every
  // disc) in memory, this disc's file parts in a temporary file, so that a
  // large set's files cost no memory.
  std::vector<uint8_t> m_fixed;
  platform::CSpoolFile m_disc;
  bool m_bSpoolOpened = false;
  std::string m_strSpoolFolder;
  std::vector<uint8_t> m_entry;  // the entry being encoded
  std::size_t m_nFixedCount = 0, m_nDiscCount = 0;
  bool m_bFixedFailed = false, m_bDiscFailed = false;
  uint64_t m_nFixedBytes = 0, m_nDiscBytes = 0;
  bool m_bInFile = false;
  CompanionEntry m_current;
  CContentHash m_part, m_content;
  bool m_bContentGiven = false;
  Checksum128 m_given{};
};

class IBackupMedia;
struct SetCatalog;

// The companion file of the disc in hand, read beside its backup file and
// checked against that disc's catalog. It is read in pieces and checked as
// it streams; its entries' bytes (checked once) go to an unnamed spool
// (record_spool.h) and are read out one at a time when asked for, so that a
// disc of many files costs a few bytes an entry in memory (where each entry
// starts and the path index). Where no spool can be made the bytes stay in
// memory. Entry and Find may be called from several threads at once.
struct DiscCompanion {
  enum class State { kAbsent, kRefused, kPresent };
  State state = State::kAbsent;
  std::string why;  // kRefused: the reason
  CompanionFile file;  // the header; file.entries stays empty
  std::vector<std::size_t> folderLinks;  // the entries of kind kFolderLink
  std::size_t Count() const { return m_pEntries ? m_pEntries->Count() : 0; }
  // Entry i; an entry whose bytes cannot be read back from the spool comes
  // back empty (no path).
  CompanionEntry Entry(std::size_t i) const;
  // The entry of a set path (file parts; folders and folder links by path
  // too); none also when its bytes cannot be read back.
  std::optional<CompanionEntry> Find(const std::string& path) const;
  // True when the entries are kept in a spool file rather than in memory.
  bool Spooled() const { return m_pEntries && m_pEntries->OnDisk(); }

 private:
  friend DiscCompanion LoadDiscCompanion(IBackupMedia& media, const SetCatalog& catalog,
                                         const std::string& spoolFolder);
  std::string_view PathOf(std::size_t i) const;
  std::shared_ptr<const CRecordSpool> m_pEntries;  // each entry's bytes as in the file
  std::shared_ptr<const CPathIndex> m_pIndex;
};

// Reads and checks the companion of the disc whose catalog is `catalog`.
// Its entries are spooled in `spoolFolder` (empty: the system's temporary
// folder).
DiscCompanion LoadDiscCompanion(IBackupMedia& media, const SetCatalog& catalog, const std::string& spoolFolder = {});

}  // namespace tavo32
