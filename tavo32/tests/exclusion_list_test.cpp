// The exclusion list's input rules and edits, and the option sheets' copies
// of a job (taken and written back exactly, compared field by field).
#include <gtest/gtest.h>

#include "tavo32/exclusion_list.h"
#include "tavo32/job_document.h"
#include "tavo32/job_options.h"

namespace {

using namespace tavo32;

// Checks the rules of the excluded file types and the copies of a job's settings that the option
// sheets work on. CheckCustomFileType judges what was typed, the add and remove calls edit a plain
// list, and the sheet structures carry fields from one job to another and back.
struct TypedCase {
  const char* text;
  const char* message;
};

class CustomFileTypeTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(CustomFileTypeTest, Message) { EXPECT_EQ(CheckCustomFileType(GetParam().text), GetParam().message); }

// An empty message means accepted. The text must begin with a dot, so "a.TMP" is refused and a
// lone "." passes.
INSTANTIATE_TEST_SUITE_P(Typed, CustomFileTypeTest,
                         ::testing::Values(TypedCase{"", "No file type entered"},
                                           TypedCase{"TMP", "Invalid file extention: TMP"},
                                           TypedCase{"a.TMP", "Invalid file extention: a.TMP"},
                                           TypedCase{".TMP", ""}, TypedCase{".", ""}));

TEST(ExclusionListTest, AddsEachTypeOnceInOrder) {
  std::vector<std::string> list{".SWP"};
  EXPECT_EQ(AddExcludedTypes(list, {".TMP"}), 1u);
  // .TMP is already listed and the second .BAK repeats the first, which leaves .BAK and .tmp: case
  // makes a different type.
  EXPECT_EQ(AddExcludedTypes(list, {".TMP", ".BAK", ".BAK", ".tmp"}), 2u);
  EXPECT_EQ(list, (std::vector<std::string>{".SWP", ".TMP", ".BAK", ".tmp"}));
}

TEST(ExclusionListTest, RemovesThePositionsGiven) {
  std::vector<std::string> list{".A", ".B", ".C", ".D"};
  // Positions refer to the list as it was before the call. They may be unsorted, repeated or past
  // the end: 3 and 1 take out .D and .B, the second 1 must not remove .C, and 9 is ignored.
  RemoveExcludedTypes(list, {3, 1, 1, 9});
  EXPECT_EQ(list, (std::vector<std::string>{".A", ".C"}));
  RemoveExcludedTypes(list, {});
  EXPECT_EQ(list.size(), 2u);
}

TEST(SheetFieldsTest, RoundTripKeepsValuesTheSheetDoesNotOffer) {
  CTavo32Doc job;
  job.m_nCompression = kCompressionLow;
  job.m_cMediaPolicy = 'x';
  job.m_nRestoreReplace = 9;
  job.m_excludedTypes = {".TMP", ".SWP"};
  CTavo32Doc other;
  BackupSheetFields::From(job).To(other);
  RestoreSheetFields::From(job).To(other);
  EXPECT_EQ(other.m_nCompression, kCompressionLow);
  EXPECT_EQ(other.m_cMediaPolicy, 'x');
  EXPECT_EQ(other.m_nRestoreReplace, 9u);
  EXPECT_EQ(other.m_excludedTypes, job.m_excludedTypes);
  EXPECT_EQ(BackupSheetFields::From(other), BackupSheetFields::From(job));
  // The same types in another order count as a change.
  other.m_excludedTypes = {".SWP", ".TMP"};
  EXPECT_NE(BackupSheetFields::From(other), BackupSheetFields::From(job));
}

}  // namespace
