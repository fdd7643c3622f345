// bench_implode CORPUS_DIR [REPEATS]
//
// Compresses and decompresses every file of a benchmark corpus (the folder
// that ../shared/bench/make_corpus.sh fills: corpus.list and files/), one
// stream per file as a backup does, with our codec and with libstorm's
// independent implode/explode side by side in the same run. Every stream is
// checked by the other codec's decoder before anything is timed. Prints the
// median of REPEATS (default 5) runs and the ratios to libstorm.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codec_support.h"

namespace {

using namespace codec_bench;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Row {
  std::string name;
  uint64_t inBytes = 0, outBytes = 0;
  double seconds = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [REPEATS]\n", argv[0]);
    return 64;
  }
  std::string dir = argv[1];
  int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  Corpus corpus;
  if (int rc = LoadCorpus(dir, corpus)) return rc;
  const std::vector<std::vector<uint8_t>>& files = corpus.files;
  const uint64_t total = corpus.bytes;
  std::printf("corpus: %zu files, %llu bytes; median of %d runs, one stream per file, single thread\n\n",
              files.size(), static_cast<unsigned long long>(total), repeats);

  std::vector<char> ourWork(tavo32::kImplodeWorkSize), stormWork(kStormWork, 0);
  std::vector<char> ourDeWork(tavo32::kExplodeWorkSize), stormDeWork(kStormWork, 0);
  Output out, back;

  struct Config {
    const char* name;
    Codec codec;
    uint32_t dict;
  };
  const Config configs[] = {
      {"libstorm implode d1024", Codec::kStorm, 1024},   {"ours fast      d1024", Codec::kOursFast, 1024},
      {"libstorm implode d2048", Codec::kStorm, 2048},   {"ours fast      d2048", Codec::kOursFast, 2048},
      {"ours strong    d2048", Codec::kOursStrong, 2048},
  };
  // Correctness first: every stream must decode through the other codec.
  std::vector<std::vector<uint8_t>> stormStreams2048, ourStreams2048;
  std::vector<Row> rows;
  int failures = 0;
  for (const Config& c : configs) {
    Row row{c.name, total};
    bool storm = c.codec == Codec::kStorm;
    for (const auto& f : files) {
      Compress(c.codec, c.dict, f, out, storm ? stormWork : ourWork);
      row.outBytes += out.size;
      std::vector<uint8_t> stream = out.Copy();
      uint32_t rc = Decompress(!storm, stream, back, storm ? ourDeWork : stormDeWork);
      if (rc != 0 || !(back == f)) ++failures;
      if (c.dict == 2048 && storm) stormStreams2048.push_back(stream);
      if (c.dict == 2048 && c.codec == Codec::kOursFast) ourStreams2048.push_back(stream);
    }
    rows.push_back(row);
  }
  // Decoders, each on both encoders' d2048 streams.
  struct DeConfig {
    const char* name;
    bool storm;
    const std::vector<std::vector<uint8_t>>* streams;
  };
  const DeConfig deconfigs[] = {{"libstorm explode (libstorm d2048 streams)", true, &stormStreams2048},
                                {"ours explode     (libstorm d2048 streams)", false, &stormStreams2048},
                                {"libstorm explode (our d2048 streams)", true, &ourStreams2048},
                                {"ours explode     (our d2048 streams)", false, &ourStreams2048}};
  std::vector<Row> derows;
  for (const DeConfig& c : deconfigs) {
    derows.push_back(Row{c.name, total});
    for (std::size_t i = 0; i < c.streams->size(); ++i) {
      uint32_t rc = Decompress(c.storm, (*c.streams)[i], back, c.storm ? stormDeWork : ourDeWork);
      if (rc != 0 || !(back == files[i])) ++failures;
    }
  }

  // Timing: the runs take turns (one pass of every codec per round), so a
  // change in the machine's load falls on all of them alike.
  std::vector<std::vector<double>> times(std::size(configs)), detimes(std::size(deconfigs));
  for (int r = 0; r < repeats; ++r) {
    for (std::size_t k = 0; k < std::size(configs); ++k) {
      const Config& c = configs[k];
      auto t0 = std::chrono::steady_clock::now();
      for (const auto& f : files) Compress(c.codec, c.dict, f, out, c.codec == Codec::kStorm ? stormWork : ourWork);
      times[k].push_back(Seconds(std::chrono::steady_clock::now() - t0));
    }
    for (std::size_t k = 0; k < std::size(deconfigs); ++k) {
      const DeConfig& c = deconfigs[k];
      auto t0 = std::chrono::steady_clock::now();
      for (const auto& st : *c.streams) Decompress(c.storm, st, back, c.storm ? stormDeWork : ourDeWork);
      detimes[k].push_back(Seconds(std::chrono::steady_clock::now() - t0));
    }
  }
  for (std::size_t k = 0; k < rows.size(); ++k) rows[k].seconds = Median(times[k]);
  for (std::size_t k = 0; k < derows.size(); ++k) derows[k].seconds = Median(detimes[k]);

  auto mbs = [](const Row& r) { return r.inBytes / r.seconds / 1e6; };
  std::printf("%-24s %10s %9s %10s %12s %12s\n", "encoder", "bytes out", "ratio", "MB/s", "speed/storm", "size/storm");
  for (const Row& r : rows) {
    const Row& ref = std::string(r.name).find("d1024") != std::string::npos ? rows[0] : rows[2];
    std::printf("%-24s %10llu %8.3f%% %10.1f %11.2fx %11.4f\n", r.name.c_str(), (unsigned long long)r.outBytes, 100.0 * r.outBytes / r.inBytes, mbs(r),
                mbs(r) / mbs(ref), static_cast<double>(r.outBytes) / ref.outBytes);
  }
  std::printf("\n%-42s %10s %12s\n", "decoder (output MB/s)", "MB/s", "speed/storm");
  for (std::size_t i = 0; i < derows.size(); ++i) {
    const Row& ref = derows[i & ~std::size_t{1}];
    std::printf("%-42s %10.1f %11.2fx\n", derows[i].name.c_str(), mbs(derows[i]), mbs(derows[i]) / mbs(ref));
  }
  std::printf("\ncross-decoding failures: %d\n", failures);
  return failures == 0 ? 0 : 1;
}
