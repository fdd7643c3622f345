#include "platform/spool_file.h"
#include "platform/files.h"
#include "platform/test_support.h"

#include <gtest/gtest.h>


#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;

std::size_t EntriesIn(const std::string& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

// Open files of this process whose target lies in `folder` (an unnamed file
// of it shows as the folder's path with "/#..." or "(deleted)").
std::size_t OpenFilesIn(const std::string& folder) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (!ec && target.rfind(folder + "/", 0) == 0) ++n;
  }
  return n;
}

std::vector<uint8_t> Bytes(std::size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> b(n);
  for (auto& c : b) c = static_cast<uint8_t>(gen());
  return b;
}

// Appends pieces of many sizes (more than its buffer), reads them back at
// any offset (in the file, in the buffer, across both) and in order in
// pieces; the file has no name in its folder and is closed with the spool.
TEST(SpoolFile, ReadsBackWhatWasAppendedAndLeavesNothing) {
  platform::CTestEnvironment env;
  const std::string folder = env.Path("spool");
  fs::create_directories(folder);
  const std::vector<uint8_t> data = Bytes(3'000'017, 5);
  {
    platform::CSpoolFile spool;
    ASSERT_TRUE(spool.Open(folder));
    EXPECT_TRUE(spool.OnDisk());
    EXPECT_EQ(EntriesIn(folder), 0u);
    std::size_t at = 0;
    for (std::size_t piece = 1; at < data.size(); piece = piece * 7 % 300'001 + 1) {
      const std::size_t n = std::min(piece, data.size() - at);
      ASSERT_TRUE(spool.Append(data.data() + at, n));
      at += n;
    }
    ASSERT_EQ(spool.Size(), data.size());
    EXPECT_EQ(EntriesIn(folder), 0u);
    for (const auto& [offset, size] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, 10}, {262'140, 10}, {1'000'000, 600'000}, {data.size() - 5, 5}, {data.size() - 300'000, 300'000},
             {0, data.size()}}) {
      std::vector<uint8_t> out(size);
      ASSERT_TRUE(spool.ReadAt(offset, out.data(), size)) << offset;
      EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + static_cast<long>(offset))) << offset;
    }
    std::vector<uint8_t> none(2);
    EXPECT_FALSE(spool.ReadAt(data.size() - 1, none.data(), 2));  // past the end
    // Appending after reading goes on where it was.
    ASSERT_TRUE(spool.Append(data.data(), 100));
    std::vector<uint8_t> again;
    platform::CSpoolReader reader(spool);
    std::vector<uint8_t> piece(70'001);
    while (again.size() + piece.size() <= spool.Size() && reader.Read(piece.data(), piece.size()))
      again.insert(again.end(), piece.begin(), piece.end());
    const std::size_t rest = spool.Size() - again.size();
    piece.resize(rest);
    ASSERT_TRUE(reader.Read(piece.data(), rest));
    again.insert(again.end(), piece.begin(), piece.end());
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_FALSE(reader.Read(piece.data(), 1));
    ASSERT_EQ(again.size(), data.size() + 100);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), again.begin()));
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 100, again.begin() + static_cast<long>(data.size())));
    // Cleared, it starts again from nothing.
    ASSERT_TRUE(spool.Clear());
    EXPECT_EQ(spool.Size(), 0u);
    ASSERT_TRUE(spool.Append("abc", 3));
    char abc[3];
    ASSERT_TRUE(spool.ReadAt(0, abc, 3));
    EXPECT_EQ(std::string(abc, 3), "abc");
    EXPECT_EQ(OpenFilesIn(folder), 1u);
  }
  EXPECT_EQ(EntriesIn(folder), 0u);
  EXPECT_EQ(OpenFilesIn(folder), 0u);
}

// Where no file can be made the spool says why and keeps the bytes in memory.
TEST(SpoolFile, WithoutAFolderTheBytesStayInMemory) {
  platform::CTestEnvironment env;
  platform::CSpoolFile spool;
  std::string why;
  EXPECT_FALSE(spool.Open(env.Path("missing"), &why));
  EXPECT_NE(why.find(env.Path("missing")), std::string::npos) << why;
  EXPECT_FALSE(spool.OnDisk());
  const std::vector<uint8_t> data = Bytes(600'000, 9);
  ASSERT_TRUE(spool.Append(data.data(), data.size()));
  std::vector<uint8_t> out(data.size());
  ASSERT_TRUE(spool.ReadAt(0, out.data(), out.size()));
  EXPECT_EQ(out, data);
  platform::CSpoolReader reader(spool, 599'990);
  std::vector<uint8_t> tail(10);
  ASSERT_TRUE(reader.Read(tail.data(), 10));
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), data.end() - 10));
}

// A write that fails (here: past the process's file size limit) fails the
// spool for good: nothing reads back as if it held the bytes.
TEST(SpoolFile, AFailedWriteFailsTheSpool) {
  platform::CTestEnvironment env;
  platform::CSpoolFile spool;
  ASSERT_TRUE(spool.Open(env.Root().string()));
  const std::vector<uint8_t> data = Bytes(1u << 20, 3);
  bool ok = true;
  {
    const platform::CFileSizeLimit limit(1u << 20);
    ASSERT_TRUE(limit.Ok());
    for (int i = 0; i < 4 && ok; ++i) ok = spool.Append(data.data(), data.size());
  }
  EXPECT_FALSE(ok);
  EXPECT_TRUE(spool.Failed());
  EXPECT_FALSE(spool.Append("x", 1));
  std::vector<uint8_t> out(10);
  EXPECT_FALSE(spool.ReadAt(0, out.data(), out.size()));
  platform::CSpoolReader reader(spool);
  EXPECT_FALSE(reader.Read(out.data(), out.size()));
}

}  // namespace
