// Restores of crafted sets made through the set writer in memory: paths
// that climb out of the chosen folder, and the registry files of a set.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tavo32/backup_set_reader.h"
#include "tavo32/backup_set_writer.h"
#include "platform/drive_map.h"
#include "platform/file_status.h"
#include "platform/settings.h"
#include "platform/test_support.h"
#include "tavo32/job_document.h"
#include "tavo32/restore.h"

namespace tavo32 {
namespace {

namespace fs = std::filesystem;

// One disc in memory: the set writer's target and the readers' media (Data
// Format 1, so the backup file holds the data and the catalog).
class CMemoryDisc final : public IBackupSetTarget, public IBackupMedia {
 public:
  // Data and catalog go into the same vector through Append, in the order the writer sends them,
  // so every offset the writer records is a plain index into m_file.
  uint32_t WriteData(const uint8_t* data, std::size_t size) override { return Append(data, size); }
  // The catalog starts where the data written so far ends: after 30 bytes of data the position is
  // 30. The area info is left as the caller passed it.
  uint32_t BeginCatalog(uint64_t& position, DataAreaInfo&) override {
    position = m_file.size();
    return 0;
  }
  uint32_t WriteCatalog(const uint8_t* data, std::size_t size) override { return Append(data, size); }
  uint32_t EndDisc(bool) override { return 0; }
  // There is no second disc to offer, so a set that asks for one ends with a cancel instead of
  // continuing over the first.
  uint32_t NextDisc(uint16_t, uint32_t&) override { return kSetErrCancelled; }

  uint32_t OpenBackupFile() override { return 0; }
  void CloseBackupFile() override {}
  uint64_t BackupFileSize() override { return m_file.size(); }
  // Subtracting instead of adding keeps a huge offset plus size from wrapping round, and the first
  // test keeps the subtraction itself from going below zero. With 100 bytes held, offset 90 and
  // size 20 fail because only 10 remain; offset 100 with size 0 passes.
  uint32_t ReadBackupFile(uint64_t offset, uint8_t* buffer, std::size_t size) override {
    if (offset > m_file.size() || size > m_file.size() - offset) return kSetErrReadFile;
    std::copy_n(m_file.begin() + static_cast<std::ptrdiff_t>(offset), size, buffer);
    return 0;
  }
  // Fails every time, so a restore that succeeds here got its data through ReadBackupFile.
  uint32_t ReadBlocks(uint32_t, uint32_t, uint8_t*) override { return kSetErrReadFile; }

 private:
  uint32_t Append(const uint8_t* data, std::size_t size) {
    m_file.insert(m_file.end(), data, data + size);
    return 0;
  }
  std::vector<uint8_t> m_file;
};

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// fails when the file is missing.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Answers questions from a queue and records what it was shown.
class CAnswerHost : public platform::CHost {
 public:
  // Each queued answer serves one message, in order; once the queue is empty a message gets its
  // own default. A test therefore queues answers just for the first questions it expects.
  platform::MessageAnswer ShowMessage(const platform::MessageRequest& r) override {
    shown.push_back(r.text);
    if (answers.empty()) return r.defaultAnswer;
    const auto a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  std::unique_ptr<platform::CProgressWindow> OpenProgress(std::string_view) override { return nullptr; }
  // Leaves the answer queue alone: a disc prompt is recorded and cancelled, since the whole set is
  // on one disc.
  platform::MessageAnswer PromptDisc(const platform::DiscPrompt& p) override {
    shown.push_back(p.text);
    return platform::MessageAnswer::kCancel;
  }
  void OpenReport(const std::string&) override {}
  std::vector<platform::MessageAnswer> answers;
  std::vector<std::string> shown;
};

// Setting icon to kRegistryIconIndex is what marks a record as a registry file.
struct CraftedFile {
  std::string path;
  std::string data;
  uint32_t icon = kUnknownIconIndex;
  uint16_t year = 2025;  // of every time of the file
};

// One disc holding `files` stored uncompressed (Data Format 1).
std::unique_ptr<CMemoryDisc> MakeSet(const std::vector<CraftedFile>& files) {
  // On the heap because the caller goes on reading the disc after the writer that refers to it is
  // gone.
  auto target = std::make_unique<CMemoryDisc>();
  SetInfo set;
  set.setName = "Crafted.NBF";
  set.description = "Crafted.NBF on 12/18/26 at 1:00:00 PM";
  set.compressionLevel = 1;
  // The third number is the day of the week: Friday, 18 December 2026, 13:00:00, the same moment
  // as in the description.
  set.backupTime = PackedTime{2026, 12, 5, 18, 13, 0, 0};
  CBackupSetWriter writer(set, {}, *target, 1u << 20);
  uint32_t n = 0;
  for (const CraftedFile& f : files) {
    CatalogFile c;
    c.path = f.path;
    c.attributes = 0x20;
    c.writeTime = c.creationTime = c.accessTime = PackedTime{f.year, 6, 0, 1, 12, 30, 15};
    // Numbers start at 1; the registry test below expects 0 for registry files in a document's own
    // list, but here marked files are numbered like the rest.
    c.fileNumber = ++n;
    c.iconIndex = f.icon;
    c.originalSize = f.data.size();
    EXPECT_EQ(writer.BeginFile(c), 0u);
    // An empty file gets a record but no chunk.
    if (!f.data.empty())
      EXPECT_EQ(writer.WriteChunk(reinterpret_cast<const uint8_t*>(f.data.data()), f.data.size()), 0u);
    writer.EndFile(true);
  }
  // Finish has to come after the last EndFile, and before anything reads the disc, because Browse
  // depends on the catalog.
  EXPECT_EQ(writer.Finish(), 0u);
  return target;
}

class RestoreCrafted : public ::testing::Test {
 protected:
  // Turns a path relative to the test folder into the drive-and-backslash form that set records
  // hold. The check is EXPECT, not ASSERT, because ASSERT cannot be used in a function that
  // returns a value.
  std::string Sys(const std::string& relative) const {
    std::string s;
    EXPECT_TRUE(platform::HostToSystemPath(m_env.Path(relative), s));
    return s;
  }
  // The set as browsing sees it: registry files apart.
  RestoreSet Browse(CMemoryDisc& media) {
    // Registry records are left out of the result, so a restore that brings them back has to find
    // them through the media, not in this set.
    RestoreSet set;
    set.levels = {"Crafted.NBF"};
    set.setName = "Crafted.NBF";
    SetCatalog catalog;
    EXPECT_EQ(media.OpenBackupFile(), 0u);
    EXPECT_EQ(ReadSetCatalog(media, catalog), CatalogFault::kNone);
    for (const SetFileEntry& f : catalog.files)
      if (!f.IsRegistryFile()) set.files.push_back(EntryOfRecord(f, true));
    return set;
  }

  platform::CTestEnvironment m_env;
};

TEST_F(RestoreCrafted, ClimbingPathsWriteNothingOutsideTheChosenFolder) {
  // Supplies nothing but its first three characters, the drive prefix, to the third record below.
  const std::string inside = Sys("victim/inside");
  const std::vector<CraftedFile> files = {
      {Sys("a/ok.txt"), "fine"},
      {"C:\\x\\..\\..\\..\\" + m_env.Root().filename().string() + "\\escaped.txt", "climbed by .."},
      {inside.substr(0, 3) + "..\\..\\escaped2.txt", "climbed again"},
      {"C:\\y/../../escaped3.txt", "slash inside a name"},
  };
  auto target = MakeSet(files);
  CMemoryDisc& media = *target;
  CAnswerHost host;
  RestoreSet set = Browse(media);
  // Browsing keeps the climbing paths, so refusing them is left to RunRestore.
  ASSERT_EQ(set.files.size(), 4u);
  // A link inside the chosen folder that leads out of it.
  const std::string chosen = m_env.MakeFolder("chosen");
  m_env.MakeFolder("outside");
  fs::create_directory_symlink(m_env.Path("outside"), chosen + "/lnk");
  // A copy of the good entry with another path: its data can be read, so the path alone is the
  // reason for skipping it.
  RestoreEntry through = set.files[0];
  through.path = "C:\\lnk\\through.txt";
  set.files.push_back(through);

  // Taken after all set-up and before the restore, so whatever the later walk finds beyond this
  // list came from the restore.
  const auto before = [&] {
    std::vector<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(m_env.Root())) all.push_back(e.path().string());
    return all;
  }();
  RestoreOptions options;
  options.alternativeFolder = Sys("chosen") + "\\";
  options.showResult = false;
  RestoreOutcome out;
  // Skipped files do not make the restore fail: it returns 0 and tells of them through the outcome
  // and the report.
  EXPECT_EQ(RunRestore(set, media, host, options, &out), 0u);
  EXPECT_TRUE(out.skipped);
  // One of five entries: three climb by their names and one goes through the link.
  EXPECT_EQ(out.files, 1u);
  // The full original path is rebuilt below the chosen folder. With a test folder of /tmp/t the
  // file ends up at /tmp/t/chosen/tmp/t/a/ok.txt.
  EXPECT_EQ(ReadText(chosen + m_env.Path("a/ok.txt")), "fine");
  // Nothing new anywhere but below the chosen folder (and the program
  // directory: the report, the archive-state store).
  std::string programDir = platform::CSettings::Instance().ProgramDirectory();
  // The walk lists a folder without a closing separator, so the separator is dropped here to let
  // the program directory itself match the prefix.
  programDir.pop_back();
  for (const auto& e : fs::recursive_directory_iterator(m_env.Root())) {
    const std::string p = e.path().string();
    if (std::find(before.begin(), before.end(), p) != before.end()) continue;
    // rfind with position 0 is a starts-with test. The slash after the folder name keeps a sibling
    // such as "chosen2" from passing as being below it.
    const bool below = p.rfind(chosen + "/", 0) == 0 && p.find("/lnk/") == std::string::npos;
    EXPECT_TRUE(below || p.rfind(programDir, 0) == 0) << p;
  }
  EXPECT_TRUE(fs::is_empty(m_env.Path("outside")));
  // The loop starts at 1 because the first record is the good one. The link entry was added to the
  // set alone, not to files, so it is checked separately, along with its reason.
  const std::string report = ReadText(out.reportPath);
  for (std::size_t i = 1; i < files.size(); ++i)
    EXPECT_NE(report.find("\tSkipped File: " + files[i].path + " - "), std::string::npos) << files[i].path << report;
  EXPECT_NE(report.find("\tSkipped File: C:\\lnk\\through.txt - the path leaves the chosen folder"),
            std::string::npos)
      << report;
}

// Times far past 2262 (the end of 64-bit nanoseconds) restore without
// overflow; past the end of a FILETIME the file keeps the restore's times
// and the report says so.
TEST_F(RestoreCrafted, LateTimesAreSetOrReportedNeverOverflowed) {
  // A FILETIME counts 100 ns steps from 1601, and even all 64 bits run out near the year 60056.
  // The year 2400 therefore fits and 65000 does not, although it still fits the 16-bit year field.
  auto target = MakeSet({{Sys("a/late.txt"), "late", kUnknownIconIndex, 2400},
                         {Sys("a/beyond.txt"), "beyond", kUnknownIconIndex, 65000}});
  CMemoryDisc& media = *target;
  CAnswerHost host;
  RestoreSet set = Browse(media);
  const std::string chosen = m_env.MakeFolder("chosen");
  RestoreOptions options;
  options.alternativeFolder = Sys("chosen") + "\\";
  options.showResult = false;
  RestoreOutcome out;
  EXPECT_EQ(RunRestore(set, media, host, options, &out), 0u);
  // A time that cannot be set does not cost the file: both count as restored and both have their
  // data.
  EXPECT_EQ(out.files, 2u);
  EXPECT_EQ(ReadText(chosen + m_env.Path("a/late.txt")), "late");
  EXPECT_EQ(ReadText(chosen + m_env.Path("a/beyond.txt")), "beyond");
  const std::string report = ReadText(out.reportPath);
  EXPECT_NE(report.find("\tTimes not set: " + Sys("a/beyond.txt") + " - the set's times are out of range"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("Times not set: " + Sys("a/late.txt")), std::string::npos) << report;
  // The late time is the one the set holds, as far as the file system keeps it.
  platform::FindData find;
  ASSERT_EQ(platform::GetFindData(chosen + m_env.Path("a/late.txt"), find), 0u);
  // 2^63 nanoseconds are about 9,223,372,036.85 seconds, rounded up here. Being greater than that
  // FILETIME less one step means at or past it, where a time that had wrapped in nanoseconds would
  // lie far earlier.
  EXPECT_GT(find.write, platform::FileTimeFromUnix(9'223'372'037, 0) - 1);
}

class RestoreRegistry : public RestoreCrafted {
 protected:
  // The setting lives in the shared settings instance, not in the fixture, which is why TearDown
  // removes it again. It holds a host path, while the records use the form Sys gives.
  void SetUp() override {
    m_env.MakeFolder("windows");
    platform::CSettings::Instance().Set("Settings", "WindowsDir", m_env.Path("windows"));
  }
  void TearDown() override { platform::CSettings::Instance().Remove("Settings", "WindowsDir"); }
};

TEST_F(RestoreRegistry, OnlyTheFilesPresentGoFirstIntoTheFileSet) {
  // System.dat is made first, yet User.dat is expected first in the list, so the order comes from
  // BuildFileSet and not from the folder.
  m_env.WriteFile("windows/System.dat", "system hive");
  m_env.WriteFile("windows/User.dat", "user hive");
  m_env.WriteFile("windows/Other.dat", "not a registry file");
  m_env.WriteFile("tree/a.txt", "selected");
  CTavo32Doc doc;
  doc.OnNewDocument();
  doc.m_bBackupRegistry = 1;
  platform::FindData f;
  ASSERT_EQ(platform::GetFindData(m_env.Path("tree"), f), 0u);
  doc.m_selected.AddTail(doc.MakeNode(Sys("tree"), f));
  ASSERT_EQ(doc.BuildFileSet(nullptr), 0u);
  // The two registry files and a.txt; Other.dat stays out although it lies in the same folder with
  // the same extension.
  ASSERT_EQ(doc.m_fileList.GetCount(), 3u);
  EXPECT_EQ(doc.m_fileList.Node(0).m_strPath, Sys("windows/User.dat"));
  EXPECT_EQ(doc.m_fileList.Node(1).m_strPath, Sys("windows/System.dat"));
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(doc.m_fileList.Node(i).m_nIcon, kRegistryIconIndex);
    EXPECT_EQ(doc.m_fileList.Node(i).m_nFileNumber, 0u);
    EXPECT_EQ(doc.m_fileList.Node(i).m_nDirNumber, 0u);
  }
  // Registry files are in the list but not in the totals: one file, and the 8 bytes of "selected".
  EXPECT_EQ(doc.m_nFileCount, 1u);
  EXPECT_EQ(doc.m_nSelectedBytes, 8u);
}

// inSet and answer are the input; restored and message are what must follow from them.
struct RegistryCase {
  bool inSet;
  platform::MessageAnswer answer;
  bool restored;
  bool message;
};
class RestoreRegistryCases : public RestoreRegistry, public ::testing::WithParamInterface<RegistryCase> {};

TEST_P(RestoreRegistryCases, QuestionAndMessage) {
  const RegistryCase& c = GetParam();
  std::vector<CraftedFile> files;
  if (c.inSet) {
    files.push_back({Sys("windows/User.dat"), "user hive", kRegistryIconIndex});
    files.push_back({Sys("windows/System.dat"), "system hive", kRegistryIconIndex});
  }
  files.push_back({Sys("tree/a.txt"), "selected"});
  auto target = MakeSet(files);
  CMemoryDisc& media = *target;
  CAnswerHost host;
  RestoreSet set = Browse(media);
  ASSERT_EQ(set.files.size(), 1u);  // browsing shows no registry file
  // Differs from the set's copy, so the content shows whether the file was overwritten. System.dat
  // is not created, so for that one its existence tells.
  m_env.WriteFile("windows/User.dat", "changed since");
  host.answers.push_back(c.answer);
  RestoreOptions options;
  options.restoreRegistry = true;
  // With yes as the answer, User.dat already exists and must still be replaced despite this rule.
  options.replaceRule = kReplaceNever;  // never applies to registry entries
  // Applies to the selected file alone: the hives are expected in the Windows directory even with
  // this folder set.
  options.alternativeFolder = Sys("elsewhere") + "\\";
  options.showResult = false;
  RestoreOutcome out;
  EXPECT_EQ(RunRestore(set, media, host, options, &out), 0u);
  ASSERT_FALSE(host.shown.empty());
  // The question comes first in every case, even when the set holds no registry files; that is
  // found out only after a yes.
  EXPECT_EQ(host.shown.front(), "Are you sure to restore registry?");
  EXPECT_EQ(ReadText(m_env.Path("windows/User.dat")), c.restored ? "user hive" : "changed since");
  EXPECT_EQ(fs::exists(m_env.Path("windows/System.dat")), c.restored);
  const bool shown = std::find(host.shown.begin(), host.shown.end(),
                               "There is no registry information found on this media.") != host.shown.end();
  EXPECT_EQ(shown, c.message);
  // The selected file is restored whatever becomes of the registry.
  EXPECT_EQ(ReadText(m_env.Path("elsewhere") + m_env.Path("tree/a.txt")), "selected");
}

// The message about missing registry information is expected for a yes with nothing in the set,
// not for a no.
INSTANTIATE_TEST_SUITE_P(Cases, RestoreRegistryCases,
                         ::testing::Values(RegistryCase{true, platform::MessageAnswer::kYes, true, false},
                                           RegistryCase{true, platform::MessageAnswer::kNo, false, false},
                                           RegistryCase{false, platform::MessageAnswer::kYes, false, true}));

// Registry-marked entries of a crafted set go only into the Windows
// directory, and only under a registry file's name.
TEST_F(RestoreRegistry, MarkedEntriesCannotWriteElsewhere) {
  // The first record has a hive's name but a foreign folder and other letter case; the second has
  // the mark without such a name.
  auto target = MakeSet({{Sys("elsewhere/USER.DAT"), "user hive", kRegistryIconIndex},
                         {Sys("elsewhere/run.sh"), "not a hive", kRegistryIconIndex},
                         {Sys("tree/a.txt"), "selected"}});
  CMemoryDisc& media = *target;
  CAnswerHost host;
  RestoreSet set = Browse(media);
  m_env.WriteFile("windows/User.dat", "older hive");
  host.answers.push_back(platform::MessageAnswer::kYes);
  RestoreOptions options;
  options.restoreRegistry = true;
  options.showResult = false;
  RestoreOutcome out;
  EXPECT_EQ(RunRestore(set, media, host, options, &out), 0u);
  EXPECT_TRUE(out.skipped);
  // The hive already there is replaced under its own name.
  EXPECT_EQ(ReadText(m_env.Path("windows/User.dat")), "user hive");
  // On a file system that tells case apart, writing the record's own spelling would leave a second
  // hive beside User.dat.
  EXPECT_FALSE(fs::exists(m_env.Path("windows/USER.DAT")));
  // The folder in a marked record is not used, so it must not even be created.
  EXPECT_FALSE(fs::exists(m_env.Path("elsewhere")));
  EXPECT_FALSE(fs::exists(m_env.Path("windows/run.sh")));
  EXPECT_NE(ReadText(out.reportPath).find("\tSkipped File: " + Sys("elsewhere/run.sh") +
                                          " - not a registry file of the Windows directory"),
            std::string::npos);
}

}  // namespace
}  // namespace tavo32
