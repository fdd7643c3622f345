// The readers' path index: every entry found by its exact path, the first
// of equal paths kept, and a catalog's index following records added after
// a look-up.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tavo32/backup_set_reader.h"
#include "tavo32/path_index.h"

namespace tavo32 {
namespace {

TEST(PathIndex, FindsEachPathAndKeepsTheFirstOfEqualOnes) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    bool unique;
  };
  std::vector<std::string> many;
  for (int i = 0; i < 20000; ++i) many.push_back("C:\\d" + std::to_string(i % 13) + "\\f" + std::to_string(i));
  std::vector<std::string> repeated = many;
  repeated.insert(repeated.end(), many.begin(), many.begin() + 100);
  const Case cases[] = {
      {"Empty", {}, true},
      {"One", {"C:\\a"}, true},
      {"CaseAndPrefix", {"C:\\a", "C:\\A", "C:\\a\\", "C:\\ab", "", std::string("C:\\a\0b", 6)}, true},
      {"Twice", {"C:\\a", "C:\\b", "C:\\a"}, false},
      {"Many", many, true},
      {"ManyRepeated", repeated, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pathOf = [&](std::size_t i) -> std::string_view { return c.paths[i]; };
    CPathIndex index;
    EXPECT_EQ(index.Find("C:\\a", pathOf), CPathIndex::npos);  // before any Build
    EXPECT_EQ(index.Build(c.paths.size(), pathOf), c.unique);
    EXPECT_EQ(index.Count(), c.paths.size());
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
      const std::size_t found = index.Find(c.paths[i], pathOf);
      ASSERT_NE(found, CPathIndex::npos) << c.paths[i];
      EXPECT_EQ(c.paths[found], c.paths[i]);
      for (std::size_t k = 0; k < found; ++k) ASSERT_NE(c.paths[k], c.paths[i]) << "not the first of " << c.paths[i];
      if (c.paths.size() > 100) i += 37;  // a sample of a large list
    }
    EXPECT_EQ(index.Find("C:\\missing", pathOf), CPathIndex::npos);
    EXPECT_EQ(index.Find("C:\\a\\b", pathOf), CPathIndex::npos);
    index.Clear();
    EXPECT_EQ(index.Find(c.paths.empty() ? "" : c.paths[0], pathOf), CPathIndex::npos);
  }
}

TEST(PathIndex, ACatalogFindsRecordsAddedAfterALookUp) {
  SetCatalog cat;
  const auto add = [&](const std::string& path, uint64_t offset) {
    SetFileEntry e;
    e.path = path;
    e.record.header.dataOffset = offset;
    cat.files.push_back(e);
  };
  EXPECT_EQ(cat.FindFile("C:\\a"), nullptr);
  add("C:\\a", 1);
  ASSERT_NE(cat.FindFile("C:\\a"), nullptr);
  add("C:\\b", 2);
  add("C:\\a", 3);  // a later record of a path already there
  ASSERT_NE(cat.FindFile("C:\\b"), nullptr);
  EXPECT_EQ(cat.FindFile("C:\\b")->record.header.dataOffset, 2u);
  EXPECT_EQ(cat.FindFile("C:\\a")->record.header.dataOffset, 1u);
  const SetCatalog copy = cat;  // the index holds entry numbers: valid in a copy
  ASSERT_NE(copy.FindFile("C:\\b"), nullptr);
  EXPECT_EQ(copy.FindFile("C:\\b"), &copy.files[1]);
}

}  // namespace
}  // namespace tavo32
