// The error codes that every layer of the system shares, their kinds and
// their messages. A code is a 32-bit unsigned value, 0 meaning success;
// layers pass codes upwards unchanged and the front ends turn them into
// messages here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelk32 {

enum ErrorCode : uint32_t {
  kErrSuccess = 0,
  kErrOutOfMemory = 1,
  kErrInsufficientSpace = 2,
  kErrFileExists = 3,
  kErrDuplicate = 4,
  kErrSessionNotOpened = 5,
  kErrTooManyFiles = 7,
  kErrDirectoryTooDeep = 8,
  kErrOpenFile = 9,
  kErrReadFile = 10,
  kErrWriteFile = 11,
  kErrFileIo = 12,
  kErrInvalidPvd = 13,
  kErrIncompatibleFormat = 14,
  kErrDirectoryNotFound = 15,
  kErrTooManyTracks = 16,
  kErrNoRecorder = 17,
  kErrOpenDevice = 18,
  kErrDeviceIo = 19,
  kErrFileNotFound = 24,
  kErrDiskGeometry = 26,
  kErrLockVolume = 27,
  kErrUnlockVolume = 28,
  kErrFatError = 29,
  kErrWriteMbr = 30,
  kErrSrbPending = 100,
  kErrSrbAborted = 102,
  kErrSrbAbortFailed = 103,
  kErrSrbError = 104,
  kErrAspiTimeout = 105,
  kErrInvalidAspiCommand = 106,
  kErrInvalidHostAdapter = 107,
  kErrNoDevice = 108,
  kErrInvalidSrb = 109,
  kErrAspiInit = 110,
  kErrNoResources = 111,
  kErrBufferTooBig = 112,
  kErrAspiFailed = 113,
  kErrInvalidParameter = 200,
  kErrUserCancelled = 201,
  kErrCompression = 202,
  kErrDecompression = 203,
  kErrUnsupportedSource = 411,
  kErrUnknown = 1000,
  kErrRecovered = 1001,
  kErrNotReady = 1002,
  kErrMedium = 1003,
  kErrHardware = 1004,
  kErrIllegalRequest = 1005,
  kErrUnitAttention = 1006,
  kErrBlankCheck = 1007,
  kErrVendorSpecific = 1008,
  kErrAbortedCommand = 1009,
  kErrVolumeOverflow = 1010,
  kErrMiscompare = 1011,
  kErrBufferUnderrun = 1012,
  kErrIncompatibleDisc = 1013,
  kErrWriting = 1014,
  kErrNoMedium = 1015,
};

// How a code is shown: an error (error icon, "... with error. Code = N."
// and the message) or a condition (warning icon, the message alone).
enum ErrorKind : int { kKindCondition = 0, kKindError = 1 };

struct ErrorEntry {
  uint32_t code;
  ErrorKind kind;
  uint32_t resource;  // the number of the message in the string table
  const char* message;
};

// Every code of the table, in ascending order.
const std::vector<ErrorEntry>& ErrorTable();

// The message of `code` ("With error(s)." for a code outside the table);
// returns its kind.
ErrorKind GetErrorMessage(uint32_t code, std::string& message);

// The message resource number of `code` (454 for a code outside the table).
uint32_t ErrorResource(uint32_t code);

// The text a front end shows for the outcome code of a run: for an error,
// "Backup with error. Code = N." (or "Restore with error. Code = N."), a line
// end and the message; for a condition, the message alone.
std::string FormatRunError(uint32_t code, bool afterRestore);

}  // namespace pelk32
