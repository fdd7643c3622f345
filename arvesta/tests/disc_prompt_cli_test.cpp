// Disc requests through the built programs: each names the disc and the set
// wanted, and when the disc in the drive was refused, the line before it says
// why (blank, another set, another disc of the set, closed, full). And the
// changer's commands: disc blank asks first, disc eject and disc blank say
// what they did, disc rm removes a disc (asking first, refusing the disc in
// the closed recorder).
#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "platform/settings.h"
#include "platform/test_support.h"

namespace {

using arvesta_test::Outcome;
namespace fs = std::filesystem;

class DiscPromptFixture {
 public:
  DiscPromptFixture() {
    platform::CSettings& s = platform::CSettings::Instance();
    s.Reload();
    // Discs change only as a test says: the changer feeds nothing itself.
    s.Set("Recorder VREC0", "AutoFeed", "0");
    s.Set("Drives", "R", "recorder:VREC0");
    s.Save();
    programDir = s.ProgramDirectory();
    job = env.Path("Weekly.BJF");
  }
  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }
  // A job over `files` (name, size) without compression or verify.
  void MakeJob(const std::string& path, const std::string& folder,
               const std::vector<std::pair<std::string, std::size_t>>& files) {
    unsigned seed = 1;
    for (const auto& [name, size] : files) env.WriteFile(folder + "/" + name, arvesta_test::Pattern(size, seed++));
    ASSERT_EQ(Arvesta({"job", "new", path}).status, 0);
    ASSERT_EQ(Arvesta({"job", "select", path, env.Path(folder)}).status, 0);
    ASSERT_EQ(Arvesta({"job", "set", path, "compression", "none", "verify", "no"}).status, 0);
  }
  // Backs up `path` onto fresh discs of `blocks`, loaded from the changer.
  void BackUp(const std::string& path, int discs, const std::string& blocks = "3000") {
    for (int i = 0; i < discs; ++i) {
      // The first blank disc goes in the recorder, the others stay in the changer.
      const Outcome made = Arvesta({"disc", "new", "--size", blocks});
      ASSERT_EQ(made.status, 0);
      if (i == 0) ASSERT_EQ(Arvesta({"disc", "insert", made.out.substr(0, made.out.find('\n'))}).status, 0);
    }
    const Outcome first = Arvesta({"--yes", "backup", "--auto-insert", path});
    ASSERT_EQ(first.status, 0) << first.err;
  }
  // The newest catalog's name.
  std::string LastCatalog() {
    std::string name;
    fs::file_time_type newest{};
    for (const auto& e : fs::directory_iterator(programDir + "Catalog"))
      if (name.empty() || e.last_write_time() >= newest) {
        newest = e.last_write_time();
        name = e.path().stem().string();
      }
    return name;
  }

  platform::CTestEnvironment env;
  std::string programDir, job;
};

struct RefusalCase {
  const char* name;
  // Makes the discs and returns the command that meets the refused disc.
  std::function<std::vector<std::string>(DiscPromptFixture&)> prepare;
  const char* refusal;  // the "refused:" line
  const char* request;  // the request printed after it
  const char* wanted;   // the line naming the disc and the set
  bool atStart = false; // refused when the backup starts: the error comes first, then why
  // A disc that was read and found to be another stays so when nobody can
  // change it: the request is made once, then the run ends naming the disc.
  bool once = false;
};

class DiscRefusalCli : public ::testing::TestWithParam<RefusalCase> {};

const RefusalCase kRefusals[] = {
    {"BlankDisc",
     [](DiscPromptFixture& f) -> std::vector<std::string> {
       f.MakeJob(f.job, "src", {{"a.bin", 100'000}});
       f.BackUp(f.job, 1);
       f.Arvesta({"disc", "new", "--name", "blank", "--insert"});
       return {"--yes", "restore", f.LastCatalog(), "--drive", "R", "--to", f.env.MakeFolder("out")};
     },
     "refused: the disc in the drive is blank", "Please insert the media with label \"0001\".",
     "(wanted: disc 1 of the set Weekly_", false, true},
    {"DiscOfAnotherSet",
     [](DiscPromptFixture& f) -> std::vector<std::string> {
       // The job's set of a second later under the same name: the catalog
       // is the newer set's, the older set's disc is in the drive.
       f.MakeJob(f.job, "src", {{"a.bin", 100'000}});
       f.BackUp(f.job, 1);
       std::this_thread::sleep_for(std::chrono::milliseconds(1100));
       f.BackUp(f.job, 1);
       f.Arvesta({"disc", "insert", "disc-0001"});
       return {"--yes", "restore", f.LastCatalog(), "--drive", "R", "--to", f.env.MakeFolder("out")};
     },
     "refused: the disc in the drive holds another backup set (Weekly_",
     "The media in the drive holds another backup set. Please insert the media with label \"0001\"",
     "(wanted: disc 1 of the set Weekly_", false, true},
    {"Disc3When2IsNeeded",
     [](DiscPromptFixture& f) -> std::vector<std::string> {
       // Each 3000-block disc holds about 1.8 MB: c.bin starts on disc 2,
       // and disc 3 is in the recorder after the backup.
       f.MakeJob(f.job, "src", {{"a.bin", 1'500'000}, {"b.bin", 1'500'000}, {"c.bin", 1'500'000}});
       f.BackUp(f.job, 3);
       return {"--yes", "restore", f.LastCatalog(), f.env.Path("src/c.bin"), "--drive", "R",
               "--to", f.env.MakeFolder("out")};
     },
     "refused: the disc in the drive is disc 3 of the set, not disc 2",
     "Please insert the media with label \"0002\".", "(wanted: disc 2 of the set Weekly_", false, true},
    {"ClosedDiscAtTheNextDiscRequest",
     [](DiscPromptFixture& f) -> std::vector<std::string> {
       // Two discs' worth and one blank disc: the full first disc is closed
       // and offered again at the request for the second.
       f.MakeJob(f.job, "src", {{"a.bin", 3'000'000}});
       f.Arvesta({"disc", "new", "--size", "3000", "--insert"});
       return {"--yes", "backup", f.job};
     },
     "refused: the disc in the recorder is closed: nothing more can be recorded on it",
     "Please insert the next blank media with label \"Weekly.BJF - 0002\".",
     "(wanted: disc 2 of the set Weekly.BJF)"},
    {"ClosedDiscWhenAppending",
     [](DiscPromptFixture& f) -> std::vector<std::string> {
       f.MakeJob(f.job, "src", {{"a.bin", 3'000'000}});
       f.BackUp(f.job, 2);
       f.Arvesta({"disc", "insert", "disc-0001"});  // closed when it was full
       return {"--yes", "backup", f.job};
     },
     "refused: the disc in the recorder is closed: nothing more can be recorded on it",
     "error: Insufficient free space.", "", true},
    {"FullDisc",
     [](DiscPromptFixture& f) -> std::vector<std::string> {
       // An open disc whose last session left 1768 blocks: too few for a
       // session of a set.
       f.MakeJob(f.job, "src", {{"a.bin", 1'000}});
       f.Arvesta({"disc", "new", "--size", "30000", "--insert"});
       f.env.WriteFile("filler.bin", std::string(32'000'000, '\0'));
       f.Arvesta({"disc", "write", "R:", f.env.Path("filler.bin")});
       return {"--yes", "backup", f.job};
     },
     "refused: the disc in the recorder is full (1768 free blocks, too few for a session of the set)",
     "error: Insufficient free space.", "", true},
};

TEST_P(DiscRefusalCli, TheRequestSaysWhyTheDiscWasRefused) {
  DiscPromptFixture f;
  std::vector<std::string> command;
  ASSERT_NO_FATAL_FAILURE(command = GetParam().prepare(f));
  const Outcome r = f.Arvesta(command);
  // Nobody can give the disc: the run ends with an error, status 2.
  EXPECT_EQ(r.status, 2) << r.err;
  const std::string refusal = GetParam().refusal;
  const std::string request = GetParam().request;
  if (GetParam().atStart) {
    EXPECT_NE(r.err.find(request + "\n" + refusal + "\n"), std::string::npos) << r.err;
    return;
  }
  // The refusal is a line of its own, and the request follows it.
  const std::size_t at = r.err.find(refusal);
  ASSERT_NE(at, std::string::npos) << r.err;
  ASSERT_TRUE(at == 0 || r.err[at - 1] == '\n') << r.err;
  const std::string after = r.err.substr(r.err.find('\n', at) + 1);
  EXPECT_TRUE(after.starts_with(request)) << r.err;
  EXPECT_NE(after.find(std::string("\n") + GetParam().wanted), std::string::npos) << r.err;
  if (GetParam().once) {
    EXPECT_EQ(r.err.find(refusal, at + 1), std::string::npos) << r.err;
    EXPECT_NE(after.find("and nobody can insert it"), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DiscRefusalCli, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

class ChangerCommandsCli : public ::testing::Test {
 protected:
  DiscPromptFixture f;
  std::string changer;
  void SetUp() override { changer = f.programDir + "Recorders/VREC0/"; }
};

// disc blank asks as erase does; without --yes and without a terminal the
// answer is the default, No, and the disc keeps its data.
TEST_F(ChangerCommandsCli, DiscBlankAsksFirstAndSaysWhatItDid) {
  ASSERT_EQ(f.Arvesta({"disc", "new", "--type", "cdrw", "--name", "rw", "--insert"}).status, 0);
  f.env.WriteFile("note.txt", "a note");
  ASSERT_EQ(f.Arvesta({"disc", "write", "R:", f.env.Path("note.txt")}).status, 0);

  Outcome r = f.Arvesta({"disc", "blank"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("Blank disc rw (1 session(s) recorded)? Everything on it will be lost.\n(answered No)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("Disc rw not blanked"), std::string::npos) << r.out;
  EXPECT_NE(f.Arvesta({"disc", "info", "rw"}).out.find("complete"), std::string::npos);

  r = f.Arvesta({"--yes", "disc", "blank", "rw"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("(answered Yes)"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "Blanked disc rw (quick)\n");
  EXPECT_NE(f.Arvesta({"disc", "info", "rw"}).out.find(": CD-RW, 333000 blocks, empty"), std::string::npos);

  ASSERT_EQ(f.Arvesta({"disc", "new", "--name", "r"}).status, 0);
  r = f.Arvesta({"--yes", "disc", "blank", "r"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("arvesta: error: disc r is a CD-R; only a CD-RW can be blanked"), std::string::npos) << r.err;
}

TEST_F(ChangerCommandsCli, DiscEjectSaysWhatItDid) {
  ASSERT_EQ(f.Arvesta({"disc", "new", "--insert"}).status, 0);
  Outcome r = f.Arvesta({"disc", "eject"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Opened the tray of recorder VREC0 (disc disc-0001 on it)\n");
  r = f.Arvesta({"disc", "eject"});
  EXPECT_EQ(r.out, "Left open the tray of recorder VREC0 (disc disc-0001 on it)\n");
}

// disc rm asks first; the disc in the closed recorder is refused with what
// to do; one on the open tray is taken off it.
TEST_F(ChangerCommandsCli, DiscRmAsksAndRefusesTheDiscInTheRecorder) {
  ASSERT_EQ(f.Arvesta({"disc", "new", "--name", "loaded", "--insert"}).status, 0);
  ASSERT_EQ(f.Arvesta({"disc", "new", "--name", "spare"}).status, 0);

  Outcome r = f.Arvesta({"--yes", "disc", "rm", "loaded"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("arvesta: error: disc loaded is in recorder VREC0; open the tray first (disc eject)"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(changer + "loaded.vdisc"));

  r = f.Arvesta({"disc", "rm", "spare"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("Remove disc spare (CD-R, empty, 0 session(s) recorded) from the changer? Its file is deleted."),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(changer + "spare.vdisc"));
  r = f.Arvesta({"--yes", "disc", "rm", "spare"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Removed disc spare\n");
  EXPECT_FALSE(fs::exists(changer + "spare.vdisc"));

  ASSERT_EQ(f.Arvesta({"disc", "eject"}).status, 0);
  r = f.Arvesta({"--yes", "disc", "rm", "loaded"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(changer + "loaded.vdisc"));
  EXPECT_EQ(f.Arvesta({"disc", "list"}).out, "");

  r = f.Arvesta({"--yes", "disc", "rm", "gone"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("arvesta: error: no disc gone in the changer of recorder VREC0"), std::string::npos) << r.err;
  EXPECT_EQ(f.Arvesta({"--yes", "disc", "rm", "../x"}).status, 64);
}

}  // namespace
