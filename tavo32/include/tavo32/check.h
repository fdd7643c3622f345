// Checking a backup set on its discs without the originals: every disc one
// after the other (with the usual disc prompts), every catalog record held
// against the disc's backup file and its companion file, and on request
// every stored byte against the checksum of its part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class CHost;
}

namespace tavo32 {

class IBackupMedia;

struct CheckOptions {
  bool readData = false;  // read every stored byte and check it against its part's checksum
};

struct CheckOutcome {
  uint32_t error = 0;       // 0 all well; 201 cancelled; 10 damage found; 9 the set cannot be opened
  bool cancelled = false;
  bool unchecked = false;   // a disc keeps no checksums: its data could not be checked
  uint16_t discs = 0;       // discs checked
  uint64_t parts = 0;       // file parts checked
  uint64_t bytes = 0;       // stored bytes read (readData)
  uint64_t damaged = 0;     // file parts found damaged
  // The report, disc by disc: "Disc 1: ...", then a line per damaged part.
  std::vector<std::string> lines;
};

// Checks the set whose backup file `media` opens, from disc 1 to the disc
// that ends the set.
uint32_t RunCheck(IBackupMedia& media, platform::CHost& host, const CheckOptions& options, CheckOutcome& out);

}  // namespace tavo32
