// Restoring what a set's companion files keep: checksums, modes, owners,
// nanosecond times and symbolic links.
#include "restore_metadata.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/drive_map.h"
#include "platform/files.h"

namespace tavo32 {
namespace {

// Puts back what the companion entries keep about restored files: mode, owner, times and links,
// and checks restored content against the kept checksum. While files are restored, NoteFolders
// gathers the folders above them and the links to folders into m_folders and m_folderLinks. Finish
// works through both once the contents are in place, so it has to come after the last file.
// Failures go through Line, which feeds both the report and the notes.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kUnixEpochTicks = 116444736000000000;

// File times count 100 ns ticks from 1601, so the 1970 offset is taken off before dividing:
// 116444736010000000 leaves 10000000 ticks, which is second 1. The division drops the fraction
// toward zero.
int64_t UnixSecondsOf(uint64_t fileTime) {
  return (static_cast<int64_t>(fileTime) - kUnixEpochTicks) / kTicksPerSecond;
}

// Yields an empty string once no backslash is left, which ends the walk in NoteFolders: "C:\a\b"
// gives "C:\a", then "C:", then "".
std::string ParentOf(const std::string& setPath) {
  const std::size_t cut = setPath.find_last_of('\\');
  return cut == std::string::npos ? std::string() : setPath.substr(0, cut);
}

}  // namespace

void CRestoreMetadata::Line(const std::string& text) {
  m_report.WriteString("\t" + text + "\n");
  m_notes.push_back(text);
}

std::optional<CompanionEntry> CRestoreMetadata::Entry(const std::string& path) const {
  std::optional<CompanionEntry> e = m_run.Companion().Find(path);
  // Directories and links are entries too; a caller asking about file data must not be handed one
  // of those.
  if (!e || e->kind != CompanionKind::kFilePart) return std::nullopt;
  return e;
}

CRestoreMetadata::Check CRestoreMetadata::CheckContent(const std::string& path, const std::string& target,
                                                       const Checksum128& digest,
                                                       std::vector<std::function<void()>>* later) {
  std::optional<Checksum128> expected;
  if (const std::optional<CompanionEntry> e = m_run.Companion().Find(path); e && e->HasContent())
    expected = e->contentSum;
  return CheckContent(expected, target, digest, later);
}

CRestoreMetadata::Check CRestoreMetadata::CheckContent(const std::optional<Checksum128>& expected,
                                                       const std::string& target, const Checksum128& digest,
                                                       std::vector<std::function<void()>>* later) {
  // The text is captured by value because the deferred call runs after this method's locals are
  // gone. The object itself must still exist when the `later` list is run.
  auto say = [&](std::string text) {
    if (later) later->push_back([this, text] { Line(text); });
    else Line(text);
  };
  // Only a companion that is present but lacks this checksum earns a line per file. When it is
  // absent or refused, the result is the same but silent, as LoadCompanion notes that for the disc
  // or the set.
  if (m_run.Companion().state == DiscCompanion::State::kPresent && !expected) {
    say("Not checked: " + target + " - the set's Linux metadata keeps no checksum for it");
    return Check::kNoChecksum;
  }
  if (!expected) return Check::kNoChecksum;
  if (*expected == digest) return Check::kMatch;
  say("Damaged File: " + target + " - its content does not match the checksum kept with the set");
  const std::string why = "its content does not match the checksum kept with the set";
  if (later) later->push_back([this, target, why] { m_report.NoteDamaged(target, why); });
  else m_report.NoteDamaged(target, why);
  return Check::kDamaged;
}

void CRestoreMetadata::Apply(const std::string& hostPath, const std::string& target,
                             const platform::PosixMetadata& meta, uint64_t accessFileTime) {
  // An access time of 0 means none is held and is passed on as -1. Converting it would give
  // -11644473600, a moment in 1601.
  Lines(platform::ApplyPosixMetadata(hostPath, meta, accessFileTime != 0 ? UnixSecondsOf(accessFileTime) : -1),
        target);
}

bool CRestoreMetadata::Apply(std::FILE* file, const std::string& target, const platform::PosixMetadata& meta,
                             uint64_t accessFileTime) {
  const platform::ApplyResult r = ApplyTo(file, meta, accessFileTime);
  Lines(r, target);
  // Only failed times make this false; a failed owner or mode shows up just as a report line.
  return !r.timesFailed;
}

platform::ApplyResult CRestoreMetadata::ApplyTo(std::FILE* file, const platform::PosixMetadata& meta,
                                                uint64_t accessFileTime) {
  return platform::ApplyPosixMetadata(file, meta, accessFileTime != 0 ? UnixSecondsOf(accessFileTime) : -1);
}

void CRestoreMetadata::Lines(const platform::ApplyResult& r, const std::string& target) {
  if (r.ownerFailed) Line("Owner not restored: " + target);
  if (r.modeFailed) Line("Mode not restored: " + target);
  if (r.timesFailed) Line("Times not restored: " + target);
}

uint32_t CRestoreMetadata::RestoreLink(const std::string& hostPath, const std::string& target,
                                       const CompanionEntry& entry, uint64_t accessFileTime) {
  if (uint32_t rc = platform::MakeSymbolicLink(entry.meta.linkTarget, hostPath)) {
    Line("Link not restored: " + target + " -> " + entry.meta.linkTarget);
    // Without the link there is nothing to set metadata on, so Apply is skipped. Once the link
    // exists the result is 0, even if its owner or times could not be set.
    return rc;
  }
  Apply(hostPath, target, entry.meta, accessFileTime);
  return 0;
}

void CRestoreMetadata::NoteFolders(const std::string& setPath) {
  bool noted = false;
  for (std::string p = ParentOf(setPath); !p.empty(); p = ParentOf(p)) {
    if (m_folders.count(p)) break;  // its parents are noted already
    const std::optional<CompanionEntry> e = m_run.Companion().Find(p);
    // A level without a directory entry is passed over, not taken as the end: its parents may
    // still have entries.
    if (!e || e->kind != CompanionKind::kDirectory) continue;
    m_folders.emplace(p, e->meta);
    noted = true;
  }
  // The links to folders of this disc's companion that lie in noted folders:
  // a link is taken when its folder is noted, so with no folder noted and
  // the same disc in hand there is nothing new (not a walk per file).
  const uint16_t disc = m_run.DiscInHand();
  if (!noted && disc == m_nLinksDisc) return;
  m_nLinksDisc = disc;
  for (const std::size_t i : m_run.Companion().folderLinks) {
    // The entry is held as an object of its own, since the run replaces its companion when another
    // disc comes in hand, while Finish needs the links of all discs seen.
    CompanionEntry e = m_run.Companion().Entry(i);
    if (!m_folders.count(ParentOf(e.path))) continue;
    const bool known = std::any_of(m_folderLinks.begin(), m_folderLinks.end(),
                                   [&](const CompanionEntry& l) { return l.path == e.path; });
    // Each new folder causes the whole link list to be walked again, so a link taken earlier turns
    // up again. Added twice, it would be made by Finish and then reported as skipped because it
    // exists.
    if (!known) m_folderLinks.push_back(std::move(e));
  }
}

void CRestoreMetadata::Finish() {
  // Links come before the folder metadata because making an entry in a folder changes that
  // folder's modification time.
  for (const CompanionEntry& l : m_folderLinks) {
    std::string target, host;
    if (!RestoreTargetPath(m_set, l.path, m_options.alternativeFolder, target) ||
        !platform::SystemToHostPath(target, host))
      continue;
    // Whatever already stands at the link's place is kept; the replace rule is not consulted here.
    if (platform::PathExists(host)) {
      m_report.WriteSkippedExisting(target);
      continue;
    }
    RestoreLink(host, target, l, 0);
  }
  // Deepest first: a folder's time is set after everything inside it.
  std::vector<const std::pair<const std::string, platform::PosixMetadata>*> folders;
  for (const auto& f : m_folders) folders.push_back(&f);
  // Path length serves as depth: a folder's path is always longer than that of any folder above
  // it, as "C:\a\b" (6) is to "C:\a" (4). The order among unrelated folders does not matter.
  std::sort(folders.begin(), folders.end(), [](auto* a, auto* b) { return a->first.size() > b->first.size(); });
  for (const auto* f : folders) {
    std::string target, host;
    if (!RestoreTargetPath(m_set, f->first, m_options.alternativeFolder, target) ||
        !platform::SystemToHostPath(target, host) || !platform::IsFolder(host))
      continue;
    Apply(host, target, f->second, 0);
  }
}

}  // namespace tavo32
