// `arvesta drives`, `arvesta drive info LETTER`, `arvesta eject LETTER` and
// `arvesta erase LETTER [--full|--quick]`: the CD drives the transport
// reaches (emulated recorders and the machine's own drives), what the
// backup would make of each recorder, the disc in a drive, the tray, and
// erasing a CD-RW.
#include "cli_support.h"
#include "commands.h"
#include "json_out.h"
#include "pelk32/drive_list.h"
#include "pelk32/errors.h"
#include "pelk32/recorder_format.h"
#include "platform/aspi.h"
#include "tavo32/erase_disc.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

namespace arvesta {
namespace {

// Each command first builds two lists through BuildLists, the recorders and the CD drives as a
// whole, and InList relates them by device address. The info and eject commands look up their
// letter among all drives, while erase looks only among the recorders. Engine calls return a code
// where 0 is success, and CodeText turns other codes into text. With --json, results go out as one
// object; errors that stop a command are also printed and set the exit status.
struct DriveArgs {
  std::string letter;
  bool json = false;
  bool full = false;
  bool quick = false;
};

std::string CodeText(uint32_t code) {
  std::string message;
  pelk32::GetErrorMessage(code, message);
  return message + " (code " + std::to_string(code) + ")";
}

// "E", "e" or "E:" -> 'E'; 0 for anything else.
char ParseLetter(const std::string& text) {
  // "e" and "E:" give 'E', while "EX" and "E:\" give 0. No letter has the value 0, so callers can
  // test the result directly.
  if (text.empty() || text.size() > 2 || !std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
  if (text.size() == 2 && text[1] != ':') return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

// Type 103 falls in the 100 to 105 range and reads as an older recorder; a type not listed, such
// as 1002, reads as a plain CD reader.
std::string TypeText(uint16_t type) {
  switch (type) {
    case 1: return "MMC recorder, ATAPI";
    case 2: return "MMC recorder, SCSI";
    case 1000: return "CD reader, ATAPI";
    case 1001: return "CD reader, ATAPI, BCD track numbers";
    case 2002: return "CD reader, SCSI";
    case 2003: return "CD reader, SCSI, BCD track numbers";
    default: return type >= 100 && type <= 105 ? "older recorder, own command set" : "CD reader";
  }
}

// Bit n of the mask stands for kSpeeds[n], so 0x0B (bits 0, 1 and 3) gives 1, 2 and 6. Higher bits
// are ignored. The loop bound must match the length of the table if a speed is added.
std::vector<int> Speeds(uint8_t mask) {
  static constexpr int kSpeeds[] = {1, 2, 4, 6, 8};
  std::vector<int> out;
  for (int bit = 0; bit < 5; ++bit)
    if (mask & (1u << bit)) out.push_back(kSpeeds[bit]);
  return out;
}

// Joins the speeds with spaces, so 0x0B reads "1x 2x 6x". An empty mask reads "none", where
// SpeedJson gives an empty array.
std::string SpeedText(uint8_t mask) {
  std::string s;
  for (int v : Speeds(mask)) s += (s.empty() ? "" : " ") + std::to_string(v) + "x";
  return s.empty() ? "none" : s;
}

Json SpeedJson(uint8_t mask) {
  Json list = Json::array();
  for (int v : Speeds(mask)) list.push_back(v);
  return list;
}

// Asks for the MMC command set, which is narrower than being on the writer list: a recorder with
// its own command set can be on that list and still fail this test. The backup figures and erasing
// need this test as well.
bool IsRecorder(const pelk32::CDrive& d) { return tesk32::IsMmcRecorder(d.GetDriveType()); }

// A drive without a letter has 0 here and shows as "-", so it still appears in the listing.
std::string LetterText(const pelk32::CDrive& d) {
  return d.GetDriveLetter() ? std::string(1, static_cast<char>(d.GetDriveLetter())) + ":" : "-";
}

// The fields of one drive as a JSON object.
Json DriveJson(const pelk32::CDrive& d, bool inWriterList) {
  // Needs `inWriterList` from the caller, as the drive object alone does not tell. It sets
  // "recorder" and decides whether the writing fields are present; "data_format" and "packet_size"
  // also need an MMC recorder, so they can be absent where "recorder" is true.
  const auto& i = d.Info();
  Json j{{"letter", d.GetDriveLetter() ? Json(std::string(1, char(d.GetDriveLetter()))) : Json(nullptr)},
         {"name", JsonText(i.name)},
         {"vendor", JsonText(i.vendor)},
         {"product", JsonText(i.product)},
         {"firmware", JsonText(i.revision)},
         {"address", std::to_string(i.hostAdapter) + ":" + std::to_string(i.target) + ":" + std::to_string(i.lun)},
         {"drive_type", i.driveType},
         {"base_model", i.baseModel},
         {"recorder", inWriterList}};
  if (inWriterList) {
    j["generic"] = i.baseModel == pelk32::kGenericBaseModel;
    if (IsRecorder(d)) {
      j["data_format"] = pelk32::RecorderDataFormat(i.baseModel);
      j["packet_size"] = pelk32::RecorderPacketSize(i.baseModel);
    }
    j["cdr_speeds"] = SpeedJson(i.cdrSpeeds);
    j["cdrw_speeds"] = SpeedJson(i.cdrwSpeeds);
    j["rewriter"] = static_cast<bool>(i.rewriter);
  }
  return j;
}

void PrintDriveText(const pelk32::CDrive& d, bool inWriterList) {
  const auto& i = d.Info();
  std::printf("%-3s %s (firmware %s)\n", LetterText(d).c_str(), i.name, i.revision);
  std::printf("    address %u:%u:%u, drive type %u (%s), base model %u%s\n", i.hostAdapter, i.target, i.lun,
              i.driveType, TypeText(i.driveType).c_str(), i.baseModel,
              i.baseModel == pelk32::kGenericBaseModel && inWriterList ? " (generic recorder)" : "");
  // What follows describes writing, so a plain reader ends here.
  if (!inWriterList) return;
  if (IsRecorder(d))
    std::printf("    backup: Data Format %u, packets of %u blocks\n", pelk32::RecorderDataFormat(i.baseModel),
                pelk32::RecorderPacketSize(i.baseModel));
  else
    std::printf("    backup: not supported (the recorder's own command set is not implemented)\n");
  std::printf("    write speeds: CD-R %s; CD-RW %s; %s\n", SpeedText(i.cdrSpeeds).c_str(),
              SpeedText(i.cdrwSpeeds).c_str(), i.rewriter ? "rewriter" : "not a rewriter");
}

// Both lists; false (with the message printed) when the transport fails.
bool BuildLists(pelk32::CDriveList& writers, pelk32::CDriveList& all) {
  // The second list is built only when the first succeeded, so `code` holds the first failure. The
  // message and the exit status are set here, and callers just return on false.
  uint32_t code = pelk32::BuildCDWriterList(writers, true);
  if (code == 0) code = pelk32::BuildCDReaderList(all, true);
  if (code != 0) {
    PrintError("cannot list the CD drives: " + CodeText(code));
    SetExitCode(kExitFailed);
    return false;
  }
  return true;
}

// Compares adapter, target and unit, which identify the device on the transport. The letter would
// not do, since a drive can lack one.
bool InList(const pelk32::CDriveList& list, const pelk32::CDrive& d) {
  for (const auto& w : list)
    if (w->Info().hostAdapter == d.Info().hostAdapter && w->Info().target == d.Info().target &&
        w->Info().lun == d.Info().lun)
      return true;
  return false;
}

void ListDrives(const DriveArgs& args) {
  pelk32::CDriveList writers, all;
  if (!BuildLists(writers, all)) return;
  if (args.json) {
    Json drives = Json::array();
    // The JSON form walks `all` once and marks the recorders, while the text form prints two
    // sections.
    for (std::size_t k = 0; k < all.size(); ++k) drives.push_back(DriveJson(*all[k], InList(writers, *all[k])));
    PrintJson(Json{{"drives", std::move(drives)}});
    return;
  }
  std::printf("Recorders:\n");
  if (writers.empty()) std::printf("    none\n");
  for (const auto& d : writers) PrintDriveText(*d, true);
  std::printf("Readers:\n");
  bool any = false;
  // Drives already printed as recorders are passed over, so one that is on both lists appears
  // once. `any` is needed because `all` may hold nothing but recorders.
  for (const auto& d : all)
    if (!InList(writers, *d)) {
      PrintDriveText(*d, false);
      any = true;
    }
  if (!any) std::printf("    none\n");
}

// The drive with the letter; prints why and sets the exit status when none.
pelk32::CDrive* DriveByLetter(const pelk32::CDriveList& list, const std::string& text, const char* what) {
  // A malformed letter is a usage error, while a well-formed one that no drive has is a failed
  // run. The result comes from `list`, so callers keep the list in scope while they use the drive.
  // `what` only words the message.
  const char letter = ParseLetter(text);
  if (!letter) {
    PrintError("\"" + text + "\" is not a drive letter");
    SetExitCode(kExitUsage);
    return nullptr;
  }
  pelk32::CDrive* d = pelk32::FindDriveByLetter(list, letter);
  if (!d) {
    PrintError(std::string("no ") + what + " has the letter " + letter +
               ": (the drive map's [Drives] section names one as \"" + letter + " = recorder:NAME\")");
    SetExitCode(kExitFailed);
  }
  return d;
}

const char* DiscStatusText(uint16_t status) {
  // The codes are the ones GetDiscStatus fills in; 0 and other values read "unknown".
  switch (status) {
    case 1: return "empty";
    case 2: return "incomplete";
    case 3: return "complete";
    default: return "unknown";
  }
}

void DriveInfo(const DriveArgs& args) {
  pelk32::CDriveList writers, all;
  if (!BuildLists(writers, all)) return;
  pelk32::CDrive* d = DriveByLetter(all, args.letter, "CD drive");
  if (!d) return;
  // Drives whose disc tables are not implemented say so through the host.
  auto host = MakeTerminalHost();
  // Must be set before the disc tables are read below, since that is when a drive may have
  // something to say.
  pelk32::SetDriveMessageHost(host.get());
  // Clears the global host pointer on each way out of the function. `unset` is declared after
  // `host` and so is destroyed before it, which means the pointer is gone before the object it
  // points to.
  struct Unset {
    ~Unset() { pelk32::SetDriveMessageHost(nullptr); }
  } unset;
  const bool recorder = InList(writers, *d);
  tesk32::MMC_DISC_TOC_INFO toc{};
  // A failure here is reported as a drive without a readable disc, not as a failed command: the
  // drive's own details are still printed and the exit status is left alone.
  const uint32_t code = d->GetDiscTocInfo(&toc);
  uint16_t status = 0;
  uint32_t erasable = 0, freeBlocks = 0;
  uint8_t speed = 0;
  // Counts closed sessions. With discInfo[4] at 3, a complete disc gives 3 and an incomplete one
  // 2, as its last session is still open; other states give 0. The test for a nonzero count keeps
  // 0 - 1u from wrapping to 4294967295.
  unsigned sessions = 0;
  if (code == 0) {
    d->GetDiscStatus(status, erasable);
    freeBlocks = toc.freeBlocks;
    // READ DISC INFORMATION counts the empty or open session too.
    sessions = status == 3 ? toc.discInfo[4] : status == 2 && toc.discInfo[4] ? toc.discInfo[4] - 1u : 0u;
    // Asked of MMC recorders only. Where `speed` stays 0, both output forms leave the write speed
    // out.
    if (recorder && IsRecorder(*d)) d->GetMaxWriteSpeed(1, speed);
  }
  if (args.json) {
    Json j = DriveJson(*d, recorder);
    if (code != 0) {
      j["disc"] = nullptr;
      j["disc_error"] = Json{{"code", code}, {"message", JsonText(CodeText(code))}};
    } else {
      Json disc{{"status", JsonText(DiscStatusText(status))},
                {"erasable", erasable != 0},
                {"free_blocks", freeBlocks},
                {"sessions", sessions}};
      if (speed) disc["write_speed"] = speed;
      j["disc"] = std::move(disc);
    }
    PrintJson(j);
    return;
  }
  PrintDriveText(*d, recorder);
  if (code != 0) {
    std::printf("    disc: none (%s)\n", CodeText(code).c_str());
    return;
  }
  std::printf("    disc: %s, %s, %u free blocks, %u closed session%s", DiscStatusText(status),
              erasable ? "erasable (CD-RW)" : "not erasable (CD-R)", freeBlocks, sessions, sessions == 1 ? "" : "s");
  if (speed) std::printf(", written at up to %ux", speed);
  std::printf("\n");
}

void Eject(const DriveArgs& args) {
  pelk32::CDriveList writers, all;
  if (!BuildLists(writers, all)) return;
  pelk32::CDrive* d = DriveByLetter(all, args.letter, "CD drive");
  if (!d) return;
  const uint32_t code = d->OpenTray(false);
  // Printed before the code is checked, so a script gets an object with "ejected" and "code" on
  // failure too, next to the error message.
  if (args.json)
    PrintJson(Json{{"letter", std::string(1, char(d->GetDriveLetter()))}, {"ejected", code == 0}, {"code", code}});
  if (code != 0) {
    PrintError("cannot open the tray of " + LetterText(*d) + " " + CodeText(code));
    SetExitCode(kExitFailed);
  } else if (!args.json) {
    std::printf("%s tray open\n", LetterText(*d).c_str());
  }
}

// The blank runs in the drive (immediate); the drive reports not ready
// until it has finished. Waits go through the transport's clock.
// `expectedMs`: the engine's estimate, shown as the bar (0: none).
uint32_t WaitForBlank(pelk32::CDrive& d, platform::CProgressWindow& progress, uint32_t expectedMs) {
  constexpr uint32_t kLimitMs = 90u * 60u * 1000u;  // a full blank at 1x takes about 74 minutes
  platform::IScsiClock& clock = platform::ClockForAdapter(d.Info().hostAdapter);
  // Elapsed time is an unsigned 32-bit difference, so it stays right when the tick counter wraps:
  // from 4294967290 to 4 is 10 ms.
  const uint32_t start = clock.TickCount();
  for (;;) {
    const uint32_t code = d.TestUnitReady();
    // Only "not ready" means that the blank is still running. 0 means it has finished, and another
    // code is an error for the caller to report.
    if (code != pelk32::kErrNotReady) return code;
    const uint32_t elapsed = clock.TickCount() - start;
    // Past the limit the "not ready" code itself is returned, so Erase reports a failure and does
    // not wait for ever.
    if (elapsed > kLimitMs) return code;
    progress.SetLine(2, "Elapsed: " + std::to_string(elapsed / 1000) + " s");
    // The bar stops at its end when the drive takes longer than estimated: 130000 ms against an
    // expected 120000 shows as full while the wait goes on.
    if (expectedMs > 0) progress.SetBar(std::min(elapsed, expectedMs), expectedMs);
    clock.Sleep(1000);
  }
}

// Nothing on the disc changes until the user has answered yes: the drive, its ability to erase and
// the disc are checked first, in that order, and each failure ends the command. The drive is
// looked up among the recorders, so the letter of a plain reader is answered with "no recorder has
// the letter".
void Erase(const DriveArgs& args) {
  pelk32::CDriveList writers, all;
  if (!BuildLists(writers, all)) return;
  pelk32::CDrive* d = DriveByLetter(writers, args.letter, "recorder");
  if (!d) return;
  const std::string where = LetterText(*d);
  // Gives a failure its JSON object, its message and its exit status together. It returns nothing,
  // so the checks below can end the command with `return fail(...)`.
  const auto fail = [&](const std::string& why) {
    if (args.json) PrintJson(Json{{"letter", std::string(1, char(d->GetDriveLetter()))}, {"erased", false}, {"error", JsonText(why)}});
    PrintError(why);
    SetExitCode(kExitFailed);
  };
  // Both are required: the drive must be marked as a rewriter and must take the MMC command set.
  if (!d->Info().rewriter || !IsRecorder(*d)) return fail(where + " " + d->Info().name + " cannot erase CD-RW discs");
  uint16_t status = 0;
  uint32_t erasable = 0;
  if (const uint32_t code = d->GetDiscStatus(status, erasable)) return fail("the disc in " + where + ": " + CodeText(code));
  if (!erasable) return fail("the disc in " + where + " is not a CD-RW and cannot be erased");

  // An explicit flag decides; with neither, the recorder model does. The result also sets the
  // wording of the question, the time estimate and the type of blank.
  const bool full = args.full || (!args.quick && pelk32::RecorderPrefersFullErase(d->GetBaseModel()));
  auto host = MakeTerminalHost();
  const auto answer = host->Show("Erase the disc in " + where + " (" + (full ? "full" : "quick") +
                                     ")? Everything on it will be lost.",
                                 platform::MessageButtons::kYesNo, platform::MessageIcon::kQuestion,
                                 platform::MessageAnswer::kNo);
  // Any answer but yes cancels, and No is the default offered. The cancelled object has
  // "cancelled" in place of "error", and the exit status differs from that of a failure.
  if (answer != platform::MessageAnswer::kYes) {
    if (args.json)
      PrintJson(Json{{"letter", std::string(1, char(d->GetDriveLetter()))}, {"erased", false}, {"cancelled", true}});
    SetExitCode(kExitCancelled);
    return;
  }
  // Declared outside the block so that it outlives `progress`, which goes out of scope before the
  // outcome is printed.
  uint32_t code;
  {
    pelk32::MMC_DISC_TOC_INFO toc{};
    // The estimate only drives the bar. If the disc's tables cannot be read it is 0, and the erase
    // goes ahead without a bar.
    const uint32_t minutes = d->GetDiscTocInfo(&toc) == 0 ? tavo32::EstimateEraseMinutes(*d, full, toc) : 0;
    auto progress = host->OpenProgress("Erase");
    progress->SetLine(1, std::string(full ? "Full" : "Quick") + " erase of the disc in " + where);
    // MMC BLANK types: 0 the whole disc, 1 minimal (PMA, TOC and first pre-gap).
    code = d->Blank(full ? 0 : 1, 0, 90);
    // A blank that failed to start skips the wait and keeps its own code. An estimate of 2 minutes
    // is passed as 120000 ms.
    if (code == 0) code = WaitForBlank(*d, *progress, minutes * 60u * 1000u);
    // Fills the bar when the drive finishes ahead of the estimate. Only the ratio counts, so
    // minutes serve as well as milliseconds.
    if (code == 0 && minutes > 0) progress->SetBar(minutes, minutes);
  }
  if (code != 0) return fail("erasing the disc in " + where + " failed: " + CodeText(code));
  if (args.json)
    PrintJson(Json{{"letter", std::string(1, char(d->GetDriveLetter()))}, {"erased", true}, {"erase", full ? "full" : "quick"}});
  else
    std::printf("%s disc erased (%s)\n", where.c_str(), full ? "full" : "quick");
}

const ArvestaCommandGroup kDrives(600, [](CLI::App& app) {
  // One object serves all the commands below. The callbacks share its ownership because they run
  // after this lambda has returned.
  auto args = std::make_shared<DriveArgs>();

  auto* list = app.add_subcommand("drives", "List the CD recorders and readers");
  list->add_flag("--json", args->json, "Print JSON");
  list->callback([args] { ListDrives(*args); });

  auto* drive = app.add_subcommand("drive", "Show one CD drive");
  // "drive" does nothing by itself, so the parser rejects it without a subcommand.
  drive->require_subcommand(1);
  auto* info = drive->add_subcommand("info", "Describe a drive and the disc in it");
  info->add_option("LETTER", args->letter, "Drive letter (E or E:)")->required();
  info->add_flag("--json", args->json, "Print JSON");
  info->callback([args] { DriveInfo(*args); });

  auto* eject = app.add_subcommand("eject", "Open a CD drive's tray");
  eject->add_option("LETTER", args->letter, "Drive letter (E or E:)")->required();
  eject->add_flag("--json", args->json, "Print JSON");
  eject->callback([args] { Eject(*args); });

  auto* erase = app.add_subcommand("erase", "Erase the CD-RW in a recorder");
  erase->add_option("LETTER", args->letter, "Drive letter (E or E:)")->required();
  auto* full = erase->add_flag("--full", args->full, "Blank the whole disc");
  auto* quick = erase->add_flag("--quick", args->quick, "Blank the table of contents only");
  // Giving both flags is refused during parsing, so Erase sees at most one of them set.
  full->excludes(quick);
  erase->add_flag("--json", args->json, "Print JSON");
  erase->callback([args] { Erase(*args); });
});

}  // namespace
}  // namespace arvesta
