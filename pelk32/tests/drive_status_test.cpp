// MapDriveStatus: every row of the raw-status table, of the recorder sense
// table (both ends of each ASCQ range and just outside) and of the key table.
#include <gtest/gtest.h>

#include <cstring>

#include "pelk32/drive_status.h"

namespace {

using tesk32::DRIVE_INFO;

// Feeds MapDriveStatus a drive type, a raw status and three sense bytes, and compares the
// resulting error code. The rows show the order of decisions: the raw status comes first, and 4
// alone leads to the sense area. There the recorder types 1 and 2 are looked up in the recorder
// sense table, and whatever that table does not hold, like the sense of other drive types, is
// mapped by the sense key. One test body serves the four groups of rows below.
struct Case {
  uint16_t driveType;
  uint32_t status;
  // Kept as plain bytes, so a row can also hold a key with high bits set, such as 0x82.
  uint8_t key, asc, ascq;
  uint32_t code;
};

// gtest finds this by the type's namespace and prints it for a failing row. The casts keep the
// bytes from being printed as characters, and std::dec is needed so that the code does not come
// out in hex.
void PrintTo(const Case& c, std::ostream* os) {
  *os << "type " << c.driveType << " status " << c.status << " sense " << std::hex << int(c.key)
      << "/" << int(c.asc) << "/" << int(c.ascq) << std::dec << " -> " << c.code;
}

class MapDriveStatusTest : public testing::TestWithParam<Case> {};

TEST_P(MapDriveStatusTest, GivesTheCode) {
  const Case& c = GetParam();
  platform::SRB_ExecSCSICmd srb;
  // Clears the rest of the request, so the result depends on nothing but the bytes set below.
  std::memset(&srb, 0, sizeof srb);
  // Bytes 2, 12 and 13 are where fixed format sense data keeps key, ASC and ASCQ. Byte 2 is not
  // masked: 0x22 gives 104 and not the 1002 of key 2.
  srb.SenseArea[2] = c.key;
  srb.SenseArea[12] = c.asc;
  srb.SenseArea[13] = c.ascq;
  DRIVE_INFO drive{};
  drive.driveType = c.driveType;
  // With status 4, sense 3/0C/07 on type 1 lies inside a range and gives 1014, while 3/0C/0B is
  // just past it and falls to the key's 1003. A reader gets 1003 even for 3/0C/00. With status 1
  // the result is 0 whatever the sense bytes are.
  EXPECT_EQ(pelk32::MapDriveStatus(srb, drive, c.status), c.code);
}

// Short names for the common types; 100 and 1001 appear as numbers in the rows and are treated
// like readers.
constexpr uint16_t ATAPI = 1, SCSI = 2, READER = 1000, SCSI_READER = 2002;

// Raw status values other than 4.
INSTANTIATE_TEST_SUITE_P(RawStatus, MapDriveStatusTest, testing::Values(
    Case{ATAPI, 0x00, 0, 0, 0, 100}, Case{ATAPI, 0x01, 0, 0, 0, 0},
    Case{ATAPI, 0x02, 0, 0, 0, 102}, Case{ATAPI, 0x03, 0, 0, 0, 103},
    Case{ATAPI, 0x05, 0, 0, 0, 105}, Case{ATAPI, 0x80, 0, 0, 0, 106},
    Case{ATAPI, 0x81, 0, 0, 0, 107}, Case{ATAPI, 0x82, 0, 0, 0, 108},
    Case{ATAPI, 0xE0, 0, 0, 0, 109}, Case{ATAPI, 0xE4, 0, 0, 0, 110},
    Case{ATAPI, 0xE5, 0, 0, 0, 111}, Case{ATAPI, 0xE6, 0, 0, 0, 112},
    Case{ATAPI, 0x06, 0, 0, 0, 113}, Case{ATAPI, 0xFFFF0000u, 0, 0, 0, 113},
    // Success whatever the sense area holds.
    Case{ATAPI, 0x01, 0x02, 0x3A, 0x01, 0}, Case{READER, 0x01, 0x03, 0x0C, 0x00, 0}));

// The recorder sense table: both ends of each range on both recorder types.
INSTANTIATE_TEST_SUITE_P(RecorderSense, MapDriveStatusTest, testing::Values(
    Case{ATAPI, 4, 0x1, 0x73, 0x01, 1014}, Case{SCSI, 4, 0x1, 0x73, 0x01, 1014},
    Case{ATAPI, 4, 0x3, 0x0C, 0x00, 1014},
    Case{ATAPI, 4, 0x3, 0x0C, 0x07, 1014}, Case{SCSI, 4, 0x3, 0x0C, 0x0A, 1014},
    Case{ATAPI, 4, 0x3, 0x72, 0x00, 1014}, Case{ATAPI, 4, 0x3, 0x72, 0x02, 1014},
    Case{ATAPI, 4, 0x3, 0x73, 0x02, 1014}, Case{SCSI, 4, 0x3, 0x73, 0x05, 1014},
    Case{ATAPI, 4, 0x5, 0x27, 0x00, 1014}, Case{ATAPI, 4, 0x5, 0x27, 0x05, 1014},
    Case{ATAPI, 4, 0x5, 0x2C, 0x03, 1014}, Case{SCSI, 4, 0x5, 0x2C, 0x04, 1014},
    Case{ATAPI, 4, 0x5, 0x30, 0x09, 1014},
    Case{ATAPI, 4, 0x5, 0x72, 0x03, 1014}, Case{ATAPI, 4, 0x5, 0x72, 0x04, 1014},
    Case{ATAPI, 4, 0x6, 0x5A, 0x02, 1014}, Case{SCSI, 4, 0x6, 0x5A, 0x03, 1014},
    Case{ATAPI, 4, 0x2, 0x30, 0x04, 1013}, Case{SCSI, 4, 0x2, 0x30, 0x05, 1013},
    Case{ATAPI, 4, 0x5, 0x30, 0x08, 1013},
    Case{ATAPI, 4, 0x2, 0x3A, 0x00, 1015}, Case{ATAPI, 4, 0x2, 0x3A, 0x01, 1015},
    Case{SCSI, 4, 0x2, 0x3A, 0x02, 1015}));

// Just outside a range, and readers: the key decides.
INSTANTIATE_TEST_SUITE_P(OutsideRanges, MapDriveStatusTest, testing::Values(
    Case{ATAPI, 4, 0x1, 0x73, 0x00, 1001}, Case{ATAPI, 4, 0x1, 0x73, 0x02, 1001},
    Case{ATAPI, 4, 0x3, 0x0C, 0x01, 1003}, Case{ATAPI, 4, 0x3, 0x0C, 0x06, 1003},
    Case{ATAPI, 4, 0x3, 0x0C, 0x0B, 1003}, Case{ATAPI, 4, 0x3, 0x72, 0x03, 1003},
    Case{ATAPI, 4, 0x3, 0x73, 0x01, 1003}, Case{ATAPI, 4, 0x3, 0x73, 0x06, 1003},
    Case{ATAPI, 4, 0x5, 0x27, 0x06, 1005}, Case{ATAPI, 4, 0x5, 0x2C, 0x02, 1005},
    Case{ATAPI, 4, 0x5, 0x2C, 0x05, 1005}, Case{ATAPI, 4, 0x5, 0x30, 0x0A, 1005},
    Case{ATAPI, 4, 0x5, 0x30, 0x07, 1005}, Case{ATAPI, 4, 0x5, 0x72, 0x02, 1005},
    Case{ATAPI, 4, 0x5, 0x72, 0x05, 1005}, Case{ATAPI, 4, 0x6, 0x5A, 0x01, 1006},
    Case{ATAPI, 4, 0x6, 0x5A, 0x04, 1006}, Case{ATAPI, 4, 0x2, 0x30, 0x03, 1002},
    Case{ATAPI, 4, 0x2, 0x30, 0x06, 1002}, Case{ATAPI, 4, 0x2, 0x3A, 0x03, 1002},
    // The same sense on readers is not checked against the recorder table.
    Case{READER, 4, 0x2, 0x3A, 0x01, 1002}, Case{SCSI_READER, 4, 0x3, 0x0C, 0x00, 1003},
    Case{1001, 4, 0x5, 0x30, 0x08, 1005}, Case{100, 4, 0x2, 0x3A, 0x00, 1002}));

// The key table for every drive type; byte 2 is taken whole.
INSTANTIATE_TEST_SUITE_P(SenseKeys, MapDriveStatusTest, testing::Values(
    Case{ATAPI, 4, 0x0, 0, 0, 1000}, Case{READER, 4, 0x1, 0, 0, 1001},
    Case{SCSI, 4, 0x2, 0x04, 0x01, 1002}, Case{SCSI_READER, 4, 0x3, 0x11, 0, 1003},
    Case{ATAPI, 4, 0x4, 0, 0, 1004}, Case{READER, 4, 0x5, 0x24, 0, 1005},
    Case{ATAPI, 4, 0x6, 0x28, 0, 1006}, Case{ATAPI, 4, 0x7, 0x27, 0, 104},
    Case{SCSI, 4, 0x8, 0, 0, 1007}, Case{ATAPI, 4, 0x9, 0, 0, 1008},
    Case{ATAPI, 4, 0xA, 0, 0, 104}, Case{READER, 4, 0xB, 0, 0, 1009},
    Case{ATAPI, 4, 0xC, 0, 0, 104}, Case{ATAPI, 4, 0xD, 0, 0, 1010},
    Case{SCSI_READER, 4, 0xE, 0, 0, 1011}, Case{ATAPI, 4, 0xF, 0, 0, 104},
    Case{ATAPI, 4, 0x22, 0, 0, 104}, Case{READER, 4, 0x22, 0x3A, 0x01, 104},
    Case{ATAPI, 4, 0x82, 0x3A, 0x01, 104}));

}  // namespace
