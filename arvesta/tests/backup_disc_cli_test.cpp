// End-to-end tests of a backup disc read as a data disc: `arvesta disc ls`,
// `disc get` and `disc info` on the discs `arvesta backup` writes, for the
// recorder models of each data format and packet size. Outside tools (isoinfo,
// 7z) read the exported disc as the oracle.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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
using nlohmann::json;

namespace fs = std::filesystem;

struct RecorderCase {
  const char* name;
  const char* vendor;
  const char* product;
  const char* compression;
  bool linkMode;       // Data Format 2: the backup file on the disc is the catalog alone
  uint32_t packet;     // blocks per packet run
};

class BackupDiscCli : public ::testing::TestWithParam<RecorderCase> {
 protected:
  void SetUp() override {
    platform::CSettings& s = platform::CSettings::Instance();
    s.Reload();
    s.Set("Drives", "R", "recorder:VREC0");
    s.Set("Recorder VREC0", "Vendor", GetParam().vendor);
    s.Set("Recorder VREC0", "Product", GetParam().product);
    ASSERT_TRUE(s.Save());
    job = env.Path("Weekly.BJF");
    ASSERT_EQ(Arvesta({"disc", "new", "--name", "backup", "--insert"}).status, 0);
    ASSERT_EQ(Arvesta({"job", "new", job}).status, 0);
    ASSERT_EQ(Arvesta({"job", "select", job, env.MakeFolder("src")}).status, 0);
    ASSERT_EQ(Arvesta({"job", "set", job, "compression", GetParam().compression, "verify", "no"}).status, 0);
  }
  void TearDown() override { platform::ResetTransport(); }

  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }
  // Backs up the job; the backup file's name.
  std::string Backup() {
    const Outcome r = Arvesta({"--yes", "backup", job});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::size_t at = r.out.find("Backup file: ");
    if (at == std::string::npos) return {};
    return r.out.substr(at + 13, r.out.find(' ', at + 13) - at - 13);
  }
  // The files of an exported disc as 7z extracts them (link blocks included).
  std::string Extract(const std::string& image) {
    const std::string dir = env.MakeFolder("7z");
    const Outcome r = arvesta_test::RunShell("7z x -y -o" + Quote(dir) + " " + Quote(image), env.Path("7z.txt"));
    EXPECT_EQ(r.status, 0) << r.out;
    return dir;
  }

  platform::CTestEnvironment env;
  std::string job;
};

// The last session's .NBF and .NLX are listed with their sizes and copied out
// whole: the copy equals what outside tools read where they can (the first
// packet run of each file, which no link block interrupts), the companion
// equals 7z's copy, and in Data Format 1 the copied set restores every file.
TEST_P(BackupDiscCli, LsAndGetReadTheSetAndItsCompanion) {
  env.WriteFile("src/big.bin", Pattern(700'000, 1));
  env.WriteFile("src/sub/note.txt", "a note\n");
  env.WriteFile("src/empty.txt", "");
  const std::string name = Backup();
  ASSERT_FALSE(name.empty());
  const std::string companion = name.substr(0, name.size() - 4) + ".NLX";

  Outcome r = Arvesta({"disc", "ls", "R", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, json> listed;
  const json doc = json::parse(r.out);
  for (const auto& e : doc["entries"]) listed[e["path"]] = e;
  ASSERT_EQ(listed.size(), 2u) << r.out;
  ASSERT_TRUE(listed.count(name) && listed.count(companion)) << r.out;

  const std::string out = env.MakeFolder("out");
  r = Arvesta({"disc", "get", "R:\\", out});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string set = ReadText(out + "/" + name), meta = ReadText(out + "/" + companion);
  EXPECT_EQ(listed[name]["size"], set.size());
  EXPECT_EQ(listed[companion]["size"], meta.size());

  const std::string image = env.Path("disc.iso");
  ASSERT_EQ(Arvesta({"disc", "export", image}).status, 0);
  // isoinfo's sizes (its Joliet listing names the files in full).
  const Outcome iso = arvesta_test::RunShell("isoinfo -J -l -i " + Quote(image), env.Path("isoinfo.txt"));
  ASSERT_EQ(iso.status, 0);
  for (const std::string& f : {name, companion}) {
    const std::size_t at = iso.out.find(" " + f);
    ASSERT_NE(at, std::string::npos) << iso.out;
    const std::string line = iso.out.substr(iso.out.rfind('\n', at) + 1, at - iso.out.rfind('\n', at));
    EXPECT_NE(line.find(" " + std::to_string(listed[f]["size"].get<uint64_t>()) + " "), std::string::npos) << line;
  }
  const std::string dir = Extract(image);
  EXPECT_EQ(ReadText(dir + "/" + companion), meta);
  const std::string outside = ReadText(dir + "/" + name);
  ASSERT_EQ(outside.size(), set.size());
  const std::size_t run = std::min<std::size_t>(set.size(), std::size_t{GetParam().packet} * 2048);
  EXPECT_EQ(outside.compare(0, run, set, 0, run), 0);

  if (GetParam().linkMode) {
    // The catalog alone: browsing the copy lists the set's files.
    r = Arvesta({"browse", out + "/" + name});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("note.txt"), std::string::npos) << r.out;
  } else {
    const std::string back = env.MakeFolder("back");
    r = Arvesta({"restore", out + "/" + name, "--to", back});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadText(back + env.Path("src/big.bin")), Pattern(700'000, 1));
    EXPECT_EQ(ReadText(back + env.Path("src/sub/note.txt")), "a note\n");
    EXPECT_TRUE(fs::exists(back + env.Path("src/empty.txt")));
  }
}

// disc info names per session its files (all the tree lists, and those
// written in it) and the backup set it holds; a data session added after it
// lists the set's files too but holds no set.
TEST_P(BackupDiscCli, InfoNamesEachSessionsFilesAndItsSet) {
  env.WriteFile("src/big.bin", Pattern(300'000, 2));
  env.WriteFile("src/sub/note.txt", "a note\n");
  const std::string name = Backup();
  ASSERT_FALSE(name.empty());
  env.WriteFile("extra/added.txt", "added later\n");
  Outcome r = Arvesta({"disc", "write", "R", env.Path("extra/added.txt")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  r = Arvesta({"disc", "ls", "R", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json listing = json::parse(r.out);
  uint64_t setBytes = 0, allBytes = 0;
  for (const auto& e : listing["entries"]) {
    allBytes += e["size"].get<uint64_t>();
    if (e["path"] != "added.txt") setBytes += e["size"].get<uint64_t>();
  }

  r = Arvesta({"disc", "info", "backup", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const json doc = json::parse(r.out);
  const json& sessions = doc["sessions"];
  ASSERT_EQ(sessions.size(), 3u) << r.out;
  const json& first = sessions[0];
  EXPECT_TRUE(first["readable"].get<bool>()) << r.out;
  EXPECT_EQ(first["files"], 2);
  EXPECT_EQ(first["bytes"], setBytes);
  EXPECT_EQ(first["new_files"], 2);
  ASSERT_EQ(first["backup_sets"].size(), 1u) << r.out;
  const json& set = first["backup_sets"][0];
  EXPECT_EQ(set["backup_file"], name);
  EXPECT_EQ(set["disc"], 1);
  EXPECT_EQ(set["last_disc"], true);
  EXPECT_EQ(set["data_format"], GetParam().linkMode ? 2 : 1);
  EXPECT_EQ(set["files"], 2);
  const json& second = sessions[1];
  EXPECT_EQ(second["files"], 3);
  EXPECT_EQ(second["bytes"], allBytes);
  EXPECT_EQ(second["new_files"], 1);
  EXPECT_EQ(second["new_bytes"], 12);
  EXPECT_TRUE(second["backup_sets"].empty());
  EXPECT_EQ(sessions[2]["readable"], false);
  EXPECT_EQ(sessions[2]["problem"], "blank");

  r = Arvesta({"disc", "info", "backup"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("session 1: tracks "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(" + name + "), disc 1 (the last)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(1 file(s), 12 bytes written in it); no backup set"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("session 3: open; blank"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Models, BackupDiscCli,
    ::testing::Values(RecorderCase{"DataFormat1", "RICOH", "CD-R/RW MP7080A", "none", false, 240},
                      RecorderCase{"DataFormat1Packets120", "ATAPI", "CD-R/RW CRW6206A", "normal", false, 120},
                      RecorderCase{"DataFormat2", "HP", "CD-Writer+ 9100", "maximal", true, 240}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A set over two discs: each disc's session names its disc of the set, the
// second as the last.
TEST(BackupDiscInfoCli, EachDiscOfASpannedSetNamesItsNumber) {
  platform::CTestEnvironment env;
  std::string programDir, job;
  ASSERT_NO_FATAL_FAILURE(arvesta_test::PrepareRecorderAndJob(env, "none", programDir, job));
  const std::string err = env.Path("stderr.txt");
  env.WriteFile("src/big.bin", Pattern(2'600'000, 3));
  const Outcome b = arvesta_test::RunProgram("arvesta", {"--yes", "backup", job}, err);
  ASSERT_EQ(b.status, 0) << b.out << b.err;
  ASSERT_NE(b.out.find("on 2 disc(s)"), std::string::npos) << b.out;
  for (int disc = 1; disc <= 2; ++disc) {
    SCOPED_TRACE(disc);
    const std::string name = "disc-000" + std::to_string(disc);
    const Outcome r = arvesta_test::RunProgram("arvesta", {"disc", "info", name, "--json"}, err);
    ASSERT_EQ(r.status, 0) << r.err;
    const json doc = json::parse(r.out);
    ASSERT_FALSE(doc["sessions"].empty()) << r.out;
    const json& sets = doc["sessions"][0]["backup_sets"];
    ASSERT_EQ(sets.size(), 1u) << r.out;
    EXPECT_EQ(sets[0]["disc"], disc);
    EXPECT_EQ(sets[0]["last_disc"], disc == 2);
  }
  platform::ResetTransport();
}

}  // namespace
