/*
 * Questions and messages raised by a document are answered here from a script instead of by a
 * person. A scripted host is attached to the document of a disc builder, and its answer or cancel
 * point is set before the call that consumes it. The tests then check the recorded events and the
 * tree itself, so that a right message with a wrong result still fails.
 */
#include "orvo32/doc_host.h"

#include <gtest/gtest.h>

#include "disc_fixture.h"

namespace orvo32::test {
namespace {

using platform::CScriptedHost;
using platform::MessageAnswer;

TEST(DocHost, TheReplaceQuestionShowsBothFilesAndItsAnswerDecides) {
  CScriptedHost host;
  CDiscBuilder b;
  AttachHost(b.Doc(), host);
  b.Doc().m_nDuplicatePolicy = kDupAsk;
  b.File("data\\Report.txt", "0123456789");
  host.QueueAnswer(MessageAnswer::kYesToAll);
  ERR_USER_CODE err;
  b.File("data\\REPORT.TXT", std::string(20, 'n'), &err);
  EXPECT_EQ(err.nErrCode, 4);
  EXPECT_EQ(err.nUserResponse, kAnswerYesToAll);
  // The lookup ignores case, and 20 bytes show that the second file replaced the 10-byte one.
  EXPECT_EQ(b.Dir("data")->FindChildNode("report.txt")->m_nSize, 20u);
  ASSERT_EQ(host.Events().size(), 1u);
  const auto& asked = host.Events()[0];
  EXPECT_EQ(asked.buttons, platform::MessageButtons::kYesYesToAllNoCancel);
  EXPECT_NE(asked.text.find("\\data\\Report.txt\n    10 bytes, 11/"), std::string::npos) << asked.text;
  EXPECT_NE(asked.text.find("\\data\\REPORT.TXT\n    20 bytes, 11/"), std::string::npos) << asked.text;
  EXPECT_EQ(host.UnexpectedQuestions(), 0);
}

TEST(DocHost, LongPathsAreShortenedInTheQuestion) {
  CFileNode a, n;
  a.m_szLongName = "x.txt";
  a.m_szSourcePath = "C:\\first\\second\\third\\fourth\\fifth\\sixth\\x.txt";
  n.m_szSourcePath = "C:\\short\\x.txt";
  const std::string text = ReplaceQuestionText(a, n);
  // The source path has 46 characters. Putting ".." for its first folder leaves 43, and the rest
  // stays whole.
  EXPECT_NE(text.find("    C:\\..\\second\\third\\fourth\\fifth\\sixth\\x.txt\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    C:\\short\\x.txt\n"), std::string::npos) << text;
}

TEST(DocHost, ARefusedMoveShowsTheLevelMessageAndTheCancelDialogStopsAMove) {
  CScriptedHost host;
  CDiscBuilder b(DiscOptions{.fileSystemType = 0});
  AttachHost(b.Doc(), host);
  // Counting the root as level one, l8 is level eight, so Pictures would land on level nine.
  CFileNode* deep = b.Dir("l2\\l3\\l4\\l5\\l6\\l7\\l8");
  CFileNode* dir = b.Dir("Pictures");
  EXPECT_EQ(b.Doc().MoveFileNodeInternal(dir, deep, nullptr, nullptr), kErrDirectoryDepth);
  ASSERT_EQ(host.Texts().size(), 1u);
  EXPECT_EQ(host.Texts()[0],
            "The number of levels in the directory hierarchy has been reached to the maximum of eight.  "
            "Unable to add the directory Pictures.");

  host.CancelAtCheck(1);
  CSearchDlg dialog(host);
  EXPECT_EQ(b.Doc().MoveFileNodeInternal(dir, b.Dir("l2"), &dialog, nullptr), kErrCancelled);
  EXPECT_TRUE(dialog.IsCancel());
  EXPECT_EQ(dir->m_pParent, b.Doc().GetRootNodePtr());
}

}  // namespace
}  // namespace orvo32::test
