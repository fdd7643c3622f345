// The file set's compact table: every file reads back as the node it was
// added as, whether it fits a row or keeps a whole node, and the scan's
// files read back as the nodes the scan used to make from what it found.
#include "platform/drive_map.h"
#include "platform/file_status.h"
#include "platform/test_support.h"
#include "tavo32/file_set.h"
#include "tavo32/job_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <filesystem>
#include <functional>
#include <vector>

namespace tavo32 {
namespace {

// Every field, stored or not, of two nodes (children aside).
void ExpectSameNode(const CFileNode& a, const CFileNode& b, const std::string& what) {
  // This call says only whether the two nodes differ. The field-by-field checks after it name the
  // field that does. They are all EXPECT, so one run reports every mismatch, and `what` tells
  // which node of the test was compared.
  EXPECT_TRUE(a.SameStoredFields(b)) << what;
  EXPECT_EQ(a.m_strName, b.m_strName) << what;
  EXPECT_EQ(a.m_strShortName, b.m_strShortName) << what;
  EXPECT_EQ(a.m_strExtra, b.m_strExtra) << what;
  EXPECT_EQ(a.m_strPath, b.m_strPath) << what;
  EXPECT_EQ(a.m_nDriveType, b.m_nDriveType) << what;
  EXPECT_EQ(a.m_bDone, b.m_bDone) << what;
  EXPECT_EQ(a.m_nDisc, b.m_nDisc) << what;
  EXPECT_EQ(a.m_nPart, b.m_nPart) << what;
  EXPECT_EQ(a.m_nTotalStored, b.m_nTotalStored) << what;
  EXPECT_EQ(a.m_ftCreation, b.m_ftCreation) << what;
  EXPECT_EQ(a.m_ftAccess, b.m_ftAccess) << what;
  EXPECT_EQ(a.m_ftWrite, b.m_ftWrite) << what;
  EXPECT_EQ(a.m_dwAttributes, b.m_dwAttributes) << what;
  EXPECT_EQ(a.GetSize(), b.GetSize()) << what;
  EXPECT_EQ(a.m_nStored, b.m_nStored) << what;
  EXPECT_EQ(a.m_nStart, b.m_nStart) << what;
  EXPECT_EQ(a.m_nDirNumber, b.m_nDirNumber) << what;
  EXPECT_EQ(a.m_nFileNumber, b.m_nFileNumber) << what;
  EXPECT_EQ(a.m_nIcon, b.m_nIcon) << what;
  EXPECT_EQ(a.m_nKind, b.m_nKind) << what;
  EXPECT_EQ(a.m_nTag, b.m_nTag) << what;
  EXPECT_EQ(a.m_nTag2, b.m_nTag2) << what;
  EXPECT_EQ(a.m_nState, b.m_nState) << what;
  EXPECT_EQ(a.m_nCreateArg, b.m_nCreateArg) << what;
  EXPECT_TRUE(a.m_stamp == b.m_stamp) << what;
  EXPECT_EQ(a.m_nReserved, b.m_nReserved) << what;
  EXPECT_EQ(a.m_nReserved2, b.m_nReserved2) << what;
  EXPECT_EQ(a.m_nSpare, b.m_nSpare) << what;
}

// A file as a scan makes it: the status's times and size match its fields.
CFileNode ScannedNode(const std::string& folder, const std::string& name, uint32_t fileNumber) {
  CFileNode n;
  n.m_strName = name;
  n.m_strShortName = "";
  // Capitals are made for ASCII letters only, so "middle.txt" gets "MIDDLE.TXT". That is the plain
  // short name of a name that already fits 8.3; cases with longer names have to set their own.
  for (char c : name) n.m_strShortName += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  n.m_strPath = folder + "\\" + name;
  n.m_dwAttributes = 0x20;
  // The three node times count 100 ns steps from 1601. Access is 10 seconds after creation and the
  // write is 20 seconds and 700 ns after it.
  n.m_ftCreation = 132'000'000'000'000'000ull;
  n.m_ftAccess = 132'000'000'100'000'000ull;
  n.m_ftWrite = 132'000'000'200'000'007ull;
  n.SetSize(1234);
  // The stamp repeats the size and the write time of the fields above. The write time becomes
  // nanoseconds since 1970: (132,000,000,200,000,007 - 116,444,736,000,000,000) x 100 + 42 =
  // 1,555,526,420,000,000,742. The 42 is the part below 100 ns that m_ftWrite cannot hold, so it
  // reads back only if the set keeps it apart. The last time is over a year later, too far off for
  // the narrow rows tested further down.
  n.m_stamp = {0x0000000800000001ull, 77, 1234, (132'000'000'200'000'007ll - 116'444'736'000'000'000ll) * 100 + 42,
               1'600'000'000'123'456'789ll};
  n.m_nDirNumber = 3;
  n.m_nFileNumber = fileNumber;
  n.m_nTag = 9;
  return n;
}

// One variation of an ordinary scanned file. The name goes into failure messages and, with its
// punctuation replaced, into the test's own name. The change edits the middle one of three files
// before it is added.
struct NodeCase {
  const char* name;
  std::function<void(CFileNode&)> change;
};

class FileSetNodes : public ::testing::TestWithParam<NodeCase> {};

// Each variant goes between two ordinary files: it reads back as added, and
// so do its neighbours (their numbers follow on from the run they are in).
TEST_P(FileSetNodes, ReadBackAsAddedAndSetAgain) {
  // File numbers run 1, 2, 3 over the three nodes, so an unchanged middle file continues the run
  // and a changed one may break it. The file after it must still read back as number 3.
  CFileNode odd = ScannedNode("C:\\Data\\Sub", "middle.txt", 2);
  GetParam().change(odd);
  const CFileNode before = ScannedNode("C:\\Data\\Sub", "first.txt", 1);
  const CFileNode after = ScannedNode("C:\\Data\\Sub", "last.txt", 3);
  CFileSet set;
  set.Add(before);
  set.Add(odd);
  set.Add(after);
  ASSERT_EQ(set.GetCount(), 3u);
  ExpectSameNode(set.Node(0), before, "before");
  ExpectSameNode(set.Node(1), odd, GetParam().name);
  ExpectSameNode(set.Node(2), after, "after");
  // The single-field readers must agree with the node that Node() puts together, also for files
  // that do not fit a row.
  EXPECT_EQ(set.Path(1), odd.m_strPath);
  EXPECT_EQ(set.Name(1), odd.m_strName);
  EXPECT_EQ(set.Size(1), odd.GetSize());
  EXPECT_EQ(set.WriteTime(1), odd.m_ftWrite);
  EXPECT_TRUE(set.Stamp(1) == odd.m_stamp);
  // Done() gives a bool while the node keeps a number, so the case with a mark of 2 reads as true
  // here and as 2 in Node(1).
  EXPECT_EQ(set.Done(1), odd.m_bDone != 0);

  // Marks and locations land on that file only.
  set.SetDone(1, true);
  // The listed mark is no field of the node, so ExpectSameNode cannot see it. It is checked
  // through Listed() below, on this file and on the one before.
  set.SetListed(1, true);
  // The arguments are disc, part, start, stored and total stored, in that order, as the expected
  // fields below show.
  set.SetLocation(1, 4, 2, 1000, 500, 900);
  // Setting the mark stores a plain 1, also where the file was added with a mark of 2.
  odd.m_bDone = 1;
  odd.m_nDisc = 4;
  odd.m_nPart = 2;
  odd.m_nStart = 1000;
  odd.m_nStored = 500;
  odd.m_nTotalStored = 900;
  ExpectSameNode(set.Node(1), odd, std::string(GetParam().name) + ", located");
  EXPECT_TRUE(set.Listed(1));
  EXPECT_FALSE(set.Listed(0));
  // The same location with a total of 0 must clear the 900 set before. A total kept from the
  // earlier call would make the file still read as spanning.
  set.SetLocation(1, 4, 2, 1000, 500, 0);
  odd.m_nTotalStored = 0;
  ExpectSameNode(set.Node(1), odd, std::string(GetParam().name) + ", not spanning");

  // Set in place, to the ordinary form and back.
  set.Set(1, ScannedNode("C:\\Data\\Sub", "middle.txt", 2));
  // Set replaces the whole file: the location and done mark given above must be gone, because the
  // new node has neither.
  ExpectSameNode(set.Node(1), ScannedNode("C:\\Data\\Sub", "middle.txt", 2), "set plain");
  // The node now carries the variation and also the mark and location, and all of it must come
  // back from one Set.
  set.Set(1, odd);
  ExpectSameNode(set.Node(1), odd, std::string(GetParam().name) + ", set again");
  ExpectSameNode(set.Node(0), before, "before, at the end");
  ExpectSameNode(set.Node(2), after, "after, at the end");
}

INSTANTIATE_TEST_SUITE_P(
    Variants, FileSetNodes,
    ::testing::Values(
        NodeCase{"ordinary", [](CFileNode&) {}},
        NodeCase{"a made-up short name", [](CFileNode& n) { n.m_strShortName = "MIDDLE~1.TXT"; }},
        NodeCase{"no short name", [](CFileNode& n) { n.m_strShortName.clear(); }},
        NodeCase{"numbered short names", [](CFileNode& n) {
                   n.m_strName = "My Long File.txt";
                   n.m_strPath = "C:\\Data\\Sub\\" + n.m_strName;
                   // Two digits leave room for one letter less: MY_LO and ~12 make the eight
                   // characters, where ~1 would leave MY_LON.
                   n.m_strShortName = "MY_LO~12.TXT";
                 }},
        NodeCase{"the last number", [](CFileNode& n) {
                   n.m_strName = "My Long File.txt";
                   n.m_strPath = "C:\\Data\\Sub\\" + n.m_strName;
                   // A tilde and seven digits fill all eight characters, so no letter of the name
                   // is left and this is the highest number an 8.3 name can hold.
                   n.m_strShortName = "~9999999.TXT";
                 }},
        NodeCase{"tails the name does not give", [](CFileNode& n) {
                   n.m_strName = "My Long File.txt";
                   n.m_strPath = "C:\\Data\\Sub\\" + n.m_strName;
                   // The leading zero would be lost if the tail were kept as a number: 01 read
                   // back as 1 gives MY_LON~1. The set has to keep such a name as it is spelled.
                   n.m_strShortName = "MY_LON~01.TXT";
                 }},
        NodeCase{"a tail in the extension", [](CFileNode& n) { n.m_strShortName = "MIDDLE.T~1"; }},
        NodeCase{"a tail past the last number", [](CFileNode& n) {
                   n.m_strName = "My Long File.txt";
                   n.m_strPath = "C:\\Data\\Sub\\" + n.m_strName;
                   // Eight digits and the tilde make nine characters, one more than the base of an
                   // 8.3 name has.
                   n.m_strShortName = "~99999999.TXT";
                 }},
        NodeCase{"a name of 700 bytes", [](CFileNode& n) {
                   // A length of 700 does not fit one byte, and the name shares no beginning with
                   // its neighbours.
                   n.m_strName = std::string(700, 'm');
                   n.m_strPath = "C:\\Data\\Sub\\" + n.m_strName;
                   n.m_strShortName = "MMMMMM~1";
                 }},
        NodeCase{"a name sharing nothing with the others", [](CFileNode& n) {
                   n.m_strName = "zz";
                   n.m_strPath = "C:\\Data\\Sub\\zz";
                   n.m_strShortName = "ZZ~1";
                 }},
        NodeCase{"a short name in other capitals", [](CFileNode& n) { n.m_strShortName = "middle.txt"; }},
        NodeCase{"another folder", [](CFileNode& n) { n.m_strPath = "C:\\Other\\" + n.m_strName; }},
        NodeCase{"a path not ending in the name", [](CFileNode& n) { n.m_strPath = "C:\\Data\\Sub\\x.txt"; }},
        NodeCase{"a path without a backslash before the name",
                 [](CFileNode& n) { n.m_strPath = "C:\\Data\\Submiddle.txt"; }},
        NodeCase{"a description", [](CFileNode& n) { n.m_strExtra = "Set on 01/02/2027 at 10:00"; }},
        NodeCase{"a registry file", [](CFileNode& n) {
                   n.m_nIcon = 0xFFFFFFFF;
                   // Both numbers are 0, so this file stands outside the run of its neighbours,
                   // which go on as 1 and 3.
                   n.m_nDirNumber = n.m_nFileNumber = 0;
                 }},
        NodeCase{"another directory number", [](CFileNode& n) { n.m_nDirNumber = 8; }},
        NodeCase{"a file number out of turn", [](CFileNode& n) { n.m_nFileNumber = 40; }},
        NodeCase{"another drive type", [](CFileNode& n) { n.m_nDriveType = 2; }},
        NodeCase{"another device", [](CFileNode& n) { n.m_stamp.device = 5; }},
        NodeCase{"a 64-bit inode", [](CFileNode& n) { n.m_stamp.inode = 0x123456789abcull; }},
        NodeCase{"a status of another time", [](CFileNode& n) { n.m_stamp.mtimeNs += 1000; }},
        NodeCase{"a status of another size", [](CFileNode& n) { n.m_stamp.size = 1; }},
        NodeCase{"no calendar time", [](CFileNode& n) { n.m_ftWrite = 0; }},
        NodeCase{"a huge size", [](CFileNode& n) {
                   // Node and stamp get the same size, so this case is about the size alone; a
                   // stamp that disagrees with the node is a case of its own above.
                   n.SetSize(uint64_t{1} << 50);
                   n.m_stamp.size = int64_t{1} << 50;
                 }},
        NodeCase{"attributes above 16 bits", [](CFileNode& n) { n.m_dwAttributes = 0x20020; }},
        NodeCase{"a done mark of 2", [](CFileNode& n) { n.m_bDone = 2; }},
        NodeCase{"fields a scan never sets", [](CFileNode& n) {
                   n.m_nReserved = 1;
                   n.m_nKind = 3;
                   n.m_nTag2 = 4;
                   n.m_nState = 5;
                   n.m_nState2 = 6;
                   n.m_nSpare = 7;
                   n.m_nReserved2 = 8;
                 }},
        NodeCase{"a location already", [](CFileNode& n) {
                   // A file that already has a location must keep it through Add, without any call
                   // of SetLocation. The total of 1234 equals the file's size.
                   n.m_nDisc = 2;
                   n.m_nPart = 1;
                   n.m_nStart = 77;
                   n.m_nStored = 99;
                   n.m_nTotalStored = 1234;
                 }}),
    [](const ::testing::TestParamInfo<NodeCase>& info) {
      // GoogleTest takes only letters, digits and underscores in these names, so every other
      // character becomes an underscore: "a 64-bit inode" gives a_64_bit_inode. Two cases whose
      // names differ only in such characters would clash.
      std::string name;
      for (const char* c = info.param.name; *c; ++c)
        name += (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ? *c : '_';
      return name;
    });

// Many files over many folders (names filling several arena pieces, rows
// several chunks) read back in order; RemoveAll empties the set.
TEST(FileSetTable, ManyFilesOverManyFoldersReadBackInOrder) {
  CFileSet set;
  constexpr uint32_t kFiles = 40'000;
  // Builds file i afresh whenever it is needed, so the expected nodes need no second list of
  // 40,000. There are 400 files to a folder, and the run of x in the name grows from 0 to 49 and
  // starts over, which varies the name lengths.
  auto nodeOf = [](uint32_t i) {
    CFileNode n = ScannedNode("C:\\Data\\d" + std::to_string(i / 400), "file-" + std::string(i % 50, 'x') +
                                                                          std::to_string(i) + ".dat",
                              i + 1);
    // The directory number changes in the middle of a folder while the path stays the same: file
    // 600 has number 1 and file 601 has 1001. The set must not take the number from the folder's
    // path alone.
    n.m_nDirNumber = i / 400 + (i % 400 > 200 ? 1000 : 0);
    n.SetSize(i);
    n.m_stamp.size = i;
    n.m_stamp.inode = i * 3u;
    return n;
  };
  for (uint32_t i = 0; i < kFiles; ++i) set.Add(nodeOf(i));
  ASSERT_EQ(set.GetCount(), kFiles);
  // Steps of 997 share no factor with 50 or 400, so the samples fall on different name lengths and
  // places in a folder. The last one is 39,880, which is why the final file is checked separately.
  for (uint32_t i = 0; i < kFiles; i += 997) ExpectSameNode(set.Node(i), nodeOf(i), std::to_string(i));
  ExpectSameNode(set.Node(kFiles - 1), nodeOf(kFiles - 1), "last");
  set.RemoveAll();
  EXPECT_TRUE(set.IsEmpty());
  // The first file after emptying carries file number 6 at index 0, so numbers or names left from
  // before RemoveAll would show.
  set.Add(nodeOf(5));
  ExpectSameNode(set.Node(0), nodeOf(5), "after RemoveAll");
}

// Rows are kept in 56 bytes while their fields fit (a status-change time
// close after the modification or the creation time, a size below 2^40,
// attributes below 256) and their chunk turns to 64-byte rows when one does
// not: each case puts a file that does not fit (or does, from the other
// time) among 10,000 that fit, in the middle of a chunk and at the end, and
// every file reads back as added, marks and locations too.
CFileNode NarrowNode(uint32_t i) {
  // The folder changes every 1,000 files, giving ten folders for 10,000 files.
  CFileNode n = ScannedNode("C:\\Data\\d" + std::to_string(i / 1000), "f" + std::to_string(i) + ".txt", i + 1);
  // ScannedNode's own status-change time is too far from the others for a narrow row. This one
  // lies 0 to 4 microseconds after the modification, so each file fits until a case changes it.
  n.m_stamp.ctimeNs = n.m_stamp.mtimeNs + (i % 5) * 1000;
  n.m_stamp.inode = 1000 + i;
  return n;
}

// One way for a file to fit or miss the narrow row. The change is applied to a copy of file 5,000,
// and the name must already be a valid test name because it is used as it stands.
struct RowFormCase {
  const char* name;
  std::function<void(CFileNode&)> change;
};

class FileSetRowForms : public ::testing::TestWithParam<RowFormCase> {};

TEST_P(FileSetRowForms, EveryFileReadsBackWhicheverFormItsChunkHas) {
  constexpr uint32_t kFiles = 10'000;
  constexpr uint32_t kOdd = 5'000;
  // Both places that use the odd file get the same node, so the one added at the end, index
  // 10,000, is also named f5000.txt and has file number 5,001.
  auto oddNode = [] {
    CFileNode n = NarrowNode(kOdd);
    GetParam().change(n);
    return n;
  };
  // What file i reads back as, after the changes below.
  auto expected = [&](std::size_t i) {
    // The expected node is rebuilt from i and then given the marks and locations set below, so
    // this must be kept in step with those calls. File 4,999 gets no total here because its second
    // SetLocation sets that back to 0.
    CFileNode n = i == kOdd || i == kFiles ? oddNode() : NarrowNode(static_cast<uint32_t>(i));
    if (i == kOdd - 1) {
      n.m_nDisc = 3;
      n.m_nPart = 2;
      n.m_nStart = 4096;
      n.m_nStored = 512;
    }
    if (i == kOdd + 1) n.m_bDone = 1;
    if (i == kFiles) {
      n.m_nDisc = 1;
      n.m_nStart = 77;
      n.m_nStored = 88;
    }
    return n;
  };
  CFileSet set;
  for (uint32_t i = 0; i < kFiles; ++i) set.Add(NarrowNode(i));
  // The neighbours of the odd file get a location and marks while each file in the table still
  // fits. These must survive when the odd file then makes their chunk change its row size.
  set.SetLocation(kOdd - 1, 3, 2, 4096, 512, 2048);
  EXPECT_EQ(set.Node(kOdd - 1).m_nTotalStored, 2048u);
  set.SetDone(kOdd + 1, true);
  set.SetListed(kOdd + 1, true);
  // Changes a file in the middle of a filled chunk, where the files on both sides have to move if
  // the row size changes. The Add after it does the same at the end of the table.
  set.Set(kOdd, oddNode());
  set.Add(oddNode());
  set.SetLocation(kFiles, 1, 0, 77, 88, 0);
  // Repeats the location with a total of 0 after the odd file is in, so clearing the total is
  // tested on the chunk's later form too.
  set.SetLocation(kOdd - 1, 3, 2, 4096, 512, 0);

  ASSERT_EQ(set.GetCount(), std::size_t{kFiles} + 1);
  for (std::size_t i = 0; i <= kFiles; ++i) {
    // Reads back every 97th file, files 4,997 to 5,003 around the odd one, and the last four,
    // 9,997 to 10,000. A wrong row offset would show first next to the changed row.
    if (i % 97 != 0 && (i + 3 < kOdd || i > kOdd + 3) && i + 3 < kFiles) continue;
    const CFileNode want = expected(i);
    ExpectSameNode(set.Node(i), want, std::string(GetParam().name) + " " + std::to_string(i));
    EXPECT_TRUE(set.Stamp(i) == want.m_stamp) << i;
    EXPECT_EQ(set.Size(i), want.GetSize()) << i;
    EXPECT_EQ(set.Path(i), want.m_strPath) << i;
  }
  EXPECT_TRUE(set.Listed(kOdd + 1));
  EXPECT_FALSE(set.Listed(kOdd));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FileSetRowForms,
    ::testing::Values(
        RowFormCase{"fits", [](CFileNode&) {}},
        RowFormCase{"status_change_just_after_creation", [](CFileNode& n) {
                      // The time is 9 ns after creation, which is about 20 seconds before the
                      // modification. Only a distance counted from the creation time can hold it.
                      n.m_stamp.ctimeNs = (static_cast<int64_t>(n.m_ftCreation) - 116'444'736'000'000'000ll) * 100 + 9;
                    }},
        RowFormCase{"status_change_long_after", [](CFileNode& n) { n.m_stamp.ctimeNs += int64_t{5} << 32; }},
        RowFormCase{"status_change_before_modification", [](CFileNode& n) { n.m_stamp.ctimeNs -= 1; }},
        RowFormCase{"status_change_at_the_limit", [](CFileNode& n) {
                      // The largest distance that 32 bits can hold, about 4.29 seconds. The next
                      // case is one nanosecond more.
                      n.m_stamp.ctimeNs = n.m_stamp.mtimeNs + 0xFFFFFFFFll;
                    }},
        RowFormCase{"status_change_past_the_limit", [](CFileNode& n) {
                      n.m_stamp.ctimeNs = n.m_stamp.mtimeNs + 0x100000000ll;
                    }},
        RowFormCase{"a_size_of_2_to_the_41", [](CFileNode& n) {
                      n.SetSize(uint64_t{1} << 41);
                      n.m_stamp.size = int64_t{1} << 41;
                    }},
        RowFormCase{"attributes_above_8_bits", [](CFileNode& n) { n.m_dwAttributes = 0x120; }},
        RowFormCase{"a_whole_node", [](CFileNode& n) { n.m_strExtra = "described"; }},
        RowFormCase{"a_time_before_1601_counts", [](CFileNode& n) {
                      // These are the two ends of the unsigned range. A count of 0 turned into
                      // nanoseconds since 1970 would be -11,644,473,600,000,000,000, which is
                      // below what a signed 64-bit number can hold, so the creation time cannot
                      // simply be converted and compared.
                      n.m_ftCreation = 0;
                      n.m_ftAccess = ~uint64_t{0};
                    }}),
    [](const ::testing::TestParamInfo<RowFormCase>& info) { return std::string(info.param.name); });

// The scan's files are the nodes it made before the table: the name, the
// short name made among the folder's entries, the path, the status, the
// numbers in scan order.
TEST(FileSetTable, ScannedFilesAreTheNodesOfWhatTheScanFound) {
  platform::CTestEnvironment env;
  env.WriteFile("t/My Long File Name.txt", "long");
  env.WriteFile("t/a.txt", "a");
  env.WriteFile("t/.dot", "dot");
  env.WriteFile("t/sub/b.TXT", "b");
  env.WriteFile("t/sub/deeper/c", "c");
  env.WriteFile("t/z.txt", "z");
  CTavo32Doc doc;
  doc.m_nNodeTag = 17;
  std::string root;
  ASSERT_TRUE(platform::HostToSystemPath(env.Path("t"), root));
  platform::FindData found;
  ASSERT_EQ(platform::GetFindData(env.Path("t"), found), 0u);
  // The folder is selected as one node, and the scan finds the files in it. The same MakeNode
  // builds the expected nodes below, from what a fresh listing says.
  doc.m_selected.AddTail(doc.MakeNode(root, found));
  ASSERT_EQ(doc.BuildFileSet(nullptr), 0u);
  ASSERT_EQ(doc.m_fileList.GetCount(), 6u);
  for (std::size_t i = 0; i < doc.m_fileList.GetCount(); ++i) {
    const CFileNode n = doc.m_fileList.Node(i);
    std::string host, folder, name;
    ASSERT_TRUE(platform::SystemToHostPath(n.m_strPath, host));
    platform::SplitHostPath(host, folder, name);
    std::vector<platform::FindData> entries;
    ASSERT_EQ(platform::ListFolder(folder, entries, nullptr, nullptr), 0u);
    // The entry is looked up in a listing of its own folder rather than read alone, because the
    // short name depends on the other entries there.
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.name == name; });
    ASSERT_NE(it, entries.end()) << n.m_strPath;
    const std::unique_ptr<CFileNode> expected = doc.MakeNode(n.m_strPath, *it);
    // MakeNode does not know where a file stands in the scan, so the number is set from the index,
    // counting from 1. The directory number is copied from the scanned node, which leaves it out
    // of this comparison; the ScanCases tests compare it.
    expected->m_nFileNumber = static_cast<uint32_t>(i + 1);
    expected->m_nDirNumber = n.m_nDirNumber;
    ExpectSameNode(n, *expected, n.m_strPath);
    EXPECT_EQ(n.m_nTag, 17u);
  }
  // The numbers of the files count on over the folders they lie in.
  EXPECT_EQ(doc.m_fileList.Node(5).m_nFileNumber, 6u);
}

// What a scan of a wholly selected folder gave when it took each folder's
// whole listing at once: per folder, what the folder leaves out, then its
// entries in listing order, each file numbered on, each folder added and
// scanned where it stands.
struct ScanResult {
  std::vector<std::unique_ptr<CFileNode>> files, dirs;
  std::vector<platform::SkippedEntry> skipped;
};
// Walks depth first and appends to `out`, with the path in the document's form and in the host's
// form side by side. It adds sub-folders but not the folder it is called on, so the caller has to
// add the root first if the directory numbers are to count it.
void ScanByWholeListing(const CTavo32Doc& doc, const std::string& system, const std::string& host, ScanResult& out) {
  std::vector<platform::FindData> entries;
  std::vector<platform::SkippedEntry> skipped;
  if (platform::ListFolder(host, entries, &skipped, nullptr) != 0) {
    // The folder itself stays in `dirs`, since it was added before this call; only its contents
    // are missing, and the walk goes on with the folder's next sibling.
    out.skipped.push_back({system, "the folder cannot be read"});
    return;
  }
  for (auto& s : skipped) out.skipped.push_back(std::move(s));
  for (const auto& e : entries) {
    const std::string path = system + "\\" + e.name;
    auto node = doc.MakeNode(path, e);
    if (!e.IsFolder()) {
      node->m_nFileNumber = static_cast<uint32_t>(out.files.size() + 1);
      // This is the number of folders found so far, not that of the file's own folder. If a
      // listing gives sub-folder a and then file z, the root is 1 and a is 2, and z in the root
      // also gets 2 or more, depending on what lies in a.
      node->m_nDirNumber = static_cast<uint32_t>(out.dirs.size());
      out.files.push_back(std::move(node));
      continue;
    }
    node->m_nDirNumber = static_cast<uint32_t>(out.dirs.size() + 1);
    out.dirs.push_back(std::move(node));
    // The sub-folder is walked before the next entry is looked at, so its files are numbered ahead
    // of the later files of this folder.
    ScanByWholeListing(doc, path, host + "/" + e.name, out);
  }
}

struct ScanCase {
  const char* label;
  std::function<void(platform::CTestEnvironment& env)> make;
  const char* unreadable = nullptr;  // a folder the case makes unreadable
};
// GoogleTest finds this by name and prints the label in place of the raw bytes of the case.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.label; }

class ScanCases : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanCases, TheScanIsWhatWholeListingsGave) {
  platform::CTestEnvironment env;
  env.MakeFolder("t");
  GetParam().make(env);
  // Gives the owner access again on every way out, including a skip or a failed ASSERT. It is
  // declared after env and so is destroyed before it, while the folder still exists. The error
  // code keeps the destructor from throwing, and an empty path means there is nothing to unlock.
  struct Unlock {
    std::string path;
    ~Unlock() {
      std::error_code ec;
      if (!path.empty()) std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    }
  } unlock{GetParam().unreadable ? env.Path(GetParam().unreadable) : std::string()};
  if (const char* locked = GetParam().unreadable) {
    std::error_code ec;
    // Permissions do not stop root, for one. If the folder opens in spite of them, the case cannot
    // be made and is skipped.
    std::filesystem::directory_iterator it(env.Path(locked), ec);
    if (!ec) GTEST_SKIP() << "this user reads every folder";
  }
  CTavo32Doc doc;
  doc.m_nNodeTag = 3;
  std::string root;
  ASSERT_TRUE(platform::HostToSystemPath(env.Path("t"), root));
  // Reading a folder the first time after a change sets its access time: a
  // first walk reads them all, so that the two below see the same times.
  ScanResult warm, expected;
  ScanByWholeListing(doc, root, env.Path("t"), warm);
  platform::FindData found;
  ASSERT_EQ(platform::GetFindData(env.Path("t"), found), 0u);
  // The walk leaves out the folder it starts from, so the root goes in by hand as directory 1, and
  // the first sub-folder then gets 2.
  expected.dirs.push_back(doc.MakeNode(root, found));
  expected.dirs.back()->m_nDirNumber = 1;
  ScanByWholeListing(doc, root, env.Path("t"), expected);

  doc.m_selected.AddTail(doc.MakeNode(root, found));
  ASSERT_EQ(doc.BuildFileSet(nullptr), 0u);
  for (auto& f : expected.files) f->m_nTag = 3;
  for (auto& d : expected.dirs) d->m_nTag = 3;

  // The counts are asserted before the loops, because these index both lists by the expected
  // length.
  ASSERT_EQ(doc.m_fileList.GetCount(), expected.files.size());
  for (std::size_t i = 0; i < expected.files.size(); ++i)
    ExpectSameNode(doc.m_fileList.Node(i), *expected.files[i], expected.files[i]->m_strPath);
  ASSERT_EQ(doc.m_dirList.GetCount(), expected.dirs.size());
  for (std::size_t i = 0; i < expected.dirs.size(); ++i)
    ExpectSameNode(doc.m_dirList[i], *expected.dirs[i], expected.dirs[i]->m_strPath);
  // The order counts as well as the content: a folder's own left-out entries come before those of
  // its sub-folders.
  ASSERT_EQ(doc.m_scanSkipped.size(), expected.skipped.size());
  for (std::size_t i = 0; i < expected.skipped.size(); ++i) {
    EXPECT_EQ(doc.m_scanSkipped[i].hostPath, expected.skipped[i].hostPath) << i;
    EXPECT_EQ(doc.m_scanSkipped[i].reason, expected.skipped[i].reason) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, ScanCases,
    ::testing::Values(
        ScanCase{"odd entries at every level",
                 [](platform::CTestEnvironment& env) {
                   const std::string t = env.Path("t");
                   env.WriteFile("t/empty", "");
                   env.WriteFile("t/My Long File.txt", "long");
                   // This file really has the name that would be the first choice for the long
                   // name above, so the two must not end up with the same short name.
                   env.WriteFile("t/MY_LON~1.TXT", "taken short name");
                   // 251 letters and ".txt" make 255 bytes, the longest name that common Linux
                   // file systems take.
                   env.WriteFile("t/" + std::string(251, 'n') + ".txt", "at the name limit");
                   // A backslash is an ordinary character in a host name but separates folders in
                   // the document's paths, where this would look like a file slash in a folder
                   // back.
                   env.WriteFile("t/back\\slash", "b");
                   env.WriteFile("t/a/z", "z");
                   env.WriteFile("t/a/b\\c", "bc");
                   env.MakeFolder("t/a/empty folder");
                   env.WriteFile("t/a/deeper/y", "y");
                   // Link targets count from the link's own folder, and nothing named nowhere
                   // exists there, so the link leads to nothing.
                   std::filesystem::create_symlink("nowhere", t + "/a/deeper/broken");
                   env.MakeFifo("t/a/pipe");
                   std::filesystem::create_symlink("empty", t + "/link-to-file");
                   std::filesystem::create_directory_symlink("a", t + "/link-to-folder");
                   env.WriteFile("t/zz/last", "last");
                 }},
        ScanCase{"an unreadable sub-folder",
                 [](platform::CTestEnvironment& env) {
                   env.WriteFile("t/before", "1");
                   env.WriteFile("t/locked/inside", "2");
                   env.WriteFile("t/open/inside", "3");
                   // The access is taken away last, because the file inside could not be written
                   // afterwards.
                   std::filesystem::permissions(env.Path("t/locked"), std::filesystem::perms::none);
                 },
                 "t/locked"},
        ScanCase{"one folder of many files",
                 [](platform::CTestEnvironment& env) {
                   // Every third file, 6,667 in all, has a long name with the same beginning, so
                   // their short names can differ only by number, and the numbers run well past
                   // one digit. The others, up to f19999.txt, already fit 8.3.
                   for (int i = 0; i < 20000; ++i)
                     env.WriteFile("t/big/" + std::string(i % 3 == 0 ? "Long File Name " : "f") + std::to_string(i) +
                                       ".txt",
                                   "");
                   env.WriteFile("t/big/back\\slash", "");
                   env.WriteFile("t/small", "s");
                 }}),
    [](const ::testing::TestParamInfo<ScanCase>& info) {
      std::string s;
      // The cast is needed because isalnum is undefined for negative values, which a plain char
      // can have.
      for (const char* p = info.param.label; *p; ++p) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return s;
    });

}  // namespace
}  // namespace tavo32
