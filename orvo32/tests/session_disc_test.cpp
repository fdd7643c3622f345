// Whole sessions on the emulated recorder: the exported disc checked by
// outside tools, sessions importing their predecessors, the raw stream's
// address gaps, interrupted sessions and failed file-system writes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "orvo32/session_plan.h"
#include "session_fixture.h"
#include "test_support/tool_run.h"

namespace orvo32::test {
namespace {

namespace fs = std::filesystem;

using test_support::ReadFileBytes;
using test_support::RunOutsideTool;

struct Listed {
  uint32_t lba, size, unit, gap;
};

// Runs session_check.py: every Joliet file's record, and its bytes gathered
// into `outdir`.
std::map<std::string, Listed> CheckWithPycdlib(const std::string& image, const std::string& outdir,
                                               uint32_t sessionStart, std::string* log) {
  int status = 0;
  const std::string out = RunOutsideTool(
      "/usr/bin/python3 orvo32/tests/session_check.py '" + image + "' '" + outdir + "' " + std::to_string(sessionStart),
      &status);
  if (log) *log = out;
  std::map<std::string, Listed> files;
  EXPECT_EQ(status, 0) << out;
  // "FILE <path> <lba> <size> <unit> <gap>": the path may hold blanks.
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("FILE ", 0) != 0) continue;
    std::size_t end = line.size();
    uint32_t v[4];
    for (int i = 3; i >= 0; --i) {
      const std::size_t blank = line.rfind(' ', end - 1);
      v[i] = static_cast<uint32_t>(std::stoul(line.substr(blank + 1, end - blank - 1)));
      end = blank;
    }
    files[line.substr(5, end - 5)] = Listed{v[0], v[1], v[2], v[3]};
  }
  return files;
}

struct Named {
  const char* path;    // on the disc
  const char* joliet;  // as the Joliet tree lists it
  uint32_t size;
};

TEST_F(CSessionTest, ExportedDiscPassesOutsideToolsAndReassemblesExactly) {
  const Named files[] = {
      {"empty.dat", "/empty.dat", 0},
      {"Backups\\Weekly Set 20000.nbf", "/Backups/Weekly Set 20000.nbf", 20000},
      {"Backups\\million.bin", "/Backups/million.bin", 1000000},
      {"Five Megabytes.data", "/Five Megabytes.data", 5 * 1048576},
  };
  CORVO32Doc doc;
  ASSERT_EQ(doc.OpenSession(m_drive.get(), Options(120)), 0u);
  uint32_t seed = 1;
  for (const Named& f : files) ASSERT_EQ(WriteNamed(doc, f.path, Pattern(f.size, seed++)), 0u) << f.path;
  ASSERT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);

  const std::string image = Export();
  const std::string out = m_env.MakeFolder("gathered");
  std::string log;
  const auto listed = CheckWithPycdlib(image, out, 0, &log);
  seed = 1;
  for (const Named& f : files) {
    SCOPED_TRACE(f.joliet);
    auto it = listed.find(f.joliet);
    ASSERT_NE(it, listed.end()) << log;
    EXPECT_EQ(it->second.size, f.size);
    EXPECT_EQ(it->second.unit, 120u);
    EXPECT_EQ(it->second.gap, 7u);
    EXPECT_EQ(ReadFileBytes(out + f.joliet), Pattern(f.size, seed++));
  }
  // Primary records declare the same units.
  EXPECT_NE(log.find("ISO /FIVE_M~1.DAT;1"), std::string::npos) << log;
  EXPECT_NE(log.find(" 120 7\n"), std::string::npos) << log;

  int status = 0;
  const std::string seven = RunOutsideTool("7z t '" + image + "'", &status);
  EXPECT_EQ(status, 0) << seven;
  EXPECT_NE(seven.find("Everything is Ok"), std::string::npos) << seven;
  const std::string vfy = RunOutsideTool("isovfy '" + image + "'", &status);
  EXPECT_EQ(status, 0) << vfy;
  EXPECT_EQ(vfy.find("rror"), std::string::npos) << vfy;
  const std::string joliet = RunOutsideTool("isoinfo -J -f -i '" + image + "'", &status);
  EXPECT_NE(joliet.find("/Backups/Weekly Set 20000.nbf"), std::string::npos) << joliet;
}

TEST_F(CSessionTest, LaterSessionsImportThePreviousTree) {
  struct Step {
    const char* path;
    const char* joliet;
    uint32_t size;
  };
  const Step steps[] = {{"first\\one.txt", "/first/one.txt", 30000},
                        {"first\\two.bin", "/first/two.bin", 70000},
                        {"third.dat", "/third.dat", 123456}};
  std::vector<uint32_t> starts;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    CORVO32Doc doc;
    ASSERT_EQ(doc.OpenSession(m_drive.get(), Options()), 0u) << "session " << i + 1;
    starts.push_back(doc.m_nSessionStart);
    ASSERT_EQ(WriteNamed(doc, steps[i].path, Pattern(steps[i].size, 10 + i)), 0u);
    ASSERT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
    // The last session lists every file so far, each readable.
    for (std::size_t j = 0; j <= i; ++j)
      EXPECT_EQ(ReadBack(steps[j].path, 240), Pattern(steps[j].size, 10 + j)) << steps[j].path << " after " << i + 1;
  }
  EXPECT_GT(starts[1], starts[0]);
  EXPECT_GT(starts[2], starts[1]);

  const std::string image = Export();
  int status = 0;
  const std::string last =
      RunOutsideTool("isoinfo -J -f -T " + std::to_string(starts[2]) + " -i '" + image + "'", &status);
  for (const Step& s : steps) EXPECT_NE(last.find(s.joliet), std::string::npos) << last;
  const std::string out = m_env.MakeFolder("gathered");
  std::string log;
  const auto listed = CheckWithPycdlib(image, out, starts[2], &log);
  EXPECT_EQ(listed.size(), std::size(steps)) << log;
  for (std::size_t j = 0; j < std::size(steps); ++j)
    EXPECT_EQ(ReadFileBytes(out + steps[j].joliet), Pattern(steps[j].size, 10 + j)) << steps[j].joliet;
  // The first session still lists only its own file.
  const std::string first = RunOutsideTool("isoinfo -J -f -i '" + image + "'", &status);
  EXPECT_EQ(first.find("third.dat"), std::string::npos) << first;

  // A session written with another packet limit cannot be continued.
  CORVO32Doc other;
  EXPECT_EQ(other.OpenSession(m_drive.get(), Options(120)), kErrIncompatibleSession);
}

TEST_F(CSessionTest, RawStreamReportsEachMovedAddressInOrder) {
  CORVO32Doc doc;
  ASSERT_EQ(doc.OpenSession(m_drive.get(), Options()), 0u);
  uint32_t start = 0;
  ASSERT_EQ(doc.VP_Open(start), 0u);
  EXPECT_EQ(start, NextWritable());
  const Bytes data = Pattern(6 * kPacketBytes + 100, 5);
  // The drive relinks before the second and the fifth packet.
  m_device->MoveAfter(1, 20);
  m_device->MoveAfter(4, 33);
  tesk32::LINK_BLOCK_INFO links[3];
  uint32_t accepted = 0;
  ASSERT_EQ(doc.VP_Write(data.data(), 6 * kPacketBytes, accepted, links, 3), 0u);
  EXPECT_EQ(accepted, 6 * kPacketBytes);
  // The drive asks for the address after flushing its cache, which ends
  // the packet run: the link blocks of that run follow the skipped ones.
  const uint32_t first = start + 4, firstGap = 20 + kLinkBlocks;
  EXPECT_EQ(links[0].linked, 1u);
  EXPECT_EQ(links[0].firstLba, first);
  EXPECT_EQ(links[0].lastLba, first + firstGap - 1);
  const uint32_t second = first + firstGap + 3 * 4, secondGap = 33 + kLinkBlocks;
  EXPECT_EQ(links[1].linked, 1u);
  EXPECT_EQ(links[1].firstLba, second);
  EXPECT_EQ(links[1].lastLba, second + secondGap - 1);
  EXPECT_EQ(links[2].linked, 0u);
  // The rest goes at the close; no gap now, so the array comes back zeroed.
  ASSERT_EQ(doc.VP_Write(data.data() + 6 * kPacketBytes, 100, accepted, links, 3), 0u);
  ASSERT_EQ(doc.VP_Close(links, 3), 0u);
  EXPECT_EQ(links[0].linked, 0u);
  EXPECT_EQ(doc.VP_GetCurrentSize(), data.size());

  // The blocks lie around the gaps as reported.
  vrec::CDisc* disc = m_recorder->Disc();
  Bytes got, block(2048);
  for (uint32_t at = start; got.size() < data.size(); ++at) {
    if (at >= first && at < first + firstGap) continue;
    if (at >= second && at < second + secondGap) continue;
    ASSERT_TRUE(disc->ReadBlocks(static_cast<int32_t>(at), 1, block.data())) << at;
    got.insert(got.end(), block.begin(), block.end());
  }
  got.resize(data.size());
  EXPECT_EQ(got, data);

  // A file on a new track after the stream, then the session closes.
  ASSERT_EQ(WriteNamed(doc, "catalog.cat", Pattern(3000, 6), 3000, true), 0u);
  ASSERT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
  EXPECT_EQ(ReadBack("\\catalog.cat", 240), Pattern(3000, 6));
}

TEST_F(CSessionTest, MoreGapsThanTheArrayHoldsGiveFifty) {
  CORVO32Doc doc;
  ASSERT_EQ(doc.OpenSession(m_drive.get(), Options()), 0u);
  uint32_t start = 0, accepted = 0;
  ASSERT_EQ(doc.VP_Open(start), 0u);
  m_device->MoveAfter(1, 10);
  m_device->MoveAfter(3, 10);
  const Bytes data = Pattern(5 * kPacketBytes, 8);
  tesk32::LINK_BLOCK_INFO one[1];
  EXPECT_EQ(doc.VP_Write(data.data(), static_cast<uint32_t>(data.size()), accepted, one, 1), kErrLinkArrayFull);
  EXPECT_EQ(accepted, 0u);
  EXPECT_EQ(one[0].linked, 1u);
  EXPECT_EQ(one[0].firstLba, start + 4);
  EXPECT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
}

TEST_F(CSessionTest, MovedAddressInsideANamedFileIsAnError) {
  CORVO32Doc doc;
  ASSERT_EQ(doc.OpenSession(m_drive.get(), Options()), 0u);
  m_device->MoveAfter(2, 12);
  EXPECT_EQ(WriteNamed(doc, "moved.bin", Pattern(40000, 9)), kErrWriting);
  EXPECT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
}

TEST_F(CSessionTest, InterruptedSessionLeavesAReservedTrackTheNextOneReuses) {
  {
    CORVO32Doc doc;
    ASSERT_EQ(doc.OpenSession(m_drive.get(), Options()), 0u);
    EXPECT_EQ(doc.GetReservedTrack(), 1);
    EXPECT_EQ(doc.GetReservedSize(), kReservedTrackBlocks);
    std::string name = "lost.bin";
    ASSERT_EQ(doc.VP_CreateFile(name), 0u);
    vrec::Faults power;
    power.powerLossAt = 3;
    m_recorder->ArmFaults(power);
    const Bytes data = Pattern(10 * kPacketBytes, 3);
    uint32_t accepted = 0;
    EXPECT_NE(doc.VP_WriteFile(data.data(), static_cast<uint32_t>(data.size()), accepted), 0u);
  }  // the process "dies" with the session open
  m_recorder->PowerCycle();
  EXPECT_EQ(m_recorder->Disc()->Status(), vrec::DiscStatus::kIncomplete);

  CORVO32Doc doc;
  ASSERT_EQ(doc.OpenSession(m_drive.get(), Options()), 0u);
  EXPECT_EQ(doc.GetReservedTrack(), 1);
  EXPECT_EQ(doc.m_nSessionStart, 0u);
  EXPECT_EQ(m_recorder->Disc()->State().tracks.size(), 2u);  // no second reserved track
  ASSERT_EQ(WriteNamed(doc, "kept.bin", Pattern(50000, 4)), 0u);
  ASSERT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
  EXPECT_EQ(ReadBack("\\kept.bin", 240), Pattern(50000, 4));
}

struct UnsuitableCase {
  const char* name;
  uint32_t reservedBlocks;  // 0: a packet-written track instead
};

class UnsuitableOpenSessionTest : public CSessionTest, public ::testing::WithParamInterface<UnsuitableCase> {};

TEST_P(UnsuitableOpenSessionTest, GivesThe1013Code) {
  // Another program left the disc's session open with this first track.
  pelk32::SessionSettings session;
  session.closeKind = 2;
  session.writeSpeed = 4;
  session.writeMethod = 2;
  session.dataMode = 3;
  ASSERT_EQ(m_drive->SessionOpen(session), 0u);
  pelk32::TrackSettings track;
  track.dataMode = 3;
  if (GetParam().reservedBlocks != 0) {
    uint8_t number = 0;
    ASSERT_EQ(m_drive->ReserveTrack(number, GetParam().reservedBlocks, track), 0u);
  } else {
    track.writeMethod = 2;
    ASSERT_EQ(m_drive->TrackOpen(0, track), 0u);
    ASSERT_EQ(m_drive->PacketOpen(0), 0u);
    Bytes packet = Pattern(kPacketBytes, 1);
    tesk32::LINK_BLOCK_INFO link{};
    ASSERT_EQ(m_drive->PacketWrite(0, packet.data(), 4, 2048, link), 0u);
    ASSERT_EQ(m_drive->PacketClose(0), 0u);
  }
  EXPECT_EQ(m_recorder->Disc()->Status(), vrec::DiscStatus::kIncomplete);
  CORVO32Doc doc;
  EXPECT_EQ(doc.OpenSession(m_drive.get(), Options()), kErrIncompatibleDisc);
  EXPECT_FALSE(doc.IsSessionOpen());
}

INSTANTIATE_TEST_SUITE_P(Discs, UnsuitableOpenSessionTest,
                         ::testing::Values(UnsuitableCase{"ReservedTrackTooSmall", 100},
                                           UnsuitableCase{"PacketTrackFirst", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CSessionTest, FailedFileSystemWriteStillClosesTheSession) {
  CORVO32Doc doc;
  std::vector<uint32_t> progress;
  SessionOptions o = Options();
  o.progress = [&](uint32_t done, uint32_t, uint32_t total) {
    progress.push_back(done);
    EXPECT_EQ(total, kReservedTrackBlocks);
    return 0;
  };
  ASSERT_EQ(doc.OpenSession(m_drive.get(), o), 0u);
  ASSERT_EQ(WriteNamed(doc, "a.bin", Pattern(9000, 1)), 0u);
  vrec::Faults fail;
  fail.failWriteAt = 1;  // the first write of the file-system image
  m_recorder->ArmFaults(fail);
  const ErrorCode rc = doc.CloseSession({.writeFileSystem = true});
  EXPECT_EQ(rc, 1014u);  // the write error 3/0C/00 of the image's first write
  EXPECT_FALSE(doc.IsSessionOpen());
  ASSERT_FALSE(m_recorder->Disc()->State().sessions.empty());
  EXPECT_TRUE(m_recorder->Disc()->State().sessions.front().closed);
  EXPECT_EQ(progress, std::vector<uint32_t>{kReservedTrackBlocks});  // only the open's call
}

TEST_F(CSessionTest, CloseReportsProgressAndEjectsAndReloads) {
  CORVO32Doc doc;
  std::vector<uint32_t> progress;
  SessionOptions o = Options();
  o.progress = [&](uint32_t done, uint32_t, uint32_t) {
    progress.push_back(done);
    return 0;
  };
  ASSERT_EQ(doc.OpenSession(m_drive.get(), o), 0u);
  ASSERT_EQ(WriteNamed(doc, "a.bin", Pattern(9000, 1)), 0u);
  ASSERT_EQ(doc.CloseSession({.eject = true, .reload = true, .writeFileSystem = true}), 0u);
  // The open reports the reserved size, then every 16-block write its count.
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress[0], kReservedTrackBlocks);
  EXPECT_EQ(progress[1], 16u);
  vrec::TrayState tray;
  ASSERT_TRUE(vrec::ReadTray(m_changer, tray));
  EXPECT_FALSE(tray.open);
  EXPECT_EQ(ReadBack("\\a.bin", 240), Pattern(9000, 1));
}

}  // namespace
}  // namespace orvo32::test

namespace orvo32::test {
namespace {

// 400 directories need about 800 blocks of directory extents: more than the
// standard reserved track holds.
TEST_F(CSessionTest, TreeLargerThanTheReservedTrackNeedsAPlannedTrack) {
  auto path = [](int i) { return "folder " + std::to_string(i) + "\\file.txt"; };
  {
    CORVO32Doc doc;
    ASSERT_EQ(doc.OpenSession(m_drive.get(), Options()), 0u);
    for (int i = 0; i < 400; ++i) ASSERT_EQ(WriteNamed(doc, path(i), Pattern(10, i)), 0u);
    // The image does not fit: nothing is written into the track, the
    // session is still closed, and the code says why.
    EXPECT_EQ(doc.CloseSession({.writeFileSystem = true}), kErrNoSpace);
    EXPECT_TRUE(m_recorder->Disc()->State().sessions.front().closed);
  }
  SessionOptions o = Options();
  CSessionPlan plan(o);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(plan.AddFile(path(i), 10), 0u);
  ASSERT_EQ(plan.AddFile(path(3), 10), kErrDuplicate);
  ASSERT_EQ(plan.AddFile(path(3), 10, true), 0u);  // planned as "file(1).txt"
  ASSERT_EQ(plan.AddFile("folder 3\\file.txt\\x", 10), kErrFileExists);
  ASSERT_EQ(plan.ReservedBlocks(o.reservedBlocks), 0u);
  EXPECT_GT(o.reservedBlocks, kReservedTrackBlocks);
  CORVO32Doc doc;
  // The disc's first session has no file system: nothing to import.
  o.importPrevious = false;
  ASSERT_EQ(doc.OpenSession(m_drive.get(), o), 0u);
  EXPECT_EQ(doc.GetReservedSize(), o.reservedBlocks);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(WriteNamed(doc, path(i), Pattern(10, i)), 0u);
  std::string again = path(3);
  ASSERT_EQ(doc.VP_CreateFile(again, FileCreateOptions{.allowRename = true}), 0u);
  EXPECT_EQ(again, "folder 3\\file(1).txt");
  ASSERT_EQ(doc.VP_CloseFile(), 0u);
  ASSERT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
  EXPECT_EQ(ReadBack("\\" + path(399), 240), Pattern(10, 399));
}

}  // namespace
}  // namespace orvo32::test
