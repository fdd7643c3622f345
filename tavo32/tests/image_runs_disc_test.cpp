// The drive image runs with discs and disks: images spanning three small
// discs of an emulated recorder in both data formats, restored from the
// discs; and the boot data of whole-disk images made by sfdisk, written
// back through the physical-sector library and nothing else of the disk.
#include "backup_run_fixture.h"
#include "image_runs_fixture.h"
#include "platform/settings.h"
#include "tavo32/drive_image.h"
#include "tavo32/image_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace imagefixture;
using tavo32::backup_run_testing::EmulatedRecorderTest;
using tavo32::backup_run_testing::Model;

// One recorder model for each of the two data formats. The round trip runs with both, while the
// test that patches a disc needs just one image and takes the first.
const Model kFormat1{"RICOH", "CD-R/RW MP7080A", 1};
const Model kFormat2{"MITSUMI", "CR-2600TE", 2};

// Answers a disc prompt by putting the asked-for disc ("0002") of the
// changer's written discs into the tray.
class CChangerHost : public platform::CScriptedHost {
 public:
  // Path of the emulated changer. The backup helper fills it in before the run starts, because
  // PromptDisc needs it to load the tray.
  std::string changer;
  // Disc names in the order they were written, so disc "0002" is at index 1. The list stays empty
  // while the backup runs, which leaves the tray alone at the backup's own prompts.
  std::vector<std::string> discs;
  // The label of each prompt, whatever its kind, in the order asked. The backup helper clears it
  // after its own checks, so that a restore's prompts are compared from an empty list.
  std::vector<std::string> labels;
  std::vector<std::string> workFiles;  // that must exist while the backup asks for a disc
  bool workFilesThere = true;
  platform::MessageAnswer PromptDisc(const platform::DiscPrompt& prompt) override {
    labels.push_back(prompt.label);
    // The flag latches: one work file missing at one prompt keeps it false for the rest of the
    // run.
    for (const auto& f : workFiles) workFilesThere = workFilesThere && std::filesystem::exists(f);
    // atoi reads leading digits, so a restore's "0002" gives 2 and loads discs[1]. A backup's
    // "Untitle.NPF - 0002" starts with a letter, gives 0 and fails the range test below.
    const std::size_t n = static_cast<std::size_t>(std::atoi(prompt.label.c_str()));
    if (prompt.kind == platform::DiscPrompt::kInsertDisc && n >= 1 && n <= discs.size())
      vrec::WriteTray(changer, {discs[n - 1], false});
    // The base class answers after the tray has been changed, so the run finds the new disc in
    // place when it goes on.
    return platform::CScriptedHost::PromptDisc(prompt);
  }
};

struct DiscCase {
  Model model;
  uint32_t level;
};

class ImageDiscTest : public EmulatedRecorderTest {
 protected:
  // Discs that do not open or are still empty are left out. The order of ListDiscs is kept, and
  // the callers rely on it: index 0 has to be disc 1 and index 2 the last one.
  std::vector<std::string> WrittenDiscs() const {
    std::vector<std::string> out;
    for (const std::string& name : vrec::ListDiscs(m_changer)) {
      std::string error;
      auto disc = vrec::CDisc::Open(m_changer + "/" + name, error);
      if (disc && disc->Status() != vrec::DiscStatus::kEmpty) out.push_back(name);
    }
    return out;
  }

  // The source volume imaged onto three small discs of the recorder.
  void BackUpOntoThreeDiscs(const Model& model, uint32_t level, CChangerHost& host, tavo32::ImageRunOutcome& backup) {
    // A fatal assertion leaves just the function it stands in. The helpers are therefore wrapped
    // here, and this helper is wrapped by its callers, so that a recorder that did not start ends
    // the test.
    ASSERT_NO_FATAL_FAILURE(StartRecorder(model, true));
    ASSERT_NO_FATAL_FAILURE(FindRecorder());
    // The 4000000 bytes of the big file do not compress, so the image still needs three discs at
    // level 4 and one expected disc count serves both levels.
    m_source = MakeSourceVolume(m_env, 300, 4000000);
    MapDrive('S', m_source);
    host.changer = m_changer;
    const std::string partition = platform::CSettings::Instance().ProgramDirectory() + "/Partition";
    host.workFiles = {partition + "/@QOR~ATA.dat", partition + "/@QOR~DIR.dat", partition + "/@QOR~FAT.dat"};
    tavo32::ImageBackupRequest b;
    b.sourceDrive = kSourceDrive;
    b.compression = level;
    b.toDisc = true;
    b.imagePath = "Untitle.NPF";
    b.recorder = m_drive;
    b.mediaName = "IMAGE";
    ASSERT_EQ(tavo32::CheckImageBackup(b, host), 0u);
    ASSERT_EQ(tavo32::RunImageBackup(b, host, &backup), 0u) << backup.message;
    EXPECT_EQ(backup.discs, 3);
    // Two prompts for three discs: the backup starts with the disc it has and asks from the second
    // one on.
    EXPECT_EQ(host.labels, (std::vector<std::string>{"Untitle.NPF - 0002", "Untitle.NPF - 0003"}));
    EXPECT_TRUE(host.workFilesThere) << "the work files in the program folder's Partition while the discs are written";
    EXPECT_TRUE(std::filesystem::is_empty(partition)) << "and removed at the end";
    // The work files are gone by now. With the list emptied, the host no longer looks for them at
    // the restore's prompts.
    host.workFiles.clear();
    host.discs = WrittenDiscs();
    ASSERT_EQ(host.discs.size(), 3u);
    host.labels.clear();
  }

  // The restore from the discs, started with the last one in the tray.
  uint32_t RestoreFromDiscs(CChangerHost& host, tavo32::ImageRunOutcome& restore) {
    // With disc 3 in the tray the restore cannot simply read on from what it finds. It has to ask
    // for "0001" first, and the round trip checks exactly that order of prompts.
    vrec::WriteTray(m_changer, {host.discs[2], false});
    // The source is FAT16 with four sectors to a cluster, this target FAT32 with one, so the
    // restore from discs also has to lay out directories and chains anew.
    m_target = MakeVolume(m_env, "target.img", 32, 40000, 1, "7B7B0003");
    MapDrive('T', m_target);
    tavo32::ImageRestoreRequest r;
    r.imagePath = "R:\\Untitle.NPF";
    r.targetDrive = kTargetDrive;
    host.QueueAnswer(platform::MessageAnswer::kOk);   // the first disc's prompt
    host.QueueAnswer(platform::MessageAnswer::kYes);  // all data will be lost
    // A refusal by the check is returned as the result, and the run is not started. The answers
    // queued above must be in place before this call, since prompts may come from either step.
    if (uint32_t rc = tavo32::CheckImage(r, host)) return rc;
    return tavo32::RunImageRestore(r, host, &restore);
  }

  std::string m_source, m_target;
};

// The parameter is added here and not in ImageDiscTest, so that plain TEST_F tests can share the
// same recorder helpers.
class ImageDiscRoundTrip : public ImageDiscTest, public ::testing::WithParamInterface<DiscCase> {};

TEST_P(ImageDiscRoundTrip, ImageSpansThreeDiscsAndRestoresFromThem) {
  FAT_FIXTURE_NEEDS("mkfs.fat", "mcopy", "mdir", "fsck.fat");
  const DiscCase p = GetParam();
  CChangerHost host;
  tavo32::ImageRunOutcome backup, restore;
  ASSERT_NO_FATAL_FAILURE(BackUpOntoThreeDiscs(p.model, p.level, host, backup));
  ASSERT_EQ(RestoreFromDiscs(host, restore), 0u) << restore.message;
  EXPECT_EQ(host.labels, (std::vector<std::string>{"0001", "0002", "0003"}));
  EXPECT_EQ(restore.files, backup.files);
  ExpectSameVolume(m_env, m_source, m_target);
}

// Every disc carries the directories; the restore reads them from the disc
// in hand, so a later disc whose directories differ from disc 1's is not
// taken for it.
TEST_F(ImageDiscTest, ALaterDiscWithOtherDirectoriesIsNotTaken) {
  FAT_FIXTURE_NEEDS("mkfs.fat", "mcopy", "mdir", "fsck.fat");
  CChangerHost host;
  tavo32::ImageRunOutcome backup, restore;
  ASSERT_NO_FATAL_FAILURE(BackUpOntoThreeDiscs(kFormat1, 1, host, backup));
  // The volume label entry that starts the root region, renamed on disc 2.
  const std::string label = std::string("FIXTURE    ") + '\x08';
  std::string error;
  auto disc = vrec::CDisc::Open(m_changer + "/" + host.discs[1], error);
  ASSERT_TRUE(disc) << error;
  // Counts the changed labels. The assertion after the loop keeps the test from passing on a disc
  // where nothing was found to change.
  int patched = 0;
  std::vector<uint8_t> block(2048);
  for (int32_t lba = 0; lba <= disc->LastDataBlock(); ++lba) {
    // A block that cannot be read is passed over, since the scan covers the whole range of
    // addresses and looks just for the label's text.
    if (!disc->ReadBlocks(lba, 1, block.data())) continue;
    const std::string text(block.begin(), block.end());
    for (std::size_t at = text.find(label); at != std::string::npos; at = text.find(label, at + 1)) {
      // Index 6 is the E of FIXTURE, which becomes FIXTURX. The search text was copied from the
      // block before the change, so the loop goes on over unchanged bytes and patches each further
      // match in the block.
      block[at + 6] = 'X';
      ASSERT_TRUE(disc->WriteBlocks(lba, 1, block.data()));
      ++patched;
    }
  }
  // The change has to be written out and the disc closed before the restore opens the same disc
  // through the tray.
  ASSERT_TRUE(disc->Flush());
  disc.reset();
  ASSERT_GT(patched, 0);
  EXPECT_EQ(RestoreFromDiscs(host, restore), 10u) << restore.message;
  // The host puts the same patched disc back at each request, so a second "0002" shows that the
  // disc was turned down and asked for anew, and not that the run ended at the first difference.
  EXPECT_GT(std::count(host.labels.begin(), host.labels.end(), "0002"), 1) << "disc 2 asked for again";
}

INSTANTIATE_TEST_SUITE_P(FormatsAndLevels, ImageDiscRoundTrip,
                         ::testing::Values(DiscCase{kFormat1, 1}, DiscCase{kFormat1, 4}, DiscCase{kFormat2, 1},
                                           DiscCase{kFormat2, 4}));

// ---- boot data on whole-disk images ----

std::vector<uint8_t> WholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ImageBootDataTest : public ::testing::Test {
 protected:
  void SetUp() override { FAT_FIXTURE_NEEDS("mkfs.fat", "mcopy", "mdir", "fsck.fat", "sfdisk"); }

  // A disk of `mib` MiB with one partition at `start` holding `volume`.
  std::string Disk(const std::string& name, int mib, int start, int sectors, const char* type, bool bootable,
                   const std::string& volume) {
    const std::string disk = env.Path(name);
    // The doubled backslashes leave a backslash and an n in the shell command. printf turns them
    // into the line ends that sfdisk reads.
    const std::string table = "label: dos\\nstart=" + std::to_string(start) + ", size=" + std::to_string(sectors) +
                              ", type=" + type + (bootable ? ", bootable" : "") + "\\n";
    std::string out;
    // The order matters: the file gets its size, then its partition table, then the volume at the
    // partition's start. With start 2048 the volume begins at byte 1048576; notrunc keeps the rest
    // of the disk behind it.
    EXPECT_EQ(RunTool("truncate -s " + std::to_string(mib) + "M " + Quote(disk) + " && printf '" + table + "' | " +
                          Sbin("sfdisk") + " -q " + Quote(disk) + " && dd if=" + Quote(volume) + " of=" + Quote(disk) +
                          " bs=512 seek=" + std::to_string(start) + " conv=notrunc status=none",
                      &out),
              0)
        << out;
    return disk;
  }

  static std::vector<uint8_t> Pattern(std::size_t n, unsigned k) {
    std::vector<uint8_t> b(n);
    // Multiplier 7 gives 5, 12, 19 and 13 gives 5, 18, 31, so boot code and master boot code
    // cannot be mistaken for each other.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * k + 5);
    return b;
  }

  platform::CTestEnvironment env;
  platform::CScriptedHost host;
};

TEST_F(ImageBootDataTest, BootDataGoesBackAndNothingElseOfTheDiskChanges) {
  struct Case {
    const char* name;
    bool sourceBootable;
    bool sourcePartitionFound;
    int targetBits;
    uint32_t code;
    bool writesMasterCode, writesBootCode;
  };
  const Case cases[] = {
      {"FAT16 onto FAT16: master code, indicator and boot code", true, true, 16, 0, true, true},
      {"FAT16 00h onto FAT32: no FAT16 boot code", false, true, 32, 0, true, false},
      {"bootable FAT16 onto FAT32 refused", true, true, 32, 11, false, false},
      {"BootIndicator FFh: no physical sector written", true, false, 16, 0, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string tag = std::to_string(&k - cases);
    // The source volume with recognisable boot code, in a disk whose master boot code is recognisable too.
    const std::string source = MakeVolume(env, "src" + tag + ".img", 16, 20000, 4, "5A5A00B" + tag);
    Mtools(source, "mcopy", Quote(env.WriteFile("b/" + tag, Bytes(7000, 3, true))) + " ::/DATA.TXT");
    // Bytes 62 to 509 are the boot code of a FAT16 boot sector; the signature at 510 stays. This
    // must come before Disk copies the volume, so that the volume file and the partition hold the
    // same code.
    PatchBytes(source, 62, Pattern(448, 7));
    const std::string sourceDisk = Disk("d1-" + tag + ".img", 40, 2048, 40000, "6", k.sourceBootable, source);
    PatchBytes(sourceDisk, 0, Pattern(446, 13));
    const std::string target =
        k.targetBits == 16 ? MakeVolume(env, "t" + tag + ".img", 16, 20000, 8, "7B7B00B" + tag)
                           : MakeVolume(env, "t" + tag + ".img", 32, 40000, 1, "7B7B00B" + tag);
    const std::string targetDisk =
        Disk("d2-" + tag + ".img", 64, 4096, k.targetBits == 16 ? 40000 : 80000, k.targetBits == 16 ? "6" : "c", false,
             target);
    auto& s = platform::CSettings::Instance();
    // The drive letters lead to the volume files, not to the partitions inside the disk files. The
    // restored files therefore go to the target volume's file, and what changes in the target
    // disk's file is boot data alone.
    s.Set("Drives", "S", source);
    s.Set("Drives", "T", target);
    // Without the source's disk the image carries no partition information.
    s.Set("Disks", "80", k.sourcePartitionFound ? sourceDisk : targetDisk);
    // The previous case left the target disk here. The backup is to see one disk.
    s.Remove("Disks", "81");
    ASSERT_TRUE(s.Save());
    const std::string image = env.Path("Boot" + tag + ".NPF");
    tavo32::ImageBackupRequest b;
    b.sourceDrive = kSourceDrive;
    b.compression = 3;
    b.imagePath = image;
    ASSERT_EQ(tavo32::RunImageBackup(b, host), 0u);
    s.Set("Disks", "80", sourceDisk);
    s.Set("Disks", "81", targetDisk);
    ASSERT_TRUE(s.Save());
    const std::vector<uint8_t> before = WholeFile(targetDisk);
    const std::vector<uint8_t> sourceBytes = WholeFile(sourceDisk);
    tavo32::ImageRestoreRequest r;
    r.imagePath = image;
    r.targetDrive = kTargetDrive;
    host.QueueAnswer(platform::MessageAnswer::kYes);
    uint32_t rc = tavo32::CheckImage(r, host);
    if (rc == 0) rc = tavo32::RunImageRestore(r, host);
    EXPECT_EQ(rc, k.code);
    std::vector<uint8_t> after = WholeFile(targetDisk);
    ASSERT_EQ(after.size(), before.size());
    // The expected disk starts as the old one and takes just the pieces the case names, so a stray
    // write anywhere on the disk fails the comparison.
    std::vector<uint8_t> expected = before;
    if (k.writesMasterCode) {
      // The first 446 bytes are the master boot code. Byte 446 is the first partition's boot
      // indicator; the rest of the partition table must stay the target's own.
      std::copy_n(sourceBytes.begin(), 446, expected.begin());
      expected[446] = k.sourceBootable ? 0x80 : 0x00;
    }
    // Source and target partitions start at different sectors: the code is taken from byte 1048638
    // and expected at byte 2097214.
    if (k.writesBootCode) std::copy_n(sourceBytes.begin() + 2048 * 512 + 62, 448, expected.begin() + 4096 * 512 + 62);
    EXPECT_TRUE(after == expected) << "the disk holds other bytes than the boot data written";
    if (k.code == 0) ExpectSameVolume(env, source, target);
  }
}

}  // namespace
