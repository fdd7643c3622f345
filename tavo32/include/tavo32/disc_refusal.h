// Why a run refused the disc it found in the drive after a disc request. The
// runs decide it; the front ends show it as its own line beside the request
// (platform::DiscPrompt::refusal), so a person sees what was wrong with the
// disc they put in, not only the request again.
#pragma once

#include <cstdint>
#include <string>

#include "tavo32/set_identity.h"

namespace pelk32 {
class CDrive;
}

namespace tavo32 {

// What the drive says of its disc, for the reading runs' refusals.
enum class DiscInDrive {
  kUnknown,  // the drive could not be asked
  kNone,     // no disc
  kBlank,    // a disc with nothing recorded on it
  kData,     // a disc with sessions
};

std::string RefusedNoDisc();
std::string RefusedBlank();
// A disc of another set: the set it holds as the person knows it.
std::string RefusedOtherSet(const SetIdentity& found);
// A disc of the set wanted, but not the one asked for.
std::string RefusedWrongNumber(uint16_t found, uint16_t wanted);
// A disc of the set that is not its last one (the catalog is on the last).
std::string RefusedNotLast(uint16_t found);
// A disc that holds data but no backup file of the set's name.
std::string RefusedNoBackupFile(const std::string& backupName);
// The backup file is there but its catalog cannot be read.
std::string RefusedUnreadable();
// Writing runs: a closed disc takes no more sessions; an open one that has
// too little room left; one that holds a backup file of the same name.
std::string RefusedClosed();
std::string RefusedFull(uint32_t freeBlocks);
std::string RefusedSameName(const std::string& backupName);
// The job's media check did not accept the disc (the person said Cancel).
std::string RefusedByMediaCheck();
// Any other failure, with the system's message for `code`.
std::string RefusedWithCode(uint32_t code);

// The refusal of a disc in the recorder without room for a session of the
// set: closed, or open with `freeBlocks` too few.
std::string RefusalOfNoRoom(pelk32::CDrive& drive, uint32_t freeBlocks);

// The refusal of a disc whose backup file did not open: no disc, a blank
// disc, or no backup file of that name.
std::string RefusalOfUnopenedDisc(DiscInDrive disc, const std::string& backupName);

}  // namespace tavo32
