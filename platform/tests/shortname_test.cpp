/*
 * Checks the making of 8.3 names from long ones, first without siblings and then among names
 * already taken. The result is the length of the name, 0 for an empty name and -1 for a failure. A
 * callback tells whether a candidate is taken, and the number in the tail rises until one is free.
 */
#include "platform/shortname.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct ShortNameCase {
  const char* name;
  const char* expected;  // nullptr: the generation fails
};

class ShortNameTest : public ::testing::TestWithParam<ShortNameCase> {};

TEST_P(ShortNameTest, MakesTheNameWithoutSiblings) {
  const auto& c = GetParam();
  std::string out;
  // Thirteen is eight characters, a dot, three more and a terminating zero. The empty callback
  // means that no name is taken.
  const int n = platform::MakeShortName(c.name, out, 13, {}, false);
  if (c.expected == nullptr) {
    EXPECT_EQ(n, -1);
    EXPECT_TRUE(out.empty());
  } else {
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(n, static_cast<int>(out.size()));
  }
}

// Losing characters from the base brings a tail: "a+b.c" drops the plus and gives AB~1.C, and nine
// digits are cut to six plus ~1. Cutting the extension brings none: "readme.first.txt" takes it
// from the first dot and shortens it to FIR.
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

TEST(ShortName, EmptyNameGivesZero) {
  std::string out;
  EXPECT_EQ(platform::MakeShortName("", out, 13, {}, false), 0);
}

TEST(ShortName, RefusesShortBuffersAndOverlongNames) {
  std::string out;
  // The name would fit in 12, but the size is held to the fixed minimum of 13 whatever the result
  // needs.
  EXPECT_EQ(platform::MakeShortName("ABC.TXT", out, 12, {}, false), -1);
  EXPECT_EQ(platform::MakeShortName(std::string(256, 'a'), out, 13, {}, false), -1);
  EXPECT_GT(platform::MakeShortName(std::string(255, 'a'), out, 13, {}, false), 0);
}

TEST(ShortName, NextFreeNumberAmongSiblings) {
  std::set<std::string> siblings;
  // Captures the set by reference, so names inserted later count as taken.
  auto taken = [&](const std::string& s) { return siblings.count(s) > 0; };
  std::string out;
  // A name without a tail gets ~1 when its plain form is taken.
  siblings.insert("ABC.TXT");
  platform::MakeShortName("abc.txt", out, 13, taken, false);
  EXPECT_EQ(out, "ABC~1.TXT");
  // Names that carry a tail count on from 2, and the base shrinks for long tails.
  for (int i = 1; i <= 9; ++i) siblings.insert("LONGNA~" + std::to_string(i));
  platform::MakeShortName("longname1234", out, 13, taken, false);
  EXPECT_EQ(out, "LONGN~10");
  // With the last argument true, the tail is joined by an underscore in place of the tilde.
  platform::MakeShortName("My Long File.txt", out, 13, taken, true);
  EXPECT_EQ(out, "MY_LON_1.TXT");
}

}  // namespace
