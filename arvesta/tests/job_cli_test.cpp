// End-to-end tests of `arvesta job ...`, `arvesta scan` and `tavo32 -s`: the
// built programs run on a temporary tree with temporary settings.
#include <nlohmann/json.hpp>

#include "cli_runner.h"
#include "platform/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

using Result = arvesta_test::Outcome;
using arvesta_test::Quote;

// Runs the built programs on a temporary tree and checks exit status, stdout and stderr. Each test
// creates a job file with `job new`, edits it through further runs and then reads it back with
// `job show` or `scan`, so the job file on disk is what carries state from one run to the next.
// Run and Arvesta start the programs, and Sys gives the path form in which they print. Statuses
// recur across the tests: 0 for success, 1 for a scan that skipped something, 2 for a refused
// overwrite, 64 for wrong usage and 65 for an unusable input.
class CliTest : public ::testing::Test {
 protected:
  Result Run(const std::string& program, const std::vector<std::string>& args) {
    return arvesta_test::RunProgram(program, args, env.Path("stderr.txt"));
  }
  Result Arvesta(const std::vector<std::string>& args) { return Run("arvesta", args); }
  // The system path of a path under the test's root (C: is /).
  std::string Sys(const std::string& relative) const {
    // For example, /tmp/t/tree becomes C:\tmp\t\tree.
    std::string s = "C:" + env.Path(relative);
    for (char& c : s)
      if (c == '/') c = '\\';
    return s;
  }

  platform::CTestEnvironment env;
};

TEST_F(CliTest, NewSelectShowScanEndToEnd) {
  env.WriteFile("tree/a.txt", "alpha");
  env.WriteFile("tree/.profile", "dot");
  env.WriteFile("tree/sub/b.txt", "bravo!");
  env.WriteFile("tree/sub/junk.TMP", "junk");
  env.WriteFile("tree/skip/c.txt", "charlie");
  env.WriteFile("other/notes.txt", "notes");
  const std::string job = env.Path("Sample.BJF");

  Result r = Arvesta({"job", "new", job});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Arvesta({"job", "select", job, env.Path("tree"), env.Path("other/notes.txt")});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Arvesta({"job", "deselect", job, env.Path("tree/skip")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Given without a dot and in lower case; the job is expected to store it as .TMP.
  r = Arvesta({"job", "exclude", job, "tmp"});
  ASSERT_EQ(r.status, 0) << r.err;
  // One command takes several pairs of option and value.
  r = Arvesta({"job", "set", job, "backup-type", "differential", "media-name", "Weekly disc", "verify", "off"});
  ASSERT_EQ(r.status, 0) << r.err;

  r = Arvesta({"job", "show", "--json", job});
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json doc = nlohmann::json::parse(r.out);
  const nlohmann::json& options = doc["options"];
  EXPECT_EQ(options["backup-type"], "differential") << r.out;
  EXPECT_EQ(options["media-name"], "Weekly disc");
  EXPECT_EQ(options["verify"], "off");
  // This option and the next were never set, so they show what a new job starts with.
  EXPECT_EQ(options["compression"], "normal");
  EXPECT_EQ(options["media-policy"], "append");
  EXPECT_EQ(options["last-backup-name"], "Sample.BJF");
  EXPECT_EQ(doc["values"]["m_nCompression"], 3);
  // .SWP was not added here: a new job already excludes it.
  EXPECT_EQ(doc["excluded_types"], nlohmann::json::array({".SWP", ".TMP"}));
  ASSERT_EQ(doc["selected"].size(), 2u) << r.out;
  EXPECT_EQ(doc["selected"][0]["path"], Sys("tree"));
  EXPECT_EQ(doc["selected"][0]["host_path"], env.Path("tree"));
  ASSERT_EQ(doc["deselected"].size(), 1u) << r.out;
  EXPECT_EQ(doc["deselected"][0]["path"], Sys("tree/skip"));

  // Differential: the new files all have their archive bit.
  r = Arvesta({"scan", job});
  ASSERT_EQ(r.status, 0) << r.err;
  // Files carry their own number and then a directory number. notes.txt was selected by itself, so
  // its folder is not listed and its row shows 2, the last directory listed. The sizes add up: 3 +
  // 5 + 6 + 5 = 19.
  const std::string expected =
      "Directories:\n"
      "       1  ---D-  " + Sys("tree") + "\n"
      "       2  ---D-  " + Sys("tree/sub") + "\n"
      "Files:\n"
      "       1       1  -H--A  " + Sys("tree/.profile") + "  3 bytes\n"
      "       2       1  ----A  " + Sys("tree/a.txt") + "  5 bytes\n"
      "       3       2  ----A  " + Sys("tree/sub/b.txt") + "  6 bytes\n"
      "       4       2  ----A  " + Sys("other/notes.txt") + "  5 bytes\n"
      "Totals: 2 directories, 4 files, 19 bytes\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");  // no progress drawn when stderr is not a terminal

  r = Arvesta({"scan", "--json", job});
  ASSERT_EQ(r.status, 0) << r.err;
  doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["totals"], (nlohmann::json{{"directories", 2}, {"files", 4}, {"bytes", 19}})) << r.out;
  ASSERT_EQ(doc["files"].size(), 4u) << r.out;
  // Index 2 is the third file, b.txt, with the same numbers as in the text listing.
  EXPECT_EQ(doc["files"][2]["number"], 3);
  EXPECT_EQ(doc["files"][2]["directory"], 2);
  EXPECT_EQ(doc["files"][2]["path"], Sys("tree/sub/b.txt"));
  EXPECT_EQ(doc["files"][2]["short_name"], "B.TXT");
  EXPECT_EQ(doc["files"][2]["size"], 6);

  // The main program opens the job for a scheduled run, named by a host path
  // or in the system's form ("/S" in upper case is the same switch); what the
  // run then does is the backup run's concern.
  for (const auto& args : std::vector<std::vector<std::string>>{{job, "-s"}, {"/S", Sys("Sample.BJF")}}) {
    r = Run("tavo32", args);
    // Only a failure to open the job is ruled out; other statuses are accepted.
    EXPECT_NE(r.status, 65) << r.err;
    EXPECT_EQ(r.err.find("Cannot open the job file"), std::string::npos) << r.err;
  }
}

TEST_F(CliTest, BrokenJobFilesAreRefused) {
  const std::string job = env.Path("Sample.BJF");
  ASSERT_EQ(Arvesta({"job", "new", job}).status, 0);
  std::string bytes;
  {
    // Read as binary, so that the damaged copies below differ from a valid job only where
    // intended.
    std::ifstream f(job, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    bytes = ss.str();
  }
  // The first is half a job and the second plain text. The third loses its last 7 bytes and gets 6
  // others, so only its end is damaged. The explicit length fixes how many bytes are appended.
  const std::vector<std::pair<std::string, std::string>> broken = {
      {"cut.BJF", bytes.substr(0, bytes.size() / 2)},
      {"text.BJF", "[Settings]\nthis is no job\n"},
      {"count.BJF", bytes.substr(0, bytes.size() - 7) + std::string("\xFF\xFF\xFF\xFF\xFF\x7F", 6)},
  };
  for (const auto& [name, content] : broken) {
    const std::string path = env.WriteFile(name, content);
    // Both commands that read a job must refuse it, and so must the main program, which has its
    // own message.
    for (const auto& args : std::vector<std::vector<std::string>>{{"job", "show", path}, {"scan", path}}) {
      Result r = Arvesta(args);
      EXPECT_EQ(r.status, 65) << name;
      EXPECT_NE(r.err.find("cannot be opened"), std::string::npos) << name << ": " << r.err;
    }
    Result r = Run("tavo32", {path, "-s"});
    EXPECT_EQ(r.status, 65) << name;
    EXPECT_NE(r.err.find("Cannot open the job file"), std::string::npos) << r.err;
  }
  // A missing job gives the same status as a damaged one.
  Result r = Arvesta({"job", "show", env.Path("missing.BJF")});
  EXPECT_EQ(r.status, 65);
}

TEST_F(CliTest, UsageErrorsAndRefusedPaths) {
  const std::string job = env.Path("J.BJF");
  ASSERT_EQ(Arvesta({"job", "new", job}).status, 0);
  EXPECT_EQ(Arvesta({"job", "new", job}).status, 2);  // exists already
  // --force permits replacing the job that the line above was refused for.
  EXPECT_EQ(Arvesta({"job", "new", "--force", job}).status, 0);
  // In turn: an option without its value, an unknown option, an unknown value and an unknown
  // command.
  EXPECT_EQ(Arvesta({"job", "set", job, "compression"}).status, 64);
  EXPECT_EQ(Arvesta({"job", "set", job, "colour", "blue"}).status, 64);
  EXPECT_EQ(Arvesta({"job", "set", job, "media-policy", "sometimes"}).status, 64);
  EXPECT_EQ(Arvesta({"frobnicate"}).status, 64);
  Result r = Arvesta({"job", "select", job, env.Path("nothing-here")});
  EXPECT_EQ(r.status, 65);
  EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
  // The name holds a single backslash, legal on the host. In the system's path form that character
  // separates folders, so the name could not be told from a path.
  env.WriteFile("back\\slash.txt", "x");
  r = Arvesta({"job", "select", job, env.Path("back\\slash.txt")});
  EXPECT_EQ(r.status, 65);
  EXPECT_NE(r.err.find("backslash"), std::string::npos) << r.err;
  // The file exists but was never selected, so there is nothing to deselect.
  r = Arvesta({"job", "deselect", job, env.Path("J.BJF")});
  EXPECT_EQ(r.status, 65);
  EXPECT_NE(r.err.find("is not selected"), std::string::npos) << r.err;
  r = Arvesta({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("65 an input file"), std::string::npos);
}

TEST_F(CliTest, ScanReportsSpecialFilesWithoutHanging) {
  env.WriteFile("tree/a.txt", "a");
  // Opening a FIFO for reading normally blocks until a writer appears, so a scan that opened it
  // like a regular file would hang.
  env.MakeFifo("tree/pipe");
  const std::string job = env.Path("J.BJF");
  ASSERT_EQ(Arvesta({"job", "new", job}).status, 0);
  ASSERT_EQ(Arvesta({"job", "select", job, env.Path("tree")}).status, 0);
  Result r = Arvesta({"scan", "--totals", job});
  // The scan still finishes and prints its totals; status 1 and the line on stderr tell of the
  // skipped pipe, which is not counted.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Totals: 1 directories, 1 files, 1 bytes\n");
  EXPECT_NE(r.err.find("skipped " + env.Path("tree/pipe") + ": a FIFO"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// The selection lists after each edit, as `job show --json` prints them.
TEST_F(CliTest, SelectionEditsKeepTheListsMinimal) {
  env.WriteFile("tree/skip/keep/k.txt", "k");
  env.WriteFile("tree/a.txt", "a");
  const std::string job = env.Path("J.BJF");
  ASSERT_EQ(Arvesta({"job", "new", job}).status, 0);
  // Returns the sizes of both lists as "selected/deselected", for example "2/1".
  auto lists = [&]() {
    const std::string out = Arvesta({"job", "show", "--json", job}).out;
    // Counts the "path" keys between the list's name and the next closing bracket. The quotes
    // belong to the search text: they keep "host_path" from being counted and "selected" from
    // matching inside "deselected".
    auto count = [&](const char* key) {
      const auto from = out.find(key);
      const auto to = out.find(']', from);
      int n = 0;
      for (auto p = out.find("\"path\"", from); p != std::string::npos && p < to; p = out.find("\"path\"", p + 1)) ++n;
      return n;
    };
    return std::to_string(count("\"selected\"")) + "/" + std::to_string(count("\"deselected\""));
  };
  struct Step {
    const char* command;
    const char* path;
    const char* lists;  // selected/deselected
  };
  // The steps build on one another in one job, so their order matters. Selecting keep inside the
  // deselected skip needs an entry of its own (2/1). Selecting skip then drops both its exception
  // and the entry for keep (1/0). Selecting a.txt adds nothing, as tree covers it. Deselecting
  // tree also removes the exception for a.txt, leaving 0/0.
  for (const Step& s : {Step{"select", "tree", "1/0"}, Step{"deselect", "tree/skip", "1/1"},
                        Step{"select", "tree/skip/keep", "2/1"}, Step{"select", "tree/skip", "1/0"},
                        Step{"select", "tree/a.txt", "1/0"}, Step{"deselect", "tree/a.txt", "1/1"},
                        Step{"deselect", "tree", "0/0"}}) {
    Result r = Arvesta({"job", s.command, job, env.Path(s.path)});
    ASSERT_EQ(r.status, 0) << s.command << " " << s.path << ": " << r.err;
    EXPECT_EQ(lists(), s.lists) << s.command << " " << s.path;
  }
}

}  // namespace
