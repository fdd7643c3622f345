// Data discs as plain file stores: host files and folders recorded as a new
// packet-written session that also lists the earlier sessions' files; the
// last session's tree listed and copied out through the disc reader (no
// kernel mount). Every front end (`arvesta disc write|ls|get`, the windows)
// calls these; they only parse what the user names and print what comes back.
#pragma once

#include "platform/host.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvo32 {

enum class DiscFilesFault : uint8_t {
  kNone,
  kBadInput,      // a host path that cannot be recorded
  kNotFound,      // the disc holds no such file or folder
  kUnusableName,  // the disc file's name cannot become a host name
  kFailed,        // the drive, the disc or the host refused; `message` says how
};

struct DiscFilesOutcome {
  DiscFilesFault fault = DiscFilesFault::kNone;
  std::string message;   // for kBadInput and kFailed: the whole text to show
  bool skipped = false;  // something was left out (each one was reported)
  bool Ok() const { return fault == DiscFilesFault::kNone; }
};

// What an operation reports as it goes.
class IDiscFilesListener {
 public:
  virtual ~IDiscFilesListener() = default;
  // A file or folder left out; `why` is empty when the name says it all
  // (a link, a name that cannot be recorded).
  virtual void Skipped(const std::string& path, const std::string& why) = 0;
  // A file recorded under `discName`, the name the disc gives back
  // (`renamed` when the session numbered the name asked for).
  virtual void Written(const std::string& discName, bool renamed, uint64_t size) = 0;
  // A file copied off the disc to the host path.
  virtual void Copied(const std::string& hostPath) = 0;
  // A name the disc records otherwise than it was given (characters Joliet
  // cannot hold, a name cut to 64 characters, a trailing dot, a number
  // against a name the disc lists already).
  virtual void Recorded(const std::string& asked, const std::string& discName) {}
  // A folder recorded without files in it.
  virtual void FolderWritten(const std::string& discName) {}
  // The write's figures after each chunk recorded (files and bytes of the
  // session, the disc's room for it).
  virtual void Progress(const platform::ProgressFigures&) {}
};

struct DiscWriteOptions {
  std::string volumeId;
  int speed = 4;        // write speed multiplier, kept within 1..52
  int packetLimit = 0;  // blocks per packet run; 0: the disc's, else 240
  // Every file a track of its own, written track-at-once (at least 300
  // blocks each); the files are contiguous, as any reader takes them.
  bool trackAtOnce = false;
};

// True for a packet limit a session can use: 0 (the disc's) or a multiple
// of 4 up to 252.
bool PacketLimitAllowed(int limit);

// Records the files and folders under `hostPaths` (a folder keeps its own
// name on the disc, empty folders too; links are not followed; files keep
// their times) in the recorder with `letter`.
DiscFilesOutcome WriteDiscFiles(char letter, const std::vector<std::string>& hostPaths,
                                const DiscWriteOptions& options, IDiscFilesListener& listener);

// One entry of a disc folder.
struct DiscEntry {
  std::string path;  // below the listed folder, backslash-separated
  bool folder = false;
  uint64_t size = 0;
  uint32_t attributes = 0;  // the system's attribute bits, the folder bit aside
};

// Lists `pathOnDisc` ("\" or "\DATA") of the last session of the disc in
// the CD drive with `letter`: a folder's entries (and those below, when
// `recursive`), or one entry for a file (`isFile`).
DiscFilesOutcome ListDiscPath(char letter, const std::string& pathOnDisc, bool recursive,
                              std::vector<DiscEntry>& entries, bool& isFile);

// Copies a file or folder of the disc to `dest`: into it when it is a
// folder, else to that name. Each file goes through a temporary name beside
// it, created exclusively without following a link there, and gets the
// disc's times; names that could leave their folder are skipped.
DiscFilesOutcome CopyFromDisc(char letter, const std::string& pathOnDisc, const std::string& dest,
                              IDiscFilesListener& listener);

}  // namespace orvo32
