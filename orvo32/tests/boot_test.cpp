// Bootable sessions: a diskette copied through the drive map into its
// image, written with an El Torito boot record and catalog by the session's
// close, checked by pycdlib, xorriso and isoinfo, and booted in qemu.
#include <filesystem>
#include <sstream>

#include "orvo32/floppy.h"
#include "platform/settings.h"
#include "session_fixture.h"
#include "test_support/tool_run.h"

namespace orvo32::test {
namespace {

using test_support::ReadFileBytes;
using test_support::RunOutsideTool;

namespace fs = std::filesystem;

// The boot test searches the PC's serial output for this text, so it must match what
// serial_boot.asm prints.
constexpr const char* kBootText = "QOR ARVESTA RECOVERY BOOT OK";

// The shell answers with a path such as /usr/bin/nasm for an installed program and with nothing
// for an absent one, so a slash is enough to tell them apart.
bool HaveTool(const char* name) {
  return RunOutsideTool(std::string("command -v ") + name).find('/') != std::string::npos;
}

class CBootTest : public CSessionTest {
 protected:
  // A 1.44 MB FAT12 diskette whose boot sector prints the known text, with
  // `file` holding `content` so that two diskettes differ.
  std::string MakeDiskette(const std::string& name, const std::string& content) {
    const std::string boot = m_env.Path("serial_boot.bin");
    int status = 0;
    const std::string nasm = RunOutsideTool("nasm -f bin -o '" + boot + "' " ARVESTA_SOURCE_DIR
                                            "/orvo32/tests/data/serial_boot.asm", &status);
    EXPECT_EQ(status, 0) << nasm;
    const std::string image = m_env.Path(name);
    // The assembled boot sector goes in while formatting, and the text file is added afterwards,
    // since formatting starts an empty file system.
    const std::string fmt = RunOutsideTool("mformat -C -i '" + image + "' -f 1440 -B '" + boot + "' ::", &status);
    EXPECT_EQ(status, 0) << fmt;
    const std::string text = m_env.WriteFile(name + ".txt", content);
    const std::string copy = RunOutsideTool("mcopy -i '" + image + "' '" + text + "' ::/README.TXT", &status);
    EXPECT_EQ(status, 0) << copy;
    return image;
  }

  // A later call for the same letter replaces the earlier value, which is how a test changes the
  // diskette in A:.
  void MapDrive(char letter, const std::string& value) {
    platform::CSettings::Instance().Set("Drives", std::string(1, letter), value);
  }

  // Writes one bootable session from the image of the diskette in A:.
  // xorriso's reader refuses a tree whose records declare interleaving, as
  // every record of a packet-written session does, so the sessions it reads
  // are written track-at-once.
  uint32_t WriteBootSession(const std::string& volume, uint8_t writeMethod = kWriteVariablePackets) {
    const std::string image = m_env.Path("~floppy.img");
    CFloppy floppy;
    EXPECT_EQ(floppy.CopyFloppyImage(1, image), 0u) << floppy.LastError();
    CORVO32Doc doc;
    SessionOptions o = Options(240, false);
    o.writeMethod = writeMethod;
    o.volumeId = volume;
    o.bootable = true;
    o.bootImagePath = image;
    o.tempDir = m_env.MakeFolder("temp");
    EXPECT_EQ(doc.OpenSession(m_drive.get(), o), 0u);
    // The image's share is 1474560 bytes / 2048 = 720 blocks.
    EXPECT_EQ(doc.GetReservedSize(), 1320u);  // 600 and the image's 720 blocks
    EXPECT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
    // Removed only after the close, which writes the image to the disc. The checks that follow
    // then depend on the disc alone, and the next session can use the same name.
    fs::remove(image);
    return doc.m_nSessionStart;
  }

  // Every outside view of the session at `start` shows its own catalog
  // (S + 21) and image (S + 22), and the image is the diskette's.
  void CheckBootStructures(const std::string& iso, uint32_t start, const std::string& diskette) {
    SCOPED_TRACE("session at " + std::to_string(start));
    int status = 0;
    const std::string py = RunOutsideTool("/usr/bin/python3 orvo32/tests/boot_check.py '" + iso + "' " +
                                          std::to_string(start), &status);
    EXPECT_EQ(status, 0) << py;
    // The newline ends the number, so that catalog 21 does not also match 210.
    EXPECT_NE(py.find("CATALOG " + std::to_string(start + 21) + "\n"), std::string::npos) << py;
    // In an El Torito entry 88h marks it bootable and media type 2 is a 1.44 MB diskette. The last
    // number is the image's first block.
    EXPECT_NE(py.find("ENTRY 0x88 2 0 1 " + std::to_string(start + 22) + "\n"), std::string::npos) << py;

    // A session at block 0 is read without an address option, while a later one is selected by its
    // first block.
    const std::string load = start ? " -load sbsector " + std::to_string(start) : std::string();
    const std::string report =
        RunOutsideTool("xorriso -abort_on NEVER -indev '" + iso + "'" + load + " -report_el_torito plain", &status);
    EXPECT_NE(report.find("El Torito catalog  : " + std::to_string(start + 21)), std::string::npos) << report;
    // The image entry: bootable, 1.44 MB diskette emulation, at S + 22.
    const std::size_t entry = report.find("El Torito boot img :   1  BIOS  y  fd1.4  0x0000");
    // Has to be fatal: substr below would throw if the entry were not found.
    ASSERT_NE(entry, std::string::npos) << report;
    // Compares the end of the entry's line, a space and the block number. For a session at 0 these
    // are the last three characters, " 22"; the space keeps a number such as 122 from passing.
    EXPECT_EQ(report.substr(entry, report.find('\n', entry) - entry).substr(report.find('\n', entry) - entry -
                                                                            std::to_string(start + 22).size() - 1),
              " " + std::to_string(start + 22))
        << report;

    const std::string info = RunOutsideTool("isoinfo -d -i '" + iso + "'" +
                                            (start ? " -T " + std::to_string(start) : std::string()), &status);
    EXPECT_NE(info.find("Eltorito defaultboot header:"), std::string::npos) << info;
    // The offset is expected in upper-case hexadecimal and then in decimal: "Bootoff 16 22" for a
    // session at 0.
    EXPECT_NE(info.find("Bootoff " + [&] {
                std::ostringstream h;
                h << std::hex << std::uppercase << start + 22 << " " << std::dec << start + 22;
                return h.str();
              }()),
              std::string::npos)
        << info;

    const std::string out = m_env.Path("boot-" + std::to_string(start));
    // Files left in this folder could make a failed extraction look like a good one.
    fs::remove_all(out);
    const std::string extract = RunOutsideTool("xorriso -abort_on NEVER -osirrox on -indev '" + iso + "'" + load +
                                               " -extract_boot_images '" + out + "'", &status);
    const std::string extracted = out + "/eltorito_img1_bios.img";
    ASSERT_TRUE(fs::exists(extracted)) << extract;
    // Compared with the diskette itself, not with the temporary copy, so an error in copying,
    // recording or extracting would show.
    EXPECT_EQ(ReadFileBytes(extracted), ReadFileBytes(diskette));
  }
};

// The diskettes differ in content, so a session that named the other one's image would fail the
// byte comparison. The disc is exported once, after both sessions, so the first is also checked
// with the second behind it.
TEST_F(CBootTest, BothSessionsNameTheirOwnCatalogAndImage) {
  const std::string first = MakeDiskette("first.img", "the first diskette");
  MapDrive('A', "floppy:" + first);
  const uint32_t s0 = WriteBootSession("FIRST", kWriteTrackAtOnce);
  const std::string second = MakeDiskette("second.img", "the second diskette, not the first");
  MapDrive('A', "floppy:" + second);
  const uint32_t s1 = WriteBootSession("SECOND", kWriteTrackAtOnce);
  EXPECT_EQ(s0, 0u);
  EXPECT_GT(s1, 0u);
  const std::string iso = Export();
  CheckBootStructures(iso, s0, first);
  CheckBootStructures(iso, s1, second);
  // The second session's boot record itself (block S + 17).
  const Bytes disc = ReadFileBytes(iso);
  const uint8_t* br = disc.data() + std::size_t{s1 + 17} * 2048;
  // The identifier starts at byte 7, after the type byte, "CD001" and the version byte, and is 23
  // characters long.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(br + 7), 23), "EL TORITO SPECIFICATION");
  // Bytes 71 to 74 hold the catalog's block, low byte first: block 300 (12Ch) would be 2C 01 00
  // 00.
  EXPECT_EQ(br[71] | br[72] << 8 | br[73] << 16 | br[74] << 24, static_cast<int>(s1 + 21));
  // The validation entry with no identification text: checksum bytes AAh 55h.
  EXPECT_EQ(disc[std::size_t{s1 + 21} * 2048 + 28], 0xAA);
  // The entry's 16-bit words must add up to 0 modulo 65536. Header word 0001h and key word AA55h
  // make AA56h, which leaves 55AAh for the checksum, stored low byte first.
  EXPECT_EQ(disc[std::size_t{s1 + 21} * 2048 + 29], 0x55);
}

TEST_F(CBootTest, ThePcBootsTheRecordedDiskette) {
  if (!HaveTool("qemu-system-i386")) GTEST_SKIP() << "qemu-system-i386 is not installed";
  MapDrive('A', "floppy:" + MakeDiskette("boot.img", "boot"));
  // This session keeps the default packet writing, so booting covers the method that the xorriso
  // checks cannot read.
  WriteBootSession("BOOT");
  const std::string iso = Export();
  int status = 0;
  // The time limit ends a boot that hangs. Serial output goes to stdout, where RunOutsideTool
  // collects it, and the debug-exit device lets the booted code end qemu by itself.
  const std::string out = RunOutsideTool(
      "timeout 120 qemu-system-i386 -cdrom '" + iso +
          "' -boot d -display none -serial stdio -monitor none -no-reboot"
          " -device isa-debug-exit,iobase=0xf4,iosize=0x04 </dev/null",
      &status);
  EXPECT_NE(out.find(kBootText), std::string::npos) << out;
  // The device turns a written value v into exit status 2v + 1, so 33 means that the boot sector
  // wrote 16. A timeout would give 124 instead.
  EXPECT_EQ(WEXITSTATUS(status), 33) << out;  // the boot sector's own exit
}

struct CopyCase {
  const char* what;
  // A function rather than a string, because the paths exist only once the test has made its
  // environment. The lambdas below capture nothing, so they convert to this pointer.
  std::string (*map)(platform::CTestEnvironment&);  // the drive map's value for A:
  ErrorCode expected;
};

// A source that cannot be opened as a diskette gives kErrOpenFile, and one of the wrong size gives
// kErrDeviceIo. The sizes are 720 * 1024 = 737280 and 1474560 + 1, so both a short and a slightly
// long image are covered.
const CopyCase kCopyCases[] = {
    {"unmapped drive", [](platform::CTestEnvironment&) { return std::string(); }, kErrOpenFile},
    {"absent device", [](platform::CTestEnvironment&) { return std::string("/dev/fd-not-there"); }, kErrOpenFile},
    {"absent image", [](platform::CTestEnvironment& e) { return "floppy:" + e.Path("missing.img"); }, kErrOpenFile},
    {"host folder", [](platform::CTestEnvironment& e) { return e.MakeFolder("folder"); }, kErrOpenFile},
    {"720 KB image",
     [](platform::CTestEnvironment& e) { return "floppy:" + e.WriteFile("small.img", std::string(737280, 0)); },
     kErrDeviceIo},
    {"image one byte long",
     [](platform::CTestEnvironment& e) { return "floppy:" + e.WriteFile("long.img", std::string(1474561, 0)); },
     kErrDeviceIo},
};

class CopyFloppyImage : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyFloppyImage, RefusesWithItsCodeAndLeavesNoImage) {
  platform::CTestEnvironment env;
  const std::string value = GetParam().map(env);
  // For the unmapped case the setting is not written at all, rather than written as empty text.
  if (!value.empty()) platform::CSettings::Instance().Set("Drives", "A", value);
  const std::string image = env.Path("out/~floppy.img");
  // The target has a folder of its own, apart from the source images, so the final emptiness check
  // sees whatever a failed copy left there, under any name.
  fs::create_directories(env.Path("out"));
  CFloppy floppy;
  EXPECT_EQ(floppy.CopyFloppyImage(1, image), GetParam().expected) << floppy.LastError();
  EXPECT_FALSE(floppy.LastError().empty());
  EXPECT_TRUE(fs::is_empty(env.Path("out")));
}

INSTANTIATE_TEST_SUITE_P(Boot, CopyFloppyImage, ::testing::ValuesIn(kCopyCases));

TEST(CopyFloppyImageTo, AnImageThatCannotBeCreatedGives9AndDriveBIsB) {
  platform::CTestEnvironment env;
  const std::string diskette = env.WriteFile("b.img", std::string(1474560, 'b'));
  platform::CSettings::Instance().Set("Drives", "B", "floppy:" + diskette);
  CFloppy floppy;
  EXPECT_EQ(floppy.CopyFloppyImage(1, env.Path("a.img")), kErrOpenFile);  // A: is not mapped
  // B: is mapped and readable here, so the error can only come from the target, whose folder does
  // not exist.
  EXPECT_EQ(floppy.CopyFloppyImage(2, env.Path("no folder/b copy.img")), kErrOpenFile);
  EXPECT_EQ(floppy.CopyFloppyImage(3, env.Path("c.img")), kErrOpenFile);
  // The same CFloppy object is used after three failures, so an earlier error must not carry over
  // into a good copy.
  ASSERT_EQ(floppy.CopyFloppyImage(2, env.Path("b copy.img")), 0u) << floppy.LastError();
  EXPECT_EQ(ReadFileBytes(env.Path("b copy.img")), ReadFileBytes(diskette));
}

}  // namespace
}  // namespace orvo32::test
