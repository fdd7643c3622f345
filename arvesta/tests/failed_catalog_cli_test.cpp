// End-to-end test of the catalog a failed backup leaves: a power loss in the
// middle of a later run of the job keeps the earlier run's catalog in place
// (restores from it still find every file); the failed run's own catalog
// lies beside it as "<name> (failed).CAT" and its report says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/settings.h"
#include "platform/test_support.h"

namespace {

using arvesta_test::Outcome;
using arvesta_test::Pattern;
using arvesta_test::ReadText;

class FailedCatalogCli : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(arvesta_test::PrepareRecorderAndJob(env, "none", programDir, job));
  }
  void TearDown() override { platform::ResetTransport(); }

  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }
  void SetFaults(const std::string& faults) {
    platform::CSettings& s = platform::CSettings::Instance();
    s.Reload();
    s.Set("Recorder VREC0", "Faults", faults);
    ASSERT_TRUE(s.Save());
  }

  platform::CTestEnvironment env;
  std::string programDir, job;
};

TEST_F(FailedCatalogCli, PowerLossMidBackupLeavesThePreviousCatalogInPlace) {
  for (int i = 0; i < 3; ++i) env.WriteFile("src/f" + std::to_string(i) + ".bin", Pattern(200'000, i));
  Outcome r = Arvesta({"--yes", "backup", job});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::size_t at = r.out.find("Backup file: ") + 13;
  const std::string name = r.out.substr(at, r.out.find(' ', at) - at);
  const std::string base = name.substr(0, name.size() - 4);
  const std::string good = programDir + "Catalog/" + base + ".CAT";
  const std::string kept = ReadText(good);
  ASSERT_FALSE(kept.empty());

  // The next run of the job loses power in the middle of its second file.
  ASSERT_EQ(Arvesta({"disc", "eject"}).status, 0);
  ASSERT_EQ(Arvesta({"disc", "new", "--size", "3000"}).status, 0);
  ASSERT_EQ(Arvesta({"disc", "insert", "disc-0002"}).status, 0);
  ASSERT_NO_FATAL_FAILURE(SetFaults("powerloss=60"));
  r = Arvesta({"--yes", "backup", job});
  ASSERT_NO_FATAL_FAILURE(SetFaults(""));
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_EQ(ReadText(good), kept);
  const std::string failed = programDir + "Catalog/" + base + " (failed).CAT";
  EXPECT_TRUE(std::filesystem::exists(failed));
  EXPECT_NE(r.out.find("Catalog of the failed run (the earlier catalog is kept): " + failed), std::string::npos)
      << r.out;
  const std::string report = ReadText(programDir + "Report Files/Backup/Weekly.txt");
  EXPECT_NE(report.find("\tCatalog File: " + failed +
                        " (the run failed: an earlier catalog of the set name is kept)\r\n______"),
            std::string::npos)
      << report;

  // The earlier catalog still names all three files.
  r = Arvesta({"browse", base});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("3 file(s), 600,000 bytes"), std::string::npos) << r.out;
}

}  // namespace
