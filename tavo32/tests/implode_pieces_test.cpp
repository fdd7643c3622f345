// Streams joined from pieces: the input cut into pieces imploded apart, each
// after its history, and their bit strings joined, against the stream of one
// implode() run and against libstorm's independent decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tavo32/implode.h"
#include "tavo32/implode_parallel.h"
#include "test_support/storm_oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tavo32::ImplodeEffort;
using tavo32::kImplodePieceSize;

// A file that cannot be opened records a failure but does not stop the test, since the fatal
// ASSERT macros only work in functions returning void. The caller then gets an empty vector.
Bytes ReadTestFile(const std::string& name) {
  std::ifstream f(std::string(ARVESTA_TESTDATA) + "/implode/inputs/" + name, std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Text, machine code, random bytes and runs, over `size` bytes: matches of
// every kind reach across the joins of the pieces.
Bytes Mixed(std::size_t size) {
  // Static, so both files are read once however many sizes are built.
  static const Bytes text = ReadTestFile("text300k.bin");
  static const Bytes elf = ReadTestFile("elf200k.bin");
  Bytes out;
  out.reserve(size);
  // The seed is fixed and the loop looks at `size` only to stop, so a shorter input is a prefix of
  // a longer one.
  std::mt19937 rng(11);
  while (out.size() < size) {
    switch (rng() % 4) {
      case 0: {
        // The start leaves more than 70000 bytes before the end of the file, and the longest slice
        // is 20000 + 49999 = 69999 bytes, so the copy stays inside it. The file must be longer
        // than 70000 bytes for this to hold.
        const std::size_t at = rng() % (text.size() - 70000);
        out.insert(out.end(), text.begin() + at, text.begin() + at + 20000 + rng() % 50000);
        break;
      }
      case 1: {
        const std::size_t at = rng() % (elf.size() - 70000);
        out.insert(out.end(), elf.begin() + at, elf.begin() + at + 20000 + rng() % 50000);
        break;
      }
      case 2:
        for (uint32_t i = 0, n = 5000 + rng() % 30000; i < n; ++i) out.push_back(static_cast<uint8_t>(rng()));
        break;
      default: out.insert(out.end(), 3000 + rng() % 9000, static_cast<uint8_t>('a' + rng() % 3)); break;
    }
  }
  // The last part usually overshoots. The cut to the exact size matters because the cases place
  // the end of the input right on a join or one byte past it.
  out.resize(size);
  return out;
}

// Equality covers `blocks` too: the same bytes handed over in differently sized writes count as a
// different stream.
struct Stream {
  Bytes bytes;
  std::vector<uint32_t> blocks;  // the sizes handed to the write callback, in order
  bool operator==(const Stream&) const = default;
};

// Serves one run: `pos` moves forward and is not rewound, and `in` is borrowed, so the input must
// outlive it.
struct Io {
  const Bytes* in;
  std::size_t pos = 0;
  uint32_t chunk = 0;  // every read at most this many bytes (0: as asked)
  Stream out;
};
uint32_t IoRead(char* buf, uint32_t* size, void* ctx) {
  auto& io = *static_cast<Io*>(ctx);
  // `pos` grows by no more than what is left, so the subtraction cannot wrap. At the end of the
  // input n becomes 0, and that return value is how the codec learns of it.
  std::size_t n = std::min<std::size_t>(*size, io.in->size() - io.pos);
  if (io.chunk != 0) n = std::min<std::size_t>(n, io.chunk);
  std::memcpy(buf, io.in->data() + io.pos, n);
  io.pos += n;
  return static_cast<uint32_t>(n);
}
void IoWrite(char* buf, uint32_t* size, void* ctx) {
  auto& io = *static_cast<Io*>(ctx);
  io.out.bytes.insert(io.out.bytes.end(), buf, buf + *size);
  io.out.blocks.push_back(*size);
}

struct PieceCase {
  std::string label;
  std::size_t size;
  uint32_t dict;
  ImplodeEffort effort;
  uint32_t type;
};

class ImplodePieces : public ::testing::TestWithParam<PieceCase> {
 protected:
  // Googletest makes a new fixture object for every case, so the inputs are kept in a static map
  // and the seven cases of one size share one. References into a std::map stay valid when other
  // sizes are added.
  const Bytes& Input() {
    static std::map<std::size_t, Bytes> inputs;
    auto it = inputs.find(GetParam().size);
    if (it == inputs.end()) it = inputs.emplace(GetParam().size, Mixed(GetParam().size)).first;
    return it->second;
  }
  Stream Whole(const Bytes& in, uint32_t chunk = 0) {
    std::vector<char> work(tavo32::kImplodeWorkSize);
    Io io{&in};
    io.chunk = chunk;
    // Copies, because implode() takes both by pointer and GetParam() is const.
    uint32_t type = GetParam().type, dict = GetParam().dict;
    EXPECT_EQ(tavo32::implode(IoRead, IoWrite, work.data(), &io, &type, &dict, GetParam().effort), 0u);
    return io.out;
  }
  Stream Parallel(const Bytes& in, unsigned threads) {
    Io io{&in};
    EXPECT_EQ(tavo32::ImplodeParallel(IoRead, IoWrite, &io, GetParam().type, GetParam().dict, GetParam().effort,
                                      threads),
              0u);
    return io.out;
  }
  // The pieces imploded one by one, in reverse order (each needs only its
  // history), and joined.
  Stream Joined(const Bytes& in) {
    const uint32_t dict = GetParam().dict;
    // Rounds up, so a remainder gets its own piece: two pieces and one byte give three, the last
    // holding a single byte, while exactly two pieces give two.
    std::vector<tavo32::ImplodeBits> pieces((in.size() + kImplodePieceSize - 1) / kImplodePieceSize);
    // Filled with junk and then reused for all pieces, so a piece that relied on a clean work
    // buffer would show up as a difference.
    std::vector<char> work(tavo32::kImplodeWorkSize, '\x77');
    // The test comes before the decrement, so the unsigned index ends cleanly: three pieces are
    // visited as 2, 1, 0.
    for (std::size_t k = pieces.size(); k-- > 0;) {
      const std::size_t at = k * kImplodePieceSize;
      // The bytes just before the piece, at most one dictionary of them; the first piece has none.
      const uint32_t history = static_cast<uint32_t>(std::min<std::size_t>(at, dict));
      const uint32_t size = static_cast<uint32_t>(std::min<std::size_t>(in.size() - at, kImplodePieceSize));
      EXPECT_EQ(tavo32::ImplodePiece(in.data() + at - history, history, in.data() + at, size, GetParam().type, dict,
                                     GetParam().effort, work.data(), pieces[k]),
                0u);
    }
    Io io{&in};
    // The dictionary code is the shift that makes the size out of 64: 64 << 4 = 1024, 64 << 5 =
    // 2048, 64 << 6 = 4096.
    tavo32::CImplodeJoiner joiner(IoWrite, &io, GetParam().type, dict == 1024 ? 4 : dict == 2048 ? 5 : 6);
    // Although made in reverse, the pieces are appended in input order. Finish() must follow the
    // last one and come before the output is copied.
    for (const auto& p : pieces) joiner.Append(p);
    joiner.Finish();
    return io.out;
  }
};

TEST_P(ImplodePieces, JoinedStreamIsTheOneStreamAndDecodesEverywhere) {
  const Bytes& in = Input();
  const Stream whole = Whole(in);
  // Only the last block may be short. Writing the bound as i + 1 keeps it from wrapping when there
  // are no blocks.
  for (std::size_t i = 0; i + 1 < whole.blocks.size(); ++i) ASSERT_EQ(whole.blocks[i], tavo32::kImplodeOutBlock) << i;
  // The pieces joined by hand and on any number of threads, and the input
  // arriving in small reads: the same bytes in the same blocks.
  EXPECT_TRUE(Joined(in) == whole) << "joined by hand";
  // The longest input has four pieces, so eight threads are more than there are pieces to share
  // out.
  for (unsigned threads : {1u, 2u, 8u}) EXPECT_TRUE(Parallel(in, threads) == whole) << threads << " threads";
  EXPECT_TRUE(Whole(in, 777) == whole) << "small reads";

  // libstorm's decoder reads the joined stream as one.
  std::vector<char> work(65536, 0);
  // Decoding `whole` is enough, as the other streams were just compared with it.
  Io io{&whole.bytes};
  ASSERT_EQ(::explode(IoRead, IoWrite, work.data(), &io), 0u);
  EXPECT_TRUE(io.out.bytes == in) << "libstorm decoder";
  std::vector<char> ourWork(tavo32::kExplodeWorkSize);
  Io ours{&whole.bytes};
  ASSERT_EQ(tavo32::explode(IoRead, IoWrite, ourWork.data(), &ours), tavo32::kImplodeOk);
  EXPECT_TRUE(ours.out.bytes == in) << "our decoder";
}

std::vector<PieceCase> PieceCases() {
  std::vector<PieceCase> cases;
  const std::pair<const char*, std::size_t> sizes[] = {
      {"onePiece", kImplodePieceSize},            // no join at all
      {"twoPieces", 2 * kImplodePieceSize},        // ends on a join
      {"twoPiecesAndOne", 2 * kImplodePieceSize + 1},
      {"threeAndAHalf", 3 * kImplodePieceSize + kImplodePieceSize / 2 + 333},
  };
  for (const auto& [label, size] : sizes) {
    for (uint32_t dict : {1024u, 2048u, 4096u}) {
      cases.push_back({label, size, dict, ImplodeEffort::kFast, tavo32::kImplodeBinary});
      cases.push_back({label, size, dict, ImplodeEffort::kStrong, tavo32::kImplodeBinary});
    }
    // Ascii runs with one dictionary and effort only, which makes 4 * (6 + 1) = 28 cases.
    cases.push_back({label, size, 2048, ImplodeEffort::kFast, tavo32::kImplodeAscii});
  }
  return cases;
}

// Case names must be unique and made of letters, digits and underscores. The _ascii ending
// separates that case from the binary one with the same dictionary and effort, as in
// twoPieces_d2048_fast_ascii.
INSTANTIATE_TEST_SUITE_P(Joins, ImplodePieces, ::testing::ValuesIn(PieceCases()), [](const auto& info) {
  const PieceCase& c = info.param;
  return c.label + "_d" + std::to_string(c.dict) + (c.effort == ImplodeEffort::kFast ? "_fast" : "_strong") +
         (c.type == tavo32::kImplodeAscii ? "_ascii" : "");
});

TEST(ImplodePiece, RejectsBadParameters) {
  std::vector<char> work(tavo32::kImplodeWorkSize);
  const Bytes data(100, 'a');
  tavo32::ImplodeBits out;
  struct Row {
    const uint8_t* history;
    uint32_t historySize, size, type, dict;
    uint32_t expected;
  } rows[] = {
      {nullptr, 0, 100, tavo32::kImplodeBinary, 3000, tavo32::kImplodeBadDictionary},
      {nullptr, 0, 100, 7, 2048, tavo32::kImplodeBadMode},
      {nullptr, 10, 100, tavo32::kImplodeBinary, 2048, tavo32::kImplodeBadArgument},      // history missing
      {data.data(), 100, 100, tavo32::kImplodeBinary, 64, tavo32::kImplodeBadDictionary},
      {data.data(), 80, 20, tavo32::kImplodeBinary, 64 * 16, tavo32::kImplodeOk},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(tavo32::ImplodePiece(r.history, r.historySize, data.data(), r.size, r.type, r.dict,
                                   ImplodeEffort::kFast, work.data(), out),
              r.expected);
  }
  EXPECT_EQ(tavo32::ImplodePiece(nullptr, 0, data.data(), 10, tavo32::kImplodeBinary, 4096, ImplodeEffort::kFast,
                                 work.data(), out),
            tavo32::kImplodeOk);
  // `data` holds 100 bytes whatever size is passed, so the refusal has to come before the input is
  // read.
  EXPECT_EQ(tavo32::ImplodePiece(nullptr, 0, data.data(), kImplodePieceSize + 1, tavo32::kImplodeBinary, 4096,
                                 ImplodeEffort::kFast, work.data(), out),
            tavo32::kImplodeBadArgument);  // more than a piece
  // The context is null and both callbacks dereference it, so the dictionary must be refused
  // before the first read or write.
  EXPECT_EQ(tavo32::ImplodeParallel(IoRead, IoWrite, nullptr, tavo32::kImplodeBinary, 1000, ImplodeEffort::kFast, 4),
            tavo32::kImplodeBadDictionary);
}

}  // namespace
