// The recovery CD: the diskette copied into an image and recorded as the
// boot image of a bootable session (1.44 MB diskette emulation).
#include <cstdio>

#include "orvo32/doc.h"
#include "orvo32/floppy.h"
#include "pelk32/drive.h"
#include "pelk32/recorder_format.h"
#include "tavo32/backup_set_writer.h"
#include "tavo32/recovery.h"

namespace tavo32 {

// A failed query counts as not blank. The low two bits of byte 2 hold the disc status, where 0
// means an empty disc, so an appendable or finished disc gives false.
bool RecorderHasBlankDisc(pelk32::CDrive& recorder) {
  tesk32::MMC_DISC_TOC_INFO toc{};
  return recorder.GetDiscTocInfo(&toc) == 0 && (toc.discInfo[2] & 0x03) == 0;
}

uint32_t WriteRecoveryCD(pelk32::CDrive& recorder, const RecoveryCdOptions& o, std::string* why) {
  // The file name is appended as it is, so tempDir must end in its separator.
  const std::string image = o.tempDir + "~floppy.img";
  orvo32::CFloppy floppy;
  uint32_t rc = floppy.CopyFloppyImage(o.driveNumber, image);
  if (rc != 0 && why) *why = floppy.LastError();
  if (rc == 0) {
    uint32_t freeBlocks = 0;
    const uint32_t packetSize = pelk32::RecorderPacketSize(recorder.GetBaseModel());
    uint8_t speed = 0;
    // Each step of this chain runs only when the one before it gave 0, so rc keeps the first
    // failure. Only a failed diskette copy also fills why.
    if ((rc = recorder.GetDiscFreeBlocks(freeBlocks)) != 0) {
    } else if (DiscCapacity(freeBlocks, packetSize) == 0) {
      rc = orvo32::kErrNoSpace;
    } else if ((rc = recorder.GetMaxWriteSpeed(1, speed)) == 0) {
      orvo32::CORVO32Doc doc;
      orvo32::SessionOptions s;
      s.sessionKind = orvo32::kSessionMode1;
      s.volumeId = o.volumeId;
      s.testWrite = false;
      s.writeSpeed = speed;
      s.writeMethod = orvo32::kWriteVariablePackets;
      s.newTree = true;
      s.importPrevious = false;
      s.fileSystemType = 2;
      s.tempDir = o.tempDir;
      s.bootable = true;
      s.bootImagePath = image;
      s.packetLimit = static_cast<uint8_t>(packetSize);
      if (o.progress) s.progress = [&o](uint32_t done, uint32_t, uint32_t total) { return o.progress(done, total); };
      const uint32_t openRc = doc.OpenSession(&recorder, s);
      // The session is closed also after a failed open.
      const uint32_t closeRc = doc.CloseSession({.eject = true, .writeFileSystem = true});
      // The error of the open wins, since the code of the close that follows it would hide the
      // cause.
      rc = openRc != 0 ? openRc : closeRc;
    }
  }
  // Reached after failures too, so that a partly copied image is removed as well.
  std::remove(image.c_str());
  return rc;
}

}  // namespace tavo32
