// End-to-end tests of how `arvesta compare` and `arvesta verify` say a file
// differs: missing, both sizes, the first differing byte's offset, both
// times; on the console and in the --json result, at each compression level.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/test_support.h"

namespace {

using arvesta_test::Outcome;
using arvesta_test::Pattern;
using arvesta_test::Quote;
using nlohmann::json;

namespace fs = std::filesystem;

class CompareDetailCli : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(arvesta_test::PrepareRecorderAndJob(env, GetParam(), programDir, job));
  }
  void TearDown() override { platform::ResetTransport(); }

  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }
  void Shell(const std::string& command) {
    ASSERT_EQ(arvesta_test::RunShell(command, env.Path("shell.txt")).status, 0) << command;
  }

  platform::CTestEnvironment env;
  std::string programDir, job;
};

// Offsets of a flipped byte: in the first block, in the middle of a later
// compare piece, in the very last byte; the same said with one thread and
// with compare threads (a file of several pieces, a folder of many files).
TEST_P(CompareDetailCli, EveryDifferenceIsNamedWithItsDetail) {
  const std::string big = Pattern(300'000, 1);
  env.WriteFile("src/first.bin", big);
  env.WriteFile("src/middle.bin", big);
  env.WriteFile("src/last.bin", big);
  env.WriteFile("src/pieces.bin", Pattern(1'200'000, 2));
  for (int i = 0; i < 150; ++i) env.WriteFile("src/many/f" + std::to_string(i) + ".txt", Pattern(100 + i * 13, i));
  env.WriteFile("src/gone.txt", "gone\n");
  env.WriteFile("src/grown.txt", "short\n");
  env.WriteFile("src/touched.txt", "same bytes\n");
  env.WriteFile("src/same.txt", "same\n");
  Shell("touch -d '2020-01-02 03:04:05' " + Quote(env.Path("src/touched.txt")));
  const Outcome b = Arvesta({"--yes", "backup", job});
  ASSERT_EQ(b.status, 0) << b.out << b.err;

  struct Flip {
    const char* file;
    std::size_t offset;
  };
  const Flip flips[] = {{"first.bin", 0}, {"middle.bin", 123'457}, {"last.bin", 299'999}};
  for (const Flip& f : flips) {
    std::string bytes = big;
    bytes[f.offset] = static_cast<char>(bytes[f.offset] ^ 0x40);
    env.WriteFile(std::string("src/") + f.file, bytes);
  }
  {
    std::string bytes = Pattern(1'200'000, 2);
    bytes[800'001] = static_cast<char>(bytes[800'001] ^ 0x40);
    env.WriteFile("src/pieces.bin", bytes);
    Shell("touch -r " + Quote(env.Path("src/same.txt")) + " " + Quote(env.Path("src/pieces.bin")));
  }
  fs::remove(env.Path("src/gone.txt"));
  env.WriteFile("src/grown.txt", "longer now\n");
  Shell("touch -d '2021-06-07 08:09:10' " + Quote(env.Path("src/touched.txt")));
  // The flipped files keep their times, so only their contents differ.
  for (const Flip& f : flips)
    Shell("touch -r " + Quote(env.Path("src/same.txt")) + " " + Quote(env.Path(std::string("src/") + f.file)));
  const std::string set = "R:\\" + [&] {
    const std::size_t at = b.out.find("Backup file: ") + 13;
    return b.out.substr(at, b.out.find(' ', at) - at);
  }();

  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"compare", set, "--auto-insert", "--json"},
        std::vector<std::string>{"verify", job, "--auto-insert", "--json"}}) {
    SCOPED_TRACE(command[0]);
    const Outcome r = Arvesta(command);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    // Any thread count says the same, in the same order.
    for (const char* threads : {"1", "2", "8"}) {
      std::vector<std::string> with = command;
      with.insert(with.end(), {"--threads", threads});
      const Outcome t = Arvesta(with);
      EXPECT_EQ(t.status, r.status) << threads;
      EXPECT_EQ(t.out, r.out) << threads;
      EXPECT_EQ(t.err, r.err) << threads;
    }
    const json doc = json::parse(r.out);
    // By file name: the part of the system path after the last backslash.
    std::map<std::string, json> named;
    for (const auto& e : doc["entries"]) {
      const std::string path = e["path"];
      named[path.substr(path.rfind('\\') + 1)] = e;
    }
    ASSERT_EQ(named.size(), 7u) << r.out;
    EXPECT_EQ(named["pieces.bin"]["offset"], 800'001);
    EXPECT_EQ(named["gone.txt"]["reason"], "missing");
    EXPECT_EQ(named["grown.txt"]["reason"], "size");
    EXPECT_EQ(named["grown.txt"]["set_size"], 6);
    EXPECT_EQ(named["grown.txt"]["disk_size"], 11);
    for (const Flip& f : flips) {
      EXPECT_EQ(named[f.file]["reason"], "contents") << f.file;
      EXPECT_EQ(named[f.file]["offset"], f.offset) << f.file;
      EXPECT_NE(r.err.find(std::string("differs: ") + "C:"), std::string::npos);
      EXPECT_NE(r.err.find(f.file + std::string(" (the contents differ at offset ") + std::to_string(f.offset) + ")"),
                std::string::npos)
          << r.err;
    }
    EXPECT_EQ(named["touched.txt"]["reason"], "time");
    EXPECT_EQ(named["touched.txt"]["set_time"], "2020-01-02T03:04:05");
    EXPECT_EQ(named["touched.txt"]["disk_time"], "2021-06-07T08:09:10");
    EXPECT_EQ(named.count("same.txt"), 0u);
    // A changed time alone is listed but not counted as different.
    EXPECT_EQ(doc["files_skipped"], 6) << r.out;
    EXPECT_NE(r.err.find("grown.txt (the size differs: 6 bytes in the set, 11 bytes on disk)"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("touched.txt (the time differs: "), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, CompareDetailCli, ::testing::Values("none", "normal", "maximal"));

}  // namespace
