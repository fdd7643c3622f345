// `arvesta catalog list` and the backup type: the catalog file does not
// record it, so it is shown only where the catalog proves it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/test_support.h"

namespace {

using arvesta_test::Outcome;
using nlohmann::json;

class CatalogTypeCli : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(arvesta_test::PrepareRecorderAndJob(env, "none", programDir, job)); }
  void TearDown() override { platform::ResetTransport(); }
  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }
  // The backup type `catalog list --json` gives the only catalog.
  json TypeAfterBackup(const std::string& type) {
    EXPECT_EQ(Arvesta({"job", "set", job, "backup-type", type}).status, 0);
    const Outcome b = Arvesta({"--yes", "backup", job, "--auto-insert"});
    EXPECT_EQ(b.status, 0) << b.out << b.err;
    const Outcome r = Arvesta({"catalog", "list", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out);
    EXPECT_EQ(doc["catalogs"].size(), 1u) << r.out;
    return doc["catalogs"].empty() ? json("none") : doc["catalogs"][0]["backup_type"];
  }

  platform::CTestEnvironment env;
  std::string programDir, job;
};

TEST_F(CatalogTypeCli, AllIsShownOnlyWhereAFileWithoutTheArchiveAttributeProvesIt) {
  env.WriteFile("src/a.txt", "alpha\n");
  env.WriteFile("src/b.txt", "beta\n");
  // The first backup: every file is new and carries the attribute, so any
  // type would have taken them all.
  EXPECT_TRUE(TypeAfterBackup("all").is_null());
  // Again: the first cleared the attributes, and files without one were taken.
  EXPECT_EQ(TypeAfterBackup("all"), "all");
  // An incremental backup takes the changed file only: it cannot be told.
  env.WriteFile("src/b.txt", "beta, changed\n");
  EXPECT_TRUE(TypeAfterBackup("incremental").is_null());
  const Outcome text = Arvesta({"catalog", "list"});
  EXPECT_NE(text.out.find("type not recorded, 1 file(s)"), std::string::npos) << text.out;
}

}  // namespace
