// The error codes orvo32 returns: values of the system's shared error table
// (0 = success). Drive codes (100 and up, 1000 and up) pass through unchanged.
#pragma once

#include <cstdint>

namespace orvo32 {

using ErrorCode = uint32_t;

enum : ErrorCode {
  kOk = 0,
  kErrNoMemory = 1,
  kErrNoSpace = 2,
  kErrFileExists = 3,
  kErrDuplicate = 4,
  kErrNoSession = 5,
  kErrTooManyFiles = 7,
  kErrDirectoryDepth = 8,
  kErrOpenFile = 9,
  kErrReadFile = 10,
  kErrWriteFile = 11,
  kErrFileIo = 12,
  kErrInvalidPvd = 13,
  kErrIncompatibleSession = 14,
  kErrDirectoryNotFound = 15,
  kErrNoRecorder = 17,
  kErrNotMounted = 20,
  kErrFileNotFound = 24,
  kErrSeekRange = 22,
  kErrInvalidParameter = 200,
  kErrCancelled = 201,
  kErrAnsweredNo = 209,
  kErrIllegalRequest = 1005,  // what a drive answers for a block beyond the disc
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
