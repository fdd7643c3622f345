// A backup set loaded for restoring: from the disc (or a copied backup file)
// or from a catalog; the disc media; target paths.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "orvo32/disc_files.h"
#include "pelk32/drive.h"
#include "pelk32/drive_list.h"
#include "pelk32/errors.h"
#include "platform/disc_file.h"
#include "platform/drive_map.h"
#include "platform/host.h"
#include "tavo32/catalog.h"
#include "tavo32/file_node.h"
#include "tavo32/companion.h"
#include "tavo32/restore.h"
#include "tavo32/run_catalog.h"

namespace tavo32 {
namespace {

constexpr uint16_t kMaxBlocksPerRead = 32;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

uint16_t RestoreEntry::FirstDisc() const {
  // A part number beyond the disc number cannot come from a real set: 0
  // (no disc) rather than a disc number wrapped round.
  if (part > disc) return 0;
  if (totalStored != 0 && part > 1) return static_cast<uint8_t>(disc - (part - 1));
  return disc;
}

RestoreEntry EntryOfRecord(const SetFileEntry& f, bool localTimes) {
  RestoreEntry e;
  const RecordHeader& h = f.record.header;
  e.path = f.path;
  e.attributes = f.record.attributes;
  e.write = FileTimeOfPacked(f.record.times.write, localTimes);
  e.creation = FileTimeOfPacked(f.record.times.creation, localTimes);
  e.access = FileTimeOfPacked(f.record.times.access, localTimes);
  e.size = h.originalSize;
  e.disc = h.discNumber;
  e.part = h.partNumber;
  e.stored = h.storedBytes;
  e.totalStored = h.totalStoredBytes;
  e.dataOffset = h.dataOffset;
  e.icon = h.iconIndex;
  return e;
}

RestoreEntry EntryOfNode(const CFileNode& n) {
  RestoreEntry e;
  e.path = n.m_strPath;
  e.attributes = n.m_dwAttributes;
  e.write = n.m_ftWrite;
  e.creation = n.m_ftCreation;
  e.access = n.m_ftAccess;
  e.size = n.GetSize();
  e.disc = n.m_nDisc;
  e.part = n.m_nPart;
  e.stored = n.m_nStored;
  e.totalStored = n.m_nTotalStored;
  e.dataOffset = n.m_nStart;
  e.icon = n.m_nIcon;
  return e;
}

// ---- the disc ----

struct CDiscMedia::Drives {
  pelk32::CDriveList writers, readers;
  pelk32::CDrive* drive = nullptr;
  bool looked = false;
};

CDiscMedia::CDiscMedia(std::string systemPath) : m_strPath(std::move(systemPath)) {}
CDiscMedia::~CDiscMedia() = default;

uint32_t CDiscMedia::OpenBackupFile() {
  m_pFile.reset();
  m_cache.clear();
  m_bDiscChanged = false;
  const bool onCd = m_strPath.size() >= 3 && m_strPath[1] == ':' && m_strPath[2] == '\\' &&
                    platform::IsCdDriveLetter(m_strPath[0]);
  if (!onCd) return platform::OpenFileForReading(m_strPath, m_pFile);
  // Every open mounts the disc now in the drive afresh: the discs of one set
  // can carry identical disc tables (each one filled to the same size), so a
  // mount kept from an earlier disc could be taken for the new one.
  orvo32::CDiscFileProvider provider;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(m_strPath[0])));
  const uint32_t rc = provider.OpenDiscFile(letter, m_strPath.substr(2), m_pFile);
  // The open mounted the disc now in the drive, whose set the caller checks:
  // the block reads of Data Format 2 may go to it.
  if (rc == 0 && m_pDrives && m_pDrives->drive) m_pDrives->drive->AcknowledgeMediumChange();
  return rc;
}

uint32_t CDiscMedia::ReadCompanionPieces(const CompanionBegin& begin, const CompanionPiece& piece) {
  const std::string path = CompanionNameOf(m_strPath);
  std::unique_ptr<platform::IReadableFile> file;
  const bool onCd = path.size() >= 3 && path[1] == ':' && path[2] == '\\' && platform::IsCdDriveLetter(path[0]);
  uint32_t rc;
  if (onCd) {
    orvo32::CDiscFileProvider provider;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    rc = provider.OpenDiscFile(letter, path.substr(2), file);
  } else {
    rc = platform::OpenFileForReading(path, file);
  }
  if (rc != 0 || !file) return kSetErrFileNotFound;
  const uint64_t size = file->Size();
  if (size > kMaxCompanionBytes) return kSetErrReadFile;
  if (!begin(size)) return 0;
  std::vector<uint8_t> buffer(static_cast<std::size_t>(std::min<uint64_t>(size, kCompanionPiece)));
  uint64_t done = 0;
  while (done < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(buffer.size(), size - done));
    std::size_t got = 0;
    if (file->Read(buffer.data(), want, got) != 0 || got == 0) return kSetErrReadFile;
    done += got;
    if (!piece(buffer.data(), got)) return 0;
  }
  return 0;
}

void CDiscMedia::CloseBackupFile() {
  m_pFile.reset();
  m_cache.clear();
}

uint64_t CDiscMedia::BackupFileSize() { return m_pFile ? m_pFile->Size() : 0; }

uint32_t CDiscMedia::Noted(uint32_t code) {
  if (code == pelk32::kErrUnitAttention) m_bDiscChanged = true;
  return code;
}

uint32_t CDiscMedia::ReadAt(uint64_t offset, uint8_t* buffer, std::size_t size) {
  if (m_pFile->Seek(offset) != 0) return kSetErrReadFile;
  std::size_t done = 0;
  while (done < size) {
    std::size_t got = 0;
    const uint32_t rc = m_pFile->Read(buffer + done, size - done, got);
    done += got;
    if (rc != 0) return Noted(rc);
    if (got == 0) return kSetErrReadFile;
  }
  return 0;
}

uint32_t CDiscMedia::ReadBackupFile(uint64_t offset, uint8_t* buffer, std::size_t size) {
  if (!m_pFile) return kSetErrReadFile;
  const uint64_t fileSize = m_pFile->Size();
  if (offset > fileSize || size > fileSize - offset) return kSetErrReadFile;
  if (size >= kReadAhead) return ReadAt(offset, buffer, size);
  // Small reads (catalog records, the data of small files) come from one
  // read-ahead window, so a catalog walk does not reach the disc per record.
  if (m_cache.empty() || offset < m_nCacheAt || offset + size > m_nCacheAt + m_cache.size()) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kReadAhead, fileSize - offset));
    m_cache.resize(n);
    if (uint32_t rc = ReadAt(offset, m_cache.data(), n)) {
      m_cache.clear();
      return rc;
    }
    m_nCacheAt = offset;
  }
  std::memcpy(buffer, m_cache.data() + (offset - m_nCacheAt), size);
  return 0;
}

pelk32::CDrive* CDiscMedia::Drive() {
  if (!m_pDrives) m_pDrives = std::make_unique<Drives>();
  Drives& d = *m_pDrives;
  if (!d.looked) {
    // The drive that holds the disc: among the recorders, then among every
    // CD drive, by the letter of the backup file's path.
    d.looked = true;
    const char letter = m_strPath.size() >= 2 && m_strPath[1] == ':' ? m_strPath[0] : '\0';
    if (letter != '\0') {
      pelk32::BuildCDWriterList(d.writers, true);
      d.drive = pelk32::FindDriveByLetter(d.writers, letter);
      if (d.drive == nullptr) {
        pelk32::BuildCDReaderList(d.readers, true);
        d.drive = pelk32::FindDriveByLetter(d.readers, letter);
      }
      if (d.drive != nullptr) d.drive->SetBlockSize(kDataBlockSize);
    }
  }
  return d.drive;
}

DiscInDrive CDiscMedia::ProbeDisc() {
  const bool onCd = m_strPath.size() >= 3 && m_strPath[1] == ':' && platform::IsCdDriveLetter(m_strPath[0]);
  pelk32::CDrive* drive = onCd ? Drive() : nullptr;
  if (drive == nullptr) return DiscInDrive::kUnknown;
  uint16_t status = 0;
  uint32_t erasable = 0;
  uint32_t rc = drive->GetDiscStatus(status, erasable);
  // A disc put in since the last command reports the change first.
  if (rc == pelk32::kErrUnitAttention) rc = drive->GetDiscStatus(status, erasable);
  if (rc == pelk32::kErrNoMedium) return DiscInDrive::kNone;
  if (rc != 0) return DiscInDrive::kUnknown;
  return status == 1 ? DiscInDrive::kBlank : DiscInDrive::kData;  // 1: empty, 2: incomplete, 3: complete
}

std::string CDiscMedia::BackupFileName() const {
  const std::size_t slash = m_strPath.find_last_of("\\/");
  return slash == std::string::npos ? m_strPath : m_strPath.substr(slash + 1);
}

uint32_t CDiscMedia::ReadBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) {
  pelk32::CDrive* drive = Drive();
  if (drive == nullptr) return kSetErrReadFile;
  Drives& d = *m_pDrives;
  while (count > 0) {
    const uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(count, kMaxBlocksPerRead));
    if (uint32_t rc = d.drive->Read(lba, buffer, n, kDataBlockSize)) return Noted(rc);
    lba += n;
    count -= n;
    buffer += std::size_t{n} * kDataBlockSize;
  }
  return 0;
}

// ---- paths ----

std::pair<std::string, std::string> SplitFirstComponent(const std::string& path) {
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    const std::size_t server = path.find('\\', 2);
    if (server == std::string::npos) return {path, std::string()};
    return {path.substr(0, server), path.substr(server + 1)};
  }
  const std::size_t k = path.find('\\');
  if (k != std::string::npos && k > 0) return {path.substr(0, k), path.substr(k + 1)};
  return {std::string(), path};
}

bool RestoreTargetPath(const RestoreSet& set, const std::string& itemPath, const std::string& alternativeFolder,
                       std::string& target, std::string* why) {
  // The node's path in the tree is the tree's levels followed by the item's
  // path; dropping the levels (and, below another folder, the drive) gives
  // what is appended.
  std::string treePath;
  for (const std::string& level : set.levels) treePath += level + "\\";
  treePath += itemPath;
  const std::size_t drop = set.levels.size() + (alternativeFolder.empty() ? 0 : 1);
  std::string rest = treePath;
  for (std::size_t i = 0; i < drop; ++i) rest = SplitFirstComponent(rest).second;
  if (alternativeFolder.empty()) {
    target = rest;
    return true;
  }
  // Below another folder every component must stay below it. A ":" is an
  // ordinary character of a Linux name (the drive was dropped above), so
  // only ".", ".." and a "/" inside a name can lead elsewhere.
  bool any = false;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    const std::string c = rest.substr(start, end - start);
    if (c == "." || c == ".." || c.find('/') != std::string::npos) {
      if (why) *why = "the path leaves the chosen folder";
      return false;
    }
    if (!c.empty()) any = true;
    start = end + 1;
  }
  if (!any) {
    if (why) *why = "the path names no file below the chosen folder";
    return false;
  }
  target = alternativeFolder + rest;
  return true;
}

// ---- loading ----

uint32_t LoadSetFromDisc(CDiscMedia& media, platform::CHost& host, RestoreSet& out) {
  SetCatalog catalog;
  if (uint32_t rc = OpenSetForBrowsing(media, host, catalog)) return rc;
  media.CloseBackupFile();
  out = RestoreSet{};
  out.identity = media.WantedSet();
  out.sourceKind = kSourceBackupFile;
  out.backupPath = media.Path();
  out.setName = catalog.setName;
  out.description = catalog.description;
  std::string level = catalog.setName.empty() ? std::string("Backup") : catalog.setName;
  std::replace(level.begin(), level.end(), '\\', '_');
  out.levels = {level};
  const bool local = catalog.start.localTimes == 1;
  out.directories.reserve(catalog.directories.size());
  out.files.reserve(catalog.files.size());
  for (const SetDirectoryEntry& d : catalog.directories) {
    RestoreEntry e;
    e.path = d.path;
    e.attributes = d.record.attributes;
    e.write = FileTimeOfPacked(d.record.times.write, local);
    e.creation = FileTimeOfPacked(d.record.times.creation, local);
    e.access = FileTimeOfPacked(d.record.times.access, local);
    e.icon = d.record.header.iconIndex;
    out.directories.push_back(std::move(e));
  }
  for (const SetFileEntry& f : catalog.files) {
    if (f.IsRegistryFile()) continue;  // never shown; restored apart
    out.files.push_back(EntryOfRecord(f, local));
  }
  out.files.shrink_to_fit();
  return 0;
}

int LoadSetFromCatalog(const std::string& catalogHostPath, char driveLetter, RestoreSet& out, std::string* why) {
  // The catalog is read as a stream into a set of its own: neither the file
  // nor its nodes are ever whole in memory, and `out` is only replaced by
  // a catalog that read whole.
  RestoreSet set;
  CCatalogIdentity identity;
  CatalogReading reading;
  reading.name = [&](const std::string& name) {
    // The set's name on the discs: the backup file name without its folders.
    std::string setName = name;
    if (const std::size_t cut = setName.find_last_of("\\/:"); cut != std::string::npos) setName = setName.substr(cut + 1);
    identity.SetName(std::move(setName));
  };
  reading.counted = [&](CatalogList list, uint32_t count) {
    if (list == CatalogList::kFolders) set.directories.reserve(count);
    else set.files.reserve(count);
  };
  reading.node = [&](CatalogList list, std::unique_ptr<CFileNode>& node) {
    identity.Offer(list, *node);
    RestoreEntry e = EntryOfNode(*node);
    if (list == CatalogList::kFolders) {
      set.directories.push_back(std::move(e));
    } else if (!e.IsRegistryFile()) {
      set.files.push_back(std::move(e));
    }
  };
  if (ReadCatalog(catalogHostPath, reading, why) != 1) return 0;
  SetIdentity setIdentity = identity.Identity();
  if (setIdentity.setName.empty()) {
    if (why) *why = "the catalog names no backup file";
    return 0;
  }
  out = RestoreSet{};
  out.sourceKind = kSourceCatalog;
  const std::size_t slash = catalogHostPath.find_last_of('/');
  const std::string catalogName = slash == std::string::npos ? catalogHostPath : catalogHostPath.substr(slash + 1);
  out.identity = std::move(setIdentity);
  const std::string& setName = out.identity.setName;
  out.setName = setName;
  out.levels = {kMyCatalogLevel, catalogName, setName};
  out.backupPath = std::string(1, driveLetter) + ":\\" + setName;
  out.directories = std::move(set.directories);
  out.files = std::move(set.files);
  out.files.shrink_to_fit();
  return 1;
}

std::size_t SelectPaths(RestoreSet& set, const std::vector<std::string>& paths) {
  std::vector<std::string> wanted;
  for (std::string p : paths) {
    while (p.size() > 1 && p.back() == '\\') p.pop_back();
    wanted.push_back(Upper(p));
  }
  auto ticks = [&](const std::string& path) {
    if (wanted.empty()) return true;
    const std::string u = Upper(path);
    return std::any_of(wanted.begin(), wanted.end(), [&](const std::string& w) {
      return u == w || (u.size() > w.size() && u.compare(0, w.size(), w) == 0 &&
                        (u[w.size()] == '\\' || w.back() == '\\' || w.back() == ':'));
    });
  };
  std::size_t n = 0;
  RestoreEntryList::Reader files(set.files);
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    const bool on = ticks(files.At(i).path);
    set.files.Select(i, on);
    n += on ? 1 : 0;
  }
  // Folders are ticked the same way (a folder is restored even when empty).
  for (RestoreEntry& d : set.directories) {
    d.selected = ticks(d.path);
    n += d.selected ? 1 : 0;
  }
  return n;
}

}  // namespace tavo32
