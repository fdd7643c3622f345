// The changer of an emulated recorder: a folder of disc files and the tray
// file that says which disc lies in the recorder and whether the tray is
// open. The command line and the runs reach the discs only through this
// class; the disc-file format stays the recorder model's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class ChangerMedia : uint8_t { kCdR, kCdRw };
enum class ChangerDiscStatus : uint8_t { kEmpty, kIncomplete, kComplete };

struct ChangerTrack {
  uint8_t session = 0;
  uint8_t number = 0;
  int32_t start = 0;
  int32_t size = 0;  // blocks; for the open incomplete track: written extent
  bool reserved = false;
  bool closed = false;
  bool packet = false;
  bool fixedPacket = false;
  uint8_t dataMode = 1;
  // Open tracks: the highest block that is not blank, from the track start
  // up to the disc's capacity (the last track when not reserved) or the
  // track's end; start - 1 when none. Closed tracks: start - 1.
  int32_t lastUsedBlock = -1;
};

struct ChangerSession {
  uint8_t number = 0;
  uint8_t firstTrack = 0;
  uint8_t lastTrack = 0;
  int32_t leadOutStart = 0;  // valid when closed
  bool closed = false;
};

// What one disc file holds.
struct ChangerDisc {
  std::string path;
  ChangerMedia kind = ChangerMedia::kCdR;
  int32_t capacity = 0;
  ChangerDiscStatus status = ChangerDiscStatus::kEmpty;
  bool readOnly = false;
  bool erasable = false;
  int32_t lastDataBlock = -1;  // -1 on a blank disc
  std::vector<ChangerTrack> tracks;
  std::vector<ChangerSession> sessions;
};

struct TrayContents {
  std::string disc;  // file name in the changer folder; empty: no disc
  bool open = false;
};

// The file name ending of disc files (".vdisc").
const char* ChangerDiscSuffix();

// The capacity in blocks of a disc of 74 or 80 minutes; 0 for other values.
int32_t DiscBlocksOfMinutes(int minutes);

// The blocks of one disc file, read without loading the disc into the
// recorder (to describe what a disc holds).
class CChangerDiscBlocks {
 public:
  struct Impl;
  explicit CChangerDiscBlocks(std::unique_ptr<Impl> impl);
  ~CChangerDiscBlocks();
  // Reads `count` 2048-byte blocks from `lba`; false beyond the disc or on a
  // host read error. Blank blocks read as zeros.
  bool Read(int32_t lba, uint32_t count, uint8_t* out);
  int32_t Capacity() const;

 private:
  std::unique_ptr<Impl> m_impl;
};

class CEmulatedChanger {
 public:
  explicit CEmulatedChanger(std::string folder) : m_strFolder(std::move(folder)) {}
  const std::string& Folder() const { return m_strFolder; }

  // Disc files of the folder, sorted by name.
  std::vector<std::string> ListDiscs() const;
  // True when the folder holds a file of that name.
  bool HasFile(const std::string& file) const;
  // The first free name "disc-NNNN.vdisc"; empty when none is free.
  std::string FreeDiscName() const;

  bool ReadTray(TrayContents& tray) const;
  bool WriteTray(const TrayContents& tray) const;
  // Puts a disc in the recorder and closes the tray.
  bool LoadDisc(const std::string& file) const { return WriteTray({file, false}); }

  // Reads a disc file; false with `error` for a missing or damaged one.
  bool Describe(const std::string& file, ChangerDisc& out, std::string& error) const;
  // Makes a blank disc (the folder too, for its owner only); false with
  // `error` when the file exists or the size is impossible.
  bool Create(const std::string& file, ChangerMedia kind, int32_t blocks, std::string& error) const;
  // Makes a closed one-session disc holding a flat image (the folder too).
  bool Import(const std::string& file, const std::string& image, std::string& error) const;
  // The blocks of a disc file; null with `error` for a missing or damaged one.
  std::unique_ptr<CChangerDiscBlocks> OpenBlocks(const std::string& file, std::string& error) const;
  // Writes blocks 0 to the last written block of a disc as a flat image.
  bool Export(const std::string& file, const std::string& image, std::string& error) const;
  // Forgets every block and session of a disc; false when it cannot be
  // opened or written.
  bool Erase(const std::string& file) const;
  // Whether a disc file may be deleted: it must be there, and not lie in the
  // closed recorder (which is reading it). One on the open tray may go: the
  // tray is left empty.
  enum class Removal { kAllowed, kNoSuchDisc, kInRecorder };
  Removal CanRemove(const std::string& file) const;
  // Deletes a disc file when CanRemove allows it; false with `error`.
  bool Remove(const std::string& file, std::string& error) const;

  // Notes a reader keeps of what the discs hold (which set, which of its
  // discs), so that a disc asked for later is found without loading and
  // reading every disc in turn. They live in the folder's index file, each
  // with the stamp its disc file had when it was read (size, change time,
  // inode): a disc written since has no note. `topic` keeps the notes of
  // different questions apart (say, the name of the file read on the disc).
  // A note is a hint: the reader still checks the disc it loads.
  struct DiscNote {
    std::string stamp;  // DiscStamp() of the disc when it was read
    std::string text;   // one line, no tab
  };
  // The stamp of a disc file now; empty when it cannot be read.
  std::string DiscStamp(const std::string& file) const;
  // The notes of `topic` whose disc files are unchanged, by disc file name.
  std::map<std::string, std::string> DiscNotes(const std::string& topic) const;
  // Adds or replaces notes of `topic`; false when the index cannot be written.
  bool KeepDiscNotes(const std::string& topic, const std::map<std::string, DiscNote>& notes) const;

 private:
  std::string PathOf(const std::string& file) const { return m_strFolder + "/" + file; }
  std::string m_strFolder;
};

}  // namespace platform
