// The main program's start-up without windows: the two folder settings and
// the extended command line.
#pragma once

#include <string>
#include <vector>

namespace tavo32 {

struct AppSettings {
  std::string programDirectory;  // ends in '/'
  std::string tempDirectory;     // ends in '/', exists
};

// Reads (creating with defaults on first start) the settings. False when the
// settings file cannot be read or written, with `why`.
bool ReadSettings(AppSettings& out, std::string* why = nullptr);

// The class library's command-line record, extended by the scheduled-run
// flag: set when a switch ("-" or "/" followed by the switch name) is "s" in
// any case. The first plain parameter is the job file to open. A parameter
// beginning with "/" that holds another "/" or a "." is a host path, not a
// switch, so that "/home/me/Weekly.BJF" names a job file.
struct CommandLineInfo {
  bool scheduledRun = false;
  std::string jobFile;                 // empty: a new job
  std::vector<std::string> switches;   // every switch, without its "-" or "/"
};

CommandLineInfo ParseCommandLine(const std::vector<std::string>& args);

}  // namespace tavo32
