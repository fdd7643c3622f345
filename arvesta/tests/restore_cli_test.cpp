// End-to-end tests of `arvesta browse|restore|compare|verify|catalog|report`
// on a set that `arvesta backup` writes over two discs of the emulated
// recorder VREC0, the discs loaded from its changer by --auto-insert.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/test_support.h"
#include "vrec/recorder.h"

namespace {

using arvesta_test::Outcome;
using arvesta_test::Pattern;
using arvesta_test::ReadText;

namespace fs = std::filesystem;

class RestoreCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(arvesta_test::PrepareRecorderAndJob(env, "normal", programDir, job));
  }
  void TearDown() override { platform::ResetTransport(); }

  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }

  platform::CTestEnvironment env;
  std::string programDir, job;
};

TEST_F(RestoreCli, BackupThenBrowseRestoreCompareVerifyAndTheCatalog) {
  const std::string big = Pattern(2'600'000, 1), note = "a note\n";
  env.WriteFile("src/big.bin", big);
  env.WriteFile("src/sub/note.txt", note);
  env.WriteFile("src/empty.txt", "");
  Outcome r = Arvesta({"--yes", "backup", job});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_NE(r.out.find("on 2 disc(s)"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Backup completed successfully."), std::string::npos) << r.err;
  const std::size_t at = r.out.find("Backup file: ") + 13;
  const std::string name = r.out.substr(at, r.out.find(' ', at) - at);
  const std::string source = "R:\\" + name;

  // The job's verify, the discs loaded in turn; its compare report.
  r = Arvesta({"verify", job, "--auto-insert"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string verifyReport = ReadText(programDir + "Report Files/Compare/Weekly.txt");
  EXPECT_NE(verifyReport.find("\tCompared File Count: 3\r\n"), std::string::npos) << verifyReport;
  EXPECT_NE(verifyReport.find("\tTotal Bytes Comparing: 2,600,007\r\n"), std::string::npos) << verifyReport;

  // The tree, read from the last disc.
  r = Arvesta({"browse", source, "--auto-insert"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("2,600,000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("3 file(s), 2,600,007 bytes"), std::string::npos) << r.out;

  // Restore elsewhere: disc 1 first, then disc 2 for the rest of big.bin.
  const std::string out = env.MakeFolder("out");
  r = Arvesta({"restore", source, "--to", out, "--auto-insert"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_LT(r.err.find("label \"0001\""), r.err.find("label \"0002\"")) << r.err;
  EXPECT_EQ(ReadText(out + env.Path("src/big.bin")), big);
  EXPECT_EQ(ReadText(out + env.Path("src/sub/note.txt")), note);
  EXPECT_TRUE(fs::exists(out + env.Path("src/empty.txt")));

  // Compare: equal, then a change in the last byte.
  r = Arvesta({"compare", source, "--auto-insert"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  env.WriteFile("src/sub/note.txt", "a notE\n");
  r = Arvesta({"compare", source, "--auto-insert"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("(code 204)"), std::string::npos) << r.out;
  r = Arvesta({"verify", job, "--auto-insert"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("(code 203)"), std::string::npos) << r.out;

  // From the catalog, to the original place, replacing the changed file.
  r = Arvesta({"catalog", "list"});
  ASSERT_EQ(r.status, 0);
  const std::string catalog = name.substr(0, name.size() - 4) + ".CAT";
  EXPECT_NE(r.out.find(catalog), std::string::npos) << r.out;
  r = Arvesta({"restore", catalog, "--replace", "always", "--auto-insert"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadText(env.Path("src/sub/note.txt")), note);
  r = Arvesta({"report", "--restore", "list"});
  EXPECT_NE(r.out.find(name.substr(0, name.size() - 4) + ".txt"), std::string::npos) << r.out;
  r = Arvesta({"--yes", "catalog", "rm", catalog});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Arvesta({"catalog", "show", catalog}).status, 65);
  // Without --auto-insert and nobody to change the disc, a disc request
  // ends the restore as cancelled after asking twice.
  r = Arvesta({"restore", source, "--to", env.MakeFolder("again")});
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.err.find("Nobody can change the disc: cancelled."), std::string::npos) << r.err;
  EXPECT_EQ(Arvesta({"browse", env.Path("src/sub/note.txt")}).status, 65);
}

}  // namespace
