// The buffered source gives the compressor's reads exactly what the file
// itself gives them: the same bytes for each request, a read error at the
// same request, the same end, and a grown file's extra byte.
#include "tavo32/buffered_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/disc_file.h"
#include "platform/test_support.h"

namespace tavo32 {
namespace {

constexpr uint32_t kFault = 23;
constexpr uint64_t kNoFault = ~0ull;

// A host file whose bytes from `failAt` on cannot be read: a read reaching
// that offset gives the bytes before it and then the error, as a failing
// disc sector does.
class CFailingFile final : public platform::IReadableFile {
 public:
  CFailingFile(std::unique_ptr<platform::IReadableFile> file, uint64_t failAt)
      : m_file(std::move(file)), m_nFailAt(failAt) {}
  uint32_t Read(void* buffer, std::size_t size, std::size_t& got) override {
    got = 0;
    const uint64_t at = m_file->Position();
    const bool fails = m_nFailAt != kNoFault && at + size > m_nFailAt;
    const std::size_t want = fails ? static_cast<std::size_t>(m_nFailAt > at ? m_nFailAt - at : 0) : size;
    if (want > 0) {
      if (uint32_t rc = m_file->Read(buffer, want, got)) return rc;
    }
    return fails && got == want ? kFault : 0;
  }
  uint32_t Seek(uint64_t offset) override { return m_file->Seek(offset); }
  uint64_t Size() const override { return m_file->Size(); }
  uint64_t Position() const override { return m_file->Position(); }

 private:
  std::unique_ptr<platform::IReadableFile> m_file;
  uint64_t m_nFailAt;
};

// What one request of the compressor got: its bytes and the read's code.
struct Step {
  std::vector<uint8_t> bytes;
  uint32_t rc = 0;
  uint64_t position = 0;
  bool operator==(const Step&) const = default;
};

// Requests of `request` bytes up to `expected`, each read until it is
// full, the file ends or a read fails (as the compressor's read callbacks
// do), then the one-byte probe for a file that grew.
std::vector<Step> Trace(platform::IReadableFile& file, uint64_t expected, std::size_t request) {
  std::vector<Step> steps;
  uint64_t left = expected;
  for (;;) {
    Step s;
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(request, left));
    s.bytes.resize(want);
    std::size_t got = 0;
    while (got < want) {
      std::size_t n = 0;
      s.rc = file.Read(s.bytes.data() + got, want - got, n);
      got += n;
      if (s.rc != 0 || n == 0) break;
    }
    s.bytes.resize(got);
    s.position = file.Position();
    left -= got;
    const bool last = s.rc != 0 || got < want || left == 0;
    steps.push_back(std::move(s));
    if (last) break;
  }
  Step probe;
  probe.bytes.resize(1);
  std::size_t n = 0;
  probe.rc = file.Read(probe.bytes.data(), 1, n);
  probe.bytes.resize(n);
  probe.position = file.Position();
  steps.push_back(std::move(probe));
  return steps;
}

struct Case {
  const char* name;
  uint64_t size;      // of the file
  uint64_t expected;  // the size the listing gave
  uint64_t failAt;
  std::size_t request;
};

class BufferedSource : public ::testing::TestWithParam<Case> {};

TEST_P(BufferedSource, ReadsAsTheFileItself) {
  const Case& c = GetParam();
  platform::CTestEnvironment env;
  std::string data(static_cast<std::size_t>(c.size), '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string path = env.WriteFile("f.bin", data);
  auto open = [&] {
    std::unique_ptr<platform::IReadableFile> file;
    EXPECT_EQ(platform::OpenHostFileForReading(path, file), 0u);
    return std::make_unique<CFailingFile>(std::move(file), c.failAt);
  };
  auto plain = open();
  const std::vector<Step> direct = Trace(*plain, c.expected, c.request);
  auto underlying = open();
  CBufferedSource buffered(*underlying, c.expected);
  const std::vector<Step> through = Trace(buffered, c.expected, c.request);
  ASSERT_EQ(through.size(), direct.size());
  for (std::size_t k = 0; k < direct.size(); ++k) EXPECT_TRUE(through[k] == direct[k]) << "request " << k;
  // After a seek back to the start, the first request reads the start again.
  ASSERT_EQ(buffered.Seek(0), 0u);
  EXPECT_EQ(buffered.Position(), 0u);
  auto again = open();
  EXPECT_TRUE(Trace(buffered, c.expected, c.request).front() == Trace(*again, c.expected, c.request).front());
}

constexpr uint64_t kMiB = 1u << 20;

INSTANTIATE_TEST_SUITE_P(
    Cases, BufferedSource,
    ::testing::Values(Case{"Empty", 0, 0, kNoFault, 2600}, Case{"Small", 10'000, 10'000, kNoFault, 2600},
                      Case{"SeveralPieces", kMiB + 5, kMiB + 5, kNoFault, 2600},
                      Case{"FailsMidPiece", 600'000, 600'000, 300'001, 2600},
                      Case{"FailsAtTheStart", 600'000, 600'000, 0, 2600},
                      Case{"FailsOnAPieceEdge", 600'000, 600'000, CBufferedSource::kPiece, 4096},
                      Case{"WholePieceRequestsFail", 3 * kMiB, 3 * kMiB, kMiB + 17, kMiB},
                      Case{"Grew", 5'000, 4'000, kNoFault, 2600}, Case{"GrewPastAPiece", kMiB, 300'000, kNoFault, 2600},
                      Case{"Shrank", 10, 4'000, kNoFault, 2600}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavo32
