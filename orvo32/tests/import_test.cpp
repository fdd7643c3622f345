/*
 * Checks that ISO 9660 and Joliet sessions read into a CORVO32Doc come out with the right tree,
 * sizes and contents, and that damaged ones end with the expected code. The discs are images made
 * by genisoimage or xorriso from a host folder, images built by CDiscBuilder, or built images with
 * a few bytes overwritten. For tool images, pycdlib's listing of the same image and the host
 * contents serve as the two references. The memory or file source stands in for the drive, and the
 * document mounts or imports from it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "disc_fixture.h"

namespace orvo32::test {
namespace {

namespace fs = std::filesystem;

// The host tree given to the outside tools: relative path -> contents.
using HostTree = std::map<std::string, std::string>;

// Folders exist only as parents of files, so a tree cannot hold an empty folder. The parent path
// is created first because an output stream makes no folders; for a top-level file this creates
// the root itself.
void WriteHostTree(const std::string& root, const HostTree& tree) {
  for (const auto& [path, content] : tree) {
    const fs::path p = fs::path(root) / path;
    fs::create_directories(p.parent_path());
    WriteBytes(p.string(), std::vector<uint8_t>(content.begin(), content.end()));
  }
}

// Every file below `dir` as "a/b/c" -> node.
void Files(CFileNode* dir, const std::string& prefix, std::map<std::string, CFileNode*>& out) {
  // Only files get an entry; a directory shows up as part of the paths below it. The empty prefix
  // at the root keeps paths free of a leading slash, which is the form the HostTree keys have.
  for (CFileNode* c : dir->m_Children) {
    const std::string path = prefix.empty() ? c->m_szLongName : prefix + "/" + c->m_szLongName;
    if (c->IsDirNode()) Files(c, path, out); else out[path] = c;
  }
}

// Reads the whole file from offset 0 in a single ReadFile call. The string is cut to the count
// that call returns, so a short read shows up as a content difference and not as trailing zero
// bytes.
std::string Contents(CORVO32Doc& doc, CFileNode* node) {
  std::string out(node->m_nSize, '\0');
  ErrorCode err = 0;
  doc.SeekFile(node, 0, 0, &err);
  out.resize(doc.ReadFile(node, out.data(), node->m_nSize, &err));
  EXPECT_EQ(err, kOk);
  return out;
}

// What pycdlib lists in the Joliet tree of `image`: "a/b" -> size (-1 for a
// directory), names without their version.
std::map<std::string, long> ToolView(const std::string& image) {
  int status = 1;
  const std::string out = RunTool("/usr/bin/python3 " ARVESTA_SOURCE_DIR "/orvo32/tests/iso_check.py " + image, &status);
  EXPECT_EQ(status, 0) << out;
  std::map<std::string, long> view;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // The script's other lines are passed over; the prefix is 8 characters long, slash included,
    // which is where the path starts.
    if (line.rfind("JOLIET /", 0) != 0) continue;
    // The size follows the last space, because names may hold spaces themselves: "JOLIET
    // /Docs/Report 2020.bin 100003" gives the path "Docs/Report 2020.bin" and the size 100003.
    const std::size_t sp = line.rfind(' ');
    std::string path = line.substr(8, sp - 8);
    if (const std::size_t semi = path.rfind(';'); semi != std::string::npos) path.resize(semi);
    const std::string size = line.substr(sp + 1);
    view[path] = size == "DIR" ? -1 : std::stol(size);
  }
  return view;
}

// One walk fills both maps: out gets every entry, with -1 for a directory as in ToolView so that
// the two can be compared directly, and files gets the nodes whose contents can be read.
void Entries(CFileNode* dir, const std::string& prefix, std::map<std::string, long>& out, std::map<std::string, CFileNode*>& files) {
  for (CFileNode* c : dir->m_Children) {
    const std::string path = prefix.empty() ? c->m_szLongName : prefix + "/" + c->m_szLongName;
    out[path] = c->IsDirNode() ? -1 : static_cast<long>(c->m_nSize);
    if (c->IsDirNode()) Entries(c, path, out, files); else files[path] = c;
  }
}

// The imported tree is the one the outside reader lists, and every file
// holds what the host file held.
void ExpectSameTree(CORVO32Doc& doc, const std::map<std::string, long>& view, const HostTree& host) {
  std::map<std::string, long> got;
  std::map<std::string, CFileNode*> files;
  Entries(doc.GetRootNodePtr(), "", got, files);
  // Comparing whole maps catches a missing entry, an extra one and a wrong size alike.
  EXPECT_EQ(got, view);
  // FirstTree has 9 files, so at least 8 must arrive. The host tree must not be empty, as the
  // unsigned subtraction would wrap.
  EXPECT_GE(files.size(), host.size() - 1);  // at most the one below eight levels may be left out
  for (const auto& [path, node] : files) {
    auto it = host.find(path);
    // A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
    ASSERT_NE(it, host.end()) << path;
    EXPECT_EQ(Contents(doc, node), it->second) << path;
  }
}

HostTree FirstTree() {
  // Each entry covers a limit. The report is 100,003 bytes, so it fills 48 blocks and 1,699 bytes
  // of a 49th, with "end" in that last part. Counting the root as level 1, folder g is at level 9,
  // one below the eight that ISO 9660 allows. The 60 letters plus ".txt" make 64 characters,
  // Joliet's limit for a name.
  return HostTree{{"readme.txt", "hello\n"},
                  {"empty", ""},
                  {"Docs/Report 2020.bin", std::string(100'000, 'r') + "end"},
                  {"Docs/Sub/UPPER.TXT", "upper"},
                  {"Docs/Sub/lower.txt", "lower"},  // Joliet and ISO orders differ here
                  {"Docs/Sub/b-c.dat", "dash"},
                  {"Docs/Sub/b_c.dat", "underscore"},
                  {"deep/a/b/c/d/e/f/g/file.dat", "deep"},
                  {"many/" + std::string(60, 'n') + ".txt", "long name"}};
}

// The label becomes the suffix of the test's name, so it may hold only letters, digits and
// underscores. The command must begin with the program's name followed by a space, since the tests
// cut it there to see whether the tool is installed.
struct ToolImage {
  std::string label;
  std::string command;  // %s: the image, %d: the source folder
};

class OutsideImages : public ::testing::TestWithParam<ToolImage> {};

// Replaces the first "%o" with the image path and the first "%d" with the source folder. Both must
// be in the command: a failed find gives npos, and replace then throws std::out_of_range.
std::string Expand(std::string cmd, const std::string& image, const std::string& src) {
  cmd.replace(cmd.find("%o"), 2, image);
  cmd.replace(cmd.find("%d"), 2, src);
  return cmd;
}

TEST_P(OutsideImages, ImportWithTheSameTreeSizesAndContents) {
  const std::string tool = GetParam().command.substr(0, GetParam().command.find(' '));
  if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  CTempDir tmp;
  const HostTree tree = FirstTree();
  WriteHostTree(tmp.Path("src"), tree);
  int status = 1;
  const std::string out = RunTool(Expand(GetParam().command, tmp.Path("t.iso"), tmp.Path("src")), &status);
  ASSERT_EQ(status, 0) << out;
  CImageFileSectorSource disc(tmp.Path("t.iso"));
  ASSERT_TRUE(disc.IsOpen());
  CORVO32Doc doc;
  doc.m_nPacketLimit = 0;  // written contiguously, as every outside tool does
  ASSERT_EQ(doc.MountFS(&disc), kOk);
  ExpectSameTree(doc, ToolView(tmp.Path("t.iso")), tree);
  DOC_INFO_QUERY q;
  q.nNumber = 22;
  doc.QueryDocInfo(q);
  EXPECT_EQ(q.dwValue, 1u);
  // The ISO names stay the short names beside the Joliet long names.
  EXPECT_EQ(doc.GetRootNodePtr()->FindNode("readme.txt")->GetShortFileName(0), "README.TXT");
}

// Names that differ only in case: the tree holds one of each pair, every
// file it holds reads its own data, and the import lists what it folded.
TEST_P(OutsideImages, FoldersWhoseNamesDifferInCaseKeepTheirFilesData) {
  const std::string tool = GetParam().command.substr(0, GetParam().command.find(' '));
  if (!HaveTool(tool)) GTEST_SKIP() << tool << " missing";
  CTempDir tmp;
  // The temporary folder must tell upper from lower case, or writing the second of each pair would
  // land on the first.
  const HostTree tree{{"Dir/x", "in Dir"}, {"dir/y", "in dir"}, {"a.txt", "lower"}, {"A.TXT", "upper"}};
  WriteHostTree(tmp.Path("src"), tree);
  int status = 1;
  const std::string out = RunTool(Expand(GetParam().command, tmp.Path("t.iso"), tmp.Path("src")), &status);
  ASSERT_EQ(status, 0) << out;
  CImageFileSectorSource disc(tmp.Path("t.iso"));
  CORVO32Doc doc;
  doc.m_nPacketLimit = 0;
  ASSERT_EQ(doc.MountFS(&disc), kOk);
  std::map<std::string, CFileNode*> files;
  Files(doc.GetRootNodePtr(), "", files);
  // Four host files leave three nodes: x and y both survive in the one merged folder, while a.txt
  // and A.TXT share a single place.
  ASSERT_EQ(files.size(), 3u);
  for (const auto& [path, node] : files) {
    // The merged folder carries one spelling for both files, so the folder part of the path cannot
    // tell where a file came from; the last name can. For a file at the root, find gives npos,
    // adding 1 wraps to 0, and the whole path is taken.
    const std::string name = path.substr(path.find('/') + 1);
    const std::string host = name == "x" ? "Dir/x" : name == "y" ? "dir/y" : path;
    ASSERT_TRUE(tree.count(host)) << path;
    EXPECT_EQ(Contents(doc, node), tree.at(host)) << path;
  }
  const auto& clashes = doc.GetImportClashes();
  // One clash is for the folder pair and one for the file pair. Exactly one of them counts as
  // merged, and the sum checks this without relying on the order of the list.
  ASSERT_EQ(clashes.size(), 2u);
  EXPECT_EQ(clashes[0].merged + clashes[1].merged, 1);
  for (const auto& c : clashes) EXPECT_EQ(UpperAscii(c.path), UpperAscii(c.kept)) << c.path;
}

// Each tool gives its own instance of both tests, so a missing program skips only its own. Both
// commands ask for Joliet with -J, which ToolView needs.
INSTANTIATE_TEST_SUITE_P(Import, OutsideImages,
                         ::testing::Values(ToolImage{"genisoimage", "genisoimage -quiet -J -o %o %d"},
                                           ToolImage{"xorriso", "xorriso -as mkisofs -quiet -J -o %o %d"}),
                         [](const auto& info) { return info.param.label; });

TEST(Import, ASecondXorrisoSessionIsReadAtItsStart) {
  if (!HaveTool("xorriso")) GTEST_SKIP() << "xorriso missing";
  CTempDir tmp;
  HostTree first = FirstTree();
  const HostTree second{{"added/new file.bin", std::string(5000, 'N')}, {"readme2.txt", "second"}};
  WriteHostTree(tmp.Path("src1"), first);
  WriteHostTree(tmp.Path("src2"), second);
  int status = 1;
  RunTool("xorriso -as mkisofs -quiet -J -o " + tmp.Path("s1.iso") + " " + tmp.Path("src1"), &status);
  ASSERT_EQ(status, 0);
  const auto s1 = ReadFileBytes(tmp.Path("s1.iso"));
  // The first image's length in blocks is the address where the second session begins.
  const uint32_t start = static_cast<uint32_t>(s1.size() / 2048);
  ASSERT_GT(start, 0u);
  // -C gives the last session's start, 0, and the next session's start; -M names the image whose
  // tree is merged in. The new session's addresses are therefore counted from the start of the
  // whole disc.
  const std::string out = RunTool("xorriso -as mkisofs -quiet -J -C 0," + std::to_string(start) + " -M " + tmp.Path("s1.iso") +
                                  " -o " + tmp.Path("s2.iso") + " " + tmp.Path("src2"), &status);
  ASSERT_EQ(status, 0) << out;
  std::vector<uint8_t> disc = s1;
  const auto s2 = ReadFileBytes(tmp.Path("s2.iso"));
  // The second image has to follow the first directly, so that its recorded addresses fall on the
  // right blocks of the joined disc.
  disc.insert(disc.end(), s2.begin(), s2.end());

  CMemorySectorSource source(disc, start);
  CORVO32Doc doc;
  doc.m_nPacketLimit = 0;
  ASSERT_EQ(doc.MountFS(&source), kOk);
  HostTree both = first;
  both.insert(second.begin(), second.end());
  // pycdlib reads the descriptors at block 16 only: a copy of the disc with
  // the second session's descriptors there shows that session's tree as the
  // tool reports it (its addresses are the whole disc's).
  std::vector<uint8_t> whole = disc;
  // At most blocks 16 to 23 are copied. The test for type 0xFF comes after the copy, so the
  // terminator itself is carried over too.
  for (std::size_t blk = 16; blk < 16 + 8; ++blk) {
    std::copy_n(s2.begin() + static_cast<std::ptrdiff_t>(blk * 2048), 2048, whole.begin() + static_cast<std::ptrdiff_t>(blk * 2048));
    if (s2[blk * 2048] == 0xFF) break;  // the terminator
  }
  WriteBytes(tmp.Path("whole.iso"), whole);
  const auto view = ToolView(tmp.Path("whole.iso"));
  // One name from each session is looked up first, so the reference listing is known to cover both
  // before the document is compared with it.
  EXPECT_EQ(view.count("added/new file.bin"), 1u);
  EXPECT_EQ(view.count("Docs/Report 2020.bin"), 1u);
  ExpectSameTree(doc, view, both);
  // Files of the first session are read where the first session put them.
  EXPECT_LT(doc.GetRootNodePtr()->FindNode("readme.txt")->m_nLBA, start);
  EXPECT_GE(doc.GetRootNodePtr()->FindNode("readme2.txt")->m_nLBA, start);
}

TEST(Import, ImportingThePreviousSessionKeepsTheNodesAlreadyInTheTree) {
  // With write method 0 the builder puts no link blocks between or after files, which fits the
  // packet limit of 0 set on the reading document.
  CDiscBuilder earlier(DiscOptions{.sessionKind = 1, .writeMethod = 0});
  earlier.File("Common\\shared.txt", "old");
  earlier.File("Common\\only on disc.txt", "disc");
  earlier.File("old.txt", "o");
  CMemorySectorSource disc(earlier.Finish());

  CDiscBuilder now(DiscOptions{.sessionKind = 1, .writeMethod = 0});
  CORVO32Doc& doc = now.Doc();
  doc.m_nPacketLimit = 0;
  CFileNode* mine = now.File("Common\\shared.txt", "new");
  ASSERT_EQ(doc.ImportSession(&disc, 0), kOk);
  EXPECT_TRUE(doc.HasImportedSession());
  CFileNode* root = doc.GetRootNodePtr();
  // The pointer is compared, not just the name: on a clash the node already in the tree stays, and
  // it is not marked as imported.
  EXPECT_EQ(root->FindNode("Common\\shared.txt"), mine);
  EXPECT_FALSE(mine->IsImportFromCD());
  EXPECT_TRUE(root->FindNode("Common\\only on disc.txt")->IsImportFromCD());
  EXPECT_TRUE(root->FindNode("old.txt")->IsImportFromCD());
  // Imported files are in no list; directories new to the tree are.
  EXPECT_EQ(doc.GetFileList().GetIndex(root->FindNode("old.txt")), -1);
  // Taking the session out removes the imported nodes only; the document's own file in the shared
  // folder remains.
  EXPECT_EQ(doc.DeportSession(), 1);
  EXPECT_EQ(root->FindNode("old.txt"), nullptr);
  EXPECT_EQ(root->FindNode("Common\\shared.txt"), mine);
}

TEST(Import, WithoutJolietTheShortNamesBecomeTheLongNames) {
  CDiscBuilder b(DiscOptions{.fileSystemType = 1, .sessionKind = 1, .writeMethod = 0});
  b.File("My Long File.txt", "x");
  CMemorySectorSource disc(b.Finish());
  CORVO32Doc doc;
  doc.m_nPacketLimit = 0;
  ASSERT_EQ(doc.MountFS(&disc), kOk);
  ASSERT_EQ(doc.GetRootNodePtr()->m_Children.GetCount(), 1u);
  // The primary tree holds just the short form: upper case, spaces turned to underscores, the
  // first six characters, then "~1" and the extension.
  EXPECT_EQ(doc.GetRootNodePtr()->m_Children.GetAt(0)->m_szLongName, "MY_LON~1.TXT");
}

// ---- hostile sessions ----

struct Disc {
  std::vector<uint8_t> bytes;
  FileSystemLayout layout;
  uint32_t root = 0, sub = 0;  // extents
};

// Depth counts the directories above inner.txt: 1 gives sub\inner.txt, 3 gives sub\d\d\inner.txt.
// The 1000 reserved blocks leave room for the depth of 300, where a block per directory in each of
// the two trees already takes 600. Extra files are empty, so they lengthen the root directory
// without using data blocks.
Disc SmallDisc(int depth = 1, int extraFiles = 0) {
  CDiscBuilder b(DiscOptions{.sessionKind = 1, .writeMethod = 0, .reservedBlocks = 1000});
  b.File("file.txt", "contents");
  for (int i = 0; i < extraFiles; ++i) b.File("zz extra " + std::to_string(i), "");
  std::string path = "sub";
  for (int i = 1; i < depth; ++i) path += "\\d";
  b.File(path + "\\inner.txt", "inner");
  Disc d;
  d.bytes = b.Finish(&d.layout);
  // The extents are taken after Finish, since writing the file system is what places the
  // directories. They belong to the primary tree, not the Joliet one.
  d.root = b.Doc().GetRootNodePtr()->m_nLBA;
  d.sub = b.Dir("sub")->m_nLBA;
  return d;
}

void Put32(std::vector<uint8_t>& d, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Numbers in descriptors and directory records are stored twice, low byte first and then high byte
// first. 12345 (0x3039) becomes 39 30 00 00 00 00 30 39, so eight bytes are overwritten. Fields
// kept in one order, as in the type L path table, take Put32 alone.
void Put32Both(std::vector<uint8_t>& d, std::size_t at, uint32_t v) {
  Put32(d, at, v);
  for (int i = 0; i < 4; ++i) d[at + 4 + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

// spoil changes the finished disc before it is mounted, and code is what MountFS must then return.
// A depth or extraFiles other than the default shapes the disc before it is spoiled.
struct HostileCase {
  std::string label;
  std::function<void(Disc&)> spoil;
  ErrorCode code;
  int depth = 1;
  int extraFiles = 0;
};

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, SessionsEndWithACode) {
  Disc d = SmallDisc(GetParam().depth, GetParam().extraFiles);
  GetParam().spoil(d);
  CMemorySectorSource disc(d.bytes);
  CORVO32Doc doc;
  doc.m_nPacketLimit = 0;
  EXPECT_EQ(doc.MountFS(&disc), GetParam().code);
  EXPECT_EQ(doc.IsMounted(), GetParam().code == kOk);
  if (GetParam().code != kOk) EXPECT_TRUE(doc.IsEmpty());  // nothing half-imported
}

// Volume descriptors start at block 16 of a session, and these discs have their session at block
// 0.
const std::size_t kPvd = 16 * 2048;
// The root's path table entry takes 10 bytes, so sub's entry starts at offset 10. Within an entry,
// byte 0 is the name length, 2 the extent and 6 the parent's number.
std::size_t Pt(const Disc& d) { return std::size_t{d.layout.pathTableL} * 2048; }
std::size_t Ext(uint32_t lba) { return std::size_t{lba} * 2048; }

// Offsets into the primary descriptor are 132 for the path table's size, 140 for its type L
// address and 156 for the root's record. In a directory, "." and ".." take 34 bytes each, so the
// first named record is at 68; inside a record, 2 is the extent, 10 the size, 25 the flags, 32 the
// name length and 33 the name. A name length of 40 needs 73 bytes, more than file.txt's record
// has.
INSTANTIATE_TEST_SUITE_P(
    Import, Hostile,
    ::testing::Values(
        HostileCase{"Valid", [](Disc&) {}, kOk},
        HostileCase{"NoDescriptor", [](Disc& d) { d.bytes[kPvd + 1] = 'X'; }, kErrInvalidPvd},
        HostileCase{"TruncatedDisc", [](Disc& d) { d.bytes.resize(10 * 2048); }, kErrIllegalRequest},
        HostileCase{"PathTableHuge", [](Disc& d) { Put32Both(d.bytes, kPvd + 132, 0xFFFFFFF0); }, kErrIncompatibleSession},
        HostileCase{"PathTableBeyondDisc", [](Disc& d) { Put32(d.bytes, kPvd + 140, 0x7FFFFFF0); }, kErrIllegalRequest},
        HostileCase{"ParentOutOfRange", [](Disc& d) { d.bytes[Pt(d) + 10 + 6] = 9; }, kErrDirectoryNotFound},
        HostileCase{"ParentIsItself", [](Disc& d) { d.bytes[Pt(d) + 10 + 6] = 2; }, kErrDirectoryNotFound},
        HostileCase{"ParentZero", [](Disc& d) { d.bytes[Pt(d) + 10 + 6] = 0; }, kErrDirectoryNotFound},
        HostileCase{"RootNotItsOwnParent", [](Disc& d) { d.bytes[Pt(d) + 6] = 2; }, kErrDirectoryNotFound},
        HostileCase{"EntryNameCutOff", [](Disc& d) { d.bytes[Pt(d) + 10] = 200; }, kErrIncompatibleSession},
        HostileCase{"DirectoryNowhere", [](Disc& d) { Put32(d.bytes, Pt(d) + 10 + 2, 12345); }, kErrDirectoryNotFound},
        HostileCase{"RootBeyondDisc",
                    [](Disc& d) {
                      // The root's address stands in the descriptor and in the path table. Both
                      // are moved to the same place so that they still agree, and the expected
                      // code is that of a read beyond the disc.
                      Put32Both(d.bytes, kPvd + 156 + 2, 0x7FFFFF00);
                      Put32(d.bytes, Pt(d) + 2, 0x7FFFFF00);
                    },
                    kErrIllegalRequest},
        HostileCase{"DotRecordLengthZero", [](Disc& d) { d.bytes[Ext(d.root)] = 0; }, kErrIncompatibleSession},
        HostileCase{"RecordPastItsBlock",
                    [](Disc& d) {
                      // the unused end of the root's first block claims a record
                      std::size_t p = Ext(d.root);
                      while (d.bytes[p] != 0) p += d.bytes[p];
                      // The 80 extra files carry the root into a second block, and a record never
                      // crosses a block, so the first block ends in a short unused tail. The check
                      // makes sure that the walk stopped inside it.
                      ASSERT_LT(p, Ext(d.root) + 2048 - 1);
                      d.bytes[p] = 200;
                      d.bytes[p + 32] = 1;
                    },
                    kErrIncompatibleSession, 1, 80},
        HostileCase{"RecordShorterThanItsName", [](Disc& d) { d.bytes[Ext(d.root) + 68 + 32] = 40; }, kErrIncompatibleSession},
        HostileCase{"DirectorySizeAbsurd", [](Disc& d) { Put32Both(d.bytes, Ext(d.root) + 10, 0xFFFFF000); }, kErrIncompatibleSession},
        HostileCase{"NameSteppingOut", [](Disc& d) { std::memcpy(&d.bytes[Ext(d.root) + 68 + 33], "..", 2); d.bytes[Ext(d.root) + 68 + 32] = 2; }, kErrIncompatibleSession},
        HostileCase{"DirectoryIsItsParent",
                    [](Disc& d) {
                      // sub's record and path-table entry point at the root's extent
                      for (std::size_t p = Ext(d.root); p < Ext(d.root) + 2048 && d.bytes[p]; p += d.bytes[p]) {
                        // Flag bit 2 marks a directory, and a name length of 3 picks out SUB; "."
                        // and ".." are directories as well, but their names are one byte long.
                        if (d.bytes[p + 25] & 2 && d.bytes[p + 32] == 3) Put32Both(d.bytes, p + 2, d.root);
                      }
                      Put32(d.bytes, Pt(d) + 10 + 2, d.root);
                    },
                    kOk},
        HostileCase{"TooDeep", [](Disc&) {}, kErrIncompatibleSession, 300}),
    [](const auto& info) { return info.param.label; });

TEST(Import, AnAbsurdFileSizeReadsUpToTheDiscEndAndReportsTheDrive) {
  Disc d = SmallDisc();
  // file.txt's record: the first after "." and ".." of the root.
  const std::size_t rec = Ext(d.root) + 68;
  // The claimed size is 4,294,967,280 bytes, far more than the disc holds, while the file's
  // address stays valid, so reading starts normally.
  Put32Both(d.bytes, rec + 10, 0xFFFFFFF0);
  CMemorySectorSource disc(d.bytes);
  CORVO32Doc doc;
  doc.m_nPacketLimit = 0;
  ASSERT_EQ(doc.MountFS(&disc), kOk);
  ErrorCode err = 0;
  CFileNode* node = doc.OpenFile("\\FILE.TXT", &err);
  ASSERT_NE(node, nullptr);
  std::vector<char> buf(1 << 20);
  uint32_t total = 0;
  // 4096 rounds of 1 MiB cover the 4 GiB claimed, so the bound does not cut the read short, yet
  // the loop still ends if no error is ever reported.
  for (int i = 0; i < 4096 && err == kOk; ++i) total += doc.ReadFile(node, buf.data(), static_cast<uint32_t>(buf.size()), &err);
  EXPECT_EQ(err, kErrIllegalRequest);
  EXPECT_LE(total, d.bytes.size());
}

}  // namespace
}  // namespace orvo32::test

namespace orvo32::test {
namespace {

// The 74-character name is longer than Joliet's 64, so the first disc is written as type 3, while
// the second uses the builder's default type 2 with a Joliet tree. The second import must be
// refused and leave none of its files in the document.
TEST(Import, JolietAfterLongPrimaryNamesIsIncompatible) {
  CDiscBuilder longNames(DiscOptions{.fileSystemType = 3, .sessionKind = 1, .writeMethod = 0});
  longNames.File(std::string(70, 'L') + ".txt", "long");
  CMemorySectorSource first(longNames.Finish());
  CDiscBuilder joliet(DiscOptions{.sessionKind = 1, .writeMethod = 0});
  joliet.File("a.txt", "a");
  CMemorySectorSource second(joliet.Finish());

  CORVO32Doc doc;
  doc.m_nPacketLimit = 0;
  doc.m_nFileSystemType = 3;
  ASSERT_EQ(doc.ImportSession(&first, 0), kOk);
  uint8_t type = 0;
  doc.GetDocumentInfo(21, type);
  EXPECT_EQ(type, 3);
  EXPECT_NE(doc.GetRootNodePtr()->FindNode(std::string(70, 'L') + ".txt"), nullptr);
  EXPECT_EQ(doc.ImportSession(&second, 0), kErrIncompatibleSession);
  EXPECT_EQ(doc.GetRootNodePtr()->FindNode("a.txt"), nullptr);
}

}  // namespace
}  // namespace orvo32::test
