// The scheduler's minute tick over 10,000 jobs (a linear pass of integer
// comparisons; goal: well under a millisecond), and loading and saving
// "KELM.DAT" of 1,000 to 100,000 jobs (goal: time in proportion to the
// file's size; bytes_per_second stays flat).
//
//   build/bin/bench_schedule_tick [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <filesystem>

#include "kelm32/local_time.h"
#include "kelm32/schedule_store.h"
#include "kelm32/scheduler.h"
#include "platform/test_support.h"

namespace {

std::vector<platform::CScheduleProg> Jobs(int n) {
  std::vector<platform::CScheduleProg> jobs(n);
  for (int i = 0; i < n; ++i) {
    auto& r = jobs[i];
    r.m_nType = i % 4;
    r.m_nYear = 2026;
    r.m_nMonth = 1 + i % 12;
    r.m_nDay = 1 + i % 28;
    r.m_nWeekday = 1 + i % 7;
    r.m_nHour = i % 24;
    r.m_nMinute = 1 + i % 59;  // never minute 0: the benchmark's tick starts nothing
    r.m_bDays = {1, 1, 1, 1, 1, 1, 1};
    r.m_szName.Set("Arvesta: Job " + std::to_string(i));
    r.m_szJobFile.Set("/home/me/jobs/" + std::to_string(i) + ".BJF");
  }
  return jobs;
}

void BM_Tick10000(benchmark::State& state) {
  platform::CTestEnvironment env;
  const std::string dir = env.Root().string() + "/";
  kelm32::SaveScheduleList(dir, Jobs(10'000));
  kelm32::CFixedClock clock(kelm32::MakeLocalTime(2026, 12, 11, 15, 0, 0).value());  // minute 0
  platform::CScriptedHost host;
  kelm32::CScheduler scheduler(dir, clock, host);
  scheduler.Startup();
  std::size_t launched = 0;
  scheduler.launch = [&](const std::vector<std::string>&) {
    ++launched;
    return uint32_t{33};
  };
  for (auto _ : state) scheduler.Tick();
  state.counters["jobs"] = static_cast<double>(scheduler.Jobs().size());
  state.counters["launched"] = static_cast<double>(launched);
}
BENCHMARK(BM_Tick10000)->Unit(benchmark::kMicrosecond);

void BM_LoadSave(benchmark::State& state) {
  platform::CTestEnvironment env;
  const std::string dir = env.Root().string() + "/";
  const auto jobs = Jobs(static_cast<int>(state.range(0)));
  std::vector<platform::CScheduleProg> back;
  for (auto _ : state) {
    kelm32::SaveScheduleList(dir, jobs);
    kelm32::LoadScheduleList(dir, back);
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 *
                          static_cast<int64_t>(jobs.size() * platform::kScheduleRecordSize));
}
BENCHMARK(BM_LoadSave)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
