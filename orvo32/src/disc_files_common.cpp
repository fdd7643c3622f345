/*
 * Shared helpers for reading and writing disc files: building failed outcomes, finding a drive by
 * its letter, reading a disc's packet limit and making temporary files. They keep no state between
 * calls; a failure comes back in the return value and, for the drive search, in the caller's
 * outcome as well.
 */
#include <cerrno>
#include <vector>

#include "disc_files_internal.h"
#include "disc_identity.h"
#include "orvo32/doc.h"
#include "orvo32/drive_source.h"
#include "pelk32/drive.h"
#include "pelk32/drive_list.h"
#include "pelk32/errors.h"
#include "platform/temp_files.h"

namespace orvo32 {

std::string CodeText(uint32_t code) {
  std::string message;
  pelk32::GetErrorMessage(code, message);
  return message + " (code " + std::to_string(code) + ")";
}

std::FILE* CreateTemporary(const std::filesystem::path& dest, std::filesystem::path& temp) {
  constexpr int kMaxTemporaryNames = 100;
  // With n at 0 the name gets no number, then 1 to 99 follow. Only a name already in use leads on
  // to the next one; after another error a different name would hardly help, so the search ends.
  for (int n = 0; n < kMaxTemporaryNames; ++n) {
    temp = dest.string() + ".arvesta-part" + (n == 0 ? std::string() : std::to_string(n));
    if (std::FILE* f = platform::CreateFileExclusive(temp.string())) return f;
    if (errno != EEXIST) break;
  }
  return nullptr;
}

DiscFilesOutcome Failed(std::string message) {
  DiscFilesOutcome o;
  o.fault = DiscFilesFault::kFailed;
  o.message = std::move(message);
  return o;
}

pelk32::CDrive* FindDiscDrive(pelk32::CDriveList& list, char letter, bool writer, DiscFilesOutcome& outcome) {
  const uint32_t code = writer ? pelk32::BuildCDWriterList(list, true) : pelk32::BuildCDReaderList(list, true);
  if (code != 0) {
    outcome = Failed("cannot list the CD drives: " + CodeText(code));
    return nullptr;
  }
  pelk32::CDrive* d = pelk32::FindDriveByLetter(list, letter);
  if (d == nullptr)
    outcome = Failed(std::string("no ") + (writer ? "recorder" : "CD drive") + " has the letter " + letter +
                     ": (the drive map's [Drives] section names one as \"" + letter + " = recorder:NAME\")");
  return d;
}

uint8_t DiscPacketLimit(pelk32::CDrive& drive) {
  tesk32::MMC_DISC_TOC_INFO toc{};
  // A finalized disc reports no open last session; its last session's
  // descriptor gives the limit all the same.
  if (drive.GetDiscTocInfo(&toc) != 0) return 0;
  CDriveSectorSource source(drive);
  uint32_t start = 0;
  std::vector<uint8_t> pvd(kBlockSize);
  // The primary volume descriptor is the first block after the session's system area. A failed
  // read also gives 0, the same answer as a disc without a session.
  if (source.GetLastSessionStart(start) != 0 || source.ReadBlocks(start + iso::kSystemAreaBlocks, 1, pvd.data()) != 0) return 0;
  return PacketLimitOf(pvd.data());
}

}  // namespace orvo32
