/*
 * The written file system is checked from two sides: byte by byte at the offsets ECMA-119 gives,
 * and by outside programs that read the image. Small helpers fetch numbers, blocks and directory
 * records from the raw disc, without using the document's own reader. Node addresses and sizes are
 * taken from the builder's document after Finish, which lays them out. Tables of cases cover
 * names, record sizes and combinations of file-system type, session kind and write method, and the
 * last test mounts a finished disc again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>

#include "disc_fixture.h"

namespace orvo32::test {
namespace {

uint32_t Le32(const std::vector<uint8_t>& d, std::size_t at) {
  // The top byte is widened to unsigned before the shift. As a plain int, a value of 80h or more
  // would be shifted into the sign bit.
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (uint32_t{d[at + 3]} << 24);
}
uint32_t Be32(const std::vector<uint8_t>& d, std::size_t at) {
  return (uint32_t{d[at]} << 24) | (d[at + 1] << 16) | (d[at + 2] << 8) | d[at + 3];
}
const uint8_t* Block(const std::vector<uint8_t>& d, uint32_t lba) { return d.data() + std::size_t{lba} * 2048; }

TEST(Layout, ARootOnlyJolietSessionHasTenBytePathTablesAndOneBlockRoot) {
  CDiscBuilder b;
  FileSystemLayout layout;
  const auto disc = b.Finish(&layout);
  // Everything follows without gaps: descriptors in blocks 16 to 19, four path tables of one block
  // each in 20 to 23, the primary root in 24 and the Joliet root in 25, which makes 26 blocks in
  // total.
  EXPECT_EQ(Block(disc, 16)[0], 1);
  EXPECT_EQ(Block(disc, 17)[0], 1);
  EXPECT_EQ(Block(disc, 18)[0], 2);
  EXPECT_EQ(Block(disc, 19)[0], 0xFF);
  // The root's entry is the whole table: eight fixed bytes, a one-byte name and a pad byte to keep
  // the length even.
  EXPECT_EQ(layout.pathTableSize, 10u);
  EXPECT_EQ(layout.jolietPathTableSize, 10u);
  EXPECT_EQ(layout.pathTableL, 20u);
  EXPECT_EQ(layout.jolietPathTableL, 21u);
  EXPECT_EQ(layout.pathTableM, 22u);
  EXPECT_EQ(layout.jolietPathTableM, 23u);
  const CFileNode* root = b.Doc().GetRootNodePtr();
  EXPECT_EQ(root->m_nLBA, 24u);
  EXPECT_EQ(root->m_nSectors, 1u);
  EXPECT_EQ(root->m_nJolietLBA, 25u);
  EXPECT_EQ(layout.totalBlocks, 26u);
  // The descriptor points at the tables and the root (ECMA-119 8.4).
  EXPECT_EQ(Le32(disc, 16 * 2048 + 132), 10u);
  EXPECT_EQ(Le32(disc, 16 * 2048 + 140), 20u);
  EXPECT_EQ(Be32(disc, 16 * 2048 + 148), 22u);
  // The root record starts at 156 and its extent field two bytes into it. The type M table's
  // address above is read big-endian, as that field is stored in that order only.
  EXPECT_EQ(Le32(disc, 16 * 2048 + 158), 24u);
  EXPECT_EQ(Block(disc, 16)[156], 34);   // the descriptor's root record has no XA field
  EXPECT_EQ(Block(disc, 16)[88], 0);     // the escape only in the Joliet descriptor
  EXPECT_EQ(Block(disc, 18)[88], 0x25);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Block(disc, 16) + 1024), 8), "CD-XA001");
  // "." and ".." of 48 bytes each in an XA session, the rest of the block zero.
  const uint8_t* rootExtent = Block(disc, 24);
  // A record with a one-byte name takes 34 bytes, and the XA field adds 14.
  EXPECT_EQ(rootExtent[0], 48);
  EXPECT_EQ(rootExtent[48], 48);
  EXPECT_EQ(rootExtent[96], 0);
  // The path table entry: name length 1, extent 24, parent 1, name 00h.
  const uint8_t* pt = Block(disc, 20);
  EXPECT_EQ(pt[0], 1);
  EXPECT_EQ(Le32(disc, 20 * 2048 + 2), 24u);
  EXPECT_EQ(pt[6], 1);
  EXPECT_EQ(pt[8], 0);
}

TEST(Layout, ABootableSessionPutsCatalogImageAndTablesWhereTheBootRecordSays) {
  // The boot image alone takes 720 blocks, so the default reserve of 600 would be too small for
  // the file system.
  CDiscBuilder b(DiscOptions{.reservedBlocks = 800});
  b.Doc().m_bBootable = true;
  b.Doc().m_BootImage.assign(1'474'560, 0xB0);
  FileSystemLayout layout;
  const auto disc = b.Finish(&layout);
  EXPECT_EQ(layout.bootCatalog, 21u);
  // The image starts right behind the one-block catalog. 1,474,560 bytes are exactly 720 blocks,
  // so it fills 22 to 741 and the path tables begin at 742. The last byte of block 741 shows that
  // it was written to its end.
  EXPECT_EQ(layout.bootImage, 22u);
  EXPECT_EQ(layout.bootImageBlocks, 720u);
  EXPECT_EQ(layout.pathTableL, 742u);
  EXPECT_EQ(Block(disc, 741)[2047], 0xB0);
  EXPECT_EQ(Block(disc, 18)[0], 1);
  EXPECT_EQ(Block(disc, 19)[0], 2);
  // The terminator is one block later than in the session without boot data, where it is in block
  // 19, because the boot record takes a descriptor block of its own.
  EXPECT_EQ(Block(disc, 20)[0], 0xFF);
}

// Walks a directory extent and checks ECMA-119 6.8.1.1: no record crosses a
// block boundary; returns the records' names.
std::vector<std::string> RecordsOf(const std::vector<uint8_t>& disc, uint32_t lba, uint32_t size) {
  std::vector<std::string> names;
  // A length byte of zero ends the records of one block only, and the walk then goes on with the
  // next block. Names are returned as raw bytes with their version, and the first two are the
  // single bytes 00h and 01h for "." and "..", so real entries start at index 2.
  for (uint32_t b = 0; b < (size + 2047) / 2048; ++b) {
    const uint8_t* block = Block(disc, lba + b);
    std::size_t pos = 0;
    while (pos < 2048 && block[pos] != 0) {
      EXPECT_LE(pos + block[pos], 2048u) << "record at " << pos << " of block " << b;
      EXPECT_EQ(block[pos] % 2, 0);
      names.emplace_back(reinterpret_cast<const char*>(block + pos + 33), block[pos + 32]);
      pos += block[pos];
    }
  }
  return names;
}

TEST(Layout, DirectoriesOverOneBlockNeverSplitARecordAndDeclarePacketRuns) {
  // A limit other than the default 240 shows that the records take their unit from the document.
  CDiscBuilder b(DiscOptions{.packetLimit = 120});
  for (int i = 0; i < 150; ++i) b.File("big\\file with a long name " + std::to_string(i) + ".bin", std::string(i, 'z'));
  const auto disc = b.Finish();
  const CFileNode* big = b.Dir("big");
  // Each record has at least 48 bytes with its XA field, so the 152 records need at least 7296
  // bytes, which is more than three blocks.
  EXPECT_GT(big->m_nSectors, 2u);
  EXPECT_EQ(big->m_nSize, big->m_nSectors * 2048);  // the padded length
  const auto primary = RecordsOf(disc, big->m_nLBA, big->m_nSize);
  EXPECT_EQ(primary.size(), 152u);
  // ECMA-119 9.3: the records after "." and ".." in name order.
  EXPECT_TRUE(std::is_sorted(primary.begin() + 2, primary.end(), [](const std::string& a, const std::string& b) {
    return CompareNames(a, b, kNameShort) < 0;
  }));
  EXPECT_EQ(RecordsOf(disc, big->m_nJolietLBA, big->m_nJolietSize).size(), 152u);
  // Every record of a variable-packet session: unit = packet limit, gap 7.
  for (uint32_t blk = 0; blk < big->m_nSectors; ++blk) {
    const uint8_t* block = Block(disc, big->m_nLBA + blk);
    for (std::size_t pos = 0; pos < 2048 && block[pos] != 0; pos += block[pos]) {
      EXPECT_EQ(block[pos + 26], 120);
      EXPECT_EQ(block[pos + 27], 7);
    }
  }
  EXPECT_EQ(Block(disc, 16)[156 + 26], 120);  // the root record of the descriptor too
}

struct NameCase {
  int fileSystemType;
  std::string longName;
  std::string primary;  // as recorded in the primary directory
};

class PrimaryNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(PrimaryNames, AreTheNamesOfTheFileSystemType) {
  CDiscBuilder b(DiscOptions{.fileSystemType = GetParam().fileSystemType, .sessionKind = 1, .writeMethod = 0});
  b.File(GetParam().longName, "x");
  const auto disc = b.Finish();
  const auto names = RecordsOf(disc, b.Doc().GetRootNodePtr()->m_nLBA, 2048);
  // "." and ".." come first, so the only file is the third record.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[2], GetParam().primary);
}

// Types 0 to 2 record short names in capitals. "My Long File" keeps six characters before "~1",
// while "readme.first.txt" is divided at its first dot and "first" is cut to "FIR". Type 3 keeps
// the long name, where the two UTF-8 bytes C3 A9 become the single byte 82h. Files carry the
// version ";1" in each case.
INSTANTIATE_TEST_SUITE_P(Layout, PrimaryNames,
                         ::testing::Values(NameCase{0, "readme.txt", "README.TXT;1"},
                                           NameCase{2, "My Long File.txt", "MY_LON~1.TXT;1"},
                                           NameCase{1, "readme.first.txt", "README.FIR;1"},
                                           NameCase{3, "My Long File.txt", "My Long File.txt;1"},
                                           NameCase{3, "caf\xC3\xA9.txt", "caf\x82.txt;1"}));  // OEM code page 437

struct RecordSizeCase {
  std::string name;
  bool dir;
  bool xa;
  uint32_t primary;  // DirRecordSize, file-system type 2
  uint32_t joliet;   // LongDirRecordSize
};

class RecordSizes : public ::testing::TestWithParam<RecordSizeCase> {};

TEST_P(RecordSizes, FollowTheNameTheVersionAndTheXaField) {
  const RecordSizeCase& c = GetParam();
  CDiscBuilder b;
  // Both sizes can be asked for as soon as the node is in the tree, without writing the file
  // system first.
  CFileNode* n = c.dir ? b.Dir(c.name) : b.File(c.name, "");
  EXPECT_EQ(n->DirRecordSize(2, c.xa), c.primary);
  EXPECT_EQ(n->LongDirRecordSize(c.xa), c.joliet);
}

// A size is 33 plus the name, rounded up to even, plus 14 with the XA field. Joliet takes two
// bytes per character, the version included: "readme.txt;1" is 33 + 24 = 57, so 58. Directories
// have no version, so "A" is 33 + 1 = 34 and, in Joliet, 33 + 2 = 35, so 36.
INSTANTIATE_TEST_SUITE_P(Layout, RecordSizes,
                         ::testing::Values(RecordSizeCase{"readme.txt", false, false, 46, 58},  // 33 + "README.TXT;1", pad
                                           RecordSizeCase{"readme.txt", false, true, 60, 72},
                                           RecordSizeCase{"Docs", true, false, 38, 42},       // 33 + 4, pad; 33 + 8, pad
                                           RecordSizeCase{"Docs", true, true, 52, 56},
                                           RecordSizeCase{"A", true, false, 34, 36}));

// ---- outside tools ----

struct ToolCase {
  std::string label;
  int fileSystemType;
  int sessionKind;
  int writeMethod;
  int tree;  // 0 root only, 1 big directory, 2 eight levels, 3 long Unicode names
};

void BuildTree(CDiscBuilder& b, int tree, bool unicode) {
  switch (tree) {
    case 1:
      // Sizes run from 0 to 8900 bytes, so the directory mixes an empty file with files of up to
      // five blocks.
      for (int i = 0; i < 90; ++i) b.File("many\\entry number " + std::to_string(i) + ".dat", std::string(100 * i, 'a' + i % 26));
      break;
    case 2:
      b.File("l2\\l3\\l4\\l5\\l6\\l7\\l8\\deepest.txt", "deep");
      b.File("readme.txt", "top");
      break;
    case 3:
      b.File(unicode ? "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE6\x97\xA5\xE6\x9C\xAC.txt" : "a rather long report name.txt", "u");
      b.File("My Long File.txt", std::string(300000, 'L'));
      // This name and the next both shorten to README.FIR. The second one added has to become
      // README~1.FIR, which the isoinfo listing is searched for. "+++" has no character that a
      // short name may keep, so its short name is just "~1".
      b.File("readme.first.txt", "1");
      b.File("readme.firmware", "2");
      b.File("ABC.TXT", "3");
      b.File("+++", "4");
      break;
    default: break;
  }
}

class OutsideTools : public ::testing::TestWithParam<ToolCase> {};

TEST_P(OutsideTools, AcceptOurImages) {
  if (!HaveTool("isovfy") || !HaveTool("7z") || !HaveTool("isoinfo")) GTEST_SKIP() << "outside tools missing";
  const ToolCase& c = GetParam();
  // Type 3 records long names in the OEM code page, which pycdlib cannot
  // decode; that tree keeps to ASCII there.
  CDiscBuilder b(DiscOptions{.fileSystemType = c.fileSystemType, .sessionKind = c.sessionKind, .writeMethod = c.writeMethod});
  BuildTree(b, c.tree, c.fileSystemType != 3);
  CTempDir tmp;
  const std::string iso = tmp.Path("disc.iso");
  WriteBytes(iso, b.Finish());

  int status = 0;
  // File data is read back only from contiguous images. The hash check at the end of this test is
  // limited to the same images, since without this switch it would have nothing to search.
  const std::string walk = RunTool("/usr/bin/python3 " ARVESTA_SOURCE_DIR "/orvo32/tests/iso_check.py " + iso +
                               (c.writeMethod == 0 ? " --data" : ""), &status);
  ASSERT_EQ(status, 0) << walk;
  EXPECT_NE(RunTool("7z t " + iso).find("Everything is Ok"), std::string::npos);

  // isovfy counts every interleaved record and (knowing no CD-ROM XA) every
  // XA system-use field as a fault; anything else must not appear.
  const std::string vfy = RunTool("isovfy " + iso);
  if (c.writeMethod == 0 && c.sessionKind != 2) {
    EXPECT_NE(vfy.find("No errors found"), std::string::npos) << vfy;
  } else {
    std::istringstream lines(vfy);
    for (std::string line; std::getline(lines, line);) {
      // Only the expected values are taken out: a gap of 7, the unit of 240 that is the builder's
      // default packet limit, and a system-use length of 0 or 14. A gap of 8, for example, would
      // stay in the line and be caught by the search for "=(".
      line = std::regex_replace(line, std::regex(R"(Interleave=\(7\) |File unit size=\(240\) |RRlen=(0|14) |\[\*\*BAD SUSP 0 0\])"), "");
      EXPECT_EQ(line.find("*****"), std::string::npos) << line;
      EXPECT_EQ(line.find("=("), std::string::npos) << line;
      EXPECT_EQ(line.find("**BAD"), std::string::npos) << line;
    }
  }
  const std::string info = RunTool("isoinfo -d -i " + iso);
  // The comparison works both ways: type 2 must show a Joliet tree, and the other types must not.
  EXPECT_EQ(info.find("Joliet with UCS level 1 found") != std::string::npos, c.fileSystemType == 2) << info;

  // Names: primary names with ";1" and the Joliet long names.
  if (c.tree == 3) {
    const std::string iso9660 = RunTool("isoinfo -l -i " + iso);
    for (const char* name : {"MY_LON~1.TXT;1", "README.FIR;1", "README~1.FIR;1", "ABC.TXT;1", "~1;1"}) {
      if (c.fileSystemType != 3) EXPECT_NE(iso9660.find(name), std::string::npos) << name << "\n" << iso9660;
    }
    if (c.fileSystemType == 3) EXPECT_NE(iso9660.find("My Long File.txt;1"), std::string::npos) << iso9660;
    if (c.fileSystemType == 2) {
      EXPECT_NE(walk.find("JOLIET /My Long File.txt;1 300000"), std::string::npos) << walk;
      EXPECT_NE(walk.find("JOLIET /\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE6\x97\xA5\xE6\x9C\xAC.txt;1 1"), std::string::npos) << walk;
      EXPECT_NE(RunTool("isoinfo -J -l -i " + iso).find("readme.firmware;1"), std::string::npos);
    }
  }
  // The seven folders l2 to l8 and the root make eight levels. The 4 at the end is the size of
  // "deep".
  if (c.tree == 2) EXPECT_NE(walk.find("/L2/L3/L4/L5/L6/L7/L8/DEEPEST.TXT;1 4"), std::string::npos) << walk;
  if (c.writeMethod == 0 && c.tree == 3) {
    // pycdlib's extraction of a contiguous file equals what was written:
    // 300 000 bytes of 'L'.
    const std::string expected = RunTool("head -c 300000 /dev/zero | tr '\\0' L | sha256sum | cut -c1-64");
    const std::string name = c.fileSystemType == 3 ? "/My Long File.txt;1 " : "/MY_LON~1.TXT;1 ";
    EXPECT_NE(walk.find("DATA " + name + expected.substr(0, 64)), std::string::npos) << walk;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layout, OutsideTools,
    ::testing::Values(ToolCase{"RootOnlyJolietXa", 2, 2, 2, 0}, ToolCase{"RootOnlyIsoMode1", 0, 1, 0, 0},
                      ToolCase{"BigDirJolietXaPackets", 2, 2, 2, 1}, ToolCase{"BigDirIsoMode1", 0, 1, 0, 1},
                      ToolCase{"EightLevelsIso", 0, 1, 0, 2}, ToolCase{"EightLevelsJolietXa", 2, 2, 2, 2},
                      ToolCase{"UnicodeJolietMode1Contiguous", 2, 1, 0, 3}, ToolCase{"UnicodeJolietXaPackets", 2, 2, 2, 3},
                      ToolCase{"LongPrimaryNamesMode1", 3, 1, 0, 3}, ToolCase{"LongPrimaryNamesXaPackets", 3, 2, 2, 3},
                      ToolCase{"ShortNamesOnlyMode1", 1, 1, 0, 3}),
    [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace orvo32::test

namespace orvo32::test {
namespace {

TEST(Layout, LongNamesCutToTheSameJolietNameStayDistinct) {
  CDiscBuilder b(DiscOptions{.sessionKind = 1, .writeMethod = 0});
  // The full names have 75 characters and differ only in the 71st, so a cut to 64 makes them
  // equal. Keeping ".txt" leaves 60 for the stem, and "~1" takes two more of these, which gives
  // 58.
  const std::string stem(70, 'q');
  b.File("d\\" + stem + "1.txt", "one");
  b.File("d\\" + stem + "2.txt", "two");
  b.File("d\\" + stem + "3.txt", "three");
  CMemorySectorSource disc(b.Finish());
  CORVO32Doc doc;
  doc.m_nPacketLimit = 0;
  ASSERT_EQ(doc.MountFS(&disc), kOk);
  CFileNode* d = doc.GetRootNodePtr()->FindNode("d");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->m_Children.GetCount(), 3u);
  // Sets make a duplicate visible as a smaller count. Contents are collected apart from the names,
  // so the test shows that all three files survive with their own data without fixing the third
  // name.
  std::set<std::string> names, contents;
  for (CFileNode* c : d->m_Children) {
    EXPECT_LE(c->m_szLongName.size(), 64u);
    EXPECT_EQ(c->m_szLongName.substr(c->m_szLongName.size() - 4), ".txt");
    names.insert(c->m_szLongName);
    std::string data(c->m_nSize, '\0');
    ErrorCode err;
    data.resize(doc.ReadFile(c, data.data(), c->m_nSize, &err));
    contents.insert(data);
  }
  EXPECT_EQ(names.size(), 3u);
  EXPECT_EQ(contents, (std::set<std::string>{"one", "two", "three"}));
  EXPECT_EQ(names.count(std::string(60, 'q') + ".txt"), 1u);    // the first keeps the plain cut
  EXPECT_EQ(names.count(std::string(58, 'q') + "~1.txt"), 1u);
}

}  // namespace
}  // namespace orvo32::test
