// End-to-end tests of `arvesta disc write|ls|get|export` on discs as the
// suite writes them: what a session holds is what disc write prints (every
// changed name reported, empty folders recorded), every disc the suite
// writes and its export imported again lists and copies, copies get the
// disc's times, and a link planted at a temporary name is never followed.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/settings.h"
#include "platform/test_support.h"

namespace {

using arvesta_test::Outcome;
using arvesta_test::Quote;
using arvesta_test::ReadText;

namespace fs = std::filesystem;

class DiscSafetyCli : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::CSettings& s = platform::CSettings::Instance();
    s.Set("Recorders", "Names", "VREC0");
    s.Set("Drives", "R", "recorder:VREC0");
    ASSERT_TRUE(s.Save());
  }
  void TearDown() override { platform::ResetTransport(); }

  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }
  // find's "%m %T@" of one path, the time in whole seconds.
  std::string ModeAndTime(const std::string& path) {
    const Outcome r = arvesta_test::RunShell("find " + Quote(path) + " -maxdepth 0 -printf '%m %T@'", "/dev/null");
    const std::size_t dot = r.out.find('.');
    return dot == std::string::npos ? r.out : r.out.substr(0, dot);
  }

  platform::CTestEnvironment env;
};

// Discs of every size the suite makes, and one exported and imported
// again: each lists and copies its files back.
TEST_F(DiscSafetyCli, EveryWrittenDiscAndItsReimportedExportListsAndCopies) {
  env.WriteFile("d/sub/f.txt", "in a folder\n");
  env.WriteFile("d/top.txt", "on top\n");
  struct Case {
    const char* name;
    std::vector<std::string> make;
  };
  const std::vector<Case> cases = {
      {"small", {"--size", "3000"}}, {"cdrw", {"--type", "cdrw", "--size", "9000"}}, {"full74", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> make = {"disc", "new", "--name", c.name, "--insert"};
    make.insert(make.end(), c.make.begin(), c.make.end());
    ASSERT_EQ(Arvesta(make).status, 0);
    Outcome r = Arvesta({"disc", "write", "R", env.Path("d")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string image = env.Path(std::string(c.name) + ".iso");
    ASSERT_EQ(Arvesta({"disc", "export", image}).status, 0);
    ASSERT_EQ(Arvesta({"disc", "import", image, "--name", std::string(c.name) + "-again"}).status, 0);
    for (const std::string disc : {std::string(c.name), std::string(c.name) + "-again"}) {
      SCOPED_TRACE(disc);
      ASSERT_EQ(Arvesta({"disc", "insert", disc}).status, 0);
      r = Arvesta({"disc", "ls", "R", "-r"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("d\\sub\\f.txt"), std::string::npos) << r.out;
      const std::string out = env.MakeFolder("out-" + disc);
      r = Arvesta({"disc", "get", "R:\\d", out});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(ReadText(out + "/d/sub/f.txt"), "in a folder\n");
      EXPECT_EQ(ReadText(out + "/d/top.txt"), "on top\n");
    }
  }
}

TEST_F(DiscSafetyCli, WritePrintsWhatTheDiscHoldsReportsRenamesAndKeepsEmptyFolders) {
  ASSERT_EQ(Arvesta({"disc", "new", "--name", "data", "--insert"}).status, 0);
  const std::string longName = std::string(70, 'l') + ".txt";
  env.WriteFile("d/a:b.txt", "colon\n");
  env.WriteFile("d/trail.", "trailing dot\n");
  env.WriteFile("d/" + longName, "long\n");
  env.WriteFile("d/plain.txt", "plain\n");
  env.MakeFolder("d/empty");
  env.MakeFolder("d/sub/empty too");
  Outcome r = Arvesta({"disc", "write", "R", env.Path("d")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Every name the disc holds otherwise is a line; stdout says what it holds.
  EXPECT_NE(r.out.find("d\\plain.txt (6 bytes)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("d\\a:b.txt ("), std::string::npos) << r.out;
  for (const std::string& changed : {std::string("a:b.txt"), std::string("trail."), longName})
    EXPECT_NE(r.err.find("d\\" + changed + " is recorded as "), std::string::npos) << changed << "\n" << r.err;
  const Outcome ls = Arvesta({"disc", "ls", "R", "-r"});
  ASSERT_EQ(ls.status, 0) << ls.err;
  // The names stdout gave are the names the disc lists.
  std::istringstream lines(r.out);
  int files = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" (") == std::string::npos) continue;  // a folder's line
    const std::string name = line.substr(0, line.find(" ("));
    EXPECT_NE(ls.out.find("  " + name + "\n"), std::string::npos) << name << "\n" << ls.out;
    ++files;
  }
  EXPECT_EQ(files, 4) << r.out;
  EXPECT_NE(ls.out.find("d\\empty\\"), std::string::npos) << ls.out;
  EXPECT_NE(ls.out.find("d\\sub\\empty too\\"), std::string::npos) << ls.out;
  const std::string out = env.MakeFolder("out");
  EXPECT_EQ(Arvesta({"disc", "get", "R:\\d", out}).status, 0);
  EXPECT_TRUE(fs::is_directory(out + "/d/empty"));
  EXPECT_TRUE(fs::is_directory(out + "/d/sub/empty too"));
}

TEST_F(DiscSafetyCli, CopiesGetTheDiscsTimesAndPlantedLinksAreLeftAlone) {
  ASSERT_EQ(Arvesta({"disc", "new", "--name", "data", "--insert"}).status, 0);
  const std::string file = env.WriteFile("d/dated.txt", "dated\n");
  ASSERT_EQ(arvesta_test::RunShell("touch -d @1000000000 " + Quote(file), "/dev/null").status, 0);
  ASSERT_EQ(Arvesta({"disc", "write", "R", env.Path("d")}).status, 0);

  // A link another user planted at the temporary names of the copy and of
  // the export points at a file that must stay as it is.
  const std::string victim = env.WriteFile("victim.txt", "not yours\n");
  const std::string dest = env.Path("copy.txt");
  fs::create_symlink(victim, dest + ".arvesta-part");
  Outcome r = Arvesta({"disc", "get", "R:\\d\\dated.txt", dest});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadText(dest), "dated\n");
  EXPECT_FALSE(fs::is_symlink(dest));
  EXPECT_EQ(ModeAndTime(dest).substr(ModeAndTime(dest).find(' ') + 1), "1000000000");
  const std::string image = env.Path("disc.iso");
  fs::create_symlink(victim, image + ".part");
  r = Arvesta({"disc", "export", image});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::is_symlink(image));
  EXPECT_GT(fs::file_size(image), 16u * 2048u);
  EXPECT_EQ(ReadText(victim), "not yours\n");
  EXPECT_TRUE(fs::is_symlink(dest + ".arvesta-part"));
  EXPECT_TRUE(fs::is_symlink(image + ".part"));
}

}  // namespace
