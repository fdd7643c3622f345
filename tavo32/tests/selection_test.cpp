/*
 * Checks how a CTavo32Doc decides what a backup takes, first with tables of paths and then on a
 * real folder tree. The table tests fill the document's lists by hand and ask TestSelection or
 * IsExcludedType about one path at a time. The tree tests share a fixture: Tree creates the files,
 * Select turns them into nodes of the document, BuildFileSet scans, and Set renders the result as
 * short strings to compare. Tests that scan one document repeatedly also rely on each scan
 * starting its lists and counts afresh, and the archive bit test needs its steps in order: scan,
 * mark entries done, clear the bits, scan again.
 */
#include "platform/archive_state.h"
#include "platform/drive_map.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/test_support.h"
#include "tavo32/job_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using tavo32::CFileNode;
using tavo32::CTavo32Doc;

std::unique_ptr<CFileNode> PathNode(const std::string& path, uint32_t attrs = 0x10) {
  auto n = std::make_unique<CFileNode>();
  n->m_strPath = path;
  n->m_dwAttributes = attrs;
  return n;
}

// ---------------------------------------------------------------------------
// The selection test and the excluded types, by table.

struct SelectionCase {
  const char* name;
  std::vector<const char*> selected;
  std::vector<const char*> deselected;
  const char* path;
  // 0 means the path is not taken, 1 that it is taken, and 2 that it is a folder only partly
  // taken, because an entry deeper down decides differently.
  int expected;
};

class TestSelectionTable : public ::testing::TestWithParam<SelectionCase> {};

// The longest entry covering the path wins. With Data selected, Temp deselected and Keep selected
// again, C:\Data\Temp\Keep\a.txt is covered by all three and Keep gives 1, while
// C:\Data\Temp\b.txt is covered by two and Temp gives 0.
TEST_P(TestSelectionTable, DeepestEntryDecides) {
  const auto& c = GetParam();
  CTavo32Doc doc;
  for (auto* s : c.selected) doc.m_selected.AddTail(PathNode(s));
  for (auto* d : c.deselected) doc.m_deselected.AddTail(PathNode(d));
  EXPECT_EQ(doc.TestSelection(c.path), c.expected) << c.name;
}

// Shared by the rows below. kDataKeep together with kTemp gives three nested levels that alternate
// between selected, deselected and selected.
const std::vector<const char*> kData = {"C:\\Data"};
const std::vector<const char*> kTemp = {"C:\\Data\\Temp"};
const std::vector<const char*> kDataKeep = {"C:\\Data", "C:\\Data\\Temp\\Keep"};

// Entries match whole path components, not bare prefixes: C:\Database\y.txt begins with C:\Data
// but lies outside it, and C:\Data\Temporary.txt is not caught by the deselected C:\Data\Temp.
// Letter case and a trailing backslash make no difference to the result.
INSTANTIATE_TEST_SUITE_P(
    Cases, TestSelectionTable,
    ::testing::Values(
        SelectionCase{"nothing selected", {}, {}, "C:\\Data", 0},
        SelectionCase{"the selected folder", kData, {}, "C:\\Data", 1},
        SelectionCase{"case does not matter", kData, {}, "c:\\data\\A.TXT", 1},
        SelectionCase{"a file below", kData, {}, "C:\\Data\\x\\y.txt", 1},
        SelectionCase{"a sibling with a longer name", kData, {}, "C:\\Database\\y.txt", 0},
        SelectionCase{"a folder holding the selection", kData, {}, "C:\\", 2},
        SelectionCase{"the drive holding it without a backslash", kData, {}, "C:", 2},
        SelectionCase{"a selected drive root", {"C:\\"}, {}, "C:\\Data\\a", 1},
        SelectionCase{"folder with a deselected folder", kData, kTemp, "C:\\Data", 2},
        SelectionCase{"...and with a trailing backslash", kData, kTemp, "C:\\Data\\", 2},
        SelectionCase{"the deselected folder", kData, kTemp, "C:\\Data\\Temp", 0},
        SelectionCase{"...with a trailing backslash", kData, kTemp, "C:\\Data\\Temp\\", 0},
        SelectionCase{"a file in the deselected folder", kData, kTemp, "C:\\Data\\Temp\\a.txt", 0},
        SelectionCase{"a file beside it", kData, kTemp, "C:\\Data\\Temporary.txt", 1},
        SelectionCase{"re-selected inside the deselected folder", kDataKeep, kTemp, "C:\\Data\\Temp\\Keep\\a.txt", 1},
        SelectionCase{"the re-selected folder", kDataKeep, kTemp, "C:\\Data\\Temp\\Keep", 1},
        SelectionCase{"the deselected folder holding it", kDataKeep, kTemp, "C:\\Data\\Temp", 2},
        SelectionCase{"a file beside the re-selected folder", kDataKeep, kTemp, "C:\\Data\\Temp\\b.txt", 0},
        SelectionCase{"deselected inside the re-selected", {"C:\\Data", "C:\\Data\\Temp\\Keep"},
                      {"C:\\Data\\Temp", "C:\\Data\\Temp\\Keep\\Old"}, "C:\\Data\\Temp\\Keep\\Old\\z", 0},
        SelectionCase{"a selected file", {"C:\\Notes\\todo.txt"}, {}, "C:\\NOTES\\TODO.TXT", 1},
        SelectionCase{"the folder of a selected file", {"C:\\Notes\\todo.txt"}, {}, "C:\\Notes", 2},
        SelectionCase{"a deselected file", kData, {"C:\\Data\\a.txt"}, "C:\\Data\\A.TXT", 0}));

struct ExcludeCase {
  std::vector<std::string> types;
  const char* path;
  bool excluded;
};

class ExcludedTypeTable : public ::testing::TestWithParam<ExcludeCase> {};

// The patterns go straight into m_excludedTypes in the spelling of the row, so the matching itself
// has to ignore case.
TEST_P(ExcludedTypeTable, MatchesNameAndExtension) {
  CTavo32Doc doc;
  doc.m_excludedTypes = GetParam().types;
  EXPECT_EQ(doc.IsExcludedType(GetParam().path), GetParam().excluded) << GetParam().path;
}

// Only the last path component counts, so the folder x.swp does not exclude the a.txt inside it,
// and a file named swp without a dot has no such extension. A question mark stands for exactly one
// character: .B?K takes a.bak but not a.bk. The ~*.TMP rows pin that anything.tmp is excluded
// although its name has no tilde.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExcludedTypeTable,
    ::testing::Values(ExcludeCase{{".SWP"}, "C:\\PAGEFILE.SWP", true}, ExcludeCase{{".SWP"}, "C:\\x\\a.swp", true},
                      ExcludeCase{{".SWP"}, "C:\\x\\a.swpx", false}, ExcludeCase{{".SWP"}, "C:\\x\\swp", false},
                      ExcludeCase{{".SWP"}, "C:\\x.swp\\a.txt", false},
                      ExcludeCase{{".TMP", ".B?K"}, "C:\\a.bak", true}, ExcludeCase{{".B?K"}, "C:\\a.bk", false},
                      ExcludeCase{{".T*"}, "C:\\a.txt", true}, ExcludeCase{{""}, "C:\\README", true},
                      ExcludeCase{{""}, "C:\\README.TXT", false}, ExcludeCase{{}, "C:\\a.swp", false},
                      ExcludeCase{{"~*.TMP"}, "C:\\d\\anything.tmp", true},
                      ExcludeCase{{"~*.TMP"}, "C:\\d\\anything.doc", false}));

// ---------------------------------------------------------------------------
// The file set on a real tree.

class FileSetTest : public ::testing::Test {
 protected:
  // Builds the tree under the test's root: a path ending in '/' is a folder.
  void Tree(const std::vector<std::string>& paths) {
    // Entries must not be empty, since back() reads the last character. Parent folders need no
    // entry of their own; the tests mostly list just the files. The content includes the path, so
    // file sizes vary with its length.
    for (const auto& p : paths) {
      if (p.back() == '/') env.MakeFolder("t/" + p);
      else env.WriteFile("t/" + p, "content of " + p);
    }
  }
  // Uses EXPECT because an ASSERT macro can only return from a void function; after a failed
  // conversion the caller still gets whatever s holds.
  std::string Sys(const std::string& relative) const {
    std::string s;
    EXPECT_TRUE(platform::HostToSystemPath(env.Path("t/" + relative), s));
    return s;
  }
  // The entry must already exist, so Tree has to run first. Unlike PathNode, this builds the node
  // from the find data on disk. A failed ASSERT leaves only this helper, not the test that called
  // it.
  void Select(const std::string& relative, bool deselect = false) {
    const std::string sys = Sys(relative);
    platform::FindData f;
    ASSERT_EQ(platform::GetFindData(env.Path("t/" + relative), f), 0u);
    (deselect ? doc.m_deselected : doc.m_selected).AddTail(doc.MakeNode(sys, f));
  }
  // "D<n> rel" for directories and "F<dir>.<file> rel" for files, in set order.
  std::vector<std::string> Set() const {
    // Directories come first and then files, each in list order, so comparing the vectors checks
    // order as well as content. The substr calls drop the root and the separator after it, which
    // keeps the expected strings independent of where the test root lies.
    std::vector<std::string> out;
    const std::string root = Sys("");
    for (const auto& d : doc.m_dirList)
      out.push_back("D" + std::to_string(d->m_nDirNumber) + " " + d->m_strPath.substr(root.size() + 1));
    for (std::size_t i = 0; i < doc.m_fileList.GetCount(); ++i) {
      const CFileNode f = doc.m_fileList.Node(i);
      out.push_back("F" + std::to_string(f.m_nDirNumber) + "." + std::to_string(f.m_nFileNumber) + " " +
                    f.m_strPath.substr(root.size() + 1));
    }
    return out;
  }

  // GoogleTest builds a new fixture for each test, so every test starts with its own tree and an
  // unused document. Being declared first, env is destroyed after doc.
  platform::CTestEnvironment env;
  CTavo32Doc doc;
};

// Temp is deselected but still gets a directory number because it holds the selected Keep, while
// its own t.txt stays out. Keep is also an entry of its own, yet it is listed once, where the scan
// of Data reaches it.
TEST_F(FileSetTest, NumbersDirectoriesInScanOrderAndAppliesTheRules) {
  Tree({"Data/a.txt", "Data/b/c.txt", "Data/b/PAGEFILE.SWP", "Data/d.txt", "Data/Temp/t.txt",
        "Data/Temp/Keep/k.txt", "Data/Temp/Keep/deep/k2.txt", "Data/.dotfile", "Other/o.txt", "Other/z.TMP"});
  // The case of the patterns is mixed on purpose of coverage: .SWP drops PAGEFILE.SWP and .tmp
  // drops z.TMP, even though z.TMP is selected by name.
  doc.m_excludedTypes = {".SWP", ".tmp"};
  Select("Data");
  Select("Data/Temp/Keep");
  Select("Other/o.txt");
  Select("Other/z.TMP");
  Select("Data/Temp", true);
  platform::CScriptedHost host;
  auto progress = host.OpenProgress("Scanning");
  ASSERT_EQ(doc.BuildFileSet(progress.get()), 0u);
  // File numbers run on across folders, and the directory number is the latest one given out, not
  // that of the file's own folder. Keep is D3, but its subfolder deep becomes D4 before k.txt is
  // reached, so k.txt is F4.3. Other gets no number because only a file in it was selected, so
  // o.txt carries 5.
  EXPECT_EQ(Set(), (std::vector<std::string>{
                       "D1 Data", "D2 Data\\Temp", "D3 Data\\Temp\\Keep", "D4 Data\\Temp\\Keep\\deep", "D5 Data\\b",
                       "F1.1 Data\\.dotfile",  // dot-files are kept
                       "F4.2 Data\\Temp\\Keep\\deep\\k2.txt", "F4.3 Data\\Temp\\Keep\\k.txt",
                       "F4.4 Data\\a.txt",  // the number of the directory scanned last before it
                       "F5.5 Data\\b\\c.txt", "F5.6 Data\\d.txt", "F5.7 Other\\o.txt"}));
  // Ten files were created; t.txt, PAGEFILE.SWP and z.TMP are left out, which leaves seven.
  EXPECT_EQ(doc.m_nFileCount, 7u);
  EXPECT_EQ(doc.m_nDirCounter, 5u);
  EXPECT_EQ(doc.m_nFileCounter, 7u);
  uint64_t bytes = 0;
  for (std::size_t i = 0; i < doc.m_fileList.GetCount(); ++i) bytes += doc.m_fileList.Size(i);
  EXPECT_EQ(doc.m_nSelectedBytes, bytes);
  // Nodes carry what the scan found.
  const CFileNode dot = doc.m_fileList.Node(0);
  EXPECT_EQ(dot.m_strName, ".dotfile");
  // The short name drops the leading dot, keeps six letters in upper case and adds a number:
  // .dotfile gives DOTFIL~1.
  EXPECT_EQ(dot.m_strShortName, "DOTFIL~1");
  EXPECT_EQ(dot.m_nIcon, 3u);
  EXPECT_EQ(dot.m_nDriveType, 3u);
  // 0x20 is the archive attribute and 0x02 the hidden one, so a new dot-file is reported as both.
  EXPECT_EQ(dot.m_dwAttributes, 0x22u);
  EXPECT_EQ(dot.m_nDisc, 232);
  // The progress window saw the counts.
  const auto texts = host.Texts();
  EXPECT_EQ(texts.back(), "7 files, " + std::to_string(bytes) + " bytes");
}

// The first entry to reach a folder fixes its place: Sub is selected first and becomes D1, then
// Data becomes D2 and adds only a.txt. The later entries for a.txt and Data add nothing.
TEST_F(FileSetTest, SelectedEntriesInsideEachOtherAreTakenOnce) {
  Tree({"Data/a.txt", "Data/Sub/b.txt"});
  Select("Data/Sub");
  Select("Data");
  Select("Data/a.txt");
  Select("Data");
  ASSERT_EQ(doc.BuildFileSet(nullptr), 0u);
  EXPECT_EQ(Set(), (std::vector<std::string>{"D1 Data\\Sub", "D2 Data", "F1.1 Data\\Sub\\b.txt", "F2.2 Data\\a.txt"}));
}

// The nodes come from PathNode because Select would fail on the missing file and would replace the
// typed names with those found on disk.
TEST_F(FileSetTest, FindsEntriesByLongOrShortNameAndSkipsMissingOnes) {
  Tree({"Data/My Long File.txt", "Data/x/"});
  const std::string data = Sys("Data");
  doc.m_selected.AddTail(PathNode(data + "\\MY_LON~1.TXT", 0x20));
  doc.m_selected.AddTail(PathNode(data + "\\gone.txt", 0x20));
  doc.m_selected.AddTail(PathNode(data + "\\X"));
  ASSERT_EQ(doc.BuildFileSet(nullptr), 0u);
  // The file was found by its short name and the folder by its name in another case.
  ASSERT_EQ(doc.m_fileList.GetCount(), 1u);
  // The set holds the long name from disk, not the short name that was selected.
  EXPECT_EQ(doc.m_fileList.Path(0), data + "\\My Long File.txt");
  ASSERT_EQ(doc.m_dirList.GetCount(), 1u);
  EXPECT_EQ(doc.m_dirList[0].m_strPath, data + "\\x");
  // The selected file that is gone is left out with a line, never silently.
  ASSERT_EQ(doc.m_scanSkipped.size(), 1u);
  EXPECT_NE(doc.m_scanSkipped[0].hostPath.find("gone.txt"), std::string::npos);
  EXPECT_EQ(doc.m_scanSkipped[0].reason, "a selected item that does not exist");
}

TEST_F(FileSetTest, ReportsWhatItCannotBackUp) {
  Tree({"Data/a.txt"});
  // A FIFO has no stored content to back up, and the link made next points at its own parent, so
  // following it would never end.
  env.MakeFifo("t/Data/pipe");
  std::filesystem::create_directory_symlink(env.Path("t/Data"), env.Path("t/Data/loop"));
  Select("Data");
  doc.m_selected.AddTail(PathNode("Q:\\nowhere"));
  // Skipped entries do not fail the scan: the result is still 0 and each one gets a line in
  // m_scanSkipped, the link and the pipe from inside Data before the Q: entry selected after it.
  ASSERT_EQ(doc.BuildFileSet(nullptr), 0u);
  EXPECT_EQ(Set(), (std::vector<std::string>{"D1 Data", "F1.1 Data\\a.txt"}));
  ASSERT_EQ(doc.m_scanSkipped.size(), 3u);
  EXPECT_NE(doc.m_scanSkipped[0].reason.find("not followed"), std::string::npos);
  EXPECT_NE(doc.m_scanSkipped[1].reason.find("FIFO"), std::string::npos);
  EXPECT_NE(doc.m_scanSkipped[2].reason.find("Q:"), std::string::npos);
}

TEST_F(FileSetTest, CancelStopsTheScan) {
  Tree({"Data/a.txt", "Data/b.txt", "Data/c.txt"});
  Select("Data");
  // The last value shows that the scan asks at least four times for one folder with three files.
  for (long at : {1L, 2L, 4L}) {
    platform::CScriptedHost host;
    host.CancelAtCheck(at);
    auto progress = host.OpenProgress("Scanning");
    EXPECT_EQ(doc.BuildFileSet(progress.get()), 201u) << at;
    // The scan stops at the first yes and does not ask again.
    EXPECT_EQ(host.CancelChecks(), at);
    EXPECT_LE(doc.m_nFileCount, static_cast<uint32_t>(at));
  }
  platform::CScriptedHost host;
  auto progress = host.OpenProgress("Scanning");
  // A cancelled scan leaves nothing behind in the document: the next full one counts 3 files, not
  // more.
  EXPECT_EQ(doc.BuildFileSet(progress.get()), 0u);
  EXPECT_EQ(doc.m_nFileCount, 3u);
}

// Incremental and differential backups on a real tree, with the archive bits
// cleared as a full backup leaves them.
TEST_F(FileSetTest, IncrementalAndDifferentialSemantics) {
  Tree({"Data/a.txt", "Data/b.txt", "Data/sub/c.txt"});
  Select("Data");
  ASSERT_EQ(doc.BuildFileSet(nullptr), 0u);
  ASSERT_EQ(doc.m_nFileCount, 3u);
  // No backup runs here; marking each entry done stands for a finished one before ClearArchiveBits
  // is called.
  for (std::size_t i = 0; i < doc.m_fileList.GetCount(); ++i) doc.m_fileList.SetDone(i, true);
  ASSERT_EQ(doc.ClearArchiveBits(), 0u);  // after the full backup

  // Rescans on each call with the type currently in m_nBackupType, so set that first. The list is
  // rebuilt, which is why entries are marked done again before each ClearArchiveBits.
  auto files = [&]() {
    std::vector<std::string> names;
    EXPECT_EQ(doc.BuildFileSet(nullptr), 0u);
    for (std::size_t i = 0; i < doc.m_fileList.GetCount(); ++i) names.emplace_back(doc.m_fileList.Name(i));
    return names;
  };
  doc.m_nBackupType = tavo32::kBackupIncremental;
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(doc.m_dirList.GetCount(), 2u);  // the folders are still listed
  doc.m_nBackupType = tavo32::kBackupDifferential;
  EXPECT_TRUE(files().empty());

  // Touching one file, or creating one, makes exactly that file appear.
  { std::ofstream(env.Path("t/Data/b.txt"), std::ios::app) << "more"; }
  env.WriteFile("t/Data/sub/new.txt", "new");
  doc.m_nBackupType = tavo32::kBackupIncremental;
  // Writing to a file sets its archive bit again, so only these two qualify; a.txt and c.txt are
  // still cleared.
  EXPECT_EQ(files(), (std::vector<std::string>{"b.txt", "new.txt"}));
  EXPECT_TRUE(doc.NeedsBackup(Sys("Data/b.txt")));
  EXPECT_FALSE(doc.NeedsBackup(Sys("Data/a.txt")));

  // A differential backup clears nothing: it keeps finding them.
  doc.m_nBackupType = tavo32::kBackupDifferential;
  EXPECT_EQ(files(), (std::vector<std::string>{"b.txt", "new.txt"}));
  for (std::size_t i = 0; i < doc.m_fileList.GetCount(); ++i) doc.m_fileList.SetDone(i, true);
  // The call succeeds for a differential backup too, although every entry is marked done; the next
  // scan shows that the bits stayed.
  ASSERT_EQ(doc.ClearArchiveBits(), 0u);
  EXPECT_EQ(files(), (std::vector<std::string>{"b.txt", "new.txt"}));

  // An incremental backup clears them: the next one finds nothing.
  doc.m_nBackupType = tavo32::kBackupIncremental;
  EXPECT_EQ(files().size(), 2u);
  for (std::size_t i = 0; i < doc.m_fileList.GetCount(); ++i) doc.m_fileList.SetDone(i, true);
  ASSERT_EQ(doc.ClearArchiveBits(), 0u);
  EXPECT_TRUE(files().empty());
  // A full backup takes everything whatever the bits say.
  doc.m_nBackupType = tavo32::kBackupAll;
  // The three files of the first scan and new.txt.
  EXPECT_EQ(files().size(), 4u);
}

}  // namespace
