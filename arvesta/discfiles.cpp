// `arvesta disc write|ls|get`: data discs from the command line. Files and
// folders are recorded as a new packet-written session that also lists the
// earlier sessions' files; the last session's tree is listed and copied out
// through the disc reader (no kernel mount). Registers the disc-file
// provider, so that every command opens "R:\NAME" like any file.
#include "cli_support.h"
#include "commands.h"
#include "orvo32/disc_files.h"
#include "orvo32/doc.h"
#include "orvo32/drive_source.h"
#include "orvo32/names.h"
#include "orvo32/session_plan.h"
#include "pelk32/drive_list.h"
#include "pelk32/errors.h"
#include "platform/disc_file.h"
#include "platform/drive_map.h"
#include "platform/file_status.h"
#include "platform/temp_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace arvesta {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kChunk = 65536;
constexpr std::size_t kRootUnitSize = 156 + 26;  // ECMA-119 8.4.18, 9.1.6

struct Args {
  std::string letter;
  std::vector<std::string> paths;
  std::string dest;
  std::string volume;
  int limit = 0;
  int speed = 4;
  bool recursive = false;
};

std::string CodeText(uint32_t code) {
  std::string message;
  pelk32::GetErrorMessage(code, message);
  return message + " (code " + std::to_string(code) + ")";
}

void Fail(const std::string& text, int exit = kExitFailed) {
  PrintError(text);
  SetExitCode(exit);
}

// "R", "r:", "R:\DATA\X" -> 'R' and "\DATA\X" (the root when no path).
bool SplitDiscPath(const std::string& text, char& letter, std::string& path) {
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (text.size() == 1) {
    path = "\\";
    return true;
  }
  if (text[1] != ':') return false;
  path = text.size() > 2 ? text.substr(2) : "\\";
  if (path.front() != '\\') return false;
  return true;
}

pelk32::CDrive* FindDrive(pelk32::CDriveList& list, char letter, bool writer) {
  const uint32_t code = writer ? pelk32::BuildCDWriterList(list, true) : pelk32::BuildCDReaderList(list, true);
  if (code != 0) {
    Fail("cannot list the CD drives: " + CodeText(code));
    return nullptr;
  }
  pelk32::CDrive* d = pelk32::FindDriveByLetter(list, letter);
  if (d == nullptr)
    Fail(std::string("no ") + (writer ? "recorder" : "CD drive") + " has the letter " + letter +
         ": (the drive map's [Drives] section names one as \"" + letter + " = recorder:NAME\")");
  return d;
}

// The packet limit of the disc's last session (its root record's file unit
// size), 0 when the disc has no closed session.
uint8_t DiscPacketLimit(pelk32::CDrive& drive) {
  tesk32::MMC_DISC_TOC_INFO toc{};
  // A finalized disc reports no first session of an open last session; its
  // last session's descriptor is read all the same.
  if (drive.GetDiscTocInfo(&toc) != 0) return 0;
  orvo32::CDriveSectorSource source(drive);
  uint32_t start = 0;
  std::vector<uint8_t> pvd(orvo32::kBlockSize);
  if (source.GetLastSessionStart(start) != 0 || source.ReadBlocks(start + 16, 1, pvd.data()) != 0) return 0;
  return pvd[kRootUnitSize];
}

struct Source {
  std::string discPath;
  fs::path host;
  uint64_t size;
};

// The folders given or found below them, each recorded even when empty.
using Folders = std::vector<std::string>;

// Files under the given host paths; a folder keeps its own name on the
// disc. Links are not followed. Returns false when a path cannot be used.
bool Collect(const std::vector<std::string>& paths, std::vector<Source>& out, Folders& folders, bool& skipped) {
  for (const std::string& p : paths) {
    std::error_code ec;
    const fs::path root = fs::absolute(p, ec);
    const fs::file_status st = fs::symlink_status(root, ec);
    const std::string name = root.filename().string();
    if (ec || !fs::exists(st)) {
      Fail(p + ": no such file or folder", kExitBadInput);
      return false;
    }
    if (!platform::IsSystemName(name)) {
      Fail(p + ": the name cannot be recorded", kExitBadInput);
      return false;
    }
    if (fs::is_regular_file(st)) {
      out.push_back({name, root, fs::file_size(root, ec)});
      continue;
    }
    if (!fs::is_directory(st)) {
      Fail(p + ": not a file or folder", kExitBadInput);
      return false;
    }
    folders.push_back(name);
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
        std::fprintf(stderr, "skipped %s\n", it->path().c_str());
        skipped = true;
        if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
        continue;
      }
      if (it->is_regular_file()) out.push_back({disc, it->path(), it->file_size(ec)});
      else if (it->is_directory()) folders.push_back(disc);
    }
  }
  std::sort(out.begin(), out.end(), [](const Source& a, const Source& b) { return a.discPath < b.discPath; });
  return true;
}

// The path a node is recorded under, as the disc gives it back.
std::string RecordedPath(const orvo32::CFileNode& node) {
  std::string path;
  for (const orvo32::CFileNode* n = &node; n != nullptr && !n->IsRootDirNode(); n = n->m_pParent)
    path = orvo32::RecordedName(*n) + (path.empty() ? "" : "\\" + path);
  return path;
}

// Prints what the disc holds for `discPath`, and a line when that is not
// the name given.
// `renamed`: the name was numbered because the disc lists it already.
void PrintRecorded(const std::string& discPath, const orvo32::CFileNode* node, uint64_t size, bool renamed) {
  const std::string recorded = node ? RecordedPath(*node) : discPath;
  if (recorded != discPath) std::fprintf(stderr, "%s is recorded as %s\n", discPath.c_str(), recorded.c_str());
  std::printf("%s%s (%llu bytes)\n", recorded.c_str(), renamed ? " (renamed)" : "",
              static_cast<unsigned long long>(size));
}

// Gives the file node the times of its source.
void TakeTimes(orvo32::CFileNode* node, const fs::path& host) {
  platform::FindData find;
  if (node == nullptr || platform::GetFindData(host.string(), find) != 0) return;
  node->m_ftCreation = find.creation;
  node->m_ftLastAccess = find.access;
  node->m_ftLastWrite = find.write;
}

// Writes one file; false when the session cannot go on (the code in rc).
bool WriteOne(orvo32::CORVO32Doc& doc, const Source& s, std::vector<char>& buffer, uint32_t& rc, bool& skipped) {
  std::ifstream in(s.host, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "skipped %s: cannot be opened\n", s.host.c_str());
    skipped = true;
    return true;
  }
  std::string name = s.discPath;
  if ((rc = doc.VP_CreateFile(name, true, false)) != 0) {
    Fail(s.discPath + ": " + CodeText(rc));
    return false;
  }
  bool readFailed = false;
  while (rc == 0 && in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.bad()) readFailed = true;
    const auto n = static_cast<uint32_t>(in.gcount());
    uint32_t accepted = 0;
    if (n) rc = doc.VP_WriteFile(buffer.data(), n, accepted);
  }
  orvo32::CFileNode* node = doc.GetCurrentFile();
  TakeTimes(node, s.host);
  const uint32_t closeRc = doc.VP_CloseFile();
  if (rc == 0) rc = closeRc;
  if (rc != 0) {
    Fail(s.discPath + ": " + CodeText(rc));
    return false;
  }
  if (readFailed) {
    // A file cut short is not listed as if it were whole.
    if (node) node->DeleteNode(&doc);
    std::fprintf(stderr, "skipped %s: read error\n", s.host.c_str());
    skipped = true;
    return true;
  }
  PrintRecorded(s.discPath, node, s.size, name != s.discPath);
  return true;
}

void Write(const Args& a) {
  char letter = 0;
  std::string ignored;
  if (!SplitDiscPath(a.letter, letter, ignored) || ignored != "\\") return Fail("\"" + a.letter + "\" is not a drive letter", kExitUsage);
  if (a.limit != 0 && (a.limit % 4 != 0 || a.limit > 252)) return Fail("--limit must be a multiple of 4 up to 252", kExitUsage);
  bool skipped = false;
  std::vector<Source> files;
  Folders folders;
  if (!Collect(a.paths, files, folders, skipped)) return;
  pelk32::CDriveList writers;
  pelk32::CDrive* drive = FindDrive(writers, letter, true);
  if (drive == nullptr) return;

  orvo32::SessionOptions o;
  o.volumeId = a.volume;
  o.writeSpeed = static_cast<uint8_t>(std::clamp(a.speed, 1, 52));
  const uint8_t previous = DiscPacketLimit(*drive);
  o.packetLimit = static_cast<uint8_t>(a.limit ? a.limit : previous ? previous : 240);
  orvo32::CSessionPlan plan(o);
  uint32_t rc = plan.ImportPrevious(*drive);
  for (const Source& s : files)
    if (rc == 0) plan.AddFile(s.discPath, s.size, true);  // as the session renames names the disc holds
  for (const std::string& f : folders)
    if (rc == 0) rc = plan.AddFolder(f);
  if (rc == 0) rc = plan.ReservedBlocks(o.reservedBlocks);
  if (rc != 0) return Fail(std::string("cannot read the disc in ") + letter + ": " + CodeText(rc));

  orvo32::CORVO32Doc doc;
  if ((rc = doc.OpenSession(drive, o)) != 0) {
    // Closing would close a session another program left open on the
    // disc; only the tray that the open locked is let go.
    drive->UnlockUnit();
    return Fail(std::string("cannot open a session in ") + letter + ": " + CodeText(rc));
  }
  std::vector<char> buffer(kChunk);
  for (const Source& s : files)
    if (!WriteOne(doc, s, buffer, rc, skipped)) break;
  // Folders that no file went into are recorded too.
  for (const std::string& f : folders) {
    if (rc != 0) break;
    if (const orvo32::CFileNode* known = doc.GetRootNodePtr()->FindNode("\\" + f); known && !known->m_Children.IsEmpty())
      continue;
    if ((rc = doc.VP_CreateFolder(f)) != 0) {
      Fail(f + ": " + CodeText(rc));
      break;
    }
    const orvo32::CFileNode* made = doc.GetRootNodePtr()->FindNode("\\" + f);
    const std::string recorded = made ? RecordedPath(*made) : f;
    if (recorded != f) std::fprintf(stderr, "%s is recorded as %s\n", f.c_str(), recorded.c_str());
    std::printf("%s\\\n", recorded.c_str());
  }
  const uint32_t closeRc = doc.CloseSession(false, false, true);
  if (rc != 0) return;  // reported already; the files before it are listed
  if (closeRc != 0) return Fail("cannot close the session: " + CodeText(closeRc));
  if (skipped) SetExitCode(kExitSkipped);
}

// The mounted last session of the disc in the letter's drive.
struct Mounted {
  pelk32::CDriveList drives;
  std::unique_ptr<orvo32::CDriveSectorSource> source;
  orvo32::CORVO32Doc doc;
};

bool Mount(char letter, Mounted& m) {
  pelk32::CDrive* drive = FindDrive(m.drives, letter, false);
  if (drive == nullptr) return false;
  m.source = std::make_unique<orvo32::CDriveSectorSource>(*drive);
  m.doc.m_nPacketLimit = DiscPacketLimit(*drive);
  const uint32_t rc = m.doc.MountFS(m.source.get());
  if (rc != 0) Fail(std::string("cannot read the disc in ") + letter + ": " + CodeText(rc));
  return rc == 0;
}

void ListDir(const orvo32::CFileNode& dir, const std::string& prefix, bool recursive) {
  for (const orvo32::CFileNode* c : dir.m_Children) {
    const std::string name = prefix + c->m_szLongName;
    if (c->IsDirNode()) {
      std::printf("%-6s %12s  %s\\\n", "DIR", "", name.c_str());
      if (recursive) ListDir(*c, name + "\\", true);
    } else {
      std::printf("%-6s %12llu  %s\n", AttributeLetters(c->m_dwAttributes & ~0x10u).c_str(),
                  static_cast<unsigned long long>(c->GetFileSize()), name.c_str());
    }
  }
}

void Ls(const Args& a) {
  char letter = 0;
  std::string path;
  if (!SplitDiscPath(a.letter, letter, path)) return Fail("\"" + a.letter + "\" is not a disc path (R:\\PATH)", kExitUsage);
  Mounted m;
  if (!Mount(letter, m)) return;
  const orvo32::CFileNode* node = m.doc.GetRootNodePtr()->FindNode(path);
  if (node == nullptr) return Fail(a.letter + ": no such file or folder on the disc");
  if (!node->IsDirNode()) {
    std::printf("%12llu  %s\n", static_cast<unsigned long long>(node->GetFileSize()), node->m_szLongName.c_str());
    return;
  }
  ListDir(*node, "", a.recursive);
}

// A temporary file for `dest` in its folder, created exclusively and
// without following a link planted at the name (a name in use is passed
// over). Null when none can be made.
std::FILE* CreateTemporary(const fs::path& dest, std::string& temp) {
  for (int n = 0; n < 100; ++n) {
    temp = dest.string() + ".arvesta-part" + (n == 0 ? std::string() : std::to_string(n));
    if (std::FILE* f = platform::CreateFileExclusive(temp)) return f;
    if (errno != EEXIST) break;
  }
  return nullptr;
}

// Copies one disc file to `dest` through a temporary name in its folder,
// with the times the disc gives it.
bool CopyOut(char letter, const orvo32::CFileNode& node, const std::string& discPath, const fs::path& dest) {
  std::unique_ptr<platform::IReadableFile> in;
  std::string why;
  const uint32_t rc = platform::OpenFileForReading(std::string(1, letter) + ":" + discPath, in, &why);
  if (rc != 0) {
    Fail(why + ": " + CodeText(rc));
    return false;
  }
  std::string temp;
  std::FILE* out = CreateTemporary(dest, temp);
  if (out == nullptr) {
    Fail(dest.string() + ": cannot be written");
    return false;
  }
  auto failed = [&](const std::string& text) {
    if (out) std::fclose(out);
    std::error_code ec;
    fs::remove(temp, ec);
    Fail(text);
    return false;
  };
  std::vector<char> buffer(kChunk);
  for (;;) {
    std::size_t got = 0;
    const uint32_t r = in->Read(buffer.data(), buffer.size(), got);
    if (r != 0) return failed(discPath + ": " + CodeText(r));
    if (got == 0) break;
    if (std::fwrite(buffer.data(), 1, got, out) != got) return failed(dest.string() + ": cannot be written");
  }
  const int closed = std::fclose(out);
  out = nullptr;
  if (closed != 0) return failed(dest.string() + ": cannot be written");
  std::error_code ec;
  fs::rename(temp, dest, ec);
  if (ec) return failed(dest.string() + ": cannot be written");
  platform::SetFileTimesOf(dest.string(), &node.m_ftCreation, &node.m_ftLastAccess, &node.m_ftLastWrite);
  std::printf("%s\n", dest.c_str());
  return true;
}

// Names read from a disc become host names only when they cannot leave
// their folder.
bool SafeName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool CopyTree(char letter, const orvo32::CFileNode& node, const std::string& discPath, const fs::path& dest,
              bool& skipped) {
  if (!node.IsDirNode()) return CopyOut(letter, node, discPath, dest);
  std::error_code ec;
  fs::create_directories(dest, ec);
  if (ec) {
    Fail(dest.string() + ": cannot be made");
    return false;
  }
  for (const orvo32::CFileNode* c : node.m_Children) {
    if (!SafeName(c->m_szLongName)) {
      std::fprintf(stderr, "skipped %s\\%s: not a usable name\n", discPath.c_str(), c->m_szLongName.c_str());
      skipped = true;
      continue;
    }
    const std::string child = (discPath == "\\" ? "" : discPath) + "\\" + c->m_szLongName;
    if (!CopyTree(letter, *c, child, dest / c->m_szLongName, skipped)) return false;
  }
  return true;
}

void Get(const Args& a) {
  char letter = 0;
  std::string path;
  if (!SplitDiscPath(a.letter, letter, path)) return Fail("\"" + a.letter + "\" is not a disc path (R:\\PATH)", kExitUsage);
  Mounted m;
  if (!Mount(letter, m)) return;
  const orvo32::CFileNode* node = m.doc.GetRootNodePtr()->FindNode(path);
  if (node == nullptr) return Fail(a.letter + ": no such file or folder on the disc", kExitFailed);
  fs::path dest = a.dest;
  std::error_code ec;
  const bool intoFolder = fs::is_directory(dest, ec);
  if (intoFolder && !node->IsRootDirNode()) {
    if (!SafeName(node->m_szLongName)) return Fail(a.letter + ": not a usable name");
    dest /= node->m_szLongName;
  }
  bool skipped = false;
  std::string discPath = path;
  while (discPath.size() > 1 && discPath.back() == '\\') discPath.pop_back();
  if (CopyTree(letter, *node, discPath, dest, skipped) && skipped) SetExitCode(kExitSkipped);
}

const ArvestaCommandGroup kDiscFiles(611, [](CLI::App& app) {
  orvo32::RegisterDiscFiles();
  CLI::App* disc = nullptr;
  try {
    disc = app.get_subcommand("disc");
  } catch (const CLI::OptionNotFound&) {
    disc = app.add_subcommand("disc", "Discs and the files on them");
  }
  auto args = std::make_shared<Args>();
  auto* write = disc->add_subcommand("write", "Record files and folders as a new session (earlier files stay listed)");
  write->add_option("letter", args->letter, "The recorder's drive letter")->required();
  write->add_option("paths", args->paths, "Files and folders to record")->required();
  write->add_option("--limit", args->limit, "Blocks per packet run (default: the disc's, else 240)");
  write->add_option("--volume", args->volume, "Volume identifier of the session");
  write->add_option("--speed", args->speed, "Write speed multiplier (default 4)");
  write->callback([args] { Write(*args); });
  auto* ls = disc->add_subcommand("ls", "List the last session's files: LETTER or LETTER:\\PATH");
  ls->add_option("path", args->letter, "R or R:\\FOLDER")->required();
  ls->add_flag("-r,--recursive", args->recursive, "List the folders below too");
  ls->callback([args] { Ls(*args); });
  auto* get = disc->add_subcommand("get", "Copy a file or folder off the disc: LETTER:\\PATH DEST");
  get->add_option("path", args->letter, "R:\\PATH on the disc")->required();
  get->add_option("dest", args->dest, "Host file or folder")->required();
  get->callback([args] { Get(*args); });
});

}  // namespace
}  // namespace arvesta
