// End-to-end tests of `arvesta drives`, `drive info`, `eject` and `erase`
// against emulated recorders named in temporary settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "pelk32/drive_list.h"
#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/settings.h"
#include "platform/test_support.h"
#include "vrec/disc.h"
#include "vrec/recorder.h"

namespace {

using Result = arvesta_test::Outcome;
using arvesta_test::Quote;

// Runs the arvesta program against two emulated recorders and checks its exit status, its text or
// JSON output and, after an eject, the recorder's tray state. SetUp saves the settings and loads
// one blank disc per recorder, so each test starts with a CD-RW in E: and a CD-R in F:. The tests
// then call Arvesta(), which reads the saved settings and disc files. Tests that need recorded
// data first call WriteSession(), which drives the recorder from this process.
class DrivesCliTest : public ::testing::Test {
 protected:
  // E: gets a vendor and product that the drive table knows, F: a model that is reported as
  // generic, so both kinds are covered. Save() must come before the first Arvesta() call, since
  // settings held only in memory do not reach the program.
  void SetUp() override {
    platform::CSettings& s = platform::CSettings::Instance();
    s.Set("Recorders", "Names", "VREC0, VREC1");
    s.Set("Recorder VREC0", "Vendor", "RICOH");
    s.Set("Recorder VREC0", "Product", "CD-R/RW MP7080A");
    s.Set("Recorder VREC1", "Model", "modern");
    s.Set("Drives", "E", "recorder:VREC0");
    s.Set("Drives", "F", "recorder:VREC1");
    ASSERT_TRUE(s.Save());
    PutBlankDisc("VREC0", vrec::MediaKind::kCdRw);
    PutBlankDisc("VREC1", vrec::MediaKind::kCdR);
  }
  void TearDown() override { platform::ResetTransport(); }

  // The folder that holds a recorder's discs and tray state. PutBlankDisc and the eject test both
  // go through here, so they look at the same recorder. ProgramDirectory() has to end in a slash,
  // as none is added.
  std::string Changer(const std::string& name) {
    return platform::CSettings::Instance().ProgramDirectory() + "Recorders/" + name;
  }

  void PutBlankDisc(const std::string& recorder, vrec::MediaKind kind) {
    const std::string changer = Changer(recorder);
    // MakeFolder takes a path relative to the test root, so the root and its slash are cut off:
    // with root "/tmp/x", "/tmp/x/Recorders/VREC0" becomes "Recorders/VREC0". This holds only
    // while the program directory lies below the root.
    env.MakeFolder(changer.substr(env.Root().string().size() + 1));
    std::string error;
    ASSERT_TRUE(vrec::CDisc::Create(changer + "/disc1.vdisc", kind, 30000, error)) << error;
    // The tray names the disc relative to the changer folder, while Create above needs the full
    // path.
    ASSERT_TRUE(vrec::WriteTray(changer, {"disc1.vdisc", false}));
  }

  Result Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }

  // Checks the text with an outside JSON parser.
  bool IsJson(const std::string& text) {
    // The text goes through a file, so quotes and line breaks in it never meet the shell; only the
    // file name needs quoting.
    const std::string file = env.WriteFile("out.json", text);
    const std::string cmd = "/usr/bin/python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " + Quote(file);
    // Python exits with a nonzero status when json.load throws, so zero means the text parsed.
    return std::system(cmd.c_str()) == 0;
  }

  // Writes one closed track-at-once session on the disc in E: through this
  // process's own transport, as a backup would.
  void WriteSession() {
    // Starts from a fresh transport, so that the drive list is built from the settings and discs
    // as they are now.
    platform::ResetTransport();
    pelk32::CDriveList writers;
    ASSERT_EQ(pelk32::BuildCDWriterList(writers, true), 0u);
    pelk32::CDrive* e = pelk32::FindDriveByLetter(writers, 'E');
    ASSERT_NE(e, nullptr);
    pelk32::SessionSettings session;
    session.writeMethod = 0;
    session.writeSpeed = 4;
    ASSERT_EQ(e->SessionOpen(session), 0u);
    pelk32::TrackSettings track;
    track.audioPause = 150;
    ASSERT_EQ(e->TrackOpen(0, track), 0u);
    // The buffer holds exactly the 64 blocks of 2048 bytes (131,072 bytes) that TrackWrite is told
    // to take; change both together.
    std::vector<uint8_t> data(64 * 2048, 0xA5);
    ASSERT_EQ(e->TrackWrite(1, data.data(), 64, 2048), 0u);
    ASSERT_EQ(e->TrackClose(1), 0u);
    ASSERT_EQ(e->SessionClose(), 0u);
    // The drives go before the transport they were built on is reset.
    writers.clear();
    platform::ResetTransport();
  }

  platform::CTestEnvironment env;
};

TEST_F(DrivesCliTest, DrivesJsonListsTableAndGenericRecorders) {
  Result r = Arvesta({"drives", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(IsJson(r.out)) << r.out;
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  std::map<std::string, nlohmann::json> by;
  // Drives without a letter have a null here, and converting null to a string key would throw.
  for (const auto& d : doc["drives"])
    if (d["letter"].is_string()) by[d["letter"]] = d;
  ASSERT_EQ(by.count("E"), 1u) << r.out;
  // The whole object is compared, so a field added to or dropped from the JSON output fails this
  // test until the table is updated. Key order does not matter.
  const nlohmann::json want = {{"letter", "E"},       {"name", "RICOH CD-R/RW MP7080A"},
                               {"vendor", "RICOH"},   {"product", "CD-R/RW MP7080A"},
                               {"firmware", "1.50"},  {"address", "0:0:0"},
                               {"drive_type", 1},     {"base_model", 1050},
                               {"recorder", true},    {"generic", false},
                               {"data_format", 1},    {"packet_size", 240},
                               {"cdr_speeds", {1, 2, 4, 6, 8}}, {"cdrw_speeds", {2, 4}},
                               {"rewriter", true}};
  EXPECT_EQ(by["E"], want) << r.out;
  ASSERT_EQ(by.count("F"), 1u) << r.out;
  EXPECT_EQ(by["F"]["name"], "ARVESTA VIRTUAL DVD-RW");
  EXPECT_EQ(by["F"]["base_model"], 2000);
  EXPECT_EQ(by["F"]["recorder"], true);
  EXPECT_EQ(by["F"]["generic"], true);
  EXPECT_EQ(by["F"]["data_format"], 1);
  EXPECT_EQ(by["F"]["packet_size"], 240)
      << r.out;

  r = Arvesta({"drives"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("E:  RICOH CD-R/RW MP7080A (firmware 1.50)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("backup: Data Format 1, packets of 240 blocks"), std::string::npos) << r.out;
}

TEST_F(DrivesCliTest, EraseEmptiesAWrittenCdRw) {
  // SetUp's disc is blank, so without this session the "empty" status after the erase would prove
  // nothing.
  WriteSession();
  Result r = Arvesta({"drive", "info", "E", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(IsJson(r.out)) << r.out;
  nlohmann::json doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["disc"]["status"], "incomplete") << r.out;
  EXPECT_EQ(doc["disc"]["erasable"], true) << r.out;
  EXPECT_EQ(doc["disc"]["sessions"], 1) << r.out;

  r = Arvesta({"erase", "E"});
  EXPECT_EQ(r.status, 3) << "unattended, the question takes its default No";
  // Reads the disc again: the declined erase must have left the session in place.
  r = Arvesta({"drive", "info", "E", "--json"});
  EXPECT_EQ(nlohmann::json::parse(r.out)["disc"]["status"], "incomplete") << r.out;

  // The lower-case letter with a colon must find the same drive as "E".
  r = Arvesta({"--yes", "erase", "e:", "--quick", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(IsJson(r.out)) << r.out;
  doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["erased"], true) << r.out;
  EXPECT_EQ(doc["erase"], "quick") << r.out;

  r = Arvesta({"drive", "info", "E", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["disc"]["status"], "empty") << r.out;
  EXPECT_EQ(doc["disc"]["erasable"], true) << r.out;
  EXPECT_EQ(doc["disc"]["sessions"], 0) << r.out;

  r = Arvesta({"--yes", "erase", "E", "--full"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("E: disc erased (full)"), std::string::npos) << r.out;
}

// Every case passes --yes, so a refusal cannot come from the unanswered question, which exits with
// 3. Status 2 is for a drive or disc that cannot be erased, 64 for a malformed command line.
TEST_F(DrivesCliTest, EraseRefusals) {
  const struct {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{"--yes", "erase", "F"}, 2, "is not a CD-RW and cannot be erased"},
      {{"--yes", "erase", "Q"}, 2, "no recorder has the letter Q:"},
      {{"--yes", "erase", "EE"}, 64, "\"EE\" is not a drive letter"},
      {{"--yes", "erase", "E", "--full", "--quick"}, 64, "excludes"},
  };
  for (const auto& c : cases) {
    const Result r = Arvesta(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(DrivesCliTest, EjectOpensTheTrayAndInfoThenShowsNoDisc) {
  Result r = Arvesta({"eject", "E"});
  ASSERT_EQ(r.status, 0) << r.err;
  vrec::TrayState tray;
  // Reads the tray state directly instead of trusting the program's own report.
  ASSERT_TRUE(vrec::ReadTray(Changer("VREC0"), tray));
  EXPECT_TRUE(tray.open);
  r = Arvesta({"drive", "info", "E", "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(IsJson(r.out)) << r.out;
  // An open tray is no error for drive info: it exits with 0 and gives a null disc.
  EXPECT_TRUE(nlohmann::json::parse(r.out)["disc"].is_null()) << r.out;
  r = Arvesta({"drive", "info", "F"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("disc: empty, not erasable (CD-R)"), std::string::npos) << r.out;
}


// Out of the box the first emulated recorder is R: without a [Drives] key;
// a key that names R: otherwise wins, and a key that names the recorder
// gives it that letter instead.
TEST_F(DrivesCliTest, FirstRecorderIsRUnlessTheMapSaysOtherwise) {
  const struct {
    std::vector<std::pair<std::string, std::string>> keys;
    // Kept as JSON so that nullptr can stand for a recorder listed without a letter.
    nlohmann::json vrec0Letter;
  } cases[] = {
      {{{"E", "/"}}, "R"},
      {{{"E", "/"}, {"R", "/"}}, nullptr},
      {{}, "E"},
  };
  for (const auto& c : cases) {
    platform::CSettings& s = platform::CSettings::Instance();
    s.Reload();
    // Undoes the previous case, whose keys were saved: the second leaves both E and R set to "/",
    // which would spoil the third.
    s.Remove("Drives", "R");
    s.Set("Drives", "E", "recorder:VREC0");
    // Applied last, so a case's "E" replaces the recorder mapping set just above. The first case
    // thus frees the recorder to become R:, the second blocks R: too, and the third leaves it at
    // E:.
    for (const auto& [key, value] : c.keys) s.Set("Drives", key, value);
    ASSERT_TRUE(s.Save());
    const Result r = Arvesta({"drives", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    // Differs from null, so a recorder absent from the list cannot pass for one without a letter
    // in the second case.
    nlohmann::json letter = "missing";
    for (const auto& d : doc["drives"])
      if (d["name"] == "RICOH CD-R/RW MP7080A") letter = d["letter"];
    EXPECT_EQ(letter, c.vrec0Letter) << r.out;
    if (c.vrec0Letter == "R") {
      const Result text = Arvesta({"drives"});
      EXPECT_NE(text.out.find("R:  RICOH CD-R/RW MP7080A"), std::string::npos) << text.out;
    }
  }
}

}  // namespace
