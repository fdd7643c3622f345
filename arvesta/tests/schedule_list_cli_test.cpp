// `arvesta schedule list --json` over a schedule list holding one job of
// each kind, written through the scheduler's own store.
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "kelm32/schedule_store.h"
#include "platform/schedule_record.h"
#include "platform/settings.h"
#include "platform/test_support.h"

namespace {

using arvesta_test::Outcome;
using nlohmann::json;

// Builds a job that has never run, set for 21:05; the test then overrides fields through
// records.back(). The state is a plain integer, so a value outside the known states can be stored
// too.
platform::CScheduleProg Record(int32_t kind, int32_t state, const std::string& title) {
  platform::CScheduleProg r;
  r.m_nType = kind;
  r.m_nState = state;
  r.m_szName.Set("Arvesta: " + title);
  r.m_szJobTitle.Set(title);
  r.m_szJobFile.Set("/home/me/" + title + ".BJF");
  r.m_szProgram.Set("/usr/bin/tavo32");
  r.m_szLastStarted.Set(platform::kNeverText);
  r.m_szLastEnded.Set(platform::kNeverText);
  r.m_szLastResult.Set(platform::kNeverText);
  r.m_nHour = 21;
  r.m_nMinute = 5;
  return r;
}

TEST(ScheduleListCli, JsonNamesEveryKindStateAndTime) {
  platform::CTestEnvironment env;
  const std::string dir = platform::CSettings::Instance().ProgramDirectory();
  std::vector<platform::CScheduleProg> records;
  records.push_back(Record(platform::SCHED_ONCE, platform::JOB_IDLE, "Once \"quoted\""));
  records.back().m_nYear = 2027;
  records.back().m_nMonth = 3;
  records.back().m_nDay = 9;
  records.push_back(Record(platform::SCHED_DAILY, platform::JOB_DONE, "Daily"));
  // The flags count from Sunday at index 0, so the ones set at 1, 3 and 6 must come out as mon,
  // wed and sat. The weekly job's m_nWeekday also starts at Sunday, but from 1.
  records.back().m_bDays = {0, 1, 0, 1, 0, 0, 1};
  records.back().m_szLastResult.Set("Backup completed successfully.");
  records.back().m_szLogFile.Set("/home/me/Daily.txt");
  records.push_back(Record(platform::SCHED_WEEKLY, platform::JOB_STARTED, "Weekly"));
  records.back().m_nWeekday = 1;  // Sunday
  records.push_back(Record(platform::SCHED_MONTHLY, 9, "Caf\xe9"));  // a state out of range, a Latin-1 title
  records.back().m_nDay = 15;
  // Hour 99 makes the whole time null, even though the minute is still a valid 5.
  records.back().m_nHour = 99;
  // The command runs as a separate process and sees these records only through the saved list, so
  // a failed save ends the test here.
  ASSERT_EQ(kelm32::SaveScheduleList(dir, records), 0u);

  const Outcome r = arvesta_test::RunProgram("arvesta", {"schedule", "list", "--json"}, env.Path("stderr.txt"));
  ASSERT_EQ(r.status, 0) << r.err;
  const json doc = json::parse(r.out);
  const json& jobs = doc["jobs"];
  ASSERT_EQ(jobs.size(), 4u) << r.out;
  // State and time are json values rather than strings so that a row can expect null.
  struct Want {
    int index;
    const char* kind;
    json state;
    json time;
  };
  // The index counts from 1 in the order the records were saved, so jobs[0] carries index 1.
  const Want want[] = {{1, "once", "idle", "21:05"}, {2, "daily", "done", "21:05"}, {3, "weekly", "started", "21:05"},
                       {4, "monthly", nullptr, nullptr}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(jobs[i]["index"], want[i].index);
    EXPECT_EQ(jobs[i]["kind"], want[i].kind);
    EXPECT_EQ(jobs[i]["state"], want[i].state);
    EXPECT_EQ(jobs[i]["time"], want[i].time);
    EXPECT_EQ(jobs[i]["program"], "/usr/bin/tavo32");
    EXPECT_TRUE(jobs[i]["schedule"].is_string());
  }
  EXPECT_EQ(jobs[0]["name"], "Arvesta: Once \"quoted\"");
  EXPECT_EQ(jobs[0]["date"], "2027-03-09");
  EXPECT_EQ(jobs[1]["days"], json::array({"mon", "wed", "sat"}));
  EXPECT_EQ(jobs[1]["last_result"], "Backup completed successfully.");
  EXPECT_EQ(jobs[1]["report"], "/home/me/Daily.txt");
  EXPECT_EQ(jobs[2]["weekday"], "sun");
  EXPECT_EQ(jobs[3]["day"], 15);
  // The single Latin-1 byte E9 must arrive as the UTF-8 pair C3 A9, since JSON text is UTF-8.
  EXPECT_EQ(jobs[3]["job_title"], "Caf\xc3\xa9");
  EXPECT_EQ(jobs[0]["last_started"], "Never");
  // The key has to be present with a null value: jobs is const, and operator[] on a const json
  // object must not be given a missing key.
  EXPECT_TRUE(jobs[0]["days"].is_null());

  // No list at all: an empty one.
  std::filesystem::remove(dir + platform::kScheduleListFile);
  // A missing list file is not an error: the exit status stays 0 and "jobs" is an empty array, not
  // null.
  const Outcome none = arvesta_test::RunProgram("arvesta", {"schedule", "list", "--json"}, env.Path("stderr.txt"));
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(json::parse(none.out)["jobs"], json::array());
}

}  // namespace
