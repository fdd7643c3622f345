// End-to-end tests of telling the discs of one backup set from the discs of
// an earlier set of the same job (every run of a job writes a set of the same
// name): restore and compare from the newer catalog, the job's verify, the
// verify after a spanning backup and --auto-insert, each offered the older
// disc, refuse it with the wrong-disc message and succeed with the right one.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/test_support.h"

namespace {

using arvesta_test::Outcome;
using arvesta_test::Pattern;
using arvesta_test::ReadText;

class SetIdentityCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(arvesta_test::PrepareRecorderAndJob(env, "none", programDir, job));
  }
  void TearDown() override { platform::ResetTransport(); }

  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }

  // Week one: a one-disc set on disc-0001. Week two: a set of the same name
  // over disc-0002 and disc-0003, verified after the backup with the
  // changer loading the discs the verify asks for.
  void TwoWeeks() {
    env.WriteFile("src/a.txt", "week one\n");
    Outcome r = Arvesta({"--yes", "backup", job});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::size_t at = r.out.find("Backup file: ") + 13;
    name = r.out.substr(at, r.out.find(' ', at) - at);
    catalog = name.substr(0, name.size() - 4);
    // The description of a set tells its time to the second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_EQ(Arvesta({"disc", "eject"}).status, 0);
    ASSERT_EQ(Arvesta({"disc", "new", "--size", "3000"}).status, 0);
    ASSERT_EQ(Arvesta({"disc", "insert", "disc-0002"}).status, 0);
    env.WriteFile("src/a.txt", "week two!\n");
    env.WriteFile("src/big.bin", Pattern(2'600'000, 3));
    ASSERT_EQ(Arvesta({"job", "set", job, "verify", "yes"}).status, 0);
    r = Arvesta({"--yes", "backup", job, "--auto-insert"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_NE(r.out.find(name + " on 2 disc(s)"), std::string::npos) << r.out;
    // The verify after the backup asked for disc 0001 and was given the
    // new set's first disc, never last week's.
    EXPECT_NE(r.err.find("Loaded disc disc-0002.vdisc"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("disc-0001.vdisc"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Backup completed successfully."), std::string::npos) << r.err;
    ASSERT_EQ(Arvesta({"job", "set", job, "verify", "no"}).status, 0);
  }

  platform::CTestEnvironment env;
  std::string programDir, job, name, catalog;
};

// A reader offered last week's disc of the set's name: the wrong-disc
// message naming the set and the disc it needs, asked again until the
// limit of prompts, the run failed with nothing restored.
TEST_F(SetIdentityCli, ReadersRefuseTheOlderDiscAndTakeTheRightOne) {
  ASSERT_NO_FATAL_FAILURE(TwoWeeks());
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const std::string out = env.MakeFolder("out");
  const std::vector<Case> cases = {
      {"restore from the catalog", {"--yes", "restore", catalog, "--to", out}},
      {"compare from the catalog", {"--yes", "compare", catalog}},
      {"the job's verify", {"--yes", "verify", job}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Arvesta({"disc", "insert", "disc-0001"}).status, 0);
    const Outcome r = Arvesta(c.args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("The media in the drive holds another backup set. Please insert the media with label "
                         "\"0001\" of the backup set " + name + " on "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("error: The media in the drive holds another backup set."), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadText(out + env.Path("src/a.txt")), "");

  // The right disc: the new set's first disc in the drive.
  ASSERT_EQ(Arvesta({"disc", "insert", "disc-0002"}).status, 0);
  std::string path = "C:" + env.Path("src/a.txt");
  for (char& c : path) c = c == '/' ? '\\' : c;
  Outcome r = Arvesta({"--yes", "restore", catalog, "--to", out, path});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadText(out + env.Path("src/a.txt")), "week two!\n");

  // --auto-insert with last week's disc in the drive and first in the
  // changer: only discs of the new set are loaded.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--yes", "restore", catalog, "--to", env.MakeFolder("all"), "--auto-insert"},
        std::vector<std::string>{"--yes", "compare", catalog, "--auto-insert"},
        std::vector<std::string>{"--yes", "verify", job, "--auto-insert"}}) {
    SCOPED_TRACE(args[1]);
    ASSERT_EQ(Arvesta({"disc", "insert", "disc-0001"}).status, 0);
    r = Arvesta(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("Loaded disc disc-0001.vdisc"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadText(env.Path("all") + env.Path("src/big.bin")), Pattern(2'600'000, 3));
}

}  // namespace
