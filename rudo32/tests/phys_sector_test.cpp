// The physical-sector calls over disk images named in the settings: reading
// and writing by cylinder, head and sector with the disk's geometry, and the
// partial-sector writes that keep the rest of the sector.
#include "platform/byte_order.h"
#include "platform/settings.h"
#include "platform/test_support.h"
#include "rudo32/phys_sector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using rudo32::PHYS_SECTOR_REQUEST;

// Builds small disk images whose sector contents give away the sector number, registers them in
// the settings as disks, and runs the physical-sector calls against them. A read is judged by the
// first bytes it returns, so a wrong address calculation shows up as a wrong number. A write is
// judged by comparing the whole image file with an expected copy, so a stray byte anywhere fails
// the test. The parameterized suites feed tables of geometries and of write ranges through one
// test body each.
constexpr uint32_t kSectors = 4096;  // a 2 MiB disk

// A disk image whose sector n holds the bytes (n + i) & 0xFF, with a master
// boot record whose first entry was written with `heads` x `sectors` (from
// head 1 of cylinder 0 to the end of cylinder 3); 0 leaves the table empty.
std::vector<uint8_t> MakeDisk(uint16_t heads, uint8_t sectors) {
  std::vector<uint8_t> d(std::size_t{kSectors} * 512);
  // Sector 33 starts 33, 34, 35. The pattern wraps at 256, so two sectors whose numbers differ by
  // a multiple of 256 look the same to a test.
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i / 512 + i % 512);
  uint8_t* e = d.data() + 446;
  // The pattern has also filled the table area, and its nonzero bytes would pass for used entries.
  // With the area cleared and no entry written, the geometry search finds nothing and the default
  // geometry applies.
  std::fill(e, e + 64, 0);
  if (heads) {
    // For 16 x 32 the entry starts at sector 32 and ends at 4 * 16 * 32 - 1 = 2047, a count of
    // 2016. The end address 3/15/32 gives the same number: (3 * 16 + 15) * 32 + 31 = 2047. With
    // 255 x 63 the entry runs past the image, which does no harm because the geometry search looks
    // at the table alone.
    const uint32_t rel = sectors, last = 4u * heads * sectors - 1;
    e[0] = 0x80;
    e[1] = 1;
    e[2] = 1;
    // The type must be nonzero, since the geometry search skips entries of type 0.
    e[4] = 0x06;
    e[5] = static_cast<uint8_t>(heads - 1);
    e[6] = sectors;
    e[7] = 3;
    platform::PutLe32(e + 8, rel);
    platform::PutLe32(e + 12, last - rel + 1);
  }
  // Without these two bytes the geometry search rejects the sector before it looks at the table.
  d[510] = 0x55;
  d[511] = 0xAA;
  return d;
}

class PhysSectorTest : public ::testing::Test {
 protected:
  // The key is the drive number in hexadecimal, "80" for drive 0x80. The path is returned so that
  // a write test can read the file back.
  std::string AddDisk(const std::string& key, const std::vector<uint8_t>& bytes) {
    const std::string path = env.WriteFile(key + ".img", std::string(bytes.begin(), bytes.end()));
    platform::CSettings::Instance().Set("Disks", key, path);
    return path;
  }
  std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  platform::CTestEnvironment env;
};

// Takes cylinder before head, while the request structure holds head before cylinder; the
// initializer below swaps them. The buffer is zeroed first so that bytes of an earlier read cannot
// pass for a result.
uint32_t ReadSector(uint16_t drive, uint16_t c, uint16_t h, uint16_t s, std::vector<uint8_t>& out) {
  out.assign(512, 0);
  PHYS_SECTOR_REQUEST r{drive, h, c, s, 1, 0};
  return rudo32::CallReadPhysicalSector(&r, out.data(), 512);
}

// Which sector of the image a C/H/S address lands on, by geometry source.
struct GeometryCase {
  const char* name;
  uint16_t tableHeads;
  uint8_t tableSectors;  // the table's own geometry (0: none)
  const char* heads;                 // the settings' geometry ("" for none)
  const char* sectors;
  uint16_t c, h, s;
  // Expected sector number, of which the test can see the low byte.
  uint32_t lba;
};

class PhysGeometryTest : public PhysSectorTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(PhysGeometryTest, AddressesTheSectorOfTheGeometry) {
  const auto& g = GetParam();
  AddDisk("80", MakeDisk(g.tableHeads, g.tableSectors));
  // Settings are stored just for the cases that name a geometry, so the others fall through to the
  // table or the default.
  if (*g.heads) {
    platform::CSettings::Instance().Set("Disks", "80.Heads", g.heads);
    platform::CSettings::Instance().Set("Disks", "80.Sectors", g.sectors);
  }
  std::vector<uint8_t> got;
  ASSERT_NE(ReadSector(0x80, g.c, g.h, g.s, got), 0u);
  EXPECT_EQ(got[0], static_cast<uint8_t>(g.lba)) << "sector " << g.lba;
  EXPECT_EQ(got[1], static_cast<uint8_t>(g.lba + 1));
}

// The first case expects sector 1124, whose first byte is 1124 - 4 * 256 = 100. In settings4x17
// the table says 16 x 32, which would put 10/1/1 at sector 5152, beyond the 4096 of the image, so
// success there shows that the settings take precedence.
INSTANTIATE_TEST_SUITE_P(
    Sources, PhysGeometryTest,
    ::testing::Values(GeometryCase{"table16x32", 16, 32, "", "", 2, 3, 5, (2 * 16 + 3) * 32 + 4},
                      GeometryCase{"settings4x17", 16, 32, "4", "17", 10, 1, 1, (10 * 4 + 1) * 17},
                      GeometryCase{"defaultWithoutTable", 0, 0, "", "", 0, 1, 1, 63},
                      GeometryCase{"table255x63", 255, 63, "", "", 0, 1, 1, 63},
                      GeometryCase{"firstSector", 255, 63, "", "", 0, 0, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysSectorTest, RefusesWhatNoDiskOrGeometryHolds) {
  AddDisk("80", MakeDisk(16, 32));
  std::vector<uint8_t> got;
  EXPECT_EQ(ReadSector(0x81, 0, 0, 1, got), 0u) << "no disk behind 81h";
  EXPECT_EQ(ReadSector(0x80, 0, 0, 0, got), 0u) << "sector 0 does not exist";
  EXPECT_EQ(ReadSector(0x80, 0, 0, 33, got), 0u) << "past the sectors per track";
  EXPECT_EQ(ReadSector(0x80, 0, 16, 1, got), 0u) << "past the heads";
  // Cylinder 8 starts at 8 * 16 * 32 = 4096, the first sector after the image.
  EXPECT_EQ(ReadSector(0x80, 8, 0, 1, got), 0u) << "past the end of the disk";
  // Offset 500 leaves 12 bytes in the sector, so 13 is the smallest size that must fail.
  PHYS_SECTOR_REQUEST r{0x80, 0, 0, 1, 1, 500};
  EXPECT_EQ(rudo32::CallReadPhysicalSector(&r, got.data(), 13), 0u) << "past the end of the sector";
  r.offset = 0;
  r.count = 2;
  EXPECT_EQ(rudo32::CallReadPhysicalSector(&r, got.data(), 512), 0u);
}

// The writes the restore makes: each replaces exactly its bytes.
struct WriteCase {
  const char* name;
  uint16_t offset;
  uint32_t size;
};

class PhysWriteTest : public PhysSectorTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(PhysWriteTest, KeepsTheRestOfTheSector) {
  const auto& w = GetParam();
  const auto disk = MakeDisk(16, 32);
  const std::string path = AddDisk("80", disk);
  std::vector<uint8_t> data(w.size, 0xC3);
  PHYS_SECTOR_REQUEST r{0x80, 0, 0, 1, 1, w.offset};
  ASSERT_NE(rudo32::CallWritePhysicalSector(&r, data.data(), w.size), 0u);
  auto expected = disk;
  std::fill(expected.begin() + w.offset, expected.begin() + w.offset + w.size, 0xC3);
  // Comparing the complete file also catches changes in other sectors and a changed file length.
  EXPECT_EQ(FileBytes(path), expected);
}

// The three boot code ranges end at bytes 446, 510 and 508, so the signature at 510 survives them;
// the whole-sector case replaces it too.
INSTANTIATE_TEST_SUITE_P(RestoreWrites, PhysWriteTest,
                         ::testing::Values(WriteCase{"masterBootCode", 0, 446},
                                           WriteCase{"bootIndicatorOfThirdEntry", 446 + 16 * 2, 1},
                                           WriteCase{"fat16BootCode", 62, 448},
                                           WriteCase{"fat32BootCode", 90, 418},
                                           WriteCase{"wholeSector", 0, 512}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PhysSectorTest, WritesTheAddressedSectorOnly) {
  const auto disk = MakeDisk(16, 32);
  const std::string path = AddDisk("80", disk);
  std::vector<uint8_t> one(1, 0x80);
  PHYS_SECTOR_REQUEST r{0x80, 1, 0, 2, 1, 7};  // sector 32 + 1
  ASSERT_NE(rudo32::CallWritePhysicalSector(&r, one.data(), 1), 0u);
  auto expected = disk;
  // The old byte here is 33 + 7 = 40, so the write of 0x80 is a visible change.
  expected[33 * 512 + 7] = 0x80;
  EXPECT_EQ(FileBytes(path), expected);
}

TEST_F(PhysSectorTest, RequestForLbaRoundTrips) {
  AddDisk("80", MakeDisk(16, 32));
  uint16_t heads = 0, sectors = 0;
  ASSERT_TRUE(rudo32::GetPhysicalGeometry(0x80, heads, sectors));
  EXPECT_EQ(heads, 16);
  EXPECT_EQ(sectors, 32);
  // These values sit on both sides of each carry: 31 is 0/0/32, 32 is 0/1/1, 511 is 0/15/32, 512
  // is 1/0/1, and 4095 is the last sector, 7/15/32.
  for (uint32_t lba : {0u, 31u, 32u, 511u, 512u, 4095u}) {
    PHYS_SECTOR_REQUEST r{};
    ASSERT_TRUE(rudo32::RequestForLba(0x80, lba, heads, sectors, r));
    std::vector<uint8_t> got;
    ASSERT_NE(ReadSector(0x80, r.cylinder, r.head, r.sector, got), 0u) << lba;
    EXPECT_EQ(got[0], static_cast<uint8_t>(lba));
  }
  PHYS_SECTOR_REQUEST r{};
  // 2^40 sectors at 512 per cylinder make cylinder 2^31, far above 65535.
  EXPECT_FALSE(rudo32::RequestForLba(0x80, uint64_t{1} << 40, 16, 32, r)) << "cylinder beyond 16 bits";
  EXPECT_FALSE(rudo32::GetPhysicalGeometry(0x82, heads, sectors));
}

}  // namespace
