// The job report: a whole backup report against its golden file (times
// masked), the text-mode line ends, the first-report rule, the folders by
// kind, the number formats and the lines whose wording depends on values.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/test_support.h"
#include "tavo32/file_node.h"
#include "tavo32/job_report.h"
#include "tavo32/report_text.h"

namespace tavo32 {
namespace {

// Binary mode keeps the CR LF pairs as they are on disk, so the line-end checks see the real
// bytes. A file that cannot be opened gives an empty string, not an error, which is why the golden
// text is tested for being non-empty before it is compared.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The report as a text with LF line ends and masked date-times; fails the
// test when a line end is not CR LF.
std::string Normalised(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Each CR is dropped after a look at the next character, and each LF is kept after a look at
    // the previous one. In "a\r\nb\n" the first pair passes and leaves "a\n", while the last LF
    // fails because the character before it is 'b'. The checks are EXPECT because ASSERT cannot be
    // used in a function that returns a value.
    if (raw[i] == '\r') {
      EXPECT_TRUE(i + 1 < raw.size() && raw[i + 1] == '\n') << "CR without LF at " << i;
      continue;
    }
    if (raw[i] == '\n') EXPECT_TRUE(i > 0 && raw[i - 1] == '\r') << "LF without CR at " << i;
    out.push_back(raw[i]);
  }
  // Static, so the expression is compiled once for all calls. The hour takes one or two digits
  // because the report does not pad it: "03/09/00 3:01:04 AM" becomes "<TIME>".
  static const std::regex dateTime(R"(\d\d/\d\d/\d\d \d{1,2}:\d\d:\d\d [AP]M)");
  return std::regex_replace(out, dateTime, "<TIME>");
}

class ReportTest : public ::testing::Test {
 protected:
  // The first-report flag is static and shared by every CJobReport in the process, so an earlier
  // test may have cleared it. Setting it here makes the first StartReport of each test replace a
  // file instead of appending to it, whatever order the tests run in.
  void SetUp() override { CJobReport::SetFirstReportFlag(true); }
  // The trailing slash is needed because paths are built by plain concatenation, as in
  // ProgramDir() + "Report Files/...".
  std::string ProgramDir() const { return env.Path("prog") + "/"; }
  platform::CTestEnvironment env;
};

// 952463100 seconds after 1970 is 7 March 2000, 21:05 UTC. The text printed for it depends on the
// local time zone, so tests either mask it or work out the expected text with the same conversion.
uint64_t SomeFileTime() { return platform::FileTimeFromUnix(952463100, 0); }

// The calls below write straight into one file that is compared as a whole, so their order is part
// of the expected result. Changing a call, its order or its values means changing the golden file
// too.
TEST_F(ReportTest, BackupReportMatchesGoldenFile) {
  CJobReport report(ProgramDir());
  std::string path, started, ended, result;
  ASSERT_EQ(report.StartReport("/home/me/jobs/Weekly.BJF", path, kJobBackup, true), 0);
  // The folder and extension of the job file are dropped: only "Weekly" survives, placed in the
  // folder of the job kind with ".txt" added.
  EXPECT_EQ(path, ProgramDir() + "Report Files/Backup/Weekly.txt");
  ASSERT_EQ(report.WriteJobStarted(started, kJobBackup), 0);
  report.WriteBackupTarget(true, 'R', "VREC CDRW-4260", "1.05", 1, 3, 0);
  report.WriteCompressionLevel(3);
  report.WriteError("C:\\Data\\locked.doc", 9);
  report.WriteError("C:\\Data\\bad.bin", 1003);
  report.WriteCompressionError("C:\\Data\\grown.log");
  report.WriteFileTooLarge("C:\\Data\\disk.img");
  // Starts empty so that the first file differs from it and gets a folder line. The caller has to
  // update it after each file, because WriteFileLine compares only with the folder passed in.
  std::string previous;
  struct Line {
    const char* path;
    uint32_t size;
  } lines[] = {{"C:\\Data\\a.txt", 1234},
               {"C:\\Data\\b.txt", 0},
               {"C:\\Data\\Sub\\c.txt", 1200000},
               {"C:\\Data\\d.txt", 0xFFFFFFFF}};
  for (const Line& l : lines) {
    report.WriteFileLine(l.path, l.size, SomeFileTime(), previous);
    // Keeps the folder without its last backslash: "C:\Data\Sub\c.txt" gives "C:\Data\Sub". The
    // next file, d.txt, is back in C:\Data and so counts as a change of folder again.
    previous = std::string(l.path).substr(0, std::string(l.path).find_last_of('\\'));
  }
  // The second total is the sum of the four sizes above: 1234 + 0 + 1200000 + 4294967295 =
  // 4296168529. It no longer fits in 32 bits, so a total narrowed on its way to the report would
  // show up here.
  report.WriteBackupTotals(1048576, 4296168529ull, 4);
  report.WriteRegistry(kJobBackup, false);
  // The third flag, set here, means that files were skipped. With the first two flags clear it
  // decides the wording, even though the error code is 0.
  report.WriteOperationResult(kJobBackup, result, false, false, true, 0);
  report.WriteJobEnded(ended, kJobBackup);
  report.EndReport();
  EXPECT_FALSE(report.IsOpen());
  EXPECT_EQ(result, "Completed with skipped file(s).");
  EXPECT_TRUE(std::regex_match(started, std::regex(R"(\d\d/\d\d/\d\d \d{1,2}:\d\d:\d\d [AP]M)"))) << started;

  const std::string golden = ReadAll(std::string(ARVESTA_SOURCE_DIR) + "/tavo32/tests/golden/report_backup.txt");
  // Without this stop, a golden file that was not found would read as empty and would match an
  // empty report.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(Normalised(ReadAll(path)), golden);
}

TEST_F(ReportTest, FileLineCarriesTheLocalDateAndTime) {
  CJobReport report(ProgramDir());
  std::string path;
  ASSERT_EQ(report.StartReport("J.BJF", path, kJobBackup, false), 0);
  CFileNode node;
  node.m_strPath = "C:\\Data\\x.txt";
  node.m_nSizeLow = 5;
  node.m_ftWrite = SomeFileTime();
  // This overload takes the path, size and time from the node. The folder passed equals the node's
  // own folder, so no folder line may appear; the last check of the test looks for one.
  report.WriteFileLine(node, "C:\\Data");
  report.EndReport();
  platform::LocalTime t;
  // Converting the same second to local time here lets the test pass in any time zone.
  ASSERT_TRUE(platform::ToLocalTime(952463100, t));
  const std::string raw = ReadAll(path);
  EXPECT_NE(raw.find("x.txt\t\t\t\t\t\t\t5\t" + FormatDateText(t) + " " + FormatTimeText(t) + "\r\n"),
            std::string::npos)
      << "no folder line for the same folder, then the line: " << raw;
  EXPECT_EQ(raw.find("\tC:\\Data\\\r\n"), std::string::npos);
}

TEST_F(ReportTest, FirstReportOfAProcessReplacesLaterOnesAppend) {
  // Each run builds a new CJobReport, so nothing but the static flag and the file on disk carries
  // over from one run to the next.
  auto run = [&](const char* result) {
    CJobReport report(ProgramDir());
    std::string path, text;
    EXPECT_EQ(report.StartReport("/j/Daily.BJF", path, kJobRestore, false), 0);
    // The text is given with a plain LF and reaches the file as CR LF; the Normalised call further
    // down would fail otherwise.
    report.WriteString(std::string(result) + "\n");
    report.EndReport();
    return path;
  };
  const std::string path = run("first");
  run("second");
  std::string text = ReadAll(path);
  EXPECT_NE(text.find("first"), std::string::npos);
  EXPECT_NE(text.find("second"), std::string::npos) << "the same job twice in one process: two reports";
  EXPECT_EQ(path, ProgramDir() + "Report Files/Restore/Daily.txt");

  // With the flag already cleared, the next run opens for appending. It must then create the
  // missing file and start from nothing instead of failing.
  std::filesystem::remove(path);
  run("after delete");
  EXPECT_EQ(Normalised(ReadAll(path)).find("first"), std::string::npos);

  CJobReport::SetFirstReportFlag(true);  // the program started again
  run("new process");
  text = ReadAll(path);
  EXPECT_EQ(text.find("after delete"), std::string::npos);
  EXPECT_NE(text.find("new process"), std::string::npos);
}

TEST_F(ReportTest, ReportThatCannotBeOpenedWritesNothing) {
  // A regular file that takes the folder's name makes creating the folder fail for every user.
  // Permission bits would not do, since they do not stop a test run as root.
  env.WriteFile("blocked/Report Files", "a file where the folder should be");
  CJobReport report(env.Path("blocked") + "/");
  std::string path, started = "unchanged", ended, result;
  EXPECT_EQ(report.StartReport("J.BJF", path, kJobBackup, false), -1);
  // Clearing the flag on a failed open would make the next successful report append to the text of
  // an earlier process.
  EXPECT_TRUE(CJobReport::FirstReportFlag()) << "the flag stays set after a failed open";
  // The start text is left alone when no report is open, while WriteJobEnded below still fills its
  // text. Callers can rely on the end time even without a report file.
  EXPECT_EQ(report.WriteJobStarted(started, kJobBackup), -1);
  EXPECT_EQ(started, "unchanged");
  report.WriteError("x", 9);
  report.WriteJobEnded(ended, kJobBackup);
  EXPECT_FALSE(ended.empty()) << "the ended text is always filled";
  report.EndReport();
}

TEST_F(ReportTest, RunCutShortLeavesWhatWasWritten) {
  std::string path;
  {
    // The inner block destroys the report without EndReport, as happens when a run stops early.
    // The path is declared outside so that the file can still be read afterwards.
    CJobReport report(ProgramDir());
    ASSERT_EQ(report.StartReport("J.BJF", path, kJobCompare, false), 0);
    report.WriteNotCompared("C:\\a");
    // Each line is on disk before the next operation.
    EXPECT_NE(ReadAll(path).find("\tFile not compared: C:\\a\r\n"), std::string::npos);
  }
  const std::string text = ReadAll(path);
  EXPECT_EQ(text.find("End Job Report"), std::string::npos) << "destroying the report writes no closing lines";
  EXPECT_EQ(path, ProgramDir() + "Report Files/Compare/J.txt");
}

// Lines whose wording depends on the values given.
TEST_F(ReportTest, ValueDependentLines) {
  // Each row writes through one callback and is compared with the exact text. Several rows show
  // which value decides a line: WriteCompareTotals(5, 0) writes nothing because the file count is
  // 0, although there are 5 bytes, and equal byte totals are printed as one line. A capacity is
  // used plus free: 1048576 + 524288 bytes gives 1.50 MB.
  struct Case {
    const char* what;
    std::function<void(CJobReport&)> write;
    const char* expected;  // after the header, LF line ends
  } cases[] = {
      {"equal byte counts", [](CJobReport& r) { r.WriteBackupTotals(1000, 1000, 1200); },
       "\tProcessed File Count: 1,200\n\tTotal Bytes Backup: 1,000\n"},
      {"restore of nothing", [](CJobReport& r) { r.WriteRestoreTotals(0, 0); }, ""},
      {"compare of nothing", [](CJobReport& r) { r.WriteCompareTotals(5, 0); }, ""},
      {"restore totals", [](CJobReport& r) { r.WriteRestoreTotals(1234567, 2); },
       "\tProcessed File Count: 2\n\tTotal Bytes Before Compression: 1,234,567\n"},
      {"compare totals", [](CJobReport& r) { r.WriteCompareTotals(999, 1); },
       "\tCompared File Count: 1\n\tTotal Bytes Comparing: 999\n"},
      {"cancel line", [](CJobReport& r) { r.WriteError("C:\\a", 201); }, "\tUser cancelled\n"},
      {"unknown code", [](CJobReport& r) { r.WriteError("C:\\a", 77); },
       "\tError occurred: C:\\a\n\t(Error code = 77 : With error(s).)\n"},
      {"source volume", [](CJobReport& r) { r.WriteSourceVolume(3, kFsFat32, 0x1A2B3C, 0, 0); },
       "\tSource Volume: C\n\tVolume Serial Number: 1a2b3c\n\tFile System Type: FAT32\n\tCapacity:0.00 MB\n"
       "\tUsed space:0.00 MB\n\tFree space:0.00 MB\n"},
      {"target volume", [](CJobReport& r) { r.WriteTargetVolume(4, 9, 0, 1073741824); },
       "\tTarget Volume: D\n\tVolume Serial Number: 0\n\tFile System Type: Unknown\n\tCapacity:1024.00 MB\n"},
      {"capacity is used plus free", [](CJobReport& r) { r.WriteSourceVolume(1, kFsFat16, 1, 1048576, 524288); },
       "\tSource Volume: A\n\tVolume Serial Number: 1\n\tFile System Type: FAT16\n\tCapacity:1.50 MB\n"
       "\tUsed space:1.00 MB\n\tFree space:0.50 MB\n"},
      {"disk file target", [](CJobReport& r) { r.WriteBackupTarget(false, 'C', "", "", 0, 0, 0); },
       "\tBackup to Disk File.\n"},
      {"compression levels", [](CJobReport& r) { for (uint32_t l : {1u, 2u, 4u, 9u}) r.WriteCompressionLevel(l); },
       "\tCompression Level: No.\n\tCompression Level: Low.\n\tCompression Level: High.\n\tCompression Level: No.\n"},
      {"registry by kind", [](CJobReport& r) {
         r.WriteRegistry(kJobRestore, true);
         // An image backup has no word of its own for this line, so the label starts with the
         // space that would follow the word: "\t Registry: No".
         r.WriteRegistry(kJobImageBackup, false);
       },
       "\tRestore Registry: Yes\n\t Registry: No\n"},
      {"skipped and changed files", [](CJobReport& r) {
         r.WriteSkippedExisting("a");
         r.WriteSkippedMissing("b");
         r.WriteSizeChanged("c");
         r.WriteReadError("d");
         r.WriteDecompressionError("e");
       },
       "\tSkipped File: a - already exists\n\tSkipped File: b - does not exist\n\tFile size changed: c\n"
       "\tRead error: d\n\tDecompression error: e\n"},
      {"folder lines", [](CJobReport& r) {
         // The folders run A, A, B, A. A folder line is written for the first file, on the change
         // to B and on the return to A, because only the directly preceding folder is remembered,
         // not all those seen.
         std::string prev;
         for (const char* p : {"C:\\A\\1", "C:\\A\\2", "C:\\B\\3", "C:\\A\\4"}) {
           r.WriteFileLine(p, 1, 0, prev);  // 1601: no date or time
           prev = std::string(p).substr(0, 4);
         }
       },
       "\tC:\\A\\\n1\t\t\t\t\t\t\t1\t \n2\t\t\t\t\t\t\t1\t \n\tC:\\B\\\n3\t\t\t\t\t\t\t1\t \n\tC:\\A\\\n4\t\t\t\t\t\t\t1\t \n"},
  };
  for (const Case& c : cases) {
    CJobReport::SetFirstReportFlag(true);
    CJobReport report(ProgramDir());
    std::string path;
    ASSERT_EQ(report.StartReport("V.BJF", path, kJobBackup, false), 0);
    // The report is still open, but what it has written is already on disk, so the file size marks
    // where the header ends and the text of the case begins.
    const std::size_t header = ReadAll(path).size();
    c.write(report);
    // The marker closes the text of the case. A row that must write nothing then expects exactly
    // "|", which also proves that later writes still reach the file.
    report.WriteString("|");
    const std::string text = Normalised(ReadAll(path).substr(header));
    EXPECT_EQ(text, std::string(c.expected) + "|") << c.what;
  }
}

TEST(ReportTextTest, KindsFoldersAndResults) {
  // Kinds 4 and 5 share the folders of 1 and 2. An unknown kind such as 0 or 9 gets an empty name
  // but still a usable folder, that of Compare.
  struct Case {
    uint32_t kind;
    const char* name;
    const char* folder;
  } cases[] = {{1, "Backup", "/p/Report Files/Backup"},
               {2, "Restore", "/p/Report Files/Restore"},
               {3, "Compare", "/p/Report Files/Compare"},
               {4, "Deviv Evidu Backup", "/p/Report Files/Backup"},
               {5, "Deviv Evidu Restore", "/p/Report Files/Restore"},
               {0, "", "/p/Report Files/Compare"},
               {9, "", "/p/Report Files/Compare"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(JobKindName(c.kind), c.name);
    EXPECT_EQ(ReportFolder("/p/", c.kind), c.folder);
  }
  // Both separators end the folder part, the backslash here and the slash below, and any extension
  // is replaced by ".txt".
  EXPECT_EQ(ReportPathFor("/p/", "C:\\Jobs\\Weekly.BJF", 1), "/p/Report Files/Backup/Weekly.txt");
  EXPECT_EQ(ReportPathFor("/p/", "/home/me/image.NPF", 4), "/p/Report Files/Backup/image.txt");

  // These lines fix the order of precedence: cancelled beats fatal, fatal beats skipped, and
  // skipped beats the error code. The code is looked at only when all three flags are clear, and
  // an unlisted one such as 4242 gets the general text.
  EXPECT_EQ(CJobReport::ResultText(true, true, true, 5), "User cancelled.");
  EXPECT_EQ(CJobReport::ResultText(true, false, true, 5), "Fatal Error: Please view the error(s) in above.");
  EXPECT_EQ(CJobReport::ResultText(false, false, true, 5), "Completed with skipped file(s).");
  EXPECT_EQ(CJobReport::ResultText(false, false, false, 0), "No error.");
  EXPECT_EQ(CJobReport::ResultText(false, false, false, 2), "Insufficient free space.");
  EXPECT_EQ(CJobReport::ResultText(false, false, false, 4242), "With error(s).");
}

TEST(ReportTextTest, NumbersAndMegabytes) {
  // The values sit around the grouping and rounding limits: 123 has no comma and 1000 has the
  // first one. 1200000 / 1048576 = 1.144 prints as 1.14. The largest 64-bit value is just below
  // 2^44 megabytes and rounds up to 17592186044416.00.
  struct Case {
    uint64_t value;
    const char* thousands;
    const char* megabytes;
  } cases[] = {
      {0, "0", "0.00"},
      {123, "123", "0.00"},
      {1000, "1,000", "0.00"},
      {1200000, "1,200,000", "1.14"},
      {1073741824, "1,073,741,824", "1024.00"},
      {18446744073709551615ull, "18,446,744,073,709,551,615", "17592186044416.00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatThousands(c.value), c.thousands);
    EXPECT_EQ(FormatMegabytes(c.value), c.megabytes);
  }
  EXPECT_EQ(FormatThousandsSigned(-1234567), "-1,234,567");
  platform::LocalTime t{2000, 3, 9, 3, 1, 4, 4};
  EXPECT_EQ(FormatDateTimeText(t), "03/09/00 3:01:04 AM");
  // Filled beforehand to show that a time out of range clears both texts and does not leave old
  // values behind.
  std::string date = "x", time = "y";
  EXPECT_FALSE(FormatFileTimeTexts(0xFFFFFFFFFFFFFFFFull, date, time));
  EXPECT_EQ(date + time, "");
}

TEST(ReportListTest, ListsTheTextReportsOfAKind) {
  platform::CTestEnvironment env;
  const std::string prog = env.Path("prog") + "/";
  // Written in the order b, a, so the expected a, b shows that the list is sorted by name. The
  // .log file and the report of another kind must both be left out.
  env.WriteFile("prog/Report Files/Backup/b.txt", "x");
  env.WriteFile("prog/Report Files/Backup/a.txt", "x");
  env.WriteFile("prog/Report Files/Backup/c.log", "x");
  env.WriteFile("prog/Report Files/Restore/r.txt", "x");
  const auto list = ListReports(prog, kJobBackup);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "a.txt");
  EXPECT_EQ(list[1].name, "b.txt");
  EXPECT_TRUE(std::regex_match(list[0].dateTime, std::regex(R"(\d\d/\d\d/\d\d \d{1,2}:\d\d:\d\d [AP]M)")));
  // No Compare folder was made, so a missing folder has to give an empty list, not an error.
  EXPECT_TRUE(ListReports(prog, kJobCompare).empty());
}

}  // namespace
}  // namespace tavo32
