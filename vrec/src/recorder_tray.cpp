// The tray and the changer folder: START STOP UNIT, PREVENT ALLOW MEDIUM
// REMOVAL, the shared tray file, auto-feed, and the fault settings.
#include "recorder_impl.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vrec {
namespace fs = std::filesystem;
namespace {

// The tray file's write time, 0 when there is none. Every command asks, so
// it costs one status read of a path made once: the tray file is always
// replaced whole (written beside and renamed), so a change gives it a new
// write time.
int64_t Stamp(const fs::path& trayFile) {
  std::error_code ec;
  // The error_code overload doesn't throw, so a missing file yields 0, which equals the initial
  // trayStamp and reads as no change.
  const auto t = fs::last_write_time(trayFile, ec);
  return ec ? 0 : static_cast<int64_t>(t.time_since_epoch().count());
}

// The name is joined to the changer path, so it must be a single path component: "a/b" and ".."
// are refused.
bool SafeName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

// Starts from a default tray, so nothing of the caller's old state survives. Other lines are
// skipped, a repeated key takes its last value, and open counts as set only for exactly "1".
bool ReadTray(const std::string& changer, TrayState& tray) {
  tray = {};
  std::ifstream in(fs::path(changer) / "tray");
  if (!in) return true;  // no tray file yet: an empty, closed tray
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("disc=", 0) == 0) tray.disc = line.substr(5);
    if (line.rfind("open=", 0) == 0) tray.open = line.substr(5) == "1";
  }
  if (!tray.disc.empty() && !SafeName(tray.disc)) tray.disc.clear();
  return true;
}

bool WriteTray(const std::string& changer, const TrayState& tray) {
  std::error_code ec;
  // create_directories returns true only when it made a folder, so an existing folder keeps its
  // permissions.
  if (fs::create_directories(changer, ec)) fs::permissions(changer, fs::perms::owner_all, ec);
  const fs::path path = fs::path(changer) / "tray";
  const fs::path temp = fs::path(changer) / "tray.new";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "disc=" << tray.disc << "\nopen=" << (tray.open ? 1 : 0) << "\n";
    // Flushing first brings a failed write to light here, before the rename can replace the old
    // tray file.
    out.flush();
    if (!out) return false;
  }
  fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, ec);
  fs::rename(temp, path, ec);
  return !ec;
}

// A folder that can't be opened gives an empty list. Directory order is unspecified, so sorting
// makes auto-feed's choice repeatable.
std::vector<std::string> ListDiscs(const std::string& changer) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(changer, ec)) {
    const std::string n = e.path().filename().string();
    if (e.is_regular_file(ec) && n.size() > 6 && n.ends_with(kDiscSuffix)) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void CRecorder::Impl::RefreshTray() {
  if (options.changer.empty()) return;
  if (trayFile.empty()) trayFile = fs::path(options.changer) / "tray";
  if (trayWatch && !trayWatch->TrayMayHaveChanged()) return;
  const int64_t stamp = Stamp(trayFile);
  if (stamp == trayStamp) return;
  // The stamp was taken before the file is read, so a change landing during the load still differs
  // at the next call.
  trayStamp = stamp;
  const TrayState before = tray;
  const bool hadDisc = disc != nullptr;
  LoadTrayDisc();
  // The disc has been reopened by now; open runs and cue sheets are dropped only if the tray
  // really differs. Attention needs a closed tray with a disc, since NeedMedium reports the other
  // cases.
  if (before.disc != tray.disc || before.open != tray.open || hadDisc != (disc != nullptr)) {
    runOpen = false;
    cueLoaded = false;
    if (!tray.open && disc) {
      attention = true;
      attentionSense = sense::kMediumChanged;
    }
  }
}

// Byte 4 selects the action: 2 opens the tray, 3 closes it, 0 and 1 do nothing.
void CRecorder::Impl::StartStopUnit() {
  const uint8_t* cdb = cmd->cdb;
  const bool start = cdb[4] & 0x01;
  const bool loadEject = cdb[4] & 0x02;
  if (!loadEject) return;  // spinning up or down changes nothing here
  // The whole tray state is written back below, so another process's change must be taken in first
  // or it would be overwritten.
  RefreshTray();
  if (!start) {
    if (prevent) {
      Fail(sense::kRemovalPrevented);
      return;
    }
    EndPacketRun();
    if (disc) disc->Flush();
    cueLoaded = false;
    // The disc object stays loaded while the tray is open; NeedMedium tests tray.open first, and
    // auto-feed later reads its kind and capacity.
    tray.open = true;
  } else {
    if (!tray.open) return;
    tray.open = false;
    if (options.autoFeed && !tray.disc.empty()) {
      // The changer takes the ejected disc away and feeds the next blank one.
      const std::string ejected = tray.disc;
      // Both values must be read before disc is reset, as a newly made blank copies them.
      const MediaKind kind = disc ? disc->Kind() : MediaKind::kCdR;
      const int32_t capacity = disc ? disc->Capacity() : kBlocks74Min;
      disc.reset();
      tray.disc.clear();
      for (const auto& name : ListDiscs(options.changer)) {
        // The ejected disc is passed over even if it is still blank.
        if (name == ejected) continue;
        std::string error;
        auto d = CDisc::Open(options.changer + "/" + name, error);
        if (d && d->Status() == DiscStatus::kEmpty && !d->ReadOnly()) {
          tray.disc = name;
          break;
        }
      }
      // Runs only when no blank was found: with disc-0001 and disc-0002 present, it creates
      // disc-0003. If every number fails, the tray closes empty.
      for (int n = 1; tray.disc.empty() && n < 10000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "disc-%04d%s", n, kDiscSuffix);
        std::string error;
        if (!fs::exists(fs::path(options.changer) / name) &&
            CDisc::Create(options.changer + "/" + name, kind, capacity, error)) {
          tray.disc = name;
        }
      }
    }
  }
  if (!WriteTray(options.changer, tray)) {
    Fail(sense::kWriteError);
    return;
  }
  if (trayFile.empty()) trayFile = fs::path(options.changer) / "tray";
  // Remembers the stamp of our own write, or RefreshTray would take it for an outside change and
  // reload the disc.
  trayStamp = Stamp(trayFile);
  if (start) {
    LoadTrayDisc();
    if (disc) {
      // This command itself succeeds; the change is reported to the next one that isn't INQUIRY or
      // REQUEST SENSE.
      attention = true;
      attentionSense = sense::kMediumChanged;
    }
  }
}

void CRecorder::Impl::PreventAllow() { prevent = cmd->cdb[4] & 0x01; }

namespace {

// The whole string must be a number: "12x" uses 2 of 3 characters and fails. Negative values pass,
// so callers check the range.
bool ParseNumber(const std::string& s, long long& v) {
  if (s.empty()) return false;
  size_t used = 0;
  try {
    v = std::stoll(s, &used, 10);
  } catch (...) {
    return false;
  }
  return used == s.size();
}

bool ParseSense(const std::string& s, Sense& out) {
  unsigned k = 0, a = 0, q = 0;
  char tail = 0;
  // The trailing %c catches leftovers: "3/0c/00" converts three items, "3/0c/00/1" four and is
  // refused.
  if (std::sscanf(s.c_str(), "%x/%x/%x%c", &k, &a, &q, &tail) != 3 || k > 15 || a > 255 || q > 255) return false;
  out = Sense{uint8_t(k), uint8_t(a), uint8_t(q)};
  return true;
}

// Returns at least one part, even for empty input, so ParseFaults can read args[0].
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  parts.push_back(cur);
  return parts;
}

}  // namespace

// Takes items such as "failwrite=3:3/0c/00;notready=2", split at semicolons or white space.
// Settings not named keep their values, and items before a bad one stay applied.
bool ParseFaults(const std::string& text, Faults& faults, std::string& error) {
  std::string normal = text;
  std::replace(normal.begin(), normal.end(), ';', ' ');
  std::istringstream in(normal);
  std::string item;
  while (in >> item) {
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const auto args = Split(eq == std::string::npos ? std::string() : item.substr(eq + 1), ':');
    long long a = 0, b = 0;
    const auto bad = [&] {
      error = "cannot understand the fault \"" + item + "\"";
      return false;
    };
    // The upper bound lets the value fit the int32_t and uint32_t casts below. Zero passes here
    // because readerror and notready accept it; the other keys refuse it themselves.
    if (eq == std::string::npos || !ParseNumber(args[0], a) || a < 0 || a > INT32_MAX) return bad();
    if (key == "failwrite") {
      if (args.size() > 2 || (args.size() == 2 && !ParseSense(args[1], faults.failSense)) || a == 0) return bad();
      faults.failWriteAt = uint32_t(a);
    } else if (key == "movewrite") {
      // "movewrite=4:10" sets moveWriteAt to 4 and moveBlocks to 10, leaving moveSense as it was;
      // a third part replaces that sense.
      if (args.size() < 2 || args.size() > 3 || !ParseNumber(args[1], b) || b <= 0 || b > 100000 || a == 0 ||
          (args.size() == 3 && !ParseSense(args[2], faults.moveSense)))
        return bad();
      faults.moveWriteAt = uint32_t(a);
      faults.moveBlocks = int32_t(b);
    } else if (key == "readerror" && args.size() == 1) {
      faults.readErrorLba = int32_t(a);
    } else if (key == "notready" && args.size() == 1) {
      faults.notReadyCommands = uint32_t(a);
    } else if (key == "powerloss" && args.size() == 1 && a > 0) {
      faults.powerLossAt = uint32_t(a);
    } else {
      return bad();
    }
  }
  return true;
}

}  // namespace vrec
