// Find Files' name rule over a loaded set: wildcards anywhere, letters
// without case, "NAME.*" also naming files without an extension, plain text
// found inside names, and only the last path component compared.
#include <gtest/gtest.h>

#include "tavo32/restore.h"

namespace tavo32 {
namespace {

struct FindCase {
  const char* pattern;
  std::vector<std::size_t> found;
};

class FindFilesInSetTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindFilesInSetTest, NamesThatMatch) {
  RestoreSet set;
  for (const char* path : {"C:\\Data\\Report.TXT", "C:\\Data\\notes\\readme", "C:\\Data\\a.b.c",
                           "C:\\Docs.txt\\photo.jpeg", "C:\\Data\\report2.txt"}) {
    RestoreEntry e;
    e.path = path;
    set.files.push_back(e);
  }
  EXPECT_EQ(FindFilesInSet(set, GetParam().pattern), GetParam().found) << GetParam().pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, FindFilesInSetTest,
    ::testing::Values(FindCase{"", {0, 1, 2, 3, 4}}, FindCase{"*", {0, 1, 2, 3, 4}},
                      FindCase{"*.*", {0, 1, 2, 3, 4}}, FindCase{"*.txt", {0, 4}}, FindCase{"REPORT?.*", {4}},
                      FindCase{"re*t*", {0, 4}}, FindCase{"readme.*", {1}}, FindCase{"*.b.*", {2}},
                      FindCase{"port", {0, 4}}, FindCase{"docs", {}}, FindCase{"*.doc", {}},
                      FindCase{"?", {}}, FindCase{"*e", {1}}, FindCase{"a*c", {2}}));

}  // namespace
}  // namespace tavo32
