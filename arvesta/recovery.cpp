// `arvesta recovery diskette` and `arvesta recovery cd`: the emergency
// recovery diskette (a startup diskette with CD-ROM drivers and the DOS
// restore program) and the bootable recovery CD made from it. The questions
// are the wizard's; --yes answers them.
#include <cctype>
#include <map>

#include "cli_support.h"
#include "pelk32/drive.h"
#include "pelk32/drive_list.h"
#include "pelk32/errors.h"
#include "platform/settings.h"
#include "tavo32/recovery.h"

namespace arvesta {
namespace {

// Turns the options of the two `recovery` subcommands into calls of the tavo32 library, with one
// argument record shared by both. Each run checks the diskette letter first, then picks a recorder
// from a list of CD writers it builds itself. The diskette run goes on to turn driver lines into a
// list with a source path for each file; the CD run loops until the recorder holds a blank disc
// and then records. Results leave through SetExitCode, which is set on each way out.
struct RecoveryArgs {
  std::string drive = "A";
  // Empty means the first recorder in the list, in both subcommands.
  std::string recorder;
  // When empty, the default entries are used; otherwise these lines replace them, except for a
  // leading MSCDEX.EXE entry.
  std::vector<std::string> drivers;
  std::vector<std::string> locations;  // NAME=PATH
  bool windows98 = false;
};

std::string Upper(std::string s) {
  // The cast to unsigned char matters: toupper is undefined for negative values, which a plain
  // char can hold for non-ASCII letters.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "A", "a:", "B" -> the letter; 0 for anything else.
char DisketteLetter(const std::string& text) {
  const std::string t = Upper(text);
  // The size tests come first, so t[0] and t[1] are read only where they exist. "b:" becomes "B:"
  // and gives 'B'; "A:\" has three characters and gives 0.
  if ((t.size() == 1 || (t.size() == 2 && t[1] == ':')) && (t[0] == 'A' || t[0] == 'B')) return t[0];
  return 0;
}

// The recorder the person named, else the first; null when there is none.
pelk32::CDrive* ChooseRecorder(pelk32::CDriveList& writers, const std::string& name, bool& bad) {
  // Tells the two null results apart: with `bad` set the name was malformed and the error is
  // already printed; without it there is simply no recorder. The pointer returned belongs to
  // `writers`, so the caller must keep that list alive while using it.
  bad = false;
  pelk32::BuildCDWriterList(writers, true);
  if (name.empty()) return writers.empty() ? nullptr : writers.front().get();
  const std::string n = Upper(name);
  // The name is not empty here, so n[0] is valid. "e" and "E:" pass; "1", "EF" and "E:\" do not.
  if (n.size() > 2 || !std::isalpha(static_cast<unsigned char>(n[0])) || (n.size() == 2 && n[1] != ':')) {
    PrintError("\"" + name + "\" is not a drive letter");
    bad = true;
    return nullptr;
  }
  return pelk32::FindDriveByLetter(writers, n[0]);
}

void RunDiskette(const RecoveryArgs& a) {
  const char letter = DisketteLetter(a.drive);
  if (letter == 0) {
    PrintError("\"" + a.drive + "\" is not a diskette drive (A or B)");
    SetExitCode(kExitUsage);
    return;
  }
  platform::CSettings& settings = platform::CSettings::Instance();
  const std::string windowsDir = settings.Get("Settings", "WindowsDir");
  pelk32::CDriveList writers;
  bool bad = false;
  pelk32::CDrive* recorder = ChooseRecorder(writers, a.recorder, bad);
  if (bad) return SetExitCode(kExitUsage);

  tavo32::DriverList drivers;
  if (a.drivers.empty()) {
    // Having no recorder is not an error for the diskette: type 0 is passed instead of the
    // recorder's own.
    tavo32::AddDefaultDriverEntries(drivers, windowsDir, recorder ? recorder->Info().driveType : 0);
  } else {
    // This list is built only to take its first entry, which goes ahead of the given lines if it
    // is MSCDEX.EXE. The rest is dropped.
    tavo32::DriverList defaults;
    tavo32::AddDefaultDriverEntries(defaults, windowsDir, 0);
    if (defaults.front()->m_strLine == "MSCDEX.EXE") drivers.push_back(std::move(defaults.front()));
    for (const std::string& line : a.drivers) drivers.push_back(std::make_unique<tavo32::CDriverEntry>(line, ""));
  }
  std::map<std::string, std::string> located;
  for (const std::string& l : a.locations) {
    // Splits at the first '=', so the path may hold more of them: "cd.sys=/tmp/a=b" stores
    // "/tmp/a=b" under "CD.SYS". An empty name or path is refused, and a repeated name keeps its
    // last path.
    const std::size_t eq = l.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == l.size()) {
      PrintError("--locate takes NAME=PATH, not \"" + l + "\"");
      return SetExitCode(kExitUsage);
    }
    located[Upper(l.substr(0, eq))] = l.substr(eq + 1);
  }
  for (auto& d : drivers) {
    const std::string name = tavo32::GetDriverFileName(d->m_strLine);
    if (name == tavo32::kDriverNotFound) {
      PrintError("\"" + d->m_strLine + "\": This line contains no system file name.\nProvide a system file to go to next step.");
      return SetExitCode(kExitUsage);
    }
    // Both sides are upper-cased, so --locate names match in any case. A file without one is
    // looked for by way of the Windows directory.
    auto it = located.find(Upper(name));
    d->m_strLocation = it != located.end() ? it->second : tavo32::WindowsSourcePath(windowsDir, name);
  }

  auto host = MakeTerminalHost();
  tavo32::RecoveryOptions o;
  o.driveLetter = letter;
  o.flavour = a.windows98 ? tavo32::RecoveryFlavour::kWindows98 : tavo32::RecoveryFlavour::kWindows95;
  o.windowsDir = windowsDir;
  o.programDirectory = settings.ProgramDirectory();
  tavo32::CRecoveryDiskette run(*host, o);
  if (!run.CreateRecoveryDiskette(drivers)) return SetExitCode(kExitFailed);
  std::printf("The recovery diskette in drive %c: is made.\n", letter);
  SetExitCode(kExitOk);
}

void RunCd(const RecoveryArgs& a) {
  const char letter = DisketteLetter(a.drive);
  if (letter == 0) {
    PrintError("\"" + a.drive + "\" is not a diskette drive (A or B)");
    return SetExitCode(kExitUsage);
  }
  pelk32::CDriveList writers;
  bool bad = false;
  pelk32::CDrive* recorder = ChooseRecorder(writers, a.recorder, bad);
  if (bad) return SetExitCode(kExitUsage);
  auto host = MakeTerminalHost();
  // Unlike the diskette run, this one cannot go on without a recorder.
  if (recorder == nullptr) {
    host->Show("No supported CD-Recorder found.", platform::MessageButtons::kOk, platform::MessageIcon::kError);
    return SetExitCode(kExitFailed);
  }
  // An answer of Retry given without a person (--yes) is not repeated: the
  // same disc would be tested again and again.
  bool retried = false;
  while (!tavo32::RecorderHasBlankDisc(*recorder)) {
    recorder->OpenTray(true);
    const auto answer = host->Show("Please insert a blank media into the drive.", platform::MessageButtons::kRetryCancel,
                                   platform::MessageIcon::kWarning, platform::MessageAnswer::kCancel);
    // The tray closes before the answer is looked at, so cancelling leaves it closed too, and a
    // retry tests the disc just put in.
    recorder->CloseTray(true);
    // With --yes, a first Retry sets `retried` and the disc is tested once more; if it is still
    // not blank, the second Retry ends the run as cancelled. A person may retry without limit.
    if (answer != platform::MessageAnswer::kRetry || (retried && (Globals().assumeYes || Globals().unattended)))
      return SetExitCode(kExitCancelled);
    retried = true;
  }
  tavo32::RecoveryCdOptions o;
  // DisketteLetter lets only A and B through, so anything but 'A' is B here.
  o.driveNumber = letter == 'A' ? 1 : 2;
  o.volumeId = "RECOVERY";
  o.tempDir = platform::CSettings::Instance().TempDirectory();
  std::string why;
  const uint32_t rc = tavo32::WriteRecoveryCD(*recorder, o, &why);
  if (rc != 0) {
    std::string message;
    pelk32::GetErrorMessage(rc, message);
    PrintError("the recovery CD was not made (code " + std::to_string(rc) + ": " + message + ")" +
               (why.empty() ? std::string() : ": " + why));
    return SetExitCode(kExitFailed);
  }
  std::printf("The bootable CD is made successfully!\nNow, you can use this CD for data backup.\n");
  SetExitCode(kExitOk);
}

const ArvestaCommandGroup kRecovery(90, [](CLI::App& app) {
  // The callbacks run after this function has returned; each holds a copy of the shared pointer,
  // which keeps the record and the fields bound to the options alive until then.
  auto a = std::make_shared<RecoveryArgs>();
  auto* group = app.add_subcommand("recovery", "Make the emergency recovery diskette and the bootable recovery CD");
  // Exactly one subcommand must be given, so the two never both fill the shared record in one run.
  group->require_subcommand(1);
  auto* diskette = group->add_subcommand("diskette", "Make the recovery diskette in a diskette drive");
  diskette->add_option("--drive", a->drive, "The diskette drive: A or B (default A)");
  diskette->add_option("--driver", a->drivers,
                       "A CONFIG.SYS line of a CD-ROM driver (repeatable; default: by the recorder's bus)");
  diskette->add_option("--locate", a->locations, "Where a driver file lies: NAME=PATH (repeatable)");
  diskette->add_option("--recorder", a->recorder, "The recorder whose bus picks the default drivers (its letter)");
  diskette->add_flag("--windows98", a->windows98, "Add to a Windows 98 startup disk instead of formatting");
  diskette->callback([a] { RunDiskette(*a); });
  auto* cd = group->add_subcommand("cd", "Record the diskette as a bootable recovery CD");
  cd->add_option("--recorder", a->recorder, "The recorder's drive letter (default: the first recorder)");
  cd->add_option("--drive", a->drive, "The diskette drive: A or B (default A)");
  cd->callback([a] { RunCd(*a); });
});

}  // namespace
}  // namespace arvesta
