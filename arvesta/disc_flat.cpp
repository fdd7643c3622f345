// `arvesta disc export --session N|last --flat IMAGE [--drive R]`: reads the
// arguments, names the drive and prints what the export wrote; the disc's
// session is mastered into the image by orvo32.
#include "disc_flat.h"

#include "cli_support.h"
#include "commands.h"
#include "orvo32/flat_export.h"
#include "platform/drive_map.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace arvesta {
namespace {

// Turns the arguments of the flat export into a session number and a drive letter, hands both to
// orvo32::ExportSessionFlat and reports the outcome. The session is checked before the drive, and
// the first problem ends the run through Fail, which prints it and sets the exit status. Fail
// returns nothing, so a void caller can stop with `return Fail(...)`. Entries left out are named
// on stderr, which keeps stdout to the one summary line.
void Fail(const std::string& text, int exit) {
  PrintError(text);
  SetExitCode(exit);
}

// Ignores case. The size test comes first so that b[i] stays in range, and the casts are needed
// because toupper is undefined for a negative char.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// "3" -> 3, "last" -> orvo32::kLastSession; false for anything else.
bool SessionNumber(const std::string& text, uint32_t& number) {
  if (SameName(text, "last")) {
    number = orvo32::kLastSession;
    return true;
  }
  // Three digits at most keep std::stoul in range, and the digit test rules out the signs and
  // spaces it would accept. "007" gives 7; "0" fails the last test.
  if (text.empty() || text.size() > 3) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  number = static_cast<uint32_t>(std::stoul(text));
  return number >= 1;
}

// The drive letter the drive map gives the emulated recorder `recorder`.
bool LetterOfRecorder(const std::string& recorder, char& letter) {
  // The first match wins; without one, `letter` keeps the caller's value.
  for (const platform::DriveMapEntry& e : platform::GetDriveMapEntries()) {
    if (e.value.kind == platform::DriveMapValue::kRecorder && SameName(e.value.recorder, recorder)) {
      letter = e.letter;
      return true;
    }
  }
  return false;
}

std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where a multiple of three digits remains: 1234567 has 6 left at i = 1 and 3
    // at i = 4, giving 1,234,567. Without i > 0, 123 would begin with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

void ExportFlat(const std::string& recorder, const std::string& drive, const std::string& session,
                const std::string& image) {
  uint32_t number = orvo32::kLastSession;
  if (!SessionNumber(session, number)) return Fail("--session takes a session number from 1, or \"last\"", kExitUsage);
  char letter = 0;
  if (!drive.empty()) {
    // Accepts "r" and "R:"; "RS" and "R:\" are refused.
    const bool colon = drive.size() == 2 && drive[1] == ':';
    if ((drive.size() != 1 && !colon) || !std::isalpha(static_cast<unsigned char>(drive[0])))
      return Fail("\"" + drive + "\" is not a drive letter", kExitUsage);
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
  } else if (!LetterOfRecorder(recorder, letter)) {
    return Fail("no drive letter names recorder " + recorder + " (the drive map's [Drives] section names one as \"R = recorder:" +
                    recorder + "\"); or give --drive",
                kExitFailed);
  }
  orvo32::FlatExportSummary s;
  const orvo32::DiscFilesOutcome o = orvo32::ExportSessionFlat(letter, number, image, s);
  if (!o.Ok()) return Fail(o.message, kExitFailed);
  for (const std::string& note : s.notes) std::fprintf(stderr, "skipped %s\n", note.c_str());
  std::printf("session %u of %u of the disc in %c: written to %s: %s file(s), %s folder(s), %s bytes, %s blocks\n",
              s.session, s.sessions, letter, image.c_str(), Grouped(s.files).c_str(), Grouped(s.folders).c_str(),
              Grouped(s.bytes).c_str(), Grouped(s.blocks).c_str());
  // The image has been written by now; the separate exit status lets a script tell it from a
  // complete one.
  if (o.skipped) {
    std::fprintf(stderr, "the image differs from the session in %zu entr%s (listed above)\n", s.notes.size(),
                 s.notes.size() == 1 ? "y" : "ies");
    SetExitCode(kExitSkipped);
  }
}

}  // namespace arvesta
