// `arvesta image info FILE.NPF [--json]`: what a drive image holds (the
// volume, its geometry, the partition and boot code present or not, the
// files, the disc it is on). The image group takes further subcommands
// (backup, restore) from other command files registered after this one,
// which find the group with app.get_subcommand("image").
#include "cli_support.h"
#include "commands.h"
#include "pelk32/errors.h"
#include "tavo32/drive_image.h"

#include <cstdio>
#include <string>

namespace arvesta {
namespace {

struct ImageArgs {
  std::string path;
  bool json = false;
};

struct ImageTotals {
  uint64_t stored = 0;
  uint32_t damaged = 0, continued = 0, empty = 0;
};

ImageTotals Totals(const tavo32::ImageContents& c) {
  ImageTotals t;
  for (const auto& f : c.files) {
    t.stored += f.storedSize;
    t.damaged += f.kind == tavo32::kImageDamagedFileKind;
    t.continued += f.continued != 0;
    t.empty += f.originalSize == 0;
  }
  return t;
}

std::string FatName(uint8_t type) { return type == 1 ? "FAT16" : type == 2 ? "FAT32" : "unknown"; }

std::string TimeText(const tavo32::PackedTime& t) {
  char b[32];
  std::snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u:%02u UTC", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return b;
}

void PrintJson(const tavo32::ImageContents& c) {
  const auto& v = c.volume;
  const ImageTotals t = Totals(c);
  std::string out = "{\"description\": " + JsonString(c.description) +
                    ", \"compression_level\": " + std::to_string(c.start.compressionLevel) +
                    ", \"backup_time\": " + JsonString(TimeText(c.start.backupTime)) +
                    ", \"data_format\": " + (c.LinkMode() ? "2" : "1") +
                    ", \"on_disc\": " + (c.end.onDisc ? "true" : "false") +
                    ", \"disc_number\": " + std::to_string(c.end.discNumber) +
                    ", \"last_disc\": " + (c.end.lastDisc ? "true" : "false") +
                    ",\n \"volume\": {\"file_system\": " + JsonString(FatName(v.fileSystemType)) +
                    ", \"drive\": " + std::to_string(v.driveNumber) + ", \"serial\": " + std::to_string(v.volumeSerial) +
                    ", \"cluster_bytes\": " + std::to_string(v.clusterBytes) +
                    ", \"root_bytes\": " + std::to_string(v.rootBytes) + ", \"capacity\": " + std::to_string(v.capacity) +
                    ", \"used_bytes\": " + std::to_string(v.usedBytes) + ", \"free_bytes\": " + std::to_string(v.freeBytes) +
                    ", \"directory_area_bytes\": " + std::to_string(v.dirAreaBytes) +
                    ", \"fat_area_bytes\": " + std::to_string(v.fatAreaBytes) + "}" +
                    ",\n \"partition\": {\"found\": " + (v.bootIndicator != tavo32::kBootIndicatorUnknown ? "true" : "false") +
                    ", \"boot_indicator\": " + std::to_string(v.bootIndicator) +
                    ", \"master_boot_code_bytes\": " + std::to_string(v.mbrStoredBytes) +
                    ", \"boot_code_bytes\": " + std::to_string(v.bootCodeBytes) + "}" +
                    ",\n \"files\": {\"count\": " + std::to_string(v.fileCount) +
                    ", \"bytes\": " + std::to_string(v.fileBytes) + ", \"stored_bytes\": " + std::to_string(t.stored) +
                    ", \"damaged\": " + std::to_string(t.damaged) + ", \"continued\": " + std::to_string(t.continued) +
                    ", \"empty\": " + std::to_string(t.empty) + "}";
  if (c.LinkMode())
    out += ",\n \"data_area\": {\"start\": " + std::to_string(c.dataArea.dataStartLba) +
           ", \"size\": " + std::to_string(c.dataArea.dataSize) +
           ", \"link_ranges\": " + std::to_string(c.linkWords.size() / 2) + "}";
  std::fputs((out + "}\n").c_str(), stdout);
}

void PrintText(const tavo32::ImageContents& c) {
  const auto& v = c.volume;
  const ImageTotals t = Totals(c);
  std::printf("%s\n", c.description.c_str());
  std::printf("  image: Data Format %d, %s, disc %u%s, compression level %u, taken %s\n", c.LinkMode() ? 2 : 1,
              c.end.onDisc ? "on a disc" : "disk file", c.end.discNumber, c.end.lastDisc ? " (last)" : "",
              c.start.compressionLevel, TimeText(c.start.backupTime).c_str());
  std::printf("  volume: %s, drive %u, serial %04X-%04X, %u-byte clusters, root %u bytes\n",
              FatName(v.fileSystemType).c_str(), v.driveNumber, v.volumeSerial >> 16, v.volumeSerial & 0xFFFF,
              v.clusterBytes, v.rootBytes);
  std::printf("  space: %llu bytes, %llu used, %llu free\n", static_cast<unsigned long long>(v.capacity),
              static_cast<unsigned long long>(v.usedBytes), static_cast<unsigned long long>(v.freeBytes));
  std::printf("  directories: %u bytes, FAT area %u bytes\n", v.dirAreaBytes, v.fatAreaBytes);
  if (v.bootIndicator == tavo32::kBootIndicatorUnknown)
    std::printf("  partition: not found (no boot code in the image)\n");
  else
    std::printf("  partition: %s, master boot code %u bytes, boot code %u bytes\n",
                v.bootIndicator == 0x80 ? "active" : "not active", v.mbrStoredBytes, v.bootCodeBytes);
  std::printf("  files: %u, %llu bytes, %llu stored", v.fileCount, static_cast<unsigned long long>(v.fileBytes),
              static_cast<unsigned long long>(t.stored));
  if (t.damaged) std::printf(", %u damaged", t.damaged);
  if (t.continued) std::printf(", %u continued on the next disc", t.continued);
  std::printf("\n");
}

void ImageInfo(const ImageArgs& args) {
  tavo32::CImageFileMedia media;
  if (media.Open(args.path) != 0) {
    PrintError("cannot open " + args.path + ": Failed to open file.");
    return SetExitCode(kExitBadInput);
  }
  tavo32::ImageContents c;
  std::string why;
  const uint32_t code = tavo32::ReadImage(media, c, &why);
  if (code != 0) {
    std::string message = tavo32::kInvalidImageText;
    if (code != tavo32::kErrInvalidImage) pelk32::GetErrorMessage(code, message);
    PrintError(args.path + ": " + message + (why.empty() ? "" : " (" + why + ")"));
    return SetExitCode(kExitBadInput);
  }
  if (args.json) PrintJson(c);
  else PrintText(c);
}

const ArvestaCommandGroup kImage(700, [](CLI::App& app) {
  auto args = std::make_shared<ImageArgs>();
  auto* image = app.add_subcommand("image", "Drive image files (.NPF)");
  image->require_subcommand(1);
  auto* info = image->add_subcommand("info", "Show what a drive image holds");
  info->add_option("file", args->path, "The image file")->required();
  info->add_flag("--json", args->json, "Print JSON");
  info->callback([args] { ImageInfo(*args); });
});

}  // namespace
}  // namespace arvesta
