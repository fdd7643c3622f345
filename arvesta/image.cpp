// `arvesta image info FILE.NPF [--json]`: what a drive image holds (the
// volume, its geometry, the partition and boot code present or not, the
// files, the disc it is on).
// `arvesta image backup LETTER (--to FILE.NPF | --recorder R) [--compression
// none|normal|maximal]` and `arvesta image restore (FILE.NPF | R:\NAME.NPF)
// LETTER [--auto-insert]`: the drive image runs on the volume the drive map
// names for the letter ("S = /dev/sdb1" or "S = /path/volume.img"), their
// questions on the terminal (--yes answers them), progress on stderr.
// Further subcommands find the group with app.get_subcommand("image").
#include "cli_support.h"
#include "progress.h"
#include "commands.h"
#include "json_out.h"
#include "pelk32/errors.h"
#include "pelk32/drive.h"
#include "pelk32/drive_list.h"
#include "platform/block_device.h"
#include "platform/emulated_changer.h"
#include "platform/emulated_recorders.h"
#include "platform/files.h"
#include "tavo32/backup_run.h"
#include "tavo32/drive_image.h"
#include "tavo32/image_runs.h"
#include "tavo32/number_text.h"

#include <cctype>

#include <cstdio>
#include <string>

namespace arvesta {
namespace {

// Adds the image command group, which describes a drive image, writes one from a volume or lays
// one back. The info path opens the file, reads its records into an ImageContents and hands that
// to the JSON or the text printer. Backup and restore turn the drive letter into a number, fill a
// request, let the engine check it and start the run only when the check returns 0. The engine's
// code and the run's outcome then decide the exit status together. Restore wraps the terminal's
// host so that requests for a disc can be answered from an emulated changer.
struct ImageArgs {
  std::string path;
  bool json = false;
};

// Figures gathered by walking the file list; the file count and the original byte total come from
// the volume record instead.
struct ImageTotals {
  uint64_t stored = 0;
  uint32_t damaged = 0, continued = 0, empty = 0;
};

ImageTotals Totals(const tavo32::ImageContents& c) {
  ImageTotals t;
  for (const auto& f : c.files) {
    t.stored += f.storedSize;
    // The comparisons add 0 or 1, and one file can count in several totals: an empty file marked
    // as damaged raises both damaged and empty.
    t.damaged += f.kind == tavo32::kImageDamagedFileKind;
    t.continued += f.continued != 0;
    t.empty += f.originalSize == 0;
  }
  return t;
}

// Type 1 is FAT16 and 2 is FAT32; any other value, 0 included, becomes "unknown" instead of an
// error, so the rest of the image can still be shown.
std::string FatName(uint8_t type) { return type == 1 ? "FAT16" : type == 2 ? "FAT32" : "unknown"; }

// Fields are padded with zeros to a fixed width, so 2 March 2001 at 4:05:06 gives "2001-03-02
// 04:05:06 UTC". That is 23 characters and fits the buffer; snprintf would cut anything longer.
std::string TimeText(const tavo32::PackedTime& t) {
  char b[32];
  std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u UTC", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return b;
}

void PrintImageJson(const tavo32::ImageContents& c) {
  const auto& v = c.volume;
  const ImageTotals t = Totals(c);
  // Json is the ordered variant, so the keys print in the order written here. The casts to bool
  // make the flags appear as true or false instead of numbers.
  Json doc{{"description", JsonText(c.description)},
           {"compression_level", c.start.compressionLevel},
           {"backup_time", JsonText(TimeText(c.start.backupTime))},
           {"data_format", c.LinkMode() ? 2 : 1},
           {"on_disc", static_cast<bool>(c.end.onDisc)},
           {"disc_number", c.end.discNumber},
           {"last_disc", static_cast<bool>(c.end.lastDisc)},
           {"volume", Json{{"file_system", JsonText(FatName(v.fileSystemType))},
                           {"drive", v.driveNumber},
                           {"serial", v.volumeSerial},
                           {"cluster_bytes", v.clusterBytes},
                           {"root_bytes", v.rootBytes},
                           {"capacity", v.capacity},
                           {"used_bytes", v.usedBytes},
                           {"free_bytes", v.freeBytes},
                           {"directory_area_bytes", v.dirAreaBytes},
                           {"fat_area_bytes", v.fatAreaBytes}}},
           {"partition", Json{{"found", v.bootIndicator != tavo32::kBootIndicatorUnknown},
                              {"boot_indicator", v.bootIndicator},
                              {"master_boot_code_bytes", v.mbrStoredBytes},
                              {"boot_code_bytes", v.bootCodeBytes}}},
           {"files", Json{{"count", v.fileCount},
                          {"bytes", v.fileBytes},
                          {"stored_bytes", t.stored},
                          {"damaged", t.damaged},
                          {"continued", t.continued},
                          {"empty", t.empty}}}};
  // Only an image in link mode gets this object, so a reader must expect the key to be absent.
  // Link words come in pairs, one pair to a range: 6 words are reported as 3 ranges.
  if (c.LinkMode())
    doc["data_area"] = Json{{"start", c.dataArea.dataStartLba},
                            {"size", c.dataArea.dataSize},
                            {"link_ranges", c.linkWords.size() / 2}};
  PrintJson(doc);
}

void PrintText(const tavo32::ImageContents& c) {
  const auto& v = c.volume;
  const ImageTotals t = Totals(c);
  std::printf("%s\n", c.description.c_str());
  std::printf("  image: Data Format %d, %s, disc %u%s, compression level %u, taken %s\n", c.LinkMode() ? 2 : 1,
              c.end.onDisc ? "on a disc" : "disk file", c.end.discNumber, c.end.lastDisc ? " (last)" : "",
              c.start.compressionLevel, TimeText(c.start.backupTime).c_str());
  // The serial is split into its upper and lower 16 bits, so 0x1234ABCD prints as 1234-ABCD.
  std::printf("  volume: %s, drive %u, serial %04X-%04X, %u-byte clusters, root %u bytes\n",
              FatName(v.fileSystemType).c_str(), v.driveNumber, v.volumeSerial >> 16, v.volumeSerial & 0xFFFF,
              v.clusterBytes, v.rootBytes);
  // The 64-bit counts are cast because %llu needs exactly unsigned long long, while the type
  // behind uint64_t differs between platforms.
  std::printf("  space: %llu bytes, %llu used, %llu free\n", static_cast<unsigned long long>(v.capacity),
              static_cast<unsigned long long>(v.usedBytes), static_cast<unsigned long long>(v.freeBytes));
  std::printf("  directories: %u bytes, FAT area %u bytes\n", v.dirAreaBytes, v.fatAreaBytes);
  // The unknown marker has to be tested first, otherwise an image without a partition would fall
  // into the other branch and print as "not active".
  if (v.bootIndicator == tavo32::kBootIndicatorUnknown)
    std::printf("  partition: not found (no boot code in the image)\n");
  else
    std::printf("  partition: %s, master boot code %u bytes, boot code %u bytes\n",
                v.bootIndicator == 0x80 ? "active" : "not active", v.mbrStoredBytes, v.bootCodeBytes);
  std::printf("  files: %u, %llu bytes, %llu stored", v.fileCount, static_cast<unsigned long long>(v.fileBytes),
              static_cast<unsigned long long>(t.stored));
  // Damaged and continued counts are printed only when they are not zero; the count of empty files
  // appears in the JSON form alone.
  if (t.damaged) std::printf(", %u damaged", t.damaged);
  if (t.continued) std::printf(", %u continued on the next disc", t.continued);
  std::printf("\n");
}

// Failing to open the file and failing to read its records both end with kExitBadInput, and
// neither printer runs on a partly read image.
void ImageInfo(const ImageArgs& args) {
  tavo32::CImageFileMedia media;
  if (media.Open(args.path) != 0) {
    PrintError("cannot open " + args.path + ": Failed to open file.");
    return SetExitCode(kExitBadInput);
  }
  tavo32::ImageContents c;
  std::string why;
  const uint32_t code = tavo32::ReadImageRecords(media, c, &why);
  if (code != 0) {
    // The fixed text stands for kErrInvalidImage; for other codes GetErrorMessage is given the
    // string to fill. Detail left in why by the reader follows in brackets.
    std::string message = tavo32::kInvalidImageText;
    if (code != tavo32::kErrInvalidImage) pelk32::GetErrorMessage(code, message);
    PrintError(args.path + ": " + message + (why.empty() ? "" : " (" + why + ")"));
    return SetExitCode(kExitBadInput);
  }
  if (args.json) PrintImageJson(c);
  else PrintText(c);
}

// Backup and restore share one instance, which works because the group accepts exactly one
// subcommand per call. Backup reads to, recorder, compression and threads; restore reads image and
// autoInsert; both read letter.
struct ImageRunArgs {
  std::string letter;
  std::string to;
  std::string recorder;
  std::string compression = "normal";
  std::string image;
  bool autoInsert = false;
  unsigned threads = tavo32::DefaultCompressThreads();
};

// "S", "s:" -> 19; 0 (printed, exit status set) for anything else.
uint32_t DriveOfLetter(const std::string& text) {
  // The size is tested before text[0] is read, so an empty argument is refused without touching a
  // character. The cast to unsigned char is needed because isalpha is undefined for negative char
  // values.
  const bool shaped = (text.size() == 1 || (text.size() == 2 && text[1] == ':')) &&
                      std::isalpha(static_cast<unsigned char>(text[0]));
  if (!shaped) {
    PrintError("\"" + text + "\" is not a drive letter");
    SetExitCode(kExitUsage);
    return 0;
  }
  // Numbering starts at 1 for A, which leaves 0 free as the failure result.
  const uint32_t drive = static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(text[0])) - 'A' + 1);
  std::string path;
  // A well-formed letter without a volume exits with kExitFailed, while a malformed one is a usage
  // error.
  if (!platform::VolumePathOfDrive(drive, path)) {
    PrintError("the drive map names no volume for " + std::string(1, char('A' + drive - 1)) + ":");
    SetExitCode(kExitFailed);
    return 0;
  }
  return drive;
}

// The order matters: cancelled and invalid image are also nonzero codes and must be picked out
// before the general failure. Entries left out count only when the code is 0.
int ExitForImageRun(uint32_t code, const tavo32::ImageRunOutcome& o) {
  if (code == tavo32::kImageErrCancelled) return kExitCancelled;
  if (code == tavo32::kErrInvalidImage) return kExitBadInput;
  if (code != 0) return kExitFailed;
  return o.leftOut ? kExitSkipped : kExitOk;
}

void PrintImageOutcome(const char* what, const tavo32::ImageRunOutcome& o) {
  std::printf("%s: %s file(s), %s bytes", what, tavo32::FormatNumber(o.files).c_str(),
              tavo32::FormatNumber(o.fileBytes).c_str());
  // Stored bytes, discs and the report path are left out when zero or empty, so one function
  // serves both the backup and the restore summary.
  if (o.storedBytes) std::printf(", %s bytes stored", tavo32::FormatNumber(o.storedBytes).c_str());
  if (o.discs) std::printf(", %u disc(s)", static_cast<unsigned>(o.discs));
  std::printf("\n");
  if (!o.reportPath.empty()) std::printf("Report: %s\n", o.reportPath.c_str());
}

void ImageBackup(const ImageRunArgs& a) {
  // The two sides are equal when both targets are missing or both are given, so this one test
  // refuses both cases and leaves exactly one target.
  if ((a.to.empty()) == (a.recorder.empty())) {
    PrintError("name the target with either --to FILE.NPF or --recorder LETTER");
    return SetExitCode(kExitUsage);
  }
  tavo32::ImageBackupRequest r;
  // The assignment is meant: 0 says that DriveOfLetter has already printed the error and set the
  // exit status, so returning is enough.
  if (!(r.sourceDrive = DriveOfLetter(a.letter))) return;
  // The engine takes numbers: none is 1, maximal is 4 and everything else is 3. The option's
  // IsMember check leaves only "normal" for that last case.
  r.compression = a.compression == "none" ? 1 : a.compression == "maximal" ? 4 : 3;
  r.compressThreads = a.threads;
  // Declared outside the branch so that the list lives until the run is over; r.recorder is a
  // pointer looked up in it.
  pelk32::CDriveList writers;
  if (!a.recorder.empty()) {
    pelk32::BuildCDWriterList(writers, true);
    // Only the first character counts, so "r", "R" and "R:" all look for R. The enclosing test
    // ensures that the string is not empty.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(a.recorder[0])));
    r.recorder = pelk32::FindDriveByLetter(writers, letter);
    if (r.recorder == nullptr) {
      PrintError(std::string("no recorder has the letter ") + letter);
      return SetExitCode(kExitFailed);
    }
    r.toDisc = true;
    r.imagePath = "Untitle.NPF";
    r.mediaName = "DRIVEIMAGE";
  } else {
    r.imagePath = platform::AbsoluteHostPath(a.to);
  }
  auto host = MakeTerminalHost();
  tavo32::ImageRunOutcome o;
  // When the check refuses, the run and its summary are skipped, and o keeps its defaults. Once a
  // run has started the summary is printed even if it fails or is cancelled.
  uint32_t code = tavo32::CheckImageBackup(r, *host);
  if (code == 0) {
    code = tavo32::RunImageBackup(r, *host, &o);
    PrintImageOutcome("Imaged", o);
  }
  SetExitCode(ExitForImageRun(code, o));
}

// The terminal's host; with --auto-insert a request for a disc of the
// image loads that disc from the changer of the emulated recorder behind
// the image's drive letter.
class CImageDiscHost final : public platform::CHost {
 public:
  CImageDiscHost(std::unique_ptr<platform::CHost> inner, std::string image, bool autoInsert)
      : m_pInner(std::move(inner)), m_strImage(std::move(image)), m_bAutoInsert(autoInsert) {}
  // Messages, progress windows and reports pass straight to the wrapped host; PromptDisc is the
  // only call whose behaviour changes.
  platform::MessageAnswer ShowMessage(const platform::MessageRequest& r) override { return m_pInner->ShowMessage(r); }
  std::unique_ptr<platform::CProgressWindow> OpenProgress(std::string_view t) override {
    return m_pInner->OpenProgress(t);
  }
  void OpenReport(const std::string& path) override { m_pInner->OpenReport(path); }
  platform::MessageAnswer PromptDisc(const platform::DiscPrompt& prompt) override {
    // Wipes the redrawn progress line first, so the request does not land in the middle of it.
    ClearProgressLine();
    if (!m_bAutoInsert) {
      // Nobody can change the disc when nobody is asked: the third request cancels.
      m_nPrompts = prompt.text == m_strLast ? m_nPrompts + 1 : 0;
      m_strLast = prompt.text;
      // The count restarts at 0 whenever the text changes, so the same request gives 0, 1 and then
      // 2, which cancels. With a person at the terminal and no --yes, the question goes on being
      // asked.
      if ((Globals().assumeYes || !platform::IsTerminal(stdin)) && m_nPrompts >= 2)
        return platform::MessageAnswer::kCancel;
      return m_pInner->PromptDisc(prompt);
    }
    std::fprintf(stderr, "%s\n", DiscPromptText(prompt).c_str());
    // atoi reads the leading digits, so a label "3" asks for disc 3; a label without leading
    // digits gives 0.
    const uint16_t wanted = static_cast<uint16_t>(std::atoi(prompt.label.c_str()));
    std::string folder;
    // The size test guards the two index reads. Only a path that starts with a drive letter can
    // lead to a changer; a plain host path drops to the cancel below.
    if (m_strImage.size() >= 3 && m_strImage[1] == ':' &&
        platform::ChangerOfDriveLetter(m_strImage[0], folder) && !folder.empty()) {
      const platform::CEmulatedChanger changer(folder);
      // Each disc has to be loaded before it can be probed, because the probe reads the image
      // through the drive's path. Returning at the match leaves that disc in the drive for the run
      // to continue with; discs that fail to load or probe are passed over.
      for (const std::string& disc : changer.ListDiscs()) {
        uint16_t number = 0;
        bool last = false;
        if (!changer.LoadDisc(disc) || tavo32::ProbeImageDisc(m_strImage, number, last) != 0) continue;
        if (number == wanted) {
          std::fprintf(stderr, "Loaded disc %s from the changer\n", disc.c_str());
          return platform::MessageAnswer::kOk;
        }
      }
    }
    std::fprintf(stderr, "The changer holds no such disc.\n");
    return platform::MessageAnswer::kCancel;
  }

 private:
  std::unique_ptr<platform::CHost> m_pInner;
  std::string m_strImage;
  bool m_bAutoInsert;
  std::string m_strLast;
  int m_nPrompts = 0;
};

void ImageRestore(const ImageRunArgs& a) {
  tavo32::ImageRestoreRequest r;
  if (!(r.targetDrive = DriveOfLetter(a.letter))) return;
  const std::string& i = a.image;
  // Separates R:\NAME.NPF, which must keep its system form so that the drive letter stays visible
  // to CImageDiscHost, from a host path, which is made absolute.
  const bool system = i.size() >= 3 && std::isalpha(static_cast<unsigned char>(i[0])) && i[1] == ':' && i[2] == '\\';
  r.imagePath = system ? i : platform::AbsoluteHostPath(i);
  CImageDiscHost host(MakeTerminalHost(), r.imagePath, a.autoInsert);
  tavo32::ImageRunOutcome o;
  uint32_t code = tavo32::CheckImage(r, host);
  if (code == 0) {
    code = tavo32::RunImageRestore(r, host, &o);
    PrintImageOutcome("Restored", o);
  }
  SetExitCode(ExitForImageRun(code, o));
}

// The setup returns before the command line is parsed, so the callbacks hold shared pointers to
// the argument structs; references to locals would dangle by the time they run.
const ArvestaCommandGroup kImage(700, [](CLI::App& app) {
  auto args = std::make_shared<ImageArgs>();
  auto* image = app.add_subcommand("image", "Drive image files (.NPF)");
  image->require_subcommand(1);
  auto* info = image->add_subcommand("info", "Show what a drive image holds");
  info->add_option("file", args->path, "The image file")->required();
  info->add_flag("--json", args->json, "Print JSON");
  info->callback([args] { ImageInfo(*args); });

  auto run = std::make_shared<ImageRunArgs>();
  auto* backup = image->add_subcommand("backup", "Image a FAT16 or FAT32 volume into a file or onto discs");
  backup->add_option("letter", run->letter, "The volume's drive letter (the drive map names its device or file)")
      ->required();
  // Neither --to nor --recorder is marked required, since either one may be absent; ImageBackup
  // enforces that exactly one is given.
  backup->add_option("--to", run->to, "The image file (.NPF)");
  backup->add_option("--recorder", run->recorder, "The recorder's drive letter: the image goes onto its discs");
  backup->add_option("--compression", run->compression, "none, normal (default) or maximal")
      ->check(CLI::IsMember({"none", "normal", "maximal"}));
  backup->add_option("--threads", run->threads,
                     "Compressor threads (default: the machine's cores, at most " +
                         std::to_string(tavo32::kMaxDefaultCompressThreads) +
                         "; the image's bytes are the same for any number)")
      ->check(CLI::Range(1u, 64u));
  backup->footer("Exit status: 0 imaged, 1 imaged with entries left out, 2 failed, 3 cancelled.");
  backup->callback([run] { ImageBackup(*run); });

  auto* restore = image->add_subcommand("restore", "Lay a drive image back onto a volume");
  restore->add_option("image", run->image, "FILE.NPF, or R:\\NAME.NPF on the disc in a CD drive")->required();
  restore->add_option("letter", run->letter, "The target volume's drive letter")->required();
  restore->add_flag("--auto-insert", run->autoInsert,
                    "Emulated recorders: load the asked-for disc of the image from the changer");
  restore->footer("Exit status: 0 restored, 2 failed or refused, 3 cancelled, 65 the image is damaged.");
  restore->callback([run] { ImageRestore(*run); });
});

}  // namespace
}  // namespace arvesta
