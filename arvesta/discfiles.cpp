// `arvesta disc write|ls|get`: data discs from the command line. Files and
// folders are recorded as a new packet-written session that also lists the
// earlier sessions' files; the last session's tree is listed and copied out
// through the disc reader (no kernel mount). The disc-files engine does the
// work; this file reads the arguments and prints. Registers the disc-file
// provider, so that every command opens "R:\NAME" like any file.
#include "cli_support.h"
#include "commands.h"
#include "json_out.h"
#include "progress.h"
#include "orvo32/disc_files.h"
#include "orvo32/disc_files_ops.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace arvesta {
namespace {

// Three subcommands fill one shared Args, and the callback of the one that was given runs Write,
// Ls or Get. Each splits the disc path into a letter and a path from the root before it calls the
// orvo32 engine. Write and Get pass a CPrinter that prints events while the engine works, whereas
// Ls gets a finished list and formats it itself. Failed outcomes go through Finish, which picks
// the message and the exit status.
struct Args {
  // Holds the whole disc path for ls and get, such as "R:\DATA", and just the drive for write.
  std::string letter;
  std::vector<std::string> paths;
  std::string dest;
  std::string volume;
  // 0 means that no --limit was given and leaves the packet length to the engine.
  int limit = 0;
  int speed = 4;
  bool recursive = false;
  bool tao = false;
  bool json = false;
};

// Returns nothing, so that the void commands can report and leave in one statement, `return
// Fail(...)`.
void Fail(const std::string& text, int exit = kExitFailed) {
  PrintError(text);
  SetExitCode(exit);
}

// "R", "r:", "R:\DATA\X" -> 'R' and "\DATA\X" (the root when no path).
bool SplitDiscPath(const std::string& text, char& letter, std::string& path) {
  // The outputs may already be changed when this returns false, so callers use them only after
  // true.
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  if (text.size() == 1) {
    path = "\\";
    return true;
  }
  if (text[1] != ':') return false;
  path = text.size() > 2 ? text.substr(2) : "\\";
  // "R:DATA" and "R:/DATA" are refused here, as a path must start at the root with a backslash.
  // front() is valid because `path` has at least one character at this point.
  if (path.front() != '\\') return false;
  return true;
}

// Prints what the engine reports as it goes.
class CPrinter : public orvo32::IDiscFilesListener {
 public:
  // The progress line is cleared first so that the message does not run into it. Notices like this
  // one go to stderr, while the names of written and copied files go to stdout, where a script can
  // collect them.
  void Skipped(const std::string& path, const std::string& why) override {
    ClearProgressLine();
    if (why.empty()) std::fprintf(stderr, "skipped %s\n", path.c_str());
    else std::fprintf(stderr, "skipped %s: %s\n", path.c_str(), why.c_str());
  }
  void Written(const std::string& name, bool renamed, uint64_t size) override {
    ClearProgressLine();
    std::printf("%s%s (%llu bytes)\n", name.c_str(), renamed ? " (renamed)" : "", static_cast<unsigned long long>(size));
  }
  void Copied(const std::string& hostPath) override { std::printf("%s\n", hostPath.c_str()); }
  void Recorded(const std::string& asked, const std::string& discName) override {
    ClearProgressLine();
    std::fprintf(stderr, "%s is recorded as %s\n", asked.c_str(), discName.c_str());
  }
  void FolderWritten(const std::string& discName) override {
    ClearProgressLine();
    std::printf("%s\\\n", discName.c_str());
  }
  void Progress(const platform::ProgressFigures& f) override {
    // The view opens with the first figures, so a run that reports none, such as one refused
    // early, shows no progress view.
    if (!m_pView) m_pView = OpenProgressView("Disc write");
    m_pView->SetFigures(f);
  }
  // Closes the progress view (its last line) before the outcome is printed.
  void Done() { m_pView.reset(); }

 private:
  std::unique_ptr<platform::CProgressWindow> m_pView;
};

// Prints a failed outcome and sets the exit status: `arg` is the disc path
// as the user wrote it. A run that left something out ends "skipped".
void Finish(const orvo32::DiscFilesOutcome& o, const std::string& arg) {
  // The engine's own message is used for bad input and general failures; the two name faults are
  // worded here around `arg`, so the user sees the path as typed. Success with nothing skipped
  // leaves the exit status alone.
  switch (o.fault) {
    case orvo32::DiscFilesFault::kNone:
      if (o.skipped) SetExitCode(kExitSkipped);
      return;
    case orvo32::DiscFilesFault::kBadInput: return Fail(o.message, kExitBadInput);
    case orvo32::DiscFilesFault::kNotFound: return Fail(arg + ": no such file or folder on the disc");
    case orvo32::DiscFilesFault::kUnusableName: return Fail(arg + ": not a usable name");
    case orvo32::DiscFilesFault::kFailed: return Fail(o.message);
  }
}

void Write(const Args& a) {
  char letter = 0;
  std::string root;
  // "R", "R:" and "R:\" all split to the root and pass; "R:\DATA" is refused, because a write
  // takes a drive and not a folder on its disc.
  if (!SplitDiscPath(a.letter, letter, root) || root != "\\") return Fail("\"" + a.letter + "\" is not a drive letter", kExitUsage);
  // The default 0 goes through this check too, so PacketLimitAllowed has to accept it for a write
  // without --limit to get any further.
  if (!orvo32::PacketLimitAllowed(a.limit)) return Fail("--limit must be a multiple of 4 up to 252", kExitUsage);
  orvo32::DiscWriteOptions o;
  o.volumeId = a.volume;
  o.speed = a.speed;
  o.packetLimit = a.limit;
  o.trackAtOnce = a.tao;
  CPrinter printer;
  const orvo32::DiscFilesOutcome outcome = orvo32::WriteDiscFiles(letter, a.paths, o, printer);
  printer.Done();
  Finish(outcome, a.letter);
}

void Ls(const Args& a) {
  char letter = 0;
  std::string path;
  if (!SplitDiscPath(a.letter, letter, path)) return Fail("\"" + a.letter + "\" is not a disc path (R:\\PATH)", kExitUsage);
  std::vector<orvo32::DiscEntry> entries;
  bool isFile = false;
  // `isFile` tells a path that names a single file from a folder's listing; both output forms
  // below depend on it.
  const orvo32::DiscFilesOutcome o = orvo32::ListDiscPath(letter, path, a.recursive, entries, isFile);
  if (!o.Ok()) return Finish(o, a.letter);
  if (a.json) {
    Json list = Json::array();
    for (const orvo32::DiscEntry& e : entries) {
      Json j{{"path", JsonText(e.path)}, {"type", e.folder ? "folder" : "file"}};
      // Folders carry no "size" key, so a reader of the JSON must test "type" or the key first.
      if (!e.folder) j["size"] = e.size;
      j["attributes"] = AttributeLetters(e.attributes);
      list.push_back(std::move(j));
    }
    // The path is rebuilt from the split parts, so "r" is reported as "R:\".
    PrintJson(Json{{"path", JsonText(std::string(1, letter) + ":" + path)}, {"is_file", isFile},
                   {"entries", std::move(list)}});
    return;
  }
  for (const orvo32::DiscEntry& e : entries) {
    // A single file prints without the attribute column. In a folder's listing, the DIR rows leave
    // the 12-character size field blank so that the names line up with those of the files.
    if (isFile)
      std::printf("%12llu  %s\n", static_cast<unsigned long long>(e.size), e.path.c_str());
    else if (e.folder)
      std::printf("%-6s %12s  %s\\\n", "DIR", "", e.path.c_str());
    else
      std::printf("%-6s %12llu  %s\n", AttributeLetters(e.attributes).c_str(), static_cast<unsigned long long>(e.size),
                  e.path.c_str());
  }
}

void Get(const Args& a) {
  char letter = 0;
  std::string path;
  if (!SplitDiscPath(a.letter, letter, path)) return Fail("\"" + a.letter + "\" is not a disc path (R:\\PATH)", kExitUsage);
  CPrinter printer;
  // CopyFromDisc reports through `printer` while it runs; its outcome is then judged by Finish.
  Finish(orvo32::CopyFromDisc(letter, path, a.dest, printer), a.letter);
}

const ArvestaCommandGroup kDiscFiles(611, [](CLI::App& app) {
  // Runs while the command line is being set up, before a callback can open a disc path.
  orvo32::RegisterDiscFiles();
  CLI::App* disc = nullptr;
  // "disc" may already have been added by another command group. get_subcommand throws when it is
  // absent, so either order of registration ends with one shared "disc" command.
  try {
    disc = app.get_subcommand("disc");
  } catch (const CLI::OptionNotFound&) {
    disc = app.add_subcommand("disc", "Discs and the files on them");
  }
  // The options write into this object during parsing, after this lambda has returned. The
  // callbacks hold the shared pointer by value, which keeps the object alive until then.
  auto args = std::make_shared<Args>();
  auto* write = disc->add_subcommand("write", "Record files and folders as a new session (earlier files stay listed)");
  write->add_option("letter", args->letter, "The recorder's drive letter")->required();
  write->add_option("paths", args->paths, "Files and folders to record")->required();
  write->add_option("--limit", args->limit, "Blocks per packet run (default: the disc's, else 240)");
  write->add_option("--volume", args->volume, "Volume identifier of the session");
  write->add_option("--speed", args->speed, "Write speed multiplier (default 4)");
  write->add_flag("--tao", args->tao,
                  "Write each file track-at-once (a track of its own, at least 300 blocks): contiguous files that "
                  "any reader takes; the default writes them in packets");
  write->callback([args] { Write(*args); });
  auto* ls = disc->add_subcommand("ls", "List the last session's files: LETTER or LETTER:\\PATH");
  ls->add_option("path", args->letter, "R or R:\\FOLDER")->required();
  ls->add_flag("-r,--recursive", args->recursive, "List the folders below too");
  ls->add_flag("--json", args->json, "Print JSON (see docs/cli-json.md)");
  ls->callback([args] { Ls(*args); });
  auto* get = disc->add_subcommand("get", "Copy a file or folder off the disc: LETTER:\\PATH DEST");
  get->add_option("path", args->letter, "R:\\PATH on the disc")->required();
  get->add_option("dest", args->dest, "Host file or folder")->required();
  get->callback([args] { Get(*args); });
});

}  // namespace
}  // namespace arvesta
