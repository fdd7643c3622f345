// A recording process killed at a random moment leaves a disc that loads as
// an open session whose recorded blocks read back with their data.
#include "aspi_raw_drive.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace platform::testing {
namespace {

// Writes packet runs of 8 blocks for ever; each block starts with its LBA.
[[noreturn]] void RecordForever(const std::string& changer) {
  vrec::RecorderOptions options;
  options.changer = changer;
  vrec::CRecorder recorder(options);
  // Hands one CDB straight to the recorder object, with no transport between. Direction 2 sends
  // data to it and 0 moves none; the result is false on a check condition.
  const auto run = [&](std::vector<uint8_t> cdb, int dir, uint8_t* data, uint32_t len) {
    vrec::Command c;
    c.cdb = cdb.data();
    c.cdbLen = uint8_t(cdb.size());
    c.direction = dir;
    c.data = data;
    c.dataLen = len;
    recorder.Execute(c);
    return !c.checkCondition;
  };
  // The 60 bytes are an 8-byte header and page 05h with its 2 + 0x32 = 52 bytes. Leaving page[10]
  // at zero selects packet writing, and 0xC5 keeps the fixed-packet bit 0x20 clear, so packets may
  // vary in length.
  std::vector<uint8_t> page(60, 0);
  page[8] = 0x05;
  page[9] = 0x32;
  page[11] = 0xC5;
  page[12] = 0x08;
  if (!run({0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0}, 2, page.data(), 60)) ::_exit(3);
  std::vector<uint8_t> buf(4 * 2048);
  uint32_t lba = 0;
  for (;;) {
    for (int p = 0; p < 2; ++p, lba += 4) {
      for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t b = lba + i;
        std::memcpy(buf.data() + i * 2048, &b, 4);
      }
      // A write refused beyond block 50000 counts as the 60000-block disc running full. _exit
      // skips the exit handlers and buffered output that this forked child inherited from the test
      // process.
      if (!run(Cdb10(0x2A, lba, 4), 2, buf.data(), uint32_t(buf.size()))) ::_exit(lba > 50000 ? 0 : 4);
    }
    run({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, nullptr, 0);
    // The synchronize above ends the run, and the next one starts behind 7 link blocks: 0-7 hold
    // data, 8-14 are links, 15 holds data again.
    lba += 7;
  }
}

TEST(CrashConsistency, KilledWriterLeavesALoadableOpenSession) {
  CTestEnvironment env;
  const std::string changer = env.MakeFolder("changer");
  for (int delayMs : {5, 40, 120}) {
    std::string error;
    std::error_code ec;
    std::filesystem::remove(changer + "/d.vdisc", ec);
    ASSERT_TRUE(vrec::CDisc::Create(changer + "/d.vdisc", vrec::MediaKind::kCdR, 60000, error)) << error;
    vrec::WriteTray(changer, vrec::TrayState{"d.vdisc", false});
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) RecordForever(changer);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    ::kill(pid, SIGKILL);
    // Reaping the child makes sure it has ended before its disc file is opened.
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto disc = vrec::CDisc::Open(changer + "/d.vdisc", error);
    ASSERT_TRUE(disc) << error;
    EXPECT_NE(disc->Status(), vrec::DiscStatus::kComplete);
    const int32_t last = disc->LastDataBlock();
    std::vector<uint8_t> block(2048);
    int32_t data = 0;
    for (int32_t lba = 0; lba <= last; ++lba) {
      // Runs of 8 data blocks, then 7 link blocks.
      const bool link = lba % 15 >= 8;
      ASSERT_EQ(disc->BlockAt(lba), link ? vrec::kLink : vrec::kData) << lba << " after " << delayMs << " ms";
      if (link) continue;
      ASSERT_TRUE(disc->ReadBlocks(lba, 1, block.data()));
      uint32_t stored;
      std::memcpy(&stored, block.data(), 4);
      ASSERT_EQ(stored, uint32_t(lba));
      ++data;
    }
    EXPECT_EQ(disc->BlockAt(last + 1), vrec::kBlank);
    // 5 ms may be too short for the child to record anything, so that round accepts a disc without
    // data.
    if (delayMs >= 40) EXPECT_GT(data, 0) << "the writer recorded nothing before it was killed";
    // The transport finds the next writable address after the last packet run.
    OverrideEmulatedRecorders(std::vector<EmulatedRecorder>{EmulatedRecorder{"C", "atapi", {vrec::Identity{}, changer}}});
    // Lets go of the test's own disc object before the transport is rebuilt and its recorder uses
    // the same file.
    disc.reset();
    ResetTransport();
    std::vector<uint8_t> ti(36);
    ASSERT_TRUE(Send(0, TrackInfoCdb(0xFF), SRB_DIR_IN, ti.data(), 36).Ok());
    // Bytes 12-15 of the track information hold the next writable address.
    EXPECT_EQ(Be32(ti.data() + 12), uint32_t(last + 1));
    OverrideEmulatedRecorders(std::nullopt);
    ResetTransport();
  }
}

}  // namespace
}  // namespace platform::testing
