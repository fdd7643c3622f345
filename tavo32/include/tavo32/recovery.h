// The emergency recovery disks: a startup diskette with CD-ROM drivers and
// the DOS restore program, and the bootable recovery CD made from it.
//
// The diskette is the drive map's diskette drive (a floppy device or a
// 1.44 MB image file); its FAT12 file system is read and written with the
// mtools. The MS-DOS files come from folders of the `WindowsDir` setting
// (COMMAND, COMMAND\EBD, the folder itself), the system files from the root
// of drive C:, "Restore.exe" from the program directory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"

namespace pelk32 {
class CDrive;
}

namespace tavo32 {

// One CD-ROM driver: its CONFIG.SYS line ("DEVICE=ASPICD.SYS /D:mscd001",
// or "MSCDEX.EXE" for the CD-ROM extension program) and the file's path on
// this computer (a host path; a path on the diskette is "A:\NAME").
class CDriverEntry {
 public:
  CDriverEntry() = default;
  CDriverEntry(std::string line, std::string location)
      : m_strLine(std::move(line)), m_strLocation(std::move(location)) {}
  virtual ~CDriverEntry() = default;
  std::string m_strLine;
  std::string m_strLocation;
};
using DriverList = std::vector<std::unique_ptr<CDriverEntry>>;

// The driver's file name: "MSCDEX.EXE" for a line holding it; for a line
// holding ".SYS" or ".sys", the text after the first "=" through the third
// character after the first ".", trimmed; otherwise "Not found".
std::string GetDriverFileName(const std::string& line);
inline constexpr const char* kDriverNotFound = "Not found";

// The lines the wizard starts with: "MSCDEX.EXE" first when the Windows
// folder's COMMAND folder has no readable MSCDEX.EXE, then by the
// recorder's drive type (DRIVE_INFO bytes 76-77; 0 for no recorder): an
// ATAPI recorder (1) one line, any other two.
void AddDefaultDriverEntries(DriverList& drivers, const std::string& windowsDir, uint16_t driveType);

// Where the wizard's copy takes `fileName` from under the Windows folder
// `windowsDir`: COMMAND for FDISK.EXE, FORMAT.COM and MSCDEX.EXE; COMMAND\EBD
// for the CD-ROM drivers it knows; the folder itself for others. The
// components are found without regard to case (a FAT partition's names).
std::string WindowsSourcePath(const std::string& windowsDir, const std::string& fileName);

// The room check of a start-up file: free bytes for `lines` lines.
bool HasRoomForLines(uint64_t freeBytes, std::size_t lines);

// The Windows family whose startup disk the run follows. A Windows 98
// startup disk keeps its CONFIG.SYS and gets lines added to its
// AUTOEXEC.BAT; the Windows 95 run formats the diskette and copies the DOS
// tools and drivers.
enum class RecoveryFlavour { kWindows95, kWindows98 };

struct RecoveryOptions {
  char driveLetter = 'A';
  RecoveryFlavour flavour = RecoveryFlavour::kWindows95;
  std::string windowsDir;        // host path; the `WindowsDir` setting
  std::string programDirectory;  // host path holding Restore.exe
};

// Whether the diskette in the drive is a Windows 98 startup disk (it holds
// Extract.exe, Fdisk.exe, Findramd.exe and Ramdrive.sys), which the Windows
// 98 run adds to.
bool IsWindows98StartupDisk(char driveLetter);
inline constexpr const char* kNoStartupDiskText =
    "A Startup Disk is not detected in the floppy drive.\nPlease insert a Startup Disk or click on Startup Disk "
    "button to create one.";

// CreateRecoveryDiskette and the start-up files it writes.
class CRecoveryDiskette {
 public:
  CRecoveryDiskette(platform::CHost& host, RecoveryOptions options);
  ~CRecoveryDiskette();

  // The whole diskette run; true on success. Every failure is shown to the
  // host as a message; a failed run ends with the "Creating Startup Disk
  // has failed." message.
  bool CreateRecoveryDiskette(DriverList& drivers);

  // The diskette's start-up files; false (with the message shown) when the
  // file was not written.
  bool WriteConfigSys(const DriverList& drivers);
  bool WriteAutoexecBat();
  // Formats the diskette (FAT12, 1.44 MB), keeping its boot code when it
  // has a boot sector.
  bool FormatDiskette();

  // "A:\".
  std::string DisketteRoot() const;

 private:
  class CImpl;
  std::unique_ptr<CImpl> m_pImpl;
};

// The recovery CD: the diskette in `driveNumber` (1 = A:, 2 = B:) copied
// into "~floppy.img" of the temporary folder and recorded as a bootable
// session on `recorder`. Returns the first error code (2: the disc has no
// room).
struct RecoveryCdOptions {
  unsigned driveNumber = 1;
  std::string volumeId;  // the job's media name
  std::string tempDir;   // host folder, ending in '/'
  std::function<int(uint32_t done, uint32_t total)> progress;
};
// Whether the recorder holds an empty disc (the disc status of READ DISC
// INFORMATION, bits 0-1 of byte 2, is 0): the recovery CD wants one.
bool RecorderHasBlankDisc(pelk32::CDrive& recorder);

// `why`, when given, says why the diskette could not be copied.
uint32_t WriteRecoveryCD(pelk32::CDrive& recorder, const RecoveryCdOptions& options, std::string* why = nullptr);

}  // namespace tavo32
