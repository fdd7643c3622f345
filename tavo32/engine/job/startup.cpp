/*
 * Gathers what the program needs at startup: folders from the settings, refused with a reason if
 * the file or a recorder entry is bad, and the switches and job file from the command line.
 */
#include "tavo32/startup.h"

#include "platform/emulated_recorders.h"
#include "platform/files.h"
#include "platform/settings.h"

namespace tavo32 {

bool ReadSettings(AppSettings& out, std::string* why) {
  platform::CSettings& s = platform::CSettings::Instance();
  if (const std::string error = s.LoadError(); !error.empty()) {
    if (why) *why = "the settings file cannot be used: " + error;
    return false;
  }
  // A recorder whose settings do not read (an unknown Bus or fault) would
  // behave otherwise than the user wrote: refused, every problem named.
  std::vector<std::string> errors;
  platform::EmulatedRecorderList(&errors);
  if (!errors.empty()) {
    if (why) {
      *why = "the settings file " + s.Path() + " cannot be used:";
      for (const std::string& e : errors) *why += "\n  " + e;
    }
    return false;
  }
  // Both folders are already set when the check below fails, so out is valid only after a true
  // return.
  out.programDirectory = s.ProgramDirectory();
  out.tempDirectory = s.TempDirectory();
  if (!platform::IsFolder(out.tempDirectory)) {
    if (why) *why = "the temporary folder " + out.tempDirectory + " cannot be created";
    return false;
  }
  return true;
}

namespace {

bool IsSwitch(const std::string& a) {
  if (a.size() < 2) return false;
  if (a[0] == '-') return true;
  // A path can also start with a slash, so a later slash or dot marks a file: /s and /backup are
  // switches, /home/a.job is not.
  return a[0] == '/' && a.find_first_of("/.", 1) == std::string::npos;
}

}  // namespace

CommandLineInfo ParseCommandLine(const std::vector<std::string>& args) {
  CommandLineInfo info;
  for (const auto& a : args) {
    if (IsSwitch(a)) {
      const std::string name = a.substr(1);
      info.switches.push_back(name);
      if (name == "s" || name == "S") info.scheduledRun = true;
    } else if (info.jobFile.empty()) {
      // The first non-switch wins; later ones are dropped.
      info.jobFile = a;
    }
  }
  return info;
}

}  // namespace tavo32
