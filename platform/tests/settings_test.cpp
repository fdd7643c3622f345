/*
 * Exercises the settings file and the file helpers beneath it against a temporary folder tree.
 * CSettings is one shared instance that outlives each test, so a test prepares its environment and
 * file first and then calls Reload to drop what the previous test left in memory. Save followed by
 * Reload shows what reached the disk, while a load error keeps the defaults in memory and makes
 * Save refuse. The last tests call the atomic write, the bounded read and the path clean-up
 * directly.
 */
#include "platform/settings.h"

#include "platform/files.h"
#include "platform/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using platform::CSettings;

// Returns the nine permission bits. If stat fails, the expectation records it and the zeroed
// struct yields 0.
unsigned ModeOf(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(Settings, FirstStartWritesTheDefaults) {
  platform::CTestEnvironment env;
  // Has to come before Reload, because the default temporary folder is taken from this variable.
  env.Save("TMPDIR", env.Path("tmp"));
  const std::string file = env.Path("config/Halvern/QOR Arvesta.conf");
  // With the folder gone, Reload finds no file and writes the defaults; it must also create the
  // folder, whose mode is checked below.
  std::filesystem::remove_all(env.Path("config/Halvern"));
  CSettings& s = CSettings::Instance();
  s.Reload();
  EXPECT_EQ(s.Path(), file);
  ASSERT_TRUE(platform::PathExists(file));
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(ModeOf(env.Path("config/Halvern")), 0700u);
  EXPECT_EQ(s.Get("Settings", "Directory"), env.Path("data/QOR Arvesta/"));
  // Section and key are found whatever their case, and the default carries a trailing slash that
  // TMPDIR lacks.
  EXPECT_EQ(s.Get("settings", "TEMPDIR"), env.Path("tmp") + "/");
  EXPECT_EQ(s.Get("Drives", "C"), "/");

  // The folders exist (0700) once asked for.
  EXPECT_EQ(s.ProgramDirectory(), env.Path("data/QOR Arvesta/"));
  EXPECT_EQ(ModeOf(env.Path("data/QOR Arvesta")), 0700u);
  EXPECT_EQ(s.TempDirectory(), env.Path("tmp") + "/");
  EXPECT_TRUE(platform::IsFolder(env.Path("tmp")));
}

TEST(Settings, KeepsValuesAndAppendsTheSlashWithoutRewriting) {
  platform::CTestEnvironment env;
  // The text mixes a comment, lower-case names, spaces around names and values, and folders
  // without a trailing slash.
  env.WriteFile("config/Halvern/QOR Arvesta.conf",
                "; mine\n[settings]\ndirectory = " + env.Path("prog") +
                "\n  TempDir=" + env.Path("missing/temp") + "  \n[Drives]\nC = /\nD = /mnt/data\n"
                "[Recorder 1]\nModel = X\n");
  CSettings& s = CSettings::Instance();
  s.Reload();
  EXPECT_EQ(s.ProgramDirectory(), env.Path("prog") + "/");
  EXPECT_EQ(s.TempDirectory(), env.Path("missing/temp") + "/");
  // TempDirectory has to create the folder along with its parent "missing".
  EXPECT_TRUE(platform::IsFolder(env.Path("missing/temp")));
  // The slash is added to the answer of ProgramDirectory only; the stored value stays as the user
  // wrote it.
  EXPECT_EQ(s.Get("Settings", "Directory"), env.Path("prog"));
  EXPECT_EQ(s.Get("DRIVES", "d"), "/mnt/data");
  EXPECT_EQ(s.Keys("Recorder 1"), std::vector<std::string>{"Model"});
  // The third argument is a fallback. Asking with it does not store it, so Has still answers
  // false.
  EXPECT_EQ(s.Get("Recorder 1", "Speed", "4"), "4");
  EXPECT_FALSE(s.Has("Recorder 1", "Speed"));

  s.Set("Recorder 1", "Speed", "8");
  s.Remove("Drives", "D");
  ASSERT_TRUE(s.Save());
  // Without this the checks below would see the values in memory and not those in the file.
  s.Reload();
  EXPECT_EQ(s.Get("Recorder 1", "Speed"), "8");
  EXPECT_FALSE(s.Has("Drives", "D"));
  // Sections keep the order and spelling of the file: "settings" stays in lower case although it
  // is looked up as "Settings".
  EXPECT_EQ(s.Sections(), (std::vector<std::string>{"settings", "Drives", "Recorder 1"}));
}

TEST(Settings, AFileThatCannotBeReadIsNeverOverwritten) {
  platform::CTestEnvironment env;
  // A folder where the file should be: it cannot be read, and stays.
  std::filesystem::remove_all(env.Path("config/Halvern"));
  env.MakeFolder("config/Halvern/QOR Arvesta.conf");
  CSettings& s = CSettings::Instance();
  s.Reload();
  EXPECT_NE(s.LoadError(), "");
  EXPECT_EQ(s.Get("Drives", "C"), "/");  // the defaults hold in memory
  EXPECT_FALSE(s.Save());
  EXPECT_TRUE(platform::IsFolder(env.Path("config/Halvern/QOR Arvesta.conf")));
  // Once the obstacle is gone, a new load must clear the old error, which would otherwise still
  // block Save.
  std::filesystem::remove_all(env.Path("config/Halvern"));
  s.Reload();
  EXPECT_EQ(s.LoadError(), "");
}

// A line that is no section, setting or comment, or a folder setting that
// is no absolute path: the file is refused with its line and never
// rewritten, and the defaults hold in memory.
TEST(Settings, AFileThatDoesNotParseIsRefusedWithItsLineAndKept) {
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"[Drives]\nC = /\nnot a line\n", "line 3 (\"not a line\") is not a section, a setting or a comment"},
      {"C = /\n", "line 1 (\"C = /\") is a setting outside any section"},
      {"[Settings]\n = x\n", "line 2 (\"= x\") is a setting without a name"},
      {"[Settings]\nDirectory =\n", "line 2 (\"Directory =\") must name a folder by its absolute path"},
      {"; ok\n[settings]\ntempdir = tmp/x\n", "line 3 (\"tempdir = tmp/x\") must name a folder"},
  };
  for (const auto& c : cases) {
    // A fresh environment for each case keeps one case's file from reaching the next.
    platform::CTestEnvironment env;
    const std::string file = env.WriteFile("config/Halvern/QOR Arvesta.conf", c.text);
    CSettings& s = CSettings::Instance();
    s.Reload();
    EXPECT_NE(s.LoadError().find(c.why), std::string::npos) << s.LoadError();
    EXPECT_EQ(s.Get("Drives", "C"), "/");
    EXPECT_FALSE(s.Save());
    // Compares the bytes on disk after the refused Save; the limit of 1000 is well above the
    // length of these texts.
    std::vector<uint8_t> back;
    ASSERT_EQ(platform::ReadWholeFile(file, back, 1000), 0u);
    EXPECT_EQ(std::string(back.begin(), back.end()), c.text);
  }
}

TEST(Settings, AtomicWriteLeavesTheOldFileWhenItCannotWrite) {
  platform::CTestEnvironment env;
  const std::string file = env.WriteFile("job/a.txt", "old");
  std::string why;
  ASSERT_EQ(platform::WriteFileAtomic(file, std::vector<uint8_t>{'n', 'e', 'w'}, 0600, &why), 0u) << why;
  std::vector<uint8_t> back;
  ASSERT_EQ(platform::ReadWholeFile(file, back, 100), 0u);
  EXPECT_EQ(std::string(back.begin(), back.end()), "new");
  EXPECT_EQ(ModeOf(file), 0600u);
  // A folder in the way of the rename: the write fails and nothing is left beside.
  const std::string blocked = env.MakeFolder("job/blocked");
  // A folder with something in it cannot be replaced by a rename, so the write must fail at that
  // step.
  env.WriteFile("job/blocked/inside", "x");
  EXPECT_EQ(platform::WriteFileAtomic(blocked, std::vector<uint8_t>{'x'}, 0600, &why), platform::kErrWriteFile);
  EXPECT_FALSE(why.empty());
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(env.Path("job"))) {
    (void)e;
    ++entries;
  }
  // These are "a.txt" and "blocked"; a temporary file left by the failed write would make three.
  EXPECT_EQ(entries, 2);
}

TEST(Files, ReadWholeFileRefusesWhatIsNotASmallRegularFile) {
  platform::CTestEnvironment env;
  std::vector<uint8_t> out;
  std::string why;
  EXPECT_EQ(platform::ReadWholeFile(env.Path("nothing"), out, 10, &why), platform::kErrFileNotFound);
  EXPECT_EQ(platform::ReadWholeFile(env.MakeFolder("dir"), out, 10, &why), platform::kErrOpenFile);
  const std::string fifo = env.Path("fifo");
  // Opening a FIFO for reading normally blocks until a writer comes, so a reader that opened it
  // that way would hang here and not just fail.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(platform::ReadWholeFile(fifo, out, 10, &why), platform::kErrOpenFile);
  // Eleven bytes against a limit of 10 is the smallest size that is too large.
  EXPECT_EQ(platform::ReadWholeFile(env.WriteFile("big", std::string(11, 'x')), out, 10, &why),
            platform::kErrOpenFile);
  EXPECT_NE(why.find("larger than 10"), std::string::npos) << why;
}

// The work is done on the text, as these folders need not exist. A ".." takes away the part before
// it, so "/a/b/../c" gives "/a/c", and at the root it has nothing to take away.
TEST(Files, AbsoluteHostPathNormalisesText) {
  EXPECT_EQ(platform::AbsoluteHostPath("/a//b/./c/"), "/a/b/c");
  EXPECT_EQ(platform::AbsoluteHostPath("/a/b/../c"), "/a/c");
  EXPECT_EQ(platform::AbsoluteHostPath("/.."), "/");
  EXPECT_EQ(platform::AbsoluteHostPath("/"), "/");
  // A relative name becomes absolute; its first character is checked because the rest is not fixed
  // by the test.
  EXPECT_EQ(platform::AbsoluteHostPath("x").front(), '/');
}

}  // namespace
