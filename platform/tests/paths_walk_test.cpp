/*
 * Exercises the conversion between drive-letter paths and host paths, the clock conversions, the
 * folder listing with its short names, and the store behind the archive bit. The tests that touch
 * files build a small tree under the folder of their own CTestEnvironment and compare what comes
 * back with what was built. Folders are read in two ways that must agree: ListFolder returns
 * everything at once, CFolderReader is opened and then asked entry by entry. Short names are
 * recomputed with MakeShortName in listing order, because each one depends on the names handed out
 * before it.
 */
#include "platform/archive_state.h"
#include "platform/clock.h"
#include "platform/drive_map.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/shortname.h"
#include "platform/test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <ostream>
#include <fcntl.h>
#include <limits>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using platform::CSettings;

// Maps D: and A: to folders of the test's own environment. As a member, env exists before SetUp
// runs, so the settings are written after the environment is in place.
class DriveMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One value ends in a slash and one key carries a colon, so the tests also cover both
    // spellings of a mapping.
    CSettings::Instance().Set("Drives", "D", env.Path("d") + "/");
    CSettings::Instance().Set("Drives", "A:", env.Path("floppy"));
  }
  platform::CTestEnvironment env;
};

struct PathCase {
  const char* system;  // with D standing for the test's D: folder
  const char* host;    // "@" standing for the test's root
};

// Each pair in the table must convert exactly in both directions, so only canonical spellings
// belong there. Spellings that convert one way only are checked after the loop.
TEST_F(DriveMapTest, ConvertsBothWays) {
  const std::string root = env.Root().string();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\home\\me\\a.txt", "/home/me/a.txt"},
      {"C:\\", "/"},
      {"D:\\", root + "/d"},
      {"D:\\x y\\.profile", root + "/d/x y/.profile"},
      {"C:\\caf\xc3\xa9", "/caf\xc3\xa9"},
  };
  for (const auto& [sys, host] : cases) {
    std::string h, s, why;
    ASSERT_TRUE(platform::SystemToHostPath(sys, h, &why)) << sys << ": " << why;
    EXPECT_EQ(h, host);
    ASSERT_TRUE(platform::HostToSystemPath(host, s, &why)) << host << ": " << why;
    EXPECT_EQ(s, sys);
  }
  std::string h;
  EXPECT_TRUE(platform::SystemToHostPath("c:\\home\\\\me\\", h));
  EXPECT_EQ(h, "/home/me");
  // The floppy letter is removable, others fixed, unmapped ones have no root.
  EXPECT_EQ(platform::DriveTypeOf("A:\\"), platform::kDriveRemovable);
  // The letter is looked up regardless of case, and the path after the root plays no part in the
  // drive's type.
  EXPECT_EQ(platform::DriveTypeOf("c:\\x"), platform::kDriveFixed);
  EXPECT_EQ(platform::DriveTypeOf("Q:\\x"), platform::kDriveNoRoot);
}

TEST_F(DriveMapTest, RefusesWhatWouldNotRoundTrip) {
  std::string out, why;
  // Dot segments could climb out of the mapped folder, and a forward slash would turn into a
  // separator on the host side. The others have no mapped drive root to start from: a
  // drive-relative path, an unmapped letter, a server share and an empty string.
  for (const char* bad : {"D:\\..\\etc\\passwd", "C:\\a\\.\\b", "C:relative", "Q:\\x", "\\\\server\\share", "C:\\a/b", ""}) {
    EXPECT_FALSE(platform::SystemToHostPath(bad, out, &why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
  why.clear();
  // The backslash is an ordinary character in a host name but a separator in a system path, so
  // this name would come back as two path parts.
  EXPECT_FALSE(platform::HostToSystemPath("/tmp/back\\slash/x", out, &why));
  EXPECT_NE(why.find("backslash"), std::string::npos) << why;
  // Without C: only the mapped folders can be written.
  CSettings::Instance().Remove("Drives", "C");
  // With C: gone, /usr/bin lies under neither the D: nor the A: folder. The next path does: taking
  // the D: folder off root/d/z leaves z, hence D:\z.
  EXPECT_FALSE(platform::HostToSystemPath("/usr/bin", out, &why));
  EXPECT_TRUE(platform::HostToSystemPath(env.Path("d/z"), out, &why)) << why;
  EXPECT_EQ(out, "D:\\z");
}

TEST(Clock, FileTimesAndLocalTime) {
  EXPECT_EQ(platform::FileTimeFromUnix(0, 0), 116444736000000000ull);
  // FILETIME counts 100 ns ticks from 1601, so one second adds 10,000,000 ticks and 500 ns adds 5
  // to the value for 1970.
  EXPECT_EQ(platform::FileTimeFromUnix(1, 500), 116444736010000005ull);
  int64_t s;
  uint32_t ns;
  platform::UnixFromFileTime(116444736010000005ull, s, ns);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(ns, 500u);
  ::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  ::tzset();
  platform::LocalTime t;
  // The zone rule set above starts summer time on the second Sunday of March, which in 2000 was
  // the 12th. The 9th is therefore still winter time, and 19:30 UTC becomes 14:30.
  ASSERT_TRUE(platform::ToLocalTime(952630205, t));  // 2000-03-09 19:30:05 UTC
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 9);
  EXPECT_EQ(t.hour, 14);
  // The bias is UTC minus local time in minutes, so it is positive west of Greenwich: 5 hours give
  // 300, and 4 hours in summer give 240.
  EXPECT_EQ(platform::TimeZoneBiasMinutes(952630205), 300);        // winter
  EXPECT_EQ(platform::TimeZoneBiasMinutes(962630205), 240);        // summer
  ::unsetenv("TZ");
  ::tzset();
}

// GoogleTest builds a new fixture object for each test, so every walk starts with its own
// environment.
class WalkTest : public ::testing::Test {
 protected:
  platform::CTestEnvironment env;
};

TEST_F(WalkTest, ListsFilesAndFoldersAndReportsTheRest) {
  const std::string dir = env.MakeFolder("tree");
  env.WriteFile("tree/b.txt", "12345");
  env.WriteFile("tree/.hidden", "x");
  env.MakeFolder("tree/sub");
  env.WriteFile("tree/back\\slash", "x");
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
  // The link targets are relative, and the system resolves them against the folder that holds the
  // link, not the working directory of the test.
  ASSERT_EQ(::symlink("b.txt", (dir + "/link-to-file").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (dir + "/link-to-dir").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (dir + "/dangling").c_str()), 0);
  ::chmod((dir + "/b.txt").c_str(), 0444);

  std::vector<platform::FindData> entries;
  std::vector<platform::SkippedEntry> skipped;
  ASSERT_EQ(platform::ListFolder(dir, entries, &skipped), 0u);
  std::vector<std::string> names;
  for (auto& e : entries) names.push_back(e.name);
  // Names come back in byte order, so the dot of .hidden sorts before the letters. The index
  // checks below rely on this order.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "b.txt", "link-to-file", "sub"}));
  // The hidden attribute comes from the leading dot of the host name. The archive bit is there
  // because nothing has cleared it for this file yet.
  EXPECT_EQ(entries[0].attributes, platform::kAttrHidden | platform::kAttrArchive);
  EXPECT_EQ(entries[0].shortName, "HIDDEN~1");
  EXPECT_EQ(entries[1].attributes, platform::kAttrReadOnly | platform::kAttrArchive);
  EXPECT_EQ(entries[1].size, 5u);
  EXPECT_EQ(entries[1].shortName, "B.TXT");
  EXPECT_EQ(entries[2].size, 5u);  // a link to a file is that file
  EXPECT_EQ(entries[3].attributes, platform::kAttrDirectory);
  EXPECT_EQ(entries[3].size, 0u);
  // The exact time is unknown to the test, so it only requires one later than September 2001,
  // which a zero or a badly scaled value would miss.
  EXPECT_GT(entries[1].write, platform::FileTimeFromUnix(1000000000, 0));

  std::map<std::string, std::string> reasons;
  // Cuts off the folder and its slash, leaving the bare name as the key.
  for (auto& s : skipped) reasons[s.hostPath.substr(dir.size() + 1)] = s.reason;
  // The count has to be checked before the lookups, because operator[] adds an empty reason for a
  // name that is absent and would change the size.
  ASSERT_EQ(reasons.size(), 4u);
  EXPECT_NE(reasons["fifo"].find("FIFO"), std::string::npos);
  EXPECT_NE(reasons["link-to-dir"].find("not followed"), std::string::npos);
  EXPECT_NE(reasons["dangling"].find("broken"), std::string::npos);
  EXPECT_NE(reasons["back\\slash"].find("backslash"), std::string::npos);

  EXPECT_EQ(platform::ListFolder(env.Path("none"), entries), platform::kErrDirectoryNotFound);
}

TEST_F(WalkTest, SocketsAreSkipped) {
  const std::string dir = env.MakeFolder("s");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = dir + "/sock";
  // strcpy needs room for the terminating zero as well, so the path must be strictly shorter than
  // sun_path.
  ASSERT_LT(p.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, p.c_str());
  // Binding is what creates the socket's entry in the folder; the test needs no listen or
  // connection.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::vector<platform::FindData> entries;
  std::vector<platform::SkippedEntry> skipped;
  ASSERT_EQ(platform::ListFolder(dir, entries, &skipped), 0u);
  ::close(fd);
  EXPECT_TRUE(entries.empty());
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_NE(skipped[0].reason.find("socket"), std::string::npos);
}

// The walk's short names are those MakeShortName gives one by one among the
// names made before, also when many share a base.
TEST_F(WalkTest, ShortNamesMatchOneByOneGeneration) {
  const std::string dir = env.MakeFolder("many");
  // The names are picked to collide: two differ in case only, two long ones shorten to the same
  // base, one real name already looks like a generated short name, and the last two hold nothing
  // but plus signs.
  std::vector<std::string> names = {"ABC.TXT", "abc.txt", "My Long File.txt", "My Long Filer.txt", "MY_LON~2.TXT",
                                    "readme.first.txt", "readme.firmware", "+++", "++"};
  // Thirty names with one base and one extension are more than tails of a single digit can keep
  // apart.
  for (int i = 0; i < 30; ++i) names.push_back("longfilename" + std::to_string(i) + ".dat");
  for (auto& n : names) env.WriteFile("many/" + n, "");
  std::vector<platform::FindData> entries;
  ASSERT_EQ(platform::ListFolder(dir, entries), 0u);
  // ABC.TXT and abc.txt must exist as two files here, so the count holds only on a file system
  // that distinguishes case.
  ASSERT_EQ(entries.size(), names.size());
  std::set<std::string> taken;
  // The lambda captures the set by reference, so each call sees the names added by the earlier
  // rounds of the loop below.
  auto isTaken = [&](const std::string& s) { return taken.count(s) > 0; };
  for (auto& e : entries) {
    std::string expected;
    platform::MakeShortName(e.name, expected, 13, isTaken, false);
    EXPECT_EQ(e.shortName, expected) << e.name;
    taken.insert(expected);
  }
  platform::FindData f;
  // FindInFolder accepts the short name here and, further down, the long name in another case;
  // both give the entry under its real name.
  ASSERT_EQ(platform::FindInFolder(dir, "README.FIR", f), 0u);
  EXPECT_EQ(f.name, "readme.firmware");  // sorted first, so it got the plain name
  ASSERT_EQ(platform::FindInFolder(dir, "MY LONG FILE.TXT", f), 0u);
  EXPECT_EQ(f.name, "My Long File.txt");
  EXPECT_EQ(platform::FindInFolder(dir, "nothing", f), platform::kErrFileNotFound);
}

TEST_F(WalkTest, ArchiveBitFollowsTheStoreStamp) {
  const std::string a = env.WriteFile("arch/a.txt", "one");
  const std::string b = env.WriteFile("arch/b.txt", "two");
  platform::CArchiveStateStore& store = platform::CArchiveStateStore::Process();
  ASSERT_TRUE(store.IsOpen());
  EXPECT_EQ(store.Path(), CSettings::Instance().ProgramDirectory() + "ArchiveState.db");
  struct stat st{};
  ASSERT_EQ(::stat(store.Path().c_str(), &st), 0);
  // The store file must be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  uint32_t attrs = 0;
  ASSERT_EQ(platform::GetFileAttributesOf(a, attrs), 0u);
  EXPECT_TRUE(attrs & platform::kAttrArchive);
  // The list may hold a path that does not exist; the call still reports success and clears the
  // two real files.
  ASSERT_EQ(store.ClearArchive({a, b, env.Path("arch/gone")}), 0u);
  ASSERT_EQ(platform::GetFileAttributesOf(a, attrs), 0u);
  // kAttrNormal is the value for a file with no other attribute, so this compares the whole word
  // rather than one bit.
  EXPECT_EQ(attrs, platform::kAttrNormal);

  // Writing to b gives it its bit back; a stays cleared.
  env.WriteFile("arch/b.txt", "changed");
  std::vector<platform::FindData> entries;
  ASSERT_EQ(platform::ListFolder(env.Path("arch"), entries), 0u);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].attributes, platform::kAttrNormal);
  EXPECT_EQ(entries[1].attributes, platform::kAttrArchive);

  // Setting attributes: read-only, hidden and system are kept, the archive bit on demand.
  ASSERT_EQ(platform::SetFileAttributesOf(a, platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem), 0u);
  ASSERT_EQ(platform::GetFileAttributesOf(a, attrs), 0u);
  // An exact comparison: changing the file to read-only must not bring its cleared archive bit
  // back.
  EXPECT_EQ(attrs, platform::kAttrReadOnly | platform::kAttrHidden | platform::kAttrSystem);
  // The new attributes replace the old set as a whole, so asking for the archive bit alone also
  // drops read-only, hidden and system.
  ASSERT_EQ(platform::SetFileAttributesOf(a, platform::kAttrArchive), 0u);
  ASSERT_EQ(platform::GetFileAttributesOf(a, attrs), 0u);
  EXPECT_EQ(attrs, platform::kAttrArchive);
  EXPECT_EQ(platform::GetFileAttributesOf(env.Path("arch/gone"), attrs), platform::kErrFileNotFound);
}

// The folder reader, case by case: what it gives (in order, with short
// names, sizes and kinds) and what it leaves out with its reason, including
// entries that change between the names being read and their status.
struct ReaderEntry {
  std::string name, shortName;
  bool folder;
  uint64_t size;
  // Compares all four fields, which lets EXPECT_EQ compare whole vectors of entries at once.
  bool operator==(const ReaderEntry&) const = default;
};
// GoogleTest finds this overload through the type's namespace and uses it to print entries when a
// comparison fails.
void PrintTo(const ReaderEntry& e, std::ostream* os) {
  *os << e.name << " (" << e.shortName << (e.folder ? ", folder" : "") << ", " << e.size << ")";
}
// One folder to build and what reading it must give. Both lists are compared position by position,
// so entries and left-out names must be written in sorted order.
struct ReaderCase {
  const char* label;
  std::function<void(const std::string& dir)> make;
  std::vector<ReaderEntry> entries;
  std::vector<std::pair<std::string, std::string>> skipped;  // name, part of the reason
  // Done after Open has read the names, before the first entry.
  std::function<void(const std::string& dir)> afterOpen;
};
// The case holds std::function members with no useful printed form, so the label stands for it in
// messages.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.label; }

// Creates or truncates the file but not its parent folder. A failed ASSERT leaves only this
// helper: the failure is recorded and the caller goes on.
void Write(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

// A folder with more store rows than one piece holds: the rows read in
// pieces of any size are the folder's rows, and the reader, which merges
// them piece by piece, marks each file as its own row says (rows of names
// that are no file sit between them).
TEST_F(WalkTest, StoreRowsReadInPiecesMarkEveryFile) {
  const std::string dir = env.MakeFolder("pieces");
  // Together with the extra rows below this makes 12,000 rows, which pieces of 4096 split into two
  // full ones and a shorter third.
  constexpr int kFiles = 9000;
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i) {
    char name[16];
    // The zero padding makes name order equal to number order, so the reader's i-th entry can be
    // compared with paths[i].
    std::snprintf(name, sizeof name, "n%05d", i);
    paths.push_back(dir + "/" + name);
    Write(paths.back(), "x");
  }
  platform::CArchiveStateStore& store = platform::CArchiveStateStore::Process();
  ASSERT_EQ(store.ClearArchive(paths), 0u);
  // Adds a row for every third name with an x appended, a file that does not exist. n00000x sorts
  // between n00000 and n00001, so a merge that slipped by one row would put the system mark on a
  // real file.
  for (int i = 0; i < kFiles; i += 3) ASSERT_EQ(store.SetMarks(paths[i] + "x", platform::kAttrSystem, 1), 0u);
  // Files written after the clearing have their bit back: some at the ends
  // of the pieces the reader reads.
  std::set<int> changed = {0, 1, 4095, 4096, 4097, 6143, 6144, 8191, 8192, kFiles - 1};
  for (int i = 0; i < kFiles; i += 997) changed.insert(i);
  for (const int i : changed) Write(paths[i], "changed");

  std::vector<std::pair<std::string, platform::ArchiveStateEntry>> whole;
  store.LoadFolder(dir, whole);
  // One row for each file plus one for every third: 9000 + 9002 / 3 in whole numbers is 9000 +
  // 3000.
  ASSERT_EQ(whole.size(), static_cast<std::size_t>(kFiles + (kFiles + 2) / 3));
  EXPECT_TRUE(std::is_sorted(whole.begin(), whole.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; }));
  // The sizes run from a single row at a time to more than the folder has, where the first piece
  // already holds everything.
  for (const std::size_t most : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{100000}}) {
    std::vector<std::pair<std::string, platform::ArchiveStateEntry>> piece, all;
    // A null key starts at the first row of the folder.
    store.LoadFolderPiece(dir, nullptr, most, piece);
    while (true) {
      ASSERT_LE(piece.size(), most);
      all.insert(all.end(), piece.begin(), piece.end());
      // A piece shorter than asked for marks the end. When the rows divide evenly, as with one row
      // a time, a last empty piece ends the loop, so back() below is called on a full piece only.
      if (piece.size() < most) break;
      // The key is copied because piece is also the output of the next call, which would overwrite
      // a reference into it.
      const std::string last = piece.back().first;
      store.LoadFolderPiece(dir, &last, most, piece);
    }
    // Stops before the loop indexes both lists with the same k.
    ASSERT_EQ(all.size(), whole.size()) << most;
    for (std::size_t k = 0; k < all.size(); ++k) {
      EXPECT_EQ(all[k].first, whole[k].first) << most;
      EXPECT_EQ(all[k].second.cleared, whole[k].second.cleared) << all[k].first;
      EXPECT_EQ(all[k].second.stamp, whole[k].second.stamp) << all[k].first;
      EXPECT_EQ(all[k].second.marks, whole[k].second.marks) << all[k].first;
    }
  }

  platform::CFolderReader reader;
  ASSERT_EQ(reader.Open(dir), 0u);
  platform::FindData f;
  int i = 0;
  while (reader.Next(f)) {
    ASSERT_LT(i, kFiles);
    ASSERT_EQ(dir + "/" + f.name, paths[i]);
    // Comparing the full value also catches a system mark taken over from a neighbouring row.
    EXPECT_EQ(f.attributes, changed.count(i) ? platform::kAttrArchive : platform::kAttrNormal) << f.name;
    ++i;
  }
  // The loop alone would also pass if the reader stopped early.
  EXPECT_EQ(i, kFiles);
}

class FolderReaderCases : public ::testing::TestWithParam<ReaderCase> {
 protected:
  platform::CTestEnvironment env;
};

// The order matters: the folder is built, Open reads the names, afterOpen may change the folder,
// and only then does Next look at each entry.
TEST_P(FolderReaderCases, GivesTheEntriesInOrderAndReportsTheRest) {
  const ReaderCase& c = GetParam();
  const std::string dir = env.MakeFolder("r");
  c.make(dir);
  platform::CFolderReader reader;
  ASSERT_EQ(reader.Open(dir), 0u);
  if (c.afterOpen) c.afterOpen(dir);
  std::vector<ReaderEntry> got;
  platform::FindData f;
  while (reader.Next(f)) got.push_back({f.name, f.shortName, f.IsFolder(), f.size});
  // Asking again after the end must keep answering false.
  EXPECT_FALSE(reader.Next(f));
  EXPECT_EQ(got, c.entries);
  // Read after the walk, since entries that vanish or change after Open are noticed only while
  // Next goes through the names.
  const auto& skipped = reader.Skipped();
  ASSERT_EQ(skipped.size(), c.skipped.size());
  for (std::size_t i = 0; i < skipped.size(); ++i) {
    EXPECT_EQ(skipped[i].hostPath, dir + "/" + c.skipped[i].first);
    EXPECT_NE(skipped[i].reason.find(c.skipped[i].second), std::string::npos) << skipped[i].reason;
  }
  // The whole listing is the same entries and the same left-out ones.
  if (!c.afterOpen) {
    // Runs only for an unchanged folder: a new listing would not see a removed name at all, while
    // the open reader reports it as skipped.
    std::vector<platform::FindData> entries;
    std::vector<platform::SkippedEntry> listed;
    ASSERT_EQ(platform::ListFolder(dir, entries, &listed), 0u);
    ASSERT_EQ(entries.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(entries[i].shortName, got[i].shortName);
    EXPECT_EQ(listed.size(), skipped.size());
  }
}

const std::string kLongest = std::string(251, 'n') + ".txt";  // NAME_MAX bytes
// Holds a two-byte and a three-byte UTF-8 character, so its length in bytes differs from its
// length in characters.
const std::string kUtf8 = "caf\xc3\xa9 \xe2\x82\xac.txt";

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderReaderCases,
    ::testing::Values(
        ReaderCase{"empty", [](const std::string&) {}, {}, {}, {}},
        ReaderCase{"links",
                   [](const std::string& d) {
                     Write(d + "/file", "12345");
                     ::mkdir((d + "/sub").c_str(), 0755);
                     ASSERT_EQ(::symlink("file", (d + "/to-file").c_str()), 0);
                     ASSERT_EQ(::symlink("sub", (d + "/to-sub").c_str()), 0);
                     ASSERT_EQ(::symlink("nowhere", (d + "/broken").c_str()), 0);
                     // A link to itself exists as a name, but following it fails, so it is
                     // reported with the same reason as a link to nothing.
                     ASSERT_EQ(::symlink("loop", (d + "/loop").c_str()), 0);
                   },
                   {{"file", "FILE", false, 5}, {"sub", "SUB", true, 0}, {"to-file", "TO-FILE", false, 5}},
                   {{"broken", "broken symbolic link"}, {"loop", "broken symbolic link"},
                    {"to-sub", "link to a folder (not followed)"}},
                   {}},
        ReaderCase{"folders, empty files and other kinds",
                   [](const std::string& d) {
                     Write(d + "/empty", "");
                     ::mkdir((d + "/A folder").c_str(), 0755);
                     ::mkdir((d + "/empty.d").c_str(), 0755);
                     ASSERT_EQ(::mkfifo((d + "/pipe").c_str(), 0600), 0);
                   },
                   {{"A folder", "A_FOLDER", true, 0}, {"empty", "EMPTY", false, 0}, {"empty.d", "EMPTY.D", true, 0}},
                   {{"pipe", "FIFO"}},
                   {}},
        ReaderCase{"names at the limits",
                   [](const std::string& d) {
                     Write(d + "/" + kLongest, "long");
                     Write(d + "/x", "1");
                     Write(d + "/" + kUtf8, "utf");
                     Write(d + "/back\\slash", "b");
                     // The name alone decides here: the content is ordinary, yet the file is
                     // reported as left by an interrupted restore.
                     Write(d + "/.a.name.arvesta-7.tmp", "t");
                   },
                   {{kUtf8, "CAF_~1.TXT", false, 3}, {kLongest, "NNNNNN~1.TXT", false, 4}, {"x", "X", false, 1}},
                   {{".a.name.arvesta-7.tmp", "interrupted restore"}, {"back\\slash", "backslash"}},
                   {}},
        ReaderCase{"short names with tails among many",
                   [](const std::string& d) {
                     // In byte order the capitals come first, so MY_LON~2.TXT claims its own name
                     // early. My Long File.txt then gets ~1, and My Long Filer.txt has to pass
                     // over ~2 and gets ~3. ABC.TXT likewise keeps its name, and abc.txt becomes
                     // ABC~1.TXT.
                     for (const char* n : {"My Long File.txt", "My Long Filer.txt", "MY_LON~2.TXT", "abc.txt", "ABC.TXT"})
                       Write(d + "/" + n, "");
                   },
                   {{"ABC.TXT", "ABC.TXT", false, 0},
                    {"MY_LON~2.TXT", "MY_LON~2.TXT", false, 0},
                    {"My Long File.txt", "MY_LON~1.TXT", false, 0},
                    {"My Long Filer.txt", "MY_LON~3.TXT", false, 0},
                    {"abc.txt", "ABC~1.TXT", false, 0}},
                   {},
                   {}},
        ReaderCase{"entries removed or replaced after the names were read",
                   [](const std::string& d) {
                     Write(d + "/gone", "g");
                     Write(d + "/kept", "k");
                     // Starts as a plain file and is replaced after Open, to show that the kind is
                     // taken from the entry's later status.
                     Write(d + "/became-a-pipe", "p");
                     ::mkdir((d + "/gone-folder").c_str(), 0755);
                   },
                   {{"kept", "KEPT", false, 1}},
                   {{"became-a-pipe", "FIFO"},
                    {"gone", "cannot read its status: No such file or directory"},
                    {"gone-folder", "cannot read its status: No such file or directory"}},
                   [](const std::string& d) {
                     ::unlink((d + "/gone").c_str());
                     ::rmdir((d + "/gone-folder").c_str());
                     ::unlink((d + "/became-a-pipe").c_str());
                     // mkfifo fails on an existing name, so the plain file has to be unlinked
                     // first.
                     ASSERT_EQ(::mkfifo((d + "/became-a-pipe").c_str(), 0600), 0);
                   }}),
    [](const ::testing::TestParamInfo<ReaderCase>& info) {
      std::string s;
      // GoogleTest allows only letters, digits and underscores in these names, so "empty files"
      // becomes empty_files. The cast is needed because isalnum is undefined for negative char
      // values.
      for (const char* p = info.param.label; *p; ++p) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return s;
    });

// A folder of many entries: every name once, sorted, with the short names
// one-by-one generation gives; a folder that cannot be opened is said so.
TEST_F(WalkTest, ReadsAFolderOfManyEntriesInOrder) {
  const std::string dir = env.MakeFolder("many");
  constexpr int kFiles = 20000;
  // Mostly 8.3 names, a few hundred sharing a base (numbered tails), in an
  // order of creation unlike the sorted one.
  for (int i = kFiles - 1; i >= 0; --i) {
    // 7919 shares no factor with 20000, so each n from 0 to 19999 turns up exactly once, in
    // scattered order: i = 19999 gives 12081, then 19998 gives 4162. The largest product, about
    // 158 million, fits an int.
    const int n = i * 7919 % kFiles;
    // Every fiftieth number gets the long name, which makes 400 files sharing a base; the rest,
    // such as e12081.dat, already fit 8.3.
    Write(dir + "/" + (n % 50 == 0 ? "Entry Number " : "e") + std::to_string(n) + ".dat", "");
  }
  platform::CFolderReader reader;
  ASSERT_EQ(reader.Open(dir), 0u);
  platform::FindData f;
  std::vector<std::string> names;
  std::set<std::string> taken;
  int mismatched = 0;
  while (reader.Next(f)) {
    std::string expected;
    platform::MakeShortName(f.name, expected, 13, [&](const std::string& s) { return taken.count(s) > 0; }, false);
    // Adds the expected name, not the one the reader gave, so a single wrong name does not upset
    // the checks after it.
    taken.insert(expected);
    // Counts every mismatch but prints just the first four, which keeps a general failure
    // readable.
    if (f.shortName != expected && ++mismatched < 5) ADD_FAILURE() << f.name << ": " << f.shortName << " != " << expected;
    names.push_back(f.name);
  }
  EXPECT_EQ(mismatched, 0);
  ASSERT_EQ(names.size(), static_cast<std::size_t>(kFiles));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // is_sorted accepts equal neighbours, so the set is what shows that no name came twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_TRUE(reader.Skipped().empty());

  platform::CFolderReader none;
  EXPECT_EQ(none.Open(env.Path("none")), platform::kErrDirectoryNotFound);
  // After a failed Open the reader can still be asked and simply has no entries.
  EXPECT_FALSE(none.Next(f));
  EXPECT_EQ(none.Open(dir + "/entry number 1.dat"), platform::kErrDirectoryNotFound);
}

TEST_F(WalkTest, SetsTimes) {
  const std::string a = env.WriteFile("t/a.txt", "one");
  // 123400 ns is exactly 1234 ticks of 100 ns, so the time can be set and read back without
  // rounding.
  const uint64_t access = platform::FileTimeFromUnix(1'000'000'000, 123400);
  const uint64_t write = platform::FileTimeFromUnix(952'630'205, 0);
  ASSERT_EQ(platform::SetFileTimesOf(a, nullptr, &access, &write), 0u);
  platform::FindData f;
  ASSERT_EQ(platform::GetFindData(a, f), 0u);
  EXPECT_EQ(f.access, access);
  EXPECT_EQ(f.write, write);
  EXPECT_EQ(f.name, "a.txt");
  EXPECT_EQ(f.shortName, "A.TXT");
  EXPECT_EQ(platform::SetFileTimesOf(env.Path("t/none"), nullptr, &access, nullptr), platform::kErrFileNotFound);
}

}  // namespace

namespace {

// Times at and past the end of a signed 64-bit nanosecond count (2262) and
// of 100 ns FILETIME ticks saturate instead of overflowing.
TEST(FileTimes, LateTimesSaturate) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t seconds, nanoseconds, want;
  };
  // The largest signed 64-bit count is 9,223,372,036 seconds and 854,775,807 ns. That row reaches
  // the limit exactly, and the ones after it would overflow in the multiplication.
  const Case cases[] = {
      {0, 0, 0},
      {1'700'000'000, 5, 1'700'000'000'000'000'005},
      {9'223'372'036, 854'775'807, kMax},          // the last representable nanosecond
      {9'223'372'037, 0, kMax},                    // 2262-04-11 and later
      {13'569'465'600, 0, kMax},                   // 2400-01-01
      {kMax, 999'999'999, kMax},
      {-1, 0, -1'000'000'000},
      {kMin, 0, kMin},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::UnixNanoseconds(c.seconds, c.nanoseconds), c.want) << c.seconds;
  EXPECT_EQ(platform::FileTimeFromUnix(kMax, 0), std::numeric_limits<uint64_t>::max());
  // A time before 1601 has no unsigned tick count, so the lower end stops at zero.
  EXPECT_EQ(platform::FileTimeFromUnix(kMin, 0), 0u);
  // The offset is in seconds and is widened before the multiplication, so the product is computed
  // in 64 bits.
  EXPECT_EQ(platform::FileTimeFromUnix(0, 0), uint64_t(platform::kFileTimeEpochOffset) * 10'000'000u);
}

// A file dated 2400 is listed with its time, and its archive stamp still
// tells a change from no change.
TEST(FileTimes, AFileDatedAfter2262IsListedWithItsTime) {
  platform::CTestEnvironment env;
  const std::string file = env.WriteFile("late.txt", "late\n");
  // utimensat takes the access time first and the modification time second; the second one is
  // checked below.
  const timespec ts[2] = {{13'569'465'600, 0}, {13'569'465'600, 0}};
  if (::utimensat(AT_FDCWD, file.c_str(), ts, 0) != 0) GTEST_SKIP() << "the file system keeps no such time";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // A file system may accept the call and still store a nearer date, so the time is read back
  // before anything is expected of it.
  if (st.st_mtim.tv_sec != ts[1].tv_sec) GTEST_SKIP() << "the file system cut the time to " << st.st_mtim.tv_sec;
  platform::FindData find;
  ASSERT_EQ(platform::GetFindData(file, find), 0u);
  // Ticks of 100 ns reach much further than nanoseconds: the year 2400 is 252,139,392,000,000,000
  // of them, so the exact time is expected here and no limit value.
  EXPECT_EQ(find.write, platform::FileTimeFromUnix(13'569'465'600, 0));
  EXPECT_NE(find.attributes & platform::kAttrArchive, 0u);
}

}  // namespace
