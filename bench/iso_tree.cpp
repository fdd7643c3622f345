// Building the disc file tree and writing its ISO 9660 / Joliet layout for
// 1,000, 10,000 and 100,000 files. One directory holds up to 20,000 files
// whose long names share their first six characters, so every one of them
// needs a numeric tail; the others lie 100 to a directory. The counter
// "per_file" is the time per file, which should stay flat as the tree grows.
//
// bench/iso_tree.sh runs this and `xorriso -as mkisofs -J` on the same tree.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "orvo32/doc.h"

namespace {

constexpr int kCrowded = 20'000;
constexpr int kPerDirectory = 100;

struct Entry {
  int dir;  // -1: the crowded directory
  std::string name;
};

std::vector<Entry> Names(int files) {
  std::vector<Entry> out;
  const int crowded = std::min(files, kCrowded);
  for (int i = 0; i < crowded; ++i) out.push_back({-1, "Quarterly report number " + std::to_string(i) + ".document"});
  for (int i = crowded; i < files; ++i) out.push_back({(i - crowded) / kPerDirectory, "file " + std::to_string(i) + ".dat"});
  return out;
}

orvo32::FILE_FIND_DATA Find(const std::string& name, bool dir, uint32_t size) {
  orvo32::FILE_FIND_DATA fd;
  fd.cFileName = name;
  fd.dwFileAttributes = dir ? orvo32::kAttrDirectory : orvo32::kAttrArchive;
  fd.ftCreationTime = fd.ftLastAccessTime = fd.ftLastWriteTime = 132'500'000'000'000'000ULL;
  fd.nFileSizeLow = size;
  return fd;
}

void Build(orvo32::CORVO32Doc& doc, const std::vector<Entry>& names) {
  orvo32::ERR_USER_CODE err;
  orvo32::CFileNode* crowded = doc.AddFileNode(Find("Crowded", true, 0), "", nullptr, nullptr, 2, &err);
  std::vector<orvo32::CFileNode*> dirs;
  for (const Entry& e : names) {
    orvo32::CFileNode* parent = crowded;
    if (e.dir >= 0) {
      while (static_cast<int>(dirs.size()) <= e.dir) {
        dirs.push_back(doc.AddFileNode(Find("Folder " + std::to_string(dirs.size()), true, 0), "", nullptr, nullptr, 2, &err));
      }
      parent = dirs[e.dir];
    }
    doc.m_nWriteAddress += 1;
    doc.AddFileNode(Find(e.name, false, 1000), "", parent, nullptr, 2, &err);
  }
}

class CCountingSink : public orvo32::IImageSink {
 public:
  orvo32::ErrorCode Write(const uint8_t*, std::size_t size) override {
    m_nBytes += size;
    return orvo32::kOk;
  }
  uint64_t m_nBytes = 0;
};

void BM_BuildTree(benchmark::State& state) {
  const auto names = Names(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    orvo32::CORVO32Doc doc;
    Build(doc, names);
    benchmark::DoNotOptimize(doc.GetNodeCount());
  }
  state.counters["per_file"] = benchmark::Counter(static_cast<double>(names.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_BuildTreeAndWriteLayout(benchmark::State& state) {
  const auto names = Names(static_cast<int>(state.range(0)));
  uint64_t bytes = 0;
  for (auto _ : state) {
    orvo32::CORVO32Doc doc;
    doc.m_nSessionStart = 0;
    Build(doc, names);
    doc.m_nDataOffset = doc.m_nWriteAddress;
    CCountingSink sink;
    if (doc.WriteFileSystemImage(sink) != orvo32::kOk) state.SkipWithError("layout failed");
    bytes = sink.m_nBytes;
  }
  state.counters["per_file"] = benchmark::Counter(static_cast<double>(names.size()),
                                                  benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["image_MB"] = static_cast<double>(bytes) / 1e6;
}

BENCHMARK(BM_BuildTree)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildTreeAndWriteLayout)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
