// End-to-end tests of `arvesta disc ...` on a temporary program directory,
// and of an exported disc that was recorded with raw MMC commands through
// this process's transport, read by outside ISO tools (pycdlib, isoinfo).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/settings.h"
#include "platform/test_support.h"
#include "vrec/disc.h"
#include "vrec/recorder.h"

namespace {

using arvesta_test::Outcome;
using arvesta_test::Quote;

// Runs the arvesta binary in child processes through a shell and judges it by exit status, output
// text and the files it leaves. Consecutive commands meet only in the files on disk, so the order
// within a test matters: a disc must be made and inserted before info, export or raw writing can
// find it. One test also plays the burning program itself: it sends commands through Send in this
// process, and resets the transport on both sides of that work.
class DiscCli : public ::testing::Test {
 protected:
  // The settings object is a singleton that outlives a test, while env is constructed anew before
  // SetUp runs, so the settings are reloaded before ProgramDirectory() is asked. That path must
  // end in a slash, because the recorder's folder is appended directly.
  void SetUp() override {
    platform::CSettings::Instance().Reload();
    changer = platform::CSettings::Instance().ProgramDirectory() + "Recorders/VREC0";
    platform::ResetTransport();
  }
  void TearDown() override { platform::ResetTransport(); }

  Outcome Shell(const std::string& cmd) { return arvesta_test::RunShell(cmd, env.Path("stderr.txt")); }
  // Each argument is quoted by itself, so a path with spaces or shell characters still arrives as
  // one argument.
  Outcome Arvesta(const std::vector<std::string>& args) {
    std::string cmd = Quote(std::string(ARVESTA_BIN) + "/arvesta");
    for (const auto& a : args) cmd += " " + Quote(a);
    return Shell(cmd);
  }

  // One command on adapter 0 (the recorder VREC0), completed inline.
  uint8_t Send(std::vector<uint8_t> cdb, uint8_t dir = 0, void* data = nullptr, uint32_t len = 0) {
    platform::SRB_ExecSCSICmd srb{};
    srb.SRB_Cmd = platform::SC_EXEC_SCSI_CMD;
    srb.SRB_Flags = dir;
    srb.SRB_BufLen = len;
    srb.SRB_BufPointer = static_cast<uint8_t*>(data);
    srb.SRB_SenseLen = platform::SENSE_LEN;
    // The length comes from the byte list the caller passes, which must fit in CDBByte, since the
    // copy below has no bound of its own.
    srb.SRB_CDBLen = uint8_t(cdb.size());
    std::memcpy(srb.CDBByte, cdb.data(), cdb.size());
    platform::SendASPI32Command(&srb);
    // The loop ends at once for a command that is already complete. Otherwise it polls up to 1000
    // times, 1 ms apart, and a command still pending after about a second is returned as
    // SS_PENDING, which fails the caller's comparison with SS_COMP.
    for (int i = 0; platform::SrbStatus(srb) == platform::SS_PENDING && i < 1000; ++i) ::usleep(1000);
    return platform::SrbStatus(srb);
  }

  platform::CTestEnvironment env;
  std::string changer;
};

TEST_F(DiscCli, NewInfoListEjectInsert) {
  Outcome r = Arvesta({"disc", "new", "--type", "cdrw", "--size", "2000", "--insert"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "disc-0001\n");
  // Small sizes are minutes here: 80 * 60 seconds * 75 blocks gives the 360000 blocks expected in
  // the list below, while 2000 above is taken as a block count. Leaving out --type gives a CD-R.
  r = Arvesta({"disc", "new", "--name", "spare", "--size", "80"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Arvesta({"disc", "info"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("disc disc-0001: CD-RW, 2000 blocks, empty"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("free blocks 2000"), std::string::npos) << r.out;
  r = Arvesta({"disc", "list"});
  // The match includes the padding, so it fixes the column widths too: the name fills 21
  // characters. A disc listed as empty still counts one session.
  EXPECT_NE(r.out.find("disc-0001            CD-RW    2000 blocks  empty      1 session(s)  (in the recorder)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("spare                CD-R   360000 blocks"), std::string::npos) << r.out;
  ASSERT_EQ(Arvesta({"disc", "eject"}).status, 0);
  EXPECT_NE(Arvesta({"disc", "list"}).out.find("(on the open tray)"), std::string::npos);
  // The tray is still open with disc-0001 on it, so this one command has to swap the discs and
  // close the tray.
  ASSERT_EQ(Arvesta({"disc", "insert", "spare"}).status, 0);
  vrec::TrayState tray;
  // The tray state is read straight from the changer folder rather than from program output. It
  // stores the file name with its extension, where the command took the bare name.
  vrec::ReadTray(changer, tray);
  EXPECT_EQ(tray.disc, "spare.vdisc");
  EXPECT_FALSE(tray.open);
}

TEST_F(DiscCli, RefusesBadNamesSizesAndDamagedDiscs) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // This CD-R serves two rows below: the name that exists already, and the disc that cannot be
  // blanked.
  ASSERT_EQ(Arvesta({"disc", "new", "--name", "ok"}).status, 0);
  // The temporary stream is closed at the end of this statement, so the text is on disk before a
  // child process reads it.
  std::ofstream(changer + "/broken.vdisc") << "not a disc";
  // Well-formed requests that cannot be met end with 2, malformed arguments with 64 and damaged
  // files with 65; size 12 parses but is out of range, while "ten" does not parse. The rows run in
  // order on one changer: "disc info" without a name expects an empty recorder, so the refused
  // insert before it must not have put the broken disc on the tray.
  for (const Case& c : {Case{{"disc", "new", "--size", "12"}, 2, "disc size must be between"},
                        Case{{"disc", "new", "--size", "ten"}, 64, "--size must be"},
                        Case{{"disc", "new", "--name", "ok"}, 2, "exists already"},
                        Case{{"disc", "new", "--name", "../x"}, 64, "is not a disc name"},
                        Case{{"disc", "info", "broken"}, 65, "damaged disc file"},
                        Case{{"disc", "insert", "broken"}, 65, "damaged disc file"},
                        Case{{"disc", "info"}, 2, "no disc in recorder VREC0"},
                        Case{{"disc", "blank", "ok"}, 2, "only a CD-RW can be blanked"},
                        Case{{"disc", "--recorder", "NONE", "list"}, 64, "no emulated recorder named"}}) {
    Outcome r = Arvesta(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << " " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST_F(DiscCli, ImportThenExportGivesTheImageBack) {
  const std::string tree = env.MakeFolder("tree");
  env.WriteFile("tree/readme.txt", "hello\n");
  const std::string iso = env.Path("in.iso");
  ASSERT_EQ(Shell("genisoimage -quiet -J -R -o " + Quote(iso) + " " + Quote(tree)).status, 0);
  Outcome r = Arvesta({"disc", "import", iso, "--name", "imported", "--insert"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Arvesta({"disc", "info"});
  EXPECT_NE(r.out.find("complete"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("session 1: tracks 1-1, lead-out at"), std::string::npos) << r.out;
  const std::string out = env.Path("out.iso");
  ASSERT_EQ(Arvesta({"disc", "export", out}).status, 0);
  // cmp also fails on a difference in length, so the export may neither pad nor cut the imported
  // image.
  EXPECT_EQ(Shell("cmp " + Quote(iso) + " " + Quote(out)).status, 0);
}

// A single-session ISO 9660 disc written track-at-once with raw WRITE(10)
// commands, closed, exported and read by pycdlib and isoinfo.
TEST_F(DiscCli, ExportedRawSessionReadsInOutsideTools) {
  ASSERT_EQ(Arvesta({"disc", "new", "--size", "5000", "--insert"}).status, 0);
  // 5000 bytes take three 2048-byte blocks, the last one filled with only 904 bytes, so reading
  // the file back checks both block order and the length in the directory.
  env.WriteFile("tree/DATA/NOTES.TXT", std::string(5000, 'n'));
  env.WriteFile("tree/README.TXT", "raw session\n");
  const std::string iso = env.Path("src.iso");
  ASSERT_EQ(Shell("genisoimage -quiet -J -V RAWTEST -o " + Quote(iso) + " " + Quote(env.Path("tree"))).status, 0);
  std::ifstream in(iso, std::ios::binary);
  std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), {});
  // The division below would silently drop a partial last block, so the image has to be a whole
  // number of blocks.
  ASSERT_EQ(image.size() % 2048, 0u);
  const uint32_t blocks = uint32_t(image.size() / 2048);

  platform::ResetTransport();
  // An 8-byte mode parameter header comes first, so byte n of the page is at index 8 + n. The page
  // length 0x32 counts the 50 bytes after the first two, which makes up the 52.
  std::vector<uint8_t> page(8 + 52, 0);  // write parameters: track-at-once, mode 1, no next session
  page[8] = 0x05;
  page[9] = 0x32;
  page[10] = 0x01;
  page[11] = 0x04;
  page[12] = 0x08;
  // The audio pause length is a big-endian pair at page bytes 14 and 15; 150 fits in the low one.
  page[23] = 150;
  ASSERT_EQ(Send({0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(page.size()), 0}, platform::SRB_DIR_OUT, page.data(),
                 uint32_t(page.size())),
            platform::SS_COMP);
  // Writes are sequential, each starting where the last one ended, and the last takes what
  // remains: 10 blocks would go out as 4, 4 and 2. The address is sent high byte first.
  for (uint32_t lba = 0; lba < blocks; lba += 4) {
    const uint16_t n = uint16_t(std::min<uint32_t>(4, blocks - lba));
    ASSERT_EQ(Send({0x2A, 0, uint8_t(lba >> 24), uint8_t(lba >> 16), uint8_t(lba >> 8), uint8_t(lba), 0, 0,
                    uint8_t(n), 0},
                   platform::SRB_DIR_OUT, image.data() + size_t(lba) * 2048, n * 2048u),
              platform::SS_COMP)
        << lba;
  }
  // The cache is flushed before the close command that follows, so the blocks are written before
  // the session is finished.
  ASSERT_EQ(Send({0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}), platform::SS_COMP);
  ASSERT_EQ(Send({0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0}), platform::SS_COMP);
  platform::ResetTransport();

  Outcome r = Arvesta({"disc", "info"});
  EXPECT_NE(r.out.find("complete"), std::string::npos) << r.out;
  const std::string out = env.Path("exported.iso");
  ASSERT_EQ(Arvesta({"disc", "export", out}).status, 0);
  // Closing the track adds two blocks after the data, so an image of 200 blocks exports as 202 *
  // 2048 = 413,696 bytes.
  EXPECT_EQ(std::filesystem::file_size(out), (blocks + 2) * 2048u) << "the 2 run-out blocks read as zeros";
  r = Shell("isoinfo -d -i " + Quote(out));
  EXPECT_NE(r.out.find("Volume id: RAWTEST"), std::string::npos) << r.out << r.err;
  r = Shell("isoinfo -J -f -i " + Quote(out));
  EXPECT_NE(r.out.find("/DATA/NOTES.TXT"), std::string::npos) << r.out << r.err;
  // One file is fetched by its Joliet path and the other by its ISO 9660 path with the version
  // suffix, so both directory trees must lead to the right data. A failed assert ends Python with
  // a non-zero status and leaves the traceback in r.err.
  const std::string script = env.WriteFile(
      "check.py",
      "import sys, io, pycdlib\n"
      "iso = pycdlib.PyCdlib()\n"
      "iso.open(sys.argv[1])\n"
      "b = io.BytesIO()\n"
      "iso.get_file_from_iso_fp(b, joliet_path='/README.TXT')\n"
      "assert b.getvalue() == b'raw session\\n', b.getvalue()\n"
      "b = io.BytesIO()\n"
      "iso.get_file_from_iso_fp(b, iso_path='/DATA/NOTES.TXT;1')\n"
      "assert b.getvalue() == b'n' * 5000\n"
      "print('ok')\n");
  r = Shell("/usr/bin/python3 " + Quote(script) + " " + Quote(out));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ok\n");
}

}  // namespace
