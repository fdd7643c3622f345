#include "platform/drive_map.h"

#include "platform/files.h"
#include "platform/settings.h"

namespace platform {
namespace {

char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string TargetOf(char letter, bool& found) {
  const auto map = GetDriveMap();
  for (const auto& m : map)
    if (m.letter == letter) {
      found = true;
      return m.target;
    }
  found = false;
  return {};
}

void Why(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

}  // namespace

std::vector<DriveMapping> GetDriveMap() {
  CSettings& s = CSettings::Instance();
  std::vector<DriveMapping> out;
  for (const auto& key : s.Keys("Drives")) {
    std::string k = key;
    if (k.size() == 2 && k[1] == ':') k.pop_back();
    if (k.size() != 1 || !IsLetter(k[0])) continue;
    const std::string value = s.Get("Drives", key);
    if (value.empty() || value.front() != '/') continue;
    out.push_back({UpperLetter(k[0]), AbsoluteHostPath(value)});
  }
  return out;
}

uint32_t DriveTypeOf(std::string_view systemPath) {
  if (systemPath.size() < 2 || systemPath[1] != ':' || !IsLetter(systemPath[0])) return kDriveNoRoot;
  const char letter = UpperLetter(systemPath[0]);
  bool found = false;
  TargetOf(letter, found);
  if (!found) return kDriveNoRoot;
  return letter == 'A' || letter == 'B' ? kDriveRemovable : kDriveFixed;
}

bool IsSystemName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('\\') == std::string_view::npos &&
         name.find('/') == std::string_view::npos;
}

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
    if (out.back() != '/') out += '/';
    out += comp;
  }
  hostPath = std::move(out);
  return true;
}

bool HostToSystemPath(std::string_view hostPath, std::string& systemPath, std::string* why) {
  const std::string abs = AbsoluteHostPath(hostPath);
  const DriveMapping* best = nullptr;
  const auto map = GetDriveMap();
  for (const auto& m : map) {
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
  if (!SystemToHostPath(out, back) || back != abs) {
    Why(why, abs + " does not convert back to itself as " + out);
    return false;
  }
  systemPath = std::move(out);
  return true;
}

}  // namespace platform
