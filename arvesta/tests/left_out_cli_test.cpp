// End-to-end tests of what runs leave out: every entry a backup or a
// restore cannot take is a line in its report and on the console, the run
// ends "completed with skipped file(s)" with exit status 1, and no run that
// skipped or failed anything claims success or what it did not do.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "platform/aspi.h"
#include "platform/settings.h"
#include "platform/test_support.h"

namespace {

using arvesta_test::Outcome;
using arvesta_test::ReadText;

namespace fs = std::filesystem;

// Fixture with an emulated recorder and a job that backs up the folder src. Tests compare three
// accounts of a run: its exit status, its console output and its report file.
class LeftOutCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure inside the helper returns from the helper alone; the macro makes it end
    // SetUp as well.
    ASSERT_NO_FATAL_FAILURE(arvesta_test::PrepareRecorderAndJob(env, "normal", programDir, job));
  }
  void TearDown() override { platform::ResetTransport(); }

  Outcome Arvesta(const std::vector<std::string>& args) {
    return arvesta_test::RunProgram("arvesta", args, env.Path("stderr.txt"));
  }
  // The report's name is fixed, so this reads whatever the file holds at the time of the call;
  // take it after the run in question.
  std::string BackupReport() const { return ReadText(programDir + "Report Files/Backup/Weekly.txt"); }
  // The report a run names in its output.
  static std::string ReportOf(const Outcome& r) {
    // The path starts after the 8 characters of the label and runs to the end of the line. Without
    // the label the result is empty, so a search in it finds nothing.
    const std::size_t at = r.out.find("Report: ");
    if (at == std::string::npos) return {};
    return ReadText(r.out.substr(at + 8, r.out.find('\n', at) - at - 8));
  }
  // The backup file's name on the disc, from the backup's output.
  static std::string SetName(const Outcome& r) {
    // The name starts after the 13 characters of the label and ends at the next space, so a set
    // name with a space in it would be cut short. An empty result means that the output named no
    // backup file.
    const std::size_t at = r.out.find("Backup file: ");
    if (at == std::string::npos) return {};
    return r.out.substr(at + 13, r.out.find(' ', at + 13) - at - 13);
  }

  platform::CTestEnvironment env;
  std::string programDir, job;
};

// In a system path a colon follows the drive letter, and c:d.txt even looks like a path on drive
// C. Such names must still count as plain names when the restore places them below another folder.
TEST_F(LeftOutCli, NamesWithColonsAreRestoredBelowAnotherFolder) {
  env.WriteFile("src/Meeting 10:30.txt", "at half past ten\n");
  env.WriteFile("src/c:d.txt", "c and d\n");
  env.WriteFile("src/dir:colon/inner.txt", "inside\n");
  Outcome r = Arvesta({"--yes", "backup", job});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string out = env.MakeFolder("out");
  // SetName reads the backup's output before the assignment replaces r with the outcome of the
  // restore.
  r = Arvesta({"restore", "R:\\" + SetName(r), "--to", out, "--auto-insert"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Restore completed successfully."), std::string::npos) << r.out;
  // The restore rebuilds the whole original path below the chosen folder, so the absolute source
  // path is simply appended to it.
  EXPECT_EQ(ReadText(out + env.Path("src/Meeting 10:30.txt")), "at half past ten\n");
  EXPECT_EQ(ReadText(out + env.Path("src/c:d.txt")), "c and d\n");
  EXPECT_EQ(ReadText(out + env.Path("src/dir:colon/inner.txt")), "inside\n");
  EXPECT_EQ(ReportOf(r).find("leaves the chosen folder"), std::string::npos) << ReportOf(r);
}

// Each kind of entry a backup cannot take, with the reason its line gives.
TEST_F(LeftOutCli, EveryEntryTheBackupLeavesOutIsReportedAndEndsWithSkips) {
  // One ordinary file, so that the run has something to back up and ends with skips rather than
  // with nothing done.
  env.WriteFile("src/kept.txt", "kept\n");
  env.WriteFile("src/back\\slash.txt", "a backslash\n");
  env.WriteFile("elsewhere/far.txt", "far\n");
  fs::create_directory_symlink(env.Path("elsewhere"), env.Path("src/to-folder"));
  struct Kind {
    std::string name, reason;
  };
  // Each name is looked for together with its reason, so an entry reported for the wrong reason
  // fails the test.
  std::vector<Kind> kinds = {
      {"back\\slash.txt", "the name holds a backslash"},
      {"to-folder", "a symbolic link to a folder"},
      {"gone", "a selected item that does not exist"},
  };
  // An unreadable folder (the super-user reads every folder: then there
  // is none).
  env.WriteFile("src/locked/secret.txt", "secret\n");
  // Taking the permissions away does not stop the super-user, so the test tries to list the folder
  // and goes by the error. If the listing works, the folder is removed again, or its file would be
  // backed up as usual.
  fs::permissions(env.Path("src/locked"), fs::perms::none);
  std::error_code ec;
  fs::directory_iterator probe(env.Path("src/locked"), ec);
  const bool unreadable = static_cast<bool>(ec);
  if (unreadable) {
    kinds.push_back({"locked", "the folder cannot be read"});
  } else {
    fs::permissions(env.Path("src/locked"), fs::perms::owner_all);
    fs::remove_all(env.Path("src/locked"));
  }
  // A selected folder that vanished before the backup.
  env.MakeFolder("gone");
  ASSERT_EQ(Arvesta({"job", "select", job, env.Path("gone")}).status, 0);
  fs::remove(env.Path("gone"));

  Outcome r = Arvesta({"--yes", "backup", job});
  // The permissions come back before the checks, since a failed ASSERT would leave the test early
  // and leave an unreadable folder in the tree.
  if (unreadable) fs::permissions(env.Path("src/locked"), fs::perms::owner_all);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Backup completed with skipped file(s)."), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("completed successfully"), std::string::npos) << r.err;
  const std::string report = BackupReport();
  EXPECT_NE(report.find("\tBackup Operation:  Completed with skipped file(s).\r\n"), std::string::npos) << report;
  for (const Kind& k : kinds) {
    const std::size_t line = report.find("\tSkipped File: ");
    ASSERT_NE(line, std::string::npos) << report;
    // The report check is the looser one: the reason may stand anywhere after a mention of the
    // name. On the console both must be in the same Skipped File line.
    bool inReport = false, onConsole = false;
    for (std::size_t at = report.find(k.name); at != std::string::npos; at = report.find(k.name, at + 1))
      inReport |= report.find(k.reason, at) != std::string::npos;
    for (std::size_t at = r.err.find("Skipped File: "); at != std::string::npos; at = r.err.find("Skipped File: ", at + 1)) {
      const std::string consoleLine = r.err.substr(at, r.err.find('\n', at) - at);
      onConsole |= consoleLine.find(k.name) != std::string::npos && consoleLine.find(k.reason) != std::string::npos;
    }
    EXPECT_TRUE(inReport) << k.name << "\n" << report;
    EXPECT_TRUE(onConsole) << k.name << "\n" << r.err;
  }
}

// Nothing fails here, yet nothing is restored either; the run must end with 1 and say so, and must
// not report success.
TEST_F(LeftOutCli, ARestoreThatSkippedEverythingDoesNotClaimSuccess) {
  env.WriteFile("src/a.txt", "a\n");
  env.WriteFile("src/b.txt", "b\n");
  Outcome r = Arvesta({"--yes", "backup", job});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Back to the original place, where both files are: nothing is replaced.
  r = Arvesta({"restore", "R:\\" + SetName(r), "--replace", "never", "--auto-insert"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("Restored: 0 file(s), 0 bytes"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Restore completed with skipped file(s)."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("completed successfully"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("a.txt - already exists"), std::string::npos) << r.err;
}

// The backup breaks off while the disc is being written. Its output may then give neither a count
// of files backed up nor a catalog line, as both would describe a set that was not completed.
TEST_F(LeftOutCli, AFailedBackupClaimsNoFilesAndNoCatalog) {
  for (int i = 0; i < 6; ++i) env.WriteFile("src/f" + std::to_string(i) + ".bin", arvesta_test::Pattern(200'000, i));
  platform::CSettings& s = platform::CSettings::Instance();
  // The settings are read again before the change, so that Save writes the current entries back
  // along with the new one.
  s.Reload();
  // The recorder loses its power at the third write.
  s.Set("Recorder VREC0", "Faults", "powerloss=3");
  ASSERT_TRUE(s.Save());
  Outcome r = Arvesta({"--yes", "backup", job});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_EQ(r.out.find("backed up"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Catalog:"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("completed successfully"), std::string::npos) << r.err;
}

// A skipped file must not keep the verify from running. The status stays 1 because of the skip,
// not because of the comparison.
TEST_F(LeftOutCli, ABackupWithSkipsStillVerifiesAndSaysSo) {
  env.WriteFile("src/kept.txt", "kept\n");
  env.WriteFile("src/back\\slash.txt", "a backslash\n");
  ASSERT_EQ(Arvesta({"job", "set", job, "verify", "yes"}).status, 0);
  Outcome r = Arvesta({"--yes", "backup", job, "--auto-insert"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Backup completed with skipped file(s)."), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("The verify did not run."), std::string::npos) << r.err;
  // Only kept.txt reached the disc, so the compare report counts one file and not two.
  EXPECT_NE(ReadText(programDir + "Report Files/Compare/Weekly.txt").find("Compared File Count: 1"), std::string::npos);
}

// A small file system of its own for the restore (mounting needs the
// super-user; without it the test is skipped).
struct SmallFileSystem {
  // Mounts a tmpfs of 256 KiB on the folder. A failed mount is no error here: it leaves mounted
  // false, and the caller decides what to do.
  explicit SmallFileSystem(const std::string& folder, const std::string& errFile) : path(folder) {
    fs::create_directories(folder);
    mounted = arvesta_test::RunShell("mount -t tmpfs -o size=256k none " + arvesta_test::Quote(folder), errFile)
                  .status == 0;
  }
  // Unmounts however the test ends, by a skip or a failed check too. As a local of the test body
  // it is destroyed before the fixture's env, so the mount is gone before the temporary tree is
  // torn down.
  ~SmallFileSystem() {
    if (mounted) arvesta_test::RunShell("umount " + arvesta_test::Quote(path), "/dev/null");
  }
  std::string path;
  bool mounted = false;
};

// The file has over a million bytes and the file system 256 KiB, so the restore runs out of space
// partway through the file.
TEST_F(LeftOutCli, ARestoreThatFillsTheDiskClaimsNoBytesItDidNotRestore) {
  env.WriteFile("src/big.bin", arvesta_test::Pattern(1'058'882, 4));
  Outcome r = Arvesta({"--yes", "backup", job});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string name = SetName(r);
  SmallFileSystem small(env.Path("small"), env.Path("mount.err"));
  // The skip comes after the backup, so that part is still checked where nothing can be mounted.
  if (!small.mounted) GTEST_SKIP() << "no small file system can be mounted here";
  r = Arvesta({"restore", "R:\\" + name, "--to", small.path, "--auto-insert"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  // The part of the file that did fit does not count as restored. The last check looks for the
  // full size as the program would print it, with commas, anywhere in the output.
  EXPECT_NE(r.out.find("Restored: 0 file(s), 0 bytes"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("completed successfully"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("1,058,882"), std::string::npos) << r.out;
}

}  // namespace
