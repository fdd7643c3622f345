// bench_restore_entries [COUNT] [CATALOG.CAT]
//
// The memory and the speed of a set's file list (RestoreEntryList) for
// COUNT files (default 10^6) with about 100 bytes of system path each, in
// set order (100 folders of 10 subfolders, as bench/memory.sh's long layout
// names them), and, when CATALOG.CAT is given, for the files of that catalog
// as the restore loads them. Prints the bytes per file of the list beside
// what a vector of RestoreEntry values holds, and the time of a walk and of
// random accesses.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "tavo32/restore.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// What a std::vector<RestoreEntry> of the same entries holds on the heap.
std::size_t VectorBytes(const tavo32::RestoreEntryList& list) {
  std::size_t n = list.size() * sizeof(tavo32::RestoreEntry);
  for (const tavo32::RestoreEntry& e : list)
    if (e.path.size() >= sizeof(std::string)) n += e.path.size() + 1;  // beyond the string's own buffer
  return n;
}

void Report(const char* what, const tavo32::RestoreEntryList& list, double build) {
  const double n = static_cast<double>(list.size());
  auto t = std::chrono::steady_clock::now();
  uint64_t sum = 0;
  for (const tavo32::RestoreEntry& e : list) sum += e.size + e.path.size();
  const double walk = Seconds(t);
  std::mt19937 rng(1);
  const std::size_t probes = std::min<std::size_t>(list.size(), 200000);
  t = std::chrono::steady_clock::now();
  for (std::size_t k = 0; k < probes && !list.empty(); ++k) sum += list[rng() % list.size()].size;
  const double random = Seconds(t);
  std::printf("%s: %zu files\n", what, list.size());
  std::printf("  list   %8.1f MB  %6.1f B/file (entries encoded in %.1f B/file)\n", list.MemoryBytes() / 1e6,
              list.MemoryBytes() / n, list.EncodedBytes() / n);
  std::printf("  vector %8.1f MB  %6.1f B/file (the same entries as RestoreEntry values)\n", VectorBytes(list) / 1e6,
              VectorBytes(list) / n);
  std::printf("  build %.3f s, walk %.3f s (%.0f ns/file), random access %.0f ns each  [%llu]\n", build, walk,
              walk / n * 1e9, probes ? random / static_cast<double>(probes) * 1e9 : 0.0,
              static_cast<unsigned long long>(sum % 10));
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  {
    auto t = std::chrono::steady_clock::now();
    tavo32::RestoreEntryList list;
    list.reserve(count);
    uint64_t offset = 0;
    std::mt19937_64 rng(18);
    char path[160];
    for (std::size_t i = 0; i < count; ++i) {
      std::snprintf(path, sizeof path, "C:\\tmp\\hmem-corpus\\long-1000000\\project-folder-d%03zu\\subfolder-e%02zu\\document-file-number-%06zu.txt",
                    i / 10000 % 100, i / 1000 % 10, i);
      tavo32::RestoreEntry e;
      e.path = path;
      e.size = i % 200 + 10;
      e.stored = static_cast<uint32_t>(e.size);
      e.write = e.creation = e.access = 0x01DB'0000'0000'0000 + rng() % 10'000'000'000;
      e.attributes = 0x20;
      e.dataOffset = offset;
      offset += e.stored;
      list.push_back(e);
    }
    Report("long layout", list, Seconds(t));
  }
  if (argc > 2) {
    auto t = std::chrono::steady_clock::now();
    tavo32::RestoreSet set;
    std::string why;
    if (tavo32::LoadSetFromCatalog(argv[2], 'R', set, &why) != 1) {
      std::fprintf(stderr, "%s: %s\n", argv[2], why.c_str());
      return 1;
    }
    Report(argv[2], set.files, Seconds(t));
  }
  return 0;
}
