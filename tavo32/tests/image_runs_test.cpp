// The drive image runs on volumes made by mkfs.fat and filled by mcopy:
// round trips through an image file at every compression level onto
// volumes of another cluster size and of another FAT type, checked with
// fsck.fat, mdir and mcopy; the edge cases of the backup and the restore;
// images whose records lie; and the boot data on whole-disk images made by
// sfdisk.
#include "image_runs_fixture.h"
#include "platform/byte_order.h"
#include "platform/host.h"
#include "tavo32/drive_image.h"
#include "tavo32/fat_volume.h"
#include "tavo32/image_runs.h"
#include "platform/block_device.h"
#include "platform/volume_access.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

using namespace imagefixture;

std::string ReadText(const std::string& path) {
  // A file that cannot be opened gives an empty string, so a check for text in a missing report
  // fails and shows an empty report.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The entry named `name8` (8 characters) of a directory (0: the root).
tavo32::DirEntry FindEntry(platform::CVolumeAccess& v, const tavo32::FatLayout& l, uint32_t cluster,
                           const std::string& name8) {
  tavo32::CClusterSet visited(l);
  // Cluster 0 stands for the root. A FAT16 root is a fixed region and stays 0, while a FAT32 root
  // is an ordinary chain that begins at the layout's root cluster.
  tavo32::CDirectoryReader reader(v, l, cluster == 0 ? (l.fatType == tavo32::kFat16 ? 0 : l.rootCluster) : cluster,
                                  visited);
  tavo32::DirEntry e;
  bool done = false;
  // The walk stops at a read error, at the end of the chain or at the end mark. Names are compared
  // as stored, padded with blanks to eight characters and without the extension, so callers pass
  // "DIR     ".
  while (reader.Next(e, done) == 0 && !done && !e.IsEnd())
    if (!e.IsDeleted() && !e.IsLongName() && e.Name8() == name8) return e;
  // The failure is not fatal: the caller goes on with a default entry, and its own checks add to
  // the report.
  ADD_FAILURE() << "no entry " << name8;
  return {};
}

class ImageRunTest : public ::testing::Test {
 protected:
  void SetUp() override { FAT_FIXTURE_NEEDS("mkfs.fat", "mcopy", "mdir", "fsck.fat"); }

  uint32_t Backup(const std::string& image, uint32_t level, tavo32::ImageRunOutcome* o = nullptr) {
    tavo32::ImageBackupRequest r;
    r.sourceDrive = kSourceDrive;
    r.compression = level;
    r.imagePath = image;
    // A refusal by the check comes back as the result, without the run. The outcome is then left
    // as the caller passed it.
    if (uint32_t rc = tavo32::CheckImageBackup(r, host)) return rc;
    return tavo32::RunImageBackup(r, host, o);
  }

  uint32_t Restore(const std::string& image, tavo32::ImageRunOutcome* o = nullptr) {
    tavo32::ImageRestoreRequest r;
    r.imagePath = image;
    r.targetDrive = kTargetDrive;
    // Stands for the user's consent to losing the target's data. It has to be queued before the
    // calls below, which ask for it.
    host.QueueAnswer(platform::MessageAnswer::kYes);
    if (uint32_t rc = tavo32::CheckImage(r, host)) return rc;
    return tavo32::RunImageRestore(r, host, o);
  }

  std::string Target(int fatBits, int kib, int clusterSectors, const std::string& extra = {}) {
    // The counter gives each target a file of its own, so no case starts from what an earlier
    // restore wrote. `extra` is for options of the volume's making, such as "-r 16".
    const std::string img = MakeVolume(env, "target-" + std::to_string(++targets) + ".img", fatBits, kib,
                                       clusterSectors, "7B7B0002", extra);
    MapDrive('T', img);
    return img;
  }

  platform::CTestEnvironment env;
  platform::CScriptedHost host;
  int targets = 0;
};

// ---- round trips through a file ----

struct RoundTrip {
  uint32_t level;
  int targetBits, targetKib, targetClusterSectors;
};

class ImageFileRoundTrip : public ImageRunTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(ImageFileRoundTrip, RestoredVolumeEqualsTheSource) {
  const RoundTrip p = GetParam();
  const std::string source = MakeSourceVolume(env, 320, 600000);
  MapDrive('S', source);
  const std::string image = env.Path("Disk.NPF");
  tavo32::ImageRunOutcome backup;
  ASSERT_EQ(Backup(image, p.level, &backup), 0u) << backup.message;
  EXPECT_EQ(backup.message, "Backup completed successfully.");
  // The tree adds an empty file, a one-byte file and the big file to the 320 small ones, hence a
  // lower bound.
  EXPECT_GE(backup.files, 320u);
  // Level 1 stores the bytes as they are, so both totals agree. At the other levels the test asks
  // just that the totals differ, which shows that compression took place.
  if (p.level == 1) {
    EXPECT_EQ(backup.storedBytes, backup.fileBytes);
  } else {
    EXPECT_NE(backup.storedBytes, backup.fileBytes);
  }
  const std::string target = Target(p.targetBits, p.targetKib, p.targetClusterSectors);
  tavo32::ImageRunOutcome restore;
  ASSERT_EQ(Restore(image, &restore), 0u) << restore.message;
  EXPECT_EQ(restore.files, backup.files);
  EXPECT_EQ(restore.fileBytes, backup.fileBytes);
  ExpectSameVolume(env, source, target);
}

// The source is always FAT16 with four sectors to a cluster. The targets have smaller and larger
// clusters and both FAT types, so no row can pass by copying cluster numbers straight across.
INSTANTIATE_TEST_SUITE_P(LevelsAndTargets, ImageFileRoundTrip,
                         ::testing::Values(RoundTrip{1, 16, 30000, 8}, RoundTrip{3, 16, 20000, 1},
                                           RoundTrip{4, 16, 40000, 16}, RoundTrip{1, 32, 40000, 1},
                                           RoundTrip{3, 32, 70000, 2}, RoundTrip{4, 32, 40000, 1}));

// ---- the backup's edge cases ----

TEST_F(ImageRunTest, EmptyVolumeGivesRecordsAtOffsetZeroAndOneTotalLine) {
  MapDrive('S', MakeVolume(env, "empty.img", 16, 20000, 4, "5A5A0003"));
  const std::string image = env.Path("Empty.NPF");
  tavo32::ImageRunOutcome o;
  ASSERT_EQ(Backup(image, 3, &o), 0u);
  // The image is read back with the program's own reader, as the restored volume of so small a
  // case would not show where the records lie.
  tavo32::CImageFileMedia media;
  ASSERT_EQ(media.Open(image), 0u);
  tavo32::ImageContents c;
  ASSERT_EQ(tavo32::ReadImage(media, c), 0u);
  // With no file data stored, nothing comes before the start record.
  EXPECT_EQ(c.end.setOffset, 0u);
  EXPECT_TRUE(c.files.empty());
  const std::string report = ReadText(o.reportPath);
  EXPECT_NE(report.find("Processed File Count: 0"), std::string::npos) << report;
  EXPECT_NE(report.find("Total Bytes Backup: 0"), std::string::npos) << report;
  // The level asks for compression, yet with no bytes processed the second total is left out.
  EXPECT_EQ(report.find("After Compression"), std::string::npos) << report;
}

TEST_F(ImageRunTest, BackupEdgeCases) {
  struct Case {
    const char* name;
    uint32_t level;
    std::string extraFile;   // a file put onto the volume beside the tree
    bool breakRootChain;     // a subdirectory's FAT entry made free
    uint32_t code;
    // Text the report must hold, and text it must not; a null in the second leaves that check out.
    const char* reportHas;
    const char* reportLacks;
  };
  const Case cases[] = {
      {"no compression: one total line", 1, "", false, 0, "Total Bytes Backup:", "After Compression"},
      {"work files left out and reported", 3, "@QOR~FAT.DAT", false, 0, "Skipped File: \\@QOR~FAT.DAT", nullptr},
      {"FAT error in the checking pass", 3, "", true, 29, "Operation:", "Total Bytes"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string img = MakeVolume(env, std::string("edge-") + std::to_string(k.level) + k.extraFile + ".img", 16,
                                       20000, 4, "5A5A0004");
    // SUB spans two clusters (70 entries, 64 to a cluster).
    const std::string sub = env.MakeFolder("sub");
    // 68 files plus the two dot entries make 70. A cluster of 2048 bytes holds 64 entries of 32
    // bytes, so the directory needs a second cluster and its chain has to be followed.
    for (int i = 0; i < 68; ++i) env.WriteFile("sub/F" + std::to_string(i) + ".TXT", Bytes(100, i, true));
    Mtools(img, "mcopy", "-s " + Quote(sub) + " ::/SUB");
    if (!k.extraFile.empty()) Mtools(img, "mcopy", Quote(env.WriteFile("x/w", "work")) + " ::/" + k.extraFile);
    if (k.breakRootChain) {
      // The subdirectory's cluster (the first data cluster) marked free.
      platform::CVolumeAccess v(0);
      v.OpenPath(img);
      tavo32::FatLayout l;
      ASSERT_EQ(tavo32::ReadLayout(v, l), 0u);
      // A FAT16 entry takes two bytes, so cluster 2 is at byte 4 of the FAT. SUB was copied first
      // onto an empty volume and begins there; zero marks a cluster as free, which no chain may
      // run through.
      PatchBytes(img, l.fatStart + 2 * 2, {0, 0});
    }
    MapDrive('S', img);
    const std::string image = env.Path(std::string("edge-") + k.name + ".NPF");
    tavo32::ImageRunOutcome o;
    EXPECT_EQ(Backup(image, k.level, &o), k.code);
    // The report is read in the failing case too: a run that stops in the checking pass still
    // leaves one.
    const std::string report = ReadText(o.reportPath);
    EXPECT_NE(report.find(k.reportHas), std::string::npos) << report;
    if (k.reportLacks) EXPECT_EQ(report.find(k.reportLacks), std::string::npos) << report;
    EXPECT_EQ(std::filesystem::exists(image), k.code == 0) << "no image beyond the checking pass";
    // Checked for each outcome, since neither a finished nor a failed run may leave its partial
    // file behind.
    EXPECT_FALSE(std::filesystem::exists(image + ".part"));
    if (!k.extraFile.empty()) {
      // Leaving out a work file is not an error: the code stays 0, and the count, the message and
      // the report carry the news.
      EXPECT_EQ(o.leftOut, 1u);
      EXPECT_EQ(o.message, "Backup completed with skipped file(s).");
      EXPECT_NE(report.find("Completed with skipped file(s)."), std::string::npos) << report;
    }
  }
}

// Notes, at each cancel check of the run, which of the work files exist,
// and cancels at check `cancelAt` (never when negative).
class CWorkFileWatcher : public platform::CScriptedHost {
 public:
  std::vector<std::string> paths;
  long cancelAt = -1;
  long checks = 0;
  // Latches once all the paths exist at the same check; seeing each of them at different times is
  // not enough.
  bool sawAll = false;
  std::unique_ptr<platform::CProgressWindow> OpenProgress(std::string_view) override {
    struct Window : platform::CProgressWindow {
      // The results are kept in the host and not in the window, as the run owns the window and the
      // test reads them after it is gone.
      CWorkFileWatcher& w;
      explicit Window(CWorkFileWatcher& watcher) : w(watcher) {}
      void SetLine(int, std::string_view) override {}
      void SetBar(uint64_t, uint64_t) override {}
      bool IsCancelled() override {
        bool all = true;
        for (const auto& p : w.paths) all = all && std::filesystem::exists(p);
        w.sawAll = w.sawAll || all;
        // Checks are counted only when a cancel is planned. With cancelAt 40, the first 39 checks
        // return false, and the 40th and all later ones return true, so a run that asks again
        // stays cancelled.
        return w.cancelAt >= 0 && ++w.checks >= w.cancelAt;
      }
    };
    return std::make_unique<Window>(*this);
  }
};

TEST_F(ImageRunTest, WorkFilesLieBesideTheImageAndGoOnEveryWayOut) {
  struct Case {
    const char* name;
    long cancelAt;
    bool breakChain;
    bool holdTable;  // another run holds the file table's work file
    uint32_t code;
    // Set in the last case alone: the file then exists without a lock, and the run must refuse it
    // just as it refuses one that is held.
    bool userFile = false;  // a file of the user's with a work file's name, held by nobody
  };
  const Case cases[] = {
      {"completed", -1, false, false, 0},
      {"cancelled while copying", 40, false, false, 201},
      {"FAT error in the checking pass", -1, true, false, 29},
      {"work file held by another run", -1, false, true, 9},
      {"a file of the user's with the work file's name", -1, false, true, 9, true},
  };
  // Built once and copied for each case, which saves the slow filling and keeps the broken chain
  // of one case out of the next.
  const std::string base = MakeSourceVolume(env, 120, 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string img = env.Path("work-" + std::to_string(&k - cases) + ".img");
    std::filesystem::copy_file(base, img);
    if (k.breakChain) {
      platform::CVolumeAccess v(0);
      v.OpenPath(img);
      tavo32::FatLayout l;
      ASSERT_EQ(tavo32::ReadLayout(v, l), 0u);
      // "Folder One" spans clusters; its first one marked free.
      const uint32_t first = FindEntry(v, l, 0, "FOLDER~1").FirstCluster(l);
      // The entry is two bytes wide on this FAT16 volume. Zero marks the folder's first cluster as
      // free although the directory entry still points to it.
      PatchBytes(img, l.fatStart + 2 * first, {0, 0});
    }
    MapDrive('S', img);
    // A folder for each case, so that a work file left by one cannot be taken for another's.
    const std::string folder = env.MakeFolder(std::string("images-") + std::to_string(&k - cases));
    const std::string image = folder + "/Work.NPF";
    CWorkFileWatcher watcher;
    watcher.cancelAt = k.cancelAt;
    watcher.paths = {folder + "/FileData.dat", folder + "/DirEntry.dat", folder + "/Fat.dat"};
    // Declared outside the branch below so that the lock lasts through the run and the checks,
    // until the end of this case.
    platform::CBlockFile held;
    if (k.holdTable) {
      // WriteFile takes a path below the test folder, hence the relative form. The content is what
      // later shows whether the run wrote to or replaced the file.
      env.WriteFile(std::filesystem::relative(watcher.paths[0], env.Root()).string(), "another run's");
      if (!k.userFile) {
        ASSERT_TRUE(held.Open(watcher.paths[0], true));
        ASSERT_TRUE(held.LockExclusive());
      }
    }
    tavo32::ImageBackupRequest r;
    r.sourceDrive = kSourceDrive;
    r.compression = 3;
    r.imagePath = image;
    tavo32::ImageRunOutcome o;
    // Called directly and not through the Backup helper, which would use the fixture's host and
    // not the watcher.
    EXPECT_EQ(tavo32::RunImageBackup(r, watcher, &o), k.code) << o.message;
    EXPECT_EQ(std::filesystem::exists(image), k.code == 0);
    EXPECT_FALSE(std::filesystem::exists(image + ".part"));
    if (k.code == 0) EXPECT_TRUE(watcher.sawAll) << "the three work files while the run copied";
    if (k.holdTable) {
      // The run may remove what it created itself, but not a file it found there. The next two
      // checks make sure that stopping at the first name leaves nothing under the other two.
      EXPECT_EQ(ReadText(watcher.paths[0]), "another run's") << "the other run's work file untouched";
      EXPECT_FALSE(std::filesystem::exists(watcher.paths[1]));
      EXPECT_FALSE(std::filesystem::exists(watcher.paths[2]));
    } else {
      for (const auto& p : watcher.paths) EXPECT_FALSE(std::filesystem::exists(p)) << p;
    }
  }
}

TEST_F(ImageRunTest, SystemDriveIsAskedAboutAndNoWritesNothing) {
  MapDrive('S', MakeVolume(env, "sys.img", 16, 20000, 4, "5A5A0005"));
  platform::CSettings::Instance().Set("Settings", "WindowsDir", "S:\\WINDOWS");
  const std::string image = env.Path("Sys.NPF");
  host.QueueAnswer(platform::MessageAnswer::kNo);
  tavo32::ImageRunOutcome o;
  // Declining gives the same code as cancelling a run that is already copying.
  EXPECT_EQ(Backup(image, 3, &o), 201u);
  EXPECT_FALSE(std::filesystem::exists(image));
  EXPECT_TRUE(o.reportPath.empty()) << "nothing reported";
  const auto texts = host.Texts();
  // The first text shown must be this warning, so the question comes before anything else the
  // backup might say.
  EXPECT_NE(texts.front().find("You are backing up an active drive!"), std::string::npos);
}

TEST_F(ImageRunTest, ImageOnTheSourceVolumeIsRefused) {
  const std::string img = MakeVolume(env, "src.img", 16, 20000, 4, "5A5A0006");
  MapDrive('S', img);
  // The image path is the very file that drive S: is mapped to. Writing there would destroy the
  // volume being backed up.
  EXPECT_EQ(Backup(img, 3), 9u) << "the volume's own file";
  EXPECT_NE(host.Texts().back().find("cannot be in the source drive"), std::string::npos);
}

// ---- the restore's edge cases ----

TEST_F(ImageRunTest, RestoreRefusalsWriteNothing) {
  const std::string source16 = MakeSourceVolume(env, 20, 0);
  // Both images are made before the cases begin, since S: is mapped to one source after the other
  // and the cases change just the target.
  MapDrive('S', source16);
  const std::string image16 = env.Path("Image16.NPF");
  ASSERT_EQ(Backup(image16, 3), 0u);
  const std::string source32 = MakeVolume(env, "s32.img", 32, 40000, 1, "5A5A0007");
  Mtools(source32, "mcopy", Quote(env.WriteFile("y/b.txt", "b")) + " ::/B.TXT");
  MapDrive('S', source32);
  const std::string image32 = env.Path("Image32.NPF");
  ASSERT_EQ(Backup(image32, 1), 0u);
  struct Case {
    const char* name;
    std::string image;
    int targetBits;
    const char* windowsDir;
    uint32_t code;
    const char* message;
  };
  const Case cases[] = {
      {"no image named", "", 16, nullptr, 9, "Please select a Deviv Evidu backup file."},
      {"onto the drive that holds the image", "T:\\Image16.NPF", 16, nullptr, 9, "contains the source"},
      {"onto the system drive", image16, 16, "T:\\WINDOWS", 9, "active drive"},
      {"FAT32 onto FAT16", image32, 16, nullptr, 11, "Cannot convert from FAT32 to FAT16."},
      {"no such file", env.Path("none.NPF"), 16, nullptr, 9, "Failed to open file."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string target = Target(k.targetBits, k.targetBits == 16 ? 20000 : 40000, 4);
    // Written for each case, so that the system drive of one does not carry over into the next and
    // hide the refusal that is meant.
    platform::CSettings::Instance().Set("Settings", "WindowsDir", k.windowsDir ? k.windowsDir : "");
    const std::string before = ReadText(target);
    EXPECT_EQ(Restore(k.image), k.code);
    EXPECT_NE(host.Texts().back().find(k.message), std::string::npos) << host.Texts().back();
    // The comparison sits inside EXPECT_TRUE so that a failure prints the short message and not
    // two whole volumes.
    EXPECT_TRUE(ReadText(target) == before) << "the target was written";
  }
}

TEST_F(ImageRunTest, RestoreLayoutEdgeCases) {
  // A FAT16 volume with 2048-byte clusters and a folder of 100 entries.
  const std::string source = MakeVolume(env, "s.img", 16, 20000, 4, "5A5A0008");
  const std::string folder = env.MakeFolder("hundred");
  // F0 alone has content, one byte. The others are empty, so one folder shows both a file with a
  // cluster and files without.
  for (int i = 0; i < 98; ++i) env.WriteFile("hundred/F" + std::to_string(i) + ".TXT", i == 0 ? "1" : "");
  Mtools(source, "mcopy", "-s " + Quote(folder) + " ::/DIR");
  MapDrive('S', source);
  const std::string image = env.Path("Layout.NPF");
  ASSERT_EQ(Backup(image, 1), 0u);
  struct Case {
    const char* name;
    int bits, kib, clusterSectors;
    // FAT data clusters are numbered from 2. On FAT16 the folder gets that first one; on the FAT32
    // target the root takes it and the folder moves to 3.
    uint32_t dirCluster;  // the folder's first cluster on the target
    uint32_t dirClusters;
  };
  // The folder has 98 files and two dot entries. At 128 entries to a cluster that fits into one;
  // at 16 entries to a 512-byte cluster, 100 / 16 rounds up to 7.
  const Case cases[] = {
      {"128 entries per 4096-byte target cluster: one cluster", 16, 30000, 8, 2, 1},
      {"FAT32 target whose root is cluster 2: first cluster 3", 32, 40000, 1, 3, 7},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string target = Target(k.bits, k.kib, k.clusterSectors);
    ASSERT_EQ(Restore(image), 0u);
    ExpectSameVolume(env, source, target);
    platform::CVolumeAccess v(kTargetDrive);
    v.Open();
    tavo32::FatLayout l;
    ASSERT_EQ(tavo32::ReadLayout(v, l), 0u);
    const tavo32::DirEntry dir = FindEntry(v, l, 0, "DIR     ");
    EXPECT_EQ(dir.FirstCluster(l), k.dirCluster);
    uint32_t next = 0;
    ASSERT_EQ(tavo32::ReadFatEntry(v, l, k.dirCluster, next), 0u);
    // Checks whether the first cluster ends the chain: it must for one cluster and must not for
    // seven. The full length is left to fsck.fat in ExpectSameVolume.
    EXPECT_EQ(tavo32::IsEndOfChain(l, next), k.dirClusters == 1);
    // The one-byte file takes one cluster with the end mark; empty files none.
    const tavo32::DirEntry one = FindEntry(v, l, k.dirCluster, "F0      ");
    ASSERT_EQ(tavo32::ReadFatEntry(v, l, one.FirstCluster(l), next), 0u);
    EXPECT_TRUE(tavo32::IsEndOfChain(l, next));
    // An empty file owns no cluster, so its entry must hold 0 and not a cluster with an end mark.
    EXPECT_EQ(FindEntry(v, l, k.dirCluster, "F1      ").FirstCluster(l), 0u);
  }
}

TEST_F(ImageRunTest, EveryFatCopyAndTheInformationSectorAreRight) {
  const std::string source = MakeSourceVolume(env, 40, 0);
  MapDrive('S', source);
  const std::string image = env.Path("Fats.NPF");
  ASSERT_EQ(Backup(image, 3), 0u);
  // A target full of other files first: its old FATs and free count are wrong afterwards unless rewritten.
  const std::string target = Target(32, 40000, 1);
  // 3000000 bytes fill 5860 clusters of 512 bytes, far more than the restored tree's small files
  // leave in the same places. Entries that are not rewritten would show up as lost clusters.
  Mtools(target, "mcopy", Quote(env.WriteFile("old/big", Bytes(3000000, 5, false))) + " ::/OLD.BIN");
  ASSERT_EQ(Restore(image), 0u);
  std::string fsck;
  EXPECT_TRUE(FsckClean(target, &fsck)) << fsck;
  platform::CVolumeAccess v(kTargetDrive);
  v.Open();
  tavo32::FatLayout l;
  ASSERT_EQ(tavo32::ReadLayout(v, l), 0u);
  // The second FAT follows the first directly. Reads normally use one copy, so a stale second copy
  // would go unnoticed without this.
  EXPECT_EQ(ReadBytes(target, l.fatStart, l.fatBytes), ReadBytes(target, l.fatStart + l.fatBytes, l.fatBytes));
  uint32_t freeClusters = 0;
  // Data clusters are numbered from 2, so the last one is clusterCount + 1. The free ones are
  // counted from the FAT itself, independent of the stored count.
  for (uint32_t n = 2; n < l.clusterCount + 2; ++n) {
    uint32_t value = 0;
    ASSERT_EQ(tavo32::ReadFatEntry(v, l, n, value), 0u);
    freeClusters += value == 0;
  }
  // On FAT32 the information sector is sector 1 of the volume. Offset 488 holds the free cluster
  // count and 492 the hint where to look for the next free one.
  const auto info = ReadBytes(target, 512, 512);
  EXPECT_EQ(platform::GetLe32(info.data() + 488), freeClusters);
  EXPECT_NE(platform::GetLe32(info.data() + 492), 0u);
}

TEST_F(ImageRunTest, ImageLargerThanTheTargetIsRefusedWithNothingWritten) {
  // 5000 one-byte files need 5000 clusters; the target has about 4150.
  const std::string source = MakeVolume(env, "many.img", 16, 20000, 1, "5A5A0009");
  const std::string folder = env.MakeFolder("many");
  // A one-byte file takes a whole cluster whatever its size, so the image is small in bytes and
  // too large in clusters. A check that compares byte totals alone would let it through.
  for (int i = 0; i < 5000; ++i) env.WriteFile("many/F" + std::to_string(i) + ".TXT", "z");
  Mtools(source, "mcopy", "-s " + Quote(folder) + " ::/MANY");
  MapDrive('S', source);
  const std::string image = env.Path("Many.NPF");
  ASSERT_EQ(Backup(image, 1), 0u);
  const std::string target = Target(16, 8400, 4);
  const std::string before = ReadText(target);
  tavo32::ImageRunOutcome o;
  EXPECT_EQ(Restore(image, &o), 2u);
  EXPECT_NE(o.message.find("Insufficient disk space in the target drive."), std::string::npos) << o.message;
  EXPECT_TRUE(ReadText(target) == before);
  // A FAT16 target whose root region holds fewer entries than the image's root.
  const std::string small = MakeVolume(env, "root.img", 16, 20000, 4, "5A5A000A");
  // 100 entries in the root; mkfs.fat rounds the 16 asked for up to a cluster's 64.
  for (int i = 0; i < 100; ++i) env.WriteFile("r/R" + std::to_string(i) + ".TXT", "r");
  // The star stands outside the quotes so that the shell expands it. The files then land in the
  // root itself and not in a folder.
  Mtools(small, "mcopy", "-s " + Quote(env.Path("r")) + "/* ::");
  MapDrive('S', small);
  ASSERT_EQ(Backup(image, 1), 0u);
  // The source's root holds 100 files and this one has room for 64 entries. A FAT16 root cannot
  // grow, so free data clusters are of no help.
  const std::string narrow = Target(16, 20000, 4, "-r 16");
  const std::string narrowBefore = ReadText(narrow);
  EXPECT_EQ(Restore(image), 2u);
  EXPECT_TRUE(ReadText(narrow) == narrowBefore);
}

// ---- images whose records lie ----

TEST_F(ImageRunTest, LyingImagesEndWithCode10AndTheTargetUntouched) {
  const std::string source = MakeSourceVolume(env, 120, 0);
  MapDrive('S', source);
  const std::string good = env.Path("Good.NPF");
  // Level 1 keeps the stored file bytes plain; the damage below goes into the records and not into
  // compressed data.
  ASSERT_EQ(Backup(good, 1), 0u);
  tavo32::CImageFileMedia m;
  ASSERT_EQ(m.Open(good), 0u);
  tavo32::ImageContents c;
  ASSERT_EQ(tavo32::ReadImage(m, c), 0u);
  // The offsets build on each other: the start record of 70 bytes and its description, the volume
  // record of 107 bytes with the boot data, the file table, the directory area, the FAT area. A
  // change of one length moves everything after it.
  const uint64_t dimg = c.end.setOffset + 70 + c.start.descriptionLength;
  const uint64_t table = dimg + 107 + c.volume.mbrStoredBytes + c.volume.bootCodeBytes;
  const uint64_t dirs = table + c.volume.fileTableBytes;
  const uint64_t fats = dirs + c.volume.dirAreaBytes;
  const uint64_t size = std::filesystem::file_size(good);
  // The first subdirectory entry and the first file entry of the root.
  uint64_t subEntry = 0, fileEntry = 0;
  for (uint64_t at = 0; at < c.volume.rootBytes; at += 32) {
    const uint8_t* e = &c.dirArea[at];
    // Passes over free and deleted entries, long name parts and the volume label, which have no
    // cluster or size worth damaging.
    if (e[0] == 0 || e[0] == 0xE5 || e[11] == 0x0F || e[11] == 0x08) continue;
    if ((e[11] & 0x10) && !subEntry) subEntry = dirs + at;
    if (!(e[11] & 0x10) && !fileEntry) fileEntry = dirs + at;
  }
  // An offset left at 0 would send the patches to the start of the image, and the cases would no
  // longer test what their names say.
  ASSERT_TRUE(subEntry && fileEntry);
  // A directory cluster followed by another, and a file with stored bytes.
  uint32_t linked = 0, stored = 0;
  // Looks for an entry below the end marks, which start at FFF8h, so that the loop case has a real
  // link to bend back.
  for (uint32_t n = 2; n * 2 + 2 <= c.fatArea.size() && !linked; ++n)
    if (platform::GetLe16(&c.fatArea[n * 2]) < 0xFFF8) linked = n;
  while (stored < c.files.size() && c.files[stored].storedSize == 0) ++stored;
  ASSERT_TRUE(linked && stored < c.files.size());
  struct Case {
    const char* name;
    // Receives the path of a fresh copy of the good image and changes one thing in it, so each
    // refusal has a single cause.
    std::function<void(const std::string&)> damage;
  };
  // The numbers are chosen to be impossible here. The size 10 27 00 00 is 10000, while the tree's
  // small files end at 6000 bytes. The loop case makes a cluster name itself as its successor. The
  // file count FFFFh is 65535 for an image of about 120 files. Offsets 26 and 28 of a directory
  // entry are its first cluster and its size.
  const Case cases[] = {
      {"a subdirectory outside the directory area", [&](const std::string& p) { PatchBytes(p, subEntry + 26, {0xFF, 0x7F}); }},
      {"a directory chain that loops", [&](const std::string& p) { PatchBytes(p, fats + 2 * linked, {uint8_t(linked), uint8_t(linked >> 8)}); }},
      {"ordinals out of walk order", [&](const std::string& p) { PatchBytes(p, fileEntry + 26, {0xFF, 0xFF}); }},
      {"a file's size that differs from its record",
       [&](const std::string& p) { PatchBytes(p, fileEntry + 28, {0x10, 0x27, 0, 0}); }},
      {"stored bytes outside the data area",
       [&](const std::string& p) { PatchBytes(p, table + 32 * stored + 28, {0, 0, 0, 0x7F}); }},
      {"a file table that points past the file", [&](const std::string& p) { PatchBytes(p, dimg + 58, {0, 0, 0, 0x10}); }},
      {"a boot indicator of no kind", [&](const std::string& p) { PatchBytes(p, dimg + 66, {0x42}); }},
      {"a truncated image", [&](const std::string& p) { std::filesystem::resize_file(p, size - 20); }},
      {"a file count that lies", [&](const std::string& p) { PatchBytes(p, dimg + 50, {0xFF, 0xFF, 0, 0}); }},
  };
  // One target serves all the cases, as none of them may write to it. The bytes are read once
  // before the loop, so a write in one case also fails the cases after it.
  const std::string target = Target(16, 20000, 4);
  const std::string before = ReadText(target);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string bad = env.Path(std::string("bad-") + std::to_string(&k - cases) + ".NPF");
    std::filesystem::copy_file(good, bad, std::filesystem::copy_options::overwrite_existing);
    k.damage(bad);
    tavo32::ImageRunOutcome o;
    // The same code is expected whichever record is wrong, and the message shown to the user must
    // match it.
    EXPECT_EQ(Restore(bad, &o), 10u) << o.message;
    EXPECT_NE(host.Texts().back().find("Invalid Deviv Evidu backup file."), std::string::npos) << host.Texts().back();
    EXPECT_TRUE(ReadText(target) == before) << "the target was written";
  }
}

}  // namespace
