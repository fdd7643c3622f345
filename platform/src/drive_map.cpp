#include "platform/drive_map.h"

#include "platform/aspi.h"
#include "platform/emulated_recorders.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/text.h"

#include <memory>
#include <mutex>

namespace platform {
namespace {

char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void Why(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

// "H:T:L" in decimal, each below 256.
bool ParseAddress(std::string_view text, uint8_t (&parts)[3]) {
  std::size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    int v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      v = v * 10 + (text[i++] - '0');
      // Testing after each digit keeps v at 2559 or less (255 * 10 + 9), so a long run of digits
      // cannot overflow.
      if (v > 255) return false;
    }
    parts[k] = static_cast<uint8_t>(v);
    if (k < 2) {
      if (i >= text.size() || text[i] != ':') return false;
      ++i;
    }
  }
  // Anything after the third number refuses the address: "0:1:2" passes, "0:1:2:3" does not.
  return i == text.size();
}

}  // namespace

// A value in none of the three forms keeps the default kind. A recorder's name is trimmed after
// its prefix but an address is not, so "scsi: 0:1:0" gets kScsi with hasAddress false. The three
// numbers count only when hasAddress is true, since "scsi:1:x" still leaves 1 in hostAdapter.
DriveMapValue ParseDriveMapValue(std::string_view value) {
  constexpr std::string_view kRecorder = "recorder:";
  constexpr std::string_view kScsi = "scsi:";
  const std::string_view v = Trim(value);
  DriveMapValue out;
  if (StartsWithText(v, kRecorder)) {
    out.kind = DriveMapValue::kRecorder;
    out.recorder = std::string(Trim(v.substr(kRecorder.size())));
  } else if (StartsWithText(v, kScsi)) {
    out.kind = DriveMapValue::kScsi;
    uint8_t a[3] = {};
    out.hasAddress = ParseAddress(v.substr(kScsi.size()), a);
    out.hostAdapter = a[0];
    out.target = a[1];
    out.lun = a[2];
  } else if (!v.empty() && v.front() == '/') {
    out.kind = DriveMapValue::kFolder;
    out.folder = std::string(v);
  }
  return out;
}

// Both "h" and "H:" give 'H'; "HD" and ":" are refused and leave letter as it was.
bool DriveMapKeyLetter(std::string_view key, char& letter) {
  if (key.size() == 2 && key[1] == ':') key.remove_suffix(1);
  if (key.size() != 1 || !IsLetter(key[0])) return false;
  letter = UpperLetter(key[0]);
  return true;
}

namespace {

// The letter keys of the [Drives] section as the settings hold them, and
// their folder values as absolute host paths. Every path conversion asks for
// them, so they are read again only when the settings have changed.
struct StoredMap {
  uint64_t generation = 0;
  std::vector<DriveMapEntry> entries;
  std::vector<DriveMapping> folders;  // the folder values (absolute paths), in the order of the keys
};

std::shared_ptr<const StoredMap> CurrentStoredMap() {
  static std::mutex mutex;
  static std::shared_ptr<const StoredMap> cached;
  CSettings& s = CSettings::Instance();
  // Read before the values: a change while they are read makes the next
  // call read them again.
  const uint64_t generation = s.Generation();
  {
    std::lock_guard lock(mutex);
    if (cached && cached->generation == generation) return cached;
  }
  auto map = std::make_shared<StoredMap>();
  map->generation = generation;
  for (const auto& key : s.Keys("Drives")) {
    char letter = 0;
    if (DriveMapKeyLetter(key, letter)) map->entries.push_back({letter, ParseDriveMapValue(s.Get("Drives", key))});
  }
  for (const auto& e : map->entries) {
    if (e.value.kind == DriveMapValue::kFolder) map->folders.push_back({e.letter, AbsoluteHostPath(e.value.folder)});
  }
  std::lock_guard lock(mutex);
  cached = map;
  return map;
}

std::vector<DriveMapEntry> StoredEntries() { return CurrentStoredMap()->entries; }

std::string TargetOf(char letter, bool& found) {
  const std::shared_ptr<const StoredMap> map = CurrentStoredMap();
  for (const auto& m : map->folders)
    if (m.letter == letter) {
      found = true;
      return m.target;
    }
  found = false;
  return {};
}

bool LetterTaken(const std::vector<DriveMapEntry>& entries, char letter) {
  for (const auto& e : entries)
    if (e.letter == letter) return true;
  return false;
}

// The next letter no entry has, from S: to Z: and then from D: on (A: to C:
// belong to diskettes and the system); 0 when all are taken.
char NextFreeLetter(const std::vector<DriveMapEntry>& entries) {
  // Neither range holds R, so a transport drive never takes the recorder's default letter. With S
  // and T taken the result is U.
  for (const char* range : {"STUVWXYZ", "DEFGHIJKLMNOPQ"})
    for (const char* c = range; *c; ++c)
      if (!LetterTaken(entries, *c)) return *c;
  return 0;
}

// Letters nobody wrote down: the first emulated recorder is R: unless a key
// names R: or another letter names that recorder; every other drive of the
// transport that no key names gets the next free letter, in the order of
// adapter, target and LUN, so that the same machine gives the same letters.
void AddImpliedEntries(std::vector<DriveMapEntry>& entries) {
  const auto recorders = EmulatedRecorderNames();
  if (!recorders.empty() && !LetterTaken(entries, kDefaultRecorderLetter)) {
    bool named = false;
    for (const auto& e : entries)
      named = named || (e.value.kind == DriveMapValue::kRecorder && SameText(e.value.recorder, recorders.front()));
    if (!named) {
      DriveMapValue v;
      v.kind = DriveMapValue::kRecorder;
      v.recorder = recorders.front();
      entries.push_back({kDefaultRecorderLetter, std::move(v)});
    }
  }
  // Each new entry joins the list that the next pass searches, which keeps two unnamed drives from
  // getting the same letter.
  for (const TransportAddress& a : TransportDriveAddresses()) {
    bool named = false;
    for (const auto& e : entries)
      named = named || (e.value.kind == DriveMapValue::kScsi && e.value.hasAddress &&
                        e.value.hostAdapter == a.hostAdapter && e.value.target == a.target && e.value.lun == a.lun);
    if (named) continue;
    const char letter = NextFreeLetter(entries);
    // Once the letters run out, the remaining drives get no entry.
    if (letter == 0) return;
    DriveMapValue v;
    v.kind = DriveMapValue::kScsi;
    v.hasAddress = true;
    v.hostAdapter = a.hostAdapter;
    v.target = a.target;
    v.lun = a.lun;
    entries.push_back({letter, std::move(v)});
  }
}

}  // namespace

std::vector<DriveMapEntry> GetDriveMapEntries() {
  std::vector<DriveMapEntry> out = StoredEntries();
  AddImpliedEntries(out);
  return out;
}

DriveMapValue DriveMapValueOf(char letter) {
  letter = UpperLetter(letter);
  // A letter a key names is that key's (implied letters are only those no
  // key takes), without asking the recorders and the transport.
  {
    const std::shared_ptr<const StoredMap> map = CurrentStoredMap();
    for (const auto& e : map->entries)
      if (e.letter == letter) return e.value;
  }
  for (auto& e : GetDriveMapEntries())
    if (e.letter == letter) return std::move(e.value);
  return {};
}

std::vector<DriveMapping> GetDriveMap() { return CurrentStoredMap()->folders; }

// Looks at the first two characters only, not at whether the path exists. A letter mapped to a
// recorder or an address has no folder and so gives kDriveNoRoot.
uint32_t DriveTypeOf(std::string_view systemPath) {
  if (systemPath.size() < 2 || systemPath[1] != ':' || !IsLetter(systemPath[0])) return kDriveNoRoot;
  const char letter = UpperLetter(systemPath[0]);
  bool found = false;
  TargetOf(letter, found);
  if (!found) return kDriveNoRoot;
  return letter == 'A' || letter == 'B' ? kDriveRemovable : kDriveFixed;
}

// Tests one path component, never a whole path. ListFolder uses the same rule to leave out host
// names that a system path cannot express.
bool IsSystemName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('\\') == std::string_view::npos &&
         name.find('/') == std::string_view::npos;
}

// With C mapped to /srv/c, "c:\A\\B" splits into "", "A", "" and "B"; the empty parts are dropped
// and the result is "/srv/c/A/B". The case of names is kept, and "." or ".." is refused instead of
// resolved. On failure hostPath is not touched.
bool SystemToHostPath(std::string_view systemPath, std::string& hostPath, std::string* why) {
  if (systemPath.size() < 2 || systemPath[1] != ':' || !IsLetter(systemPath[0])) {
    Why(why, "\"" + std::string(systemPath) + "\" does not begin with a drive letter and a colon");
    return false;
  }
  const char letter = UpperLetter(systemPath[0]);
  bool found = false;
  std::string out = TargetOf(letter, found);
  if (!found) {
    Why(why, std::string("the drive map names no folder for ") + letter + ":");
    return false;
  }
  std::string_view rest = systemPath.substr(2);
  if (!rest.empty() && rest.front() != '\\') {
    Why(why, "\"" + std::string(systemPath) + "\" has no backslash after the drive");
    return false;
  }
  while (!rest.empty()) {
    const auto bs = rest.find('\\');
    const std::string_view comp = rest.substr(0, bs);
    rest = bs == std::string_view::npos ? std::string_view{} : rest.substr(bs + 1);
    if (comp.empty()) continue;
    if (!IsSystemName(comp)) {
      Why(why, "\"" + std::string(systemPath) + "\" holds the name \"" + std::string(comp) +
                   "\", which is not a file name");
      return false;
    }
    // Only the target "/" already ends in a slash; the test keeps it from giving "//A".
    if (out.back() != '/') out += '/';
    out += comp;
  }
  hostPath = std::move(out);
  return true;
}

// The longest target that holds the path wins: with C on /srv and D on /srv/d, "/srv/d/x" becomes
// "D:\x", not "C:\d\x".
bool HostToSystemPath(std::string_view hostPath, std::string& systemPath, std::string* why) {
  const std::string abs = AbsoluteHostPath(hostPath);
  const DriveMapping* best = nullptr;
  const auto map = GetDriveMap();
  for (const auto& m : map) {
    // The slash required after the target keeps "/srv/data2" from counting as inside "/srv/data".
    const bool holds = m.target == "/" || abs == m.target ||
                       (abs.size() > m.target.size() && abs.compare(0, m.target.size(), m.target) == 0 &&
                        abs[m.target.size()] == '/');
    if (holds && (!best || m.target.size() > best->target.size())) best = &m;
  }
  if (!best) {
    Why(why, "no drive letter of the drive map holds " + abs);
    return false;
  }
  std::string out = std::string(1, best->letter) + ":\\";
  std::string_view rest(abs);
  // Drops the target and the slash after it. When the path is the target itself there is no such
  // slash, and min keeps the count within the string.
  rest.remove_prefix(best->target == "/" ? 1 : std::min(abs.size(), best->target.size() + 1));
  bool first = true;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view comp = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (!IsSystemName(comp)) {
      Why(why, "the name \"" + std::string(comp) + "\" in " + abs +
                   " holds a backslash and cannot be written as a system path");
      return false;
    }
    if (!first) out += '\\';
    out += comp;
    first = false;
  }
  std::string back;
  // Catches a letter with two folders: if "C" is /a and "C:" is /a/b, then /a/b/x gives "C:\x",
  // which converts back to /a/x.
  if (!SystemToHostPath(out, back) || back != abs) {
    Why(why, abs + " does not convert back to itself as " + out);
    return false;
  }
  systemPath = std::move(out);
  return true;
}

}  // namespace platform
