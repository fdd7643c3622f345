// The missed-job report: for each job, the runs that should have happened
// since its reference time and have no result.
#include "kelm32/local_time.h"
#include "kelm32/trigger.h"

namespace kelm32 {
namespace {

constexpr int64_t kDay = 86400;
constexpr const char* kLeadIn = "\tThis job was not completed (or not completed successfully) for the last ";

std::string Header(const CScheduleProg& r) {
  return "\tJob Name: " + r.m_szName.Get() + "\n\tScheduled: " + FormatScheduleText(r) + "\n";
}

// Whole weeks from `ref` to `now`; a reference later than now (the clock was
// set back) counts as none.
int64_t WholeWeeks(int64_t ref, int64_t now) {
  // Division drops the part week: 13 days give 1, 6 days give 0.
  const int64_t weeks = (now - ref) / kDay / 7;
  return weeks > 0 ? weeks : 0;
}

void ReportOnce(const CScheduleProg& r, int64_t now, std::vector<std::string>& lines) {
  // A finished job is left out even though its time has passed.
  if (r.m_nState == platform::JOB_DONE) return;
  const auto t = MakeLocalTime(r.m_nYear, r.m_nMonth, r.m_nDay, r.m_nHour, r.m_nMinute, 0);
  // A run set for exactly `now` is not yet missed, and a date that cannot be built is skipped.
  if (!t || *t >= now) return;
  lines.push_back(Header(r));
  lines.emplace_back("\tThe scheduled time for this job has passed, the job is never completed.");
  lines.emplace_back(kReportSeparator);
}

// Splits the time since `ref` in two: the oldest part week is listed run by run, and the whole
// weeks up to now are summed up in one line. With `ref` 10 days back, weeks is 1 and the limit
// lies 7 days before now, so only runs in the first 3 days are listed, followed by "1 entire
// week(s)".
void ReportDaily(const CScheduleProg& r, int64_t ref, int64_t now, std::vector<std::string>& lines) {
  const int64_t weeks = WholeWeeks(ref, now);
  const int64_t limit = weeks > 0 ? now - weeks * 7 * kDay : now;
  platform::LocalTime refLocal;
  bool started = false;
  if (platform::ToLocalTime(ref, refLocal)) {
    auto t = MakeLocalTime(refLocal.year, refLocal.month, refLocal.day, r.m_nHour, r.m_nMinute, 0);
    // If no start time can be built, `t` is empty and the loop does not run.
    for (int64_t at = t.value_or(limit); t && at < limit; at += kDay) {
      platform::LocalTime local;
      // The first candidate falls on the reference's own day and may be earlier than the
      // reference, so it is tested against `ref` too.
      if (ref >= at || !platform::ToLocalTime(at, local) || r.m_bDays[local.weekday] == 0) continue;
      // The header waits for the first missed run, so a job with none adds no lines.
      if (!started) lines.push_back(Header(r));
      started = true;
      lines.push_back(FormatLocalTime(at, "\tThis job was not completed on: %I:%M %p, %A, %B %d, %Y"));
    }
  }
  if (weeks > 0) {
    if (started) lines.emplace_back("\tAnd");
    else lines.push_back(Header(r));
    started = true;
    lines.push_back(kLeadIn + std::to_string(weeks) + " entire week(s) (from now)");
  }
  if (started) lines.emplace_back(kReportSeparator);
}

void ReportWeekly(const CScheduleProg& r, int64_t ref, int64_t now, std::vector<std::string>& lines) {
  const int64_t weeks = WholeWeeks(ref, now);
  // The count rests on elapsed time alone: a reference 6 days old reports nothing, one 15 days old
  // reports 2 weeks.
  if (weeks == 0) return;
  lines.push_back(Header(r));
  lines.push_back(kLeadIn + std::to_string(weeks) + " week(s) (from now)");
  lines.emplace_back(kReportSeparator);
}

// Steps month by month from the reference's month and counts the runs before now. For day 15 with
// `ref` on 20 March and now on 1 June, 15 March precedes `ref` and is passed over, 15 April and 15
// May count, and 15 June ends the loop, giving 2.
void ReportMonthly(const CScheduleProg& r, int64_t ref, int64_t now, std::vector<std::string>& lines) {
  platform::LocalTime refLocal;
  if (!platform::ToLocalTime(ref, refLocal)) return;
  int64_t count = 0;
  int64_t y = refLocal.year, m = refLocal.month;
  int64_t base = ref;
  auto t = MakeLocalTime(y, m, r.m_nDay, r.m_nHour, r.m_nMinute, 0);
  while (t && *t < now) {
    if (base < *t) ++count;
    if (++m > 12) {
      m = 1;
      ++y;
    }
    // From the second month on, the start of the month replaces `ref` as lower bound. If it cannot
    // be built, `now` takes its place and the next run cannot count, since it would have to be
    // both after and before now.
    base = MakeLocalTime(y, m, 1, 0, 0, 0).value_or(now);
    platform::LocalTime local;
    if (!platform::ToLocalTime(*t, local)) break;
    t = MakeLocalTime(local.year, int64_t{local.month} + 1, local.day, local.hour, local.minute, 0);
  }
  if (count == 0) return;
  lines.push_back(Header(r));
  lines.push_back(kLeadIn + std::to_string(count) + " month(s) (from now)");
  lines.emplace_back(kReportSeparator);
}

}  // namespace

std::vector<std::string> BuildJobStatusReport(const std::vector<const CScheduleProg*>& records, int64_t now) {
  std::vector<std::string> lines;
  for (const CScheduleProg* r : records) {
    // One-time jobs are judged by their own date, so no reference time is worked out for them.
    if (r->m_nType == platform::SCHED_ONCE) {
      ReportOnce(*r, now, lines);
      continue;
    }
    // A record whose reference cannot be built (fields a file made absurd)
    // has missed nothing that can be counted.
    const int64_t ref = GetReferenceTime(*r).value_or(now);
    // A record of another kind adds no lines.
    if (r->m_nType == platform::SCHED_DAILY) ReportDaily(*r, ref, now, lines);
    else if (r->m_nType == platform::SCHED_WEEKLY) ReportWeekly(*r, ref, now, lines);
    else if (r->m_nType == platform::SCHED_MONTHLY) ReportMonthly(*r, ref, now, lines);
  }
  // Tested before the frame goes on, so an empty result still means there is nothing to report.
  if (lines.empty()) return lines;
  lines.insert(lines.begin(), {"Start Report Jobs Status", kReportSeparator});
  lines.emplace_back("End Report Jobs Status");
  return lines;
}

}  // namespace kelm32
