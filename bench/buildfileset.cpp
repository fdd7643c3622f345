// BuildFileSet over a tree of 100,000 files (20,000 of them in one folder),
// side by side with a plain walk-and-stat of the same tree (readdir and one
// status read per entry). Goal: the file set within 1.5x of the plain walk.
//
//   build/bin/bench_buildfileset [--benchmark_repetitions=5]
//
// Each file-set benchmark also prints x_plain: its fastest round over the
// fastest of three plain walks timed just before it.
//
// The tree is made once under $TMPDIR (or /tmp) and removed at the end; the
// first round of each benchmark warms the page cache like the others.
#include "platform/archive_state.h"
#include "platform/drive_map.h"
#include "platform/file_status.h"
#include "platform/host.h"
#include "platform/test_support.h"
#include "tavo32/job_document.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

constexpr int kBigFolderFiles = 20'000;
constexpr int kFolders = 80;
constexpr int kFilesPerFolder = 1'000;

// A progress window that only counts, to show what reporting costs.
class CCountingProgress : public platform::CProgressWindow {
 public:
  void SetLine(int, std::string_view text) override { m_nChars += text.size(); }
  void SetBar(uint64_t, uint64_t) override {}
  bool IsCancelled() override { return false; }
  std::size_t m_nChars = 0;
};

struct Tree {
  Tree() {
    root = env.MakeFolder("tree");
    const std::string content(100, 'x');
    auto make = [&](const std::string& folder, int n, const char* stem) {
      std::filesystem::create_directories(folder);
      for (int i = 0; i < n; ++i)
        std::ofstream(folder + "/" + stem + std::to_string(i) + ".dat", std::ios::binary) << content;
    };
    make(root + "/big", kBigFolderFiles, "a long file name number ");
    for (int f = 0; f < kFolders; ++f)
      make(root + "/group" + std::to_string(f / 10) + "/folder" + std::to_string(f), kFilesPerFolder, "file");
    std::string sys;
    platform::HostToSystemPath(root, sys);
    platform::FindData find;
    platform::GetFindData(root, find);
    doc.m_strTitle = "Bench.BJF";
    doc.OnNewDocument();
    doc.m_selected.AddTail(doc.MakeNode(sys, find));
  }
  platform::CTestEnvironment env;
  std::string root;
  tavo32::CTavo32Doc doc;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The fastest of three plain walks, timed beside each file-set benchmark so
// that the ratio printed with it ("x_plain") compares runs made at one time.
double PlainWalkSeconds(const std::string& root) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    platform::TreeCount count;
    platform::CountTree(root, count);
    best = std::min(best, Seconds(t0));
  }
  return best;
}

void BM_PlainWalkAndStat(benchmark::State& state) {
  Tree& t = TheTree();
  for (auto _ : state) {
    platform::TreeCount count;
    platform::CountTree(t.root, count);
    if (count.files != kBigFolderFiles + kFolders * kFilesPerFolder) state.SkipWithError("wrong file count");
    benchmark::DoNotOptimize(count.bytes);
  }
  state.counters["files"] = kBigFolderFiles + kFolders * kFilesPerFolder;
}

void BM_BuildFileSet(benchmark::State& state) {
  Tree& t = TheTree();
  t.doc.m_nBackupType = static_cast<uint32_t>(state.range(0));
  CCountingProgress progress;
  const double plain = PlainWalkSeconds(t.root);
  double best = 1e9;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (t.doc.BuildFileSet(state.range(1) ? &progress : nullptr) != 0 ||
        (t.doc.m_nBackupType == tavo32::kBackupAll && t.doc.m_nFileCount != kBigFolderFiles + kFolders * kFilesPerFolder))
      state.SkipWithError("wrong file set");
    best = std::min(best, Seconds(t0));
  }
  state.counters["files"] = t.doc.m_nFileCount;
  state.counters["x_plain"] = best / plain;
}

// The incremental case after a full backup cleared every archive bit: the
// store holds a stamp for every file and the set comes out empty.
void BM_BuildFileSetAfterClearing(benchmark::State& state) {
  Tree& t = TheTree();
  t.doc.m_nBackupType = tavo32::kBackupAll;
  t.doc.BuildFileSet(nullptr);
  for (std::size_t i = 0; i < t.doc.m_fileList.GetCount(); ++i) t.doc.m_fileList.SetDone(i, true);
  t.doc.ClearArchiveBits();
  t.doc.m_nBackupType = tavo32::kBackupIncremental;
  const double plain = PlainWalkSeconds(t.root);
  double best = 1e9;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    if (t.doc.BuildFileSet(nullptr) != 0 || t.doc.m_nFileCount != 0) state.SkipWithError("files found");
    best = std::min(best, Seconds(t0));
  }
  state.counters["x_plain"] = best / plain;
}

BENCHMARK(BM_PlainWalkAndStat)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
// Arguments: backup type (1 all, 3 incremental), with a progress window.
BENCHMARK(BM_BuildFileSet)->Args({1, 0})->Args({1, 1})->Args({3, 1})->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_BuildFileSetAfterClearing)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

}  // namespace

BENCHMARK_MAIN();
