// A drive image onto discs: the session of each disc, the image file of
// Data Format 1 or the raw data area and records file of link mode, and
// the change to the next blank disc when one is full.
#include "image_runs_impl.h"

#include "pelk32/errors.h"
#include "tavo32/backup_run.h"
#include "tavo32/backup_set_writer.h"
#include "tavo32/disc_refusal.h"

#include <cstdio>

namespace tavo32 {
namespace {

// AppendLinks goes through this many elements, so every array given to VP_Write or VP_Close has to
// be this long.
constexpr uint32_t kLinkEntries = 32;
constexpr const char* kSameNameText =
    "A file with the same backup file name already exists.  Please change to another media.";

// The name "Office" and disc 2 give "Office - 0002". The widest number, 65535, still fits the
// buffer with its terminator.
std::string DiscLabel(const std::string& name, uint16_t disc) {
  char number[8];
  std::snprintf(number, sizeof number, "%04u", static_cast<unsigned>(disc));
  return name + " - " + number;
}

}  // namespace

CDiscImageSink::CDiscImageSink(pelk32::CDrive& drive, platform::CHost& host, const DiscTargetSettings& settings,
                               std::string name)
    : m_drive(drive), m_host(host), m_settings(settings), m_strName(std::move(name)) {}

// Stores two words per range, first block then last, and skips unused elements rather than
// stopping at one; m_links.size() / 2 is therefore the number of ranges.
uint32_t CDiscImageSink::AppendLinks(const tesk32::LINK_BLOCK_INFO* links) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < kLinkEntries; ++i) {
    if (!links[i].linked) continue;
    m_links.push_back(links[i].firstLba);
    m_links.push_back(links[i].lastLba);
    ++n;
  }
  return n;
}

// Has to run for each disc before its session opens: besides finding the room, it puts the write
// speed into the session settings that OpenSession takes. No usable room counts as an error.
uint32_t CDiscImageSink::Capacity() {
  uint32_t freeBlocks = 0;
  if (uint32_t rc = m_drive.GetDiscFreeBlocks(freeBlocks)) return rc;
  m_nCapacity = DiscCapacity(freeBlocks, m_settings.packetSize);
  if (m_nCapacity == 0) return pelk32::kErrInsufficientSpace;
  uint8_t speed = 0;
  if (uint32_t rc = m_drive.GetMaxWriteSpeed(1, speed)) return rc;
  m_settings.session.writeSpeed = speed;
  m_settings.session.testWrite = false;
  return 0;
}

// Starts a disc's data with the counters at zero; the session must be open. In link mode the raw
// area is opened and its start address kept, and the image file comes later, in CloseDataArea.
// Otherwise the image file is created at once and the data go into it.
uint32_t CDiscImageSink::OpenData(bool firstDisc) {
  m_links.clear();
  m_nWritten = 0;
  if (m_settings.linkMode) return m_iso.VP_Open(m_nAreaStart);
  std::string name = m_strName;
  const uint32_t rc = m_iso.VP_CreateFile(name, {});
  if (rc == 0) m_bFileOpen = true;
  (void)firstDisc;
  return rc;
}

// A name clash, like any other failure of OpenData, is final here: the session is closed again,
// the disc ejected and the code returned. NextDisc asks for another disc instead.
uint32_t CDiscImageSink::OpenFirstDisc() {
  if (uint32_t rc = Capacity()) return rc;
  if (uint32_t rc = m_iso.OpenSession(&m_drive, m_settings.session)) return rc;
  m_bSessionOpen = true;
  if (uint32_t rc = OpenData(true)) {
    m_iso.CloseSession({.eject = true, .writeFileSystem = true});
    m_bSessionOpen = false;
    if (rc == pelk32::kErrFileExists) m_host.Show(kSameNameText, platform::MessageButtons::kOk,
                                                  platform::MessageIcon::kWarning);
    return rc;
  }
  return 0;
}

uint32_t CDiscImageSink::WriteFile(const uint8_t* data, std::size_t size) {
  uint32_t accepted = 0;
  const auto length = static_cast<uint32_t>(size);
  if (uint32_t rc = m_iso.VP_WriteFile(data, length, accepted)) return rc;
  return accepted == length ? 0u : static_cast<uint32_t>(pelk32::kErrWriteFile);
}

// Counts towards m_nWritten, from which DataRoom works; WriteFile called directly does not.
uint32_t CDiscImageSink::WriteData(const uint8_t* data, std::size_t size) {
  m_nWritten += size;
  if (!m_settings.linkMode) return WriteFile(data, size);
  uint32_t accepted = 0;
  const auto length = static_cast<uint32_t>(size);
  tesk32::LINK_BLOCK_INFO links[kLinkEntries];
  const uint32_t rc = m_iso.VP_Write(data, length, accepted, links, kLinkEntries);
  AppendLinks(links);
  if (rc != 0) return rc;
  return accepted == length ? 0u : static_cast<uint32_t>(pelk32::kErrWriteFile);
}

uint64_t CDiscImageSink::DataRoom(uint64_t reserve) {
  // The records follow the data on this disc; in link mode one link
  // record per range so far and one for the range still to come.
  if (m_settings.linkMode) reserve += (m_links.size() / 2 + 2) * kLinkRecordSize;
  // Gives 0 rather than wrapping below it. With a capacity of 1000, 900 written and 60 in reserve,
  // 40 are left; with 200 in reserve, none.
  const uint64_t used = m_nWritten + reserve;
  return used >= m_nCapacity ? 0 : m_nCapacity - used;
}

// For link mode, once the disc's data are written. The size is read while the area is still open,
// and closing it can report further ranges, so links is copied after those are appended. The image
// file for the records is then created on a new track.
uint32_t CDiscImageSink::CloseDataArea(DataAreaRecord& area, std::vector<uint32_t>& links) {
  area.dataSize = m_iso.VP_GetCurrentSize();
  tesk32::LINK_BLOCK_INFO closing[kLinkEntries];
  const uint32_t rc = m_iso.VP_Close(closing, kLinkEntries);
  AppendLinks(closing);
  if (rc != 0) return rc;
  area.dataStartLba = m_nAreaStart;
  links = m_links;
  std::string name = m_strName;
  if (uint32_t created = m_iso.VP_CreateFile(name, {.newTrack = true})) return created;
  m_bFileOpen = true;
  return 0;
}

// Either flag may be false, as after a cancelled NextDisc. The session is closed even when closing
// the file failed, and the file's error is then the one returned.
uint32_t CDiscImageSink::CloseLastDisc(CImageProgress& progress) {
  const uint32_t closeFile = m_bFileOpen ? m_iso.VP_CloseFile() : 0;
  m_bFileOpen = false;
  progress.Status("Closing backup session.  Please wait...");
  uint32_t closeSession = 0;
  if (m_bSessionOpen) closeSession = m_iso.CloseSession({.eject = true, .writeFileSystem = true});
  m_bSessionOpen = false;
  return closeFile != 0 ? closeFile : closeSession;
}

uint32_t CDiscImageSink::NextDisc(uint16_t next) {
  const uint32_t closeFile = m_iso.VP_CloseFile();
  m_bFileOpen = false;
  const uint32_t closeSession = m_iso.CloseSession({.eject = true, .writeFileSystem = true});
  m_bSessionOpen = false;
  if (closeFile) return closeFile;
  if (closeSession) return closeSession;
  m_nDisc = next;
  const std::string label = DiscLabel(m_strName, next);
  platform::DiscPrompt prompt;
  prompt.kind = platform::DiscPrompt::kNextDisc;
  prompt.text = "Please insert the next blank media with label \"" + label + "\".";
  prompt.label = label;
  prompt.recorder = m_drive.Info().name;
  prompt.setName = m_strName;
  prompt.disc = next;
  uint32_t lastRc = pelk32::kErrInsufficientSpace;
  // A disc that cannot be used is asked for again, a bounded number of
  // times (a host that answers OK without changing the disc); each request
  // after the first says why the disc was refused.
  for (int tries = 0; tries < kMaxNextDiscTries; ++tries) {
    if (m_host.PromptDisc(prompt) != platform::MessageAnswer::kOk) return kImageErrCancelled;
    m_drive.CloseTray(false);
    // Room and speed are read afresh, since each disc has its own.
    if ((lastRc = Capacity()) != 0) {
      uint32_t freeBlocks = 0;
      prompt.refusal = lastRc == pelk32::kErrInsufficientSpace && m_drive.GetDiscFreeBlocks(freeBlocks) == 0
                           ? RefusalOfNoRoom(m_drive, freeBlocks)
                           : RefusedWithCode(lastRc);
      continue;
    }
    if ((lastRc = m_iso.OpenSession(&m_drive, m_settings.session)) != 0) {
      prompt.refusal = RefusedWithCode(lastRc);
      continue;
    }
    m_bSessionOpen = true;
    lastRc = OpenData(false);
    if (lastRc == 0) return 0;
    prompt.refusal = lastRc == pelk32::kErrFileExists ? RefusedSameName(m_strName) : RefusedWithCode(lastRc);
    if (lastRc == pelk32::kErrFileExists)
      m_host.Show(kSameNameText, platform::MessageButtons::kOk, platform::MessageIcon::kWarning);
    // The session was opened on this disc, so it is closed and the disc ejected before the next
    // request.
    m_iso.CloseSession({.eject = true, .writeFileSystem = true});
    m_bSessionOpen = false;
  }
  return lastRc;
}

}  // namespace tavo32
