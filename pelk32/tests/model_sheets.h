// What a few recorders of the model table can do, written down by hand the
// way their data sheets and users state it (speeds as "1x, 2x, 4x", "writes
// CD-RW", "session-at-once"), not taken from the table. The model-table test
// checks the table's flag bytes against these.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pelk32::test {

struct ModelSheet {
  const char* vendor;
  const char* product;
  std::vector<int> cdrWriteSpeeds;   // CD-R write speeds, in "x"
  std::vector<int> cdrwWriteSpeeds;  // CD-RW write speeds; empty: writes no CD-RW
  bool sessionAtOnce;                // takes a cue sheet (session-at-once)
  bool rawDiscAtOnce;                // writes a disc-at-once track raw
  bool readsMcnAndIsrc;              // reports the catalog number and ISRCs
  bool write10;                      // a 12-byte-CDB drive that still writes with WRITE(10)
  // Bytes that no sheet states and that only travel with the row (what
  // the drive's firmware was seen to need): flag 81 and bytes 86-88.
  uint8_t olderFlag;
  std::array<uint8_t, 3> firmwareBytes;
};

inline const std::vector<ModelSheet>& ModelSheets() {
  static const std::vector<ModelSheet> sheets = {
      {"ATAPI", "CD-R/RW CRW6206A", {1, 2}, {2}, false, true, false, true, 0, {1, 1, 1}},
      {"", "CRW9624", {1, 2, 4, 6}, {2, 4}, true, false, true, false, 0, {1, 1, 1}},
      {"ACER", "CR-1420C", {1, 2}, {}, false, false, true, true, 1, {1, 0, 0}},
      {"SONY", "CD-R   CDU920S", {1, 2}, {}, false, false, true, false, 0, {1, 0, 0}},
      {"SONY", "CD-RW  CRX140E", {1, 2, 4, 8}, {2, 4}, true, false, true, false, 0, {1, 1, 1}},
      {"TOSHIBA", "DVD-ROM SD-R1002", {1, 2, 4}, {2, 4}, true, false, true, true, 0, {1, 1, 1}},
      {"YAMAHA", "CRW8424S", {1, 2, 4, 6, 8}, {2, 4}, true, false, true, false, 0, {1, 1, 1}},
  };
  return sheets;
}

}  // namespace pelk32::test
