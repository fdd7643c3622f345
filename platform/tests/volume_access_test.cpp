// Volume access over volume image files made by mkfs.fat: the transfer
// rules (partial sectors, the end of the volume, the seek limits), the
// volume information, free space against fsck.fat, and the locks.
#include "platform/settings.h"
#include "platform/test_support.h"
#include "platform/volume_access.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs the command through the shell and returns the raw status from pclose, 0 for success, or -1
// if it could not be started. The sbin folders are added because mkfs.fat and fsck.fat often live
// outside a user's PATH. Since 2>&1 comes last, a caller's own >/dev/null silences the error text
// too.
int RunTool(const std::string& command, std::string* output = nullptr) {
  FILE* p = ::popen(("PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1 " + command + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string text;
  char b[4096];
  std::size_t n;
  while ((n = std::fread(b, 1, sizeof b, p)) > 0) text.append(b, n);
  const int rc = ::pclose(p);
  if (output) *output = text;
  return rc;
}

bool Have(const char* tool) { return RunTool(std::string("command -v ") + tool + " >/dev/null") == 0; }

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test a new FAT16 image behind drive E, which the tests open as number 5, counting
// from A as 1. The image has 8192 blocks of 1024 bytes, so 16384 sectors of 512, with two sectors
// to a cluster. A skip or failed assertion in SetUp keeps the test body from running.
class VolumeAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("mkfs.fat")) GTEST_SKIP() << "the outside tool mkfs.fat is not installed";
    path = env.Path("vol.img");
    ASSERT_EQ(RunTool("mkfs.fat -C -F 16 -s 2 -i 0000BEEF " + path + " 8192 >/dev/null"), 0);
    // The volume is looked up through this setting, so it must be set before Open; it is not saved
    // to the file.
    platform::CSettings::Instance().Set("Drives", "E", path);
  }
  platform::CTestEnvironment env;
  std::string path;
};

// One transfer and what it leaves: the result, the position, and whether
// the image's other bytes stayed.
struct TransferCase {
  const char* name;
  bool write;
  int64_t position;  // kEnd + d: d bytes from the end of the volume
  uint32_t count;
  int64_t result;
  int64_t after;     // the position afterwards
};

// Stands for the end of the volume in the case table, where the real size is not yet known. It
// lies far below the plain positions used there, so the two cannot be confused.
constexpr int64_t kEnd = -(int64_t{1} << 40);
// Values below half of kEnd count from the end: with a total of 8388608, kEnd - 1 becomes 8388607.
// Others, such as 510, are returned unchanged.
int64_t Resolve(int64_t value, int64_t total) { return value < kEnd / 2 ? total + (value - kEnd) : value; }

// Uses WithParamInterface because the fixture already derives from Test; TestWithParam would bring
// in that base a second time.
class VolumeTransferTest : public VolumeAccessTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(VolumeTransferTest, FollowsTheTransferRules) {
  const auto& t = GetParam();
  platform::CVolumeAccess v(5);
  v.Open();
  ASSERT_TRUE(v.m_bValid);
  // Taken before the transfer, as the reference for both the bytes read and the bytes that must
  // stay.
  const auto before = FileBytes(path);
  const int64_t total = static_cast<int64_t>(v.m_nTotalBytes);
  const int64_t at = Resolve(t.position, total);
  ASSERT_EQ(v.Seek(at, 0), 1);
  std::vector<uint8_t> buffer(t.count, 0x5A);
  const int64_t got = t.write ? v.Write(buffer.data(), t.count, platform::DATA_FILE) : v.Read(buffer.data(), t.count);
  EXPECT_EQ(got, t.result);
  EXPECT_EQ(static_cast<int64_t>(v.m_nPosition), Resolve(t.after, total));
  // The sector follows the position, rounded down: position 520 lies in sector 1.
  EXPECT_EQ(v.m_nSector, v.m_nPosition / 512);
  auto expected = before;
  // Changes just the bytes reported as written. A write that covers part of a sector must
  // therefore leave the rest of that sector as it was.
  if (t.write) std::fill(expected.begin() + at, expected.begin() + at + t.result, 0x5A);
  else EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + t.result, before.begin() + at));
  // The volume object is still open here, so written data must already be visible in the file. For
  // a read the image must be unchanged.
  EXPECT_EQ(FileBytes(path), expected);
}

// The read at 510 takes 2 bytes from sector 0 and 8 from sector 1. The 700 bytes at 1000 cover the
// last 24 of sector 1, all of sector 2 and the first 164 of sector 3. At the last byte a request
// for 4096 is cut to 1, and at the end a read gives 0 and no error.
INSTANTIATE_TEST_SUITE_P(
    Rules, VolumeTransferTest,
    ::testing::Values(TransferCase{"tenBytesAt510", false, 510, 10, 10, 520},
                      TransferCase{"alignedWriteOfSector1", true, 512, 512, 512, 1024},
                      TransferCase{"unalignedWriteAt100", true, 100, 512, 512, 612},
                      TransferCase{"oddWriteAcrossThreeSectors", true, 1000, 700, 700, 1700},
                      TransferCase{"readAtTheLastByte", false, kEnd - 1, 4096, 1, kEnd},
                      TransferCase{"writeAtTheLastByte", true, kEnd - 1, 4096, 1, kEnd},
                      TransferCase{"readAtTheEnd", false, kEnd, 4096, 0, kEnd},
                      TransferCase{"countZero", false, 4096, 0, 0, 4096}),
    [](const auto& info) { return std::string(info.param.name); });

// The second argument selects the base: 0 the start, 1 the current position, 2 the end. The checks
// build on each other, because a refused seek must leave the position for the next one.
TEST_F(VolumeAccessTest, SeekStopsAtTheEndOfTheVolume) {
  platform::CVolumeAccess v(5);
  v.Open();
  ASSERT_TRUE(v.m_bValid);
  const auto total = static_cast<int64_t>(v.m_nTotalBytes);
  EXPECT_EQ(v.Seek(1000, 0), 1);
  // The end itself is a valid position, one past the last byte, and its sector number equals the
  // sector count.
  EXPECT_EQ(v.Seek(total, 0), 1);
  EXPECT_EQ(v.m_nSector, v.m_nTotalBytes / 512);
  EXPECT_EQ(v.Seek(total + 1, 0), 0);
  EXPECT_EQ(static_cast<int64_t>(v.m_nPosition), total) << "a refused seek leaves the position";
  EXPECT_EQ(v.Seek(-10, 1), 1);
  EXPECT_EQ(static_cast<int64_t>(v.m_nPosition), total - 10);
  // From total - 10, a step of 11 would land one byte past the end.
  EXPECT_EQ(v.Seek(11, 1), 0);
  EXPECT_EQ(v.Seek(-total, 1), 0) << "before the start";
  EXPECT_EQ(v.Seek(0, 2), 1);
  EXPECT_EQ(static_cast<int64_t>(v.m_nPosition), total);
  EXPECT_EQ(v.Seek(-1, 2), 0) << "the end accepts offset 0 only";
}

TEST_F(VolumeAccessTest, OpenReadsTheVolumeInformation) {
  // Puts a file on the volume so that the used count can differ from that of an empty one.
  ASSERT_EQ(RunTool("mcopy -i " + path + " /etc/hostname ::HOST.TXT"), 0);
  std::string fsck;
  RunTool("fsck.fat -v -n " + path, &fsck);
  platform::CVolumeAccess v(5);
  v.Open();
  ASSERT_TRUE(v.m_bValid);
  EXPECT_EQ(v.m_nFatType, 1u);
  EXPECT_EQ(v.m_mediaId.serialNumber, 0xBEEFu);
  // The length is given because the label is a fixed field of 11 bytes padded with spaces.
  EXPECT_EQ(std::string(v.m_mediaId.volumeLabel, 11), "NO NAME    ");
  EXPECT_EQ(v.m_nTotalSectors, 16384u) << "a small volume keeps its size in the 16-bit total";
  EXPECT_EQ(v.m_nTotalBytes, 16384u * 512);
  // fsck.fat: "<name>: N files, used/total clusters".
  const auto slash = fsck.rfind('/');
  ASSERT_NE(slash, std::string::npos) << fsck;
  auto b = slash;
  while (b > 0 && isdigit(static_cast<unsigned char>(fsck[b - 1]))) --b;
  // The loop has moved b back over the digits before the slash, so "1/8167" gives 1 here; the next
  // line reads 8167 and stops at the first character that is no digit.
  const uint64_t used = std::stoull(fsck.substr(b, slash - b));
  const uint64_t clusters = std::stoull(fsck.substr(slash + 1));
  // A cluster is 1024 bytes, from the two sectors per cluster given to mkfs.fat.
  EXPECT_EQ(v.m_nUsedBytes, used * 1024);
  EXPECT_EQ(v.m_nFreeBytes, (clusters - used) * 1024);
}

TEST_F(VolumeAccessTest, OtherVolumesOpenWithoutFatType) {
  // A FAT12 volume is valid but reports type 0, where the FAT16 image reports 1; validity and type
  // must be tested separately.
  const std::string fat12 = env.Path("fat12.img");
  ASSERT_EQ(RunTool("mkfs.fat -C -F 12 " + fat12 + " 1440 >/dev/null"), 0);
  platform::CSettings::Instance().Set("Drives", "F", fat12);
  platform::CVolumeAccess v(6);
  v.Open();
  EXPECT_TRUE(v.m_bValid);
  EXPECT_EQ(v.m_nFatType, 0u);
  const std::string zeros = env.WriteFile("zeros.img", std::string(65536, '\0'));
  platform::CSettings::Instance().Set("Drives", "G", zeros);
  platform::CVolumeAccess z(7);
  z.Open();
  EXPECT_FALSE(z.m_bValid) << "no boot sector";
  platform::CSettings::Instance().Set("Drives", "H", env.MakeFolder("folder"));
  platform::CVolumeAccess f(8);
  f.Open();
  EXPECT_FALSE(f.m_bValid) << "a folder is no volume";
  platform::CVolumeAccess none(9);
  none.Open();
  EXPECT_FALSE(none.m_bValid);
  // On a volume that did not open, the read returns -1, distinct from the 0 at the end of a
  // volume, and must do so before it touches the null buffer.
  EXPECT_EQ(none.Read(nullptr, 10), -1);
}

// Both holders live in this one process, so the lock has to conflict between two separate opens of
// the image and not merely between processes. The flag state is 1 while locked, 0 while not, and
// -1 with no volume behind the number.
TEST_F(VolumeAccessTest, LockIsExclusiveUntilUnlocked) {
  EXPECT_EQ(platform::GetLockFlagState(5), 0);
  EXPECT_EQ(platform::LockVolume(5, 1), 0u);
  EXPECT_EQ(platform::GetLockFlagState(5), 1);
  platform::CBlockFile other;
  ASSERT_TRUE(other.Open(path, false));
  EXPECT_FALSE(other.LockExclusive()) << "another holder cannot take the volume";
  EXPECT_EQ(platform::UnlockVolume(5), 0u);
  EXPECT_TRUE(other.LockExclusive());
  EXPECT_EQ(platform::LockVolume(5, 1), platform::kErrLockVolume) << "held elsewhere now";
  other.UnlockExclusive();
  // The refused lock above must leave nothing to unlock, so this fails although the volume is free
  // again.
  EXPECT_EQ(platform::UnlockVolume(5), platform::kErrUnlockVolume) << "not locked";
  EXPECT_EQ(platform::LockVolume(12, 1), platform::kErrLockVolume) << "no volume behind L:";
  EXPECT_EQ(platform::GetLockFlagState(12), -1);
}

}  // namespace
