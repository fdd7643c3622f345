// What each session of an emulated recorder's disc holds: its files and
// whether it carries a backup set, read from the disc file without loading
// the disc into the recorder (`arvesta disc info`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/emulated_changer.h"

namespace tavo32 {

// The backup set a session holds: a backup file whose data it holds and
// whose catalog reads.
struct SessionSet {
  std::string backupFile;  // the file's name on the disc, "Weekly_270104_122308.NBF"
  std::string setName;     // the set's name its records carry
  std::string description;
  uint16_t disc = 0;       // the set's disc this is
  bool lastDisc = false;   // the disc that ends the set
  uint8_t dataFormat = 1;  // 2: the data in the session's packets, the file the catalog alone
  uint32_t files = 0;      // file records on this disc
};

struct SessionContents {
  uint8_t session = 0;
  // The session's file system was read. Otherwise `problem` says why (a
  // blank open session, a session without a tree, a damaged one).
  bool readable = false;
  std::string problem;
  uint32_t files = 0;      // files the session's tree lists (earlier sessions' included)
  uint64_t bytes = 0;
  uint32_t newFiles = 0;   // of them, the files whose data lie in this session
  uint64_t newBytes = 0;
  std::vector<SessionSet> sets;  // backup files written in this session, by name
};

// One entry per session of `disc` (as `CEmulatedChanger::Describe` gave it),
// read from the disc file `file` of `changer`. Empty with `error` when the
// file cannot be opened.
std::vector<SessionContents> DescribeSessions(const platform::CEmulatedChanger& changer, const std::string& file,
                                              const platform::ChangerDisc& disc, std::string& error);

}  // namespace tavo32
