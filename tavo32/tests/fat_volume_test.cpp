// The FAT volume reader on volumes made by mkfs.fat and filled by mtools:
// the layout against what fsck.fat and minfo print, the walk and file reads
// against mcopy, and the faults a damaged volume holds.
#include "fat_fixture.h"
#include "platform/byte_order.h"
#include "tavo32/drive_image_writer.h"
#include "tavo32/fat_volume.h"

#include <gtest/gtest.h>

namespace {

using namespace fatfixture;

// Tests the FAT reader on volumes made by mkfs.fat and filled by mtools. Each test goes the same
// way: make an image, open it, read its layout, and then walk it with CompactVolume or read files
// with ReadFileClusters. Results are compared with what fsck.fat, minfo and mcopy report. The
// fault tests patch single bytes in the image, open it again and expect an error code or a damaged
// mark.
struct LayoutCase {
  const char* name;
  int fatBits, kib, clusterSectors;
  const char* extra;
};

class FatLayoutTest : public ::testing::TestWithParam<LayoutCase> {
 protected:
  platform::CTestEnvironment env;
};

TEST_P(FatLayoutTest, MatchesFsckAndMinfo) {
  FAT_FIXTURE_NEEDS("mkfs.fat", "fsck.fat", "minfo", "mcopy");
  const auto& c = GetParam();
  const std::string img = MakeVolume(env, "v.img", c.fatBits, c.kib, c.clusterSectors, "13572468", c.extra);
  // A file is added so that the count of used clusters has something to count.
  Mtools(img, "mcopy", Quote(PatternFile(env, "a.bin", 70000, 1)) + " ::A.BIN");
  std::string fsck, minfo;
  // With -v the tool prints the layout, and -n keeps it from changing the image. Its exit status
  // is not looked at; the numbers parsed from the text are the check.
  RunTool(Sbin("fsck.fat") + " -v -n " + Quote(img), &fsck);
  RunTool("minfo -i " + Quote(img) + " ::", &minfo);
  platform::CVolumeAccess v(0);
  v.OpenPath(img);
  tavo32::FatLayout l;
  ASSERT_EQ(tavo32::ReadLayout(v, l), 0u);
  // The reader's own type numbers: 1 for FAT16 and 2 for FAT32.
  EXPECT_EQ(l.fatType, c.fatBits == 16 ? 1 : 2);
  EXPECT_EQ(l.serial, 0x13572468u);
  EXPECT_EQ(l.clusterBytes, NumberBefore(fsck, " bytes per cluster"));
  EXPECT_EQ(l.fatStart, NumberAfter(fsck, "First FAT starts at byte "));
  EXPECT_EQ(l.fatBytes, NumberBefore(fsck, " bytes per FAT"));
  EXPECT_EQ(l.dataStart, NumberAfter(fsck, "Data area starts at byte "));
  EXPECT_EQ(l.clusterCount, NumberBefore(fsck, " data clusters"));
  // The summary ends with used/total clusters, such as 35/10211. The text is cut at the last
  // slash, because the image path printed before it has slashes too, and " used" is appended to
  // give NumberBefore a key to find.
  const auto slash = fsck.rfind('/');
  EXPECT_EQ(l.usedClusters, NumberBefore(fsck.substr(0, slash) + " used", " used"));
  EXPECT_EQ(l.sectorsPerTrack, NumberAfter(minfo, "sectors per track: "));
  // The layout holds the product of heads and sectors per track, so minfo's head count is
  // multiplied before comparing.
  EXPECT_EQ(l.headsTimesSectors, NumberAfter(minfo, "heads: ") * l.sectorsPerTrack);
  if (c.fatBits == 16) {
    EXPECT_EQ(l.rootStart, NumberAfter(fsck, "Root directory starts at byte "));
    EXPECT_EQ(l.rootBytes, NumberAfter(minfo, "max available root directory slots: ") * 32);
    // On FAT16 the root directory is a fixed region between the FATs and the first data cluster.
    EXPECT_EQ(l.dataStart, l.rootStart + l.rootBytes);
    EXPECT_EQ(l.rootCluster, 0u);
  } else {
    EXPECT_EQ(l.rootCluster, NumberAfter(fsck, "Root directory start at cluster "));
    // The FAT32 root is an ordinary cluster chain: no region is reserved for it, and its start
    // follows from its cluster number. Cluster 2 is the first of the data area, so a root there
    // begins where the data begins.
    EXPECT_EQ(l.rootBytes, 0);
    EXPECT_EQ(l.rootStart, tavo32::ClusterOffset(l, l.rootCluster));
    if (l.rootCluster == 2) EXPECT_EQ(l.rootStart, l.dataStart);
  }
}

// Each size keeps the cluster count in the range of its type. 16384 KiB in 512-byte clusters gives
// at most 32768 and 262144 KiB in 32 KiB clusters at most 8192, both valid for FAT16; 70000 KiB in
// 512-byte clusters gives about 140000, which needs FAT32.
INSTANTIATE_TEST_SUITE_P(
    Volumes, FatLayoutTest,
    ::testing::Values(LayoutCase{"fat16Root512Cluster2k", 16, 20480, 4, ""},
                      LayoutCase{"fat16Cluster512", 16, 16384, 1, ""},
                      LayoutCase{"fat16Cluster32k", 16, 262144, 64, ""},
                      LayoutCase{"fat16Root1024", 16, 32768, 8, "-r 1024"},
                      LayoutCase{"fat32Cluster512", 32, 70000, 1, ""},
                      LayoutCase{"fat32Cluster4k", 32, 300000, 8, ""},
                      LayoutCase{"fat32RootCluster5", 32, 100000, 2, "-b 6"}),
    [](const auto& info) { return std::string(info.param.name); });

// A FAT16 volume with 512 root entries has a 16384-byte root region.
TEST(FatLayout, Fat16RootOf512EntriesIs16384Bytes) {
  FAT_FIXTURE_NEEDS("mkfs.fat");
  platform::CTestEnvironment env;
  platform::CVolumeAccess v(0);
  v.OpenPath(MakeVolume(env, "v.img", 16, 20480, 4, "00000001", "-r 512"));
  tavo32::FatLayout l;
  ASSERT_EQ(tavo32::ReadLayout(v, l), 0u);
  // 512 entries of 32 bytes each.
  EXPECT_EQ(l.rootBytes, 16384);
  EXPECT_EQ(l.dataStart, l.rootStart + 16384);
}

// A boot sector patched after mkfs.fat: each fault gives its code, never a
// crash or a volume read past its end.
struct BootFault {
  const char* name;
  // Counted from the start of the image, which is also the start of the boot sector.
  std::size_t offset;
  std::vector<uint8_t> bytes;
  uint32_t code;
};

class FatBootFaultTest : public ::testing::TestWithParam<BootFault> {};

// Starts from a valid FAT16 volume and changes one field, so the code returned belongs to that
// field.
TEST_P(FatBootFaultTest, GivesItsCode) {
  FAT_FIXTURE_NEEDS("mkfs.fat");
  platform::CTestEnvironment env;
  const std::string img = MakeVolume(env, "v.img", 16, 8192, 2, "00000002");
  PatchBytes(img, GetParam().offset, GetParam().bytes);
  platform::CVolumeAccess v(0);
  v.OpenPath(img);
  tavo32::FatLayout l;
  EXPECT_EQ(tavo32::ReadLayout(v, l), GetParam().code);
}

// Code 26 stands for fields that contradict the format, and 411 for FAT12 and for clusters of 128
// x 512 = 65536 bytes. The root entry case stores 0x0800 = 2048 entries, whose 65536 bytes are one
// more than 16 bits can hold. The FAT size case stores 0x7FFF sectors, about 16 MiB on a volume of
// 8 MiB.
INSTANTIATE_TEST_SUITE_P(
    BootSectors, FatBootFaultTest,
    ::testing::Values(BootFault{"zeroSectorsPerCluster", 13, {0}, 26}, BootFault{"threeSectorsPerCluster", 13, {3}, 26},
                      BootFault{"clusters64k", 13, {128}, 411}, BootFault{"zeroFats", 16, {0}, 26},
                      BootFault{"zeroReserved", 14, {0, 0}, 26}, BootFault{"zeroRootEntries", 17, {0, 0}, 26},
                      BootFault{"rootEntriesPast16Bits", 17, {0x00, 0x08}, 26},
                      BootFault{"fatPastTheVolume", 22, {0xFF, 0x7F}, 26},
                      BootFault{"zeroTotalSectors", 19, {0, 0}, 26},
                      BootFault{"fat12Type", 54, {'F', 'A', 'T', '1', '2'}, 411},
                      BootFault{"noSignature", 510, {0, 0}, 26}, BootFault{"noExtendedSignature", 38, {0}, 26},
                      BootFault{"sectorSize1024", 11, {0x00, 0x04}, 26}),
    [](const auto& info) { return std::string(info.param.name); });

// Reading every file of a filled volume gives mcopy's bytes.
class FatWalkTest : public ::testing::TestWithParam<int> {
 protected:
  // Needs the layout already read, since one file is made exactly one cluster long to test the end
  // of a chain at a cluster boundary. The others include an empty file, a file of one byte, a long
  // name and a file deleted again, which leaves a dead entry among live ones.
  void Fill(const std::string& img) {
    Mtools(img, "mmd", "::/DOCS ::/DOCS/DEEP ::/DOCS/DEEP/DEEPER ::/EMPTYDIR");
    Mtools(img, "mcopy", Quote(PatternFile(env, "one", l.clusterBytes, 2)) + " ::/ONECLUS.BIN");
    Mtools(img, "mcopy", Quote(PatternFile(env, "empty", 0, 3)) + " ::/DOCS/EMPTY.TXT");
    Mtools(img, "mcopy", Quote(PatternFile(env, "big", 200000, 4)) + " ::/DOCS/DEEP/BIG.BIN");
    Mtools(img, "mcopy", Quote(PatternFile(env, "long", 1234, 5)) + " '::/DOCS/A rather long file name.text'");
    Mtools(img, "mcopy", Quote(PatternFile(env, "gone", 5000, 6)) + " ::/DOCS/GONE.BIN");
    Mtools(img, "mcopy", Quote(PatternFile(env, "tiny", 1, 7)) + " ::/DOCS/DEEP/DEEPER/TINY.TXT");
    Mtools(img, "mdel", "::/DOCS/GONE.BIN");
  }
  platform::CTestEnvironment env;
  tavo32::FatLayout l;
};

TEST_P(FatWalkTest, FilesReadAsMcopyGivesThem) {
  FAT_FIXTURE_NEEDS("mkfs.fat", "mmd", "mcopy", "mdel");
  const int bits = GetParam();
  const std::string img = MakeVolume(env, "v.img", bits, bits == 16 ? 20480 : 70000, bits == 16 ? 4 : 1, "2468ACE0");
  {
    // A first look, only for the cluster size that Fill needs. The scope closes this access before
    // mtools changes the image, and the volume is opened and its layout read anew afterwards.
    platform::CVolumeAccess v(0);
    v.OpenPath(img);
    ASSERT_EQ(tavo32::ReadLayout(v, l), 0u);
  }
  Fill(img);
  platform::CVolumeAccess v(0);
  v.OpenPath(img);
  ASSERT_EQ(tavo32::ReadLayout(v, l), 0u);
  tavo32::CompactedVolume c;
  ASSERT_EQ(tavo32::CompactVolume(v, l, c), 0u);
  // The paths are built from short names, so the file with the long name appears as ARATHE~1.TEX.
  std::vector<std::string> paths;
  for (const auto& f : c.files) paths.push_back(f.path);
  // Depth first in directory order: a subdirectory is walked where it is met.
  EXPECT_EQ(paths, (std::vector<std::string>{"\\DOCS\\DEEP\\DEEPER\\TINY.TXT", "\\DOCS\\DEEP\\BIG.BIN",
                                             "\\DOCS\\EMPTY.TXT", "\\DOCS\\ARATHE~1.TEX", "\\ONECLUS.BIN"}));
  tavo32::CClusterSet set(l);
  for (const auto& f : c.files) {
    const std::string out = env.Path("out.bin");
    std::remove(out.c_str());
    std::string mpath = f.path;
    for (auto& ch : mpath) ch = ch == '\\' ? '/' : ch;
    Mtools(img, "mcopy", "-n " + Quote("::" + mpath) + " " + Quote(out));
    std::vector<uint8_t> got;
    // Starts as true to show that a good read clears the mark.
    bool damaged = true;
    // The file's size limits the last chunk: a file of 1 byte must give 1 byte, not a whole
    // cluster, to match mcopy. The chunks come in order and none is larger than a cluster.
    ASSERT_EQ(tavo32::ReadFileClusters(v, l, f.firstCluster, f.size, set,
                                       [&](const uint8_t* p, uint32_t n) {
                                         EXPECT_LE(n, l.clusterBytes);
                                         got.insert(got.end(), p, p + n);
                                         return 0u;
                                       },
                                       damaged),
              0u);
    EXPECT_FALSE(damaged) << f.path;
    EXPECT_EQ(got, ReadBytes(out)) << f.path;
  }
}

INSTANTIATE_TEST_SUITE_P(Fat, FatWalkTest, ::testing::Values(16, 32));

// A directory chain with a patched FAT entry: a fault stops the walk with
// code 29, the end-of-chain mark ends it normally.
struct ChainFault {
  const char* name;
  int fatBits;
  int entry;  // which FAT value replaces the directory's first cluster's entry
  uint32_t code;
};

class FatChainFaultTest : public ::testing::TestWithParam<ChainFault> {};

// Makes a directory of two clusters, replaces the FAT entry of its first cluster and walks the
// volume again.
TEST_P(FatChainFaultTest, DirectoryChainGivesItsCode) {
  FAT_FIXTURE_NEEDS("mkfs.fat", "mmd", "mcopy");
  platform::CTestEnvironment env;
  const auto& f = GetParam();
  const std::string img = MakeVolume(env, "v.img", f.fatBits, f.fatBits == 16 ? 8192 : 70000, 1, "0000C0DE");
  Mtools(img, "mmd", "::/SUB");
  // 20 entries make the directory two clusters long.
  std::string files;
  // With "." and ".." the 18 files make 20 entries, 640 bytes, which is more than one 512-byte
  // cluster. The walk therefore has to follow the entry that is patched below.
  for (int i = 0; i < 18; ++i) files += " " + Quote(PatternFile(env, "F" + std::to_string(i) + ".TXT", 10, i));
  Mtools(img, "mcopy", files + " ::/SUB");
  platform::CVolumeAccess v(0);
  v.OpenPath(img);
  tavo32::FatLayout l;
  ASSERT_EQ(tavo32::ReadLayout(v, l), 0u);
  tavo32::CompactedVolume c;
  // The walk must succeed before the patch, so that a later code 29 can come only from the changed
  // entry.
  ASSERT_EQ(tavo32::CompactVolume(v, l, c), 0u);
  // The directory's first cluster, from its entry in the root.
  tavo32::CClusterSet set(l);
  // Cluster 0 stands for the fixed FAT16 root region; on FAT32 the root is given by its cluster
  // number.
  tavo32::CDirectoryReader root(v, l, l.fatType == 1 ? 0 : l.rootCluster, set);
  tavo32::DirEntry e;
  bool done = false;
  uint32_t sub = 0;
  while (root.Next(e, done) == 0 && !done && !e.IsEnd())
    if (e.IsDirectory() && e.Name8() == "SUB     ") sub = e.FirstCluster(l);
  // Data clusters are numbered from 2, so this also catches a directory that was not found and
  // left `sub` at 0.
  ASSERT_GE(sub, 2u);
  const uint32_t width = f.fatBits == 16 ? 2 : 4;
  // FAT32 uses only the low 28 bits of an entry.
  const uint32_t fatMask = f.fatBits == 16 ? 0xFFFF : 0x0FFFFFFF;
  uint32_t value = 0;
  // The mask gives both types the same special values: minus 8 it is 0xFFF7 or 0x0FFFFFF7, the
  // bad-cluster mark. Since numbering starts at 2, the last cluster is clusterCount + 1 and
  // clusterCount + 2 is the first one past the volume. The end mark is no fault: the directory is
  // then simply one cluster long, and the walk returns 0.
  switch (f.entry) {
    case 0: value = 0; break;                      // a free cluster
    case 1: value = fatMask - 8; break;            // the bad-cluster mark
    case 2: value = sub; break;                    // loops onto itself
    case 3: value = l.clusterCount + 2; break;     // past the volume
    case 4: value = fatMask; break;                // the end-of-chain mark
    case 5: value = 1; break;                      // a reserved value
  }
  std::vector<uint8_t> bytes(width);
  if (width == 2) platform::PutLe16(bytes.data(), static_cast<uint16_t>(value));
  else platform::PutLe32(bytes.data(), value);
  // Changes the entry in the first FAT only, so the codes expected below depend on the reader
  // using that copy.
  PatchBytes(img, l.fatStart + uint64_t{sub} * width, bytes);
  platform::CVolumeAccess patched(0);
  patched.OpenPath(img);
  // The boot sector was not touched, so the layout still reads; the fault shows up only when the
  // chain is followed.
  ASSERT_EQ(tavo32::ReadLayout(patched, l), 0u);
  EXPECT_EQ(tavo32::CompactVolume(patched, l, c), f.code);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, FatChainFaultTest,
    ::testing::Values(ChainFault{"fat16Free", 16, 0, 29}, ChainFault{"fat16Bad", 16, 1, 29},
                      ChainFault{"fat16Loop", 16, 2, 29}, ChainFault{"fat16PastVolume", 16, 3, 29},
                      ChainFault{"fat16EndMark", 16, 4, 0}, ChainFault{"fat16Reserved", 16, 5, 29},
                      ChainFault{"fat32Free", 32, 0, 29}, ChainFault{"fat32Bad", 32, 1, 29},
                      ChainFault{"fat32Loop", 32, 2, 29}, ChainFault{"fat32PastVolume", 32, 3, 29},
                      ChainFault{"fat32EndMark", 32, 4, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A file whose chain breaks is read as far as it goes and marked damaged.
TEST(FatFileRead, BrokenChainMarksTheFileDamaged) {
  FAT_FIXTURE_NEEDS("mkfs.fat", "mcopy");
  platform::CTestEnvironment env;
  const std::string img = MakeVolume(env, "v.img", 16, 8192, 1, "0000D00D");
  // 2000 bytes take four clusters of 512, so a chain that ends after the first is too short for
  // the size in the directory entry.
  Mtools(img, "mcopy", Quote(PatternFile(env, "f", 2000, 9)) + " ::/F.BIN");
  platform::CVolumeAccess v(0);
  v.OpenPath(img);
  tavo32::FatLayout l;
  ASSERT_EQ(tavo32::ReadLayout(v, l), 0u);
  tavo32::CompactedVolume c;
  ASSERT_EQ(tavo32::CompactVolume(v, l, c), 0u);
  ASSERT_EQ(c.files.size(), 1u);
  const uint32_t first = c.files[0].firstCluster;
  PatchBytes(img, l.fatStart + first * 2, {0xFF, 0xFF});  // the chain ends after one cluster
  platform::CVolumeAccess p(0);
  p.OpenPath(img);
  tavo32::CClusterSet set(l);
  uint32_t total = 0;
  bool damaged = false;
  // A broken file chain is not an error of the call: it returns 0, delivers the 512 bytes it could
  // reach and sets the mark. This differs from a broken directory chain, which stops the walk with
  // 29.
  ASSERT_EQ(tavo32::ReadFileClusters(p, l, first, 2000, set, [&](const uint8_t*, uint32_t n) { return total += n, 0u; },
                                     damaged),
            0u);
  EXPECT_TRUE(damaged);
  EXPECT_EQ(total, 512u);
  // The entry now holds its own cluster number, low byte first.
  PatchBytes(img, l.fatStart + first * 2, {static_cast<uint8_t>(first), static_cast<uint8_t>(first >> 8)});
  platform::CVolumeAccess q(0);
  q.OpenPath(img);
  total = 0;
  // The same cluster set is used again although it has already met this cluster. Each read must
  // begin with a fresh set, or not even the first 512 bytes would be delivered.
  ASSERT_EQ(tavo32::ReadFileClusters(q, l, first, 2000, set, [&](const uint8_t*, uint32_t n) { return total += n, 0u; },
                                     damaged),
            0u);
  EXPECT_TRUE(damaged) << "a chain that loops onto itself";
  // The repeated cluster is noticed before it is delivered a second time.
  EXPECT_EQ(total, 512u);
}

// A subdirectory entry that names its own parent makes the walk meet a
// directory twice.
TEST(FatWalk, DirectoryLoopIsAFatError) {
  FAT_FIXTURE_NEEDS("mkfs.fat", "mmd");
  platform::CTestEnvironment env;
  // FAT32 is needed here because its root has a cluster number that a subdirectory entry can name.
  const std::string img = MakeVolume(env, "v.img", 32, 70000, 1, "0000F00F");
  Mtools(img, "mmd", "::/A ::/A/B");
  platform::CVolumeAccess v(0);
  v.OpenPath(img);
  tavo32::FatLayout l;
  ASSERT_EQ(tavo32::ReadLayout(v, l), 0u);
  // The entry of B inside A: point it back at the root directory.
  tavo32::CClusterSet set(l);
  tavo32::CDirectoryReader root(v, l, l.rootCluster, set);
  tavo32::DirEntry e;
  bool done = false;
  uint32_t a = 0;
  while (root.Next(e, done) == 0 && !done && !e.IsEnd())
    if (e.Name8() == "A       ") a = e.FirstCluster(l);
  // Makes sure that A was found; with 0 the offset computed next would not point at its entries.
  ASSERT_GE(a, 2u);
  // B's entry follows "." and ".." in A's first cluster.
  const uint64_t bEntry = tavo32::ClusterOffset(l, a) + 2 * 32;
  // A FAT32 entry keeps the first cluster in two halves, the high 16 bits at offset 20 and the low
  // 16 at offset 26, each with its low byte first. Both are written, so the entry names the root
  // whatever it held before.
  PatchBytes(img, bEntry + 20, {static_cast<uint8_t>(l.rootCluster >> 16), static_cast<uint8_t>(l.rootCluster >> 24)});
  PatchBytes(img, bEntry + 26, {static_cast<uint8_t>(l.rootCluster), static_cast<uint8_t>(l.rootCluster >> 8)});
  platform::CVolumeAccess p(0);
  p.OpenPath(img);
  tavo32::CompactedVolume c;
  // Without a record of the directories already met, the walk would go from the root through A and
  // B back to the root without end. The layout read before the patch still holds, since only a
  // directory entry has changed.
  EXPECT_EQ(tavo32::CompactVolume(p, l, c), 29u);
}

}  // namespace
