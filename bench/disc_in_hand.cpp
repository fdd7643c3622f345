// bench_disc_in_hand SET.NBF [REPEATS]
//
// What the restore, compare and verify runs hold of the disc in hand: the
// disc's catalog and its companion file (SET.NLX beside SET.NBF, a set copied
// off a disc with `arvesta disc get`), read as the runs read them before
// (every file record in memory, the companion's bytes in memory) and as they
// read them now (the file records and the companion entries in spools), and
// the head-only read of the readers that only learn which set a disc holds.
// For each: the heap it keeps (bytes a file), the time to read it, and the
// time to look every file up in set order as a run does (catalog record and
// companion entry by path). Medians of REPEATS (default 3).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "tavo32/backup_set_reader.h"
#include "tavo32/companion.h"
#include "tavo32/restore.h"

// The heap in use, counted by the program's own operator new and delete
// (each block carries its size in front).
namespace {
std::atomic<long long> g_live{0};
constexpr std::size_t kFront = 16;
}  // namespace

void* operator new(std::size_t size) {
  auto* p = static_cast<unsigned char*>(std::malloc(size + kFront));
  if (p == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(p) = size;
  g_live += static_cast<long long>(size);
  return p + kFront;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  auto* q = reinterpret_cast<unsigned char*>(reinterpret_cast<std::uintptr_t>(p) - kFront);
  g_live -= static_cast<long long>(*reinterpret_cast<std::size_t*>(q));
  std::free(q);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  long long kept = 0;
  double read = 0, lookUps = 0;
  std::size_t files = 0;
  std::size_t found = 0;
};

// Reads the catalog in `form` and the companion (spooled, or in memory when
// `spoolFolder` cannot hold a spool), keeps both, looks every file up.
Figures Measure(const std::string& set, tavo32::CatalogForm form, const std::string& spoolFolder) {
  Figures f;
  tavo32::CDiscMedia media(set);
  if (media.OpenBackupFile() != 0) {
    std::fprintf(stderr, "%s cannot be opened\n", set.c_str());
    std::exit(2);
  }
  const long long before = g_live;
  const auto t0 = std::chrono::steady_clock::now();
  auto catalog = std::make_unique<tavo32::SetCatalog>();
  if (tavo32::ReadSetCatalog(media, *catalog, form, {}, nullptr, spoolFolder) != tavo32::CatalogFault::kNone) {
    std::fprintf(stderr, "%s: the catalog cannot be read\n", set.c_str());
    std::exit(2);
  }
  auto companion = std::make_unique<tavo32::DiscCompanion>();
  if (form != tavo32::CatalogForm::kHead) *companion = tavo32::LoadDiscCompanion(media, *catalog, spoolFolder);
  f.read = Seconds(t0);
  f.kept = g_live - before;
  f.files = form == tavo32::CatalogForm::kHead ? catalog->ShownFileCount() : catalog->FileCount();
  if (form == tavo32::CatalogForm::kHead) return f;
  // The paths in set order, taken out before the clock starts (a run has
  // them in its own list).
  std::vector<std::string> paths;
  paths.reserve(f.files);
  for (std::size_t i = 0; i < f.files; ++i) paths.push_back(catalog->FileAt(i)->path);
  const auto t1 = std::chrono::steady_clock::now();
  for (const std::string& p : paths) {
    const std::optional<tavo32::SetFileEntry> e = catalog->LookUpFile(p);
    const std::optional<tavo32::CompanionEntry> c = companion->Find(p);
    if (e && (companion->state != tavo32::DiscCompanion::State::kPresent || c)) ++f.found;
  }
  f.lookUps = Seconds(t1);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SET.NBF [REPEATS]\n", argv[0]);
    return 64;
  }
  const std::string set = argv[1];
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  struct Way {
    const char* name;
    tavo32::CatalogForm form;
    const char* spool;
  };
  const Way ways[] = {
      {"records, companion in memory", tavo32::CatalogForm::kFull, "/nonexistent/no-spool"},
      {"records, companion spooled", tavo32::CatalogForm::kCompact, ""},
      {"head only (shown files)", tavo32::CatalogForm::kHead, ""},
  };
  std::printf("%-34s %9s %12s %8s %10s %12s\n", "disc in hand", "files", "kept MB", "B/file", "read s", "look-ups s");
  for (const Way& w : ways) {
    std::vector<double> reads, looks;
    Figures f;
    for (int r = 0; r < repeats; ++r) {
      f = Measure(set, w.form, w.spool);
      reads.push_back(f.read);
      looks.push_back(f.lookUps);
    }
    if (w.form != tavo32::CatalogForm::kHead && f.found != f.files) {
      std::fprintf(stderr, "%s: %zu of %zu files found\n", w.name, f.found, f.files);
      return 1;
    }
    std::printf("%-34s %9zu %12.1f %8.1f %10.3f %12.3f\n", w.name, f.files, f.kept / 1e6,
                f.files ? static_cast<double>(f.kept) / static_cast<double>(f.files) : 0.0, Median(reads),
                Median(looks));
  }
  return 0;
}
