// The error codes orvo32 returns, named for the disc file system. The shared
// ones are taken from the system's error table so the two never drift; 20
// and 22 belong to the disc reader alone. Drive codes (100 and up, 1000 and
// up) pass through unchanged.
#pragma once

#include <cstdint>

#include "pelk32/errors.h"

namespace orvo32 {

using ErrorCode = uint32_t;

enum : ErrorCode {
  kOk = pelk32::kErrSuccess,
  kErrNoMemory = pelk32::kErrOutOfMemory,
  kErrNoSpace = pelk32::kErrInsufficientSpace,
  kErrFileExists = pelk32::kErrFileExists,
  kErrDuplicate = pelk32::kErrDuplicate,
  kErrNoSession = pelk32::kErrSessionNotOpened,
  kErrTooManyFiles = pelk32::kErrTooManyFiles,
  kErrDirectoryDepth = pelk32::kErrDirectoryTooDeep,
  kErrOpenFile = pelk32::kErrOpenFile,
  kErrReadFile = pelk32::kErrReadFile,
  kErrWriteFile = pelk32::kErrWriteFile,
  kErrFileIo = pelk32::kErrFileIo,
  kErrDeviceIo = pelk32::kErrDeviceIo,  // a diskette's parameters or sectors cannot be read
  kErrInvalidPvd = pelk32::kErrInvalidPvd,
  kErrIncompatibleSession = pelk32::kErrIncompatibleFormat,
  kErrDirectoryNotFound = pelk32::kErrDirectoryNotFound,
  kErrNoRecorder = pelk32::kErrNoRecorder,
  kErrNotMounted = 20,
  kErrFileNotFound = pelk32::kErrFileNotFound,
  kErrSeekRange = 22,
  kErrInvalidParameter = pelk32::kErrInvalidParameter,
  kErrCancelled = pelk32::kErrUserCancelled,
  kErrAnsweredNo = 209,
  kErrIllegalRequest = pelk32::kErrIllegalRequest,  // what a drive answers for a block beyond the disc
};

// Answers of a yes / yes-to-all / no / cancel question, as the front ends
// return them.
enum : uint32_t {
  kAnswerCancel = 2,
  kAnswerYes = 6,
  kAnswerNo = 7,
  kAnswerYesToAll = 107,
};

// Filled by the tree-building operations for their caller: the error code
// (0 on entry, 4, 7 or 8 on failure) and the user's answer to a duplicate
// question.
struct ERR_USER_CODE {
  int32_t nErrCode = 0;
  uint32_t nUserResponse = 0;
};

}  // namespace orvo32
