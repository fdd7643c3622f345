/*
 * Checks the error table from two sides: one test walks the rows for duplicates and numbering, and
 * the others ask the lookup functions for the texts, kinds and resource numbers of chosen codes.
 * The lookups also get codes such as 12345 and 0xFFFFFFFF, which must still yield an answer. Codes
 * and texts are written out here, so renumbering or rewording an entry means changing these
 * expectations too.
 */
#include "pelk32/errors.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Every code has one entry and a message; every resource number is used once;
// the resource numbers follow the table's rules.
TEST(ErrorTable, EveryCodeOnceWithItsMessageAndResource) {
  std::set<uint32_t> codes, resources;
  for (const auto& e : pelk32::ErrorTable()) {
    EXPECT_TRUE(codes.insert(e.code).second) << "code " << e.code << " twice";
    EXPECT_TRUE(resources.insert(e.resource).second) << "resource " << e.resource << " twice";
    // Ends the test at a null message, because building a std::string from null would be
    // undefined.
    ASSERT_NE(e.message, nullptr);
    EXPECT_NE(std::string(e.message), "") << e.code;
    // Zero means that no rule covers the code, as with 29, and the number is then not compared.
    // Code 1013 gives 436 + 13 = 449.
    uint32_t expected = 0;
    if (e.code == 0) expected = 452;
    else if (e.code <= 19) expected = 400 + (e.code - 1);
    else if (e.code == 24) expected = 453;
    else if (e.code >= 102 && e.code <= 113) expected = 420 + (e.code - 102);
    else if (e.code >= 200 && e.code <= 203) expected = 432 + (e.code - 200);
    else if (e.code >= 1000) expected = 436 + (e.code - 1000);
    if (expected) EXPECT_EQ(e.resource, expected) << e.code;
  }
  EXPECT_EQ(codes.size(), 59u);
  // ErrorResource answers 454 for the unlisted code 12345, so a row with that number would look
  // like an unknown code.
  EXPECT_FALSE(resources.count(454));
}

struct MessageCase {
  uint32_t code;
  pelk32::ErrorKind kind;
  const char* message;
};

class ErrorMessageTest : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ErrorMessageTest, GivesMessageAndKind) {
  std::string m;
  EXPECT_EQ(pelk32::GetErrorMessage(GetParam().code, m), GetParam().kind);
  EXPECT_EQ(m, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorMessageTest,
    ::testing::Values(MessageCase{0, pelk32::kKindError, "No error."},
                      MessageCase{2, pelk32::kKindCondition, "Insufficient free space."},
                      MessageCase{6, pelk32::kKindError, "With error(s)."},
                      MessageCase{200, pelk32::kKindError, "Invalid parameter for the  API function."},
                      MessageCase{201, pelk32::kKindCondition, "User cancelled."},
                      MessageCase{1002, pelk32::kKindCondition, "CD drive is not ready."},
                      MessageCase{1015, pelk32::kKindCondition, "Medium not present."},
                      MessageCase{1016, pelk32::kKindError, "With error(s)."},
                      MessageCase{0xFFFFFFFF, pelk32::kKindError, "With error(s)."}));

TEST(ErrorText, RunOutcomes) {
  // The flag selects the restore wording; 201, a condition, gives its message alone, without
  // headline or code.
  EXPECT_EQ(pelk32::FormatRunError(1005, false), "Backup with error. Code = 1005.\nIllegal request.");
  EXPECT_EQ(pelk32::FormatRunError(9, true), "Restore with error. Code = 9.\nFailed to open file.");
  EXPECT_EQ(pelk32::FormatRunError(201, false), "User cancelled.");
  EXPECT_EQ(pelk32::ErrorResource(1013), 449u);
  EXPECT_EQ(pelk32::ErrorResource(29), 335u);
  EXPECT_EQ(pelk32::ErrorResource(12345), 454u);
}

}  // namespace
