// The emulated CD-R/CD-RW recorder: an MMC logical unit (MMC-2..MMC-5, SPC)
// that answers command descriptor blocks with data and sense as a real
// drive does, on a disc from its changer folder.
//
// The recorder knows nothing of the transport: the platform layer hands it
// each CDB with its data buffer and copies back status and sense.
#pragma once

#include "vrec/disc.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vrec {

enum class Bus : uint8_t { kAtapi, kScsi };

// What INQUIRY reports.
struct Identity {
  std::string vendor = "RICOH";             // 8 characters, blank padded on the wire
  std::string product = "CD-R/RW MP7080A";  // 16 characters
  std::string revision = "1.50";            // 4 characters
  std::string vendorSpecific = "03/15/00";  // INQUIRY bytes 36-43
  Bus bus = Bus::kAtapi;
  bool getConfiguration = false;            // MMC-3 and later: GET CONFIGURATION features
};
// A drive of a later generation that matches no row of the model table.
Identity ModernIdentity();

// Sense data of a refused command (SPC fixed format).
struct Sense {
  uint8_t key = 0;
  uint8_t asc = 0;
  uint8_t ascq = 0;
};

// One command as the transport hands it over.
struct Command {
  const uint8_t* cdb = nullptr;
  uint8_t cdbLen = 0;
  int direction = 0;          // 0 none, 1 data in (to host), 2 data out
  uint8_t* data = nullptr;
  uint32_t dataLen = 0;
  uint32_t nowMs = 0;         // the adapter's clock when the command starts
  // Results.
  bool checkCondition = false;
  uint8_t sense[18] = {};     // fixed-format sense (70h) when checkCondition
  uint32_t transferred = 0;   // bytes of data moved
  uint32_t busyMs = 0;        // how long a real drive would have taken
  bool deviceGone = false;    // power lost: the unit no longer answers
};

// Faults a test or the settings arm. Counts are 1-based and count WRITE
// commands (WRITE(10), WRITE(12), vendor write E1h) from the moment of arming.
struct Faults {
  uint32_t failWriteAt = 0;    // the Nth write fails with failSense
  Sense failSense{3, 0x0C, 0x00};
  uint32_t moveWriteAt = 0;    // at the Nth write the drive moves its write address
  int32_t moveBlocks = 0;      // by this many blocks and refuses with moveSense
  Sense moveSense{5, 0x21, 0x02};
  std::optional<int32_t> readErrorLba;  // medium error 3/11/00 when read
  uint32_t notReadyCommands = 0;        // the next N commands report 2/04/01
  uint32_t powerLossAt = 0;    // the Nth write never happens; the unit dies
};
// Parses "key=value" pairs separated by ';' or blanks:
//   failwrite=N[:K/ASC/ASCQ] movewrite=N:B[:K/ASC/ASCQ] readerror=LBA
//   notready=N powerloss=N      (numbers decimal, sense bytes hexadecimal)
// Returns false with a message for anything it does not understand.
bool ParseFaults(const std::string& text, Faults& faults, std::string& error);

// Tells the recorder whether its changer folder may have changed, so that a
// command need not read the tray file's status when nothing happened. The
// host supplies it (a folder watch of its system); without one the tray
// file's write time is read before every command.
class ITrayWatch {
 public:
  virtual ~ITrayWatch() = default;
  // True when the tray file may have been written, replaced, touched or
  // removed since the last call, or when the watch cannot tell (no folder
  // yet, events lost): the recorder then compares the tray file's write time
  // as it does without a watch. False when the host's system reported no
  // change to it.
  virtual bool TrayMayHaveChanged() = 0;
};

struct RecorderOptions {
  Identity identity;
  std::string changer;          // folder holding the disc files and the tray file
  bool autoFeed = false;        // closing an emptied tray loads the next blank disc
  bool blockDescriptor10 = false;  // MODE SENSE(10) returns a block descriptor (USB ports)
  Faults faults;
  // Makes the watch of the changer folder; empty: none.
  std::function<std::unique_ptr<ITrayWatch>(const std::string& changer)> trayWatch;
  // Sets aside the space of the block data the loaded disc is given; empty: none.
  SpaceReserver reserveSpace;
};

// The changer: the folder of disc files and which one lies in the tray.
// Tray state is kept in the file "tray" of the folder so that separate
// processes (the command line, a backup) share it.
struct TrayState {
  std::string disc;  // file name in the changer folder; empty = no disc
  bool open = false;
};
bool ReadTray(const std::string& changer, TrayState& tray);
bool WriteTray(const std::string& changer, const TrayState& tray);
// Disc files in the folder ("*.vdisc"), sorted by name.
std::vector<std::string> ListDiscs(const std::string& changer);
inline constexpr const char* kDiscSuffix = ".vdisc";

class CRecorder {
 public:
  explicit CRecorder(RecorderOptions options);
  ~CRecorder();

  // Runs one command. Thread-safe (commands are serialised).
  void Execute(Command& cmd);

  // Test API.
  void ArmFaults(const Faults& faults);
  void PowerCycle();              // a dead unit comes back, reloading its disc
  const RecorderOptions& Options() const { return m_options; }
  // Current disc (for inspection), or null.
  CDisc* Disc();

 private:
  struct Impl;
  RecorderOptions m_options;  // before m_impl, which refers to it
  std::unique_ptr<Impl> m_impl;
};

}  // namespace vrec
