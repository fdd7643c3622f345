// The drive image runs: imaging a whole FAT16 or FAT32 volume into a disk
// file or onto as many discs as it needs (Data Format 1, or the raw data
// area of link mode when the recorder's family asks for it), and laying an
// image back onto a volume with its master boot code, boot indicator and
// volume boot code.
//
// The runs talk to the person only through the host (platform/host.h): the
// questions, the progress window and the disc prompts. Each writes a job
// report (kinds 4 and 5). A front end fills a request, calls the checks and
// the run, and prints the outcome.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelk32 {
class CDrive;
}
namespace platform {
class CHost;
}

namespace tavo32 {

// Codes of the image runs besides those of the volume and the FAT reader.
enum : uint32_t {
  kImageErrNoMemory = 1,
  kImageErrNoSpace = 2,        // "Insufficient disk space in the target drive."
  kImageErrOpen = 9,           // a file that does not open, a refused choice
  kImageErrConversion = 11,    // a conversion the restore cannot make
  kImageErrNoRecorder = 17,
  kImageErrBootWrite = 30,     // "Cannot write Master Boot Record (MBR) code."
  kImageErrCancelled = 201,
};

struct ImageBackupRequest {
  uint32_t sourceDrive = 0;       // 1 = A:
  uint32_t compression = 3;       // 1 none, 3 normal, 4 high
  bool toDisc = false;
  // Disk file: the image's host path. Disc: the image's file name on the disc.
  std::string imagePath;
  pelk32::CDrive* recorder = nullptr;  // disc targets
  std::string mediaName;               // the disc's volume identifier
  std::string programDirectory;        // reports and work files; empty: the settings'
  // Threads compressing at levels 3 and 4; 0: DefaultCompressThreads(). The
  // image's bytes are the same for any number.
  unsigned compressThreads = 0;
};

struct ImageRestoreRequest {
  // A host path of an image file, or a system path on a CD drive ("R:\NAME.NPF").
  std::string imagePath;
  uint32_t targetDrive = 0;       // 1 = A:
  std::string programDirectory;   // reports; empty: the settings'
};

// What a run did, for the front ends.
struct ImageRunOutcome {
  uint32_t error = 0;
  std::string message;      // the outcome as the "Operation Finished" dialog words it
  std::string reportPath;
  uint16_t discs = 0;       // discs written or read
  uint32_t files = 0;       // files stored or restored
  uint64_t fileBytes = 0;   // their bytes before compression
  uint64_t storedBytes = 0; // backup: the stored bytes
  uint32_t leftOut = 0;     // backup: entries left out or stored damaged (each reported)
};

// The checks of the Backup page before a run, in their order; each refusal
// is shown through the host. 0, or the refusal's code.
uint32_t CheckImageBackup(const ImageBackupRequest& request, platform::CHost& host);

// The backup run: the source volume locked for the whole run, the checking
// pass over every directory chain, then every file stored and the records
// written. 0, 201 when cancelled, or the first error met.
uint32_t RunImageBackup(const ImageBackupRequest& request, platform::CHost& host, ImageRunOutcome* outcome = nullptr);

// The checks of the Restore page: the image and the target, every refusal
// before anything is written, the first disc asked for and the last
// question ("All current data on this drive will be lost!"). 0 or a code.
uint32_t CheckImage(const ImageRestoreRequest& request, platform::CHost& host);

// The restore run. It checks the image and the target again (without the
// questions), plans every cluster before it writes one, and refuses an
// image that does not hold together or does not fit with nothing written.
// 0, 201, or the first error met.
uint32_t RunImageRestore(const ImageRestoreRequest& request, platform::CHost& host,
                         ImageRunOutcome* outcome = nullptr);

// A disc image's name may not hold any of \ / : * ? " < > |.
inline constexpr const char* kImageNameCharactersText =
    "A filename cannot contain any of the following characters:\n\\/:*?\"<>|";
bool ImageNameHasBadCharacter(const std::string& name);
// An image file may not lie on the volume it images.
inline constexpr const char* kImageOnSourceText =
    "The Deviv Evidu backup file cannot be in the source drive.\nPlease select another disk for the backup file.";
bool ImageFileOnSource(uint32_t sourceDrive, const std::string& hostPath);

// A volume the drive image pages offer: every mapped drive from C: whose
// volume opens, worded "(C:) FAT16    Total: 9.77MB Used: 1.20MB Free:
// 8.57MB" (the boot sector's 8-character type, megabytes with two decimals).
struct ImageVolumeChoice {
  uint32_t drive = 0;  // 1 = A:
  std::string text;
};
std::vector<ImageVolumeChoice> ImageVolumeChoices();

// The disc the image that `path` names is on now (a host path, or a system
// path on a CD drive): 0 with its disc number and last-disc mark, 9 when it
// does not open, 10 when it is no image.
uint32_t ProbeImageDisc(const std::string& path, uint16_t& discNumber, bool& lastDisc);

}  // namespace tavo32
