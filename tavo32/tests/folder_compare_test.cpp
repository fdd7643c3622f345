// Compare Files in Two Folders: the checks of the names (messages 323 and
// 324) and the whole "~CmpDir.txt" of a fixture pair against its golden file
// (files only on one side, sizes, contents, times, a folder against a file,
// an entry that cannot be compared).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "platform/file_status.h"
#include "platform/test_support.h"
#include "tavo32/folder_compare.h"

namespace {

using namespace tavo32;

// Reading in binary mode keeps the "\r\n" line ends that the tests compare. A path that cannot be
// opened gives an empty string, not a failure.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct NameCase {
  const char* first;
  const char* second;
  const char* expected;  // "%R" stands for the test's root folder
};

class CompareFolderNamesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(CompareFolderNamesTest, MessageOrNone) {
  platform::CTestEnvironment env;
  env.MakeFolder("a");
  env.MakeFolder("b");
  env.WriteFile("file", "x");
  auto expand = [&](std::string s) {
    // The search starts again from the beginning after each replacement, so the loop ends only
    // while the root path itself holds no "%R".
    for (auto p = s.find("%R"); p != std::string::npos; p = s.find("%R")) s.replace(p, 2, env.Root().string());
    return s;
  };
  // An empty expected text means both names are accepted. Where both are wrong, as with "missing"
  // and "gone", the message names the first.
  EXPECT_EQ(CheckCompareFolderNames(expand(GetParam().first), expand(GetParam().second)),
            expand(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Names, CompareFolderNamesTest,
    ::testing::Values(NameCase{"", "", "Please enter folder names."},
                      NameCase{"%R/a", "", "Please enter folder names."},
                      NameCase{"", "%R/b", "Please enter folder names."},
                      NameCase{"%R/missing", "%R/gone", "Invalid folder name: %R/missing"},
                      NameCase{"%R/a", "%R/file", "Invalid folder name: %R/file"},
                      NameCase{"%R/file", "%R/b", "Invalid folder name: %R/file"},
                      NameCase{"%R/a", "%R/b", ""}));

// Every file gets the same last-write time unless the case wants another.
void Stamp(const std::string& path, uint64_t fileTime) {
  // A failed ASSERT_EQ returns from Stamp only. The calling test is marked as failed but goes on.
  ASSERT_EQ(platform::SetFileTimesOf(path, nullptr, &fileTime, &fileTime), 0u) << path;
}

TEST(CompareFolderTreesTest, ResultFileMatchesGolden) {
  platform::CTestEnvironment env;
  constexpr uint64_t kTime = 132'000'000'000'000'000ull;
  for (const auto& [rel, content] : std::vector<std::pair<std::string, std::string>>{
           {"one/same.txt", "abc"},     {"two/same.txt", "abc"},
           {"one/size.txt", "12345"},   {"two/size.txt", "123"},
           {"one/content.txt", "abcd"}, {"two/content.txt", "abce"},
           {"one/left.txt", "l"},       {"two/right.txt", "r"},
           {"one/sub/deep.txt", "d"},   {"two/sub/deep.txt", "d"},
           {"one/kind", "a file"},      {"two/kind/inside.txt", "x"},
           {"one/gone/x.txt", "x"}}) {
    // One shared time keeps the moment of writing out of the comparison, so only the differences
    // built into the table show up.
    Stamp(env.WriteFile(rel, content), kTime);
  }
  // File times count units of 100 nanoseconds, so ten million times 3600 is one hour. The contents
  // of both deep.txt files are "d", which leaves the time as their only difference.
  Stamp(env.Path("two/sub/deep.txt"), kTime + 10'000'000ull * 3600);
  env.MakeFifo("one/pipe");
  const std::string program = env.MakeFolder("program");

  std::string resultPath, why;
  ASSERT_EQ(WriteFolderComparison(program, env.Path("one"), env.Path("two"), resultPath, &why), 0u) << why;
  EXPECT_EQ(resultPath, program + "/~CmpDir.txt");

  std::string text = ReadAll(resultPath);
  // The root folder's path is replaced wherever it occurs, because the golden file cannot hold a
  // path made for one run. The loop ends because "<ROOT>" does not bring the path back.
  for (auto p = text.find(env.Root().string()); p != std::string::npos; p = text.find(env.Root().string())) {
    text.replace(p, env.Root().string().size(), "<ROOT>");
  }
  // A printed time such as 01/02/03 4:05:06 PM becomes "<TIME>". The golden file therefore fixes
  // where times stand and their form, but not their values.
  text = std::regex_replace(text, std::regex(R"(\d\d/\d\d/\d\d \d{1,2}:\d\d:\d\d [AP]M)"), "<TIME>");
  const std::string golden = ReadAll(std::string(ARVESTA_SOURCE_DIR) + "/tavo32/tests/golden/compare_folders.txt");
  // ReadAll gives an empty string for a missing golden file. Stopping here tells that apart from a
  // real mismatch.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(text, golden);
}

TEST(CompareFolderTreesTest, IdenticalTreesSayNoDifferences) {
  platform::CTestEnvironment env;
  for (const char* rel : {"one/a/b.txt", "two/a/b.txt"}) Stamp(env.WriteFile(rel, "same"), 1'000'000'000ull);
  std::vector<FolderDifference> d;
  ASSERT_EQ(CompareFolderTrees(env.Path("one"), env.Path("two"), d), 0u);
  EXPECT_TRUE(d.empty());
  // The line ends on both sides of the sentence are part of the check, so it must stand on a line
  // of its own.
  EXPECT_NE(FolderComparisonText("x", "y", d).find("\r\nNo differences found.\r\n"), std::string::npos);
}

TEST(CompareFolderTreesTest, LargeFilesDifferingInTheLastBlock) {
  platform::CTestEnvironment env;
  // Only byte 199,999 differs, while sizes and times are equal. A comparison that stopped before
  // the end of the data would return an empty list.
  std::string big(200'000, 'q');
  Stamp(env.WriteFile("one/big", big), 5);
  big.back() = 'r';
  Stamp(env.WriteFile("two/big", big), 5);
  std::vector<FolderDifference> d;
  ASSERT_EQ(CompareFolderTrees(env.Path("one"), env.Path("two"), d), 0u);
  // This has to be an ASSERT, because the next lines read d[0].
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].kind, FolderDifference::kContents);
  EXPECT_EQ(d[0].path, "big");
}

TEST(CompareFolderTreesTest, ResultThatCannotBeWrittenIsAnError) {
  platform::CTestEnvironment env;
  env.MakeFolder("one");
  env.MakeFolder("two");
  std::string resultPath, why;
  // Both compared folders exist and are empty, so the error can only come from the result's
  // folder, which was never made.
  EXPECT_EQ(WriteFolderComparison(env.Path("no/such/folder"), env.Path("one"), env.Path("two"), resultPath, &why),
            11u);
  EXPECT_FALSE(why.empty());
}

}  // namespace
