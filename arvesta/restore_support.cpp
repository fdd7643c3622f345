// Naming a set on the command line, and loading discs from the changer.
#include "restore_support.h"
#include "tavo32/backup_run.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "cli_support.h"
#include "progress.h"
#include "commands.h"
#include "json_out.h"
#include "pelk32/errors.h"
#include "run_json.h"
#include "platform/disc_file.h"
#include "platform/drive_map.h"
#include "platform/emulated_changer.h"
#include "platform/emulated_recorders.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "tavo32/catalog.h"
#include "tavo32/disc_refusal.h"
#include "tavo32/recorder_lock.h"
#include "tavo32/report_text.h"

namespace arvesta {
namespace {

// "R:" alone is enough; no backslash is required. The cast is needed because isalpha is undefined
// for negative char values, which bytes above 127 can be.
bool IsLetterPath(const std::string& s) {
  return s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// The first CD letter in the drive map wins, in the map's own order; only then are A to Z tried.
// '\0' means there is none, which LoadSource reports as a usage error.
char DefaultCdLetter() {
  for (const auto& m : platform::GetDriveMap())
    if (platform::IsCdDriveLetter(m.letter)) return m.letter;
  for (char c = 'A'; c <= 'Z'; ++c)
    if (platform::IsCdDriveLetter(c)) return c;
  return '\0';
}

}  // namespace

namespace {

// What the changer's index keeps of a disc: its number, whether it is the
// last, and its set ("-": no readable backup file of that name).
std::string NoteOf(const tavo32::SetCatalog* catalog) {
  if (catalog == nullptr) return "-";
  return std::to_string(catalog->end.discNumber) + " " + std::to_string(catalog->end.lastDisc) + " " +
         tavo32::SetIdentity::Of(*catalog).Key();
}

// The catalog fields a note gives back (those the choice of a disc reads);
// false for a disc without a backup file or a note that cannot be read.
bool FromNote(const std::string& note, tavo32::SetCatalog& out) {
  unsigned number = 0, last = 0;
  int used = 0;
  if (note == "-" || std::sscanf(note.c_str(), "%u %u %n", &number, &last, &used) != 2 || number > 0xFFFF || last > 0xFFFF)
    return false;
  const tavo32::SetIdentity id = tavo32::SetIdentity::FromKey(note.substr(static_cast<std::size_t>(used)));
  out = {};
  out.end.discNumber = static_cast<uint16_t>(number);
  out.end.lastDisc = static_cast<uint16_t>(last);
  out.setName = id.setName;
  out.description = id.description;
  out.start.backupTime = id.backupTime;
  return true;
}

}  // namespace

bool CDiscHost::Insert(uint16_t number, const std::string& setKey) {
  if (m_strBackupPath.size() < 3 || !IsLetterPath(m_strBackupPath)) return false;
  std::string folder;
  if (!platform::ChangerOfDriveLetter(m_strBackupPath[0], folder) || folder.empty()) return false;
  const platform::CEmulatedChanger changer(folder);
  // Only a disc of the set asked for; when the set is not known yet (a
  // backup file named on the command line), the newest set of that name.
  const tavo32::SetIdentity wanted = tavo32::SetIdentity::FromKey(setKey);
  // What each disc holds comes from the changer's index where it knows the
  // disc unchanged, else from the disc itself, loaded and read (and noted).
  // The same disc asked for again at once was not the one the notes said:
  // then every disc is read again.
  const std::string topic = m_strBackupPath.substr(2);
  const std::string asked = std::to_string(number) + "\x1f" + setKey;
  const bool trustNotes = asked != m_strLastInserted;
  m_strLastInserted = asked;
  const std::map<std::string, std::string> notes =
      trustNotes ? changer.DiscNotes(topic) : std::map<std::string, std::string>{};
  std::map<std::string, platform::CEmulatedChanger::DiscNote> learned;
  std::string chosen;
  uint64_t chosenTime = 0;
  auto scan = [&](const std::map<std::string, std::string>& known) {
    for (const std::string& disc : changer.ListDiscs()) {
      tavo32::SetCatalog catalog;
      bool holdsSet = false;
      if (const auto note = known.find(disc); note != known.end()) {
        holdsSet = FromNote(note->second, catalog);
      } else {
        const std::string stamp = changer.DiscStamp(disc);
        if (!changer.LoadDisc(disc)) return;
        tavo32::CDiscMedia media(m_strBackupPath);
        holdsSet =
            media.OpenBackupFile() == 0 &&
            tavo32::ReadSetCatalog(media, catalog, tavo32::CatalogForm::kHead) == tavo32::CatalogFault::kNone;
        if (!stamp.empty()) learned[disc] = {stamp, NoteOf(holdsSet ? &catalog : nullptr)};
      }
      if (!holdsSet || !wanted.Matches(catalog)) continue;
      if (!(number == 0 ? catalog.end.lastDisc == 1 : catalog.end.discNumber == number)) continue;
      const uint64_t time = catalog.start.backupTime.Value();
      if (chosen.empty() || (!wanted.Known() && time > chosenTime)) {
        chosen = disc;
        chosenTime = time;
      }
      if (wanted.Known()) break;
    }
  };
  scan(notes);
  // No disc fits the notes: they may be wrong, and every disc is read.
  if (chosen.empty() && !notes.empty()) scan({});
  if (!learned.empty()) changer.KeepDiscNotes(topic, learned);
  if (chosen.empty() || !changer.LoadDisc(chosen)) return false;
  std::fprintf(stderr, "Loaded disc %s from the changer\n", chosen.c_str());
  return true;
}

// Takes the first empty, writable disc that is not already in the tray. Unlike Insert, it goes by
// the changer's description and loads only the disc it settles on.
bool CDiscHost::InsertBlank() {
  if (m_strBackupPath.size() < 3 || !IsLetterPath(m_strBackupPath)) return false;
  std::string folder;
  if (!platform::ChangerOfDriveLetter(m_strBackupPath[0], folder) || folder.empty()) return false;
  const platform::CEmulatedChanger changer(folder);
  platform::TrayContents tray;
  changer.ReadTray(tray);
  for (const std::string& disc : changer.ListDiscs()) {
    platform::ChangerDisc d;
    std::string error;
    // The order matters: Describe has to succeed before the fields of `d` are tested. A disc that
    // cannot be described is skipped, and its error text is not shown.
    if (disc == tray.disc || !changer.Describe(disc, d, error) || d.readOnly ||
        d.status != platform::ChangerDiscStatus::kEmpty)
      continue;
    if (!changer.LoadDisc(disc)) return false;
    std::fprintf(stderr, "Loaded blank disc %s from the changer\n", disc.c_str());
    return true;
  }
  return false;
}

namespace {

// Any one of these is enough: --yes style answers, an unattended run, or standard input that is
// not a terminal, such as a pipe.
bool AsksNobody() { return Globals().assumeYes || Globals().unattended || !platform::IsTerminal(stdin); }

}  // namespace

platform::MessageAnswer CDiscHost::Unavailable(const platform::DiscPrompt& prompt) {
  m_strUnavailable = prompt.label.empty() ? std::string("the last disc of the set") : prompt.label;
  PrintError("the run needs the disc \"" + m_strUnavailable + "\" and nobody can insert it" +
             (!m_bAutoInsert ? ""
              : prompt.kind == platform::DiscPrompt::kNextDisc ? " (the changer holds no blank disc)"
                                                                : " (the changer holds no such disc)"));
  return platform::MessageAnswer::kCancel;
}

platform::MessageAnswer CDiscHost::PromptDisc(const platform::DiscPrompt& prompt) {
  // What follows are whole lines on stderr: a bar drawn there goes first.
  ClearProgressLine();
  // A changer without a blank disc may still have a recorder that feeds
  // one itself when its tray closes: the prompt goes on as without the flag.
  if (m_bAutoInsert && prompt.kind == platform::DiscPrompt::kNextDisc && InsertBlank()) {
    std::fprintf(stderr, "%s\n", DiscPromptText(prompt).c_str());
    return platform::MessageAnswer::kOk;
  }
  if (m_bAutoInsert && prompt.kind == platform::DiscPrompt::kInsertDisc) {
    std::fprintf(stderr, "%s\n", DiscPromptText(prompt).c_str());
    uint16_t number = 0;
    bool known = prompt.label.empty();  // "Please insert the last media."
    if (prompt.label.size() == 4 &&
        std::all_of(prompt.label.begin(), prompt.label.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      number = static_cast<uint16_t>(std::stoi(prompt.label));
      known = true;
    }
    if (known && Insert(number, prompt.set)) return platform::MessageAnswer::kOk;
    if (AsksNobody()) return Unavailable(prompt);
    std::fprintf(stderr, "The changer holds no such disc.\n");
    return m_pInner->PromptDisc(prompt);
  }
  // Nobody can change the disc in a run that asks nothing: the same request
  // answered again and again would only repeat (an emulated recorder that
  // feeds blank discs itself answers the first, and closing an open tray may
  // bring the disc asked for), so the third one ends the run. A disc that was
  // read and found to be another one stays what it is: that request ends it
  // at once.
  m_nRepeats = prompt.text == m_strLastPrompt ? m_nRepeats + 1 : 0;
  m_strLastPrompt = prompt.text;
  const bool readAndRefused = prompt.kind == platform::DiscPrompt::kInsertDisc && !prompt.refusal.empty() &&
                              prompt.refusal != tavo32::RefusedNoDisc();
  if (AsksNobody() && (m_nRepeats >= 2 || readAndRefused)) {
    std::fprintf(stderr, "%s\n", DiscPromptText(prompt).c_str());
    return Unavailable(prompt);
  }
  return m_pInner->PromptDisc(prompt);
}

std::unique_ptr<CDiscHost> MakeDiscHost(bool autoInsert) {
  return std::make_unique<CDiscHost>(MakeTerminalHost(), autoInsert);
}

namespace {

// The recorder behind the letter of the set's discs is the command's until
// it ends (its disc requests load the changer).
bool OwnDrive(const std::string& backupPath, CDiscHost& host) {
  // Static so that the lock outlives this call and is held until the process ends. A local one
  // would release the drive before the set is read.
  static std::unique_ptr<platform::CDeviceLock> lock;
  // A path without a drive letter has no recorder to hold, so this counts as success.
  if (!IsLetterPath(backupPath)) return true;
  if (tavo32::OwnDriveOfLetter(backupPath[0], host, lock) == 0) return true;
  SetExitCode(kExitFailed);
  return false;
}

}  // namespace

bool OwnSourceDrive(const std::string& backupPath, CDiscHost& host) { return OwnDrive(backupPath, host); }

bool LoadSource(const SourceArgs& args, CDiscHost& host, tavo32::RestoreSet& set) {
  const std::string& source = args.source;
  std::string catalogPath;
  std::string systemPath;
  if (IsLetterPath(source)) {
    systemPath = source;
  } else if (platform::PathExists(source) && !platform::IsFolder(source)) {
    // A catalog only when it reads whole; read as a stream that keeps
    // nothing, as the set is loaded from it below.
    std::string why;
    if (tavo32::ReadCatalog(source, tavo32::CatalogReading{}, &why) == 1) {
      catalogPath = source;
    } else if (!platform::HostToSystemPath(platform::AbsoluteHostPath(source), systemPath, &why)) {
      PrintError(source + ": " + why);
      SetExitCode(kExitBadInput);
      return false;
    }
  } else {
    std::string name = source;
    if (name.find('.') == std::string::npos) name += ".CAT";
    catalogPath = tavo32::CatalogFolder(platform::CSettings::Instance().ProgramDirectory()) + "/" + name;
    if (!platform::PathExists(catalogPath)) {
      PrintError("\"" + source + "\" is neither a backup file nor a catalog (" + catalogPath + ")");
      SetExitCode(kExitBadInput);
      return false;
    }
  }
  if (!catalogPath.empty()) {
    char letter = args.drive.empty() ? DefaultCdLetter() : static_cast<char>(std::toupper(args.drive[0]));
    if (letter == '\0') {
      PrintError("no CD drive letter in the drive map: name one with --drive");
      SetExitCode(kExitUsage);
      return false;
    }
    std::string why;
    if (tavo32::LoadSetFromCatalog(catalogPath, letter, set, &why) != 1) {
      PrintError(catalogPath + " is not a catalog" + (why.empty() ? std::string() : ": " + why));
      SetExitCode(kExitBadInput);
      return false;
    }
    host.SetBackupPath(set.backupPath);
    return OwnDrive(set.backupPath, host);
  }
  host.SetBackupPath(systemPath);
  if (!OwnDrive(systemPath, host)) return false;
  if (args.autoInsert) host.Insert(0);
  tavo32::CDiscMedia media(systemPath);
  const uint32_t rc = tavo32::LoadSetFromDisc(media, host, set);
  if (rc == 201) {
    SetExitCode(ExitForDiscs(host, kExitCancelled));
    return false;
  }
  if (rc == pelk32::kErrNotReady || rc == pelk32::kErrNoMedium) {
    // The drive's state, not the set: nothing was read.
    std::string message;
    pelk32::GetErrorMessage(rc, message);
    PrintError(std::string(1, systemPath[0]) + ": " + message + " (code " + std::to_string(rc) + ")");
    SetExitCode(kExitFailed);
    return false;
  }
  if (rc != 0) {
    PrintError(systemPath + " cannot be read as a backup set (code " + std::to_string(rc) + ")");
    SetExitCode(kExitBadInput);
    return false;
  }
  return true;
}

// Only paths that begin with '/' are converted; the others, empty ones included, pass unchanged
// and in order. On failure `out` holds the paths converted so far and should not be used.
bool SetPaths(const std::vector<std::string>& given, std::vector<std::string>& out) {
  out.clear();
  for (const std::string& p : given) {
    if (p.empty() || p.front() != '/') {
      out.push_back(p);
      continue;
    }
    std::string system, why;
    if (!platform::HostToSystemPath(p, system, &why)) {
      PrintError(p + ": " + why);
      SetExitCode(kExitUsage);
      return false;
    }
    while (system.size() > 3 && system.back() == '\\') system.pop_back();
    // Trailing backslashes are gone by now, so "C:\home\docs\" is stored as "C:\home\docs". The
    // root "C:\" keeps its own, since the loop stops at three characters.
    out.push_back(system);
  }
  return true;
}

bool AlternativeFolder(const std::string& hostFolder, std::string& out) {
  std::string why;
  if (!platform::HostToSystemPath(platform::AbsoluteHostPath(hostFolder), out, &why)) {
    PrintError(hostFolder + ": " + why);
    SetExitCode(kExitUsage);
    return false;
  }
  // The result ends in a backslash so that a path can be appended directly: "C:\out" becomes
  // "C:\out\", and "C:\" stays as it is.
  if (out.empty() || out.back() != '\\') out += '\\';
  return true;
}

namespace {

void PrintEntry(const tavo32::RestoreEntry& e, bool folder) {
  std::string date, time;
  tavo32::FormatFileTimeTexts(e.write, date, time);
  const std::string size = folder ? std::string("<DIR>") : tavo32::FormatThousands(e.size);
  std::printf("%15s  %-8s %11s  %-5s  %s%s\n", size.c_str(), date.c_str(), time.c_str(),
              AttributeLetters(e.attributes).c_str(), e.path.c_str(), folder ? "\\" : "");
}

}  // namespace

void PrintSet(const tavo32::RestoreSet& set) {
  std::printf("Set: %s\n", set.setName.c_str());
  if (!set.description.empty()) std::printf("Description: %s\n", set.description.c_str());
  std::printf("Backup file: %s\n", set.backupPath.c_str());
  // Sums the files only, and all of them, whether or not they are selected.
  uint64_t bytes = 0;
  for (const auto& d : set.directories) PrintEntry(d, true);
  for (const auto& f : set.files) {
    PrintEntry(f, false);
    bytes += f.size;
  }
  std::printf("%s file(s), %s bytes\n", tavo32::FormatThousands(set.files.size()).c_str(),
              tavo32::FormatThousands(bytes).c_str());
}

namespace {

// Folders have no "size" or "disc" member at all, not a zero, so a reader of the JSON has to look
// at "type" first.
Json EntryJson(const tavo32::RestoreEntry& e, bool folder) {
  std::string date, time;
  tavo32::FormatFileTimeTexts(e.write, date, time);
  Json j{{"path", JsonText(e.path)}, {"type", folder ? "folder" : "file"}};
  if (!folder) j["size"] = e.size;
  j["date"] = JsonText(date);
  j["time"] = JsonText(time);
  j["attributes"] = AttributeLetters(e.attributes);
  if (!folder) j["disc"] = e.disc;
  return j;
}

}  // namespace

void PrintSetJson(const tavo32::RestoreSet& set) {
  Json entries = Json::array();
  uint64_t bytes = 0;
  for (const auto& d : set.directories) entries.push_back(EntryJson(d, true));
  for (const auto& f : set.files) {
    entries.push_back(EntryJson(f, false));
    bytes += f.size;
  }
  Json doc{{"set", JsonText(set.setName)},
           {"description", JsonText(set.description)},
           {"backup_file", JsonText(set.backupPath)},
           {"files", set.files.size()},
           {"folders", set.directories.size()},
           {"bytes", bytes},
           {"entries", std::move(entries)}};
  PrintJson(doc);
}

// CLI11 keeps a reference to `args` and fills it during parsing, so the object must outlive this
// call; the commands use static ones.
void AddSourceArgument(CLI::App& cmd, SourceArgs& args) {
  cmd.add_option("source", args.source, "R:\\NAME.NBF on a disc, a copied .NBF file, or a catalog name / .CAT file")
      ->required();
}

void AddSourceDiscOptions(CLI::App& cmd, SourceArgs& args) {
  cmd.add_option("--drive", args.drive, "The CD drive that reads the set's discs (catalog sources)");
  cmd.add_flag("--auto-insert", args.autoInsert,
               "Emulated recorders: load the asked-for disc of the set from the changer");
}

void PrintRunCounts(const char* done, const tavo32::RestoreOutcome& o) {
  for (const std::string& line : o.metadataLines) std::printf("%s\n", line.c_str());
  std::printf("%s: %s file(s), %s bytes\n", done, tavo32::FormatThousands(o.files).c_str(),
              tavo32::FormatThousands(o.bytes).c_str());
  if (!o.reportPath.empty()) std::printf("Report: %s\n", o.reportPath.c_str());
}

void PrintDifferences(const tavo32::RestoreOutcome& o) {
  for (const auto& n : o.notes)
    std::fprintf(stderr, "%s: %s (%s)\n", n.reason == "skipped" ? "skipped" : "differs", n.path.c_str(),
                 n.detail.c_str());
}

void FinishRun(const char* command, const char* done, const tavo32::RestoreSet& set,
               const tavo32::RestoreOutcome& o, int exitStatus, bool json, const std::string& result) {
  if (!json) {
    PrintRunCounts(done, o);
    if (!result.empty()) std::printf("%s\n", result.c_str());
    return;
  }
  RunJson r;
  r.command = command;
  r.exitStatus = exitStatus;
  r.set = set.setName;
  r.backupFile = set.backupPath;
  r.filesDone = o.files;
  r.bytesDone = o.bytes;
  r.reportPath = o.reportPath;
  r.result = o.resultText;
  r.message = o.message;
  r.notes = o.notes;
  std::map<std::string, uint64_t> sizes;
  std::set<uint16_t> discs;
  for (const auto& f : set.files) {
    sizes[f.path] = f.size;
    if (!f.selected) continue;
    for (uint16_t d = std::max<uint16_t>(f.FirstDisc(), 1); d <= f.disc; ++d) discs.insert(d);
  }
  for (const auto& n : o.notes)
    if (auto it = sizes.find(n.path); it != sizes.end() && n.reason != "time") r.bytesSkipped += it->second;
  for (uint16_t d : discs) {
    char label[8];
    std::snprintf(label, sizeof label, "%04u", static_cast<unsigned>(d));
    r.discs.push_back(label);
  }
  PrintRunJson(r);
}

// Only a cancelled status can change; success, skipped files and real failures pass through even
// if a disc was missing.
int ExitForDiscs(const CDiscHost& host, int exit) {
  return exit == kExitCancelled && !host.UnavailableDisc().empty() ? kExitFailed : exit;
}

// The order decides: 201 is itself a nonzero error, so cancelling must be tested before failure.
// Skipped files count only when there was no error, so a run with both is kExitFailed.
int ExitForRun(const tavo32::RestoreOutcome& o) {
  if (o.cancelled || o.error == 201) return kExitCancelled;
  if (o.error != 0) return kExitFailed;
  return o.skipped ? kExitSkipped : kExitOk;
}

void AddThreadsOption(CLI::App& cmd, unsigned& threads, const std::string& work) {
  cmd.add_option("--threads", threads,
                 "Threads that " + work + " while one reads the disc (default: the machine's cores, at most " +
                     std::to_string(tavo32::kMaxDefaultCompressThreads) + "; 1: one thread does all)")
      ->check(CLI::Range(1u, 64u));
}

}  // namespace arvesta
