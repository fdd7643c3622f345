// The one reading of [Drives] values, and the text helpers behind it and
// the settings.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/aspi.h"
#include "platform/drive_map.h"
#include "platform/emulated_changer.h"
#include "platform/emulated_recorder_setup.h"
#include "platform/settings.h"
#include "platform/test_support.h"
#include "platform/text.h"

namespace platform {
namespace {

// One value of the section and what it must read as. The address fields count only for kScsi and
// folderOrName only for kFolder and kRecorder; other rows fill them with blanks and zeros that are
// not compared.
struct ValueCase {
  const char* value;
  DriveMapValue::Kind kind;
  const char* folderOrName;  // kFolder: the folder; kRecorder: the name
  bool hasAddress;
  uint8_t ha, target, lun;
};

class DriveMapValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(DriveMapValueTest, ReadsTheKindAndItsParts) {
  const ValueCase& c = GetParam();
  const DriveMapValue v = ParseDriveMapValue(c.value);
  EXPECT_EQ(v.kind, c.kind) << c.value;
  if (c.kind == DriveMapValue::kFolder) EXPECT_EQ(v.folder, c.folderOrName);
  if (c.kind == DriveMapValue::kRecorder) EXPECT_EQ(v.recorder, c.folderOrName);
  if (c.kind == DriveMapValue::kScsi) {
    // A value can be of kind kScsi and still have no address, when the numbers after the prefix
    // can't be read. The three numbers are then not looked at.
    EXPECT_EQ(v.hasAddress, c.hasAddress) << c.value;
    if (c.hasAddress) {
      EXPECT_EQ(v.hostAdapter, c.ha);
      EXPECT_EQ(v.target, c.target);
      EXPECT_EQ(v.lun, c.lun);
    }
  }
  // The kind alone decides, so "scsi:1:0" counts as a CD drive although it has no usable address.
  EXPECT_EQ(v.IsCdDrive(), c.kind == DriveMapValue::kRecorder || c.kind == DriveMapValue::kScsi);
}

// The limits of the syntax: 255 is the largest adapter number that fits a byte, and 256 must lose
// the address instead of wrapping to 0. Too few numbers or trailing text also cost the address,
// while a prefix with nothing after it makes the value kOther, as does a folder that doesn't start
// with a slash.
INSTANTIATE_TEST_SUITE_P(
    Values, DriveMapValueTest,
    ::testing::Values(ValueCase{"/mnt/data", DriveMapValue::kFolder, "/mnt/data", false, 0, 0, 0},
                      ValueCase{"  /  ", DriveMapValue::kFolder, "/", false, 0, 0, 0},
                      ValueCase{"recorder:VREC0", DriveMapValue::kRecorder, "VREC0", false, 0, 0, 0},
                      ValueCase{" Recorder:  VREC1 \t", DriveMapValue::kRecorder, "VREC1", false, 0, 0, 0},
                      ValueCase{"recorder:", DriveMapValue::kOther, "", false, 0, 0, 0},
                      ValueCase{"scsi:1:0:0", DriveMapValue::kScsi, "", true, 1, 0, 0},
                      ValueCase{"SCSI:255:7:3", DriveMapValue::kScsi, "", true, 255, 7, 3},
                      ValueCase{"scsi:256:0:0", DriveMapValue::kScsi, "", false, 0, 0, 0},
                      ValueCase{"scsi:1:0", DriveMapValue::kScsi, "", false, 0, 0, 0},
                      ValueCase{"scsi:1:0:0x", DriveMapValue::kScsi, "", false, 0, 0, 0},
                      ValueCase{"scsi:", DriveMapValue::kOther, "", false, 0, 0, 0},
                      ValueCase{"data", DriveMapValue::kOther, "", false, 0, 0, 0},
                      ValueCase{"", DriveMapValue::kOther, "", false, 0, 0, 0}));

TEST(DriveMapEntries, KeysNameLettersInEitherFormAndTheFirstKeyWins) {
  CTestEnvironment env;
  CSettings& s = CSettings::Instance();
  s.Set("Drives", "r:", "recorder:VREC0");
  // Same letter as "r:" above but set later, so it must have no effect; the order of these two
  // calls is what the test rests on.
  s.Set("Drives", "R", "/ignored");
  s.Set("Drives", "RX", "/not-a-letter");
  s.Set("Drives", "D", "/data");
  char letter = 0;
  EXPECT_TRUE(DriveMapKeyLetter("r:", letter));
  EXPECT_EQ(letter, 'R');
  EXPECT_FALSE(DriveMapKeyLetter("RX", letter));
  EXPECT_FALSE(DriveMapKeyLetter("1", letter));
  EXPECT_EQ(DriveMapValueOf('r').kind, DriveMapValue::kRecorder);
  EXPECT_EQ(DriveMapValueOf('D').folder, "/data");
  // A letter without an entry reads as kOther, with no separate error to check for.
  EXPECT_EQ(DriveMapValueOf('Q').kind, DriveMapValue::kOther);
  bool sawRx = false;
  // Looks for the value and not the letter: had the key "RX" been accepted, its entry could have
  // turned up under R.
  for (const auto& e : GetDriveMapEntries()) sawRx = sawRx || e.value.folder == "/not-a-letter";
  EXPECT_FALSE(sawRx);
}

// The map is kept between conversions: every change of the settings (a set,
// a removal, a reload of the file) is seen by the next conversion.
TEST(DriveMapEntries, EveryChangeOfTheSettingsIsSeenByTheNextConversion) {
  CTestEnvironment env;
  CSettings& s = CSettings::Instance();
  std::string host;
  s.Set("Drives", "D", "/first");
  ASSERT_TRUE(SystemToHostPath("D:\\a", host));
  EXPECT_EQ(host, "/first/a");
  s.Set("Drives", "D", "/second/");
  ASSERT_TRUE(SystemToHostPath("D:\\a", host));
  EXPECT_EQ(host, "/second/a");
  EXPECT_EQ(DriveMapValueOf('D').folder, "/second/");
  s.Remove("Drives", "D");
  EXPECT_FALSE(SystemToHostPath("D:\\a", host));
  EXPECT_EQ(DriveMapValueOf('D').kind, DriveMapValue::kOther);
  s.Set("Drives", "D", "/third");
  ASSERT_TRUE(SystemToHostPath("D:\\a", host));
  s.Reload();  // the file never held D:
  EXPECT_FALSE(SystemToHostPath("D:\\a", host));
}

// Follows the whole chain from letter to value to recorder name to changer folder. The name is
// matched without regard to case and after dropping the blank behind the colon: " vrec7" finds
// VREC7.
TEST(DriveMapEntries, ALetterNamesTheChangerOfItsRecorder) {
  CTestEnvironment env;
  EmulatedRecorder r;
  r.name = "VREC7";
  r.options.changer = env.MakeFolder("changer7");
  // Replaces the list of recorders for the process, so it has to be undone with nullopt at the end
  // of the test.
  OverrideEmulatedRecorders(std::vector<EmulatedRecorder>{r});
  CSettings& s = CSettings::Instance();
  s.Set("Drives", "R", "recorder: vrec7");
  s.Set("Drives", "S", "recorder:NOSUCH");
  s.Set("Drives", "D", "/data");
  std::string changer;
  EXPECT_TRUE(ChangerOfDriveLetter('r', changer));
  EXPECT_EQ(changer, r.options.changer);
  // S is a well-formed recorder value whose name no recorder has, and D is a plain folder; both
  // give false.
  EXPECT_FALSE(ChangerOfDriveLetter('S', changer));
  EXPECT_FALSE(ChangerOfDriveLetter('D', changer));
  EXPECT_EQ(EmulatedRecorderNames(), std::vector<std::string>{"VREC7"});
  OverrideEmulatedRecorders(std::nullopt);
}

// The notes a reader keeps of what each disc holds: they come back while
// the disc file is unchanged, go when it is written or removed, stay apart
// by topic, and a damaged index or a note that cannot be one line is no note.
TEST(EmulatedChanger, DiscNotesLastWhileTheDiscIsUnchanged) {
  CTestEnvironment env;
  const CEmulatedChanger changer(env.Path("changer"));
  std::string error;
  const std::string a = std::string("disc-0001") + ChangerDiscSuffix(), b = std::string("disc-0002") + ChangerDiscSuffix();
  ASSERT_TRUE(changer.Create(a, ChangerMedia::kCdR, 3000, error)) << error;
  ASSERT_TRUE(changer.Create(b, ChangerMedia::kCdRw, 3000, error)) << error;
  EXPECT_TRUE(changer.DiscNotes("SET.NBF").empty());
  ASSERT_TRUE(changer.KeepDiscNotes("SET.NBF", {{a, {changer.DiscStamp(a), "1 0 set one"}},
                                                {b, {changer.DiscStamp(b), "-"}}}));
  ASSERT_TRUE(changer.KeepDiscNotes("OTHER.NBF", {{a, {changer.DiscStamp(a), "3 1 other"}}}));
  using Notes = std::map<std::string, std::string>;
  EXPECT_EQ(changer.DiscNotes("SET.NBF"), (Notes{{a, "1 0 set one"}, {b, "-"}}));
  EXPECT_EQ(changer.DiscNotes("OTHER.NBF"), (Notes{{a, "3 1 other"}}));
  // Replacing one note keeps the others.
  ASSERT_TRUE(changer.KeepDiscNotes("SET.NBF", {{b, {changer.DiscStamp(b), "2 1 set one"}}}));
  EXPECT_EQ(changer.DiscNotes("SET.NBF"), (Notes{{a, "1 0 set one"}, {b, "2 1 set one"}}));
  // A disc written since it was noted (erased here) has no note any more.
  ASSERT_TRUE(changer.Erase(b));
  EXPECT_EQ(changer.DiscNotes("SET.NBF"), (Notes{{a, "1 0 set one"}}));
  // Nor one taken away; nor a note that would not be one line.
  std::filesystem::remove(env.Path("changer") + "/" + a);
  EXPECT_TRUE(changer.DiscNotes("SET.NBF").empty());
  ASSERT_TRUE(changer.Create(a, ChangerMedia::kCdR, 3000, error)) << error;
  EXPECT_TRUE(changer.KeepDiscNotes("SET.NBF", {{a, {changer.DiscStamp(a), "two\nlines"}}}));
  EXPECT_TRUE(changer.DiscNotes("SET.NBF").empty());
  EXPECT_FALSE(changer.KeepDiscNotes("A\tTOPIC", {{a, {changer.DiscStamp(a), "x"}}}));
  // Damaged lines of the index are forgotten, whole ones still read.
  ASSERT_TRUE(changer.KeepDiscNotes("SET.NBF", {{a, {changer.DiscStamp(a), "1 1 again"}}}));
  {
    std::ofstream out(env.Path("changer") + "/index", std::ios::app);
    out << "no tabs at all\n\t\t\n" << "SET.NBF\t" << b << "\n";
  }
  EXPECT_EQ(changer.DiscNotes("SET.NBF"), (Notes{{a, "1 1 again"}}));
  EXPECT_EQ(changer.ListDiscs(), (std::vector<std::string>{a, b}));  // the index is no disc
}

TEST(EmulatedChanger, MakesListsLoadsAndDescribesDiscs) {
  CTestEnvironment env;
  const CEmulatedChanger changer(env.Path("changer"));
  std::string error;
  const std::string first = changer.FreeDiscName();
  // The number is the first one free: 0001 in an empty changer, and 0002 once a disc has been
  // created under the first name.
  EXPECT_EQ(first, std::string("disc-0001") + ChangerDiscSuffix());
  ASSERT_TRUE(changer.Create(first, ChangerMedia::kCdRw, DiscBlocksOfMinutes(74), error)) << error;
  // A name already in use makes Create fail; it doesn't replace the existing disc.
  EXPECT_FALSE(changer.Create(first, ChangerMedia::kCdRw, DiscBlocksOfMinutes(74), error));
  EXPECT_EQ(changer.FreeDiscName(), std::string("disc-0002") + ChangerDiscSuffix());
  EXPECT_EQ(changer.ListDiscs(), std::vector<std::string>{first});
  // Loading is checked through the tray: ReadTray must name the same disc and report the tray
  // closed.
  ASSERT_TRUE(changer.LoadDisc(first));
  TrayContents tray;
  ASSERT_TRUE(changer.ReadTray(tray));
  EXPECT_EQ(tray.disc, first);
  EXPECT_FALSE(tray.open);
  ChangerDisc d;
  ASSERT_TRUE(changer.Describe(first, d, error)) << error;
  EXPECT_EQ(d.kind, ChangerMedia::kCdRw);
  EXPECT_EQ(d.capacity, DiscBlocksOfMinutes(74));
  EXPECT_EQ(d.status, ChangerDiscStatus::kEmpty);
  EXPECT_TRUE(d.erasable);
  // An empty disc has no last data block. It is given as -1 because 0 would be the number of a
  // real block.
  EXPECT_EQ(d.lastDataBlock, -1);
  EXPECT_TRUE(changer.Erase(first));
  // Describing a disc that isn't there returns false and fills in the error text.
  EXPECT_FALSE(changer.Describe("missing.vdisc", d, error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(changer.HasFile("missing.vdisc"));
  // A length the changer has no capacity for gives 0 blocks and no error, so callers have to check
  // for 0.
  EXPECT_EQ(DiscBlocksOfMinutes(60), 0);
}

struct TextCase {
  const char* a;
  const char* b;
  bool same;
};

class SameTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(SameTextTest, IgnoresTheCaseOfAsciiLettersOnly) {
  EXPECT_EQ(SameText(GetParam().a, GetParam().b), GetParam().same) << GetParam().a << " / " << GetParam().b;
}

// In ASCII "[" and "{" (5Bh and 7Bh) and "@" and "`" (40h and 60h) differ by 20h, just as the two
// cases of a letter do. A comparison that ignored that bit without checking for letters would
// wrongly call them equal. C4h and E4h also differ by 20h but lie outside ASCII, so they stay
// different.
INSTANTIATE_TEST_SUITE_P(Pairs, SameTextTest,
                         ::testing::Values(TextCase{"Drives", "DRIVES", true}, TextCase{"", "", true},
                                           TextCase{"a", "ab", false}, TextCase{"[", "{", false},
                                           TextCase{"@", "`", false}, TextCase{"\xC4", "\xE4", false}));

TEST(Trim, RemovesBlanksAtBothEndsOnly) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("x"), "x");
  EXPECT_TRUE(StartsWithText("Recorder:X", "recorder:"));
  // The prefix alone is not enough; something must follow it. This agrees with "recorder:" reading
  // as kOther in the table above.
  EXPECT_FALSE(StartsWithText("recorder:", "recorder:"));
  EXPECT_FALSE(StartsWithText("scsi", "recorder:"));
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Completes every command with SS_COMP and touches nothing else in the exchange. The test needs
// the drives only to be present on the transport, not to answer with data.
class CSilentDevice : public IScsiDevice {
 public:
  void Execute(ScsiExchange& x) override { x.status = SS_COMP; }
};

// The letters nobody wrote down: what the map makes of the emulated recorder
// VREC7 and of two drives found on the transport (adapters 1 and 2, after
// the recorder) for a [Drives] section.
struct ImpliedCase {
  std::vector<std::pair<std::string, std::string>> keys;
  std::string expected;  // "letter=value" of every CD letter, in letter order
};

class ImpliedLetters : public ::testing::TestWithParam<ImpliedCase> {};

// Writes a value back in the form it has in the settings. A recorder keeps the spelling of its
// key, which is why one row expects "vrec7" and the others "VREC7". Folders give an empty string,
// but the caller below passes only CD drives.
std::string Describe(const DriveMapValue& v) {
  if (v.kind == DriveMapValue::kRecorder) return "recorder:" + v.recorder;
  if (v.kind == DriveMapValue::kScsi)
    return "scsi:" + std::to_string(v.hostAdapter) + ":" + std::to_string(v.target) + ":" + std::to_string(v.lun);
  return "";
}

TEST_P(ImpliedLetters, FirstRecorderIsRAndOtherDrivesTakeTheNextFreeLetters) {
  CTestEnvironment env;
  EmulatedRecorder r;
  r.name = "VREC7";
  r.options.changer = env.MakeFolder("changer7");
  OverrideEmulatedRecorders(std::vector<EmulatedRecorder>{r});
  // The expected text contains adapter numbers, so the transport starts afresh here. The two
  // drives then follow the recorder in the order they are added, as 1 and 2.
  ResetTransport();
  AddTestAdapter(std::make_shared<CSilentDevice>(), "atapi");
  AddTestAdapter(std::make_shared<CSilentDevice>(), "atapi");
  CSettings& s = CSettings::Instance();
  for (const auto& [key, value] : GetParam().keys) s.Set("Drives", key, value);
  std::string got;
  // Asks for every letter from A to Z, so the result is in letter order whatever the order of the
  // keys, and letters given by a key and implied ones are gathered alike.
  for (char c = 'A'; c <= 'Z'; ++c) {
    const DriveMapValue v = DriveMapValueOf(c);
    if (v.IsCdDrive()) got += std::string(got.empty() ? "" : " ") + c + "=" + Describe(v);
  }
  EXPECT_EQ(got, GetParam().expected);
  // The transport and the recorder list both outlast this test, so both are put back for the next
  // row.
  ResetTransport();
  OverrideEmulatedRecorders(std::nullopt);
}

// In the last row Z already names adapter 1, so only adapter 2 still needs a letter. The search
// starts at S, which "/data" has taken, and ends at T; the recorder gets R because no key names
// either of them.
INSTANTIATE_TEST_SUITE_P(
    Maps, ImpliedLetters,
    ::testing::Values(
        ImpliedCase{{}, "R=recorder:VREC7 S=scsi:1:0:0 T=scsi:2:0:0"},
        // A key that names R: otherwise wins; the recorder then has no letter.
        ImpliedCase{{{"R", "/mnt/r"}}, "S=scsi:1:0:0 T=scsi:2:0:0"},
        // A key that names the recorder under another letter: R: stays free.
        ImpliedCase{{{"E", "recorder:vrec7"}}, "E=recorder:vrec7 S=scsi:1:0:0 T=scsi:2:0:0"},
        // Taken letters are passed over; a drive a key names keeps its letter.
        ImpliedCase{{{"S", "/data"}, {"Z", "scsi:1:0:0"}}, "R=recorder:VREC7 T=scsi:2:0:0 Z=scsi:1:0:0"}));

}  // namespace
}  // namespace platform
