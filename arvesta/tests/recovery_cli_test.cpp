// `arvesta recovery diskette` and `arvesta recovery cd` end to end: a
// diskette image prepared as a startup disk, recorded as a bootable CD on
// the emulated recorder, and the exported disc booted in qemu.
#include <filesystem>

#include "cli_runner.h"

namespace arvesta_test {
namespace {

namespace fs = std::filesystem;

// A fixture builds a small Windows tree, maps drives A, C and R, and formats a diskette image with
// a test boot sector. The first test passes that image through the whole chain: startup files are
// copied onto it, it is recorded as a bootable CD, the disc is exported as an ISO image, and qemu
// boots it while the serial output is searched for this text. The second test gives the same
// commands bad input and checks their exit status and messages.
constexpr const char* kBootText = "QOR ARVESTA RECOVERY BOOT OK";

class RecoveryCli : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::CSettings& s = platform::CSettings::Instance();
    // The settings object is shared by the tests in this process, so it is reloaded once the
    // fixture's environment exists and before new values are set.
    s.Reload();
    const std::string windows = m_env.MakeFolder("c/WINDOWS");
    m_env.MakeFolder("c/WINDOWS/COMMAND/EBD");
    for (const char* f : {"COMMAND/MSCDEX.EXE", "COMMAND/FDISK.EXE", "COMMAND/FORMAT.COM", "COMMAND/EBD/OAKCDROM.SYS",
                          "COMMAND/EBD/ASPI8DOS.SYS", "COMMAND/EBD/ASPICD.SYS", "HIMEM.SYS"})
      m_env.WriteFile(std::string("c/WINDOWS/") + f, f);
    for (const char* f : {"c/IO.SYS", "c/COMMAND.COM", "c/MSDOS.SYS"}) m_env.WriteFile(f, f);
    s.Set("Settings", "WindowsDir", windows);
    s.Set("Drives", "C", m_env.Path("c"));
    m_diskette = m_env.Path("a.img");
    // The image does not exist yet when this mapping is saved; mformat creates it at the end of
    // the setup.
    s.Set("Drives", "A", "floppy:" + m_diskette);
    s.Set("Drives", "R", "recorder:VREC0");
    ASSERT_TRUE(s.Save());
    m_err = m_env.Path("stderr.txt");
    std::ofstream(s.ProgramDirectory() + "Restore.exe") << "restore";
    const std::string boot = m_env.Path("boot.bin");
    // nasm has to run first, because mformat takes its raw output as the boot sector of the new
    // image. The size 1440 is in KiB, so the image has 1440 * 1024 = 1,474,560 bytes.
    ASSERT_EQ(RunShell("nasm -f bin -o " + Quote(boot) + " " + Quote(ARVESTA_SOURCE_DIR "/orvo32/tests/data/serial_boot.asm"),
                       m_err).status, 0) << ReadText(m_err);
    ASSERT_EQ(RunShell("mformat -C -i " + Quote(m_diskette) + " -f 1440 -B " + Quote(boot) + " ::", m_err).status, 0)
        << ReadText(m_err);
  }

  Outcome Arvesta(const std::vector<std::string>& args) { return RunProgram("arvesta", args, m_err); }

  platform::CTestEnvironment m_env;
  std::string m_diskette, m_err;
};

TEST_F(RecoveryCli, TheDisketteBecomesABootableCdThatThePcStarts) {
  const Outcome diskette = Arvesta({"--yes", "recovery", "diskette", "--drive", "A"});
  ASSERT_EQ(diskette.status, 0) << diskette.out << diskette.err;
  // The brief listing of mdir prints full paths such as "::/IO.SYS", which is why the names are
  // searched for with that prefix.
  const Outcome listing = RunShell("mdir -b -i " + Quote(m_diskette) + " ::/", m_err);
  for (const char* f : {"IO.SYS", "OAKCDROM.SYS", "MSCDEX.EXE", "RESTORE.EXE", "CONFIG.SYS", "AUTOEXEC.BAT"})
    EXPECT_NE(listing.out.find(std::string("::/") + f), std::string::npos) << f << "\n" << listing.out;
  // The emulated recorder is ATAPI: one driver line.
  EXPECT_NE(RunShell("mtype -i " + Quote(m_diskette) + " ::/CONFIG.SYS", m_err).out.find(
                "DEVICE=OAKCDROM.SYS /D:MSCD001\r\n"),
            std::string::npos);

  // 3000 blocks of 2048 bytes are 6,144,000 bytes, while the diskette image needs 720 of those
  // blocks.
  ASSERT_EQ(Arvesta({"disc", "new", "--size", "3000", "--insert"}).status, 0) << ReadText(m_err);
  const Outcome cd = Arvesta({"--yes", "recovery", "cd", "--recorder", "R", "--drive", "A"});
  ASSERT_EQ(cd.status, 0) << cd.out << cd.err;
  EXPECT_NE(cd.out.find("The bootable CD is made successfully!"), std::string::npos) << cd.out;
  const std::string iso = m_env.Path("recovery.iso");
  ASSERT_EQ(Arvesta({"disc", "export", iso}).status, 0) << ReadText(m_err);
  // The recording must not leave its temporary diskette image behind.
  EXPECT_FALSE(fs::exists(platform::CSettings::Instance().TempDirectory() + "~floppy.img"));

  // The skip comes after the checks on the diskette and the recording, so without qemu only the
  // boot itself goes untested.
  if (RunShell("command -v qemu-system-i386", m_err).out.empty()) GTEST_SKIP() << "qemu-system-i386 is not installed";
  const Outcome boot = RunShell("timeout 120 qemu-system-i386 -cdrom " + Quote(iso) +
                                    " -boot d -display none -serial stdio -monitor none -no-reboot"
                                    " -device isa-debug-exit,iobase=0xf4,iosize=0x04",
                                m_err);
  EXPECT_NE(boot.out.find(kBootText), std::string::npos) << boot.out << ReadText(m_err);
  // The isa-debug-exit device ends qemu with (value * 2) + 1, so 33 means the booted code wrote 16
  // to the port. A boot that hangs is ended by timeout with status 124 instead.
  EXPECT_EQ(boot.status, 33);
}

TEST_F(RecoveryCli, BadInputEndsWithItsMessage) {
  const Outcome noName = Arvesta({"--yes", "recovery", "diskette", "--driver", "DEVICE="});
  EXPECT_EQ(noName.status, 64);
  EXPECT_NE(noName.err.find("This line contains no system file name."), std::string::npos) << noName.err;

  // The setup maps C to a folder and not to a floppy image, so it is refused as a command line
  // error.
  const Outcome drive = Arvesta({"recovery", "diskette", "--drive", "C"});
  EXPECT_EQ(drive.status, 64) << drive.err;

  // A diskette image of the wrong size is no diskette to make a CD from.
  std::ofstream(m_diskette, std::ios::binary | std::ios::trunc) << std::string(737280, '\0');
  // A disc is inserted first, so that the image is what the run fails on. Its 737,280 bytes are
  // exactly half of the 1,474,560 a 1.44 MB diskette holds.
  ASSERT_EQ(Arvesta({"disc", "new", "--size", "3000", "--insert"}).status, 0) << ReadText(m_err);
  const Outcome cd = Arvesta({"--yes", "recovery", "cd"});
  EXPECT_EQ(cd.status, 2);
  EXPECT_NE(cd.err.find("code 19"), std::string::npos) << cd.err;
  EXPECT_NE(cd.err.find("not a 1.44 MB diskette"), std::string::npos) << cd.err;

  // An absent diskette: every copy names its file and the run fails.
  fs::remove(m_diskette);
  const Outcome absent = Arvesta({"--yes", "recovery", "diskette"});
  EXPECT_EQ(absent.status, 2);
  EXPECT_NE(absent.err.find("Unable to copy file: "), std::string::npos) << absent.err;
  EXPECT_NE(absent.err.find("Creating Startup Disk has failed."), std::string::npos) << absent.err;
  // The failed run must not create an image at the path drive A is mapped to.
  EXPECT_FALSE(fs::exists(m_diskette));
}

}  // namespace
}  // namespace arvesta_test
