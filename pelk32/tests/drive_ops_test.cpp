// CDrive operations against emulated recorders through the real transport:
// disc status, speeds, the open/close flags, the drive-type gates, the tray,
// blanking, a written session, and showing error codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

#include "drive_fixture.h"
#include "pelk32/drive_list.h"
#include "pelk32/errors.h"
#include "pelk32/show_error.h"
#include "platform/settings.h"
#include "platform/host.h"

namespace pelk32 {
namespace {

using test::CDriveTest;
using test::MakeIdentity;

// Runs CDrive operations against emulated recorders and checks the returned codes, the state left
// on the disc and, where a command log is kept, whether anything was sent at all. Most tests get
// their drive by building the writer list and taking its single entry; the test of the type gates
// builds CDescribedDrive from a DRIVE_INFO filled in by hand, so that one recorder can pose as
// several drive types. Writing follows a nesting that the drive tracks with flags: session, track
// and, for packet writing, packet are opened in that order and closed in reverse. The last test
// checks the texts shown for error codes and needs no drive.
class CDescribedDrive : public CDrive {
 public:
  // Makes a drive without any list or identification. The letter defaults to 0, which means that
  // the drive has none.
  CDescribedDrive(const DRIVE_INFO& info, uint16_t letter = 0) : CDrive(info, letter) {}
};

class DriveOpsTest : public CDriveTest {
 protected:
  // The only recorder (adapter 0), identified through the list.
  std::unique_ptr<CDrive> Recorder(const vrec::Identity& identity, std::optional<vrec::MediaKind> disc) {
    // Replaces the recorders of an earlier call, so a drive obtained before must not be used any
    // more.
    UseRecorders({{"R0", identity, disc}});
    CDriveList list;
    // EXPECT and not ASSERT, because a gtest ASSERT can return only from a void function. Callers
    // therefore check the returned pointer themselves.
    EXPECT_EQ(BuildCDWriterList(list, true), 0u);
    if (list.size() != 1) return nullptr;
    // Moves ownership to the caller, so the drive outlives the local list.
    return std::move(list[0]);
  }
};

// Status 1 is a blank disc and 0 no disc; the write tests below meet 2 for incomplete and 3 for
// complete.
TEST_F(DriveOpsTest, DiscStatusOfBlankMedia) {
  const struct {
    std::optional<vrec::MediaKind> disc;
    uint32_t code;
    uint16_t status;
    uint32_t erasable;
  } cases[] = {
      {vrec::MediaKind::kCdRw, 0, 1, 1},
      {vrec::MediaKind::kCdR, 0, 1, 0},
      {std::nullopt, kErrNoMedium, 0, 0},
  };
  for (const auto& c : cases) {
    auto drive = Recorder(MakeIdentity("YAMAHA", "CRW8424S", vrec::Bus::kScsi), c.disc);
    ASSERT_TRUE(drive);
    // Starts at 99 to show that both outputs are written, even when the call fails: without a disc
    // they come back as 0.
    uint16_t status = 99;
    uint32_t erasable = 99;
    EXPECT_EQ(drive->GetDiscStatus(status, erasable), c.code);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(erasable, c.erasable);
    uint32_t free = 0;
    EXPECT_EQ(drive->GetDiscFreeBlocks(free), c.code);
    if (c.code == 0) {
      // A lower bound, so the test does not depend on the exact capacity of the emulated blank.
      EXPECT_GT(free, 15000u);
    }
  }
}

// Kind 1 is limited by the disc's own highest speed (its ATIP); the other
// kinds are the drive's masks alone.
TEST_F(DriveOpsTest, MaxWriteSpeedFollowsTheDisc) {
  // With masks 31 for CD-R and 6 for CD-RW, kind 0 picks the mask by the disc: 8x on CD-R, 4x on
  // CD-RW. Kinds 2 and 3 ignore the disc, so kind 2 gives 8 with a CD-RW loaded and kind 3 gives 4
  // with a CD-R loaded.
  const struct {
    vrec::MediaKind disc;
    uint8_t kind;
    uint8_t speed;
  } cases[] = {
      {vrec::MediaKind::kCdR, 1, 8},  {vrec::MediaKind::kCdR, 0, 8},  {vrec::MediaKind::kCdR, 3, 4},
      {vrec::MediaKind::kCdRw, 0, 4}, {vrec::MediaKind::kCdRw, 2, 8},
  };
  for (const auto& c : cases) {
    auto drive = Recorder(MakeIdentity("YAMAHA", "CRW8424S", vrec::Bus::kScsi), c.disc);  // masks 31 and 6
    ASSERT_TRUE(drive);
    uint8_t speed = 0;
    EXPECT_EQ(drive->GetMaxWriteSpeed(c.kind, speed), 0u);
    EXPECT_EQ(speed, c.speed) << int(c.kind);
  }
  // The generic recorder reaches 8x on CD-RW, but the blank CD-RW says 4x.
  auto modern = Recorder(vrec::ModernIdentity(), vrec::MediaKind::kCdRw);
  ASSERT_TRUE(modern);
  uint8_t speed = 0;
  EXPECT_EQ(modern->GetMaxWriteSpeed(0, speed), 0u);
  EXPECT_EQ(speed, 8);
  // The lower of the two limits wins: 8x from the drive and 4x from the disc give 4.
  EXPECT_EQ(modern->GetMaxWriteSpeed(1, speed), 0u);
  EXPECT_EQ(speed, 4);
}

TEST_F(DriveOpsTest, GetMaxWriteSpeedWithoutDiscReturnsTheFailure) {
  auto drive = Recorder(MakeIdentity("YAMAHA", "CRW8424S", vrec::Bus::kScsi), std::nullopt);
  ASSERT_TRUE(drive);
  uint8_t speed = 0;
  // Failure code and fallback speed arrive together, so a caller cannot tell a missing disc from
  // the speed alone.
  EXPECT_EQ(drive->GetMaxWriteSpeed(1, speed), kErrNoMedium);
  EXPECT_EQ(speed, 1) << "an unknown disc is written at 1x";
}

TEST_F(DriveOpsTest, ClosesWithoutOpensSendNothing) {
  UseRecorders({});
  uint8_t adapter = 0;
  auto log = AddLoggedRecorder("L", MakeIdentity("RICOH", "CD-R/RW MP7080A"), vrec::MediaKind::kCdR, adapter);
  CDriveList list;
  ASSERT_EQ(BuildCDWriterList(list, true), 0u);
  ASSERT_EQ(list.size(), 1u);
  CDrive& drive = *list[0];
  // Drops what identification sent while the list was built, so the log holds just the commands of
  // the closes.
  log->Clear();
  // A close without its open succeeds and leaves the drive alone, which lets cleanup code call
  // each close without first asking what is open.
  EXPECT_EQ(drive.SessionClose(), 0u);
  EXPECT_EQ(drive.TrackClose(1), 0u);
  EXPECT_EQ(drive.PacketClose(1), 0u);
  EXPECT_EQ(drive.SessionAtOnceFinish(), 0u);
  EXPECT_TRUE(log->Ops().empty());

  SessionSettings session;
  session.writeMethod = tesk32::WRITE_METHOD_TAO;
  session.writeSpeed = 4;
  ASSERT_EQ(drive.SessionOpen(session), 0u);
  EXPECT_TRUE(drive.IsSessionOpen());
  // Cleared again, or the commands of SessionOpen would make the check on the close pass by
  // themselves.
  log->Clear();
  EXPECT_EQ(drive.SessionClose(), 0u);
  EXPECT_FALSE(drive.IsSessionOpen());
  EXPECT_FALSE(log->Ops().empty()) << "an opened session is closed on the drive";
  log->Clear();
  EXPECT_EQ(drive.SessionClose(), 0u);
  EXPECT_TRUE(log->Ops().empty()) << "a second close sends nothing";
}

// Types the library does not command: nothing is sent; the disc tables of
// those types say "To be implemented" and give the code of a failed
// command with an empty sense area.
TEST_F(DriveOpsTest, DriveTypeGates) {
  UseRecorders({});
  uint8_t adapter = 0;
  auto log = AddLoggedRecorder("L", MakeIdentity("RICOH", "CD-R/RW MP7080A"), vrec::MediaKind::kCdR, adapter);
  platform::CScriptedHost host;
  // The drives keep a pointer to this local host, so it has to be reset before the test returns.
  // The checks in between are EXPECTs for that reason: a failing ASSERT would return early and
  // leave the pointer dangling.
  SetDriveMessageHost(&host);
  const struct {
    uint16_t type;
    // Which groups of calls reach the drive: the unit commands, the recorder commands, the disc's
    // table of contents, and the session table. Type 2200 is the odd one, with a session table but
    // no table of contents.
    bool allDrives, recorder, tables, sessionTable;
  } cases[] = {
      {103, false, false, false, false}, {2100, false, false, false, false}, {2200, false, false, false, true},
      {1000, true, false, true, true},   {2003, true, false, true, true},     {1, true, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    DRIVE_INFO info{};
    // Every type points at the same real recorder, so a silent log is due to the type and not to a
    // missing device.
    info.hostAdapter = adapter;
    info.driveType = c.type;
    info.baseModel = 1050;
    CDescribedDrive drive(info);
    // Assigning a fresh host empties its texts while its registered address stays valid.
    host = platform::CScriptedHost();

    log->Clear();
    // A gated call also returns 0, so the log alone tells whether a command went out.
    EXPECT_EQ(drive.TestUnitReady(), 0u);
    EXPECT_EQ(drive.LockUnit(), 0u);
    EXPECT_EQ(drive.UnlockUnit(), 0u);
    EXPECT_EQ(log->Ops().empty(), !c.allDrives);

    log->Clear();
    uint8_t track = 0;
    uint32_t lba = 0;
    EXPECT_EQ(drive.GetNextWritableLBA(track, lba), 0u);
    EXPECT_EQ(drive.ModeSelectTestMode(false), 0u);
    EXPECT_EQ(log->Ops().empty(), !c.recorder);

    MMC_DISC_TOC_INFO toc{};
    const uint32_t tocCode = drive.GetDiscTocInfo(&toc);
    EXPECT_EQ(tocCode, c.tables ? 0u : kErrUnknown);
    auto dst = std::make_unique<DISC_SESSION_TRACK_INFO>();
    uint32_t own = 0;
    const uint32_t dstCode = drive.GetDiscSessionTrackInfo(dst.get(), nullptr, nullptr, &own, false);
    // For the other types the code is not compared; the message count below shows that they did
    // not take the unimplemented path.
    if (!c.sessionTable) {
      EXPECT_EQ(dstCode, kErrUnknown);
    }
    const auto texts = host.Texts();
    const auto shown = std::count(texts.begin(), texts.end(), std::string("To be implemented"));
    // One message for each table refused: two for type 103, one for 2200 and none for type 1.
    EXPECT_EQ(shown, (c.tables ? 0 : 1) + (c.sessionTable ? 0 : 1));
  }
  SetDriveMessageHost(nullptr);
}

TEST_F(DriveOpsTest, TrayMovesThroughTheTransport) {
  // Mapped before the list is built, because the media control pass of the loop works through the
  // drive letter.
  MapLetter('E', "recorder:R0");
  auto drive = Recorder(MakeIdentity("RICOH", "CD-R/RW MP7080A"), vrec::MediaKind::kCdR);
  ASSERT_TRUE(drive);
  EXPECT_EQ(drive->GetDriveLetter(), 'E');
  for (bool mediaControl : {false, true}) {
    vrec::TrayState tray;
    EXPECT_EQ(drive->OpenTray(mediaControl), 0u);
    // Reads the changer's own tray state, so the check does not rely on what the drive object
    // believes.
    ASSERT_TRUE(vrec::ReadTray(ChangerOf("R0"), tray));
    EXPECT_TRUE(tray.open);
    EXPECT_EQ(drive->CloseTray(mediaControl), 0u);
    ASSERT_TRUE(vrec::ReadTray(ChangerOf("R0"), tray));
    EXPECT_FALSE(tray.open);
  }
}

TEST_F(DriveOpsTest, MediaControlTrayNeedsTheDriveLetter) {
  UseRecorders({});
  // A drive gets the next free letter unless every letter is taken.
  for (char c = 'D'; c <= 'Z'; ++c) platform::CSettings::Instance().Set("Drives", std::string(1, c), "/");
  uint8_t adapter = 0;
  auto log = AddLoggedRecorder("L", MakeIdentity("RICOH", "CD-R/RW MP7080A"), vrec::MediaKind::kCdR, adapter);
  CDriveList list;
  ASSERT_EQ(BuildCDWriterList(list, true), 0u);
  ASSERT_EQ(list.size(), 1u);
  // The rest of the test means nothing if the drive did get a letter.
  ASSERT_EQ(list[0]->GetDriveLetter(), 0);
  log->Clear();
  EXPECT_EQ(list[0]->OpenTray(true), kErrOpenDevice);
  EXPECT_EQ(list[0]->CloseTray(true), kErrOpenDevice);
  // Both calls fail before any command is sent.
  EXPECT_TRUE(log->Ops().empty());
  EXPECT_EQ(list[0]->OpenTray(false), 0u) << "without media control the letter is not needed";
}

TEST_F(DriveOpsTest, BlankRewritableOnly) {
  auto rw = Recorder(MakeIdentity("RICOH", "CD-R/RW MP7080A"), vrec::MediaKind::kCdRw);
  ASSERT_TRUE(rw);
  EXPECT_EQ(rw->Blank(1, 0, 30), 0u);  // minimal blank
  // Puts a CD-R recorder in place of the first one, so rw is finished with here.
  auto r = Recorder(MakeIdentity("RICOH", "CD-R/RW MP7080A"), vrec::MediaKind::kCdR);
  ASSERT_TRUE(r);
  EXPECT_NE(r->Blank(1, 0, 30), 0u) << "a CD-R cannot be blanked";
}

// A track-at-once session written through CDrive leaves the disc
// incomplete (next session allowed) or complete (closed disc).
TEST_F(DriveOpsTest, TrackAtOnceSession) {
  for (bool closeDisc : {false, true}) {
    auto drive = Recorder(MakeIdentity("RICOH", "CD-R/RW MP7080A"), vrec::MediaKind::kCdR);
    ASSERT_TRUE(drive);
    SessionSettings session;
    session.writeMethod = tesk32::WRITE_METHOD_TAO;
    session.writeSpeed = 4;
    session.closeDisc = closeDisc;
    ASSERT_EQ(drive->SessionOpen(session), 0u);
    TrackSettings track;
    track.writeMethod = tesk32::WRITE_METHOD_TAO;
    track.audioPause = 150;
    ASSERT_EQ(drive->TrackOpen(0, track), 0u);
    EXPECT_TRUE(drive->IsTrackOpen());
    // 32 blocks of 2048 bytes, matching the count and block size passed to TrackWrite. The pattern
    // is not zero, so a read that leaves the buffer untouched is noticed.
    std::vector<uint8_t> data(32 * 2048, 0x5A);
    ASSERT_EQ(drive->TrackWrite(1, data.data(), 32, 2048), 0u);
    ASSERT_EQ(drive->TrackClose(1), 0u);
    ASSERT_EQ(drive->SessionClose(), 0u);
    uint16_t status = 0;
    uint32_t erasable = 0;
    ASSERT_EQ(drive->GetDiscStatus(status, erasable), 0u);
    // Closing the session is not enough for 3: closeDisc decides whether another session may
    // follow.
    EXPECT_EQ(status, closeDisc ? 3 : 2);
    std::vector<uint8_t> back(2048);
    ASSERT_EQ(drive->Read(0, back.data(), 1, 2048), 0u);
    EXPECT_EQ(back[0], 0x5A);
  }
}

// A medium change stays with the drive until the reader mounts the disc
// again: every data read after it fails with the unit attention, even when
// the drive itself would answer (here with a disc of the very same bytes),
// and reads succeed once the change is acknowledged. The disc tables stay
// readable, since a reader mounts the new disc through them.
TEST_F(DriveOpsTest, ReadsAfterAMediumChangeFailUntilAcknowledged) {
  struct Case {
    const char* name;
    // Changes the disc behind the drive's back or through it.
    std::function<void(CDrive&, const std::string& changer)> change;
  };
  const Case cases[] = {
      {"tray file edited by another program",
       [](CDrive&, const std::string& changer) {
         // The other of the two discs, each time.
         vrec::TrayState tray;
         ASSERT_TRUE(vrec::ReadTray(changer, tray));
         // Switches between two names: the first change loads other-disc, the second goes back to
         // blank. Writing the same name twice would not be a change of disc.
         const std::string next = tray.disc == std::string("blank") + vrec::kDiscSuffix ? "other-disc" : "blank";
         ASSERT_TRUE(vrec::WriteTray(changer, {next + vrec::kDiscSuffix, false}));
       }},
      {"tray opened and closed", [](CDrive& d, const std::string&) {
         // The same disc comes back, yet opening the tray alone counts as a medium change.
         ASSERT_EQ(d.OpenTray(false), 0u);
         ASSERT_EQ(d.CloseTray(false), 0u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto drive = Recorder(MakeIdentity("RICOH", "CD-R/RW MP7080A"), vrec::MediaKind::kCdR);
    ASSERT_TRUE(drive);
    SessionSettings session;
    session.writeMethod = tesk32::WRITE_METHOD_TAO;
    ASSERT_EQ(drive->SessionOpen(session), 0u);
    TrackSettings track;
    track.writeMethod = tesk32::WRITE_METHOD_TAO;
    ASSERT_EQ(drive->TrackOpen(0, track), 0u);
    std::vector<uint8_t> data(16 * 2048, 0x5A);
    ASSERT_EQ(drive->TrackWrite(1, data.data(), 16, 2048), 0u);
    ASSERT_EQ(drive->TrackClose(1), 0u);
    ASSERT_EQ(drive->SessionClose(), 0u);
    const std::string changer = ChangerOf("R0");
    // Copied after the session is closed, so both files hold the finished track. copy_file throws
    // if the target exists, so each case relies on a fresh changer folder from Recorder.
    std::filesystem::copy_file(changer + "/blank" + vrec::kDiscSuffix, changer + "/other-disc" + vrec::kDiscSuffix);
    std::vector<uint8_t> back(2048);
    ASSERT_EQ(drive->Read(0, back.data(), 1, 2048), 0u);
    // The starting point: a read works and no change is pending, so later failures come from the
    // change.
    EXPECT_FALSE(drive->MediumChanged());

    c.change(*drive, changer);
    MMC_DISC_TOC_INFO toc{};
    EXPECT_EQ(drive->GetDiscTocInfo(&toc), 0u);  // the mount's first look sees the change
    EXPECT_TRUE(drive->MediumChanged());
    // Repeated because a device normally reports a unit attention once and then carries on. Here
    // the drive object must keep refusing until the change is acknowledged.
    for (int read = 0; read < 3; ++read) EXPECT_EQ(drive->Read(0, back.data(), 1, 2048), kErrUnitAttention);
    EXPECT_FALSE(drive->IsSessionOpen());
    drive->AcknowledgeMediumChange();
    EXPECT_FALSE(drive->MediumChanged());
    // Wiped, since the buffer still holds 0x5A from the first read and would hide a read that
    // returned nothing.
    back.assign(2048, 0);
    ASSERT_EQ(drive->Read(0, back.data(), 1, 2048), 0u);
    EXPECT_EQ(back[0], 0x5A);

    // A change the next read itself meets fails that read and those after.
    c.change(*drive, changer);
    // No table is read first this time, so the read itself has to discover the change.
    EXPECT_EQ(drive->Read(0, back.data(), 1, 2048), kErrUnitAttention);
    EXPECT_EQ(drive->Read(0, back.data(), 1, 2048), kErrUnitAttention);
    drive->AcknowledgeMediumChange();
    EXPECT_EQ(drive->Read(0, back.data(), 1, 2048), 0u);
  }
}

// Variable packets as the backup writes them, then the disc's tables read
// back through CDrive.
TEST_F(DriveOpsTest, VariablePacketSessionAndDiscTables) {
  auto drive = Recorder(MakeIdentity("RICOH", "CD-R/RW MP7080A"), vrec::MediaKind::kCdRw);
  ASSERT_TRUE(drive);
  uint8_t lowest = 0, highest = 0;
  ASSERT_EQ(drive->GetCLVRecSpeed(lowest, highest), 0u);
  // The same 4x that limits kind 1 in the speed test with a blank CD-RW.
  EXPECT_EQ(highest, 4);
  uint32_t bufferLength = 0, freeBuffer = 0;
  EXPECT_EQ(drive->ReadCacheBufferCapacity(bufferLength, freeBuffer), 0u);
  EXPECT_GT(bufferLength, 0u);

  SessionSettings session;
  // The session kind shows up again at the end as disc format 0x20, the table of contents value
  // for CD-ROM XA. Session and track both use data mode 2, as XA requires.
  session.closeKind = kSessionCdRomXa;
  session.writeMethod = tesk32::WRITE_METHOD_VARIABLE_PACKET;
  session.writeSpeed = 4;
  session.dataMode = 2;
  ASSERT_EQ(drive->SessionOpen(session), 0u);
  TrackSettings track;
  track.writeMethod = tesk32::WRITE_METHOD_VARIABLE_PACKET;
  track.dataMode = 2;
  ASSERT_EQ(drive->TrackOpen(0, track), 0u);
  ASSERT_EQ(drive->PacketOpen(0), 0u);
  EXPECT_TRUE(drive->IsPacketOpen());
  std::vector<uint8_t> data(16 * 2048, 0x33);
  LINK_BLOCK_INFO link{};
  ASSERT_EQ(drive->PacketWrite(0, data.data(), 16, 2048, link), 0u);
  EXPECT_EQ(link.linked, 0u);
  // The closes run from the inside out: packet, track, session.
  ASSERT_EQ(drive->PacketClose(0), 0u);
  EXPECT_FALSE(drive->IsPacketOpen());
  ASSERT_EQ(drive->TrackClose(0), 0u);
  ASSERT_EQ(drive->SessionClose(), 0u);

  uint16_t status = 0;
  uint32_t erasable = 0;
  ASSERT_EQ(drive->GetDiscStatus(status, erasable), 0u);
  // closeDisc was left at its default, so the disc stays open for another session.
  EXPECT_EQ(status, 2);
  EXPECT_EQ(erasable, 1u);
  uint32_t id = 0;
  ASSERT_EQ(drive->GetDiscID(id), 0u);
  // The low four bits of the ID hold the session count.
  EXPECT_EQ(id & 0x0F, 1u) << "one session";
  auto dst = std::make_unique<DISC_SESSION_TRACK_INFO>();
  uint32_t own = 0;
  ASSERT_EQ(drive->GetDiscSessionTrackInfo(dst.get(), nullptr, nullptr, &own, false), 0u);
  EXPECT_EQ(dst->sessionCount, 1);
  EXPECT_EQ(dst->trackCount, 1);
  EXPECT_EQ(dst->sessions[0].discFormat, 0x20);
}

// Some codes get a heading with the number, which says Restore instead of Backup when afterRestore
// is set; others show their text alone. The range does not decide this: 1005 has a heading, 1002
// and 1015 have none. An unknown code such as 777 falls back to a general text, and 201 is a
// warning instead of an error.
TEST(ShowErrorCode, KindsAndHeadings) {
  const struct {
    uint32_t code;
    bool afterRestore;
    platform::MessageIcon icon;
    const char* text;
  } cases[] = {
      {1005, false, platform::MessageIcon::kError, "Backup with error. Code = 1005.\nIllegal request."},
      {1014, true, platform::MessageIcon::kError, "Restore with error. Code = 1014.\nCD writing error."},
      {777, false, platform::MessageIcon::kError, "Backup with error. Code = 777.\nWith error(s)."},
      {2, false, platform::MessageIcon::kError, "Insufficient free space."},
      {201, true, platform::MessageIcon::kWarning, "User cancelled."},
      {1002, false, platform::MessageIcon::kError, "CD drive is not ready."},
      {1015, false, platform::MessageIcon::kError, "Medium not present."},
  };
  for (const auto& c : cases) {
    // A new host for each code, so exactly one event is expected.
    platform::CScriptedHost host;
    EXPECT_EQ(ShowErrorCode(host, c.code, c.afterRestore), platform::MessageAnswer::kOk);
    ASSERT_EQ(host.Events().size(), 1u);
    EXPECT_EQ(host.Events()[0].text, c.text);
    EXPECT_EQ(host.Events()[0].icon, c.icon) << c.code;
    EXPECT_EQ(host.Events()[0].buttons, platform::MessageButtons::kOk);
  }
}

}  // namespace
}  // namespace pelk32
