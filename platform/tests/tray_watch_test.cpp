// The emulated recorder learns of every change another process makes to its
// changer folder at the next command, although it reads the tray file only
// when the folder's watch reports something: each way of changing the tray
// (replacing it, rewriting it in place, removing it, replacing the whole
// folder, making the folder after the recorder started) is seen at once.
#include "aspi_raw_drive.h"

#include <filesystem>
#include <fstream>

namespace platform::testing {
namespace {

namespace fs = std::filesystem;
using vrec::MediaKind;

// A write time clearly different from the one the recorder read last: two
// changes within one tick of the file system's clock have the same stamp.
void Restamp(const std::string& changer, int seconds) {
  fs::last_write_time(changer + "/tray", fs::file_time_type::clock::now() + std::chrono::seconds(seconds));
}

struct TrayChange {
  const char* name;
  // Changes the folder as another process would; the recorder's disc is
  // "d1.vdisc", a second blank disc "d2.vdisc" lies beside it.
  void (*change)(const std::string& changer);
  Result expect;  // what the next TEST UNIT READY reports
};

const TrayChange kChanges[] = {
    {"ReplacedByAnotherDisc",
     [](const std::string& c) {
       vrec::WriteTray(c, vrec::TrayState{"d2.vdisc", false});
       Restamp(c, 2);
     },
     Result{SS_ERR, 6, 0x28, 0}},
    {"EmptiedInPlace",
     [](const std::string& c) {
       std::ofstream(c + "/tray", std::ios::trunc) << "disc=\nopen=0\n";
       Restamp(c, 3);
     },
     Result{SS_ERR, 2, 0x3A, 0x01}},
    {"OpenedInPlace",
     [](const std::string& c) {
       std::ofstream(c + "/tray", std::ios::trunc) << "disc=d1.vdisc\nopen=1\n";
       Restamp(c, 4);
     },
     Result{SS_ERR, 2, 0x3A, 0x02}},
    {"Removed", [](const std::string& c) { fs::remove(c + "/tray"); }, Result{SS_ERR, 2, 0x3A, 0x01}},
    {"FolderReplaced",
     [](const std::string& c) {
       fs::rename(c, c + ".old");
       fs::create_directory(c);
       fs::rename(c + ".old/d2.vdisc", c + "/d2.vdisc");
       vrec::WriteTray(c, vrec::TrayState{"d2.vdisc", false});
       Restamp(c, 5);
     },
     Result{SS_ERR, 6, 0x28, 0}},
};

class TrayWatch : public CRecorderFixture, public ::testing::WithParamInterface<TrayChange> {};

INSTANTIATE_TEST_SUITE_P(Changes, TrayWatch, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(TrayWatch, TheNextCommandSeesTheChange) {
  std::string error;
  ASSERT_TRUE(vrec::CDisc::Create(changer + "/d2.vdisc", MediaKind::kCdR, 3000, error)) << error;
  Insert(MediaKind::kCdR, 3000);
  // Commands without a change in between: the unit stays ready.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Ok());
  GetParam().change(changer);
  const Result r = Cmd({0, 0, 0, 0, 0, 0});
  const Result& want = GetParam().expect;
  EXPECT_TRUE(r.Is(want.key, want.asc, want.ascq)) << r;
  if (want.key == 6) {
    EXPECT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Ok()) << "the other disc is ready";
  }
}

TEST_F(CRecorderFixture, ATrayMadeAfterTheRecorderStartedIsSeen) {
  // The recorder starts on a changer folder that does not exist yet.
  const std::string folder = changer + "/later";
  EmulatedRecorder r;
  r.name = "TEST";
  r.identifier = "atapi";
  r.options.changer = folder;
  OverrideEmulatedRecorders(std::vector<EmulatedRecorder>{r});
  ResetTransport();
  EXPECT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Is(2, 0x3A, 0x01));
  EXPECT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Is(2, 0x3A, 0x01));
  fs::create_directory(folder);
  std::string error;
  ASSERT_TRUE(vrec::CDisc::Create(folder + "/d.vdisc", MediaKind::kCdR, 3000, error)) << error;
  ASSERT_TRUE(vrec::WriteTray(folder, vrec::TrayState{"d.vdisc", false}));
  EXPECT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Is(6, 0x28, 0));
  EXPECT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Ok());
  // A change after the folder is watched.
  ASSERT_TRUE(vrec::WriteTray(folder, vrec::TrayState{"", true}));
  Restamp(folder, 2);
  EXPECT_TRUE(Cmd({0, 0, 0, 0, 0, 0}).Is(2, 0x3A, 0x02));
}

}  // namespace
}  // namespace platform::testing
