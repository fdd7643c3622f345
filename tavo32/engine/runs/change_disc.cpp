// The backup run's discs: the data and catalog of the disc being written,
// finishing a full disc, and asking for the next blank one.
#include <cstdio>

#include "backup_run_impl.h"
#include "orvo32/drive_source.h"
#include "pelk32/errors.h"
#include "tavo32/disc_refusal.h"

namespace tavo32 {
namespace {

constexpr const char* kSameNameText =
    "A file with the same backup file name already exists.  Please change to another media.";

std::string DiscLabel(const std::string& title, uint16_t disc) { return BackupDiscLabel(title, disc); }

}  // namespace

std::string BackupDiscLabel(const std::string& title, uint16_t disc) {
  char number[8];
  std::snprintf(number, sizeof number, "%04u", static_cast<unsigned>(disc));
  return title + " - " + number;
}

uint32_t CSessionTarget::AppendLinks(const tesk32::LINK_BLOCK_INFO* links) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < kLinkEntries; ++i) {
    if (!links[i].linked) continue;
    m_links.push_back(links[i].firstLba);
    m_links.push_back(links[i].lastLba);
    ++n;
  }
  return n;
}

uint32_t CSessionTarget::OpenFirstDisc() {
  m_links.clear();
  if (m_run.m_bDataFormat2) return m_run.m_iso.VP_Open(m_nAreaStart);
  std::string name = m_run.m_strBackupName;
  if (uint32_t rc = m_run.m_iso.VP_CreateFile(name, orvo32::FileCreateOptions{.allowRename = true})) return rc;
  m_run.m_strBackupName = name;
  return 0;
}

uint32_t CSessionTarget::WriteData(const uint8_t* data, std::size_t size) {
  uint32_t accepted = 0;
  const auto length = static_cast<uint32_t>(size);
  if (!m_run.m_bDataFormat2) {
    if (uint32_t rc = m_run.m_iso.VP_WriteFile(data, length, accepted)) return rc;
    return accepted == length ? 0u : static_cast<uint32_t>(pelk32::kErrWriteFile);
  }
  tesk32::LINK_BLOCK_INFO links[kLinkEntries];
  const uint32_t rc = m_run.m_iso.VP_Write(data, length, accepted, links, kLinkEntries);
  AppendLinks(links);
  if (rc != 0) return rc;
  return accepted == length ? 0u : static_cast<uint32_t>(pelk32::kErrWriteFile);
}

uint32_t CSessionTarget::BeginCatalog(uint64_t& position, DataAreaInfo& area) {
  if (!m_run.m_bDataFormat2) {
    // The catalog follows the data in the same file.
    position = m_run.m_iso.VP_GetCurrentFileSize();
    return 0;
  }
  area.size = m_run.m_iso.VP_GetCurrentSize();
  tesk32::LINK_BLOCK_INFO links[kLinkEntries];
  const uint32_t rc = m_run.m_iso.VP_Close(links, kLinkEntries);
  AppendLinks(links);
  if (rc != 0) return rc;
  area.startLba = m_nAreaStart;
  area.linkWords = m_links;
  std::string name = m_run.m_strBackupName;
  const orvo32::FileCreateOptions inNewTrack{.allowRename = true, .newTrack = true};
  if (uint32_t created = m_run.m_iso.VP_CreateFile(name, inNewTrack)) return created;
  // A disc holding a file of that name gets the catalog under a new one.
  m_run.m_strBackupName = name;
  position = 0;
  return 0;
}

uint32_t CSessionTarget::WriteCatalog(const uint8_t* data, std::size_t size) {
  uint32_t accepted = 0;
  const auto length = static_cast<uint32_t>(size);
  if (uint32_t rc = m_run.m_iso.VP_WriteFile(data, length, accepted)) return rc;
  return accepted == length ? 0u : static_cast<uint32_t>(pelk32::kErrWriteFile);
}

uint32_t CSessionTarget::BeginCompanion() {
  // The companion follows the backup file (or the catalog file) in the same
  // session, under the backup file's name with its own extension.
  m_bCompanionOpen = false;
  if (uint32_t rc = m_run.m_iso.VP_CloseFile()) return rc;
  std::string name = CompanionNameOf(m_run.m_strBackupName);
  const uint32_t created = m_run.m_iso.VP_CreateFile(name);
  if (created == pelk32::kErrFileExists) {
    // An earlier session holds one of that name: the set goes on without.
    m_run.m_bCompanionClash = true;
    return 0;
  }
  if (created != 0) return created;
  m_bCompanionOpen = true;
  return 0;
}

uint32_t CSessionTarget::WriteCompanion(const uint8_t* data, std::size_t size) {
  if (!m_bCompanionOpen) return 0;
  uint32_t accepted = 0;
  const auto length = static_cast<uint32_t>(size);
  if (uint32_t rc = m_run.m_iso.VP_WriteFile(data, length, accepted)) return rc;
  return accepted == length ? 0u : static_cast<uint32_t>(pelk32::kErrWriteFile);
}

uint32_t CSessionTarget::EndDisc(bool lastDisc) {
  const uint32_t closeFile = m_run.m_iso.VP_CloseFile();
  uint32_t closeSession;
  if (lastDisc) {
    // Verify reads the last disc at once: it stays in the recorder.
    const bool verify = m_run.m_doc.m_bVerify != 0;
    closeSession = m_run.m_iso.CloseSession({.eject = !verify, .reload = !verify, .writeFileSystem = true});
  } else {
    std::string text = "Completing backup disc #%1.  Please wait...";
    text.replace(text.find("%1"), 2, std::to_string(m_run.m_nDiscCounter));
    m_run.ShowLine(kLineFiles, text);
    closeSession = m_run.m_iso.CloseSession({.eject = true, .writeFileSystem = true});
    m_run.ShowCounts(true);
  }
  m_links.clear();
  return closeFile != 0 ? closeFile : closeSession;
}

uint32_t CSessionTarget::NextDisc(uint16_t, uint32_t& capacity) { return OpenNextDisc(capacity); }

bool CSessionTarget::DiscHoldsBackupFile() {
  orvo32::CDriveSectorSource source(m_run.m_drive);
  orvo32::CORVO32Doc reader;
  reader.m_nPacketLimit = m_run.m_session.packetLimit;
  if (reader.MountFS(&source) != 0) return false;  // a blank disc, or no readable session
  orvo32::ErrorCode err = 0;
  orvo32::CFileNode* node = reader.OpenFile("\\" + m_run.m_strBackupName, &err);
  if (node != nullptr) reader.CloseFile(node, &err);
  reader.UnmountFS(&source);
  return node != nullptr;
}

uint32_t CSessionTarget::OpenNextDisc(uint32_t& capacity) {
  CBackupRun& run = m_run;
  ++run.m_nDiscCounter;
  const std::string label = DiscLabel(run.m_doc.m_strTitle, run.m_nDiscCounter);
  platform::DiscPrompt prompt;
  prompt.kind = platform::DiscPrompt::kNextDisc;
  prompt.text = "Please insert the next blank media with label \"" + label + "\".";
  prompt.label = label;
  prompt.recorder = run.m_drive.Info().name;
  prompt.setName = run.m_doc.m_strTitle;
  prompt.disc = run.m_nDiscCounter;
  uint32_t lastRc = pelk32::kErrInsufficientSpace;
  for (int tries = 0; tries < kMaxNextDiscTries; ++tries) {
    if (run.m_host.PromptDisc(prompt) != platform::MessageAnswer::kOk) {
      run.m_bContinue = false;
      return pelk32::kErrUserCancelled;
    }
    // The disc put into the open tray is loaded.
    run.m_drive.CloseTray(false);
    // The next request says why this disc was not taken.
    prompt.refusal.clear();
    uint32_t freeBlocks = 0;
    if ((lastRc = run.m_drive.GetDiscFreeBlocks(freeBlocks)) != 0) {
      prompt.refusal = RefusedWithCode(lastRc);
      continue;
    }
    if (run.m_options.mediaCheck && !run.m_options.mediaCheck(run.m_drive)) {
      lastRc = pelk32::kErrUserCancelled;
      prompt.refusal = RefusedByMediaCheck();
      continue;
    }
    if ((lastRc = run.m_drive.GetDiscFreeBlocks(freeBlocks)) != 0) {
      prompt.refusal = RefusedWithCode(lastRc);
      continue;
    }
    capacity = DiscCapacity(freeBlocks, run.m_nPacketSize);
    if (capacity == 0) {
      lastRc = pelk32::kErrInsufficientSpace;
      prompt.refusal = RefusalOfNoRoom(run.m_drive, freeBlocks);
      continue;
    }
    // Data Format 1 writes the backup file under its own name on every disc:
    // a disc that already holds one is refused before anything is recorded
    // on it.
    if (!run.m_bDataFormat2 && DiscHoldsBackupFile()) {
      run.m_host.Show(kSameNameText, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
      lastRc = pelk32::kErrFileExists;
      prompt.refusal = RefusedSameName(run.m_strBackupName);
      continue;
    }
    if ((lastRc = run.m_iso.OpenSession(&run.m_drive, run.m_session)) != 0) {
      prompt.refusal = RefusedWithCode(lastRc);
      continue;
    }
    m_links.clear();
    if (run.m_bDataFormat2) return run.m_iso.VP_Open(m_nAreaStart);
    std::string name = run.m_strBackupName;
    const uint32_t rc = run.m_iso.VP_CreateFile(name);
    if (rc == pelk32::kErrFileExists) {
      // The session holds the previous sessions' tree: closing it with its
      // file system keeps the disc as readable as it was.
      run.m_host.Show(kSameNameText, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
      run.m_iso.CloseSession({.eject = true, .writeFileSystem = true});
      lastRc = rc;
      prompt.refusal = RefusedSameName(run.m_strBackupName);
      continue;
    }
    return rc;
  }
  // A host that keeps answering without a usable disc: give up with the
  // last reason.
  return lastRc;
}

}  // namespace tavo32
