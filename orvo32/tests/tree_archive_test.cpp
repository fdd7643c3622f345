/*
 * Checks the byte format in which a document's file tree is saved and loaded. One test pins every
 * byte of a saved bare root, one sends a tree through save and load, and two feed in bytes that
 * must be refused. A node's record ends with its child count and the children follow directly, so
 * the reader recurses as deep as the bytes tell it to.
 */
#include "orvo32/tree_archive.h"

#include <gtest/gtest.h>

#include "disc_fixture.h"
#include "platform/archive.h"

namespace orvo32::test {
namespace {

TEST(TreeArchive, ARootOnlyTreeHasTheFixedLayout) {
  CORVO32Doc doc;
  CFileNode* root = doc.GetRootNodePtr();
  root->m_ftCreation = root->m_ftLastAccess = root->m_ftLastWrite = 0x0102030405060708ULL;
  const auto bytes = CTreeArchive::Save(doc);
  // The record opens with the tag FF FF, version 2 and the name length 9, each 16 bits with the
  // low byte first.
  std::vector<uint8_t> expected{0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00, 'C', 'F', 'i', 'l', 'e', 'N', 'o', 'd', 'e',
                                0, 0, 0, 0,         // node number
                                1, '\\', 0, 0, 0,   // long name "\", empty short, ISO, source
                                3, 0,               // drive type
                                0x91, 0, 0, 0};     // attributes
  for (int i = 0; i < 3; ++i) {
    for (uint8_t b : {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}) expected.push_back(b);  // low, then high
  }
  // Four 32-bit numbers, low byte first: 0, 2048 (00 08 00 00), 0 and 1.
  for (uint8_t b : {0, 0, 0, 0, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}) expected.push_back(b);  // sizes, LBA, sectors
  for (uint8_t b : {0, 0, 0, 0, 0}) expected.push_back(b);  // priority 0, flags, child count 0
  EXPECT_EQ(bytes, expected);
}

TEST(TreeArchive, ATreeComesBackWithItsListsAndNumbers) {
  CDiscBuilder b;
  b.File("docs\\My Long File.txt", std::string(5000, 'x'));
  b.File("docs\\sub\\b.txt", "b");
  // The imported mark must survive the archive: after loading, a.txt is missing from the file list
  // checked below.
  b.File("a.txt", "a")->m_bImported = 1;
  b.File("z.txt", "z");
  const auto bytes = CTreeArchive::Save(b.Doc());

  CORVO32Doc loaded;
  std::string why;
  ASSERT_EQ(CTreeArchive::Load(loaded, bytes.data(), bytes.size(), &why), kOk) << why;
  EXPECT_EQ(CTreeArchive::Save(loaded), bytes);
  EXPECT_EQ(loaded.GetNodeCount(), b.Doc().GetNodeCount());
  CFileNode* f = loaded.GetRootNodePtr()->FindNode("docs\\My Long File.txt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->m_szShortName, "MY_LON~1.TXT");
  EXPECT_EQ(f->m_nSize, 5000u);
  EXPECT_EQ(f->m_pParent, loaded.GetRootNodePtr()->FindNode("docs"));
  std::vector<std::string> dirs, files;
  for (CFileNode* n : loaded.GetDirList()) dirs.push_back(n->GetFullPathNameA(kNameLong));
  for (CFileNode* n : loaded.GetFileList()) files.push_back(n->m_szLongName);
  EXPECT_EQ(dirs, (std::vector<std::string>{"\\", "\\docs", "\\docs\\sub"}));
  // Node-number order, without the imported file.
  EXPECT_EQ(files, (std::vector<std::string>{"docs", "My Long File.txt", "sub", "b.txt", "z.txt"}));
}

TEST(TreeArchive, DamagedArchivesAreRefusedAndLeaveTheTree) {
  CDiscBuilder b;
  b.File("docs\\file.txt", "x");
  const auto bytes = CTreeArchive::Save(b.Doc());
  // Loads go into the document that already holds the tree, so the lookup at the end shows that
  // none of the failed loads replaced it.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    std::string why;
    ASSERT_EQ(CTreeArchive::Load(b.Doc(), bytes.data(), cut, &why), kErrFileIo) << cut;
    EXPECT_FALSE(why.empty());
  }
  // A child list that claims more nodes than the bytes could hold.
  auto big = bytes;
  // The archive ends with the 16-bit child count of file.txt, the last node written. Setting its
  // high byte makes the count 0x7F00, or 32512 children with no bytes behind them.
  big[big.size() - 1] = 0x7F;
  EXPECT_EQ(CTreeArchive::Load(b.Doc(), big.data(), big.size()), kErrFileIo);
  EXPECT_NE(b.Doc().GetRootNodePtr()->FindNode("docs\\file.txt"), nullptr);
}

TEST(TreeArchive, NestingBeyondTheLimitIsRefused) {
  platform::CArchiveWriter ar;
  CFileNode node;
  node.m_dwAttributes = kAttrDirectory;
  // 300 directories, each the only child of the one before.
  for (int i = 0; i < 300; ++i) {
    ar.BeginObject("CFileNode", 2);
    ar.WriteU32(i);
    for (int t = 0; t < 4; ++t) ar.WriteText(t == 0 ? "d" : "");
    ar.WriteU16(3);
    ar.WriteU32(0x11);
    for (int t = 0; t < 3; ++t) ar.WriteU64(0);
    for (int t = 0; t < 4; ++t) ar.WriteU32(0);
    for (int t = 0; t < 3; ++t) ar.WriteByte(0);
    // The innermost directory has no children, so the child counts agree with the records written
    // and only the depth is wrong.
    ar.WriteCount(i == 299 ? 0 : 1);
  }
  CORVO32Doc doc;
  std::string why;
  EXPECT_EQ(CTreeArchive::Load(doc, ar.Bytes().data(), ar.Bytes().size(), &why), kErrFileIo);
  // Truncated bytes give the same error code, so the reason has to name the limit to show that the
  // depth was refused.
  EXPECT_NE(why.find("255"), std::string::npos) << why;
}

}  // namespace
}  // namespace orvo32::test
