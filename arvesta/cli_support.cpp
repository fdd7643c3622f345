/*
 * Carries out the steps the command files share: opening and saving jobs, reporting errors,
 * building the terminal host and deleting files after a question. Failures are printed through
 * PrintError and recorded with SetExitCode, so a caller of LoadJob or SaveJob only has to return
 * on false. The host is built from Globals(), which must hold the parsed options by then.
 */
#include "cli_support.h"

#include "progress.h"

#include <cstdio>
#include <filesystem>

namespace arvesta {

void PrintError(const std::string& text) {
  ClearProgressLine();
  std::fprintf(stderr, "arvesta: error: %s\n", text.c_str());
}

bool LoadJob(const std::string& path, tavo32::CTavo32Doc& doc) {
  std::string why;
  if (doc.OnOpenDocument(path, &why) != 0) {
    PrintError("the job file " + path + " cannot be opened: " + why);
    SetExitCode(kExitBadInput);
    return false;
  }
  return true;
}

bool SaveJob(const std::string& path, tavo32::CTavo32Doc& doc) {
  std::string why;
  if (doc.OnSaveDocument(path, &why) != 0) {
    PrintError("the job file " + path + " cannot be written: " + why);
    SetExitCode(kExitFailed);
    return false;
  }
  return true;
}

std::unique_ptr<platform::CTerminalHost> MakeTerminalHost() {
  platform::CTerminalHost::Options o;
  o.assumeYes = Globals().assumeYes;
  // Without a terminal on stdin nobody can answer, so the run counts as unattended even without
  // the option.
  o.unattended = Globals().unattended || !platform::IsTerminal(stdin);
  // The progress is the command line's own view (progress.h).
  return std::make_unique<CCliHost>(o, ProgressModeOf(Globals().progress, platform::IsTerminal(stderr)),
                                    Globals().progressInterval);
}

std::size_t Utf8Length(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so 2 bytes; a continuation byte
  // such as 0x80 matches nothing and gives 0.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

// Fixed five columns: 0x21 gives "R---A".
std::string AttributeLetters(uint32_t a) {
  std::string s;
  s += (a & 0x01) ? 'R' : '-';
  s += (a & 0x02) ? 'H' : '-';
  s += (a & 0x04) ? 'S' : '-';
  s += (a & 0x10) ? 'D' : '-';
  s += (a & 0x20) ? 'A' : '-';
  return s;
}

void RemoveFilesAfterAsking(const std::vector<std::string>& paths, const std::string& question) {
  auto host = MakeTerminalHost();
  if (host->Show(question, platform::MessageButtons::kYesNo, platform::MessageIcon::kQuestion,
                 platform::MessageAnswer::kNo) != platform::MessageAnswer::kYes) {
    SetExitCode(kExitCancelled);
    return;
  }
  int status = kExitOk;
  for (const std::string& p : paths) {
    std::error_code ec;
    // remove returns false without an error code when the file did not exist; the loop goes on
    // with the other files either way.
    if (std::filesystem::remove(p, ec)) {
      std::printf("Removed %s\n", p.c_str());
    } else {
      PrintError(p + ": " + (ec ? ec.message() : std::string("not there")));
      status = kExitFailed;
    }
  }
  SetExitCode(status);
}

}  // namespace arvesta
