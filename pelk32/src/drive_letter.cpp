// The drive letter of a CD drive, from the drive map ([Drives] section of
// the settings). A letter names a CD drive with the value
//   recorder:<name>        the emulated recorder of that name ([Recorders] Names)
//   scsi:<adapter>:<target>:<lun>   any drive by its transport address
// Letters whose value is a host folder belong to the path map and are
// skipped here.
#include <cctype>
#include <string>

#include "identify_internal.h"
#include "platform/emulated_recorders.h"
#include "platform/settings.h"

namespace pelk32 {
namespace {

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// "H:T:L" in decimal, each below 256.
bool ParseAddress(std::string_view text, int (&parts)[3]) {
  int n = 0;
  std::size_t i = 0;
  for (int k = 0; k < 3; ++k) {
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    int v = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      v = v * 10 + (text[i++] - '0');
      if (v > 255) return false;
    }
    parts[n++] = v;
    if (k < 2) {
      if (i >= text.size() || text[i] != ':') return false;
      ++i;
    }
  }
  return i == text.size();
}

bool NamesDrive(const std::string& value, const tesk32::DRIVE_INFO& info, const std::string& recorderName) {
  constexpr std::string_view kRecorder = "recorder:";
  constexpr std::string_view kScsi = "scsi:";
  const std::string_view v(value);
  if (v.size() > kRecorder.size() && SameText(v.substr(0, kRecorder.size()), kRecorder))
    return !recorderName.empty() && info.target == 0 && info.lun == 0 &&
           SameText(Trim(std::string(v.substr(kRecorder.size()))), recorderName);
  if (v.size() > kScsi.size() && SameText(v.substr(0, kScsi.size()), kScsi)) {
    int a[3];
    return ParseAddress(v.substr(kScsi.size()), a) && a[0] == info.hostAdapter && a[1] == info.target &&
           a[2] == info.lun;
  }
  return false;
}

}  // namespace

uint16_t FindDriveLetter(const tesk32::DRIVE_INFO& info) {
  // The emulated recorders come first among the host adapters, in the order
  // of [Recorders] Names.
  std::string recorderName;
  const auto recorders = platform::ConfiguredRecorders();
  if (info.hostAdapter < recorders.size()) recorderName = recorders[info.hostAdapter].name;

  platform::CSettings& settings = platform::CSettings::Instance();
  for (const std::string& key : settings.Keys("Drives")) {
    std::string k = key;
    if (k.size() == 2 && k[1] == ':') k.pop_back();
    if (k.size() != 1 || !std::isalpha(static_cast<unsigned char>(k[0]))) continue;
    if (NamesDrive(Trim(settings.Get("Drives", key)), info, recorderName))
      return static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(k[0])));
  }
  return 0;
}

}  // namespace pelk32
