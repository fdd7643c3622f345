// `arvesta disc new|list|insert|eject|info|export|import|blank`: the discs of
// an emulated recorder's changer folder. Each disc is one file; the tray file
// says which one lies in the recorder.
#include "cli_support.h"
#include "commands.h"
#include "platform/device_lock.h"
#include "platform/emulated_recorders.h"
#include "vrec/disc.h"
#include "vrec/recorder.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace arvesta {
namespace {

struct DiscArgs {
  std::string recorder;
  std::string name;
  std::string type = "cdr";
  std::string size = "74";
  std::string path;
  bool insert = false;
  bool full = false;
};

bool Recorder(const DiscArgs& a, platform::EmulatedRecorder& r) {
  auto all = platform::ConfiguredRecorders();
  if (all.empty()) {
    PrintError("no emulated recorder is configured ([Recorders] Names)");
    SetExitCode(kExitFailed);
    return false;
  }
  if (a.recorder.empty()) {
    r = all.front();
    return true;
  }
  if (!platform::FindConfiguredRecorder(a.recorder, r)) {
    PrintError("no emulated recorder named \"" + a.recorder + "\"");
    SetExitCode(kExitUsage);
    return false;
  }
  return true;
}

// A command that changes the tray or a disc owns the recorder until it
// ends, as a run does: refused while another program uses the recorder.
bool Own(const platform::EmulatedRecorder& r) {
  static std::unique_ptr<platform::CDeviceLock> lock;
  int owner = 0;
  if (platform::LockChanger(r.options.changer, lock, &owner) == 0) return true;
  PrintError(platform::DeviceInUseText(owner));
  SetExitCode(kExitFailed);
  return false;
}

// A disc name is a plain file name in the changer folder; ".vdisc" is added.
bool DiscFileName(std::string name, std::string& out) {
  if (name.empty() || name.find('/') != std::string::npos || name[0] == '.' || name.size() > 100) {
    PrintError("\"" + name + "\" is not a disc name");
    SetExitCode(kExitUsage);
    return false;
  }
  if (!name.ends_with(vrec::kDiscSuffix)) name += vrec::kDiscSuffix;
  out = name;
  return true;
}

std::string Bare(const std::string& file) {
  return file.ends_with(vrec::kDiscSuffix) ? file.substr(0, file.size() - 6) : file;
}

// The named disc, or the one in the tray.
std::unique_ptr<vrec::CDisc> OpenDisc(const platform::EmulatedRecorder& r, const std::string& name,
                                      std::string* file = nullptr) {
  std::string f;
  if (name.empty()) {
    vrec::TrayState tray;
    vrec::ReadTray(r.options.changer, tray);
    if (tray.disc.empty()) {
      PrintError("no disc in recorder " + r.name);
      SetExitCode(kExitFailed);
      return nullptr;
    }
    f = tray.disc;
  } else if (!DiscFileName(name, f)) {
    return nullptr;
  }
  if (file) *file = f;
  std::string error;
  auto d = vrec::CDisc::Open(r.options.changer + "/" + f, error);
  if (!d) {
    PrintError(error);
    SetExitCode(std::filesystem::exists(r.options.changer + "/" + f) ? kExitBadInput : kExitFailed);
  }
  return d;
}

const char* StatusText(vrec::DiscStatus s) {
  switch (s) {
    case vrec::DiscStatus::kEmpty: return "empty";
    case vrec::DiscStatus::kIncomplete: return "incomplete";
    default: return "complete";
  }
}

std::string KindOf(const vrec::Track& t, bool last, const vrec::CDisc& d) {
  std::string k = t.reserved ? "reserved " : "";
  if (!t.closed && !t.reserved && last) {
    return d.LastUsedBlock(t.start, d.Capacity()) < t.start ? "invisible (blank)" : "invisible (open)";
  }
  k += t.packet ? (t.fixedPacket ? "fixed packets" : "variable packets") : "track-at-once";
  k += t.dataMode == 2 ? ", mode 2" : ", mode 1";
  k += t.closed ? ", closed" : ", open";
  return k;
}

void New(const DiscArgs& a) {
  platform::EmulatedRecorder r;
  if (!Recorder(a, r) || !Own(r)) return;
  const vrec::MediaKind kind = a.type == "cdrw" ? vrec::MediaKind::kCdRw : vrec::MediaKind::kCdR;
  int32_t blocks = 0;
  if (a.size == "74") {
    blocks = vrec::kBlocks74Min;
  } else if (a.size == "80") {
    blocks = vrec::kBlocks80Min;
  } else {
    try {
      size_t used = 0;
      blocks = std::stoi(a.size, &used);
      if (used != a.size.size()) blocks = 0;
    } catch (...) {
      blocks = 0;
    }
  }
  if (blocks <= 0) {
    PrintError("--size must be 74, 80 or a number of blocks");
    SetExitCode(kExitUsage);
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(r.options.changer, ec);
  std::filesystem::permissions(r.options.changer, std::filesystem::perms::owner_all, ec);
  std::string file;
  if (a.name.empty()) {
    for (int n = 1; n < 10000 && file.empty(); ++n) {
      char b[32];
      std::snprintf(b, sizeof b, "disc-%04d%s", n, vrec::kDiscSuffix);
      if (!std::filesystem::exists(r.options.changer + "/" + b)) file = b;
    }
  } else if (!DiscFileName(a.name, file)) {
    return;
  }
  std::string error;
  if (!vrec::CDisc::Create(r.options.changer + "/" + file, kind, blocks, error)) {
    PrintError(error);
    SetExitCode(kExitFailed);
    return;
  }
  if (a.insert) vrec::WriteTray(r.options.changer, vrec::TrayState{file, false});
  std::printf("%s\n", Bare(file).c_str());
}

void List(const DiscArgs& a) {
  platform::EmulatedRecorder r;
  if (!Recorder(a, r)) return;
  vrec::TrayState tray;
  vrec::ReadTray(r.options.changer, tray);
  for (const auto& f : vrec::ListDiscs(r.options.changer)) {
    std::string error;
    auto d = vrec::CDisc::Open(r.options.changer + "/" + f, error);
    const char* mark = f == tray.disc ? (tray.open ? "  (on the open tray)" : "  (in the recorder)") : "";
    if (!d) {
      std::printf("%-20s damaged%s\n", Bare(f).c_str(), mark);
      continue;
    }
    std::printf("%-20s %-5s %7d blocks  %-10s %zu session(s)%s\n", Bare(f).c_str(),
                d->Kind() == vrec::MediaKind::kCdRw ? "CD-RW" : "CD-R", d->Capacity(), StatusText(d->Status()),
                d->State().sessions.size(), mark);
  }
}

void Insert(const DiscArgs& a) {
  platform::EmulatedRecorder r;
  if (!Recorder(a, r) || !Own(r)) return;
  std::string file;
  if (!DiscFileName(a.name, file)) return;
  std::string error;
  if (!vrec::CDisc::Open(r.options.changer + "/" + file, error)) {
    PrintError(error);
    SetExitCode(kExitBadInput);
    return;
  }
  if (!vrec::WriteTray(r.options.changer, vrec::TrayState{file, false})) {
    PrintError("cannot write the tray of recorder " + r.name);
    SetExitCode(kExitFailed);
  }
}

void Eject(const DiscArgs& a) {
  platform::EmulatedRecorder r;
  if (!Recorder(a, r) || !Own(r)) return;
  vrec::TrayState tray;
  vrec::ReadTray(r.options.changer, tray);
  tray.open = true;
  if (!vrec::WriteTray(r.options.changer, tray)) {
    PrintError("cannot write the tray of recorder " + r.name);
    SetExitCode(kExitFailed);
  }
}

void Info(const DiscArgs& a) {
  platform::EmulatedRecorder r;
  if (!Recorder(a, r)) return;
  std::string file;
  auto d = OpenDisc(r, a.name, &file);
  if (!d) return;
  const vrec::DiscState& s = d->State();
  std::printf("disc %s: %s, %d blocks, %s%s\n", Bare(file).c_str(),
              d->Kind() == vrec::MediaKind::kCdRw ? "CD-RW" : "CD-R", d->Capacity(), StatusText(d->Status()),
              d->ReadOnly() ? ", read-only" : "");
  int32_t free = 0;
  for (size_t i = 0; i < s.tracks.size(); ++i) {
    const vrec::Track& t = s.tracks[i];
    const bool last = i + 1 == s.tracks.size();
    int32_t size = t.size;
    if (!t.closed && !t.reserved && last) {
      const int32_t next = d->LastUsedBlock(t.start, d->Capacity()) + 1;
      size = next - t.start;
      free = d->Capacity() - next;
    } else if (t.reserved && !t.closed) {
      free += t.start + t.size - (d->LastUsedBlock(t.start, t.start + t.size) + 1);
    }
    std::printf("  session %u track %u: start %d, %d blocks, %s\n", t.session, t.number, t.start, size,
                KindOf(t, last, *d).c_str());
  }
  for (const auto& x : s.sessions) {
    if (x.closed) std::printf("  session %u: tracks %u-%u, lead-out at %d\n", x.number, x.firstTrack, x.lastTrack,
                              x.leadOutStart);
    else std::printf("  session %u: open\n", x.number);
  }
  std::printf("  last written block %d, free blocks %d\n", d->LastDataBlock(), free);
}

void Export(const DiscArgs& a) {
  platform::EmulatedRecorder r;
  if (!Recorder(a, r)) return;
  auto d = OpenDisc(r, a.name);
  if (!d) return;
  std::string error;
  if (!d->Export(a.path, error)) {
    PrintError(error);
    SetExitCode(kExitFailed);
  }
}

void Import(const DiscArgs& a) {
  platform::EmulatedRecorder r;
  if (!Recorder(a, r) || !Own(r)) return;
  std::string file;
  std::string name = a.name.empty() ? std::filesystem::path(a.path).stem().string() : a.name;
  if (!DiscFileName(name, file)) return;
  std::error_code ec;
  std::filesystem::create_directories(r.options.changer, ec);
  std::string error;
  if (!vrec::CDisc::Import(r.options.changer + "/" + file, a.path, error)) {
    PrintError(error);
    SetExitCode(std::filesystem::exists(a.path) ? kExitBadInput : kExitFailed);
    return;
  }
  if (a.insert) vrec::WriteTray(r.options.changer, vrec::TrayState{file, false});
  std::printf("%s\n", Bare(file).c_str());
}

void Blank(const DiscArgs& a) {
  platform::EmulatedRecorder r;
  if (!Recorder(a, r) || !Own(r)) return;
  auto d = OpenDisc(r, a.name);
  if (!d) return;
  if (!d->Erasable()) {
    PrintError("only a CD-RW can be blanked");
    SetExitCode(kExitFailed);
    return;
  }
  if (d->ReadOnly() || !d->Erase()) {
    PrintError("cannot write " + d->Path());
    SetExitCode(kExitFailed);
  }
}

const ArvestaCommandGroup kDisc(610, [](CLI::App& app) {
  auto args = std::make_shared<DiscArgs>();
  auto* disc = app.add_subcommand("disc", "Manage the discs of an emulated recorder");
  disc->require_subcommand(1);
  disc->add_option("--recorder", args->recorder, "Emulated recorder (default: the first configured)");
  auto* make = disc->add_subcommand("new", "Make a blank disc in the changer folder");
  make->add_option("--type", args->type, "cdr or cdrw")->check(CLI::IsMember({"cdr", "cdrw"}));
  make->add_option("--size", args->size, "74, 80 (minutes) or a number of blocks");
  make->add_option("--name", args->name, "Disc name (default disc-NNNN)");
  make->add_flag("--insert", args->insert, "Put the new disc in the recorder");
  make->callback([args] { New(*args); });
  disc->add_subcommand("list", "List the discs in the changer folder")->callback([args] { List(*args); });
  auto* insert = disc->add_subcommand("insert", "Put a disc in the recorder and close the tray");
  insert->add_option("name", args->name, "Disc name")->required();
  insert->callback([args] { Insert(*args); });
  disc->add_subcommand("eject", "Open the recorder's tray")->callback([args] { Eject(*args); });
  auto* info = disc->add_subcommand("info", "Describe a disc: sessions, tracks, free blocks, status");
  info->add_option("name", args->name, "Disc name (default: the disc in the recorder)");
  info->callback([args] { Info(*args); });
  auto* exp = disc->add_subcommand("export", "Write blocks 0 to the last written block as a flat image");
  exp->add_option("image", args->path, "Image file to write")->required();
  exp->add_option("--name", args->name, "Disc name (default: the disc in the recorder)");
  exp->callback([args] { Export(*args); });
  auto* imp = disc->add_subcommand("import", "Make a closed one-session disc from an .iso image");
  imp->add_option("image", args->path, "Image file to read")->required()->check(CLI::ExistingFile);
  imp->add_option("--name", args->name, "Disc name (default: the image's name)");
  imp->add_flag("--insert", args->insert, "Put the disc in the recorder");
  imp->callback([args] { Import(*args); });
  auto* blank = disc->add_subcommand("blank", "Blank a CD-RW");
  blank->add_option("name", args->name, "Disc name (default: the disc in the recorder)");
  blank->add_flag("--full", args->full, "Blank every block (the result is the same here)");
  blank->callback([args] { Blank(*args); });
});

}  // namespace
}  // namespace arvesta
