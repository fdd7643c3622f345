// CD-ROM driver lines: the file each names, the lines the wizard starts
// with, and where the DOS files lie under the Windows folder.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "tavo32/recovery.h"
#include "tesk32/drive_info.h"

namespace tavo32 {
namespace {

namespace fs = std::filesystem;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The CD-ROM drivers of the Windows emergency boot disk folder.
const char* const kEbdDrivers[] = {"OAKCDROM.SYS", "ASPICD.SYS",   "ASPI8U2.SYS", "ASPI4DOS.SYS", "ASPI8DOS.SYS",
                                   "ASPI2DOS.SYS", "FLASHPT.SYS", "BTCDROM.SYS", "BTDOSM.SYS"};

// `name` inside `folder`, matched without regard to case (the folder of a
// FAT partition keeps the names' case as Windows wrote it); the name as
// given when nothing matches.
fs::path ChildIgnoringCase(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (Upper(it->path().filename().string()) == Upper(name)) return it->path();
  }
  return folder / name;
}

}  // namespace

std::string GetDriverFileName(const std::string& line) {
  if (line.find("MSCDEX.EXE") != std::string::npos) return "MSCDEX.EXE";
  if (line.find(".SYS") == std::string::npos && line.find(".sys") == std::string::npos) return kDriverNotFound;
  const std::size_t eq = line.find('=');
  const std::size_t from = eq == std::string::npos ? 0 : eq + 1;
  const std::size_t dot = line.find('.');
  if (dot == std::string::npos || dot + 3 < from) return kDriverNotFound;
  const std::string name = Trim(line.substr(from, std::min(line.size(), dot + 4) - from));
  // A line whose first "." is not that of the driver's extension names no file.
  return name.empty() || name.size() <= 4 ? std::string(kDriverNotFound) : name;
}

std::string WindowsSourcePath(const std::string& windowsDir, const std::string& fileName) {
  const std::string upper = Upper(fileName);
  fs::path folder = windowsDir;
  if (upper == "FDISK.EXE" || upper == "FORMAT.COM" || upper == "MSCDEX.EXE") {
    folder = ChildIgnoringCase(folder, "COMMAND");
  } else if (std::find(std::begin(kEbdDrivers), std::end(kEbdDrivers), upper) != std::end(kEbdDrivers)) {
    folder = ChildIgnoringCase(ChildIgnoringCase(folder, "COMMAND"), "EBD");
  }
  return ChildIgnoringCase(folder, fileName).string();
}

void AddDefaultDriverEntries(DriverList& drivers, const std::string& windowsDir, uint16_t driveType) {
  const std::string mscdex = windowsDir.empty() ? std::string() : WindowsSourcePath(windowsDir, "MSCDEX.EXE");
  if (mscdex.empty() || !std::ifstream(mscdex, std::ios::binary)) drivers.push_back(std::make_unique<CDriverEntry>("MSCDEX.EXE", ""));
  if (driveType == tesk32::DRIVE_MMC_ATAPI) {
    drivers.push_back(std::make_unique<CDriverEntry>("DEVICE=OAKCDROM.SYS /D:mscd001", ""));
  } else {
    drivers.push_back(std::make_unique<CDriverEntry>("DEVICE=ASPI8DOS.SYS", ""));
    drivers.push_back(std::make_unique<CDriverEntry>("DEVICE=ASPICD.SYS /D:mscd001", ""));
  }
}

bool HasRoomForLines(uint64_t freeBytes, std::size_t lines) { return freeBytes >= (uint64_t{lines} + 1) * 260; }

}  // namespace tavo32
