// Names of files created in a session: the rename of a name that exists.
#pragma once

#include <string>

#include "orvo32/filenode.h"

namespace orvo32 {

// The name "base(n).ext" (n = 1, 2, ...) that no child of `dir` has, where
// base is `leaf` without its extension and without a number an earlier
// rename added ("set(1).nbf" -> "set(2).nbf"). Empty when none is free.
std::string FreeNumberedName(const CFileNode& dir, const std::string& leaf);

}  // namespace orvo32
