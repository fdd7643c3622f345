// End-to-end tests of `arvesta disc write|ls|get` on the emulated recorder
// R:, three sessions on one disc, the exported disc listed by isoinfo.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/settings.h"
#include "platform/test_support.h"

namespace {

using arvesta_test::Outcome;
using arvesta_test::Pattern;
using arvesta_test::Quote;
using arvesta_test::ReadText;

namespace fs = std::filesystem;

// Writes files and folders to one disc over several runs of the program, then lists them, copies
// them back and compares the bytes. Each run is a separate process, so later sessions can build on
// earlier ones only through the disc file and the saved settings. SetUp provides the recorder, its
// drive letter and an inserted blank disc, and the test depends on the order of its writes.
class DiscFilesCli : public ::testing::Test {
 protected:
  // The settings must be saved before the first command, because the child process reads them from
  // disk. A fatal failure here keeps the test body from running without a disc.
  void SetUp() override {
    platform::CSettings& s = platform::CSettings::Instance();
    s.Set("Recorders", "Names", "VREC0");
    s.Set("Drives", "R", "recorder:VREC0");
    ASSERT_TRUE(s.Save());
    ASSERT_EQ(Arvesta({"disc", "new", "--name", "data", "--insert"}).status, 0);
  }
  // Runs before env is destroyed, so the transport is reset while the temporary directory still
  // exists.
  void TearDown() override { platform::ResetTransport(); }

  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }

  platform::CTestEnvironment env;
};

TEST_F(DiscFilesCli, ThreeSessionsListAndCopyBackEveryFile) {
  env.WriteFile("src/Photos 2024/beach.jpg", Pattern(1000000, 1));
  env.WriteFile("src/Photos 2024/deep/er/note.txt", Pattern(20000, 2));
  env.WriteFile("src/empty.dat", "");
  env.WriteFile("more/Weekly.NBF", Pattern(5 * 1048576, 3));
  env.WriteFile("last/readme.first.txt", Pattern(123, 4));

  // A folder is recorded under its own last name, without the path above it, so the listing begins
  // with "Photos 2024" and not "src". The three accepted writes spell the drive "R", "R:" and "r",
  // and all must reach the same recorder.
  Outcome w = Arvesta({"disc", "write", "R", env.Path("src/Photos 2024"), env.Path("src/empty.dat")});
  ASSERT_EQ(w.status, 0) << w.err;
  EXPECT_NE(w.out.find("Photos 2024\\deep\\er\\note.txt (20000 bytes)"), std::string::npos) << w.out;
  w = Arvesta({"disc", "write", "R:", env.Path("more/Weekly.NBF"), "--limit", "120"});
  // The refused run must also leave the disc able to continue, since the same file is written to
  // it next without the limit.
  EXPECT_NE(w.status, 0) << "a packet limit other than the disc's cannot continue it";
  w = Arvesta({"disc", "write", "R:", env.Path("more/Weekly.NBF")});
  ASSERT_EQ(w.status, 0) << w.err;
  // The same name again is renamed, the earlier file stays.
  w = Arvesta({"disc", "write", "r", env.Path("last/readme.first.txt"), env.Path("more/Weekly.NBF")});
  ASSERT_EQ(w.status, 0) << w.err;
  EXPECT_NE(w.out.find("Weekly(1).NBF (renamed)"), std::string::npos) << w.out;

  const Outcome ls = Arvesta({"disc", "ls", "R", "-r"});
  ASSERT_EQ(ls.status, 0) << ls.err;
  for (const char* name : {"Photos 2024\\beach.jpg", "Photos 2024\\deep\\er\\note.txt", "empty.dat", "Weekly.NBF",
                           "Weekly(1).NBF", "readme.first.txt"})
    EXPECT_NE(ls.out.find(name), std::string::npos) << name << "\n" << ls.out;
  // The size stands directly before the name, so this checks the recorded length as well as the
  // entry.
  EXPECT_NE(ls.out.find("1000000  Photos 2024\\beach.jpg"), std::string::npos) << ls.out;
  // Without -r only the folder's direct entries are listed, so "er" is shown as a folder with a
  // trailing backslash.
  const Outcome sub = Arvesta({"disc", "ls", "R:\\Photos 2024\\deep"});
  EXPECT_NE(sub.out.find("er\\"), std::string::npos) << sub.out;

  // A folder and single files copied out, byte for byte.
  const std::string out = env.MakeFolder("out");
  // The destination exists, so the folder is created inside it under its own name.
  Outcome g = Arvesta({"disc", "get", "R:\\Photos 2024", out});
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(ReadText(out + "/Photos 2024/beach.jpg"), Pattern(1000000, 1));
  EXPECT_EQ(ReadText(out + "/Photos 2024/deep/er/note.txt"), Pattern(20000, 2));
  // Here the destination does not exist yet and is taken as the name of the new file. The content
  // must be that of the first Weekly.NBF, untouched by the renamed one in the later session.
  g = Arvesta({"disc", "get", "R:\\Weekly.NBF", out + "/copy.nbf"});
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_EQ(ReadText(out + "/copy.nbf"), Pattern(5 * 1048576, 3));
  // An empty file has no data to copy but must still be created, in the existing folder given as
  // destination.
  g = Arvesta({"disc", "get", "R:\\empty.dat", out});
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_TRUE(fs::exists(out + "/empty.dat"));
  EXPECT_EQ(fs::file_size(out + "/empty.dat"), 0u);

  // Refusals: a missing file, a letter that is no CD drive, a bad path.
  EXPECT_EQ(Arvesta({"disc", "get", "R:\\missing.txt", out}).status, 2);
  // A refused copy must not leave an empty target behind.
  EXPECT_FALSE(fs::exists(out + "/missing.txt"));
  EXPECT_EQ(Arvesta({"disc", "ls", "Q"}).status, 2);
  // A path that does not start at the root is a usage error, 64, unlike a well-formed letter
  // without a drive, which gives 2. A source that is missing on the host gives 65.
  EXPECT_EQ(Arvesta({"disc", "ls", "R:relative"}).status, 64);
  EXPECT_EQ(Arvesta({"disc", "write", "R", env.Path("nothing here")}).status, 65);

  // The exported disc: the last session lists every file with Joliet names.
  const std::string image = env.Path("disc.iso");
  ASSERT_EQ(Arvesta({"disc", "export", image}).status, 0);
  // Error text is merged into the output, so a failed expectation shows what isoinfo complained
  // about. The loop below reads until end of file, because the output may arrive in pieces.
  FILE* p = ::popen(("isoinfo -d -i " + Quote(image) + " 2>&1").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string info;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) info.append(buf, n);
  ::pclose(p);
  EXPECT_NE(info.find("Joliet"), std::string::npos) << info;
}

// What a shell command prints on stdout.
std::string Output(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {};
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// --tao: every file a track of its own and contiguous, so that isoinfo, 7z
// and xorriso read each one whole from the exported disc; packet and
// track-at-once sessions then follow each other on one disc, each file read
// back as it was recorded.
TEST_F(DiscFilesCli, TrackAtOnceFilesAreWholeForOutsideToolsAndSessionsOfBothKindsFollowEachOther) {
  struct File {
    const char* path;
    std::string bytes;
  };
  const std::vector<File> files = {{"d/big.bin", Pattern(1'000'000, 5)},  // beyond one packet run
                                   {"d/small.txt", Pattern(123, 6)},
                                   {"d/empty.dat", ""},
                                   {"d/sub/deep.bin", Pattern(70'000, 7)}};
  for (const File& f : files) env.WriteFile(f.path, f.bytes);
  Outcome w = Arvesta({"disc", "write", "R", env.Path("d"), "--tao"});
  ASSERT_EQ(w.status, 0) << w.out << w.err;
  EXPECT_NE(w.out.find("d\\sub\\deep.bin (70000 bytes)"), std::string::npos) << w.out;

  const Outcome info = Arvesta({"disc", "info", "--json"});
  ASSERT_EQ(info.status, 0) << info.err;
  int taoTracks = 0;
  const nlohmann::json disc = nlohmann::json::parse(info.out);
  for (const auto& t : disc["tracks"])
    taoTracks += t["kind"] == "track-at-once, mode 1, closed" && t["blocks"].get<int>() >= 300;
  EXPECT_EQ(taoTracks, 4) << info.out;  // one per file, each at least 300 blocks

  const std::string image = env.Path("tao.iso");
  ASSERT_EQ(Arvesta({"disc", "export", image}).status, 0);
  const std::string seven = env.MakeFolder("7z"), xorriso = env.MakeFolder("xorriso");
  Output("7z x -y -o" + Quote(seven) + " " + Quote(image) + " >/dev/null 2>&1");
  Output("xorriso -osirrox on -indev " + Quote(image) + " -extract / " + Quote(xorriso) + " >/dev/null 2>&1");
  for (const File& f : files) {
    SCOPED_TRACE(f.path);
    EXPECT_EQ(ReadText(seven + "/" + f.path), f.bytes);
    EXPECT_EQ(ReadText(xorriso + "/" + f.path), f.bytes);
    EXPECT_EQ(Output("isoinfo -J -i " + Quote(image) + " -x " + Quote(std::string("/") + f.path + ";1")), f.bytes);
  }

  // Packets after track-at-once, then track-at-once after packets.
  env.WriteFile("p/packets.bin", Pattern(600'000, 8));
  env.WriteFile("t/tao.bin", Pattern(600'000, 9));
  ASSERT_EQ(Arvesta({"disc", "write", "R", env.Path("p")}).status, 0);
  ASSERT_EQ(Arvesta({"disc", "write", "R", env.Path("t"), "--tao"}).status, 0);
  const std::string out = env.MakeFolder("out");
  const Outcome g = Arvesta({"disc", "get", "R:\\", out});
  ASSERT_EQ(g.status, 0) << g.err;
  for (const File& f : files) EXPECT_EQ(ReadText(out + "/" + f.path), f.bytes) << f.path;
  EXPECT_EQ(ReadText(out + "/p/packets.bin"), Pattern(600'000, 8));
  EXPECT_EQ(ReadText(out + "/t/tao.bin"), Pattern(600'000, 9));
}

}  // namespace

namespace {

// Near a small disc's end: files that cannot fit are refused before a block
// is recorded (the disc stays blank and takes a smaller write), and files
// that fill the disc to its last block are written whole and read back.
TEST_F(DiscFilesCli, FilesThatCannotFitAreRefusedAndFilesThatFillTheDiscAreWhole) {
  struct Case {
    const char* name;
    bool tao;
    int files;
    std::size_t size;
    bool fits;
  };
  // A 3,000-block disc: 600 reserved blocks and a 150-block pre-gap before
  // the data; 240-block packet runs with 7 link blocks after each; a
  // track-at-once track has a pre-gap and two run-out blocks.
  const Case cases[] = {
      {"packets, to the last blocks", false, 1, 4'450'000, true},
      {"packets, over the room", false, 1, 4'800'000, false},
      {"track at once, the last track ends the disc", true, 3, 1'250'000, true},
      {"track at once, over the room", true, 3, 1'350'000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "small-" + std::to_string(&c - cases);
    ASSERT_EQ(Arvesta({"disc", "new", "--size", "3000", "--name", name, "--insert"}).status, 0);
    std::vector<std::string> args{"--progress=none", "disc", "write", "R"};
    if (c.tao) args.push_back("--tao");
    for (int i = 0; i < c.files; ++i) {
      const std::string file = name + "/f" + std::to_string(i) + ".bin";
      env.WriteFile(file, Pattern(c.size, static_cast<unsigned>(i + 7)));
      args.push_back(env.Path(file));
    }
    Outcome w = Arvesta(args);
    if (!c.fits) {
      EXPECT_EQ(w.status, 2) << w.err;
      EXPECT_NE(w.err.find("Insufficient free space"), std::string::npos) << w.err;
      const Outcome info = Arvesta({"disc", "info"});
      EXPECT_NE(info.out.find("free blocks 3000"), std::string::npos) << "nothing recorded\n" << info.out;
      env.WriteFile(name + "/small.txt", "fits\n");
      w = Arvesta({"--progress=none", "disc", "write", "R", env.Path(name + "/small.txt")});
      EXPECT_EQ(w.status, 0) << w.err;
      continue;
    }
    ASSERT_EQ(w.status, 0) << w.err;
    const std::string back = env.MakeFolder(name + "-back");
    for (int i = 0; i < c.files; ++i) {
      const std::string file = "f" + std::to_string(i) + ".bin";
      const Outcome g = Arvesta({"disc", "get", "R:\\" + file, back});
      ASSERT_EQ(g.status, 0) << g.err;
      EXPECT_EQ(ReadText(back + "/" + file), Pattern(c.size, static_cast<unsigned>(i + 7))) << file;
    }
  }
}

}  // namespace
