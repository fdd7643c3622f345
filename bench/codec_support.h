// What the codec benchmarks share: libstorm's independent implode/explode
// (a benchmark oracle only), in-memory callbacks for both codecs, one call
// per codec to compress or decompress a buffer, and the loading of a corpus
// folder (the one ../shared/bench/make_corpus.sh fills: corpus.list and
// files/).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tavo32/implode.h"
#include "test_support/storm_oracle.h"

namespace codec_bench {

constexpr std::size_t kStormWork = 65536;  // its work structure holds pointers: larger than 36312 on 64-bit

// What one run wrote: a buffer that only grows, so that the timed runs spend
// nothing on allocation or zero-filling (a vector appended to through
// insert() cost more per byte than the fastest decoder itself at -O2).
struct Output {
  std::vector<uint8_t> bytes;
  std::size_t size = 0;
  bool operator==(const std::vector<uint8_t>& v) const {
    return size == v.size() && std::equal(v.begin(), v.end(), bytes.begin());
  }
  std::vector<uint8_t> Copy() const { return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)}; }
};

struct Memory {
  const std::vector<uint8_t>* in;
  std::size_t pos = 0;
  Output* out;
};

inline uint32_t MemRead(char* buf, uint32_t* size, void* ctx) {
  auto* m = static_cast<Memory*>(ctx);
  std::size_t n = std::min<std::size_t>(*size, m->in->size() - m->pos);
  if (n != 0) std::memcpy(buf, m->in->data() + m->pos, n);
  m->pos += n;
  return static_cast<uint32_t>(n);
}

inline void MemWrite(char* buf, uint32_t* size, void* ctx) {
  Output& o = *static_cast<Memory*>(ctx)->out;
  if (o.size + *size > o.bytes.size()) o.bytes.resize(std::max<std::size_t>(2 * o.bytes.size(), o.size + *size));
  std::memcpy(o.bytes.data() + o.size, buf, *size);
  o.size += *size;
}

enum class Codec { kOursFast, kOursStrong, kStorm };

// One binary-mode stream of `in` into `out`; `work` is the codec's work buffer.
inline uint32_t Compress(Codec codec, uint32_t dict, const std::vector<uint8_t>& in, Output& out,
                         std::vector<char>& work) {
  out.size = 0;
  Memory m{&in, 0, &out};
  uint32_t type = tavo32::kImplodeBinary;
  if (codec == Codec::kStorm) return ::implode(MemRead, MemWrite, work.data(), &m, &type, &dict);
  return tavo32::implode(MemRead, MemWrite, work.data(), &m, &type, &dict,
                         codec == Codec::kOursStrong ? tavo32::ImplodeEffort::kStrong : tavo32::ImplodeEffort::kFast);
}

inline uint32_t Decompress(bool storm, const std::vector<uint8_t>& in, Output& out, std::vector<char>& work) {
  out.size = 0;
  Memory m{&in, 0, &out};
  return storm ? ::explode(MemRead, MemWrite, work.data(), &m) : tavo32::explode(MemRead, MemWrite, work.data(), &m);
}

struct Corpus {
  std::vector<std::string> names;  // paths as corpus.list gives them
  std::vector<std::vector<uint8_t>> files;
  uint64_t bytes = 0;
};

// Reads every file corpus.list names. Returns 0, or the exit status after a
// message: 66 when a file cannot be read, 65 when the list names none.
inline int LoadCorpus(const std::string& dir, Corpus& corpus) {
  std::ifstream list(dir + "/corpus.list");
  std::string line;
  while (std::getline(list, line)) {
    std::string path = line.substr(0, line.find('\t'));
    std::ifstream f(dir + "/files/" + path, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "cannot read %s/files/%s\n", dir.c_str(), path.c_str());
      return 66;
    }
    corpus.files.emplace_back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    corpus.bytes += corpus.files.back().size();
    corpus.names.push_back(path);
  }
  if (corpus.files.empty()) {
    std::fprintf(stderr, "no files in %s/corpus.list\n", dir.c_str());
    return 65;
  }
  return 0;
}

}  // namespace codec_bench
