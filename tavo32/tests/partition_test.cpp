// Finding a volume's partition on whole-disk images partitioned by sfdisk,
// with volumes from mkfs.fat written into them: by serial, through extended
// boot records, beyond 8 GB, and the tables that must not match or loop.
#include "fat_fixture.h"
#include "platform/settings.h"
#include "tavo32/partition.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace fatfixture;

class PartitionTest : public ::testing::Test {
 protected:
  // A disk image of `mib` MiB (sparse) partitioned by the sfdisk script.
  std::string MakeDisk(const std::string& name, uint64_t mib, const std::string& script) {
    const std::string path = env.Path(name);
    std::string out;
    EXPECT_EQ(RunTool("truncate -s " + std::to_string(mib) + "M " + Quote(path), &out), 0) << out;
    EXPECT_EQ(RunTool("printf '" + script + "' | " + Sbin("sfdisk") + " -q " + Quote(path), &out), 0) << out;
    return path;
  }
  // A volume of `sectors` made by mkfs.fat and written at sector `lba`.
  void PutVolume(const std::string& disk, uint64_t lba, uint64_t sectors, int bits, const std::string& serial) {
    const std::string vol = MakeVolume(env, "vol" + serial + ".img", bits, static_cast<int>(sectors / 2), 1, serial,
                                       "-h " + std::to_string(lba));
    std::string out;
    EXPECT_EQ(RunTool("dd if=" + Quote(vol) + " of=" + Quote(disk) + " bs=512 seek=" + std::to_string(lba) +
                          " conv=notrunc status=none",
                      &out),
              0)
        << out;
  }
  void UseDisks(const std::vector<std::string>& disks) {
    for (std::size_t i = 0; i < disks.size(); ++i) {
      char key[8];
      std::snprintf(key, sizeof key, "%X", static_cast<unsigned>(0x80 + i));
      platform::CSettings::Instance().Set("Disks", key, disks[i]);
    }
  }
  platform::CTestEnvironment env;
};

struct Expect {
  uint32_t serial;
  uint16_t drive;
  uint8_t index;
  uint64_t tableLba, partitionLba;
  uint8_t fatType;
};

TEST_F(PartitionTest, FindsEachVolumeBySerial) {
  FAT_FIXTURE_NEEDS("sfdisk", "mkfs.fat", "dd", "truncate");
  const std::string d0 = MakeDisk("d0.img", 100,
                                  "label: dos\\nstart=2048, size=140000, type=c, bootable\\n"
                                  "start=143360, size=60000, type=5\\nstart=145408, size=40000, type=6\\n");
  PutVolume(d0, 2048, 140000, 32, "11110001");
  PutVolume(d0, 145408, 40000, 16, "11110002");
  // Beyond 8 GB the table holds 1023/254/63 for the start address.
  const std::string d1 = MakeDisk("d1.img", 10240, "label: dos\\nstart=2048, size=8192, type=83\\n"
                                                   "start=18874368, size=140000, type=c\\n");
  PutVolume(d1, 18874368, 140000, 32, "11110003");
  UseDisks({d0, d1});
  const Expect cases[] = {{0x11110001, 0x80, 0, 0, 2048, 2},
                          {0x11110002, 0x80, 0, 143360, 145408, 1},
                          {0x11110003, 0x81, 1, 0, 18874368, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    tavo32::PartitionInfo info;
    ASSERT_TRUE(tavo32::LocatePartition(c.serial, info));
    EXPECT_EQ(info.biosDrive, c.drive);
    EXPECT_EQ(info.entryIndex, c.index);
    EXPECT_EQ(info.tableLba, c.tableLba);
    EXPECT_EQ(info.partitionLba, c.partitionLba);
    EXPECT_EQ(info.fileSystemType, c.fatType);
    EXPECT_EQ(info.serial, c.serial);
    EXPECT_EQ(std::string(info.label, 11), "FIXTURE    ");
    // What a plain read of the disk image shows.
    const std::string disk = c.drive == 0x80 ? d0 : d1;
    const auto table = ReadBytes(disk, c.tableLba * 512, 512);
    EXPECT_TRUE(std::equal(info.masterBootCode.begin(), info.masterBootCode.end(), table.begin()));
    EXPECT_TRUE(std::equal(info.entry.begin(), info.entry.end(), table.begin() + 446 + 16 * c.index));
    const auto boot = ReadBytes(disk, c.partitionLba * 512, 512);
    const std::size_t from = c.fatType == 1 ? 62 : 90;
    EXPECT_EQ(info.bootCodeBytes, c.fatType == 1 ? 448 : 418);
    EXPECT_TRUE(std::equal(info.bootCode.begin(), info.bootCode.begin() + info.bootCodeBytes, boot.begin() + from));
  }
  tavo32::PartitionInfo info;
  EXPECT_FALSE(tavo32::LocatePartition(0x22222222, info)) << "no volume has that serial";
}

TEST_F(PartitionTest, TablesThatMustNotMatch) {
  FAT_FIXTURE_NEEDS("sfdisk", "mkfs.fat", "dd", "truncate");
  // A FAT16 volume behind a FAT32 type does not match.
  const std::string wrongType = MakeDisk("w.img", 40, "label: dos\\nstart=2048, size=40000, type=b\\n");
  PutVolume(wrongType, 2048, 40000, 16, "33330001");
  // An empty first entry ends the scan even though the second is filled.
  const std::string firstEmpty = MakeDisk("e.img", 40, "label: dos\\nstart=2048, size=40000, type=6\\n");
  PutVolume(firstEmpty, 2048, 40000, 16, "33330002");
  auto mbr = ReadBytes(firstEmpty, 0, 512);
  std::vector<uint8_t> moved(32, 0);
  std::copy(mbr.begin() + 446, mbr.begin() + 462, moved.begin() + 16);
  PatchBytes(firstEmpty, 446, moved);
  UseDisks({wrongType, firstEmpty});
  tavo32::PartitionInfo info;
  EXPECT_FALSE(tavo32::LocatePartition(0x33330001, info));
  EXPECT_FALSE(tavo32::LocatePartition(0x33330002, info));
}

TEST_F(PartitionTest, LoopingExtendedTablesEndTheScan) {
  FAT_FIXTURE_NEEDS("sfdisk", "mkfs.fat", "dd", "truncate");
  const std::string d = MakeDisk("l.img", 64, "label: dos\\nstart=2048, size=60000, type=5\\n"
                                             "start=4096, size=20000, type=6\\n");
  // The logical drive's record gets a second entry that links back to the
  // extended partition's own first record, and the volume is elsewhere.
  auto ebr = ReadBytes(d, 2048 * 512, 512);
  const auto mbr = ReadBytes(d, 0, 512);
  std::vector<uint8_t> link(mbr.begin() + 446, mbr.begin() + 462);
  link[0] = 0;
  link[4] = 0x05;
  PatchBytes(d, 2048 * 512 + 446 + 16, link);
  PatchBytes(d, 2048 * 512 + 446, std::vector<uint8_t>(link.begin(), link.end()));  // and the first entry too
  UseDisks({d});
  tavo32::PartitionInfo info;
  EXPECT_FALSE(tavo32::LocatePartition(0x44440001, info));
}

TEST_F(PartitionTest, NoDiskMeansNotFound) {
  tavo32::PartitionInfo info;
  EXPECT_FALSE(tavo32::LocatePartition(1, info));
}

}  // namespace
