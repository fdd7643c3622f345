// "KELM.DAT", "KELM.SLR" and "BackupResult.DAT" on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kelm32/job_result.h"
#include "kelm32/schedule_store.h"
#include "platform/archive.h"
#include "platform/files.h"
#include "platform/test_support.h"
#include "test_util.h"

namespace {

using namespace kelm32;

// The store calls in these tests take their folder in this form, with the slash at its end.
std::string Dir(const platform::CTestEnvironment& env) { return env.Root().string() + "/"; }

struct LengthCase {
  std::size_t bytes;
  std::size_t jobs;
};

class ScheduleListLengthTest : public ::testing::TestWithParam<LengthCase> {};

TEST_P(ScheduleListLengthTest, WholeRecordsOnlyAndTheRestIsGoneAfterSave) {
  platform::CTestEnvironment env;
  // Only the length varies between cases. The contents are filler and no field is checked.
  env.WriteFile("KELM.DAT", std::string(GetParam().bytes, '\x01'));
  std::vector<CScheduleProg> list;
  // A file too short for one record still counts as loaded, with an empty list. At 2167 bytes it
  // is one byte short of a job, yet the status is not kMissing.
  EXPECT_EQ(LoadScheduleList(Dir(env), list), LoadStatus::kLoaded);
  EXPECT_EQ(list.size(), GetParam().jobs);
  ASSERT_EQ(SaveScheduleList(Dir(env), list), 0u);
  // The longest case has 2168 * 3 + 100 = 6604 bytes. Three jobs are loaded, and saving them
  // writes 6504 bytes, so the odd 100 bytes do not survive.
  EXPECT_EQ(std::filesystem::file_size(env.Path("KELM.DAT")), GetParam().jobs * platform::kScheduleRecordSize);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ScheduleListLengthTest,
                         ::testing::Values(LengthCase{0, 0}, LengthCase{100, 0}, LengthCase{2167, 0},
                                           LengthCase{2168, 1}, LengthCase{2168 * 3 + 100, 3}));

TEST(ScheduleListTest, MissingFileIsAnEmptyListAndOrderSurvivesSaveAndLoad) {
  platform::CTestEnvironment env;
  std::vector<CScheduleProg> list;
  EXPECT_EQ(LoadScheduleList(Dir(env), list), LoadStatus::kMissing);
  for (int i = 0; i < 5; ++i) {
    // Hour, minute and job file all follow i, so no two records are equal and a changed order
    // would fail the comparison below.
    auto r = test::Daily(i, i, "SMTWTFS");
    r.m_szJobFile.Set("/jobs/" + std::to_string(i) + ".BJF");
    list.push_back(r);
  }
  ASSERT_EQ(SaveScheduleList(Dir(env), list), 0u);
  std::vector<CScheduleProg> back;
  ASSERT_EQ(LoadScheduleList(Dir(env), back), LoadStatus::kLoaded);
  EXPECT_EQ(back, list);
  // Removing the last job leaves a file of no bytes.
  ASSERT_EQ(SaveScheduleList(Dir(env), {}), 0u);
  EXPECT_EQ(std::filesystem::file_size(env.Path("KELM.DAT")), 0u);
}

TEST(ScheduleListTest, SaveReplacesTheFileByRenameAndLeavesNoTemporaryFile) {
  platform::CTestEnvironment env;
  std::vector<CScheduleProg> list{test::Daily(1, 2, "SMTWTFS")};
  ASSERT_EQ(SaveScheduleList(Dir(env), list), 0u);


  // The second save meets an existing file, and its two records give a size that tells this list
  // from the first one and from an empty one.
  list.push_back(list[0]);
  ASSERT_EQ(SaveScheduleList(Dir(env), list), 0u);
  std::size_t files = 0;
  // Each regular file adds one, so a temporary file left beside KELM.DAT would make the count 2.
  for (const auto& e : std::filesystem::directory_iterator(env.Root())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
  // A folder that cannot be written keeps the old list whole.
  std::filesystem::permissions(env.Root(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Root writes anyway: the case only holds where the folder really refuses.
  const bool refused = !std::ofstream(env.Path("probe")).is_open();
  if (refused) {
    // The refused save carries an empty list. Had it touched the file, the size would no longer be
    // that of two records.
    EXPECT_NE(SaveScheduleList(Dir(env), {}), 0u);
    EXPECT_EQ(std::filesystem::file_size(env.Path("KELM.DAT")), 2 * platform::kScheduleRecordSize);
  }
  // Files in a folder without write permission cannot be deleted, so the permission has to come
  // back before the test ends.
  std::filesystem::permissions(env.Root(), std::filesystem::perms::owner_all);
}

TEST(ScheduleListTest, AnUnreadableListIsRefusedNotEmptied) {
  platform::CTestEnvironment env;
  // The name exists but holds no readable list, which must be told apart from a missing file: that
  // one gives kMissing and an empty list.
  std::filesystem::create_directory(env.Path("KELM.DAT"));  // not a regular file
  std::vector<CScheduleProg> list;
  EXPECT_EQ(LoadScheduleList(Dir(env), list), LoadStatus::kRefused);
  // A list that cannot be read counts as holding jobs, so a caller is not told that there is
  // nothing scheduled.
  EXPECT_TRUE(HasScheduledJobs(Dir(env)));
}

struct HandOverCase {
  std::size_t bytes;
  bool read;
};

class HandOverTest : public ::testing::TestWithParam<HandOverCase> {};

TEST_P(HandOverTest, OnlyAWholeRecordIsTaken) {
  platform::CTestEnvironment env;
  // Length alone decides here: 2167 bytes are one short of a record, 5000 are read despite the
  // surplus, and one byte over 1 MiB is refused.
  env.WriteFile("KELM.SLR", std::string(GetParam().bytes, '\0'));
  CScheduleProg r;
  EXPECT_EQ(ReadHandOverRecord(Dir(env), r), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(Lengths, HandOverTest,
                         ::testing::Values(HandOverCase{0, false}, HandOverCase{2167, false},
                                           HandOverCase{2168, true}, HandOverCase{5000, true},
                                           HandOverCase{(1u << 20) + 1, false}));

// A plain TEST can share the name because googletest registers the parameterized cases under the
// prefixed suite name Lengths/HandOverTest.
TEST(HandOverTest, WrittenRecordReadsBack) {
  platform::CTestEnvironment env;
  CScheduleProg r;
  EXPECT_FALSE(ReadHandOverRecord(Dir(env), r));  // missing
  auto job = test::Record(platform::SCHED_ONCE, 2026, 12, 24, 21, 30);
  ASSERT_EQ(WriteHandOverRecord(Dir(env), job), 0u);
  ASSERT_TRUE(ReadHandOverRecord(Dir(env), r));
  EXPECT_EQ(r, job);
}

// Writes the texts through the platform's archive writer, so a case is damaged only where its row
// says so. Passing fewer texts gives a file that ends early.
std::string ResultBytes(const std::vector<std::string>& texts) {
  platform::CArchiveWriter w;
  for (const auto& t : texts) w.WriteText(t);
  return std::string(w.Bytes().begin(), w.Bytes().end());
}

struct ResultCase {
  // Becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::string bytes;
  bool read;
};

class JobResultTest : public ::testing::TestWithParam<ResultCase> {};

TEST_P(JobResultTest, ReadsOnlyAWholeResult) {
  platform::CTestEnvironment env;
  env.WriteFile("BackupResult.DAT", GetParam().bytes);
  JobResult r;
  EXPECT_EQ(ReadJobResult(Dir(env), r), GetParam().read);
  if (GetParam().read) {
    // The job file is the second of the six texts written and the result text is the last, so both
    // ends of the file are checked.
    EXPECT_EQ(r.jobFile, "/jobs/a.BJF");
    EXPECT_EQ(r.resultText, "Backup completed successfully.");
  } else {
    // The WrongSignature and CutShort files do contain a job file. It must not reach the caller's
    // record when the read as a whole fails.
    EXPECT_TRUE(r.jobFile.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, JobResultTest,
    ::testing::Values(
        ResultCase{"Whole", ResultBytes({"QORBackup02", "/jobs/a.BJF", "/r/a.txt", "s", "e",
                                         "Backup completed successfully."}), true},
        ResultCase{"WrongSignature", ResultBytes({"QORBackup01", "/jobs/a.BJF", "", "", "", ""}), false},
        ResultCase{"Empty", "", false},
        ResultCase{"CutShort", ResultBytes({"QORBackup02", "/jobs/a.BJF", "/r/a.txt"}), false},
        ResultCase{"AbsurdLength", ResultBytes({"QORBackup02"}) + std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 7),
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JobResultTest, MissingFileIsNotRead) {
  platform::CTestEnvironment env;
  JobResult r;
  EXPECT_FALSE(ReadJobResult(Dir(env), r));
}

}  // namespace
