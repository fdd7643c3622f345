// `arvesta image info` and `arvesta volume info` end to end, on a volume
// made by mkfs.fat and filled by mcopy, inside a disk partitioned by
// sfdisk, and on an image file of that volume.
#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "platform/settings.h"
#include "platform/test_support.h"
#include "tavo32/drive_image_writer.h"

#include <gtest/gtest.h>

namespace {

using arvesta_test::Quote;
using arvesta_test::RunProgram;

// Builds FAT16 images with outside tools, registers them as drives in the saved settings, then
// runs the built program on them as a child process and checks its exit status and output.
// ImageCliTest prepares the source volume and a disk holding a copy of it as a partition.
// ImageRunCliTest adds more files and a target volume, and its tests restore onto that target and
// compare the contents. The settings must be saved before the program runs, since the child shares
// no memory with the test. Shell returns the status of std::system, so zero means success.
int Shell(const std::string& command) {
  return std::system(("PATH=$PATH:/usr/sbin:/sbin MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1").c_str());
}

class ImageCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A machine lacking one of the tools skips the tests instead of failing them.
    if (Shell("command -v mkfs.fat && command -v mcopy && command -v sfdisk") != 0)
      GTEST_SKIP() << "the outside tools mkfs.fat, mcopy and sfdisk are needed";
    volume = env.Path("vol.img");
    disk = env.Path("disk.img");
    // mkfs.fat counts in blocks of 1024 bytes, so 20000 blocks are 40000 sectors, the partition
    // size given to sfdisk below. The 2048 hidden sectors match the partition's start.
    ASSERT_EQ(Shell("mkfs.fat -C -F 16 -s 4 -i 0BEE0BEE -h 2048 " + Quote(volume) + " 20000"), 0);
    ASSERT_EQ(Shell("mcopy -i " + Quote(volume) + " /etc/hostname ::HOST.TXT"), 0);
    // The volume is copied to sector 2048, where the partition begins. Without conv=notrunc, dd
    // would cut the disk image off at the end of the copy.
    ASSERT_EQ(Shell("truncate -s 40M " + Quote(disk) +
                    " && printf 'label: dos\\nstart=2048, size=40000, type=6, bootable\\n' | sfdisk -q " + Quote(disk) +
                    " && dd if=" + Quote(volume) + " of=" + Quote(disk) + " bs=512 seek=2048 conv=notrunc status=none"),
              0);
    auto& s = platform::CSettings::Instance();
    s.Set("Drives", "E", volume);
    s.Set("Disks", "80", disk);
    ASSERT_TRUE(s.Save());
    err = env.Path("stderr.txt");
  }
  platform::CTestEnvironment env;
  // Host paths of the two images and of the file that takes the program's stderr.
  std::string volume, disk, err;
};

TEST_F(ImageCliTest, VolumeInfoShowsLayoutAndPartition) {
  const auto r = RunProgram("arvesta", {"volume", "info", "E", "--json"}, err);
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["letter"], "E") << r.out;
  EXPECT_EQ(doc["layout"]["fat_type"], "FAT16") << r.out;
  // 4 sectors per cluster (-s 4) of 512 bytes give 2048.
  EXPECT_EQ(doc["layout"]["cluster_bytes"], 2048);
  EXPECT_EQ(doc["partition"]["bios_drive"], "80h");
  // 128 is 80h, the active mark that "bootable" put into the partition entry.
  EXPECT_EQ(doc["partition"]["boot_indicator"], 128);
  // Lower case and a trailing colon must name the same drive as "E".
  const auto text = RunProgram("arvesta", {"volume", "info", "e:"}, err);
  EXPECT_NE(text.out.find("partition: disk 80h, entry 0"), std::string::npos) << text.out;
  // Q is a valid letter with no drive set up, which gives 2; "11" is no drive letter and counts as
  // a usage error, 64.
  EXPECT_EQ(RunProgram("arvesta", {"volume", "info", "Q"}, err).status, 2);
  EXPECT_EQ(RunProgram("arvesta", {"volume", "info", "11"}, err).status, 64);
}

TEST_F(ImageCliTest, ImageInfoShowsWhatTheImageHolds) {
  // Drive 5 is E, counting from A as 1. The image is written in this process, so only the info
  // command is run as a program.
  platform::CVolumeAccess v(5);
  v.Open();
  tavo32::FatLayout l;
  ASSERT_EQ(tavo32::ReadLayout(v, l), 0u);
  tavo32::PartitionInfo p;
  // The partition is looked up by the volume's serial number, which the copy made by dd shares
  // with vol.img.
  ASSERT_TRUE(tavo32::LocatePartition(l.serial, p));
  const std::string image = env.Path("Disk.NPF");
  tavo32::ImageWriteOptions o;
  o.compressionLevel = 3;
  o.description = "E:\\Disk.NPF on 03/09/00 at 3:01:04 AM";
  ASSERT_EQ(tavo32::WriteImageFile(image, v, l, &p, o), 0u);
  const auto r = RunProgram("arvesta", {"image", "info", image, "--json"}, err);
  ASSERT_EQ(r.status, 0) << r.err;
  // These are matched against the raw text, so the blank after each colon matters.
  for (const char* want : {"\"compression_level\": 3", "\"file_system\": \"FAT16\"", "\"found\": true",
                           "\"boot_code_bytes\": 448", "\"count\": 1", "\"data_format\": 1"})
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  const auto text = RunProgram("arvesta", {"image", "info", image}, err);
  EXPECT_NE(text.out.find("partition: active, master boot code 446 bytes, boot code 448 bytes"), std::string::npos)
      << text.out;
  // A file of the wrong content and a missing file both end with 65.
  const std::string junk = env.WriteFile("junk.NPF", std::string(500, 'x'));
  const auto bad = RunProgram("arvesta", {"image", "info", junk}, err);
  EXPECT_EQ(bad.status, 65);
  EXPECT_NE(bad.err.find("Invalid Deviv Evidu backup file."), std::string::npos) << bad.err;
  EXPECT_EQ(RunProgram("arvesta", {"image", "info", env.Path("none.NPF")}, err).status, 65);
}

// `arvesta image backup` and `arvesta image restore` through a file and
// through the emulated recorder's discs; the restored volume checked by
// fsck.fat and compared file by file with mcopy.
class ImageRunCliTest : public ImageCliTest {
 protected:
  void SetUp() override {
    ImageCliTest::SetUp();
    // GTEST_SKIP in the base SetUp returns from that function only, so the skip has to be checked
    // here before going on.
    if (IsSkipped()) return;
    if (Shell("command -v fsck.fat") != 0) GTEST_SKIP() << "the outside tool fsck.fat is needed";
    // With HOST.TXT this makes three files, the number the backup test expects. One lies in a
    // subfolder under a long name.
    ASSERT_EQ(Shell("mcopy -i " + Quote(volume) + " /etc/services ::SERVICES.TXT && mmd -i " + Quote(volume) +
                    " ::SUB && mcopy -i " + Quote(volume) + " /etc/passwd '::SUB/A long name.txt'"),
              0);
    // The target differs from the source in size and cluster size (8 sectors against 4), so a
    // restore has to fit the files to another layout.
    target = env.Path("target.img");
    // The source lies in a bootable partition: its image goes onto FAT16 only.
    ASSERT_EQ(Shell("mkfs.fat -C -F 16 -s 8 -i 0ACE0ACE " + Quote(target) + " 40000"), 0);
    auto& s = platform::CSettings::Instance();
    s.Set("Drives", "T", target);
    ASSERT_TRUE(s.Save());
  }

  // Call after a successful restore onto T. fsck.fat -n checks the file system without changing
  // it, then both volumes are unpacked and compared.
  void ExpectRestored() {
    EXPECT_EQ(Shell("fsck.fat -n " + Quote(target)), 0);
    const std::string a = env.MakeFolder("a"), b = env.MakeFolder("b");
    ASSERT_EQ(Shell("mcopy -s -n -i " + Quote(volume) + " '::*' " + Quote(a) + " && mcopy -s -n -i " + Quote(target) +
                    " '::*' " + Quote(b)),
              0);
    EXPECT_EQ(Shell("diff -r " + Quote(a) + " " + Quote(b)), 0);
    // Checks by name that the file with the long name came back and is not empty.
    EXPECT_EQ(Shell("test -s " + Quote(b) + "/SUB/'A long name.txt'"), 0);
  }

  std::string target;
};

TEST_F(ImageRunCliTest, BackupToAFileAndRestore) {
  const std::string image = env.Path("Vol.NPF");
  auto r = RunProgram("arvesta", {"image", "backup", "E", "--to", image, "--compression", "maximal"}, err);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Imaged: 3 file(s)"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Backup completed successfully."), std::string::npos) << r.err;
  // The closing progress line (stderr is not a terminal here).
  EXPECT_NE(r.err.find("\nDeviv Evidu Backup: 100%, "), std::string::npos) << r.err;
  // Without --yes and without a terminal the last question takes its default, No.
  r = RunProgram("arvesta", {"image", "restore", image, "T"}, err);
  EXPECT_EQ(r.status, 3) << r.err;
  // The same restore, now with the question answered by --yes.
  r = RunProgram("arvesta", {"--yes", "image", "restore", image, "T"}, err);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Restore completed successfully."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\nDeviv Evidu Restore: 100%, "), std::string::npos) << r.err;
  ExpectRestored();
  // Refusals and bad input.
  const auto onItself = RunProgram("arvesta", {"--yes", "image", "restore", "T:\\Vol.NPF", "T"}, err);
  // The test never puts a Vol.NPF on T, so naming a source on the target drive is enough for the
  // refusal.
  EXPECT_EQ(onItself.status, 2);
  EXPECT_NE(onItself.err.find("The target disk contains the source Deviv Evidu backup file!"), std::string::npos);
  // A file and a recorder cannot both be the destination.
  EXPECT_EQ(RunProgram("arvesta", {"image", "backup", "E", "--to", image, "--recorder", "R"}, err).status, 64);
  EXPECT_EQ(RunProgram("arvesta", {"image", "backup", "Q", "--to", image}, err).status, 2);
  // "best" is not a known compression level, unlike "maximal" above.
  EXPECT_EQ(RunProgram("arvesta", {"image", "backup", "E", "--to", image, "--compression", "best"}, err).status, 64);
  const std::string junk = env.WriteFile("junk.NPF", std::string(5000, 'x'));
  const auto bad = RunProgram("arvesta", {"--yes", "image", "restore", junk, "T"}, err);
  EXPECT_EQ(bad.status, 65);
  EXPECT_NE(bad.err.find("Invalid Deviv Evidu backup file."), std::string::npos) << bad.err;
}

TEST_F(ImageRunCliTest, BackupOntoDiscsAndRestoreFromThem) {
  auto& s = platform::CSettings::Instance();
  s.Reload();
  s.Set("Recorder VREC0", "AutoFeed", "1");
  // The drive entry names the recorder by the same VREC0 as the settings section above.
  s.Set("Drives", "R", "recorder:VREC0");
  ASSERT_TRUE(s.Save());
  // A disc must be in the recorder before the backup starts.
  ASSERT_EQ(RunProgram("arvesta", {"disc", "new", "--size", "3000", "--insert"}, err).status, 0);
  auto r = RunProgram("arvesta", {"--yes", "image", "backup", "E", "--recorder", "R", "--compression", "none"}, err);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("1 disc(s)"), std::string::npos) << r.out;
  // The backup was given no name, and its file is found on the disc as Untitle.NPF.
  r = RunProgram("arvesta", {"--yes", "image", "restore", "R:\\Untitle.NPF", "T", "--auto-insert"}, err);
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectRestored();
}

}  // namespace
