// The recovery diskette: driver lines, default entries, the room check, and
// whole runs onto a 1.44 MB FAT12 image read back with the mtools.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host.h"
#include "platform/settings.h"
#include "platform/test_support.h"
#include "tavo32/recovery.h"
#include "test_support/tool_run.h"

namespace tavo32 {
namespace {

namespace fs = std::filesystem;

using test_support::RunOutsideTool;

struct NameCase {
  const char* line;
  const char* name;
};

class DriverFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(DriverFileName, IsTheNameTheLineCarries) { EXPECT_EQ(GetDriverFileName(GetParam().line), GetParam().name); }

// The extension must be in one case, .SYS or .sys, so ASPICD.Sys gives the fixed answer Not found,
// as does an extension with no name before it. DEVICE=HIMEM.EXE is not accepted, while a line
// without DEVICE= may name MSCDEX.EXE. A folder in front, arguments behind and spaces around the
// name are dropped.
INSTANTIATE_TEST_SUITE_P(Recovery, DriverFileName,
                         ::testing::Values(NameCase{"DEVICE=ASPICD.SYS /D:mscd001", "ASPICD.SYS"},
                                           NameCase{"DEVICE=OAKCDROM.SYS /D:mscd001", "OAKCDROM.SYS"},
                                           NameCase{"DEVICE=aspicd.sys /D:x", "aspicd.sys"},
                                           NameCase{"DEVICE=ASPICD.Sys /D:x", "Not found"},
                                           NameCase{"DEVICE=", "Not found"},
                                           NameCase{"DEVICE= .SYS", "Not found"},
                                           NameCase{"DEVICE=HIMEM.EXE", "Not found"},
                                           NameCase{"MSCDEX.EXE", "MSCDEX.EXE"},
                                           NameCase{"C:\\DOS\\MSCDEX.EXE /D:mscd001", "MSCDEX.EXE"},
                                           NameCase{"  BTCDROM.SYS  ", "BTCDROM.SYS"},
                                           NameCase{"DEVICE=  ASPI8DOS.SYS", "ASPI8DOS.SYS"}));

struct DefaultCase {
  const char* what;
  uint16_t driveType;
  bool mscdexPresent;
  std::vector<std::string> lines;
};

class DefaultDrivers : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultDrivers, FollowTheRecordersBusAndTheWindowsFolder) {
  platform::CTestEnvironment env;
  const std::string windows = env.MakeFolder("WINDOWS");
  env.MakeFolder("WINDOWS/Command");
  if (GetParam().mscdexPresent) env.WriteFile("WINDOWS/Command/mscdex.exe", "MZ");
  DriverList drivers;
  AddDefaultDriverEntries(drivers, windows, GetParam().driveType);
  std::vector<std::string> lines;
  for (const auto& d : drivers) {
    lines.push_back(d->m_strLine);
    // The entries come without a source path; filling in m_strLocation is left to the caller, as
    // Drivers does further down.
    EXPECT_TRUE(d->m_strLocation.empty());
  }
  EXPECT_EQ(lines, GetParam().lines);
}

// Drive type 1 gets the single ATAPI driver; 2 and also 0, no recorder, get the SCSI pair, with
// the ASPI manager line before the CD driver that relies on it. MSCDEX.EXE becomes an entry, in
// first place, when the Windows Command folder lacks it.
INSTANTIATE_TEST_SUITE_P(
    Recovery, DefaultDrivers,
    ::testing::Values(DefaultCase{"ATAPI", 1, true, {"DEVICE=OAKCDROM.SYS /D:mscd001"}},
                      DefaultCase{"SCSI", 2, true, {"DEVICE=ASPI8DOS.SYS", "DEVICE=ASPICD.SYS /D:mscd001"}},
                      DefaultCase{"no recorder", 0, true, {"DEVICE=ASPI8DOS.SYS", "DEVICE=ASPICD.SYS /D:mscd001"}},
                      DefaultCase{"ATAPI, MSCDEX missing", 1, false, {"MSCDEX.EXE", "DEVICE=OAKCDROM.SYS /D:mscd001"}},
                      DefaultCase{"SCSI, MSCDEX missing", 2, false,
                                  {"MSCDEX.EXE", "DEVICE=ASPI8DOS.SYS", "DEVICE=ASPICD.SYS /D:mscd001"}}));

TEST(Recovery, TheRoomCheckAsksFor260BytesALineAndOneMore) {
  // The need is 260 * (lines + 1): ten lines take 2860 bytes, so 2859 is one short, and even no
  // lines need 260. 1457664 is the free space of an empty 1.44 MB diskette, 2847 sectors of 512
  // bytes, against 4420 needed for 16 lines.
  const struct {
    uint64_t freeBytes;
    std::size_t lines;
    bool room;
  } cases[] = {{2859, 10, false}, {2860, 10, true}, {0, 0, false}, {260, 0, true}, {1457664, 16, true}};
  for (const auto& c : cases) EXPECT_EQ(HasRoomForLines(c.freeBytes, c.lines), c.room) << c.freeBytes << " " << c.lines;
}

// A Windows folder, drive C:'s system files, the program directory and a
// 1.44 MB diskette image mapped as A:.
class CRecoveryRun : public ::testing::Test {
 protected:
  // The order matters: the boot sector is assembled before mformat puts it on the new image, and
  // A: is mapped once the image exists. The files made in the loop hold their own path as content,
  // so a test can tell which source reached the diskette.
  void SetUp() override {
    m_windows = m_env.MakeFolder("win/WINDOWS");
    m_env.MakeFolder("win/WINDOWS/COMMAND/EBD");
    for (const char* f : {"COMMAND/MSCDEX.EXE", "COMMAND/FDISK.EXE", "COMMAND/FORMAT.COM", "COMMAND/EBD/OAKCDROM.SYS",
                          "COMMAND/EBD/ASPI8DOS.SYS", "COMMAND/EBD/ASPICD.SYS", "HIMEM.SYS"})
      m_env.WriteFile(std::string("win/WINDOWS/") + f, std::string("contents of ") + f);
    const std::string cRoot = m_env.MakeFolder("win");
    m_env.WriteFile("win/IO.SYS", "io");
    m_env.WriteFile("win/COMMAND.COM", "command");
    m_env.WriteFile("win/MSDOS.SYS", "msdos");
    platform::CSettings& s = platform::CSettings::Instance();
    s.Set("Drives", "C", cRoot);
    m_program = s.ProgramDirectory();
    std::ofstream(m_program + "Restore.exe") << "the DOS restore program";
    m_diskette = m_env.Path("a.img");
    int status = 0;
    const std::string boot = m_env.Path("boot.bin");
    RunOutsideTool("nasm -f bin -o '" + boot + "' " ARVESTA_SOURCE_DIR "/orvo32/tests/data/serial_boot.asm", &status);
    ASSERT_EQ(status, 0);
    // -C creates the image file, -f 1440 gives it the 1.44 MB format and -B takes the boot sector
    // from the file just assembled, which gives the tests a boot code they can recognise
    // afterwards.
    const std::string out = RunOutsideTool("mformat -C -i '" + m_diskette + "' -f 1440 -B '" + boot + "' ::", &status);
    ASSERT_EQ(status, 0) << out;
    s.Set("Drives", "A", "floppy:" + m_diskette);
  }

  // The default flavour formats the diskette; tests that need its contents kept pass kWindows98.
  RecoveryOptions Options(RecoveryFlavour flavour = RecoveryFlavour::kWindows95) {
    RecoveryOptions o;
    o.flavour = flavour;
    o.windowsDir = m_windows;
    o.programDirectory = m_program;
    return o;
  }

  DriverList Drivers(uint16_t driveType) {
    DriverList d;
    AddDefaultDriverEntries(d, m_windows, driveType);
    // Points each default entry at its file in the Windows folder, found by the name
    // GetDriverFileName takes from the line. Whether MSCDEX.EXE is among the entries depends on
    // the files present at the time of the call, so a test that removes files does it first.
    for (auto& e : d) e->m_strLocation = WindowsSourcePath(m_windows, GetDriverFileName(e->m_strLine));
    return d;
  }

  std::string DisketteFile(const std::string& name) {
    int status = 0;
    const std::string out = RunOutsideTool("mtype -i '" + m_diskette + "' ::/" + name, &status);
    // A missing file gives a text that no expected content equals, and the failure then shows what
    // mtype said.
    return status == 0 ? out : "(missing: " + out + ")";
  }

  std::string Listing() { return RunOutsideTool("mdir -b -i '" + m_diskette + "' ::/"); }

  platform::CTestEnvironment m_env;
  std::string m_windows, m_program, m_diskette;
  platform::CScriptedHost m_host;
};

// The entry says /D:mscd001 while the written line has /D:MSCD001, so the driver line reaches
// CONFIG.SYS in upper case. Comparisons use the whole file, CRLF line ends included.
constexpr const char* kConfigAtapi =
    "DEVICE=HIMEM.SYS /testmem:off\r\nDEVICE=OAKCDROM.SYS /D:MSCD001\r\n\r\nfiles=10\r\nbuffers=10\r\n"
    "dos=high,umb\r\nstacks=9,256\r\nlastdrive=z\r\n";
constexpr const char* kAutoexec =
    "\r\nREM ***** Added by QOR Arvesta *****\r\nMD C:\\QOR\r\nMD C:\\QOR\\RESTORE\r\nCOPY RESTORE.* "
    "C:\\QOR\\RESTORE\r\n\r\nPATH=C:\\QOR\\RESTORE;%PATH%\r\nC:\r\nCD C:\\QOR\\RESTORE\r\nREM ***** Type RESTORE "
    "at the Command Line to begin *****\r\n\r\n";

TEST_F(CRecoveryRun, AWholeRunFillsTheDisketteAndKeepsItsBootCode) {
  int status = 0;
  // Any readable file will do as the old content: it makes the run ask before formatting, and its
  // absence later proves the format.
  RunOutsideTool("mcopy -i '" + m_diskette + "' /etc/hostname ::/OLD.TXT", &status);
  ASSERT_EQ(status, 0);
  std::ifstream before(m_diskette, std::ios::binary);
  std::string bootBefore(512, '\0');
  before.read(bootBefore.data(), 512);

  m_host.QueueAnswer(platform::MessageAnswer::kOk);  // the diskette is not empty: continue
  CRecoveryDiskette run(m_host, Options());
  DriverList drivers = Drivers(1);
  ASSERT_TRUE(run.CreateRecoveryDiskette(drivers));
  const auto texts = m_host.Texts();
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                         [](const std::string& t) { return t.rfind("The disk in drive \"A:\\\" is not empty.", 0) == 0; }),
            texts.end());
  EXPECT_EQ(m_host.UnexpectedQuestions(), 0);
  for (const std::string& t : texts) EXPECT_EQ(t.find("Unable"), std::string::npos) << t;

  const std::string listing = Listing();
  for (const char* f : {"IO.SYS", "COMMAND.COM", "MSDOS.SYS", "OAKCDROM.SYS", "FDISK.EXE", "FORMAT.COM", "HIMEM.SYS",
                        "MSCDEX.EXE", "RESTORE.EXE", "CONFIG.SYS", "AUTOEXEC.BAT"})
    EXPECT_NE(listing.find(std::string("::/") + f), std::string::npos) << f << "\n" << listing;
  EXPECT_EQ(listing.find("OLD.TXT"), std::string::npos) << "the format left " << listing;
  EXPECT_EQ(DisketteFile("CONFIG.SYS"), kConfigAtapi);
  EXPECT_EQ(DisketteFile("AUTOEXEC.BAT"), kAutoexec);
  EXPECT_EQ(DisketteFile("RESTORE.EXE"), "the DOS restore program");
  EXPECT_EQ(DisketteFile("OAKCDROM.SYS"), "contents of COMMAND/EBD/OAKCDROM.SYS");
  // The boot code past the parameter block is the diskette's own.
  std::ifstream after(m_diskette, std::ios::binary);
  std::string bootAfter(512, '\0');
  after.read(bootAfter.data(), 512);
  // Before offset 62 lie the jump, the parameter block and fields such as the serial number, which
  // a format may rewrite; the 450 bytes from there on are code and the end mark and must survive.
  EXPECT_EQ(bootAfter.substr(62), bootBefore.substr(62));
  EXPECT_EQ(m_host.BarDone(), m_host.BarTotal());
  // Ten steps with formatting; the Windows 98 run below, which does not format, has five.
  EXPECT_EQ(m_host.BarTotal(), 1u + 4 + 5);
  EXPECT_EQ(fs::file_size(m_diskette), 1474560u);
}

TEST_F(CRecoveryRun, ASCSIRecorderPutsBothDriverLinesIntoConfigSys) {
  // No answer is queued, because the freshly made diskette is empty and gives no reason to ask.
  CRecoveryDiskette run(m_host, Options());
  DriverList drivers = Drivers(2);
  ASSERT_TRUE(run.CreateRecoveryDiskette(drivers));
  EXPECT_EQ(DisketteFile("CONFIG.SYS"),
            "DEVICE=HIMEM.SYS /testmem:off\r\nDEVICE=ASPI8DOS.SYS\r\nDEVICE=ASPICD.SYS /D:MSCD001\r\n\r\nfiles=10\r\n"
            "buffers=10\r\ndos=high,umb\r\nstacks=9,256\r\nlastdrive=z\r\n");
}

TEST_F(CRecoveryRun, AMissingFileIsNamedAndTheRunFails) {
  fs::remove(m_windows + "/COMMAND/FDISK.EXE");
  // Removed before Drivers is called, so that AddDefaultDriverEntries finds MSCDEX.EXE missing and
  // puts it at the front of the list.
  fs::remove(m_windows + "/COMMAND/MSCDEX.EXE");
  CRecoveryDiskette run(m_host, Options());
  DriverList drivers = Drivers(1);  // MSCDEX.EXE is now an entry of its own
  ASSERT_EQ(drivers.front()->m_strLine, "MSCDEX.EXE");
  drivers.front()->m_strLocation = m_env.WriteFile("elsewhere/MSCDEX.EXE", "located by the person");
  EXPECT_FALSE(run.CreateRecoveryDiskette(drivers));
  const auto texts = m_host.Texts();
  // Each text gets a newline, so a search for a name followed by a newline finds a text that ends
  // in that name, such as the one for a failed copy.
  const std::string all = [&] {
    std::string s;
    for (const auto& t : texts) s += t + "\n";
    return s;
  }();
  EXPECT_NE(all.find("Unable to copy file: " + m_windows + "/COMMAND/FDISK.EXE\n"), std::string::npos) << all;
  // The located MSCDEX.EXE is the one on the diskette, not a failed Windows copy.
  EXPECT_EQ(all.find("MSCDEX.EXE\n"), std::string::npos) << all;
  // One failed copy makes the result false, yet a file that could be copied is still on the
  // diskette.
  EXPECT_EQ(DisketteFile("MSCDEX.EXE"), "located by the person");
  EXPECT_NE(all.find("Creating Startup Disk has failed."), std::string::npos) << all;
}

TEST_F(CRecoveryRun, AFullDisketteGetsNoStartupFileAndTheRunFails) {
  // A Windows 98 startup disk is not formatted; fill it up first.
  int status = 0;
  // Leaves 2048 bytes, four sectors of 512. By the room rule that is enough for six lines (7 * 260
  // = 1820) but not for seven (8 * 260 = 2080), and the startup text has more; the copied files
  // take from the same space.
  const std::string filler = m_env.WriteFile("filler.bin", std::string(1457664 - 2048, 'f'));
  RunOutsideTool("mcopy -i '" + m_diskette + "' '" + filler + "' ::/FILLER.BIN", &status);
  ASSERT_EQ(status, 0);
  CRecoveryDiskette run(m_host, Options(RecoveryFlavour::kWindows98));
  DriverList drivers = Drivers(1);
  EXPECT_FALSE(run.CreateRecoveryDiskette(drivers));
  std::string all;
  for (const auto& t : m_host.Texts()) all += t + "\n";
  EXPECT_NE(all.find("The floppy is full.  Can't create file:A:\\Autoexec.bat"), std::string::npos) << all;
  EXPECT_NE(all.find("Creating Startup Disk has failed."), std::string::npos) << all;
  EXPECT_EQ(Listing().find("AUTOEXEC.BAT"), std::string::npos);
  // The refusal leaves no temporary file behind either.
  EXPECT_EQ(Listing().find("~STARTUP.TMP"), std::string::npos);
}

TEST_F(CRecoveryRun, AWindows98StartupDiskKeepsConfigSysAndGetsLinesAddedToAutoexec) {
  int status = 0;
  const std::string config = m_env.WriteFile("config.sys", "DEVICE=HIMEM.SYS\r\n");
  const std::string autoexec = m_env.WriteFile("autoexec.bat", "@ECHO OFF\r\nPROMPT $P$G\r\n");
  RunOutsideTool("mcopy -i '" + m_diskette + "' '" + config + "' ::/CONFIG.SYS", &status);
  RunOutsideTool("mcopy -i '" + m_diskette + "' '" + autoexec + "' ::/AUTOEXEC.BAT", &status);
  CRecoveryDiskette run(m_host, Options(RecoveryFlavour::kWindows98));
  DriverList drivers = Drivers(1);
  ASSERT_TRUE(run.CreateRecoveryDiskette(drivers));
  EXPECT_EQ(DisketteFile("CONFIG.SYS"), "DEVICE=HIMEM.SYS\r\n");
  // The lines are appended to what was there, while CONFIG.SYS gets no driver line at all,
  // although a driver entry was passed in.
  EXPECT_EQ(DisketteFile("AUTOEXEC.BAT"), std::string("@ECHO OFF\r\nPROMPT $P$G\r\n") + kAutoexec);
  EXPECT_EQ(m_host.BarTotal(), 1u + 4);
}

TEST_F(CRecoveryRun, ADriverOnTheDisketteIsKeptWhileItIsFormatted) {
  int status = 0;
  const std::string driver = m_env.WriteFile("mine.sys", "my own driver");
  RunOutsideTool("mcopy -i '" + m_diskette + "' '" + driver + "' ::/MYCD.SYS", &status);
  ASSERT_EQ(status, 0);
  // Answers are used in the order queued. The question about a blank disk comes first because the
  // driver's source is on A: itself and has to be copied away before the format erases it; then
  // the same diskette, still filled, brings the second question.
  m_host.QueueAnswer(platform::MessageAnswer::kOk);  // insert a blank disk
  m_host.QueueAnswer(platform::MessageAnswer::kOk);  // not empty: continue
  CRecoveryDiskette run(m_host, Options());
  DriverList drivers;
  drivers.push_back(std::make_unique<CDriverEntry>("DEVICE=MYCD.SYS /D:mscd001", "A:\\MYCD.SYS"));
  ASSERT_TRUE(run.CreateRecoveryDiskette(drivers));
  ASSERT_GE(m_host.Texts().size(), 2u);
  EXPECT_EQ(m_host.Texts()[1], "Please insert an blank disk in drive \"A:\\\".");  // after the progress title
  EXPECT_EQ(DisketteFile("MYCD.SYS"), "my own driver");
  EXPECT_FALSE(fs::exists(m_windows + "/TEMP/MYCD.SYS"));  // the kept copy is gone again

  // Cancel at that question ends the run with nothing changed.
  platform::CScriptedHost cancel;
  cancel.QueueAnswer(platform::MessageAnswer::kCancel);
  CRecoveryDiskette again(cancel, Options());
  // Set again so that this run too starts with its driver on the diskette and asks the question
  // that is cancelled.
  drivers.front()->m_strLocation = "A:\\MYCD.SYS";
  EXPECT_FALSE(again.CreateRecoveryDiskette(drivers));
  EXPECT_FALSE(fs::exists(m_windows + "/TEMP/MYCD.SYS"));
  // Written by the first run, so its presence shows that the cancelled one did not format.
  EXPECT_NE(Listing().find("RESTORE.EXE"), std::string::npos);
}

TEST_F(CRecoveryRun, AnAbsentDisketteIsReportedAndNothingIsWritten) {
  // Replaces the mapping made in SetUp with an image that does not exist, which acts as an empty
  // drive.
  platform::CSettings::Instance().Set("Drives", "A", "floppy:" + m_env.Path("no-such.img"));
  CRecoveryDiskette run(m_host, Options());
  DriverList drivers = Drivers(1);
  EXPECT_FALSE(run.CreateRecoveryDiskette(drivers));
  std::string all;
  for (const auto& t : m_host.Texts()) all += t + "\n";
  EXPECT_NE(all.find("Please check the diskette in drive A."), std::string::npos) << all;
  EXPECT_NE(all.find("Unable to copy file: "), std::string::npos) << all;
  EXPECT_NE(all.find("Creating Startup Disk has failed."), std::string::npos) << all;
  // The failed writes must not create the image as a side effect.
  EXPECT_FALSE(fs::exists(m_env.Path("no-such.img")));
}

}  // namespace
}  // namespace tavo32
