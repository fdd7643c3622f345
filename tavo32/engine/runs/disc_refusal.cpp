#include "tavo32/disc_refusal.h"

#include "pelk32/drive.h"
#include "pelk32/errors.h"

namespace tavo32 {

std::string RefusedNoDisc() { return "there is no disc in the drive"; }
std::string RefusedBlank() { return "the disc in the drive is blank"; }

std::string RefusedOtherSet(const SetIdentity& found) {
  return "the disc in the drive holds another backup set (" + found.Text() + ")";
}

std::string RefusedWrongNumber(uint16_t found, uint16_t wanted) {
  return "the disc in the drive is disc " + std::to_string(found) + " of the set, not disc " +
         std::to_string(wanted);
}

std::string RefusedNotLast(uint16_t found) {
  return "the disc in the drive is disc " + std::to_string(found) + " of the set, not its last disc";
}

std::string RefusedNoBackupFile(const std::string& backupName) {
  return "the disc in the drive holds no backup file" + (backupName.empty() ? std::string() : " " + backupName);
}

std::string RefusedUnreadable() { return "the backup file on the disc in the drive cannot be read"; }

std::string RefusedClosed() { return "the disc in the recorder is closed: nothing more can be recorded on it"; }

std::string RefusedFull(uint32_t freeBlocks) {
  return "the disc in the recorder is full (" + std::to_string(freeBlocks) +
         " free blocks, too few for a session of the set)";
}

std::string RefusedSameName(const std::string& backupName) {
  return "the disc in the recorder already holds a backup file " + backupName;
}

std::string RefusedByMediaCheck() { return "the disc in the recorder was not accepted for this backup"; }

std::string RefusedWithCode(uint32_t code) {
  if (code == pelk32::kErrNoMedium) return RefusedNoDisc();
  std::string message;
  pelk32::GetErrorMessage(code, message);
  if (message.empty()) message = "error " + std::to_string(code);
  return "the disc in the drive cannot be used: " + message;
}

std::string RefusalOfNoRoom(pelk32::CDrive& drive, uint32_t freeBlocks) {
  uint16_t status = 0;
  uint32_t erasable = 0;
  const bool known = drive.GetDiscStatus(status, erasable) == 0;
  if (known && status == 3) return RefusedClosed();  // 3: complete
  if (known && status == 1)                          // 1: empty
    return "the disc in the recorder is too small (" + std::to_string(freeBlocks) +
           " blocks, too few for a session of the set)";
  return RefusedFull(freeBlocks);
}

std::string RefusalOfUnopenedDisc(DiscInDrive disc, const std::string& backupName) {
  switch (disc) {
    case DiscInDrive::kNone: return RefusedNoDisc();
    case DiscInDrive::kBlank: return RefusedBlank();
    default: return RefusedNoBackupFile(backupName);
  }
}

}  // namespace tavo32
