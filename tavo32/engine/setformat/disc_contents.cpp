// What each session of a disc file holds: every session's tree is read as
// the disc reader reads the last one, its files counted, and each backup
// file written in it read through the set reader for the set it carries.
#include "tavo32/disc_contents.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "orvo32/doc.h"
#include "orvo32/errors.h"
#include "orvo32/filenode.h"
#include "orvo32/sector_source.h"
#include "pelk32/errors.h"
#include "tavo32/backup_set_reader.h"

namespace tavo32 {
namespace {

constexpr uint32_t kBlock = 2048;
constexpr uint32_t kVolumeDescriptorBlock = 16;  // of a session's first track
constexpr std::size_t kRootRecord = 156;         // in the primary volume descriptor
constexpr std::size_t kUnitSize = 26;            // in a directory record: the file unit size

// A disc file's blocks as the disc reader's sector source.
class CChangerSource final : public orvo32::ISectorSource {
 public:
  CChangerSource(platform::CChangerDiscBlocks& blocks, uint32_t sessionStart)
      : m_blocks(blocks), m_nStart(sessionStart) {}
  orvo32::ErrorCode ReadBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) override {
    if (uint64_t{lba} + count > GetBlockCount()) return orvo32::kErrIllegalRequest;
    return m_blocks.Read(static_cast<int32_t>(lba), count, buffer) ? orvo32::kOk : orvo32::kErrIllegalRequest;
  }
  orvo32::ErrorCode GetLastSessionStart(uint32_t& lba) override {
    lba = m_nStart;
    return orvo32::kOk;
  }
  uint32_t GetBlockCount() const override { return static_cast<uint32_t>(std::max(0, m_blocks.Capacity())); }

 private:
  platform::CChangerDiscBlocks& m_blocks;
  uint32_t m_nStart;
};

// One file of a mounted session as the set reader's media.
class CSessionFileMedia final : public IBackupMedia {
 public:
  CSessionFileMedia(orvo32::CORVO32Doc& doc, orvo32::ISectorSource& source, orvo32::CFileNode& node)
      : m_doc(doc), m_source(source), m_node(node) {}
  uint32_t OpenBackupFile() override { return 0; }
  void CloseBackupFile() override {}
  uint64_t BackupFileSize() override { return m_node.GetFileSize(); }
  uint32_t ReadBackupFile(uint64_t offset, uint8_t* buffer, std::size_t size) override {
    if (offset > m_node.GetFileSize() || size > m_node.GetFileSize() - offset) return kSetErrReadFile;
    orvo32::ErrorCode err = orvo32::kOk;
    m_doc.SeekFile(&m_node, static_cast<int64_t>(offset), 0, &err);
    if (err != orvo32::kOk) return err;
    for (std::size_t done = 0; done < size;) {
      const uint32_t want = static_cast<uint32_t>(std::min<std::size_t>(size - done, 1u << 20));
      const uint32_t got = m_doc.ReadFile(&m_node, buffer + done, want, &err);
      if (err != orvo32::kOk) return err;
      if (got == 0) return kSetErrReadFile;
      done += got;
    }
    return 0;
  }
  uint32_t ReadBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) override {
    return m_source.ReadBlocks(lba, count, buffer);
  }

 private:
  orvo32::CORVO32Doc& m_doc;
  orvo32::ISectorSource& m_source;
  orvo32::CFileNode& m_node;
};

std::string CodeText(uint32_t code) {
  std::string message;
  pelk32::GetErrorMessage(code, message);
  return message + " (code " + std::to_string(code) + ")";
}

bool IsBackupFileName(const std::string& name) {
  if (name.size() < 5) return false;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext == ".NBF";
}

// The blocks [start, end) of each session: from its first track to its
// lead-out (closed) or to the disc's capacity (the open last session).
struct SessionRange {
  uint8_t number = 0;
  bool closed = false;
  bool blank = true;  // no block of it written
  uint32_t start = 0, end = 0;
};

std::vector<SessionRange> Ranges(const platform::ChangerDisc& disc) {
  std::vector<SessionRange> out;
  for (const platform::ChangerSession& s : disc.sessions) {
    SessionRange r;
    r.number = s.number;
    r.closed = s.closed;
    bool first = true;
    for (const platform::ChangerTrack& t : disc.tracks) {
      if (t.session != s.number) continue;
      if (first) r.start = static_cast<uint32_t>(std::max(0, t.start));
      first = false;
      if (t.closed || t.lastUsedBlock >= t.start) r.blank = false;
    }
    r.end = s.closed ? static_cast<uint32_t>(std::max(0, s.leadOutStart)) : static_cast<uint32_t>(std::max(0, disc.capacity));
    out.push_back(r);
  }
  return out;
}

// Counts the files of a session's tree and reads the backup files whose
// data the session holds.
void Walk(orvo32::CORVO32Doc& doc, orvo32::ISectorSource& source, const SessionRange& range, SessionContents& out) {
  std::vector<orvo32::CFileNode*> pending{doc.GetRootNodePtr()};
  while (!pending.empty()) {
    orvo32::CFileNode* dir = pending.back();
    pending.pop_back();
    for (orvo32::CFileNode* c : dir->m_Children) {
      if (c->IsDirNode()) {
        pending.push_back(c);
        continue;
      }
      ++out.files;
      out.bytes += c->GetFileSize();
      const bool here = c->GetFileSize() > 0 && c->m_nLBA >= range.start && c->m_nLBA < range.end;
      if (!here) continue;
      ++out.newFiles;
      out.newBytes += c->GetFileSize();
      if (!dir->IsRootDirNode() || !IsBackupFileName(c->m_szLongName)) continue;
      CSessionFileMedia media(doc, source, *c);
      SetCatalog catalog;
      if (ReadSetCatalog(media, catalog, CatalogForm::kHead) != CatalogFault::kNone) continue;
      SessionSet set;
      set.backupFile = c->m_szLongName;
      set.setName = catalog.setName;
      set.description = catalog.description;
      set.disc = catalog.end.discNumber;
      set.lastDisc = catalog.end.lastDisc == 1;
      set.dataFormat = catalog.end.linkMode == 1 ? 2 : 1;
      set.files = static_cast<uint32_t>(catalog.ShownFileCount());
      out.sets.push_back(std::move(set));
    }
  }
  std::sort(out.sets.begin(), out.sets.end(),
            [](const SessionSet& a, const SessionSet& b) { return a.backupFile < b.backupFile; });
}

SessionContents Describe(platform::CChangerDiscBlocks& blocks, const SessionRange& range) {
  SessionContents out;
  out.session = range.number;
  if (range.blank) {
    out.problem = "blank";
    return out;
  }
  CChangerSource source(blocks, range.start);
  std::vector<uint8_t> pvd(kBlock);
  if (source.ReadBlocks(range.start + kVolumeDescriptorBlock, 1, pvd.data()) != orvo32::kOk) {
    out.problem = "no file system";
    return out;
  }
  orvo32::CORVO32Doc doc;
  // The reader takes sessions of its own packet limit: the session's.
  doc.m_nPacketLimit = pvd[kRootRecord + kUnitSize];
  if (const orvo32::ErrorCode rc = doc.MountSession(&source, range.start)) {
    out.problem = rc == orvo32::kErrInvalidPvd ? "no file system" : "unreadable: " + CodeText(rc);
    return out;
  }
  out.readable = true;
  Walk(doc, source, range, out);
  return out;
}

}  // namespace

std::vector<SessionContents> DescribeSessions(const platform::CEmulatedChanger& changer, const std::string& file,
                                              const platform::ChangerDisc& disc, std::string& error) {
  std::unique_ptr<platform::CChangerDiscBlocks> blocks = changer.OpenBlocks(file, error);
  if (!blocks) return {};
  std::vector<SessionContents> out;
  try {
    for (const SessionRange& r : Ranges(disc)) out.push_back(Describe(*blocks, r));
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return {};
  }
  return out;
}

}  // namespace tavo32
