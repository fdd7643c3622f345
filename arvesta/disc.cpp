// `arvesta disc new|list|insert|eject|info|export|import|blank|rm`: the discs of
// an emulated recorder's changer folder. Each disc is one file; the tray file
// says which one lies in the recorder.
#include "cli_support.h"
#include "commands.h"
#include "disc_flat.h"
#include "json_out.h"
#include "platform/device_lock.h"
#include "platform/emulated_changer.h"
#include "platform/emulated_recorders.h"
#include "tavo32/disc_contents.h"
#include "tavo32/report_text.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace arvesta {
namespace {

// One object is shared by all the disc subcommands, and its initial values are the defaults of
// options not given. path is the image export writes and the image import reads.
struct DiscArgs {
  std::string recorder;
  std::string name;
  std::string type = "cdr";
  std::string size = "74";
  std::string path;
  std::string flat, session = "last", drive;  // export --flat
  bool insert = false;
  bool full = false;
  bool json = false;
};

// Resolves --recorder to a configured recorder and fills r. With none configured the command fails
// with status 2; an unknown name is a usage error, 64.
bool Recorder(const DiscArgs& a, platform::EmulatedRecorderInfo& r) {
  auto all = platform::EmulatedRecorderList();
  if (all.empty()) {
    PrintError("no emulated recorder is configured ([Recorders] Names)");
    SetExitCode(kExitFailed);
    return false;
  }
  // Without --recorder the first configured recorder is used.
  if (a.recorder.empty()) {
    r = all.front();
    return true;
  }
  if (!platform::FindEmulatedRecorder(a.recorder, r)) {
    PrintError("no emulated recorder named \"" + a.recorder + "\"");
    SetExitCode(kExitUsage);
    return false;
  }
  return true;
}

// A command that changes the tray or a disc owns the recorder until it
// ends, as a run does: refused while another program uses the recorder.
bool Own(const platform::EmulatedRecorderInfo& r) {
  // Static so that the lock outlives this call and is held until the program ends. Commands that
  // only read (list, info, export) do not take it.
  static std::unique_ptr<platform::CDeviceLock> lock;
  int owner = 0;
  if (platform::LockChanger(r.changer, lock, &owner) == 0) return true;
  PrintError(platform::DeviceInUseText(owner));
  SetExitCode(kExitFailed);
  return false;
}

// A disc name is a plain file name in the changer folder; ".vdisc" is added.
bool DiscFileName(std::string name, std::string& out) {
  // The empty test comes first because name[0] is read after it. A slash would lead out of the
  // changer folder, and the leading dot rules out "." and "..". The limit of 100 counts the name
  // as typed, before a suffix is added.
  if (name.empty() || name.find('/') != std::string::npos || name[0] == '.' || name.size() > 100) {
    PrintError("\"" + name + "\" is not a disc name");
    SetExitCode(kExitUsage);
    return false;
  }
  // "weekly" and "weekly.vdisc" name the same disc.
  if (!name.ends_with(platform::ChangerDiscSuffix())) name += platform::ChangerDiscSuffix();
  out = name;
  return true;
}

// Undoes the suffix DiscFileName adds, for names shown to the user; a name without the suffix
// comes back unchanged.
std::string Bare(const std::string& file) {
  const std::string suffix = platform::ChangerDiscSuffix();
  return file.ends_with(suffix) ? file.substr(0, file.size() - suffix.size()) : file;
}

// The named disc, or the one in the tray: its file name in `file`.
bool OpenDisc(const platform::EmulatedRecorderInfo& r, const std::string& name, platform::ChangerDisc& disc,
              std::string& file) {
  const platform::CEmulatedChanger changer(r.changer);
  // An empty name means the disc in the tray. The tray holds a file name already, so it is used as
  // it stands, while a typed name goes through DiscFileName.
  if (name.empty()) {
    platform::TrayContents tray;
    changer.ReadTray(tray);
    if (tray.disc.empty()) {
      PrintError("no disc in recorder " + r.name);
      SetExitCode(kExitFailed);
      return false;
    }
    file = tray.disc;
  } else if (!DiscFileName(name, file)) {
    return false;
  }
  std::string error;
  if (!changer.Describe(file, disc, error)) {
    PrintError(error);
    // A file that is there but cannot be described is bad input (65); a file that is not there is
    // a plain failure (2).
    SetExitCode(changer.HasFile(file) ? kExitBadInput : kExitFailed);
    return false;
  }
  return true;
}

// Any status other than empty and incomplete reads as "complete".
const char* StatusText(platform::ChangerDiscStatus s) {
  switch (s) {
    case platform::ChangerDiscStatus::kEmpty: return "empty";
    case platform::ChangerDiscStatus::kIncomplete: return "incomplete";
    default: return "complete";
  }
}

const char* KindText(const platform::ChangerDisc& d) {
  return d.kind == platform::ChangerMedia::kCdRw ? "CD-RW" : "CD-R";
}

// Describes a track for info, for example "reserved variable packets, mode 1, open" or
// "track-at-once, mode 2, closed". last must be true only for the disc's final track, because just
// that one can be the invisible track.
std::string KindOf(const platform::ChangerTrack& t, bool last) {
  std::string k = t.reserved ? "reserved " : "";
  if (!t.closed && !t.reserved && last) {
    // The invisible track is blank while its last used block lies before its start: start 0 with
    // last used block -1 is blank, with last used block 0 it is open.
    return t.lastUsedBlock < t.start ? "invisible (blank)" : "invisible (open)";
  }
  k += t.packet ? (t.fixedPacket ? "fixed packets" : "variable packets") : "track-at-once";
  k += t.dataMode == 2 ? ", mode 2" : ", mode 1";
  k += t.closed ? ", closed" : ", open";
  return k;
}

// "2 session(s) recorded": the closed sessions (the open one a disc offers
// for writing holds nothing yet).
std::string RecordedSessionsText(const platform::ChangerDisc& d) {
  // Sums the closed flags instead of taking sessions.size(), which would count an open session
  // too.
  std::size_t closed = 0;
  for (const auto& x : d.sessions) closed += x.closed ? 1 : 0;
  return std::to_string(closed) + " session(s) recorded";
}

void New(const DiscArgs& a) {
  platform::EmulatedRecorderInfo r;
  // The order matters: Recorder fills r, and Own locks the changer that r names.
  if (!Recorder(a, r) || !Own(r)) return;
  // The option check admits only cdr and cdrw, so anything but "cdrw" is a CD-R here.
  const platform::ChangerMedia kind = a.type == "cdrw" ? platform::ChangerMedia::kCdRw : platform::ChangerMedia::kCdR;
  int32_t blocks = 0;
  // Just the two texts "74" and "80" are minutes. Any other number is a count of blocks, so "75"
  // asks for a disc of 75 blocks, not 75 minutes.
  if (a.size == "74") {
    blocks = platform::DiscBlocksOfMinutes(74);
  } else if (a.size == "80") {
    blocks = platform::DiscBlocksOfMinutes(80);
  } else {
    try {
      // stoi stops at the first character that is not a digit, so "100x" would pass as 100;
      // comparing the used length with the whole text refuses it. Text without a number, or a
      // number too large for int, throws and ends up as 0 as well.
      size_t used = 0;
      blocks = std::stoi(a.size, &used);
      if (used != a.size.size()) blocks = 0;
    } catch (...) {
      blocks = 0;
    }
  }
  // Zero, negative numbers and text that did not parse all meet here, before anything is created.
  if (blocks <= 0) {
    PrintError("--size must be 74, 80 or a number of blocks");
    SetExitCode(kExitUsage);
    return;
  }
  const platform::CEmulatedChanger changer(r.changer);
  std::string file;
  // A name from FreeDiscName is already a file name and skips DiscFileName.
  if (a.name.empty()) {
    file = changer.FreeDiscName();
  } else if (!DiscFileName(a.name, file)) {
    return;
  }
  std::string error;
  if (!changer.Create(file, kind, blocks, error)) {
    PrintError(error);
    SetExitCode(kExitFailed);
    return;
  }
  if (a.insert) changer.LoadDisc(file);
  // Prints the bare name, which is how the caller learns a name that was picked automatically and
  // can pass it to the other disc commands.
  std::printf("%s\n", Bare(file).c_str());
}

void List(const DiscArgs& a) {
  platform::EmulatedRecorderInfo r;
  if (!Recorder(a, r)) return;
  const platform::CEmulatedChanger changer(r.changer);
  platform::TrayContents tray;
  // The tray is read once before the loop, and each disc's file name is compared with it to find
  // the one in the recorder.
  changer.ReadTray(tray);
  Json list = Json::array();
  for (const auto& f : changer.ListDiscs()) {
    std::string error;
    platform::ChangerDisc d;
    // A disc that cannot be described stays in the list as damaged instead of ending the command.
    const bool described = changer.Describe(f, d, error);
    if (a.json) {
      // type, blocks, status and sessions are added only for a disc that could be described, so a
      // reader of the JSON has to look at "damaged" first.
      Json j{{"name", JsonText(Bare(f))}, {"damaged", !described},
             {"in_recorder", f == tray.disc}, {"tray_open", f == tray.disc && tray.open}};
      if (described) {
        j["type"] = KindText(d);
        j["blocks"] = d.capacity;
        j["status"] = StatusText(d.status);
        j["sessions"] = d.sessions.size();
      }
      list.push_back(std::move(j));
      continue;
    }
    // The mark goes on damaged discs as well, since it depends on the tray and not on the disc's
    // contents.
    const char* mark = f == tray.disc ? (tray.open ? "  (on the open tray)" : "  (in the recorder)") : "";
    if (!described) {
      std::printf("%-20s damaged%s\n", Bare(f).c_str(), mark);
      continue;
    }
    std::printf("%-20s %-5s %7d blocks  %-10s %zu session(s)%s\n", Bare(f).c_str(), KindText(d), d.capacity,
                StatusText(d.status), d.sessions.size(), mark);
  }
  // An empty changer gives an empty "discs" array; the text form then prints nothing.
  if (a.json) PrintJson(Json{{"recorder", JsonText(r.name)}, {"discs", std::move(list)}});
}

void Insert(const DiscArgs& a) {
  platform::EmulatedRecorderInfo r;
  if (!Recorder(a, r) || !Own(r)) return;
  std::string file;
  if (!DiscFileName(a.name, file)) return;
  const platform::CEmulatedChanger changer(r.changer);
  std::string error;
  platform::ChangerDisc d;
  // The description itself is not used; describing is a test that the file is there and can be
  // read as a disc before the tray is changed.
  if (!changer.Describe(file, d, error)) {
    PrintError(error);
    SetExitCode(kExitBadInput);
    return;
  }
  if (!changer.LoadDisc(file)) {
    PrintError("cannot write the tray of recorder " + r.name);
    SetExitCode(kExitFailed);
  }
}

void Eject(const DiscArgs& a) {
  platform::EmulatedRecorderInfo r;
  if (!Recorder(a, r) || !Own(r)) return;
  const platform::CEmulatedChanger changer(r.changer);
  platform::TrayContents tray;
  // Reads the tray, changes only the open flag and writes it back, so the disc stays on the open
  // tray. wasOpen has to be taken before the flag is set; it picks between "Left open" and
  // "Opened".
  changer.ReadTray(tray);
  const bool wasOpen = tray.open;
  tray.open = true;
  if (!changer.WriteTray(tray)) {
    PrintError("cannot write the tray of recorder " + r.name);
    SetExitCode(kExitFailed);
    return;
  }
  const std::string what = tray.disc.empty() ? "no disc on it" : "disc " + Bare(tray.disc) + " on it";
  std::printf("%s the tray of recorder %s (%s)\n", wasOpen ? "Left open" : "Opened", r.name.c_str(), what.c_str());
}

// Blocks of 2048 bytes as MB (2^20 bytes) and as playing time (75 blocks a
// second), "12.3 MB, 1:05 min".
std::string SizeText(int64_t blocks) {
  // Negative counts are shown as zero. For 4500 blocks the text is "8.8 MB, 1:00 min": 9,216,000
  // bytes over 2^20, and 4500 / 75 = 60 seconds. Part seconds are dropped, so 4574 blocks also
  // read 1:00.
  if (blocks < 0) blocks = 0;
  char buf[64];
  const int64_t seconds = blocks / 75;
  std::snprintf(buf, sizeof buf, "%.1f MB, %lld:%02lld min", double(blocks) * 2048.0 / 1048576.0,
                static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
  return buf;
}

// The figures of SizeText without rounding: 4500 blocks give 9216000 bytes and 1.0 minutes. The
// 64-bit parameter keeps blocks * 2048 from overflowing, as a 32-bit product would from 1,048,576
// blocks on.
Json SizeJson(int64_t blocks) {
  if (blocks < 0) blocks = 0;
  return Json{{"blocks", blocks}, {"bytes", blocks * 2048}, {"mb", double(blocks) * 2048.0 / 1048576.0},
              {"minutes", double(blocks) / 75.0 / 60.0}};
}

// Used blocks (up to the last written one) and free blocks of a disc.
void UsedAndFree(const platform::ChangerDisc& d, int32_t& used, int32_t& free) {
  free = 0;
  for (size_t i = 0; i < d.tracks.size(); ++i) {
    const platform::ChangerTrack& t = d.tracks[i];
    // Block numbers count from 0, hence the + 1. A final open track that is not reserved can grow
    // to the end of the disc: capacity 1000 with last used block 299 leaves 700. An open reserved
    // track has only the rest of its own range: start 100, size 50 and last used block 109 leave
    // 40.
    if (!t.closed && !t.reserved && i + 1 == d.tracks.size()) free = d.capacity - (t.lastUsedBlock + 1);
    else if (t.reserved && !t.closed) free += t.start + t.size - (t.lastUsedBlock + 1);
  }
  // A last data block of 299 means 300 used blocks, and -1 means none.
  used = d.lastDataBlock + 1;
}

// The sessions' contents (engine), or empty with a line on stderr when the
// disc file cannot be read for them.
std::vector<tavo32::SessionContents> Contents(const platform::EmulatedRecorderInfo& r, const std::string& file,
                                              const platform::ChangerDisc& d) {
  std::string error;
  auto contents = tavo32::DescribeSessions(platform::CEmulatedChanger(r.changer), file, d, error);
  // An empty result is an error only when the disc has sessions; a blank disc has nothing to
  // describe. The exit status is left alone, because info can still show the tracks and sizes.
  if (contents.empty() && !d.sessions.empty()) PrintError("the sessions' files cannot be read: " + error);
  return contents;
}

// Returns a pointer into the vector, valid as long as the caller keeps the vector unchanged, or
// null when no entry has that session number.
const tavo32::SessionContents* ContentsOf(const std::vector<tavo32::SessionContents>& all, uint8_t session) {
  for (const auto& c : all)
    if (c.session == session) return &c;
  return nullptr;
}

void AddContentsJson(Json& j, const tavo32::SessionContents* c) {
  j["readable"] = c != nullptr && c->readable;
  // The same keys are written whether or not the contents could be read, with null for unknown
  // counts, so that unknown differs from zero. "problem" is null too when the session has no entry
  // at all; "readable" is what tells the cases apart.
  if (c == nullptr || !c->readable) {
    j["problem"] = c ? JsonText(c->problem) : Json(nullptr);
    j["files"] = nullptr;
    j["bytes"] = nullptr;
    j["new_files"] = nullptr;
    j["new_bytes"] = nullptr;
    j["backup_sets"] = Json::array();
    return;
  }
  j["problem"] = nullptr;
  // files and bytes describe what the session shows, new_files and new_bytes the part that was
  // written in it.
  j["files"] = c->files;
  j["bytes"] = c->bytes;
  j["new_files"] = c->newFiles;
  j["new_bytes"] = c->newBytes;
  Json sets = Json::array();
  for (const auto& s : c->sets)
    sets.push_back(Json{{"backup_file", JsonText(s.backupFile)}, {"set", JsonText(s.setName)},
                        {"description", JsonText(s.description)}, {"disc", s.disc}, {"last_disc", s.lastDisc},
                        {"data_format", s.dataFormat}, {"files", s.files}});
  j["backup_sets"] = std::move(sets);
}

// "2 file(s), 5,301,799 bytes (2 file(s), 5,301,799 bytes written in it); backup set ..."
std::string ContentsText(const tavo32::SessionContents* c) {
  // A null pointer means no entry for the session; an entry that could not be read carries its own
  // reason, which is printed in place of the counts.
  if (c == nullptr) return "contents unknown";
  if (!c->readable) return c->problem;
  std::string t = tavo32::FormatThousands(c->files) + " file(s), " + tavo32::FormatThousands(c->bytes) + " bytes (" +
                  tavo32::FormatThousands(c->newFiles) + " file(s), " + tavo32::FormatThousands(c->newBytes) +
                  " bytes written in it)";
  if (c->sets.empty()) return t + "; no backup set";
  // One session can hold several backup sets; each is appended to the same line.
  for (const auto& s : c->sets) {
    t += "; backup set \"" + s.setName + "\" (" + s.backupFile + "), disc " + std::to_string(s.disc) +
         (s.lastDisc ? " (the last)" : "") + ", Data Format " + std::to_string(s.dataFormat);
  }
  return t;
}

void InfoJson(const std::string& file, const platform::ChangerDisc& d,
              const std::vector<tavo32::SessionContents>& contents) {
  int32_t used = 0, free = 0;
  UsedAndFree(d, used, free);
  Json tracks = Json::array();
  for (size_t i = 0; i < d.tracks.size(); ++i) {
    const platform::ChangerTrack& t = d.tracks[i];
    const bool last = i + 1 == d.tracks.size();
    // For the final open track the size shown is what has been written, not the room it reserves:
    // start 0 with last used block -1 gives 0 blocks. Info works out the same figure for its text
    // form, so the two have to change together.
    const int32_t size = !t.closed && !t.reserved && last ? t.lastUsedBlock + 1 - t.start : t.size;
    tracks.push_back(Json{{"session", t.session}, {"track", t.number}, {"start", t.start}, {"blocks", size},
                          {"kind", KindOf(t, last)}});
  }
  Json sessions = Json::array();
  for (const auto& x : d.sessions) {
    Json j{{"session", x.number}, {"closed", x.closed}};
    // The track range and the lead-out are given for closed sessions only; an open session leaves
    // these keys out.
    if (x.closed) {
      j["first_track"] = x.firstTrack;
      j["last_track"] = x.lastTrack;
      j["lead_out"] = x.leadOutStart;
    }
    AddContentsJson(j, ContentsOf(contents, x.number));
    sessions.push_back(std::move(j));
  }
  PrintJson(Json{{"name", JsonText(Bare(file))}, {"type", KindText(d)}, {"status", StatusText(d.status)},
                 {"read_only", d.readOnly}, {"capacity", SizeJson(d.capacity)}, {"used", SizeJson(used)},
                 {"free", SizeJson(free)}, {"last_written_block", d.lastDataBlock},
                 {"tracks", std::move(tracks)}, {"sessions", std::move(sessions)}});
}

void Info(const DiscArgs& a) {
  platform::EmulatedRecorderInfo r;
  if (!Recorder(a, r)) return;
  std::string file;
  platform::ChangerDisc d;
  if (!OpenDisc(r, a.name, d, file)) return;
  // Read once before the output form is chosen, so the text and the JSON show the same contents.
  // It may be empty, and ContentsOf then returns null for each session.
  const std::vector<tavo32::SessionContents> contents = Contents(r, file, d);
  if (a.json) return InfoJson(file, d, contents);
  std::printf("disc %s: %s, %d blocks, %s%s\n", Bare(file).c_str(), KindText(d), d.capacity, StatusText(d.status),
              d.readOnly ? ", read-only" : "");
  for (size_t i = 0; i < d.tracks.size(); ++i) {
    const platform::ChangerTrack& t = d.tracks[i];
    const bool last = i + 1 == d.tracks.size();
    // Same rule as in InfoJson: the written blocks for the final open track, the track's own size
    // otherwise.
    const int32_t size = !t.closed && !t.reserved && last ? t.lastUsedBlock + 1 - t.start : t.size;
    std::printf("  session %u track %u: start %d, %d blocks, %s\n", t.session, t.number, t.start, size,
                KindOf(t, last).c_str());
  }
  for (const auto& x : d.sessions) {
    const std::string what = ContentsText(ContentsOf(contents, x.number));
    if (x.closed) std::printf("  session %u: tracks %u-%u, lead-out at %d; %s\n", x.number, x.firstTrack, x.lastTrack,
                              x.leadOutStart, what.c_str());
    else std::printf("  session %u: open; %s\n", x.number, what.c_str());
  }
  int32_t used = 0, free = 0;
  UsedAndFree(d, used, free);
  std::printf("  last written block %d, free blocks %d\n", d.lastDataBlock, free);
  std::printf("  capacity %s; used %d blocks (%s); free %d blocks (%s)\n", SizeText(d.capacity).c_str(), used,
              SizeText(used).c_str(), free, SizeText(free).c_str());
}

void Export(const DiscArgs& a) {
  platform::EmulatedRecorderInfo r;
  if (!a.flat.empty()) {
    // With --drive the CD drive is given directly, so no emulated recorder needs to be configured.
    // Without it r.name tells ExportFlat which recorder to use.
    if (a.drive.empty() && !Recorder(a, r)) return;
    return ExportFlat(r.name, a.drive, a.session, a.flat);
  }
  // The image argument cannot be marked as required in the option setup, because --flat takes its
  // place, so its absence is caught here.
  if (a.path.empty()) {
    PrintError("disc export needs an image file (or --flat IMAGE)");
    SetExitCode(kExitUsage);
    return;
  }
  if (!Recorder(a, r)) return;
  std::string file;
  platform::ChangerDisc d;
  if (!OpenDisc(r, a.name, d, file)) return;
  std::string error;
  if (!platform::CEmulatedChanger(r.changer).Export(file, a.path, error)) {
    PrintError(error);
    SetExitCode(kExitFailed);
  }
}

void Import(const DiscArgs& a) {
  platform::EmulatedRecorderInfo r;
  if (!Recorder(a, r) || !Own(r)) return;
  std::string file;
  // Without --name the disc is named after the image: "/tmp/weekly.iso" gives "weekly". The
  // derived name goes through the same rules as a typed one, so an image called ".data.iso" needs
  // --name.
  std::string name = a.name.empty() ? std::filesystem::path(a.path).stem().string() : a.name;
  if (!DiscFileName(name, file)) return;
  const platform::CEmulatedChanger changer(r.changer);
  std::string error;
  if (!changer.Import(file, a.path, error)) {
    PrintError(error);
    // The status depends on whether the image is there after the failure: an existing file counts
    // as bad input, a missing one as a plain failure.
    SetExitCode(std::filesystem::exists(a.path) ? kExitBadInput : kExitFailed);
    return;
  }
  if (a.insert) changer.LoadDisc(file);
  std::printf("%s\n", Bare(file).c_str());
}

void Blank(const DiscArgs& a) {
  platform::EmulatedRecorderInfo r;
  if (!Recorder(a, r) || !Own(r)) return;
  std::string file;
  platform::ChangerDisc d;
  if (!OpenDisc(r, a.name, d, file)) return;
  // Both refusals come before the question, so nobody is asked about a disc that cannot be
  // blanked.
  if (!d.erasable) {
    PrintError("disc " + Bare(file) + " is a CD-R; only a CD-RW can be blanked");
    SetExitCode(kExitFailed);
    return;
  }
  if (d.readOnly) {
    PrintError("cannot write " + d.path);
    SetExitCode(kExitFailed);
    return;
  }
  // As erase does: the person says Yes first (--yes answers), No by default.
  auto host = MakeTerminalHost();
  // The recorder has been locked since the start, so a program that takes the same lock cannot
  // change the disc while the question is open.
  if (host->Show("Blank disc " + Bare(file) + " (" + RecordedSessionsText(d) +
                     ")? Everything on it will be lost.",
                 platform::MessageButtons::kYesNo, platform::MessageIcon::kQuestion,
                 platform::MessageAnswer::kNo) != platform::MessageAnswer::kYes) {
    std::printf("Disc %s not blanked\n", Bare(file).c_str());
    SetExitCode(kExitCancelled);
    return;
  }
  if (!platform::CEmulatedChanger(r.changer).Erase(file)) {
    PrintError("cannot write " + d.path);
    SetExitCode(kExitFailed);
    return;
  }
  // --full changes only this word; Erase is called the same way in both cases.
  std::printf("Blanked disc %s (%s)\n", Bare(file).c_str(), a.full ? "full" : "quick");
}

void Remove(const DiscArgs& a) {
  platform::EmulatedRecorderInfo r;
  if (!Recorder(a, r) || !Own(r)) return;
  std::string file;
  // Takes the name without OpenDisc, which fails on a disc it cannot describe; a damaged disc
  // could not be removed otherwise.
  if (!DiscFileName(a.name, file)) return;
  const platform::CEmulatedChanger changer(r.changer);
  using Removal = platform::CEmulatedChanger::Removal;
  // Asks the changer first, so a missing disc or one in the recorder is refused without a
  // question.
  switch (changer.CanRemove(file)) {
    case Removal::kNoSuchDisc:
      PrintError("no disc " + Bare(file) + " in the changer of recorder " + r.name);
      SetExitCode(kExitFailed);
      return;
    case Removal::kInRecorder:
      PrintError("disc " + Bare(file) + " is in recorder " + r.name +
                 "; open the tray first (disc eject) or put another disc in (disc insert NAME)");
      SetExitCode(kExitFailed);
      return;
    case Removal::kAllowed: break;
  }
  std::string error;
  platform::ChangerDisc d;
  // The description only fills the question's text, so a failure here becomes "damaged" and does
  // not stop the removal.
  const std::string what = changer.Describe(file, d, error)
                               ? std::string(KindText(d)) + ", " + StatusText(d.status) + ", " +
                                     RecordedSessionsText(d)
                               : std::string("damaged");
  auto host = MakeTerminalHost();
  if (host->Show("Remove disc " + Bare(file) + " (" + what + ") from the changer? Its file is deleted.",
                 platform::MessageButtons::kYesNo, platform::MessageIcon::kQuestion,
                 platform::MessageAnswer::kNo) != platform::MessageAnswer::kYes) {
    std::printf("Disc %s kept\n", Bare(file).c_str());
    SetExitCode(kExitCancelled);
    return;
  }
  if (!changer.Remove(file, error)) {
    PrintError(error);
    SetExitCode(kExitFailed);
    return;
  }
  std::printf("Removed disc %s\n", Bare(file).c_str());
}

const ArvestaCommandGroup kDisc(610, [](CLI::App& app) {
  // Each callback holds its own copy of the shared pointer, which keeps the arguments alive after
  // this setup function returns and until parsing runs the callback.
  auto args = std::make_shared<DiscArgs>();
  auto* disc = app.add_subcommand("disc", "Manage the discs of an emulated recorder");
  disc->require_subcommand(1);
  // Belongs to disc itself, so the one option serves all its subcommands.
  disc->add_option("--recorder", args->recorder, "Emulated recorder (default: the first configured)");
  auto* make = disc->add_subcommand("new", "Make a blank disc in the changer folder");
  make->add_option("--type", args->type, "cdr or cdrw")->check(CLI::IsMember({"cdr", "cdrw"}));
  make->add_option("--size", args->size, "74, 80 (minutes) or a number of blocks");
  make->add_option("--name", args->name, "Disc name (default disc-NNNN)");
  make->add_flag("--insert", args->insert, "Put the new disc in the recorder");
  make->callback([args] { New(*args); });
  auto* list = disc->add_subcommand("list", "List the discs in the changer folder");
  list->add_flag("--json", args->json, "Print JSON (see docs/cli-json.md)");
  list->callback([args] { List(*args); });
  auto* insert = disc->add_subcommand("insert", "Put a disc in the recorder and close the tray");
  insert->add_option("name", args->name, "Disc name")->required();
  insert->callback([args] { Insert(*args); });
  disc->add_subcommand("eject", "Open the recorder's tray")->callback([args] { Eject(*args); });
  auto* info = disc->add_subcommand("info", "Describe a disc: sessions, tracks, free blocks, status");
  info->add_option("name", args->name, "Disc name (default: the disc in the recorder)");
  info->add_flag("--json", args->json, "Print JSON (see docs/cli-json.md)");
  info->callback([args] { Info(*args); });
  auto* exp = disc->add_subcommand(
      "export", "Write the disc's blocks as a raw image; --flat: one session as a plain ISO 9660/Joliet image");
  auto* raw = exp->add_option("image", args->path, "Raw image file to write (blocks as recorded)");
  auto* name = exp->add_option("--name", args->name, "Disc name (default: the disc in the recorder)");
  // --flat replaces both the raw image argument and the disc name, so giving it with either one is
  // a command line error. --session and --drive below mean something only together with it, hence
  // their needs(flat).
  auto* flat = exp->add_option("--flat", args->flat,
                               "Write the session as a plain ISO 9660/Joliet image, every file contiguous, that other "
                               "readers (isoinfo, 7z, xorriso, mount) take")
                   ->type_name("IMAGE")
                   ->excludes(raw)
                   ->excludes(name);
  exp->add_option("--session", args->session, "With --flat: the session, a number from 1 or \"last\" (default)")
      ->type_name("N|last")
      ->needs(flat);
  exp->add_option("--drive", args->drive, "With --flat: the CD drive's letter (default: the recorder's)")
      ->type_name("LETTER")
      ->needs(flat);
  exp->callback([args] { Export(*args); });
  auto* imp = disc->add_subcommand("import", "Make a closed one-session disc from an .iso image");
  // The image's existence is tested while the command line is parsed, before Import locks the
  // recorder.
  imp->add_option("image", args->path, "Image file to read")->required()->check(CLI::ExistingFile);
  imp->add_option("--name", args->name, "Disc name (default: the image's name)");
  imp->add_flag("--insert", args->insert, "Put the disc in the recorder");
  imp->callback([args] { Import(*args); });
  auto* blank = disc->add_subcommand("blank", "Blank a CD-RW (asks first; --yes answers Yes)");
  blank->add_option("name", args->name, "Disc name (default: the disc in the recorder)");
  blank->add_flag("--full", args->full, "Blank every block (the result is the same here)");
  blank->callback([args] { Blank(*args); });
  auto* rm = disc->add_subcommand("rm", "Remove a disc from the changer, deleting its file (asks first; --yes answers Yes)");
  rm->add_option("name", args->name, "Disc name")->required();
  rm->callback([args] { Remove(*args); });
});

}  // namespace
}  // namespace arvesta
