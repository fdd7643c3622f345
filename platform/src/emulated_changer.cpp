// The changer of an emulated recorder over the recorder model's disc files
// and tray file.
#include "platform/emulated_changer.h"

#include "vrec/disc.h"
#include "vrec/recorder.h"

#include <cstdio>
#include <filesystem>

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
  out.lastUsedBlock = t.start - 1;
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

}  // namespace

const char* ChangerDiscSuffix() { return vrec::kDiscSuffix; }

int32_t DiscBlocksOfMinutes(int minutes) {
  if (minutes == 74) return vrec::kBlocks74Min;
  if (minutes == 80) return vrec::kBlocks80Min;
  return 0;
}

std::vector<std::string> CEmulatedChanger::ListDiscs() const { return vrec::ListDiscs(m_strFolder); }

bool CEmulatedChanger::HasFile(const std::string& file) const {
  std::error_code ec;
  return std::filesystem::exists(PathOf(file), ec);
}

std::string CEmulatedChanger::FreeDiscName() const {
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
CChangerDiscBlocks::~CChangerDiscBlocks() = default;

bool CChangerDiscBlocks::Read(int32_t lba, uint32_t count, uint8_t* out) {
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

CEmulatedChanger::Removal CEmulatedChanger::CanRemove(const std::string& file) const {
  if (!HasFile(file)) return Removal::kNoSuchDisc;
  TrayContents tray;
  ReadTray(tray);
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
  if (!std::filesystem::remove(PathOf(file), ec)) {
    error = "cannot remove " + PathOf(file) + (ec ? ": " + ec.message() : std::string());
    return false;
  }
  if (tray.disc == file && !WriteTray({std::string(), true})) {
    error = "removed " + file + " but cannot write the tray of " + m_strFolder;
    return false;
  }
  return true;
}

}  // namespace platform
