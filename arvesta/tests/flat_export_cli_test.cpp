// End-to-end tests of `arvesta disc export --flat`: a disc holding a backup
// set (session 1, the set's file spanning several packet runs) and files
// recorded with `disc write` (session 2), each session exported as a plain
// image and read back by isoinfo, 7z, xorriso, pycdlib and, where the kernel
// can, a loop mount: every file equal to its source. Then the refusals: no
// such session, no disc, a blank disc, a target that cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/settings.h"
#include "platform/test_support.h"

namespace {

using arvesta_test::Outcome;
using arvesta_test::Pattern;
using arvesta_test::Quote;
using arvesta_test::ReadText;

namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;  // relative path ("a/b.txt") -> contents

// Every regular file below `folder`, by its path relative to it, and every
// folder (its path with a slash added, no contents).
Tree ReadTree(const std::string& folder, const std::string& prefix = "") {
  Tree t;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string path = prefix + fs::relative(it->path(), folder).string();
    if (it->is_directory()) t[path + "/"] = "";
    else if (it->is_regular_file()) t[path] = ReadText(it->path().string());
  }
  if (!prefix.empty()) t[prefix] = "";
  return t;
}

bool IsFolder(const std::string& path) { return path.back() == '/'; }

// The differences of two trees, one line each ("" when equal): the sizes are
// named, not the contents.
std::string Differences(const Tree& want, const Tree& got) {
  std::string d;
  for (const auto& [path, bytes] : want) {
    auto it = got.find(path);
    if (it == got.end()) d += "missing " + path + "\n";
    else if (it->second != bytes)
      d += "differs " + path + " (" + std::to_string(it->second.size()) + " bytes, want " +
           std::to_string(bytes.size()) + ")\n";
  }
  for (const auto& [path, bytes] : got) {
    if (!want.count(path)) d += "extra " + path + "\n";
  }
  return d;
}

class FlatExportCli : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::CSettings& s = platform::CSettings::Instance();
    s.Reload();
    s.Set("Recorders", "Names", "VREC0");
    s.Set("Drives", "R", "recorder:VREC0");
    ASSERT_TRUE(s.Save());
    // A 74-minute disc: room for more sessions after the backup's.
    ASSERT_EQ(Arvesta({"disc", "new", "--insert"}).status, 0);
  }
  void TearDown() override { platform::ResetTransport(); }

  Outcome Shell(const std::string& cmd) { return arvesta_test::RunShell(cmd, env.Path("stderr.txt")); }
  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }

  // The image's files as each outside reader gives them, compared with
  // `want`; `tag` names the image in the messages.
  void ExpectOutsideReadersSee(const std::string& image, const Tree& want, const std::string& tag) {
    SCOPED_TRACE(tag);
    // isoinfo: the Joliet listing names every file; each one extracted.
    Outcome r = Shell("isoinfo -l -J -i " + Quote(image));
    ASSERT_EQ(r.status, 0) << r.err;
    Tree isoinfo;
    for (const auto& [path, bytes] : want) {
      if (IsFolder(path)) {
        EXPECT_NE(r.out.find("Directory listing of /" + path + "\n"), std::string::npos) << path << "\n" << r.out;
        isoinfo[path] = "";
        continue;
      }
      const std::string name = fs::path(path).filename().string();
      EXPECT_NE(r.out.find(std::to_string(bytes.size()) + " "), std::string::npos) << path << "\n" << r.out;
      EXPECT_NE(r.out.find(name + ";1"), std::string::npos) << path << "\n" << r.out;
      isoinfo[path] = Shell("isoinfo -J -x " + Quote("/" + path + ";1") + " -i " + Quote(image)).out;
    }
    EXPECT_EQ(Differences(want, isoinfo), "") << "isoinfo";

    const std::string base = env.MakeFolder("read-" + tag);
    r = Shell("7z x -y -o" + Quote(base + "/7z") + " " + Quote(image));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Differences(want, ReadTree(base + "/7z")), "") << "7z";
    r = Shell("7z l " + Quote(image));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Warnings"), std::string::npos) << r.out;

    // xorriso refuses a tree whose files it cannot take as contiguous.
    r = Shell("xorriso -indev " + Quote(image) + " -find / 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    for (const auto& [path, bytes] : want) {
      const std::string name = IsFolder(path) ? path.substr(0, path.size() - 1) : path;
      EXPECT_NE(r.out.find("'/" + name + "'"), std::string::npos) << r.out;
    }
    r = Shell("xorriso -osirrox on -indev " + Quote(image) + " -extract / " + Quote(base + "/xorriso") + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Differences(want, ReadTree(base + "/xorriso")), "") << "xorriso";

    r = Shell("/usr/bin/python3 " ARVESTA_SOURCE_DIR "/arvesta/tests/flat_check.py " + Quote(image) + " " +
              Quote(base + "/pycdlib"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Differences(want, ReadTree(base + "/pycdlib")), "") << "pycdlib";
    // No record of either tree declares interleaving: every file is one extent.
    std::size_t records = 0;
    for (std::size_t at = r.out.find(" 0 0\n"); at != std::string::npos; at = r.out.find(" 0 0\n", at + 1)) ++records;
    const auto files = std::count_if(want.begin(), want.end(), [](const auto& e) { return !IsFolder(e.first); });
    EXPECT_EQ(records, 2u * files) << r.out;
    lastPycdlib = r.out;

    // The kernel's reader, where this machine lets a loop device be mounted.
    const std::string mnt = env.MakeFolder("mnt-" + tag);
    r = Shell("mount -o loop,ro " + Quote(image) + " " + Quote(mnt));
    if (r.status != 0) {
      std::printf("[  NOTE    ] loop mount not possible here, skipped: %s", r.err.c_str());
    } else {
      EXPECT_EQ(Differences(want, ReadTree(mnt)), "") << "mount";
      Shell("umount " + Quote(mnt));
    }
  }

  platform::CTestEnvironment env;
  std::string lastPycdlib;
};

TEST_F(FlatExportCli, EachSessionOfABackupDiscReadsInEveryOutsideReader) {
  // Session 1: a backup set whose set file spans several packet runs.
  env.WriteFile("src/big.bin", Pattern(1'500'000, 1));
  env.WriteFile("src/A folder with a long name/notes for the weekly meeting.txt", Pattern(3000, 2));
  env.WriteFile("src/empty.txt", "");
  const std::string job = env.Path("Weekly.BJF");
  ASSERT_EQ(Arvesta({"job", "new", job}).status, 0);
  ASSERT_EQ(Arvesta({"job", "select", job, env.Path("src")}).status, 0);
  ASSERT_EQ(Arvesta({"job", "set", job, "compression", "none", "verify", "no"}).status, 0);
  Outcome r = Arvesta({"--yes", "backup", job});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The set's files as our own reader copies them off the disc.
  const std::string ours = env.MakeFolder("ours");
  r = Arvesta({"disc", "get", "R:\\", ours});
  ASSERT_EQ(r.status, 0) << r.err;
  const Tree session1 = ReadTree(ours);
  ASSERT_EQ(session1.size(), 2u) << "the set file and its index, no folder";

  // Session 2: files and folders of several packet runs, long Joliet names,
  // an empty file, a file with a date of its own.
  env.WriteFile("more/Second session file.bin", Pattern(2'000'000, 3));
  env.WriteFile("more/deep/er/tiny.txt", "x\n");
  env.WriteFile("more/A Joliet name that is rather longer than eight dot three.dat", Pattern(5000, 4));
  env.WriteFile("more/empty.dat", "");
  env.MakeFolder("more/an empty folder");
  ASSERT_EQ(Shell("touch -d '2021-03-04 05:06:08' " + Quote(env.Path("more/Second session file.bin"))).status, 0);
  r = Arvesta({"disc", "write", "R", env.Path("more")});
  ASSERT_EQ(r.status, 0) << r.err;
  Tree session2 = session1;
  session2.merge(ReadTree(env.Path("more"), "more/"));

  const std::string one = env.Path("session1.iso"), two = env.Path("session2.iso"), last = env.Path("last.iso");
  r = Arvesta({"disc", "export", "--session", "1", "--flat", one});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("session 1 of 2 of the disc in R: written to " + one + ": 2 file(s), 0 folder(s)"),
            std::string::npos)
      << r.out;
  r = Arvesta({"disc", "--recorder", "vrec0", "export", "--flat", last, "--session", "last"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("session 2 of 2"), std::string::npos) << r.out;
  r = Arvesta({"disc", "export", "--session", "2", "--drive", "r:", "--flat", two});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("6 file(s), 4 folder(s)"), std::string::npos) << r.out;
  EXPECT_EQ(Shell("cmp " + Quote(two) + " " + Quote(last)).status, 0) << "the last session is session 2";
  EXPECT_EQ(fs::file_size(two) % 2048, 0u);

  ASSERT_NO_FATAL_FAILURE(ExpectOutsideReadersSee(one, session1, "one"));
  ASSERT_NO_FATAL_FAILURE(ExpectOutsideReadersSee(two, session2, "two"));
  EXPECT_NE(lastPycdlib.find("DATE /more/Second session file.bin;1 2021-03-04 05:06:08"), std::string::npos)
      << lastPycdlib;
  EXPECT_NE(lastPycdlib.find("JOLIET /more/A Joliet name that is rather longer than eight dot three.dat;1 5000"),
            std::string::npos)
      << lastPycdlib;

  // The set file taken out of the image by an outside reader is a whole set:
  // our set reader lists the files backed up in it.
  std::string nbf;
  for (const auto& [path, bytes] : session1) {
    if (path.ends_with(".NBF")) nbf = path;
  }
  r = Arvesta({"browse", env.Path("read-one/7z/" + nbf)});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"big.bin", "notes for the weekly meeting.txt", "empty.txt"})
    EXPECT_NE(r.out.find(name), std::string::npos) << name << "\n" << r.out;
}

// Small packet runs (32 blocks): files that end just before, on and just
// after a run's end, a folder whose records fill several blocks, a deep
// path; each file still one extent in the image, equal to its source.
TEST_F(FlatExportCli, FilesAtPacketRunBoundariesAndLargeFolders) {
  constexpr std::size_t kRun = 32 * 2048;
  const std::size_t sizes[] = {1, 2047, 2048, 2049, kRun - 1, kRun, kRun + 1, 3 * kRun, 3 * kRun + 100};
  unsigned seed = 10;
  for (std::size_t size : sizes) env.WriteFile("tree/sizes/file of " + std::to_string(size) + " bytes.bin", Pattern(size, seed++));
  for (int i = 0; i < 150; ++i)
    env.WriteFile("tree/many/entry number " + std::to_string(i) + " with a long name.txt", Pattern(100 + i, seed++));
  env.WriteFile("tree/a/b/c/d/e/f/g/h/i/j/bottom.txt", "deep\n");
  Outcome r = Arvesta({"disc", "write", "R", env.Path("tree"), "--limit", "32"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string image = env.Path("tree.iso");
  r = Arvesta({"disc", "export", "--session", "1", "--flat", image});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_NO_FATAL_FAILURE(ExpectOutsideReadersSee(image, ReadTree(env.Path("tree"), "tree/"), "tree"));
}

// A disc mastered elsewhere may list names that differ only in case; the
// tree keeps one of them, and the export says what the image lacks.
TEST_F(FlatExportCli, NamesThatDifferOnlyInCaseAreReported) {
  env.WriteFile("case/a.txt", "lower\n");
  env.WriteFile("case/A.TXT", "upper\n");
  env.WriteFile("case/Dir/x", "x\n");
  env.WriteFile("case/dir/y", "y\n");
  const std::string iso = env.Path("case.iso");
  ASSERT_EQ(Shell("genisoimage -quiet -J -o " + Quote(iso) + " " + Quote(env.Path("case"))).status, 0);
  ASSERT_EQ(Arvesta({"disc", "import", iso, "--name", "case", "--insert"}).status, 0);
  const std::string image = env.Path("flat.iso");
  const Outcome r = Arvesta({"disc", "export", "--flat", image});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("skipped \\a.txt: left out, the disc lists \\A.TXT beside it"), std::string::npos) << r.err;
  // The folders' entries stay paired with their own data whichever name is kept.
  EXPECT_NE(r.err.find("skipped \\Dir\\: its entries are written into \\dir\\"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("differs from the session in 2 entries"), std::string::npos) << r.err;
  ASSERT_NO_FATAL_FAILURE(ExpectOutsideReadersSee(
      image, Tree{{"A.TXT", "upper\n"}, {"dir/", ""}, {"dir/x", "x\n"}, {"dir/y", "y\n"}}, "case"));
}

// A bootable session's boot record is not mastered into the flat image:
// the files are all there, but the export says the image does not boot.
TEST_F(FlatExportCli, ABootRecordLeftOutIsSaid) {
  env.WriteFile("boot/boot.img", Pattern(2048, 9));
  env.WriteFile("boot/readme.txt", "boots\n");
  const std::string iso = env.Path("boot.iso");
  ASSERT_EQ(Shell("genisoimage -quiet -J -b boot.img -no-emul-boot -boot-load-size 4 -o " + Quote(iso) + " " +
                  Quote(env.Path("boot")))
                .status,
            0);
  ASSERT_EQ(Arvesta({"disc", "import", iso, "--name", "boot", "--insert"}).status, 0);
  const std::string image = env.Path("flat.iso");
  const Outcome r = Arvesta({"disc", "export", "--flat", image});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("boot record is not carried into the image"), std::string::npos) << r.err;
  EXPECT_TRUE(std::filesystem::exists(image));
}

TEST_F(FlatExportCli, RefusalsLeaveNoFileBehind) {
  env.WriteFile("data/file.txt", Pattern(100'000, 5));
  ASSERT_EQ(Arvesta({"disc", "write", "R", env.Path("data/file.txt")}).status, 0);
  const std::string folder = env.MakeFolder("out");
  const std::string image = folder + "/x.iso";
  const std::string kept = env.WriteFile("out/kept.iso", "a good image from before");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"disc", "export", "--session", "2", "--flat", image}, 2, "has 1 session; there is no session 2"},
      {{"disc", "export", "--session", "7", "--flat", kept}, 2, "there is no session 7"},
      {{"disc", "export", "--session", "0", "--flat", image}, 64, "--session takes a session number"},
      {{"disc", "export", "--session", "first", "--flat", image}, 64, "--session takes a session number"},
      {{"disc", "export", "--flat", image, image}, 64, ""},
      {{"disc", "export", "--session", "1", image}, 64, ""},
      {{"disc", "export", "--flat", image, "--drive", "Q"}, 2, "no CD drive has the letter Q"},
      {{"disc", "export", "--flat", image, "--drive", "RR"}, 64, "is not a drive letter"},
      {{"disc", "export", "--flat", folder + "/missing/x.iso"}, 2, "cannot be written"},
      {{"disc", "export", "--flat", env.MakeFolder("out/a folder")}, 2, "cannot be written"},
  };
  Outcome r;
  for (const Case& c : cases) {
    r = Arvesta(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << " " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // A block of the file's data that cannot be read: the export fails part
  // way, and the earlier image at the name stays as it was.
  r = Arvesta({"disc", "info"});
  const std::size_t at = r.out.find("session 1 track 2: start ");
  ASSERT_NE(at, std::string::npos) << r.out;
  const int dataStart = std::stoi(r.out.substr(at + 25));
  platform::CSettings& s = platform::CSettings::Instance();
  s.Set("Recorder VREC0", "Faults", "readerror=" + std::to_string(dataStart + 20));
  ASSERT_TRUE(s.Save());
  r = Arvesta({"disc", "export", "--flat", kept});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("\\file.txt cannot be read from the disc: Medium error"), std::string::npos) << r.err;
  s.Set("Recorder VREC0", "Faults", "");
  ASSERT_TRUE(s.Save());

  // A blank disc and no disc at all.
  ASSERT_EQ(Arvesta({"disc", "new", "--insert"}).status, 0);
  r = Arvesta({"disc", "export", "--flat", image});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("holds no closed session (a blank disc)"), std::string::npos) << r.err;
  ASSERT_EQ(Arvesta({"disc", "eject"}).status, 0);
  r = Arvesta({"disc", "export", "--flat", image});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot read the disc in R:"), std::string::npos) << r.err;

  // Nothing was left: no image, no temporary file, the earlier image as it was.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a folder", "kept.iso"}));
  EXPECT_EQ(ReadText(kept), "a good image from before");
  EXPECT_TRUE(fs::is_empty(folder + "/a folder"));

  // The raw export is unchanged: it still needs its image file.
  r = Arvesta({"disc", "export"});
  EXPECT_EQ(r.status, 64);
}

}  // namespace
