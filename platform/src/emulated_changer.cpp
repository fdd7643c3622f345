// The changer of an emulated recorder over the recorder model's disc files
// and tray file.
#include "platform/emulated_changer.h"

#include "vrec/disc.h"
#include "vrec/recorder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform {
namespace {

ChangerTrack TrackOf(const vrec::Track& t, bool last, const vrec::CDisc& d) {
  ChangerTrack out;
  out.session = t.session;
  out.number = t.number;
  out.start = t.start;
  out.size = t.size;
  out.reserved = t.reserved;
  out.closed = t.closed;
  out.packet = t.packet;
  out.fixedPacket = t.fixedPacket;
  out.dataMode = t.dataMode;
  // One below the start stands for no used block; a closed track keeps this value, as the disc is
  // searched for open tracks alone.
  out.lastUsedBlock = t.start - 1;
  // The last track, unless reserved, is searched up to the disc's capacity, the others within
  // their own size. With capacity 5000, an open last track at 1000 is searched from 1000 to 5000;
  // a reserved one of size 500 from 1000 to 1500.
  if (!t.closed) out.lastUsedBlock = d.LastUsedBlock(t.start, last && !t.reserved ? d.Capacity() : t.start + t.size);
  return out;
}

ChangerDiscStatus StatusOf(vrec::DiscStatus s) {
  switch (s) {
    case vrec::DiscStatus::kEmpty: return ChangerDiscStatus::kEmpty;
    case vrec::DiscStatus::kIncomplete: return ChangerDiscStatus::kIncomplete;
    default: return ChangerDiscStatus::kComplete;
  }
}

constexpr const char* kIndexFile = "index";

// The index has no escaping, so a tab or line break inside a field would shift the fields or split
// the line when ReadIndex parses it.
bool OneField(const std::string& s) { return s.find_first_of("\t\n\r") == std::string::npos; }

// The index's lines: topic, disc file, stamp, note, tab-separated.
struct IndexLine {
  std::string topic, disc, stamp, text;
};

// An index that cannot be opened gives an empty list, the same as one without lines.
std::vector<IndexLine> ReadIndex(const std::string& path) {
  std::vector<IndexLine> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    IndexLine l;
    std::size_t at = 0;
    std::string* fields[] = {&l.topic, &l.disc, &l.stamp, &l.text};
    bool whole = true;
    for (int i = 0; i < 4; ++i) {
      // The first three fields must end at a tab; the fourth takes the rest of the line and may be
      // empty. "a", "b" and "c" each followed by a tab make a whole line with empty text, while a
      // line with two tabs is dropped.
      const std::size_t tab = i < 3 ? line.find('\t', at) : line.size();
      if (tab == std::string::npos) {
        whole = false;
        break;
      }
      *fields[i] = line.substr(at, tab - at);
      at = tab + 1;
    }
    if (whole) lines.push_back(std::move(l));  // a damaged line is forgotten
  }
  return lines;
}

}  // namespace

const char* ChangerDiscSuffix() { return vrec::kDiscSuffix; }

int32_t DiscBlocksOfMinutes(int minutes) {
  if (minutes == 74) return vrec::kBlocks74Min;
  if (minutes == 80) return vrec::kBlocks80Min;
  return 0;
}

std::vector<std::string> CEmulatedChanger::ListDiscs() const { return vrec::ListDiscs(m_strFolder); }

// With the error code overload a failed lookup does not throw; it counts as no file.
bool CEmulatedChanger::HasFile(const std::string& file) const {
  std::error_code ec;
  return std::filesystem::exists(PathOf(file), ec);
}

std::string CEmulatedChanger::FreeDiscName() const {
  // The lowest free number wins, so the number of a removed disc is used again. The name is not
  // reserved: it stays free until a file is created under it. When all 9999 are taken the result
  // is empty.
  for (int n = 1; n < 10000; ++n) {
    char b[32];
    std::snprintf(b, sizeof b, "disc-%04d%s", n, vrec::kDiscSuffix);
    if (!HasFile(b)) return b;
  }
  return {};
}

bool CEmulatedChanger::ReadTray(TrayContents& tray) const {
  vrec::TrayState state;
  const bool ok = vrec::ReadTray(m_strFolder, state);
  tray.disc = state.disc;
  tray.open = state.open;
  return ok;
}

bool CEmulatedChanger::WriteTray(const TrayContents& tray) const {
  return vrec::WriteTray(m_strFolder, vrec::TrayState{tray.disc, tray.open});
}

bool CEmulatedChanger::Describe(const std::string& file, ChangerDisc& out, std::string& error) const {
  auto d = vrec::CDisc::Open(PathOf(file), error);
  if (!d) return false;
  // Reset only once the disc is open, so a failed call leaves the caller's value as it was.
  out = ChangerDisc{};
  out.path = d->Path();
  out.kind = d->Kind() == vrec::MediaKind::kCdRw ? ChangerMedia::kCdRw : ChangerMedia::kCdR;
  out.capacity = d->Capacity();
  out.status = StatusOf(d->Status());
  out.readOnly = d->ReadOnly();
  out.erasable = d->Erasable();
  out.lastDataBlock = d->LastDataBlock();
  const vrec::DiscState& s = d->State();
  for (std::size_t i = 0; i < s.tracks.size(); ++i) out.tracks.push_back(TrackOf(s.tracks[i], i + 1 == s.tracks.size(), *d));
  for (const vrec::Session& x : s.sessions)
    out.sessions.push_back({x.number, x.firstTrack, x.lastTrack, x.leadOutStart, x.closed});
  return true;
}

bool CEmulatedChanger::Create(const std::string& file, ChangerMedia kind, int32_t blocks, std::string& error) const {
  std::error_code ec;
  std::filesystem::create_directories(m_strFolder, ec);
  // This replaces the mode, also of a folder that was there before: the owner keeps full access,
  // group and others lose theirs.
  std::filesystem::permissions(m_strFolder, std::filesystem::perms::owner_all, ec);
  const vrec::MediaKind k = kind == ChangerMedia::kCdRw ? vrec::MediaKind::kCdRw : vrec::MediaKind::kCdR;
  return vrec::CDisc::Create(PathOf(file), k, blocks, error) != nullptr;
}

bool CEmulatedChanger::Import(const std::string& file, const std::string& image, std::string& error) const {
  std::error_code ec;
  std::filesystem::create_directories(m_strFolder, ec);
  return vrec::CDisc::Import(PathOf(file), image, error) != nullptr;
}

struct CChangerDiscBlocks::Impl {
  std::unique_ptr<vrec::CDisc> disc;
};

CChangerDiscBlocks::CChangerDiscBlocks(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defaulted here, where Impl is complete, because unique_ptr must be able to delete it.
CChangerDiscBlocks::~CChangerDiscBlocks() = default;

bool CChangerDiscBlocks::Read(int32_t lba, uint32_t count, uint8_t* out) {
  // The sum is taken in 64 bits so that a large count cannot wrap past the check. With capacity
  // 1000, a read of 10 blocks at 990 passes and one of 11 is refused.
  if (lba < 0 || int64_t{lba} + count > m_impl->disc->Capacity()) return false;
  return m_impl->disc->ReadBlocks(lba, count, out);
}

int32_t CChangerDiscBlocks::Capacity() const { return m_impl->disc->Capacity(); }

std::unique_ptr<CChangerDiscBlocks> CEmulatedChanger::OpenBlocks(const std::string& file, std::string& error) const {
  auto impl = std::make_unique<CChangerDiscBlocks::Impl>();
  impl->disc = vrec::CDisc::Open(PathOf(file), error);
  if (!impl->disc) return nullptr;
  return std::make_unique<CChangerDiscBlocks>(std::move(impl));
}

bool CEmulatedChanger::Export(const std::string& file, const std::string& image, std::string& error) const {
  auto d = vrec::CDisc::Open(PathOf(file), error);
  return d && d->Export(image, error);
}

bool CEmulatedChanger::Erase(const std::string& file) const {
  std::string error;
  auto d = vrec::CDisc::Open(PathOf(file), error);
  return d && !d->ReadOnly() && d->Erase();
}

// Identifies the file behind a name by size, inode, change time and write time, so that a replaced
// or altered disc no longer matches. Stamps are only compared for equality: the nanoseconds are
// not padded, and "100.5" means 5 ns after second 100. A file that cannot be read by stat gives an
// empty stamp.
std::string CEmulatedChanger::DiscStamp(const std::string& file) const {
  struct stat st {};
  if (::stat(PathOf(file).c_str(), &st) != 0) return {};
  return std::to_string(st.st_size) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_ctim.tv_sec) +
         "." + std::to_string(st.st_ctim.tv_nsec) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

std::map<std::string, std::string> CEmulatedChanger::DiscNotes(const std::string& topic) const {
  std::map<std::string, std::string> out;
  for (IndexLine& l : ReadIndex(PathOf(kIndexFile))) {
    // The test for an empty stamp is needed because a missing disc also yields an empty DiscStamp,
    // and the two would match.
    if (l.topic != topic || l.stamp.empty() || DiscStamp(l.disc) != l.stamp) continue;
    out[l.disc] = std::move(l.text);
  }
  return out;
}

// Merges into the index instead of replacing it. Given notes for disc x under topic A, the old A
// line of x makes way for the new one, while A's line for y and B's line for x stay if those discs
// are still listed.
bool CEmulatedChanger::KeepDiscNotes(const std::string& topic, const std::map<std::string, DiscNote>& notes) const {
  if (!OneField(topic)) return false;
  std::vector<IndexLine> lines;
  // The binary search below relies on this list being sorted.
  const std::vector<std::string> discs = ListDiscs();
  for (IndexLine& l : ReadIndex(PathOf(kIndexFile))) {
    // Lines of discs no longer in the folder go; replaced ones too.
    if ((l.topic == topic && notes.count(l.disc)) || !std::binary_search(discs.begin(), discs.end(), l.disc))
      continue;
    lines.push_back(std::move(l));
  }
  for (const auto& [disc, note] : notes) {
    // A note that cannot be stored is passed over without failing the call; its disc's earlier
    // line under this topic has already been left out above.
    if (!OneField(disc) || !OneField(note.stamp) || !OneField(note.text) || disc.empty()) continue;
    lines.push_back({topic, disc, note.stamp, note.text});
  }
  std::ostringstream text;
  for (const IndexLine& l : lines) text << l.topic << '\t' << l.disc << '\t' << l.stamp << '\t' << l.text << '\n';
  // Written beside the index, then renamed over it, so a reader finds either the old index or the
  // whole new one.
  const std::string path = PathOf(kIndexFile), temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::trunc);
    out << text.str();
    // Flushing brings write errors out before the check, so a short file is never renamed into
    // place.
    out.flush();
    if (!out) return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

CEmulatedChanger::Removal CEmulatedChanger::CanRemove(const std::string& file) const {
  if (!HasFile(file)) return Removal::kNoSuchDisc;
  TrayContents tray;
  ReadTray(tray);
  // Only a closed tray holds on to its disc; one named by an open tray may be removed.
  return tray.disc == file && !tray.open ? Removal::kInRecorder : Removal::kAllowed;
}

bool CEmulatedChanger::Remove(const std::string& file, std::string& error) const {
  switch (CanRemove(file)) {
    case Removal::kNoSuchDisc: error = "no disc " + file + " in " + m_strFolder; return false;
    case Removal::kInRecorder: error = file + " is in the recorder"; return false;
    case Removal::kAllowed: break;
  }
  TrayContents tray;
  ReadTray(tray);
  std::error_code ec;
  // False without an error code means the file was already gone, hence the optional message.
  if (!std::filesystem::remove(PathOf(file), ec)) {
    error = "cannot remove " + PathOf(file) + (ec ? ": " + ec.message() : std::string());
    return false;
  }
  // CanRemove refused the closed case, so the tray was open here; it stays open and stops naming
  // the removed disc. A failure at this point is reported although the file is gone.
  if (tray.disc == file && !WriteTray({std::string(), true})) {
    error = "removed " + file + " but cannot write the tray of " + m_strFolder;
    return false;
  }
  return true;
}

}  // namespace platform
