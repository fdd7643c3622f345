/*
 * Exercises the document's file tree: how short names are made, how duplicates are settled, how
 * deep directories may go, and how nodes are moved, copied, renamed, removed and read again from
 * their source. Most tests build a tree with CDiscBuilder, act on its document or a node, and then
 * look at the tree and at the directory and file lists, which have to follow each change.
 * Duplicate questions, messages and the cancel dialog are answered by callbacks and a scripted
 * dialog, so no user is needed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "disc_fixture.h"
#include "orvo32/btree.h"
#include "orvo32/names.h"

namespace orvo32::test {
namespace {

// ---- short names ----

struct ShortNameCase {
  std::vector<std::string> earlier;  // siblings added first
  std::string name;
  std::string shortName;  // the node's short name (empty: none needed)
  // Equals shortName when there is one, otherwise the long name as it stands.
  std::string isoName;    // GetISOFileName
};

class ShortNames : public ::testing::TestWithParam<ShortNameCase> {};

TEST_P(ShortNames, AreMadeAmongSiblings) {
  const ShortNameCase& c = GetParam();
  CDiscBuilder b;
  for (const auto& e : c.earlier) ASSERT_NE(b.File(e, "x"), nullptr);
  CFileNode* node = b.File(c.name, "x");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->m_szShortName, c.shortName);
  EXPECT_EQ(node->GetISOFileName(), c.isoName);
}

// The extension is what follows the first dot, cut to three characters, so readme.first.txt gives
// README.FIR. Spaces become underscores, and a tail shortens the base to keep it within eight
// characters: MY_LON~1. A sibling holding the same name forces a tail too, as with ABC~1.TXT.
// ABC.TXT already fits and stores no short name, while abc.txt differs in case and does. Nothing
// of +++ is usable, which leaves the bare tail.
INSTANTIATE_TEST_SUITE_P(
    Tree, ShortNames,
    ::testing::Values(ShortNameCase{{}, "readme.first.txt", "README.FIR", "README.FIR"},
                      ShortNameCase{{"readme.first.txt"}, "readme.firmware", "README~1.FIR", "README~1.FIR"},
                      ShortNameCase{{}, "My Long File.txt", "MY_LON~1.TXT", "MY_LON~1.TXT"},
                      ShortNameCase{{"My Long File.txt"}, "My Long Filename.txt", "MY_LON~2.TXT", "MY_LON~2.TXT"},
                      ShortNameCase{{}, "ABC.TXT", "", "ABC.TXT"},
                      ShortNameCase{{}, "abc.txt", "ABC.TXT", "ABC.TXT"},
                      ShortNameCase{{}, "+++", "~1", "~1"},
                      ShortNameCase{{"ABC.TXT"}, "abc.txt.bak", "ABC~1.TXT", "ABC~1.TXT"}));

// The tail grows at the cost of the prefix, so the base stays at eight characters: COMMON~1,
// COMM~999, CO~20000. Cutting the prefix without checking the siblings again could produce a name
// twice, which the set would catch.
TEST(ShortNames, TwentyThousandNamesSharingSixCharactersAllGetTheirOwnTail) {
  CDiscBuilder b;
  std::set<std::string> seen;
  for (int i = 0; i < 20000; ++i) {
    CFileNode* n = b.File("dir\\commonprefix file " + std::to_string(i) + ".txt", "");
    ASSERT_NE(n, nullptr);
    ASSERT_TRUE(seen.insert(n->GetShortFileName(0)).second) << n->GetShortFileName(0);
    // Twelve is eight characters, the dot and three for the extension.
    ASSERT_LE(n->GetShortFileName(0).size(), 12u);
  }
  EXPECT_EQ(seen.count("COMMON~1.TXT"), 1u);
  EXPECT_EQ(seen.count("COMM~999.TXT"), 1u);
  EXPECT_EQ(seen.count("CO~20000.TXT"), 1u);
}

TEST(ShortNames, ATailFreedByARemovalIsHandedOutAgain) {
  CDiscBuilder b;
  CFileNode* dir = b.Dir("d");
  for (int i = 0; i < 5; ++i) b.File("d\\long file name " + std::to_string(i), "");
  CFileNode* second = dir->FindChildNode("long file name 1");
  ASSERT_EQ(second->m_szShortName, "LONG_F~2");
  // The five files hold tails 1 to 5. Removing the second leaves a gap at 2, and the next name
  // must fill it instead of taking 6.
  second->DeleteNode(&b.Doc());
  EXPECT_EQ(b.File("d\\long file name 9", "")->m_szShortName, "LONG_F~2");
}

// Returns the length of the name made, 0 for an empty name and -1 on failure. The third argument
// is the room for the result: 12 is refused and 13, one more than the longest 8.3 name, is
// accepted. The last argument puts an underscore in place of the tilde, so LONG_F_1 has length 8.
TEST(ShortNames, GenerationFailsForBadArguments) {
  std::string out;
  EXPECT_EQ(GenShortFileName("name.txt", out, 12, nullptr, nullptr, false), -1);
  EXPECT_EQ(GenShortFileName(".", out, 13, nullptr, nullptr, false), -1);
  EXPECT_EQ(GenShortFileName(std::string(256, 'a'), out, 13, nullptr, nullptr, false), -1);
  EXPECT_EQ(GenShortFileName("", out, 13, nullptr, nullptr, false), 0);
  EXPECT_EQ(GenShortFileName("long file name", out, 13, nullptr, nullptr, true), 8);
  EXPECT_EQ(out, "LONG_F_1");
}

struct LimitCase {
  std::string path;
  std::size_t max;
  std::string expected;
};

class LimitLength : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LimitLength, ShortensFromTheFront) {
  EXPECT_EQ(MakeLimitLengthFileName(GetParam().path, GetParam().max), GetParam().expected);
}

// The limit is a goal, not a guarantee. With 20, directories are dropped from the front until the
// result has exactly 20 characters. With 5, the drive, the dots and the whole file name remain, 14
// characters in all. A path without a backslash has nothing to drop and comes back whole.
INSTANTIATE_TEST_SUITE_P(Tree, LimitLength,
                         ::testing::Values(LimitCase{"C:\\a\\b.txt", 45, "C:\\a\\b.txt"},
                                           LimitCase{"no-backslash-at-all-and-rather-long", 10, "no-backslash-at-all-and-rather-long"},
                                           LimitCase{"C:\\one\\two\\three\\file.txt", 20, "C:\\..\\three\\file.txt"},
                                           LimitCase{"C:\\one\\two\\three\\file.txt", 5, "C:\\..\\file.txt"}));

// ---- duplicates ----

struct DuplicateCase {
  int policy;
  uint64_t newerBy;  // the new file's write time minus the existing one's
  uint32_t answer;   // policy 3
  bool replaced;
};

class Duplicates : public ::testing::TestWithParam<DuplicateCase> {};

// Error code 4 is reported whenever a duplicate is met, even if it was then replaced, so only the
// returned pointer tells the outcome: the existing node when replaced, null when kept. A
// replacement reuses that node and updates its data, so pointers to it stay good and the size goes
// from 10 to 20.
TEST_P(Duplicates, CaseOnlyDifferencesAreDuplicatesDecidedByThePolicy) {
  const DuplicateCase& c = GetParam();
  CORVO32Doc doc;
  doc.m_nDuplicatePolicy = c.policy;
  int asked = 0;
  doc.SetDuplicateQuestion([&](const CFileNode& existing, const CFileNode& incoming) {
    ++asked;
    EXPECT_EQ(existing.m_szLongName, "Report.TXT");
    EXPECT_EQ(incoming.m_szLongName, "report.txt");
    return c.answer;
  });
  FILE_FIND_DATA first = CDiscBuilder::Find("Report.TXT", false, 10);
  FILE_FIND_DATA second = CDiscBuilder::Find("report.txt", false, 20);
  // Set relative to the first file, so that 0 means exactly equal times.
  second.ftLastWriteTime = first.ftLastWriteTime + c.newerBy;
  ERR_USER_CODE err;
  CFileNode* kept = doc.AddFileNode(first, "/a", nullptr, nullptr, 2, &err);
  ASSERT_NE(kept, nullptr);
  CFileNode* again = doc.AddFileNode(second, "/b", nullptr, nullptr, 2, &err);
  EXPECT_EQ(err.nErrCode, 4);
  EXPECT_EQ(doc.GetRootNodePtr()->m_Children.GetCount(), 1u);
  EXPECT_EQ(again, c.replaced ? kept : nullptr);
  EXPECT_EQ(kept->m_nSize, c.replaced ? 20u : 10u);
  EXPECT_EQ(asked, c.policy == kDupAsk ? 1 : 0);
  if (c.policy == kDupAsk) EXPECT_EQ(err.nUserResponse, c.answer);
  EXPECT_EQ(doc.GetFileList().GetCount(), 1u);  // a replaced node is listed once
}

// Equal times do not count as newer, so the second case keeps the existing file. kDupReplace
// ignores the times altogether.
INSTANTIATE_TEST_SUITE_P(Tree, Duplicates,
                         ::testing::Values(DuplicateCase{kDupReplaceIfNewer, 1, 0, true},
                                           DuplicateCase{kDupReplaceIfNewer, 0, 0, false},
                                           DuplicateCase{kDupKeepExisting, 1, 0, false},
                                           DuplicateCase{kDupReplace, 0, 0, true},
                                           DuplicateCase{kDupAsk, 0, kAnswerYes, true},
                                           DuplicateCase{kDupAsk, 0, kAnswerYesToAll, true},
                                           DuplicateCase{kDupAsk, 0, kAnswerNo, false}));

// The policy would replace a file without asking, yet a file whose name matches a directory is
// turned away, because replacing the directory would lose its subtree.
TEST(Duplicates, ADirectoryNeverReplacesOrIsReplaced) {
  CDiscBuilder b;
  b.Doc().m_nDuplicatePolicy = kDupReplace;
  ASSERT_NE(b.Dir("Data"), nullptr);
  ERR_USER_CODE err;
  EXPECT_EQ(b.File("DATA", "x", &err), nullptr);
  EXPECT_EQ(err.nErrCode, 4);
  EXPECT_TRUE(b.Doc().GetRootNodePtr()->FindChildNode("data")->IsDirNode());
}

// ---- depth and lists ----

class Depth : public ::testing::TestWithParam<int> {};

// The root is level 1, so seven nested directories end at level 8. With file system type 0 the
// next directory fails with code 8; with type 2 it is accepted.
TEST_P(Depth, ANinthLevelIsRefusedOnlyForIsoNames) {
  DiscOptions o;
  o.fileSystemType = GetParam();
  CDiscBuilder b(o);
  CFileNode* level8 = b.Dir("l2\\l3\\l4\\l5\\l6\\l7\\l8");
  ASSERT_NE(level8, nullptr);
  EXPECT_EQ(level8->GetLevelNumber(), 8);
  ERR_USER_CODE err;
  CFileNode* level9 = b.Doc().AddFileNode(CDiscBuilder::Find("l9", true), "", level8, nullptr, 2, &err);
  EXPECT_EQ(level9 == nullptr, GetParam() == 0);
  EXPECT_EQ(err.nErrCode, GetParam() == 0 ? 8 : 0);
  EXPECT_NE(b.File("l2\\l3\\l4\\l5\\l6\\l7\\l8\\file.txt", "x"), nullptr);  // files are fine
}

INSTANTIATE_TEST_SUITE_P(Tree, Depth, ::testing::Values(0, 2));

// The list runs level by level, and within a level by parent first and then by name, as an ISO
// 9660 path table requires. Comparing whole paths would put \A-B\Y before \A\X, since the hyphen
// sorts below the backslash.
TEST(Lists, DirectoryListKeepsEveryParentBeforeItsChildrenAndSiblingsByName) {
  CDiscBuilder b;
  // "A\X" sorts after "A-B\Y" byte by byte, but A comes before A-B.
  b.Dir("A-B\\Y");
  b.Dir("A\\X");
  b.Dir("AB\\Z");
  std::vector<std::string> paths;
  for (CFileNode* d : b.Doc().GetDirList()) paths.push_back(d->GetFullPathNameA(kNameShort));
  EXPECT_EQ(paths, (std::vector<std::string>{"\\", "\\A", "\\A-B", "\\AB", "\\A\\X", "\\A-B\\Y", "\\AB\\Z"}));
  std::vector<uint32_t> order;
  for (CFileNode* n : b.Doc().GetFileList()) order.push_back(n->m_nNodeNumber);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(Lists, BTreeStaysBalancedAndTraversesInKeyOrder) {
  CBTree tree;
  // The vector owns the nodes and the tree is given plain pointers, so the nodes must outlive
  // every use of the tree.
  std::vector<std::unique_ptr<CFileNode>> nodes;
  std::mt19937 rng(7);
  std::vector<uint32_t> keys(5000);
  // Keys 0 to 2499, each twice. The fixed seed above makes a failure repeatable.
  for (uint32_t i = 0; i < keys.size(); ++i) keys[i] = i / 2;  // with equal keys
  std::shuffle(keys.begin(), keys.end(), rng);
  for (uint32_t k : keys) {
    nodes.push_back(std::make_unique<CFileNode>());
    nodes.back()->m_nNodeNumber = k;
    tree.Insert(k, nodes.back().get());
  }
  EXPECT_TRUE(tree.CheckInvariants());
  CFileNodeList list;
  tree.TraverseTree(list);
  ASSERT_EQ(list.GetCount(), keys.size());
  for (std::size_t i = 1; i < list.GetCount(); ++i) EXPECT_LE(list.GetAt(i - 1)->m_nNodeNumber, list.GetAt(i)->m_nNodeNumber);
  EXPECT_EQ(tree.Search(1234)->m_nNodeNumber, 1234u);
  EXPECT_EQ(tree.Search(99999), nullptr);
  tree.RemoveAll();
  EXPECT_EQ(tree.GetCount(), 0u);
}

// ---- moving and copying ----

class CScriptedDialog : public ICancelDialog {
 public:
  // Keeps each text with its item number, so a test can check both what was shown and how often.
  void SetItemText(int item, const std::string& text) override { shown.emplace_back(item, text); }
  bool IsCancel() const override { return cancel; }
  // Set before the call, so the operation finds it already cancelled.
  bool cancel = false;
  std::vector<std::pair<int, std::string>> shown;
};

TEST(Move, ANodeMovesIntoAnotherDirectoryAndItsSubtreeFollowsInTheDirectoryList) {
  CDiscBuilder b;
  b.File("src\\inner\\f.txt", "x");
  // The builder's Dir returns a directory that already exists, so this is the one made for f.txt.
  CFileNode* src = b.Dir("src\\inner");
  CFileNode* dst = b.Dir("dst");
  CScriptedDialog dlg;
  EXPECT_EQ(b.Doc().MoveFileNodeInternal(src, dst, &dlg, nullptr), kOk);
  EXPECT_EQ(src->m_pParent, dst);
  EXPECT_EQ(b.Doc().GetRootNodePtr()->FindNode("dst\\inner\\f.txt")->m_szLongName, "f.txt");
  EXPECT_EQ(b.Doc().GetRootNodePtr()->FindNode("src\\inner"), nullptr);
  ASSERT_EQ(dlg.shown.size(), 1u);
  // The dialog is told the short path from before the move, and once for the whole subtree, not
  // for each node in it.
  EXPECT_EQ(dlg.shown[0], std::make_pair(1062, std::string("\\SRC\\INNER")));
  const auto& dirs = b.Doc().GetDirList();
  // The directory list has to be put in order again after a move, since a parent must stay ahead
  // of its children.
  EXPECT_LT(dirs.GetIndex(dst), dirs.GetIndex(src));
}

// Moving a directory into itself or into its own descendant would detach it from the root as a
// cycle. A cancelled move must leave the node with its old parent. The dialog may be null.
TEST(Move, RefusesMovesThatWouldCutTheTreeAndHonoursCancel) {
  CDiscBuilder b;
  CFileNode* outer = b.Dir("a");
  CFileNode* inner = b.Dir("a\\b");
  EXPECT_EQ(b.Doc().MoveFileNodeInternal(outer, inner, nullptr, nullptr), kErrInvalidParameter);
  EXPECT_EQ(b.Doc().MoveFileNodeInternal(outer, outer, nullptr, nullptr), kErrInvalidParameter);
  CScriptedDialog dlg;
  dlg.cancel = true;
  EXPECT_EQ(b.Doc().MoveFileNodeInternal(inner, b.Doc().GetRootNodePtr(), &dlg, nullptr), kErrCancelled);
  EXPECT_EQ(inner->m_pParent, outer);
}

// The whole subtree counts, not just the node moved: deep is at level 7, so x would land on level
// 8 and y on level 9. The message names x, the directory being moved.
TEST(Move, ADirectoryTooDeepForIsoNamesIsRefusedWithTheMessage) {
  DiscOptions o;
  o.fileSystemType = 0;
  CDiscBuilder b(o);
  CFileNode* deep = b.Dir("l2\\l3\\l4\\l5\\l6\\l7");
  CFileNode* tree = b.Dir("x\\y");  // two levels
  std::vector<std::pair<int, std::string>> messages;
  b.Doc().SetMessageSink([&](int id, const std::string& arg) { messages.emplace_back(id, arg); });
  EXPECT_EQ(b.Doc().MoveFileNodeInternal(tree->m_pParent, deep, nullptr, nullptr), kErrDirectoryDepth);
  EXPECT_EQ(messages, (std::vector<std::pair<int, std::string>>{{168, "x"}}));
}

struct MoveDuplicateCase {
  uint32_t answer;
  ErrorCode result;
  // True when the moving node ends up in the target directory in place of the file there.
  bool movedInPlace;
};

class MoveDuplicates : public ::testing::TestWithParam<MoveDuplicateCase> {};

// On a yes the moving node itself takes the place in the target and stays in the file list, while
// its old directory is left empty. On any other answer both files stay where they were.
TEST_P(MoveDuplicates, AFileOverAnotherIsDecidedByAsking) {
  CDiscBuilder b;
  CFileNode* moving = b.File("a\\same.txt", "new");
  CFileNode* there = b.File("b\\SAME.TXT", "old");
  b.Doc().SetDuplicateQuestion([&](const CFileNode&, const CFileNode&) { return GetParam().answer; });
  CFileNode* target = b.Dir("b");
  ERR_USER_CODE err;
  EXPECT_EQ(b.Doc().MoveFileNodeInternal(moving, target, nullptr, &err), GetParam().result);
  if (GetParam().movedInPlace) {
    EXPECT_EQ(target->FindChildNode("same.txt"), moving);
    EXPECT_EQ(b.Dir("a")->m_Children.GetCount(), 0u);
    EXPECT_EQ(b.Doc().GetFileList().GetIndex(moving) >= 0, true);
  } else {
    EXPECT_EQ(target->FindChildNode("same.txt"), there);
    EXPECT_EQ(moving->m_pParent, b.Dir("a"));
  }
}

// kErrDuplicate with a yes reports that a duplicate was met, not that the move failed, so a caller
// must not treat it as an undone move. No and cancel have their own codes.
INSTANTIATE_TEST_SUITE_P(Tree, MoveDuplicates,
                         ::testing::Values(MoveDuplicateCase{kAnswerYes, kErrDuplicate, true},
                                           MoveDuplicateCase{kAnswerYesToAll, kErrDuplicate, true},
                                           MoveDuplicateCase{kAnswerNo, kErrAnsweredNo, false},
                                           MoveDuplicateCase{kAnswerCancel, kErrCancelled, false}));

// Merging moves the children one at a time into the directory of the same name. The answer no
// holds back keep.txt alone, and the move as a whole still returns kOk, so success does not mean
// that the source is gone.
TEST(Move, DuplicateDirectoriesMergeAndOnlyAnEmptiedSourceGoes) {
  CDiscBuilder b;
  b.File("one\\data\\a.txt", "a");
  b.File("one\\data\\keep.txt", "k");
  b.File("two\\data\\keep.txt", "k2");
  b.Doc().SetDuplicateQuestion([](const CFileNode&, const CFileNode&) { return kAnswerNo; });
  EXPECT_EQ(b.Doc().MoveFileNodeInternal(b.Dir("one\\data"), b.Dir("two"), nullptr, nullptr), kOk);
  EXPECT_NE(b.Doc().GetRootNodePtr()->FindNode("two\\data\\a.txt"), nullptr);
  // keep.txt was not replaced, so its old directory stays with it.
  EXPECT_NE(b.Doc().GetRootNodePtr()->FindNode("one\\data\\keep.txt"), nullptr);
}

TEST(Copy, ACopyOfAnImportedFileKeepsItsAddressAndANewOneGetsTheWriteAddress) {
  CDiscBuilder b;
  CFileNode* file = b.File("a.txt", std::string(5000, 'a'));
  file->m_bImported = 1;
  file->m_nLBA = 777;
  ERR_USER_CODE err;
  CFileNode* copy = b.Doc().CopyFileNodeInternal(file, b.Dir("sub"), &err);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_nLBA, 777u);
  // 5000 bytes fill two sectors of 2048 and part of a third.
  EXPECT_EQ(copy->m_nSectors, 3u);
  EXPECT_TRUE(copy->IsImportFromCD());
  EXPECT_EQ(b.Doc().GetFileList().GetIndex(copy), -1);  // imported nodes are not in the file list
  // The first copy now holds the name, so a second into the same directory gives null and code 4.
  EXPECT_EQ(b.Doc().CopyFileNodeInternal(file, b.Dir("sub"), &err), nullptr);
  EXPECT_EQ(err.nErrCode, 4);
}

TEST(SetFileName, RenamesMakeTheShortNameAgainAndKeepTheOrder) {
  CDiscBuilder b;
  b.File("d\\alpha.txt", "");
  CFileNode* n = b.File("d\\zulu.txt", "");
  b.File("d\\Some Long Name.txt", "");
  n->SetFileName("Some Long Name 2.txt");
  EXPECT_EQ(n->m_szShortName, "SOME_L~2.TXT");
  n->SetFileName("Some Long Names.txt");
  EXPECT_EQ(n->m_szShortName, "SOME_L~2.TXT");  // its own number is free for it
  n->SetFileName("BETA.TXT");
  EXPECT_EQ(n->m_szShortName, "");
  std::vector<std::string> names;
  for (CFileNode* c : b.Dir("d")->m_Children) names.push_back(c->GetShortFileName(0));
  EXPECT_EQ(names, (std::vector<std::string>{"ALPHA.TXT", "BETA.TXT", "SOME_L~1.TXT"}));
}

// Removal works upwards: without f1, deep is empty and goes, and then old goes as well. A
// directory that was empty beforehand stays, and mixed stays for the file of its own. The result
// says whether anything was removed and is no file count: it is 1 for two files, then 0.
TEST(Deport, RemovesImportedFilesAndTheDirectoriesTheyEmptied) {
  CDiscBuilder b;
  b.File("old\\deep\\f1", "")->m_bImported = 1;
  b.File("mixed\\f2", "")->m_bImported = 1;
  b.File("mixed\\mine", "");
  b.Dir("emptyanyway");
  EXPECT_EQ(b.Doc().DeportSession(), 1);
  CFileNode* root = b.Doc().GetRootNodePtr();
  EXPECT_EQ(root->FindNode("old"), nullptr);
  EXPECT_NE(root->FindNode("mixed\\mine"), nullptr);
  EXPECT_EQ(root->FindNode("mixed\\f2"), nullptr);
  EXPECT_NE(root->FindNode("emptyanyway"), nullptr);
  // A removed directory left in the list would be a dangling entry.
  for (CFileNode* d : b.Doc().GetDirList()) EXPECT_NE(d->m_szLongName, "deep");
  EXPECT_EQ(b.Doc().DeportSession(), 0);
}

}  // namespace
}  // namespace orvo32::test

#include "platform/test_support.h"

namespace orvo32::test {
namespace {

// The node is added with a size of 10, so 5000 bytes and three sectors can only come from reading
// the source. A source that no longer exists and an empty source path give different errors.
TEST(UpdateFileInfo, ReadsTheSourceAgain) {
  platform::CTestEnvironment env;
  const std::string host = env.WriteFile("src/report.txt", std::string(5000, 'r'));
  // The tree stores source paths in drive-letter form, so the host path gets the prefix C: and
  // backslashes.
  std::string system = "C:" + host;  // C: is "/" by default
  for (char& c : system) if (c == '/') c = '\\';
  CDiscBuilder b;
  CFileNode* node = b.Doc().AddFileNode(CDiscBuilder::Find("report.txt", false, 10), system, nullptr, nullptr, 2, nullptr);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->m_nSourceDriveType, 3);
  EXPECT_EQ(node->UpdateFileInfo(), kOk);
  EXPECT_EQ(node->m_nSize, 5000u);
  EXPECT_EQ(node->m_nSectors, 3u);
  EXPECT_EQ(node->m_dwAttributes & kAttrReadOnly, kAttrReadOnly);
  EXPECT_GT(node->m_ftLastWrite, 116444736000000000ULL);  // after 1970
  node->m_szSourcePath += ".gone";
  EXPECT_EQ(node->UpdateFileInfo(), 24u);
  node->m_szSourcePath.clear();
  EXPECT_EQ(node->UpdateFileInfo(), kErrInvalidParameter);
}

}  // namespace
}  // namespace orvo32::test
