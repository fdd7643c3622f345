// bench_session_write CORPUS_DIR [REPEATS]
//
// Writes every file of a benchmark corpus (the folder that
// ../shared/bench/make_corpus.sh fills; its files/ tree) as named files
// of one packet-written session through the emulated recorder: planning the
// reserved track, session open, every file, the file-system image and the
// session close. Side by side in the same run, genisoimage -J -r -o and
// xorriso -as mkisofs -J -r -o make an image of the same tree. Prints the
// median of REPEATS (default 3) runs in MB/s (corpus bytes / 1e6 per second)
// and our ratio to the faster outside tool.
//
// Memory: the peak resident size of the process during our write (VmHWM,
// reset before each measured write) for the corpus, for one file of the
// corpus's whole size and for the corpus's sizes spread over 8 KB files, so
// that the three can be compared: the session never holds a file's data
// beyond its 32 KB buffer and the reader's 64 KB.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orvo32/doc.h"
#include "orvo32/session_plan.h"
#include "pelk32/drive.h"
#include "platform/aspi.h"
#include "platform/emulated_recorder_setup.h"
#include "platform/test_support.h"
#include "vrec/disc.h"

namespace fs = std::filesystem;

namespace {

int32_t kDiscBlocks = vrec::kBlocks80Min;

struct Source {
  std::string discPath;  // below the root, backslashes
  std::string hostPath;
  uint64_t size;
};

std::vector<Source> Scan(const fs::path& root) {
  std::vector<Source> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), root).string();
    std::replace(rel.begin(), rel.end(), '/', '\\');
    out.push_back({rel, e.path().string(), e.file_size()});
  }
  std::sort(out.begin(), out.end(), [](const Source& a, const Source& b) { return a.discPath < b.discPath; });
  return out;
}

uint64_t StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0) return std::strtoull(line.c_str() + n, nullptr, 10);
  return 0;
}
uint64_t PeakResidentKb() { return StatusKb("VmHWM:"); }
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One session holding every file; returns the seconds or a negative value
// on failure.
double WriteSession(platform::CTestEnvironment& env, const std::vector<Source>& files, int run,
                    uint64_t* peakKb = nullptr) {
  const std::string changer = env.MakeFolder("changer" + std::to_string(run));
  std::string error;
  // An 80-minute disc; the session must fit on it.
  if (!vrec::CDisc::Create(changer + "/d" + vrec::kDiscSuffix, vrec::MediaKind::kCdR, kDiscBlocks, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return -1;
  }
  vrec::WriteTray(changer, {std::string("d") + vrec::kDiscSuffix, false});
  platform::EmulatedRecorder r;
  r.name = "BENCH";
  r.identifier = "atapi";
  r.options.changer = changer;
  platform::OverrideEmulatedRecorders(std::vector<platform::EmulatedRecorder>{r});
  platform::ResetTransport();
  double seconds = -1;
  {
    pelk32::CDrive drive(0, 0, 0, true);
    if (!drive.IsValid()) return -1;
    std::vector<char> buffer(65536);
    if (peakKb) {
      ResetPeak();
      std::printf("  resident before the write %llu KB, ", static_cast<unsigned long long>(StatusKb("VmRSS:")));
    }
    const auto t0 = std::chrono::steady_clock::now();
    orvo32::SessionOptions o;
    o.volumeId = "BENCH";
    orvo32::CSessionPlan plan(o);
    for (const Source& s : files) plan.AddFile(s.discPath, s.size);
    if (plan.ReservedBlocks(o.reservedBlocks)) return -1;
    orvo32::CORVO32Doc doc;
    uint32_t rc = doc.OpenSession(&drive, o);
    for (const Source& s : files) {
      if (rc) break;
      std::string name = s.discPath;
      if ((rc = doc.VP_CreateFile(name))) break;
      std::ifstream in(s.hostPath, std::ios::binary);
      while (rc == 0 && in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto n = static_cast<uint32_t>(in.gcount());
        uint32_t accepted = 0;
        if (n) rc = doc.VP_WriteFile(buffer.data(), n, accepted);
      }
      if (!rc) rc = doc.VP_CloseFile();
    }
    const uint32_t closeRc = doc.CloseSession({.writeFileSystem = true});
    if (!rc) rc = closeRc;
    seconds = Seconds(std::chrono::steady_clock::now() - t0);
    if (peakKb) {
      *peakKb = PeakResidentKb();
      std::printf("peak during it %llu KB (%zu files)\n", static_cast<unsigned long long>(*peakKb), files.size());
    }
    if (rc) {
      std::fprintf(stderr, "session write failed: %u\n", rc);
      seconds = -1;
    }
  }
  platform::OverrideEmulatedRecorders(std::nullopt);
  platform::ResetTransport();
  fs::remove_all(changer);
  return seconds;
}

double RunTool(const std::string& command) {
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  const double s = Seconds(std::chrono::steady_clock::now() - t0);
  if (rc != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    return -1;
  }
  return s;
}

// A tree of `count` files of `size` bytes each (0xA5 bytes), for the memory
// comparison.
std::vector<Source> MakeUniform(platform::CTestEnvironment& env, const std::string& name, uint64_t count,
                                uint64_t size) {
  const std::string dir = env.MakeFolder(name);
  std::vector<char> chunk(1 << 20, static_cast<char>(0xA5));
  std::vector<Source> out;
  for (uint64_t i = 0; i < count; ++i) {
    const std::string file = dir + "/f" + std::to_string(i) + ".bin";
    std::ofstream f(file, std::ios::binary);
    for (uint64_t left = size; left > 0;) {
      const auto n = static_cast<std::streamsize>(std::min<uint64_t>(left, chunk.size()));
      f.write(chunk.data(), n);
      left -= static_cast<uint64_t>(n);
    }
    out.push_back({"d" + std::to_string(i / 200) + "\\f" + std::to_string(i) + ".bin", file, size});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [REPEATS]\n", argv[0]);
    return 2;
  }
  const fs::path tree = fs::path(argv[1]) / "files";
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  if (argc > 3) kDiscBlocks = std::atoi(argv[3]);
  const std::vector<Source> files = Scan(tree);
  uint64_t bytes = 0;
  for (const auto& s : files) bytes += s.size;
  if (files.empty()) {
    std::fprintf(stderr, "no files under %s\n", tree.c_str());
    return 2;
  }
  platform::CTestEnvironment env;
  const std::string out = env.Path("out.iso");
  std::vector<double> ours, geniso, xorr;
  for (int i = 0; i < repeats; ++i) {
    const double a = WriteSession(env, files, i);
    const double b = RunTool("genisoimage -quiet -J -r -o '" + out + "' '" + tree.string() + "'");
    fs::remove(out);
    const double c = RunTool("xorriso -as mkisofs -quiet -J -r -o '" + out + "' '" + tree.string() + "' 2>/dev/null");
    fs::remove(out);
    if (a < 0 || b < 0 || c < 0) return 1;
    ours.push_back(a);
    geniso.push_back(b);
    xorr.push_back(c);
  }
  const double mb = static_cast<double>(bytes) / 1e6;
  const double o = mb / Median(ours), g = mb / Median(geniso), x = mb / Median(xorr);
  std::printf("corpus: %zu files, %.1f MB\n", files.size(), mb);
  std::printf("session write (emulated recorder): %8.1f MB/s\n", o);
  std::printf("genisoimage -J -r -o:              %8.1f MB/s\n", g);
  std::printf("xorriso -as mkisofs -J -r -o:      %8.1f MB/s\n", x);
  std::printf("ratio to the faster outside tool:  %8.2f\n", o / std::max(g, x));

  std::printf("memory: the corpus, one file of the corpus's size, 8 KB files:\n");
  uint64_t corpusKb = 0, bigKb = 0, smallKb = 0;
  // Smallest tree first: the resident size does not shrink after a run.
  const auto big = MakeUniform(env, "big", 1, bytes);
  WriteSession(env, big, 101, &bigKb);
  fs::remove_all(env.Path("big"));
  const auto small = MakeUniform(env, "small", std::min<uint64_t>(bytes / 8192, 6000), 8192);
  WriteSession(env, small, 102, &smallKb);
  fs::remove_all(env.Path("small"));
  WriteSession(env, files, 100, &corpusKb);
  (void)corpusKb;
  (void)bigKb;
  (void)smallKb;
  return 0;
}
