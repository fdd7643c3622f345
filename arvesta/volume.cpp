// `arvesta volume info LETTER [--json]`: what the drive image reads from the
// FAT volume the drive map names for a letter (a block device or a volume
// image file): the volume information, the FAT layout, the used clusters,
// and the volume's partition on the physical disks of the settings.
#include "cli_support.h"
#include "commands.h"
#include "json_out.h"
#include "pelk32/errors.h"
#include "tavo32/fat_volume.h"
#include "tavo32/partition.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace arvesta {
namespace {

// Registers the `volume info` command and carries it out. The callback hands the parsed arguments
// to VolumeInfo, which checks the letter, opens the volume, reads its FAT layout and, only when
// that succeeds, looks for the matching partition by volume serial. The results then go either
// into one JSON document or to PrintText. A layout that cannot be read does not always end the
// command: what the volume object holds is still shown, along with the error, and the exit code
// tells of the failure.
struct VolumeArgs {
  std::string letter;
  bool json = false;
};

std::string CodeText(uint32_t code) {
  std::string message;
  pelk32::GetErrorMessage(code, message);
  return message + " (code " + std::to_string(code) + ")";
}

// Takes exactly n bytes, since the on-disk text fields are of fixed width and padded, then strips
// spaces and NULs from the end only. "FAT16   " with n = 8 gives "FAT16", and a field of nothing
// but padding gives an empty string.
std::string Text(const char* p, std::size_t n) {
  std::string s(p, n);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

Json LayoutJson(const tavo32::FatLayout& l) {
  return Json{{"fat_type", l.fatType == tavo32::kFat16 ? "FAT16" : "FAT32"},
              {"cluster_bytes", l.clusterBytes},
              {"fat_start", l.fatStart},
              {"fat_bytes", l.fatBytes},
              {"root_start", l.rootStart},
              {"root_bytes", l.rootBytes},
              {"root_cluster", l.rootCluster},
              {"data_start", l.dataStart},
              {"clusters", l.clusterCount},
              {"used_clusters", l.usedClusters}};
}

// A partition that was not found becomes JSON null, so the "partition" key is present in either
// case.
Json PartitionJson(bool found, const tavo32::PartitionInfo& p) {
  if (!found) return nullptr;
  char drive[8];
  // Two hex digits and an h, so drive 0x80 reads "80h".
  std::snprintf(drive, sizeof drive, "%02Xh", p.biosDrive);
  return Json{{"bios_drive", drive},
              {"entry_index", p.entryIndex},
              {"type", p.entry[4]},
              {"boot_indicator", p.BootIndicator()},
              {"start_sector", p.partitionLba},
              {"table_sector", p.tableLba},
              {"boot_code_bytes", p.bootCodeBytes}};
}

void PrintText(char letter, const platform::CVolumeAccess& v, uint32_t code, const tavo32::FatLayout& l, bool found,
               const tavo32::PartitionInfo& p) {
  // The 32-bit serial is shown as two 16-bit halves: 0x1234ABCD prints as 1234-ABCD.
  std::printf("%c: %s, serial %04X-%04X, label \"%s\"\n", letter, Text(v.m_mediaId.fileSystemType, 8).c_str(),
              v.m_mediaId.serialNumber >> 16, v.m_mediaId.serialNumber & 0xFFFF,
              Text(v.m_mediaId.volumeLabel, 11).c_str());
  std::printf("  space: %llu bytes (%u sectors), %llu used, %llu free; %u heads x %u sectors per track\n",
              static_cast<unsigned long long>(v.m_nTotalBytes), v.m_nTotalSectors,
              static_cast<unsigned long long>(v.m_nUsedBytes), static_cast<unsigned long long>(v.m_nFreeBytes),
              v.m_nHeads, v.m_nSectorsPerTrack);
  // Without a layout, l and p hold nothing worth printing, so the text ends with the error.
  if (code != 0) {
    std::printf("  layout: %s\n", CodeText(code).c_str());
    return;
  }
  std::printf("  layout: %s, %u-byte clusters, FAT at %llu (%u bytes), root at %llu", l.fatType == 1 ? "FAT16" : "FAT32",
              l.clusterBytes, static_cast<unsigned long long>(l.fatStart), l.fatBytes,
              static_cast<unsigned long long>(l.rootStart));
  // A FAT16 root directory is a region of fixed size, while a FAT32 root is a cluster chain, so
  // one is given in bytes and the other by its first cluster.
  if (l.fatType == 1) std::printf(" (%u bytes)", l.rootBytes);
  else std::printf(" (cluster %u)", l.rootCluster);
  std::printf(", data at %llu\n  clusters: %u, %u used\n", static_cast<unsigned long long>(l.dataStart), l.clusterCount,
              l.usedClusters);
  if (found)
    std::printf("  partition: disk %02Xh, entry %u of the table at sector %llu, type %02Xh, %s, starts at sector %llu\n",
                p.biosDrive, p.entryIndex, static_cast<unsigned long long>(p.tableLba), p.entry[4],
                p.BootIndicator() == 0x80 ? "active" : "not active", static_cast<unsigned long long>(p.partitionLba));
  else
    std::printf("  partition: not found on the physical disks\n");
}

void VolumeInfo(const VolumeArgs& args) {
  const std::string& t = args.letter;
  // Accepts "c" or "C:" and nothing longer. The cast to unsigned char matters because isalpha is
  // undefined for negative char values.
  if (t.empty() || t.size() > 2 || !std::isalpha(static_cast<unsigned char>(t[0])) || (t.size() == 2 && t[1] != ':')) {
    PrintError("\"" + t + "\" is not a drive letter");
    return SetExitCode(kExitUsage);
  }
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  // Drives are numbered from 1, so 'A' gives 1 and 'C' gives 3.
  platform::CVolumeAccess v(static_cast<uint32_t>(letter - 'A' + 1));
  v.Open();
  tavo32::FatLayout l;
  const uint32_t code = tavo32::ReadLayout(v, l);
  // Only this pairing of error and invalid volume stops here with nothing shown; any other layout
  // error goes on to the output below.
  if (code == tavo32::kErrDiskGeometry && !v.m_bValid) {
    PrintError(std::string(1, letter) + ": is no FAT volume the drive map names: " + CodeText(code));
    return SetExitCode(kExitFailed);
  }
  tavo32::PartitionInfo p;
  // The serial comes from the layout, so the search is skipped when the layout failed, and found
  // is then false.
  const bool found = code == 0 && tavo32::LocatePartition(l.serial, p);
  if (args.json) {
    Json doc{{"letter", std::string(1, letter)},
             {"file_system", JsonText(Text(v.m_mediaId.fileSystemType, 8))},
             {"serial", v.m_mediaId.serialNumber},
             {"label", JsonText(Text(v.m_mediaId.volumeLabel, 11))},
             {"total_bytes", v.m_nTotalBytes},
             {"used_bytes", v.m_nUsedBytes},
             {"free_bytes", v.m_nFreeBytes},
             {"layout", code == 0 ? LayoutJson(l) : Json(nullptr)}};
    // This key appears only on failure, which lets a reader tell a partition that was never
    // searched for from one that was not found.
    if (code != 0) doc["layout_error"] = Json{{"code", code}, {"message", JsonText(CodeText(code))}};
    doc["partition"] = PartitionJson(found, p);
    PrintJson(doc);
  } else {
    PrintText(letter, v, code, l, found, p);
  }
  // Set after the output, so a script sees the failure even though the volume information was
  // printed.
  if (code != 0) SetExitCode(kExitBadInput);
}

const ArvestaCommandGroup kVolume(710, [](CLI::App& app) {
  // The options write into this object and the callback reads it during parsing, after this
  // function has returned; the callback's copy of the shared pointer keeps it alive until then.
  auto args = std::make_shared<VolumeArgs>();
  auto* volume = app.add_subcommand("volume", "FAT volumes behind drive letters");
  volume->require_subcommand(1);
  auto* info = volume->add_subcommand("info", "Show a volume's layout and partition");
  info->add_option("letter", args->letter, "The drive letter")->required();
  info->add_flag("--json", args->json, "Print JSON");
  info->callback([args] { VolumeInfo(*args); });
});

}  // namespace
}  // namespace arvesta
