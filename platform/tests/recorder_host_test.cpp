// What the emulated recorder asks of the system. It learns of every change
// another process makes to its changer folder at the next command, although
// it reads the tray file only when the folder's watch reports something: each
// way of changing the tray (replacing it, rewriting it in place, removing it,
// replacing the whole folder, making the folder after the recorder started)
// is seen at once. And a disc whose block data had its space set aside before
// each write is the same file as one written without.
#include "aspi_raw_drive.h"

#include <sys/stat.h>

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

TEST_F(CRecorderFixture, DiscFileIsTheSameWithItsSpaceSetAside) {
  // Two recorders get the same commands: the first sets the space aside as
  // the transport's recorders do, the second is told to set none aside.
  std::vector<EmulatedRecorder> recorders(2);
  for (int i = 0; i < 2; ++i) {
    recorders[i].name = "R" + std::to_string(i);
    recorders[i].identifier = "atapi";
    recorders[i].options.changer = env.MakeFolder("changer" + std::to_string(i));
    std::string error;
    ASSERT_TRUE(vrec::CDisc::Create(recorders[i].options.changer + "/d.vdisc", MediaKind::kCdR, 6000, error));
    ASSERT_TRUE(vrec::WriteTray(recorders[i].options.changer, vrec::TrayState{"d.vdisc", false}));
  }
  recorders[1].options.reserveSpace = [](std::FILE*, uint64_t, uint64_t) {};
  OverrideEmulatedRecorders(recorders);
  ResetTransport();
  for (uint8_t ha = 0; ha < 2; ++ha) {
    device.ha = ha;
    ASSERT_TRUE(WriteParameters(0).Ok());
    // Runs of odd lengths (data that starts inside a page of the file), one
    // write larger than the recorder buffers, each run closed by a flush.
    uint32_t lba = 0;
    for (uint16_t count : {1, 3, 16, 600, 4, 27}) {
      ASSERT_TRUE(WriteBlocks(lba, count).Ok()) << count;
      ASSERT_TRUE(Sync().Ok());
      lba = NextWritable();
    }
    ASSERT_TRUE(CloseSession().Ok());
  }
  ResetTransport();  // the discs are closed and their files complete
  std::string files[2];
  for (int i = 0; i < 2; ++i) {
    const std::string path = recorders[i].options.changer + "/d.vdisc";
    std::ifstream in(path, std::ios::binary);
    files[i].assign(std::istreambuf_iterator<char>(in), {});
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Nothing set aside beyond the data written stays with the file.
    EXPECT_LE(uint64_t(st.st_blocks) * 512, (uint64_t(st.st_size) + 4095) / 4096 * 4096) << path;
  }
  EXPECT_GT(files[0].size(), 651u * 2048);
  EXPECT_TRUE(files[0] == files[1]) << "the disc files differ";
}

}  // namespace
}  // namespace platform::testing
