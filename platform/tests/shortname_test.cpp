/*
 * Tests the making of 8.3 short names, both by the function that makes one name and by the maker
 * that keeps state over a whole folder. Fixed tables and small sibling sets pin down what the
 * function returns. The folder tests then take the function as reference: it runs over the names
 * in turn with a set of its earlier results, and the maker must give the same name at each step.
 */
#include "platform/shortname.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

struct ShortNameCase {
  const char* name;
  const char* expected;  // nullptr: the generation fails
};

class ShortNameTest : public ::testing::TestWithParam<ShortNameCase> {};

TEST_P(ShortNameTest, MakesTheNameWithoutSiblings) {
  const auto& c = GetParam();
  std::string out;
  // 13 is room for 8 + dot + 3 characters and one more. With no predicate for taken names, a tail
  // can only come from the name itself.
  const int n = platform::MakeShortName(c.name, out, 13, {}, false);
  if (c.expected == nullptr) {
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(out.empty());
  } else {
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(n, static_cast<int>(out.size()));
  }
}

// A tail marks a base that lost characters or was cut, not a cut extension: "a+b.c" loses its plus
// and becomes AB~1.C, while "readme.first.txt" takes the text after the first dot, cut to FIR, and
// gets no tail.
INSTANTIATE_TEST_SUITE_P(
    Names, ShortNameTest,
    ::testing::Values(ShortNameCase{"ABC.TXT", "ABC.TXT"},
                      ShortNameCase{"abc.txt", "ABC.TXT"},
                      ShortNameCase{"My Long File.txt", "MY_LON~1.TXT"},
                      ShortNameCase{"readme.first.txt", "README.FIR"},
                      ShortNameCase{"+++", "~1"},
                      ShortNameCase{".profile", "PROFIL~1"},
                      ShortNameCase{"a+b.c", "AB~1.C"},
                      ShortNameCase{"12345678", "12345678"},
                      ShortNameCase{"123456789", "123456~1"},
                      ShortNameCase{"{x}@!.#$%x", "{X}@!.#$%"},
                      ShortNameCase{".", nullptr},
                      ShortNameCase{"..", nullptr}));

// An empty name is no failure: it returns 0, where "." and ".." return -1.
TEST(ShortName, EmptyNameGivesZero) {
  std::string out;
  EXPECT_EQ(platform::MakeShortName("", out, 13, {}, false), 0);
}

TEST(ShortName, RefusesShortBuffersAndOverlongNames) {
  std::string out;
  // The size is checked against the longest possible name, not this one: ABC.TXT has 7 characters
  // and is still refused at 12.
  EXPECT_EQ(platform::MakeShortName("ABC.TXT", out, 12, {}, false), -1);
  EXPECT_EQ(platform::MakeShortName(std::string(256, 'a'), out, 13, {}, false), -1);
  EXPECT_GT(platform::MakeShortName(std::string(255, 'a'), out, 13, {}, false), 0);
}

TEST(ShortName, NextFreeNumberAmongSiblings) {
  std::set<std::string> siblings;
  auto taken = [&](const std::string& s) { return siblings.count(s) > 0; };
  std::string out;
  // A name without a tail gets ~1 when its plain form is taken.
  siblings.insert("ABC.TXT");
  platform::MakeShortName("abc.txt", out, 13, taken, false);
  EXPECT_EQ(out, "ABC~1.TXT");
  // Names that carry a tail count on from 2, and the base shrinks for long tails.
  for (int i = 1; i <= 9; ++i) siblings.insert("LONGNA~" + std::to_string(i));
  // LONGNA~1 to LONGNA~9 are taken. The tail ~10 needs three of the eight places, so the base
  // drops to LONGN.
  platform::MakeShortName("longname1234", out, 13, taken, false);
  EXPECT_EQ(out, "LONGN~10");
  // The last argument true puts an underscore in the tail where the tilde would stand.
  platform::MakeShortName("My Long File.txt", out, 13, taken, true);
  EXPECT_EQ(out, "MY_LON_1.TXT");
}

// Folders whose names clash in every way a short name can: the maker gives
// each name what MakeShortName gives it one by one among the names made
// before, with the names noted first (as a folder reader does) and without.
struct FolderCase {
  const char* label;
  std::vector<std::string> names;
};

// Both ends are included. Numbers are not padded, so sorting puts 10 before 2.
std::vector<std::string> Numbered(const std::string& before, int first, int last, const std::string& after) {
  std::vector<std::string> v;
  for (int i = first; i <= last; ++i) v.push_back(before + std::to_string(i) + after);
  return v;
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> v;
  for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// Sizes are chosen to lengthen the tails: 1201 names on one basis go from LONGFI~1 to LON~1000 and
// beyond. ABCDEF~1 and ABCDEX~1 differ, but from two digits on both bases compete for ABCDE~10.
std::vector<FolderCase> FolderCases() {
  return {
      {"plain_names_only", Numbered("f", 0, 3000, ".txt")},
      {"one_basis_past_9_99_999", Numbered("longfilename", 0, 1200, ".dat")},
      {"bases_that_share_their_cut_form",
       Join({Numbered("abcdefgh", 0, 120, ".txt"), Numbered("abcdexyz", 0, 120, ".txt"),
             Numbered("abcd efg", 0, 30, ".txt"), Numbered("ab+", 0, 15, ".txt")})},
      {"names_that_look_made",
       Join({{"LONGFI~1.DAT", "longfi~2.dat", "LONGF~10.DAT", "LONG~100.DAT", "LON~1000.DAT", "LONGFI~0.DAT",
              "LONGFI~01.DAT", "~1", "~2", "AB~1.C", "X~", "~", "~~1.TXT"},
             Numbered("longfilename", 0, 1100, ".dat"), {"+++", "++", "a+b.c", "a,b.c"}})},
      {"case_and_blank_differences",
       {"ABC.TXT", "abc.txt", "Abc.Txt", "aBC.tXT", "a b.txt", "a_b.txt", "A_B.TXT", "A B.TXT", "x", "X", "x ",
        " x", "My Long File.txt", "my long file.txt", "MY_LON~1.TXT", "MY_LON~2.TXT"}},
      {"long_extensions_and_dots",
       {"report.html", "report.htm", "REPORT.HTMX", "report.h", "report", "a.b.c", "a.bc", "a.b.c.d", "a..bc",
        ".profile", "..profile", "profile.", "...", "x..y", "readme.first.txt", "readme.firmware", "readme.fir",
        "a.t,x", "a.tx", "a.t@x", ".txt", "txt", "..txt"}},
      {"no_base_at_all",
       {"+++", "++", "+", "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac.txt", "+.txt", "++.txt", "~1.TXT",
        "~1", std::string(255, '+'), std::string(256, 'a'), std::string(300, 'b') + ".txt"}},
  };
}

class ShortNameFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ShortNameFolderTest, GivesWhatOneByOneGenerationGives) {
  std::vector<std::string> names = GetParam().names;
  // Sorted must come first, as the second pass reverses that list to get descending order.
  for (const bool sorted : {true, false}) {
    if (sorted) std::sort(names.begin(), names.end());
    else std::reverse(names.begin(), names.end());
    for (const bool noted : {true, false}) {
      platform::CShortNameMaker maker;
      // All names are noted before the first one is made.
      if (noted)
        for (const auto& n : names) maker.Note(n);
      std::set<std::string> taken;
      std::set<std::string> given;
      for (const auto& n : names) {
        std::string expected, made;
        platform::MakeShortName(n, expected, 13, [&](const std::string& s) { return taken.count(s) > 0; }, false);
        // Names that cannot be made, such as one of 256 characters, leave an empty result, which
        // must not count as taken.
        if (!expected.empty()) taken.insert(expected);
        maker.Make(n, made);
        ASSERT_EQ(made, expected) << n << (sorted ? " sorted" : " reversed") << (noted ? " noted" : "");
        // Several names in a folder may fail, so empty results are left out of the check for
        // duplicates.
        if (!made.empty()) {
          EXPECT_TRUE(given.insert(made).second) << made << " given twice";
        }
      }
    }
  }
}

// The label becomes part of the test's name, so each must be unique.
INSTANTIATE_TEST_SUITE_P(Folders, ShortNameFolderTest, ::testing::ValuesIn(FolderCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// Without notes the maker cannot tell which plain names will come again, and
// keeps every one.
TEST(ShortNameMaker, WithoutNotesEveryNameIsKept) {
  platform::CShortNameMaker maker;
  std::string out;
  maker.Make("abc.txt", out);
  EXPECT_EQ(out, "ABC.TXT");
  maker.Make("ABC.TXT", out);
  EXPECT_EQ(out, "ABC~1.TXT");
  // The same long name again is a new entry: ABC.TXT and ABC~1.TXT are both given, so it gets ~2.
  maker.Make("abc.txt", out);
  EXPECT_EQ(out, "ABC~2.TXT");
}

}  // namespace
