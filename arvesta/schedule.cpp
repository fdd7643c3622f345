// `arvesta schedule add|list|rm`: scheduling a job for the scheduler, its
// list with the scheduler's columns, and removing a job.
#include <cstdio>
#include <map>
#include <sstream>

#include "cli_support.h"
#include "commands.h"
#include "json_out.h"
#include "kelm32/schedule_store.h"
#include "kelm32/scheduler.h"
#include "kelm32/texts.h"
#include "kelm32/trigger.h"
#include "platform/files.h"
#include "platform/ipc_endpoint.h"
#include "platform/settings.h"
#include "tavo32/schedule_registration.h"

namespace arvesta {
namespace {

// One struct serves all three subcommands: `add` fills the job and the times, `list` the JSON
// flag, `rm` the index. `weekly` and `monthly` hold a day and a time, two strings, because their
// options are declared with expected(2).
struct ScheduleArgs {
  std::string job;
  std::string once;                  // 2026-12-24T21:30
  std::string daily;                 // 21:30
  std::string days;                  // mon,wed
  std::vector<std::string> weekly;   // sun 09:00
  std::vector<std::string> monthly;  // 15 08:00
  bool json = false;
  std::size_t index = 0;
};

// Compares the first three letters without regard to case, so "Wed" and "wednesday" both give 3.
// Sunday is 0; a shorter or unknown name gives -1. The cast to unsigned char is needed because
// std::tolower is undefined for negative values other than EOF.
int WeekdayIndex(std::string name) {
  static const char* kNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int i = 0; i < 7; ++i)
    if (name.size() >= 3 && name.compare(0, 3, kNames[i]) == 0) return i;
  return -1;
}

// Digits alone pass, so "", "-1" and "15th" are refused; std::stoi by itself would read the last
// as 15.
bool IsNumber(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// The answers of the command line, as the setup dialog would give them.
bool ReadAnswers(const ScheduleArgs& a, tavo32::ScheduleAnswers& out) {
  // Each option given adds 1, so none gives 0, --once with --daily gives 2, and both are refused.
  // --days is not counted, as it merely narrows --daily.
  const int kinds = !a.once.empty() + !a.daily.empty() + !a.weekly.empty() + !a.monthly.empty();
  if (kinds != 1) {
    PrintError("give exactly one of --once, --daily, --weekly, --monthly");
    return false;
  }
  int hour = 0, minute = 0;
  // The check shared by the four kinds. Hour and minute are read just to test their range; what
  // goes into the answers is the text itself.
  auto time = [&](const std::string& t) {
    if (!tavo32::ReadScheduleTime(t, hour, minute) || hour < 0 || hour > 23 || minute < 0 || minute > 59) {
      PrintError("\"" + t + "\" is not a time (hh:mm)");
      return false;
    }
    out.timeText = t;
    return true;
  };
  if (!a.once.empty()) {
    out.kind = platform::SCHED_ONCE;
    char rest[16] = {};
    // All four parts must be read: "2026-12-24T21:30" gives 2026, 12, 24 and "21:30", while a date
    // without a time stops at three. The width of 15 leaves room in `rest` for the terminating
    // zero.
    if (std::sscanf(a.once.c_str(), "%d-%d-%dT%15s", &out.year, &out.month, &out.day, rest) != 4) {
      PrintError("\"" + a.once + "\" is not a date and time (YYYY-MM-DDThh:mm)");
      return false;
    }
    return time(rest);
  }
  if (!a.daily.empty()) {
    out.kind = platform::SCHED_DAILY;
    if (!a.days.empty()) {
      // Clears the days the answers start with, so that just the listed ones are set: "mon,wed"
      // sets days[1] and days[3]. Without --days the initial value stays. An empty item, as in
      // "mon,,wed", is refused as a weekday.
      out.days = {};
      std::stringstream list(a.days);
      for (std::string d; std::getline(list, d, ',');) {
        const int i = WeekdayIndex(d);
        if (i < 0) {
          PrintError("\"" + d + "\" is not a weekday");
          return false;
        }
        out.days[i] = 1;
      }
    }
    return time(a.daily);
  }
  if (!a.weekly.empty()) {
    out.kind = platform::SCHED_WEEKLY;
    // Counts from 0 for Sunday, unlike the weekday of a stored record, which ScheduleJson reads as
    // 1 for Sunday.
    out.weekday = WeekdayIndex(a.weekly[0]);
    if (out.weekday < 0) {
      PrintError("\"" + a.weekly[0] + "\" is not a weekday");
      return false;
    }
    return time(a.weekly[1]);
  }
  // With exactly one kind given and the other three handled above, this must be --monthly.
  out.kind = platform::SCHED_MONTHLY;
  // IsNumber has to come first: std::stoi throws on text that does not begin with a number.
  if (!IsNumber(a.monthly[0]) || std::stoi(a.monthly[0]) < 1 || std::stoi(a.monthly[0]) > 31) {
    PrintError("\"" + a.monthly[0] + "\" is not a day of the month (1-31)");
    return false;
  }
  out.day = std::stoi(a.monthly[0]);
  return time(a.monthly[1]);
}

// Reads the answers before the job file, so a usage error is reported without opening it. Each
// failing step sets its status and ends the command, apart from LoadJob, after which no status is
// set here. The job counts as scheduled once HandOverSchedule reports delivery.
void Add(const ScheduleArgs& a) {
  tavo32::ScheduleAnswers answers;
  if (!ReadAnswers(a, answers)) return SetExitCode(kExitUsage);
  tavo32::CTavo32Doc doc;
  if (!LoadJob(a.job, doc)) return;
  // A relative path holds for this command's current folder alone, and the schedule outlives the
  // command, so the path is made absolute before the document is checked and turned into a record.
  doc.m_strPathName = platform::AbsoluteHostPath(doc.m_strPathName);
  auto host = MakeTerminalHost();
  if (!tavo32::CheckSchedulable(doc, *host)) return SetExitCode(kExitBadInput);
  tavo32::RegisterSchedulerAutostart(tavo32::SchedulerProgramPath());
  platform::LocalTime now;
  platform::CurrentLocalTime(now);
  platform::CScheduleProg record;
  std::string why;
  if (!tavo32::BuildScheduleRecord(doc, answers, now, platform::ExecutableDirectory(), record, &why)) {
    PrintError(why);
    return SetExitCode(kExitBadInput);
  }
  const std::string dir = platform::CSettings::Instance().ProgramDirectory();
  const auto out = tavo32::HandOverSchedule(dir, record, tavo32::SchedulerProgramPath(), *host);
  if (!out.delivered) {
    PrintError("the scheduler could not be reached; the job is not scheduled");
    return SetExitCode(kExitFailed);
  }
  // Printed after delivery, so a line on stdout means that the job was handed over.
  std::printf("%s\t%s\n", record.m_szName.Get().c_str(), kelm32::FormatScheduleText(record).c_str());
  host->Show(tavo32::kScheduledInfoText);
  SetExitCode(kExitOk);
}

// One scheduled job for `schedule list --json` (fields in docs/cli-json.md):
// the record's fields by name, values out of their range as null.
Json ScheduleJson(std::size_t index, const platform::CScheduleProg& r) {
  static const char* kKinds[] = {"once", "daily", "weekly", "monthly"};
  static const char* kStates[] = {"idle", "started", "done", "lost"};
  static const char* kDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
  // `count` must match the length of `words`. A state of 4, one past "lost", becomes null instead
  // of reading beyond the array.
  auto word = [](int32_t v, const char* const* words, int32_t count) {
    return v >= 0 && v < count ? Json(words[v]) : Json(nullptr);
  };
  char time[16];
  std::snprintf(time, sizeof time, "%02d:%02d", r.m_nHour, r.m_nMinute);
  // The text above is formatted from whatever the record holds, and this decides whether it is
  // used: an hour of 25 gives null, not "25:00".
  const bool timeValid = r.m_nHour >= 0 && r.m_nHour <= 23 && r.m_nMinute >= 0 && r.m_nMinute <= 59;
  // The same row the plain list prints, so both forms show the same schedule and last-run texts.
  const auto row = kelm32::RowOf(r);
  // The date, weekday, day and days members start as null and the switch fills the one that fits
  // the kind. Every job thus has the same members, and an unknown kind leaves all four null.
  Json j{{"index", index},
         {"name", JsonText(r.m_szName.Get())},
         {"kind", word(r.m_nType, kKinds, 4)},
         {"state", word(r.m_nState, kStates, 4)},
         {"schedule", JsonText(row.texts[1])},
         {"time", timeValid ? Json(time) : Json(nullptr)},
         {"date", nullptr},
         {"weekday", nullptr},
         {"day", nullptr},
         {"days", nullptr}};
  switch (r.m_nType) {
    case platform::SCHED_ONCE: {
      char date[32];
      std::snprintf(date, sizeof date, "%04d-%02d-%02d", r.m_nYear, r.m_nMonth, r.m_nDay);
      j["date"] = date;
      break;
    }
    case platform::SCHED_DAILY: {
      // A daily record with no day set gives an empty array, which differs from the null of the
      // other kinds.
      Json days = Json::array();
      for (int d = 0; d < 7; ++d)
        if (r.m_bDays[d] != 0) days.push_back(kDays[d]);
      j["days"] = std::move(days);
      break;
    }
    // A stored 1 becomes index 0, "sun"; a stored 0 becomes -1 and so null.
    case platform::SCHED_WEEKLY: j["weekday"] = word(r.m_nWeekday - 1, kDays, 7); break;  // 1 = Sunday
    case platform::SCHED_MONTHLY: j["day"] = r.m_nDay; break;
    default: break;
  }
  j["job_file"] = JsonText(r.m_szJobFile.Get());
  j["job_title"] = JsonText(r.m_szJobTitle.Get());
  j["program"] = JsonText(r.m_szProgram.Get());
  j["last_started"] = JsonText(row.texts[2]);
  j["last_ended"] = JsonText(row.texts[3]);
  j["last_result"] = JsonText(row.texts[4]);
  j["report"] = JsonText(r.m_szLogFile.Get());
  return j;
}

void List(const ScheduleArgs& a) {
  std::vector<platform::CScheduleProg> records;
  std::string why;
  // Any status but kRefused goes on with the records at hand; an empty list prints no lines, or an
  // empty "jobs" array, and succeeds.
  if (kelm32::LoadScheduleList(platform::CSettings::Instance().ProgramDirectory(), records, &why) ==
      kelm32::LoadStatus::kRefused) {
    PrintError("the schedule list cannot be read: " + why);
    return SetExitCode(kExitBadInput);
  }
  if (a.json) {
    Json jobs = Json::array();
    // Positions are counted from 1 here and in the plain list, matching the number `rm` takes.
    for (std::size_t i = 0; i < records.size(); ++i) jobs.push_back(ScheduleJson(i + 1, records[i]));
    PrintJson(Json{{"jobs", std::move(jobs)}});
    return SetExitCode(kExitOk);
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto row = kelm32::RowOf(records[i]);
    std::printf("%zu\t%s\t%s\t%s\t%s\t%s\n", i + 1, row.texts[0].c_str(), row.texts[1].c_str(),
                row.texts[2].c_str(), row.texts[3].c_str(), row.texts[4].c_str());
  }
  SetExitCode(kExitOk);
}

void Remove(const ScheduleArgs& a) {
  // A running scheduler owns the list: it removes the job itself.
  uint32_t answer = 0;
  // A false return means the message was not delivered, and the stored list is edited below
  // instead. Once delivered, an answer of 1 means removed; anything else, including the initial 0,
  // is reported as no such job.
  if (platform::SendEndpointMessage(platform::kSchedulerTitle, platform::WM_SCHED_REMOVE_JOB,
                                    platform::SCHED_MSG_KEY, static_cast<uint32_t>(a.index), &answer)) {
    if (answer == 1) return SetExitCode(kExitOk);
    PrintError("no scheduled job " + std::to_string(a.index));
    return SetExitCode(kExitBadInput);
  }
  const std::string dir = platform::CSettings::Instance().ProgramDirectory();
  std::vector<platform::CScheduleProg> records;
  std::string why;
  if (kelm32::LoadScheduleList(dir, records, &why) == kelm32::LoadStatus::kRefused) {
    PrintError("the schedule list cannot be read: " + why);
    return SetExitCode(kExitBadInput);
  }
  // The index is unsigned, so 0 must be refused before 1 is subtracted, or it would wrap to a huge
  // offset.
  if (a.index == 0 || a.index > records.size()) {
    PrintError("no scheduled job " + std::to_string(a.index));
    return SetExitCode(kExitBadInput);
  }
  // With three jobs, index 3 erases begin() + 2. Jobs after the erased one move up by one, so
  // positions from an earlier listing no longer hold for them.
  records.erase(records.begin() + static_cast<std::ptrdiff_t>(a.index - 1));
  // The change exists in memory until this save; a nonzero result means failure, with the reason
  // in `why`.
  if (kelm32::SaveScheduleList(dir, records, &why) != 0) {
    PrintError(why);
    return SetExitCode(kExitFailed);
  }
  SetExitCode(kExitOk);
}

const ArvestaCommandGroup kSchedule(60, [](CLI::App& app) {
  // Shared by the three callbacks, which run during parsing, after this function has returned, and
  // therefore cannot use a local.
  static ScheduleArgs a;
  auto* cmd = app.add_subcommand("schedule", "Schedule backup jobs for the scheduler (kelm32)");
  cmd->require_subcommand(1);
  auto* add = cmd->add_subcommand("add", "Schedule a job: exactly one of --once, --daily, --weekly, --monthly");
  add->add_option("JOB", a.job, "The job file (.BJF)")->required();
  add->add_option("--once", a.once, "Once at a local date and time, YYYY-MM-DDThh:mm");
  add->add_option("--daily", a.daily, "Every day at hh:mm");
  add->add_option("--days", a.days, "With --daily: only these days, e.g. mon,wed");
  add->add_option("--weekly", a.weekly, "Every week: a weekday and hh:mm, e.g. sun 09:00")->expected(2);
  add->add_option("--monthly", a.monthly, "Every month: a day 1-31 and hh:mm, e.g. 15 08:00")->expected(2);
  add->callback([] { Add(a); });
  auto* list = cmd->add_subcommand("list", "The scheduled jobs with the scheduler's columns");
  list->add_flag("--json", a.json, "Print JSON (see docs/cli-json.md)");
  list->callback([] { List(a); });
  auto* rm = cmd->add_subcommand("rm", "Remove the job at a position of the list (1 = first)");
  rm->add_option("N", a.index, "The job's position")->required();
  rm->callback([] { Remove(a); });
});

}  // namespace
}  // namespace arvesta
