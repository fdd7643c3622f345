// The drive map: which host folder each of the system's drive letters names,
// and the conversion between the system's paths ("C:\home\me\a.txt": letter,
// colon, backslash-separated names) and host paths ("/home/me/a.txt").
//
// The map is the [Drives] section of the settings, one key per letter
// ("C = /", "D = /mnt/data"); C: is / unless the settings say otherwise.
// Paths inside jobs, sets and catalogs stay in the system's form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DriveMapping {
  char letter;         // 'A'..'Z'
  std::string target;  // absolute host path, without a trailing '/' (except "/")
};

// What one [Drives] value names. The one reading of the values: the path
// map, the CD drive letters and the changer of a letter all go through it.
//   /mnt/data                       a host folder (the path map)
//   recorder:<name>                 the emulated recorder of that name
//   scsi:<adapter>:<target>:<lun>   any CD drive by its transport address
struct DriveMapValue {
  enum Kind { kOther, kFolder, kRecorder, kScsi };
  Kind kind = kOther;
  std::string folder;    // kFolder: the value as written
  std::string recorder;  // kRecorder: the name, without surrounding blanks
  bool hasAddress = false;  // kScsi: the address reads as three numbers below 256
  uint8_t hostAdapter = 0;
  uint8_t target = 0;
  uint8_t lun = 0;
  // A CD drive's letter: its files are on the disc, not in a host folder.
  bool IsCdDrive() const { return kind == kRecorder || kind == kScsi; }
};

// Reads one value of the [Drives] section.
DriveMapValue ParseDriveMapValue(std::string_view value);

// The letter of a [Drives] key ("R" or "R:", either case, as upper case);
// false for any other key.
bool DriveMapKeyLetter(std::string_view key, char& letter);

struct DriveMapEntry {
  char letter;  // 'A'..'Z'
  DriveMapValue value;
};

// The letter of the first emulated recorder when no key names it.
inline constexpr char kDefaultRecorderLetter = 'R';

// Every letter key of the [Drives] section with its value, in the order of
// the settings, then the letters nobody wrote down: R: for the first emulated
// recorder (unless a key names R: or that recorder), and the next free
// letters (S: on) for the transport's other drives that no key names, by
// adapter, target and LUN.
std::vector<DriveMapEntry> GetDriveMapEntries();

// The value of the first key that names `letter` (either case); kOther when
// none does.
DriveMapValue DriveMapValueOf(char letter);

// The drive map as the settings hold it now, by letter: the folder values.
std::vector<DriveMapping> GetDriveMap();

// Drive types in the system's sense.
enum : uint32_t { kDriveNoRoot = 1, kDriveRemovable = 2, kDriveFixed = 3 };

// The drive type of a system path's drive: removable for A: and B:, fixed
// for other mapped letters, "no root" for letters the map does not name.
uint32_t DriveTypeOf(std::string_view systemPath);

// "C:\home\me" -> "/home/me". Refused (false, with `why`): no drive letter, a
// letter the map does not name, a "." or ".." component (it would leave the
// mapped folder), or a component holding '/'. Empty components are ignored.
bool SystemToHostPath(std::string_view systemPath, std::string& hostPath, std::string* why = nullptr);

// "/home/me" -> "C:\home\me" by the mapped folder that holds the path most
// closely. Relative host paths are taken from the current folder. Refused
// (false, with `why`) when no letter maps a folder holding the path, when a
// name holds a backslash, or when the result would not convert back to the
// same host path. A refused name is reported, never changed.
bool HostToSystemPath(std::string_view hostPath, std::string& systemPath, std::string* why = nullptr);

// True when a host file name can be written as one component of a system path.
bool IsSystemName(std::string_view name);

}  // namespace platform
