// Recording host files and folders as a new session of a data disc.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "disc_files_internal.h"
#include "orvo32/doc.h"
#include "orvo32/filenode.h"
#include "orvo32/names.h"
#include "orvo32/session_plan.h"
#include "pelk32/drive.h"
#include "pelk32/drive_list.h"
#include "platform/drive_map.h"
#include "platform/file_status.h"

namespace orvo32 {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 65536;
constexpr int kDefaultPacketLimit = 240;
constexpr int kMaxPacketLimit = 252;
constexpr int kMaxSpeed = 52;

struct Source {
  std::string discPath;
  fs::path host;
  uint64_t size;
};

// The folders given or found below them, each recorded even when empty.
using Folders = std::vector<std::string>;

// The path a node is recorded under, as the disc gives it back.
std::string RecordedPath(const CFileNode& node) {
  std::string path;
  for (const CFileNode* n = &node; n != nullptr && !n->IsRootDirNode(); n = n->m_pParent)
    path = RecordedName(*n) + (path.empty() ? "" : "\\" + path);
  return path;
}

// Gives a file node the times of its source.
void TakeTimes(CFileNode* node, const fs::path& host) {
  platform::FindData find;
  if (node == nullptr || platform::GetFindData(host.string(), find) != 0) return;
  node->m_ftCreation = find.creation;
  node->m_ftLastAccess = find.access;
  node->m_ftLastWrite = find.write;
}

DiscFilesOutcome BadInput(std::string message) {
  DiscFilesOutcome o;
  o.fault = DiscFilesFault::kBadInput;
  o.message = std::move(message);
  return o;
}

// The files below one host folder; a folder keeps its own name on the disc.
void CollectFolder(const fs::path& root, std::vector<Source>& out, Folders& folders, DiscFilesOutcome& outcome,
                   IDiscFilesListener& listener) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path rel = fs::relative(it->path(), root.parent_path(), ec);
    std::string disc;
    bool usable = true;
    for (const auto& part : rel) {
      usable = usable && platform::IsSystemName(part.string());
      disc += (disc.empty() ? "" : "\\") + part.string();
    }
    if (it->is_symlink() || !usable) {
      listener.Skipped(it->path().string(), "");
      outcome.skipped = true;
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) out.push_back({disc, it->path(), it->file_size(ec)});
    else if (it->is_directory()) folders.push_back(disc);
  }
}

// Files under the given host paths, in disc-path order. Links are not
// followed. A path that cannot be used fails the whole write.
DiscFilesOutcome Collect(const std::vector<std::string>& paths, std::vector<Source>& out, Folders& folders,
                         IDiscFilesListener& listener) {
  DiscFilesOutcome outcome;
  for (const std::string& p : paths) {
    std::error_code ec;
    const fs::path root = fs::absolute(p, ec);
    const fs::file_status st = fs::symlink_status(root, ec);
    const std::string name = root.filename().string();
    if (ec || !fs::exists(st)) return BadInput(p + ": no such file or folder");
    if (!platform::IsSystemName(name)) return BadInput(p + ": the name cannot be recorded");
    if (fs::is_regular_file(st)) {
      out.push_back({name, root, fs::file_size(root, ec)});
      continue;
    }
    if (!fs::is_directory(st)) return BadInput(p + ": not a file or folder");
    folders.push_back(name);
    CollectFolder(root, out, folders, outcome, listener);
  }
  std::sort(out.begin(), out.end(), [](const Source& a, const Source& b) { return a.discPath < b.discPath; });
  return outcome;
}

// Writes one file; false when the session cannot go on (the reason in
// `outcome`).
bool WriteOne(CORVO32Doc& doc, const Source& s, bool trackAtOnce, std::vector<char>& buffer,
              DiscFilesOutcome& outcome, IDiscFilesListener& listener, platform::ProgressFigures& figures) {
  std::ifstream in(s.host, std::ios::binary);
  if (!in) {
    listener.Skipped(s.host.string(), "cannot be opened");
    outcome.skipped = true;
    return true;
  }
  std::string name = s.discPath;
  uint32_t rc = trackAtOnce ? doc.TAO_CreateFile(name, true) : doc.VP_CreateFile(name, FileCreateOptions{.allowRename = true});
  if (rc != 0) {
    outcome = Failed(s.discPath + ": " + CodeText(rc));
    return false;
  }
  bool readFailed = false;
  while (rc == 0 && in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.bad()) readFailed = true;
    const auto n = static_cast<uint32_t>(in.gcount());
    uint32_t accepted = 0;
    if (n) rc = trackAtOnce ? doc.TAO_WriteFile(buffer.data(), n, accepted) : doc.VP_WriteFile(buffer.data(), n, accepted);
    figures.bytesDone += accepted;
    figures.discBytes += accepted;
    listener.Progress(figures);
  }
  ++figures.filesDone;
  CFileNode* node = doc.GetCurrentFile();
  TakeTimes(node, s.host);
  const uint32_t closeRc = trackAtOnce ? doc.TAO_CloseFile() : doc.VP_CloseFile();
  if (rc == 0) rc = closeRc;
  if (rc != 0) {
    const bool skipped = outcome.skipped;
    outcome = Failed(s.discPath + ": " + CodeText(rc));
    outcome.skipped = skipped;
    return false;
  }
  if (readFailed) {
    // A file cut short is not listed as if it were whole.
    if (node) node->DeleteNode(&doc);
    listener.Skipped(s.host.string(), "read error");
    outcome.skipped = true;
    return true;
  }
  const std::string recorded = node ? RecordedPath(*node) : name;
  if (recorded != s.discPath) listener.Recorded(s.discPath, recorded);
  listener.Written(recorded, name != s.discPath, s.size);
  return true;
}

// Records the folders no file went into; false when the session cannot go
// on.
bool WriteFolders(CORVO32Doc& doc, const Folders& folders, DiscFilesOutcome& outcome, IDiscFilesListener& listener) {
  for (const std::string& f : folders) {
    const CFileNode* known = doc.GetRootNodePtr()->FindNode("\\" + f);
    if (known != nullptr && !known->m_Children.IsEmpty()) continue;
    if (const uint32_t rc = doc.VP_CreateFolder(f)) {
      const bool skipped = outcome.skipped;
      outcome = Failed(f + ": " + CodeText(rc));
      outcome.skipped = skipped;
      return false;
    }
    if (known != nullptr) continue;  // listed already: a folder of an earlier session
    const CFileNode* made = doc.GetRootNodePtr()->FindNode("\\" + f);
    const std::string recorded = made ? RecordedPath(*made) : f;
    if (recorded != f) listener.Recorded(f, recorded);
    listener.FolderWritten(recorded);
  }
  return true;
}

// The session's options: the packet limit asked for, else the disc's, else
// the default.
SessionOptions OptionsFor(const DiscWriteOptions& w, pelk32::CDrive& drive) {
  SessionOptions o;
  o.volumeId = w.volumeId;
  o.writeSpeed = static_cast<uint8_t>(std::clamp(w.speed, 1, kMaxSpeed));
  const uint8_t previous = DiscPacketLimit(drive);
  o.packetLimit = static_cast<uint8_t>(w.packetLimit ? w.packetLimit : previous ? previous : kDefaultPacketLimit);
  if (w.trackAtOnce) o.writeMethod = kWriteTrackAtOnce;
  return o;
}

// The fewest blocks the session takes: its reserved track, and each file's
// data with, in packets, the link blocks after every packet run in one
// track, or, track at once, a track of at least 300 blocks per file and its
// two run-out blocks; every track after the reserved one starts after a
// 150-block pre-gap (MMC, CD track-at-once). The session's lead-in and
// lead-out come on top, so a session over this is sure not to fit.
uint64_t LeastBlocksNeeded(const std::vector<Source>& files, const SessionOptions& o) {
  constexpr uint64_t kMinTrackBlocks = 300, kPreGapBlocks = 150, kRunOutBlocks = 2;
  uint64_t blocks = o.reservedBlocks;
  if (o.writeMethod != kWriteTrackAtOnce && !files.empty()) blocks += kPreGapBlocks;
  for (const Source& f : files) {
    const uint64_t data = (f.size + kBlockSize - 1) / kBlockSize;
    if (o.writeMethod == kWriteTrackAtOnce) {
      blocks += kPreGapBlocks + std::max(data, kMinTrackBlocks) + kRunOutBlocks;
    } else if (o.packetLimit != 0) {
      blocks += data + (data + o.packetLimit - 1) / o.packetLimit * kLinkBlocks;
    } else {
      blocks += data;
    }
  }
  return blocks;
}

}  // namespace

bool PacketLimitAllowed(int limit) { return limit == 0 || (limit > 0 && limit % 4 == 0 && limit <= kMaxPacketLimit); }

DiscFilesOutcome WriteDiscFiles(char letter, const std::vector<std::string>& hostPaths,
                                const DiscWriteOptions& options, IDiscFilesListener& listener) {
  std::vector<Source> files;
  Folders folders;
  DiscFilesOutcome outcome = Collect(hostPaths, files, folders, listener);
  if (!outcome.Ok()) return outcome;
  pelk32::CDriveList writers;
  pelk32::CDrive* drive = FindDiscDrive(writers, letter, true, outcome);
  if (drive == nullptr) return outcome;

  SessionOptions o = OptionsFor(options, *drive);
  CSessionPlan plan(o);
  uint32_t rc = plan.ImportPrevious(*drive);
  for (const Source& s : files)
    if (rc == 0) plan.AddFile(s.discPath, s.size, true);  // as the session renames names the disc holds
  for (const std::string& f : folders)
    if (rc == 0) rc = plan.AddFolder(f);
  if (rc == 0) rc = plan.ReservedBlocks(o.reservedBlocks);
  if (rc != 0) return Failed(std::string("cannot read the disc in ") + letter + ": " + CodeText(rc));

  // The disc's room, asked before the session is open (the drive's track
  // state is the session's from then on).
  uint64_t roomBytes = 0;
  if (uint32_t freeBlocks = 0; drive->GetDiscFreeBlocks(freeBlocks) == 0) {
    roomBytes = uint64_t{freeBlocks} * 2048;
    // Files that cannot fit are refused before anything is recorded: a
    // session that runs out of room part way stays open on the disc, and
    // the drive's refusal of the write past the end would name no cause.
    const uint64_t need = LeastBlocksNeeded(files, o);
    if (need > freeBlocks)
      return Failed(std::string("the files need at least ") + std::to_string(need) + " blocks and the disc in " + letter +
                    " has " + std::to_string(freeBlocks) + " free: " + CodeText(kErrNoSpace));
  }
  CORVO32Doc doc;
  if ((rc = doc.OpenSession(drive, o)) != 0) {
    // Closing would close a session another program left open on the
    // disc; only the tray that the open locked is let go.
    drive->UnlockUnit();
    return Failed(std::string("cannot open a session in ") + letter + ": " + CodeText(rc));
  }
  platform::ProgressFigures figures;
  figures.filesTotal = files.size();
  for (const Source& s : files) figures.bytesTotal += s.size;
  figures.discCapacity = roomBytes;
  listener.Progress(figures);
  std::vector<char> buffer(kChunk);
  bool going = true;
  for (const Source& s : files)
    if (going) going = WriteOne(doc, s, options.trackAtOnce, buffer, outcome, listener, figures);
  listener.Progress(figures);
  if (going) WriteFolders(doc, folders, outcome, listener);
  const uint32_t closeRc = doc.CloseSession({.writeFileSystem = true});
  if (!outcome.Ok()) return outcome;  // the files before it are listed
  if (closeRc != 0) {
    const bool skipped = outcome.skipped;
    outcome = Failed("cannot close the session: " + CodeText(closeRc));
    outcome.skipped = skipped;
  }
  return outcome;
}

}  // namespace orvo32
