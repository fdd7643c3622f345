// The target of a set's path below an alternative folder: whatever the path
// holds, an accepted target converts to a host path inside the folder.
// Input: the item's path (bytes up to the first NUL), then the tree level.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/drive_map.h"
#include "tavo32/restore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string path = input.substr(0, nul);
  tavo32::RestoreSet set;
  set.levels = {nul == std::string::npos ? std::string("Set.NBF") : input.substr(nul + 1)};
  if (set.levels[0].find('\\') != std::string::npos) return 0;  // a level is one name
  std::string target;
  if (!tavo32::RestoreTargetPath(set, path, "C:\\restore\\", target)) return 0;
  std::string host;
  if (!platform::SystemToHostPath(target, host)) return 0;  // refused later, nothing written
  if (host.rfind("/restore/", 0) != 0) std::abort();
  return 0;
}
