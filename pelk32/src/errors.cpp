/*
 * Turns a numeric error code into its message, its kind and its resource number, all from one
 * static table sorted by code. Find is the single lookup behind the public functions, and a code
 * without a row gets a general message, resource 454 and the kind of an error. FormatRunError
 * builds on GetErrorMessage and lets the kind decide whether the user sees the bare message or a
 * full failure report.
 */
#include "pelk32/errors.h"

#include <algorithm>

namespace pelk32 {
namespace {

constexpr ErrorKind E = kKindError;
constexpr ErrorKind C = kKindCondition;
constexpr uint32_t kOtherResource = 454;
constexpr const char* kOtherMessage = "With error(s).";

}  // namespace

// Rows must stay in ascending code order, because Find does a binary search; a row out of place
// could make itself or others unfindable. The table is built on the first call and lives until the
// program ends, so references and pointers into it stay valid.
const std::vector<ErrorEntry>& ErrorTable() {
  static const std::vector<ErrorEntry> table = {
      {0, E, 452, "No error."},
      {1, E, 400, "Out of memory."},
      {2, C, 401, "Insufficient free space."},
      {3, E, 402, "A file with the same filename already exists."},
      {4, E, 403, "There is a duplicate copy."},
      {5, E, 404, "A new session is not opened."},
      {7, E, 406, "Exceed the maximum number of files."},
      {8, E, 407, "Exceed the maximum directory level of ISO 9660."},
      {9, E, 408, "Failed to open file."},
      {10, E, 409, "Failed to read file."},
      {11, E, 410, "Failed to write file."},
      {12, E, 411, "File IO error."},
      {13, E, 412, "Invalid PVD."},
      {14, E, 413, "Incompatible format (session) in the CD."},
      {15, E, 414, "The directory cannot be found."},
      {16, E, 415, "Exceed the maximum number of tracks."},
      {17, E, 416, "No supported CD-Recorder found."},
      {18, E, 417, "Failed to open a device."},
      {19, E, 418, "Device IO error."},
      {24, E, 453, "The file does not exist."},
      {26, E, 339, "Failed to get disk geometry information."},
      {27, E, 343, "Cannot lock the volume."},
      {28, E, 347, "Cannot unlock the volume."},
      {29, E, 335,
       "File Allocation Table (FAT) Error!\n Please Run ScanDisk and Try Deviv Evidu Backup again."},
      {30, E, 344, "Cannot write Master Boot Record (MBR) code."},
      {100, E, 419, "SRB being processed."},
      {102, E, 420, "SRB aborted."},
      {103, E, 421, "Unable to abort SRB."},
      {104, E, 422, "SRB completed with error."},
      {105, E, 423, "ASPI time out."},
      {106, E, 424, "Invalid ASPI command."},
      {107, E, 425, "Invalid host adapter number."},
      {108, E, 426, "Device not installed."},
      {109, E, 427, "Invalid parameter set in SRB."},
      {110, E, 428, "ASPI for windows failed to initialize."},
      {111, E, 429, "No resources available to execute command."},
      {112, E, 430, "Buffer size to big to handle!"},
      {113, E, 431, "ASPI for windows failed."},
      {200, E, 432, "Invalid parameter for the  API function."},
      {201, C, 433, "User cancelled."},
      {202, E, 434, "Data compression error."},
      {203, E, 435, "Data decompression error."},
      {411, E, 463, "The source format is not supported in this version."},
      {1000, E, 436, "Unknown error."},
      {1001, E, 437, "Recovered error."},
      {1002, C, 438, "CD drive is not ready."},
      {1003, E, 439, "Medium error."},
      {1004, E, 440, "Hardware error."},
      {1005, E, 441, "Illegal request."},
      {1006, E, 442, "Unit attention."},
      {1007, E, 443, "Blank check."},
      {1008, E, 444, "Vendor specific error."},
      {1009, E, 445, "Aborted command."},
      {1010, E, 446, "Volume overflow."},
      {1011, E, 447, "Miscompare."},
      {1012, E, 448, "Data buffer under run."},
      {1013, E, 449, "The CD is incompatible with the current writing."},
      {1014, E, 450, "CD writing error."},
      {1015, C, 451, "Medium not present."},
  };
  return table;
}

namespace {
const ErrorEntry* Find(uint32_t code) {
  const auto& t = ErrorTable();
  const auto it = std::lower_bound(t.begin(), t.end(), code, [](const ErrorEntry& e, uint32_t c) { return e.code < c; });
  // The search gives the first row whose code is not smaller, so an absent code lands on a
  // neighbour: 6 lands on the row of 7. The equality test rejects that, and the end test must come
  // first because a code above 1015 has no row to read.
  return it != t.end() && it->code == code ? &*it : nullptr;
}
}  // namespace

// Overwrites `message` in each case, so an unknown code never leaves old text in it.
ErrorKind GetErrorMessage(uint32_t code, std::string& message) {
  const ErrorEntry* e = Find(code);
  message = e ? e->message : kOtherMessage;
  return e ? e->kind : kKindError;
}

uint32_t ErrorResource(uint32_t code) {
  const ErrorEntry* e = Find(code);
  return e ? e->resource : kOtherResource;
}

// A condition, such as 2 or 201, returns its message alone. An error is put in a sentence with its
// number: code 11 after a backup gives "Backup with error. Code = 11.", a line break and "Failed
// to write file."
std::string FormatRunError(uint32_t code, bool afterRestore) {
  std::string message;
  if (GetErrorMessage(code, message) == kKindCondition) return message;
  return std::string(afterRestore ? "Restore" : "Backup") + " with error. Code = " + std::to_string(code) + ".\n" +
         message;
}

}  // namespace pelk32
