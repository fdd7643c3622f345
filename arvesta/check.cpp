// `arvesta check SET [--read-data] [--auto-insert]`: the set's discs one
// after another, every catalog record held against its backup file and its
// companion file, and with --read-data every stored byte against the
// checksum of its part; a report of damaged files by disc.
#include <cstdio>

#include "cli_support.h"
#include "commands.h"
#include "restore_support.h"
#include "tavo32/check.h"

namespace arvesta {
namespace {

struct CheckArgs {
  std::string source;
  bool readData = false;
  bool autoInsert = false;
};

// Hands the set to RunCheck and turns the outcome into one exit status. The tests go from
// strongest to weakest: cancelled, no disc read, damage, set not read to its end, data without
// checksums, and last no damage.
void Run(const CheckArgs& a) {
  auto host = MakeDiscHost(a.autoInsert);
  host->SetBackupPath(a.source);
  // Disc 1 is put in before the media object is made and the check starts; later discs are left to
  // the host.
  if (a.autoInsert) host->Insert(1);
  tavo32::CDiscMedia media(a.source);
  tavo32::CheckOptions options;
  options.readData = a.readData;
  tavo32::CheckOutcome out;
  const uint32_t rc = tavo32::RunCheck(media, *host, options, out);
  // The report lines come before any test of the outcome, so a cancelled or broken-off check still
  // shows what it found.
  for (const std::string& line : out.lines) std::printf("%s\n", line.c_str());
  // A cancel can arrive as the return code or as the flag in the outcome; either one is enough.
  if (rc == tavo32::kSetErrCancelled || out.cancelled) {
    std::printf("Check cancelled.\n");
    SetExitCode(kExitCancelled);
    return;
  }
  // Without a single disc counted, the source itself is taken as bad input (65). An error after
  // the first disc is a failed check (2) instead.
  if (out.discs == 0) {
    PrintError(a.source + " cannot be read as a backup set (code " + std::to_string(rc) + ")");
    SetExitCode(kExitBadInput);
    return;
  }
  std::printf("Checked: %u disc(s), %llu file part(s)", static_cast<unsigned>(out.discs),
              static_cast<unsigned long long>(out.parts));
  if (a.readData) std::printf(", %llu stored bytes read", static_cast<unsigned long long>(out.bytes));
  std::printf("\n");
  // Damage is tested before rc, so when 3 parts are damaged and the set also broke off early, the
  // damage line is the one printed. Both cases exit with 2.
  if (out.damaged != 0) {
    std::printf("Damaged: %llu file part(s)\n", static_cast<unsigned long long>(out.damaged));
    SetExitCode(kExitFailed);
  } else if (rc != 0) {
    std::printf("The set could not be read to its last disc (code %u)\n", rc);
    SetExitCode(kExitFailed);
  } else if (out.unchecked && a.readData) {
    std::printf("Some discs keep no checksums: their data was read but could not be checked.\n");
    SetExitCode(kExitSkipped);
  } else {
    std::printf("No damage found.\n");
  }
}

const ArvestaCommandGroup kCheck(56, [](CLI::App& app) {
  static CheckArgs a;
  auto* cmd = app.add_subcommand("check", "Check a backup set on its discs without the original files");
  cmd->add_option("set", a.source, "The backup file on a disc (R:\\NAME.NBF) or a copied .NBF file")->required();
  cmd->add_flag("--read-data", a.readData, "Read every stored byte and check it against its part's checksum");
  cmd->add_flag("--auto-insert", a.autoInsert, "Emulated recorders: load the asked-for disc of the set from the changer");
  cmd->footer(
      "Exit status: 0 no damage, 1 with --read-data some discs keep no checksums, 2 damage found\n"
      "or a disc could not be read, 3 cancelled, 65 the set cannot be read.");
  cmd->callback([] { Run(a); });
});

}  // namespace
}  // namespace arvesta
