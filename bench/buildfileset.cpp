// BuildFileSet over a tree of 100,000 files (20,000 of them in one folder),
// side by side with a plain walk-and-stat of the same tree (readdir and one
// status read per entry). Goal: the file set within 1.5x of the plain walk.
//
//   build/bin/bench_buildfileset [--benchmark_repetitions=5]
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
  for (auto _ : state) {
    if (t.doc.BuildFileSet(state.range(1) ? &progress : nullptr) != 0 ||
        (t.doc.m_nBackupType == tavo32::kBackupAll && t.doc.m_nFileCount != kBigFolderFiles + kFolders * kFilesPerFolder))
      state.SkipWithError("wrong file set");
  }
  state.counters["files"] = t.doc.m_nFileCount;
}

// The incremental case after a full backup cleared every archive bit: the
// store holds a stamp for every file and the set comes out empty.
void BM_BuildFileSetAfterClearing(benchmark::State& state) {
  Tree& t = TheTree();
  t.doc.m_nBackupType = tavo32::kBackupAll;
  t.doc.BuildFileSet(nullptr);
  for (const auto& f : t.doc.m_fileList) f->m_bDone = 1;
  t.doc.ClearArchiveBits();
  t.doc.m_nBackupType = tavo32::kBackupIncremental;
  for (auto _ : state) {
    if (t.doc.BuildFileSet(nullptr) != 0 || t.doc.m_nFileCount != 0) state.SkipWithError("files found");
  }
}

BENCHMARK(BM_PlainWalkAndStat)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
// Arguments: backup type (1 all, 3 incremental), with a progress window.
BENCHMARK(BM_BuildFileSet)->Args({1, 0})->Args({1, 1})->Args({3, 1})->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);
BENCHMARK(BM_BuildFileSetAfterClearing)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5);

}  // namespace

BENCHMARK_MAIN();
