// End-to-end tests of `arvesta browse|restore|compare|verify|catalog|report`
// on a set that `arvesta backup` writes over two discs of the emulated
// recorder VREC0, the discs loaded from its changer by --auto-insert.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/drive_map.h"
#include "platform/emulated_recorders.h"
#include "platform/test_support.h"
#include "vrec/recorder.h"

namespace {

using arvesta_test::Outcome;
using arvesta_test::Pattern;
using arvesta_test::ReadText;

namespace fs = std::filesystem;

// Each test writes a few source files, backs them up through the arvesta program onto two emulated
// discs, and then feeds the set name printed by that backup to the other commands. The first test
// follows the text output through verify, browse, restore, compare and the catalog; the second
// reads the same kind of results as JSON and adds dry runs and a data disc. The steps build on
// each other: files edited or deleted midway decide what later compares and restores must report,
// so their order matters.
class RestoreCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure inside the helper would only return from the helper; the wrapper makes it
    // end the setup as well, so no test runs on a half-prepared recorder.
    ASSERT_NO_FATAL_FAILURE(arvesta_test::PrepareRecorderAndJob(env, "normal", programDir, job));
  }
  // This also runs when an ASSERT has left the test body early.
  void TearDown() override { platform::ResetTransport(); }

  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }

  platform::CTestEnvironment env;
  std::string programDir, job;
};

TEST_F(RestoreCli, BackupThenBrowseRestoreCompareVerifyAndTheCatalog) {
  // The sizes add up to the totals checked below: 2,600,000 bytes, 7 bytes for the note and 0 for
  // the empty file give 2,600,007 in 3 files.
  const std::string big = Pattern(2'600'000, 1), note = "a note\n";
  env.WriteFile("src/big.bin", big);
  env.WriteFile("src/sub/note.txt", note);
  env.WriteFile("src/empty.txt", "");
  Outcome r = Arvesta({"--yes", "backup", job});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_NE(r.out.find("on 2 disc(s)"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Backup completed successfully."), std::string::npos) << r.err;
  // 13 is the length of "Backup file: ", so the name starts right after the label and runs to the
  // next space. "Backup file: X.NBF on" would give X.NBF.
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
  // The messages on stderr show the order in which the discs were asked for, so the positions of
  // the two labels are compared.
  EXPECT_LT(r.err.find("label \"0001\""), r.err.find("label \"0002\"")) << r.err;
  // The restore keeps the full source path below the target folder, hence the target followed by
  // the whole host path.
  EXPECT_EQ(ReadText(out + env.Path("src/big.bin")), big);
  EXPECT_EQ(ReadText(out + env.Path("src/sub/note.txt")), note);
  // An empty file has no content to compare, so its presence is checked instead.
  EXPECT_TRUE(fs::exists(out + env.Path("src/empty.txt")));

  // Compare: equal, then a change in the last byte.
  r = Arvesta({"compare", source, "--auto-insert"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Only the letter before the newline changes. The length stays 7 bytes, so the difference cannot
  // be found from the size.
  env.WriteFile("src/sub/note.txt", "a notE\n");
  r = Arvesta({"compare", source, "--auto-insert"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("(code 204)"), std::string::npos) << r.out;
  r = Arvesta({"verify", job, "--auto-insert"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  // Verifying the job reports this edit with another code than comparing the set, 203 against 204.
  EXPECT_NE(r.out.find("(code 203)"), std::string::npos) << r.out;

  // From the catalog, to the original place, replacing the changed file.
  r = Arvesta({"catalog", "list"});
  ASSERT_EQ(r.status, 0);
  // The catalog shares the set's base name: the last four characters are cut off and replaced, so
  // X.NBF becomes X.CAT.
  const std::string catalog = name.substr(0, name.size() - 4) + ".CAT";
  EXPECT_NE(r.out.find(catalog), std::string::npos) << r.out;
  // The note was edited after the backup, so a rule that keeps newer files would leave it alone;
  // "always" is needed to get the old text back.
  r = Arvesta({"restore", catalog, "--replace", "always", "--auto-insert"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadText(env.Path("src/sub/note.txt")), note);
  r = Arvesta({"report", "--restore", "list"});
  // The report list must hold an entry named after the set, left by the restores above.
  EXPECT_NE(r.out.find(name.substr(0, name.size() - 4) + ".txt"), std::string::npos) << r.out;
  r = Arvesta({"--yes", "catalog", "rm", catalog});
  EXPECT_EQ(r.status, 0) << r.err;
  // Once removed, the catalog can no longer be shown.
  EXPECT_EQ(Arvesta({"catalog", "show", catalog}).status, 65);
  // Without --auto-insert and nobody to change the disc, a disc request
  // ends the restore as failed after asking twice, naming the disc.
  r = Arvesta({"restore", source, "--to", env.MakeFolder("again")});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.err.find("needs the disc \"0001\" and nobody can insert it"), std::string::npos) << r.err;
  // An ordinary file that is not a backup set is refused with the same status as the removed
  // catalog.
  EXPECT_EQ(Arvesta({"browse", env.Path("src/sub/note.txt")}).status, 65);
}


// --auto-insert finds each disc through the changer's index of what the
// discs hold, made as the discs are first read; an index that lies about a
// disc costs a search of every disc, never a wrong restore.
TEST_F(RestoreCli, AutoInsertUsesTheChangersIndexAndSurvivesALyingOne) {
  const std::string big = Pattern(2'600'000, 3), note = "a note\n";
  env.WriteFile("src/big.bin", big);
  env.WriteFile("src/sub/note.txt", note);
  Outcome r = Arvesta({"--yes", "backup", job});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::size_t at = r.out.find("Backup file: ") + 13;
  const std::string source = "R:\\" + r.out.substr(at, r.out.find(' ', at) - at);
  std::string changer;
  ASSERT_TRUE(platform::ChangerOfDriveLetter('R', changer));
  for (const char* round : {"first", "indexed", "lying"}) {
    SCOPED_TRACE(round);
    if (std::string(round) == "lying") {
      // The notes of the two discs swapped, their stamps kept.
      std::string index = ReadText(changer + "/index");
      const std::size_t one = index.find("\t1 "), two = index.find("\t2 ");
      ASSERT_NE(one, std::string::npos) << index;
      ASSERT_NE(two, std::string::npos) << index;
      index[one + 1] = '2';
      index[two + 1] = '1';
      std::ofstream(changer + "/index", std::ios::trunc) << index;
    }
    const std::string out = env.MakeFolder(std::string("out-") + round);
    r = Arvesta({"--yes", "restore", source, "--to", out, "--auto-insert"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadText(out + env.Path("src/big.bin")), big);
    EXPECT_EQ(ReadText(out + env.Path("src/sub/note.txt")), note);
    // The last disc for the set's tree, then disc 1 and disc 2 in turn.
    EXPECT_LT(r.err.find("Loaded disc disc-0001"), r.err.rfind("Loaded disc disc-0002")) << r.err;
    EXPECT_TRUE(fs::exists(changer + "/index"));
  }
}

// Every listing as one JSON document on stdout, and the result objects of
// the runs: a set over two discs, then a compare that finds one file changed
// and one missing, a dry-run restore that writes nothing, and set paths
// given as host paths.
TEST_F(RestoreCli, JsonListingsAndRunResults) {
  using nlohmann::json;
  const std::string big = Pattern(2'600'000, 2);
  env.WriteFile("src/big.bin", big);
  env.WriteFile("src/sub/note.txt", "a note\n");
  env.WriteFile("src/sub/gone.txt", "soon gone\n");
  Outcome r = Arvesta({"--yes", "backup", "--json", job});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const json backup = json::parse(r.out);
  EXPECT_EQ(backup["command"], "backup");
  EXPECT_EQ(backup["outcome"], "succeeded");
  EXPECT_EQ(backup["exit_status"], 0);
  EXPECT_EQ(backup["files_done"], 3);
  EXPECT_EQ(backup["bytes_done"], 2'600'017);
  EXPECT_EQ(backup["discs"], json::array({"Weekly.BJF - 0001", "Weekly.BJF - 0002"}));
  EXPECT_EQ(backup["report"], programDir + "Report Files/Backup/Weekly.txt");
  EXPECT_TRUE(backup["entries"].empty());
  const std::string set = backup["set"];
  const std::string source = "R:\\" + set + ".NBF";

  r = Arvesta({"browse", source, "--auto-insert", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["files"], 3);
  EXPECT_EQ(doc["bytes"], 2'600'017);
  bool sawBig = false;
  for (const auto& e : doc["entries"])
    if (e["type"] == "file" && e["size"] == 2'600'000) sawBig = e["disc"] == 2;
  EXPECT_TRUE(sawBig) << r.out;

  r = Arvesta({"catalog", "list", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  doc = json::parse(r.out);
  ASSERT_EQ(doc["catalogs"].size(), 1u) << r.out;
  EXPECT_EQ(doc["catalogs"][0]["set"], set);
  EXPECT_EQ(doc["catalogs"][0]["files"], 3);
  EXPECT_EQ(doc["catalogs"][0]["bytes"], 2'600'017);
  EXPECT_EQ(doc["catalogs"][0]["discs"], 2);
  r = Arvesta({"catalog", "list"});
  EXPECT_NE(r.out.find(set), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2,600,017"), std::string::npos) << r.out;

  r = Arvesta({"disc", "list", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  doc = json::parse(r.out);
  ASSERT_GE(doc["discs"].size(), 2u) << r.out;
  EXPECT_EQ(doc["discs"][1]["name"], "disc-0002");
  EXPECT_EQ(doc["discs"][1]["in_recorder"], true);
  EXPECT_EQ(doc["discs"][1]["status"], "complete");
  r = Arvesta({"disc", "info", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  doc = json::parse(r.out);
  EXPECT_EQ(doc["capacity"]["blocks"], 3000);
  EXPECT_EQ(doc["used"]["blocks"].get<int>() + doc["free"]["blocks"].get<int>() <= 3000, true) << r.out;
  EXPECT_NEAR(doc["capacity"]["mb"].get<double>(), 3000 * 2048 / 1048576.0, 1e-9);
  EXPECT_NEAR(doc["capacity"]["minutes"].get<double>(), 3000 / 75.0 / 60.0, 1e-9);
  r = Arvesta({"disc", "info"});
  EXPECT_NE(r.out.find("capacity 5.9 MB, 0:40 min; used "), std::string::npos) << r.out;
  r = Arvesta({"version", "--json"});
  EXPECT_EQ(json::parse(r.out)["version"], "2.0.29");
  r = Arvesta({"report", "list", "--json"});
  doc = json::parse(r.out);
  EXPECT_EQ(doc["reports"][0]["name"], "Weekly.txt") << r.out;

  // One file changed, one gone: the compare names both and says how.
  env.WriteFile("src/sub/note.txt", "a notE\n");
  fs::remove(env.Path("src/sub/gone.txt"));
  r = Arvesta({"compare", source, "--auto-insert", "--json"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  doc = json::parse(r.out);
  EXPECT_EQ(doc["outcome"], "failed");
  EXPECT_EQ(doc["exit_status"], 2);
  EXPECT_EQ(doc["discs"], json::array({"0001", "0002"}));
  std::map<std::string, std::string> reasons;
  for (const auto& e : doc["entries"]) reasons[e["path"]] = e["reason"];
  std::string note, gone;
  ASSERT_TRUE(platform::HostToSystemPath(env.Path("src/sub/note.txt"), note));
  ASSERT_TRUE(platform::HostToSystemPath(env.Path("src/sub/gone.txt"), gone));
  EXPECT_EQ(reasons[note], "contents") << r.out;
  EXPECT_EQ(reasons[gone], "missing") << r.out;
  EXPECT_NE(r.err.find("differs: " + note + " (the contents differ at offset 5)"), std::string::npos) << r.err;

  // A dry run under the replace rule writes nothing; host paths select.
  const std::string out = env.MakeFolder("out");
  r = Arvesta({"restore", source, env.Path("src/sub"), "--replace", "newer", "--dry-run", "--json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  doc = json::parse(r.out);
  ASSERT_EQ(doc["files"].size(), 2u) << r.out;
  std::map<std::string, std::string> actions;
  for (const auto& f : doc["files"]) actions[f["path"]] = f["action"];
  EXPECT_EQ(actions[note], "keep") << r.out;
  EXPECT_EQ(actions[gone], "restore") << r.out;
  EXPECT_FALSE(fs::exists(env.Path("src/sub/gone.txt")));
  EXPECT_EQ(ReadText(env.Path("src/sub/note.txt")), "a notE\n");
  r = Arvesta({"restore", source, env.Path("src/sub/gone.txt"), "--to", out, "--dry-run"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("restore  " + gone + " -> " + out + env.Path("src/sub/gone.txt")), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_empty(out));
  // The same selection restored for real, by its host path.
  r = Arvesta({"restore", source, env.Path("src/sub/gone.txt"), "--to", out, "--auto-insert", "--json"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(json::parse(r.out)["files_done"], 1);
  EXPECT_EQ(ReadText(out + env.Path("src/sub/gone.txt")), "soon gone\n");

  // A data disc's files.
  ASSERT_EQ(Arvesta({"disc", "new", "--insert"}).status, 0);
  ASSERT_EQ(Arvesta({"disc", "write", "R", env.Path("src/sub")}).status, 0);
  r = Arvesta({"disc", "ls", "R:", "-r", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  doc = json::parse(r.out);
  std::map<std::string, json> entries;
  for (const auto& e : doc["entries"]) entries[e["path"]] = e;
  EXPECT_EQ(entries["sub"]["type"], "folder") << r.out;
  EXPECT_EQ(entries["sub\\note.txt"]["size"], 7) << r.out;
}

}  // namespace
