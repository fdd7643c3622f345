// The catalog file and "BackupResult.DAT": exact bytes spelled out from the
// archive conventions, the backed-up filter, names and folders, the atomic
// replace, and hostile inputs for the readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/test_support.h"
#include "platform/settings.h"
#include "tavo32/catalog.h"
#include "tavo32/restore.h"
#include "tavo32/run_catalog.h"
#include "tavo32/job_document.h"

namespace tavo32 {
namespace {

// Archive bytes spelled out by hand.
struct Ar {
  // Each method appends to this buffer and returns the same object, so a chain of calls reads in
  // the order of the bytes in the file.
  std::vector<uint8_t> b;
  Ar& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // Low byte first at every width, because the wider methods are built from this one:
  // U32(0x7FFFFFFF) appends FF FF FF 7F.
  Ar& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  Ar& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Ar& U64(uint64_t v) { return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32)); }
  // A text is its length, then its characters with no terminator. Below 255 the length is one
  // byte; from 255 on it is 0xFF and a 16-bit length, so 300 characters start with FF 2C 01. A
  // 16-bit length of 0xFFFF announces a 32-bit one, which the tests that need it spell out
  // themselves.
  Ar& Text(const std::string& s) {
    if (s.size() < 255) {
      U8(static_cast<uint8_t>(s.size()));
    } else {
      U8(0xFF).U16(static_cast<uint16_t>(s.size()));
    }
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // Characters without a length, for class names, whose length goes before them as a 16-bit value,
  // and for length prefixes that are damaged on purpose.
  Ar& Raw(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
};

// The numeric fields are different multiples of `number`, so two swapped fields show up in a
// comparison: number 3 gives size 3000, stored 2700 and start 231. The disc number keeps only the
// low 8 bits, so number 300 gives disc 44. A path without a backslash becomes the whole name,
// since npos + 1 is 0.
std::unique_ptr<CFileNode> Node(const std::string& path, uint32_t attributes, bool done, uint32_t number) {
  auto n = std::make_unique<CFileNode>();
  n->m_strPath = path;
  n->m_strName = path.substr(path.find_last_of('\\') + 1);
  n->m_strShortName = "SHORT~1";
  n->m_dwAttributes = attributes;
  n->m_ftCreation = 0x01BF53EB256D4000ull + number;
  n->m_ftAccess = 0x01BF53EB256D4000ull + 2 * number;
  n->m_ftWrite = 0x01BF53EB256D4000ull + 3 * number;
  n->m_nSizeLow = 1000 * number;
  n->m_bDone = done ? 1 : 0;
  n->m_nDisc = static_cast<uint8_t>(number);
  n->m_nPart = 1;
  n->m_nStored = 900 * number;
  n->m_nStart = 77 * number;
  n->m_nDirNumber = 1;
  n->m_nFileNumber = number;
  return n;
}

// A node's data in the catalog's field order.
void NodeBytes(Ar& ar, const CFileNode& n) {
  // The order and widths here are the file format itself: 84 bytes of fixed fields, counting the
  // child count at the end, plus four texts with their lengths. Fields that Node does not set are
  // taken from the node, so the expected bytes follow the class's defaults.
  ar.U32(n.m_nReserved).Text(n.m_strName).Text(n.m_strShortName).Text(n.m_strExtra).Text(n.m_strPath);
  ar.U16(static_cast<uint16_t>(n.m_nDriveType)).U32(n.m_dwAttributes);
  ar.U64(n.m_ftCreation).U64(n.m_ftAccess).U64(n.m_ftWrite);
  ar.U32(n.m_nSizeHigh).U32(n.m_nSizeLow).U32(n.m_nReserved2).U32(n.m_nStored).U32(n.m_nDirNumber);
  ar.U32(n.m_nFileNumber).U8(n.m_nDisc).U8(n.m_nPart).U32(n.m_nTotalStored).U32(n.m_nStart).U32(n.m_nIcon);
  ar.U32(n.m_nTag).U32(n.m_nTag2).U8(n.m_nState).U8(n.m_nState2);
  ar.U16(0);  // no children
}

struct FileSet {
  CFileNodeList dirs, files;
  FileSet() {
    // The folder is not marked done and is still expected in the catalog: only the file list is
    // filtered by that flag.
    dirs.AddTail(Node("C:\\Data", 0x10, false, 1));
    // The tests rely on these positions: files 0 and 2 are the backed-up ones, file 1 is the one
    // to be left out.
    files.AddTail(Node("C:\\Data\\a.txt", 0x20, true, 1));
    files.AddTail(Node("C:\\Data\\locked.txt", 0x20, false, 2));  // could not be opened
    files.AddTail(Node("C:\\Data\\b.txt", 0x21, true, 3));
  }
};

TEST(CatalogFileTest, ExactBytesListOnlyBackedUpFiles) {
  FileSet set;
  Ar expect;
  expect.Text("QORBACKUPCATALOGV10").Text("C:\\x\\Job_000101_000000.NBF");
  // The first object of the class names it (class index 1, object 2) ...
  expect.U16(1).U16(0xFFFF).U16(2).U16(9).Raw("CFileNode");
  NodeBytes(expect, set.dirs[0]);
  // ... later objects refer to the class by its index.
  expect.U16(2).U16(0x8001);
  // The count before this node is 2, not 3, as the file that was not done is not counted. Class
  // numbering runs on from the directory list, so even the first file node refers back to the
  // class instead of naming it.
  NodeBytes(expect, set.files[0]);
  // The reference is the class index 1 with the high bit set. It stays the same for every later
  // node, because the class is named only once in the archive.
  expect.U16(0x8001);
  NodeBytes(expect, set.files[2]);
  EXPECT_EQ(CatalogBytes("C:\\x\\Job_000101_000000.NBF", set.dirs, set.files), expect.b);
  EXPECT_EQ(set.files.GetCount(), 3u) << "the caller's list is left as it was";
}

TEST(CatalogFileTest, NamedByTheBackupFileBaseNameInTheCatalogFolder) {
  struct Case {
    const char* backupName;
    const char* catalog;
  } cases[] = {
      {"C:\\x\\Job_000101_000000.NBF", "/p/Catalog/Job_000101_000000.CAT"},
      {"Weekly_000309_143005.NBF", "/p/Catalog/Weekly_000309_143005.CAT"},
      {"D:Plain", "/p/Catalog/Plain.CAT"},
      {"C:\\a.b\\set.v2.NBF", "/p/Catalog/set.v2.CAT"},
      {"..\\..\\evil.NBF", "/p/Catalog/evil.CAT"},
  };
  // Folders are cut at a backslash or at a drive colon, and only the last extension is replaced,
  // so "set.v2.NBF" keeps its ".v2". Dropping the folders also keeps a name with ".." parts inside
  // the catalog folder.
  for (const Case& c : cases) EXPECT_EQ(CatalogPathFor("/p/", c.backupName), c.catalog);
}

TEST(CatalogFileTest, WrittenReadBackAndReplaced) {
  platform::CTestEnvironment env;
  // The closing slash is needed: the catalog's path is the program directory with "Catalog/" put
  // straight after it.
  const std::string programDir = env.Path("prog") + "/";
  FileSet set;
  std::string path;
  ASSERT_EQ(WriteCatalog(programDir, "C:\\x\\Job.NBF", set.dirs, set.files, &path), 0u);
  EXPECT_EQ(path, programDir + "Catalog/Job.CAT");
  // The mode has to be exactly 0600; any permission bit for the group or for others fails the
  // comparison.
  EXPECT_EQ((std::filesystem::status(path).permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  CatalogContents back;
  ASSERT_EQ(ReadCatalog(path, back), 1);
  EXPECT_EQ(back.backupFileName, "C:\\x\\Job.NBF");
  ASSERT_EQ(back.directories.GetCount(), 1u);
  ASSERT_EQ(back.files.GetCount(), 2u);
  // Positions shift by the file left out: the second node read back is the third of the set.
  EXPECT_TRUE(back.files[0].SameStoredFields(set.files[0]));
  EXPECT_TRUE(back.files[1].SameStoredFields(set.files[2]));

  // A later backup of the same name replaces the catalog.
  set.files[1].m_bDone = 1;
  // The folder of the backup file plays no part in the catalog's name, so C:\x\Job.NBF and
  // C:\y\Job.NBF share Job.CAT. `back` is filled a second time, and a count of 3 rather than 2 + 3
  // shows that reading replaces the earlier lists.
  ASSERT_EQ(WriteCatalog(programDir, "C:\\y\\Job.NBF", set.dirs, set.files), 0u);
  ASSERT_EQ(ReadCatalog(path, back), 1);
  EXPECT_EQ(back.backupFileName, "C:\\y\\Job.NBF");
  EXPECT_EQ(back.files.GetCount(), 3u);
  for (const auto& e : std::filesystem::directory_iterator(programDir + "Catalog"))
    EXPECT_EQ(e.path().filename(), "Job.CAT") << "no temporary file is left";

  // A catalog folder that cannot be made fails cleanly.
  const std::string blocked = env.Path("blocked") + "/";
  env.WriteFile("blocked/Catalog", "a file where the folder should be");
  std::string why;
  EXPECT_NE(WriteCatalog(blocked, "Job.NBF", set.dirs, set.files, nullptr, &why), 0u);
  EXPECT_FALSE(why.empty());
}

// A set of many files (its catalog several of the pieces it is written in):
// the file holds the bytes of the same nodes kept as a node list, and one
// that cannot be written leaves the old catalog as it was.
TEST(CatalogFileTest, ALargeSetsCatalogIsWrittenInPiecesAsOneWhole) {
  platform::CTestEnvironment env;
  // Only its folder list is used, to give the large catalog an ordinary first list.
  FileSet small;
  CFileNodeList nodes;
  CFileSet files;
  for (uint32_t i = 0; i < 30'000; ++i) {
    auto n = std::make_unique<CFileNode>();
    n->m_strName = "file number " + std::to_string(i) + ".txt";
    n->m_strShortName = "FILENU~" + std::to_string(i % 9 + 1) + ".TXT";
    n->m_strPath = "C:\\Data\\folder " + std::to_string(i / 700) + "\\" + n->m_strName;
    n->m_dwAttributes = 0x20;
    n->m_ftWrite = 132'000'000'000'000'000ull + i;
    // The stamp must state the same time as m_ftWrite. FILETIME counts 100 ns steps from 1601, so
    // the steps up to 1970 are taken off and the rest is multiplied by 100: node 0 gives
    // 15,555,264,000,000,000 steps, or 1,555,526,400 seconds in nanoseconds. The cast to signed
    // comes before the subtraction, which would otherwise be done unsigned.
    n->m_stamp.mtimeNs = (static_cast<int64_t>(n->m_ftWrite) - 116'444'736'000'000'000ll) * 100;
    n->SetSize(i * 7u);
    n->m_stamp.size = i * 7;
    n->m_nDirNumber = i / 700 + 1;
    n->m_nFileNumber = i + 1;
    // One node in five (3, 8, 13 and so on) is not done, which leaves the 24,000 of 30,000
    // expected when the catalog is read back.
    n->m_bDone = i % 5 != 3;
    n->m_nDisc = static_cast<uint8_t>(1 + i / 10'000);
    n->m_nStart = i * 11;
    n->m_nStored = i * 7;
    // The file set has to be given the node before the list is: after the move `n` is null and can
    // no longer be dereferenced.
    files.Add(*n);
    nodes.AddTail(std::move(n));
  }
  const std::vector<uint8_t> expected = CatalogBytes("C:\\x\\Big.NBF", small.dirs, nodes);
  // Guards the fixture: if the nodes shrank, the catalog might fit in one piece and the test would
  // no longer cover the joins between pieces.
  ASSERT_GT(expected.size(), 3u << 20);
  const std::string path = env.Path("Big.CAT");
  ASSERT_EQ(WriteCatalogFile(path, "C:\\x\\Big.NBF", small.dirs, files), 0u);
  std::vector<uint8_t> written;
  ASSERT_EQ(platform::ReadWholeFile(path, written, 64u << 20), 0u);
  EXPECT_TRUE(written == expected);
  // The in-memory overload for a file set must agree too, so that both kinds of list and the
  // piecewise writer share one format.
  EXPECT_TRUE(CatalogBytes("C:\\x\\Big.NBF", small.dirs, files) == expected);
  CatalogContents back;
  ASSERT_EQ(ReadCatalog(path, back), 1);
  EXPECT_EQ(back.files.GetCount(), 24'000u);

  // Past the file size limit the write fails and the catalog stays.
  {
    // The limit of 1 MiB is under a third of the catalog's size, so the write cannot complete. The
    // backup name passed here differs from the first one, so the old catalog would not compare
    // equal if any of the new one had replaced it.
    const platform::CFileSizeLimit limit(1u << 20);
    ASSERT_TRUE(limit.Ok());
    std::string why;
    EXPECT_NE(WriteCatalogFile(path, "C:\\x\\Other.NBF", small.dirs, files, &why), 0u);
    EXPECT_FALSE(why.empty());
  }
  ASSERT_EQ(platform::ReadWholeFile(path, written, 64u << 20), 0u);
  EXPECT_TRUE(written == expected);
  // The leading dot in the searched text tells a temporary name from the catalog: "Big.CAT" itself
  // does not contain ".Big.CAT".
  for (const auto& e : std::filesystem::directory_iterator(env.Root()))
    EXPECT_EQ(e.path().filename().string().find(".Big.CAT"), std::string::npos) << "no temporary file is left";
}

TEST(CatalogFileTest, DocumentsCatalogGoesToTheProgramDirectory) {
  platform::CTestEnvironment env;
  CTavo32Doc doc;
  doc.m_strBackupFileName = "Weekly_000309_143005.NBF";
  FileSet set;
  doc.m_dirList = std::move(set.dirs);
  // All three files go into the document, the one not done included, so leaving it out is the work
  // of the writer and not of this setup.
  for (const auto& f : set.files) doc.m_fileList.Add(*f);
  std::string path;
  ASSERT_EQ(WriteCatalog(doc, &path), 0u);
  EXPECT_EQ(path, platform::CSettings::Instance().ProgramDirectory() + "Catalog/Weekly_000309_143005.CAT");
  CatalogContents back;
  ASSERT_EQ(ReadCatalog(path, back), 1);
  EXPECT_EQ(back.files.GetCount(), 2u) << "the file that was not backed up is left out";
  EXPECT_EQ(back.directories.GetCount(), 1u) << "the directory list is complete";
}

TEST(CatalogFileTest, HostileInputIsNotACatalog) {
  FileSet set;
  const std::vector<uint8_t> good = CatalogBytes("Job.NBF", set.dirs, set.files);
  CatalogContents out;
  // Every proper prefix is tried, from no bytes at all to one byte short of the end. No prefix may
  // pass as a smaller catalog, because the counts announce what must follow.
  for (std::size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(ParseCatalog(good.data(), n, out)) << "cut at " << n;
  // The same `out` has been through all the refused parses by now, and a whole catalog must still
  // load into it.
  EXPECT_TRUE(ParseCatalog(good.data(), good.size(), out));

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  Ar wrongMagic, hugeCount, otherClass;
  // Apart from the last digit of the magic this is a well-formed catalog with two empty lists, so
  // the magic is the only ground for refusing it.
  wrongMagic.Text("QORBACKUPCATALOGV11").Text("x").U16(0).U16(0);
  // A count of 0xFFFF means that a 32-bit count follows. This one claims 2,147,483,647 nodes and
  // no bytes come after it.
  hugeCount.Text(kCatalogMagic).Text("x").U16(0xFFFF).U32(0x7FFFFFFF);
  otherClass.Text(kCatalogMagic).Text("x").U16(1).U16(0xFFFF).U16(2).U16(9).Raw("CFileNodf");
  // A directory list whose one node holds one child, `depth` levels down.
  auto nested = [](int depth) {
    Ar a;
    a.Text(kCatalogMagic).Text("x");
    // A node's child count is its last field, so the 1 that opens each round is also the child
    // count of the node written in the round before. With depth 2 the counts come out as 1, 1,
    // then 0 for the deepest node and 0 for the file list.
    for (int i = 0; i < depth; ++i) {
      a.U16(1).U16(i == 0 ? 0xFFFF : 0x8001);
      if (i == 0) a.U16(2).U16(9).Raw("CFileNode");
      a.U32(0).Text("").Text("").Text("").Text("").U16(3).U32(0).U64(0).U64(0).U64(0);
      a.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U8(0).U8(0).U32(0).U32(0).U32(0).U32(0).U32(0).U8(0).U8(0);
    }
    a.U16(0).U16(0);  // the deepest node's children, then an empty file list
    return a.b;
  };
  // The same lambda builds the tree of 400 levels below, so once 5 levels parse, that refusal can
  // be put down to the depth and not to a mistake in the bytes.
  const std::vector<uint8_t> shallow = nested(5);
  EXPECT_TRUE(ParseCatalog(shallow.data(), shallow.size(), out)) << "the nesting fixture is well formed";
  const Case cases[] = {
      {"wrong magic", wrongMagic.b},
      {"count beyond the bytes", hugeCount.b},
      {"another class", otherClass.b},
      {"a tree nested 400 levels deep", nested(400)},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParseCatalog(c.bytes.data(), c.bytes.size(), out)) << c.what;

  platform::CTestEnvironment env;
  EXPECT_EQ(ReadCatalog(env.Path("missing.CAT"), out), 0);
  // The six bytes are a valid text, length 5 and "hello", so the reader gets as far as comparing
  // it with the magic.
  EXPECT_EQ(ReadCatalog(env.WriteFile("job.BJF", "\x05hello"), out), 0);
}

TEST(ResultFileTest, ExactBytesAndRoundTrip) {
  platform::CTestEnvironment env;
  const std::string programDir = env.Path("prog") + "/";
  ASSERT_TRUE(platform::MakeFolders(programDir));
  BackupResult r;
  r.jobPath = "";  // an unsaved job
  r.reportPath = programDir + "Report Files/Backup/Weekly.txt";
  r.startText = "03/09/00 3:01:04 AM";
  r.endText = "03/09/00 3:15:00 AM";
  r.resultText = std::string(300, 'r');  // a text of 255 bytes or more takes a 16-bit length
  ASSERT_EQ(WriteResultFile(programDir, r), 0u);

  Ar expect;
  expect.Text("QORBackup02").Text("").Text(r.reportPath).Text(r.startText).Text(r.endText);
  // The length is spelled by hand so that the long form does not rest on Text: 300 is 0x012C,
  // stored as FF 2C 01.
  expect.U8(0xFF).U16(300).Raw(r.resultText);
  std::vector<uint8_t> onDisk;
  ASSERT_EQ(platform::ReadWholeFile(programDir + "BackupResult.DAT", onDisk, 1 << 20), 0u);
  EXPECT_EQ(onDisk, expect.b);

  BackupResult back;
  ASSERT_TRUE(ReadResultFile(programDir, back));
  EXPECT_EQ(back.reportPath, r.reportPath);
  EXPECT_EQ(back.resultText, r.resultText);

  // The new text is 9 characters against 300 before, so a writer that only wrote over the start of
  // the old file would leave a tail behind.
  r.resultText = "No error.";
  ASSERT_EQ(WriteResultFile(programDir, r), 0u);
  ASSERT_TRUE(ReadResultFile(programDir, back));
  EXPECT_EQ(back.resultText, "No error.") << "each backup replaces the result";

  for (std::size_t n = 0; n < expect.b.size(); ++n)
    EXPECT_FALSE(ParseResultFile(expect.b.data(), n, back)) << "cut at " << n;
  Ar other;
  // Five texts follow the magic, as in a real result file, so only the version digits are wrong.
  other.Text("QORBackup01").Text("").Text("").Text("").Text("").Text("");
  EXPECT_FALSE(ParseResultFile(other.b.data(), other.b.size(), back));
}

// ---- the catalog read as a stream ----

// What a stream handed over, kept to be compared with ParseCatalog's lists.
struct Streamed {
  std::string name;
  std::vector<uint32_t> counts;
  CFileNodeList folders, files;
  // The callbacks hold a pointer to this object, so it must stay in place and outlive the read
  // they are passed to.
  CatalogReading Reading() {
    CatalogReading r;
    r.name = [this](const std::string& n) { name = n; };
    // Which list was counted is not kept; the comparison relies on the folders being counted
    // before the files.
    r.counted = [this](CatalogList, uint32_t count) { counts.push_back(count); };
    // The node comes as a reference to its owner, and moving from it takes the node over; a node
    // left in place would not be in these lists.
    r.node = [this](CatalogList list, std::unique_ptr<CFileNode>& node) {
      (list == CatalogList::kFolders ? folders : files).AddTail(std::move(node));
    };
    return r;
  }
};

void ExpectSameLists(const CFileNodeList& a, const CFileNodeList& b, const std::string& what) {
  // The ASSERT leaves only this helper, not the calling test, but it keeps the loop from indexing
  // past the end of the shorter list.
  ASSERT_EQ(a.GetCount(), b.GetCount()) << what;
  for (std::size_t i = 0; i < a.GetCount(); ++i) EXPECT_TRUE(a[i].SameStoredFields(b[i])) << what << " node " << i;
}

std::string WriteBytes(const platform::CTestEnvironment& env, const std::string& name, const uint8_t* data,
                       std::size_t size) {
  const std::string path = env.Path(name);
  // Opening the stream empties an existing file, so one name can be used again for shorter
  // contents. The stream is a temporary, closed at the end of this statement and so before a
  // caller opens the path.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

struct OddCatalog {
  const char* what;
  // A function and not the bytes, so a catalog is built when its test runs, not when the table is
  // registered; one of them reads a file and checks that it could.
  std::function<std::vector<uint8_t>()> bytes;
};

std::vector<uint8_t> CatalogOf(const std::string& name, std::vector<std::unique_ptr<CFileNode>> dirs,
                               std::vector<std::unique_ptr<CFileNode>> files) {
  CFileNodeList d, f;
  for (auto& n : dirs) d.AddTail(std::move(n));
  for (auto& n : files) {
    // CatalogBytes leaves out files that are not done, so without this flag a case could lose
    // nodes without notice.
    n->m_bDone = 1;
    f.AddTail(std::move(n));
  }
  return CatalogBytes(name, d, f);
}

// An initializer list would have to copy its elements, which unique_ptr forbids, so the nodes are
// moved in one at a time, in argument order.
template <typename... N>
std::vector<std::unique_ptr<CFileNode>> Nodes(N... nodes) {
  std::vector<std::unique_ptr<CFileNode>> v;
  (v.push_back(std::move(nodes)), ...);
  return v;
}

std::unique_ptr<CFileNode> Registry(const std::string& path, uint32_t number) {
  auto n = Node(path, 0x20, true, number);
  // The icon index is what marks a registry file; a restore set loaded from the catalog leaves
  // such nodes out.
  n->m_nIcon = kRegistryIconIndex;
  return n;
}

std::unique_ptr<CFileNode> FolderWithChildren() {
  auto d = Node("C:\\Tree", 0x10, false, 1);
  auto child = Node("C:\\Tree\\Sub", 0x10, false, 2);
  // The tree is built from the leaf up, because `child` is null once it has been moved into the
  // folder. None of the nodes is marked done, which does not matter below the folder list.
  child->m_children.AddTail(Node("C:\\Tree\\Sub\\leaf.txt", 0x20, false, 3));
  d->m_children.AddTail(std::move(child));
  return d;
}

std::vector<uint8_t> SeedCatalog() {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(platform::ReadWholeFile(std::string(ARVESTA_SOURCE_DIR) + "/fuzz/seeds/catalog/Job_000101_000000.CAT",
                                    bytes, 1 << 20),
            0u);
  return bytes;
}

// Odd and ordinary catalogs: the nodes of each, read from its file as a
// stream (through the file buffer and through buffers of a few bytes), are
// the nodes ParseCatalog loads from its bytes; ReadCatalog's lists too.
class CatalogStreamTest : public ::testing::TestWithParam<OddCatalog> {};

TEST_P(CatalogStreamTest, GivesTheNodesTheWholeReaderGives) {
  const OddCatalog& c = GetParam();
  const std::vector<uint8_t> bytes = c.bytes();
  CatalogContents whole;
  std::string why;
  ASSERT_TRUE(ParseCatalog(bytes.data(), bytes.size(), whole, &why)) << c.what << ": " << why;
  platform::CTestEnvironment env;
  const std::string path = WriteBytes(env, "Odd.CAT", bytes.data(), bytes.size());

  Streamed fromFile;
  ASSERT_EQ(ReadCatalog(path, fromFile.Reading(), &why), 1) << c.what << ": " << why;
  EXPECT_EQ(fromFile.name, whole.backupFileName) << c.what;
  // There must be exactly two counts, folders then files, and they cover only the top level: the
  // folder with children gives 1 and 0, however many nodes hang below it.
  EXPECT_EQ(fromFile.counts, (std::vector<uint32_t>{static_cast<uint32_t>(whole.directories.GetCount()),
                                                     static_cast<uint32_t>(whole.files.GetCount())}))
      << c.what;
  ExpectSameLists(fromFile.folders, whole.directories, c.what);
  ExpectSameLists(fromFile.files, whole.files, c.what);

  // No node fits in 16 or 23 bytes, as its fixed fields alone take 84, so every node is put
  // together over several refills and fields are split between them.
  for (const std::size_t buffer : {16u, 23u, 4096u}) {
    std::size_t at = 0;
    auto source = [&](uint8_t* to, std::size_t n, std::size_t& got, std::string&) {
      // The last read may be short and a read at the end gives 0 bytes; both still return true, as
      // running out of data is not a read error. `at` starts again at 0 for each buffer size.
      got = std::min(n, bytes.size() - at);
      std::memcpy(to, bytes.data() + at, got);
      at += got;
      return true;
    };
    Streamed small;
    ASSERT_TRUE(ReadCatalogStream(bytes.size(), source, small.Reading(), &why, buffer)) << c.what << ": " << why;
    ExpectSameLists(small.folders, whole.directories, std::string(c.what) + " (small buffer)");
    ExpectSameLists(small.files, whole.files, std::string(c.what) + " (small buffer)");
  }

  CatalogContents read;
  ASSERT_EQ(ReadCatalog(path, read), 1);
  EXPECT_EQ(read.backupFileName, whole.backupFileName);
  ExpectSameLists(read.directories, whole.directories, c.what);
  ExpectSameLists(read.files, whole.files, c.what);
  // The back pointer must hold the address of the folder as it now stands in the list. Lists taken
  // from a stream move their nodes' owners, not the nodes, so the pointer has to survive that.
  for (const auto& folder : read.directories)
    for (const auto& child : folder->m_children) EXPECT_EQ(child->m_pParent, folder.get()) << c.what;

  // The summary of the file is the summary of the loaded lists.
  CatalogSummary fileSummary;
  ASSERT_EQ(SummarizeCatalogFile(path, fileSummary), 1);
  const CatalogSummary summary = SummarizeCatalog(whole);
  EXPECT_EQ(fileSummary.setName, summary.setName);
  EXPECT_EQ(fileSummary.files, summary.files);
  EXPECT_EQ(fileSummary.folders, summary.folders);
  EXPECT_EQ(fileSummary.bytes, summary.bytes);
  EXPECT_EQ(fileSummary.discs, summary.discs);
  EXPECT_EQ(fileSummary.backupType, summary.backupType);

  // The restore set of the catalog holds the entries of its nodes, without
  // the registry files, in the catalog's order.
  RestoreSet set;
  // A catalog without a backup file name is readable as a catalog but cannot become a restore set,
  // so that case ends in the else branch.
  if (LoadSetFromCatalog(path, 'R', set, &why) == 1) {
    // Only top-level folders become directories of the set: the folder with children counts as
    // one. The ASSERT also makes the indexing in the next loop valid.
    ASSERT_EQ(set.directories.size(), whole.directories.GetCount());
    std::size_t i = 0;
    for (const auto& d : whole.directories) EXPECT_EQ(set.directories[i++].path, d->m_strPath);
    std::vector<std::string> expected, got;
    for (const auto& f : whole.files)
      if (f->m_nIcon != kRegistryIconIndex) expected.push_back(f->m_strPath);
    for (const auto& e : set.files) {
      got.push_back(e.path);
      EXPECT_FALSE(e.IsRegistryFile());
    }
    EXPECT_EQ(got, expected) << c.what;
    EXPECT_EQ(set.identity.description, CatalogSetIdentity(whole, set.setName).description) << c.what;
  } else {
    EXPECT_EQ(why, "the catalog names no backup file") << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Odd, CatalogStreamTest,
    ::testing::Values(
        OddCatalog{"empty", [] { return CatalogOf("C:\\x\\Empty.NBF", {}, {}); }},
        OddCatalog{"no backup file name", [] { return CatalogOf("", {}, Nodes(Node("C:\\a", 0x20, true, 1))); }},
        OddCatalog{"one file", [] { return CatalogOf("One.NBF", {}, Nodes(Node("C:\\one.txt", 0x20, true, 4))); }},
        OddCatalog{"long paths",
                   [] {
                     // The lengths cross both thresholds of the text format: `deep` has 504
                     // characters and needs the 16-bit length, `huge` has 70,003 and needs the
                     // 32-bit one.
                     const std::string deep = "C:\\" + std::string(300, 'd') + "\\" + std::string(200, 'n');
                     const std::string huge = "C:\\" + std::string(70'000, 'h');
                     return CatalogOf("Long.NBF", Nodes(Node(deep, 0x10, false, 1)),
                                      Nodes(Node(deep + "\\f", 0x20, true, 2), Node(huge, 0x20, true, 3)));
                   }},
        OddCatalog{"registry files and a described set",
                   [] {
                     auto d = Node("C:\\Data", 0x10, false, 1);
                     d->m_strExtra = "Reg.NBF on 01/04/27 at 5:00:00 PM";
                     // The ordinary file stands between two registry files, so the filter has to
                     // drop the first and the last node and keep the middle one.
                     return CatalogOf("C:\\x\\Reg.NBF", Nodes(std::move(d)),
                                      Nodes(Registry("C:\\WINDOWS\\SYSTEM.DAT", 1), Node("C:\\Data\\a", 0, true, 2),
                                            Registry("C:\\WINDOWS\\USER.DAT", 3)));
                   }},
        OddCatalog{"a folder with children", [] { return CatalogOf("Tree.NBF", Nodes(FolderWithChildren()), {}); }},
        OddCatalog{"the seed catalog", SeedCatalog},
        OddCatalog{"many nodes over several buffers",
                   [] {
                     std::vector<std::unique_ptr<CFileNode>> files;
                     // With at least 84 bytes to a node this makes more than 400,000 bytes, over a
                     // hundred refills of the 4096-byte buffer.
                     for (uint32_t i = 0; i < 5000; ++i)
                       files.push_back(Node("C:\\Many\\folder " + std::to_string(i / 100) + "\\file " + std::to_string(i),
                                            0x20, true, i));
                     return CatalogOf("Many.NBF", Nodes(Node("C:\\Many", 0x10, false, 1)), std::move(files));
                   }}));

// A catalog file cut anywhere (at every record boundary and inside every
// record) is refused with the reason ParseCatalog gives for the same bytes,
// and a restore set loaded before is left as it was.
TEST(CatalogStreamFaults, ACutFileIsRefusedAsTheBytesAre) {
  const std::vector<uint8_t> good =
      CatalogOf("C:\\x\\Cut.NBF", Nodes(FolderWithChildren()),
                Nodes(Registry("C:\\WINDOWS\\SYSTEM.DAT", 1), Node("C:\\Tree\\a", 0x20, true, 2)));
  platform::CTestEnvironment env;
  RestoreSet kept;
  ASSERT_EQ(LoadSetFromCatalog(WriteBytes(env, "Good.CAT", good.data(), good.size()), 'R', kept), 1);
  // One file of the two: the registry file does not enter the set. The loop below checks this same
  // count after each refused load.
  ASSERT_EQ(kept.files.size(), 1u);
  for (std::size_t n = 0; n < good.size(); ++n) {
    CatalogContents whole;
    std::string expected, why;
    ASSERT_FALSE(ParseCatalog(good.data(), n, whole, &expected)) << "cut at " << n;
    const std::string path = WriteBytes(env, "Cut.CAT", good.data(), n);
    // A fresh receiver for every cut, since a stream may hand over whole nodes before it reaches
    // the place where the data ends.
    Streamed s;
    EXPECT_EQ(ReadCatalog(path, s.Reading(), &why), 0) << "cut at " << n;
    EXPECT_EQ(why, expected) << "cut at " << n;
    // Without this the next comparison could pass on the text left by the call above.
    why.clear();
    EXPECT_EQ(LoadSetFromCatalog(path, 'R', kept, &why), 0) << "cut at " << n;
    EXPECT_EQ(why, expected) << "cut at " << n;
    ASSERT_EQ(kept.files.size(), 1u) << "cut at " << n;
    EXPECT_EQ(kept.setName, "Cut.NBF");
  }
}

// Damaged length and count fields: the stream refuses them as the whole
// reader does, before allocating what they claim.
TEST(CatalogStreamFaults, HugeLengthsAndCountsAreRefused) {
  // `extraLength` takes the place of the third text, length prefix included; the other fields are
  // well formed, so that text is the only damage in the node.
  auto node = [](Ar& a, const std::string& path, const std::string& extraLength) {
    a.U32(0).Text("n").Text("N").Raw(extraLength).Text(path).U16(3).U32(0x20).U64(0).U64(0).U64(0);
    a.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U8(1).U8(0).U32(0).U32(0).U32(3).U32(0).U32(0).U8(2).U8(0).U16(0);
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string error;  // a part of the reason
  };
  Ar hugeText, overLimit, hugeCount, hugeName;
  hugeText.Text(kCatalogMagic).Text("x").U16(0).U16(1).U16(0xFFFF).U16(2).U16(9).Raw("CFileNode");
  // The bytes read as 0xFF, then 0xFFFF, then the 32-bit length 0xFFFFFFF0, or 4,294,967,280. The
  // explicit size of 7 matters in the next such prefix, where a plain literal would end at its
  // first zero byte.
  node(hugeText, "C:\\a", std::string("\xFF\xFF\xFF\xF0\xFF\xFF\xFF", 7));
  const std::string twoMiB(2u << 20, 'e');
  overLimit.Text(kCatalogMagic).Text("x").U16(0).U16(1).U16(0xFFFF).U16(2).U16(9).Raw("CFileNode");
  // The prefix says 0x00200000, and 2,097,152 characters really follow. The data is therefore long
  // enough, and it is the limit of 1,048,576 bytes that refuses the text.
  node(overLimit, "C:\\a", std::string("\xFF\xFF\xFF\x00\x00\x20\x00", 7) + twoMiB);
  hugeCount.Text(kCatalogMagic).Text("x").U16(0xFFFF).U32(0xFFFFFFF0);
  hugeName.Text(kCatalogMagic).U8(0xFF).U16(0xFFFF).U32(0x7FFFFFFF);
  const Case cases[] = {
      {"a text of 4 GB", hugeText.b, "the data ends inside a text at offset"},
      {"a text of 2 MiB", overLimit.b, "a text of 2097152 bytes (at most 1048576 are taken)"},
      {"a count of 4 billion nodes", hugeCount.b, "a count of 4294967280 that the data left cannot hold"},
      {"a backup file name of 2 GB", hugeName.b, "the data ends inside a text"},
  };
  platform::CTestEnvironment env;
  for (const Case& c : cases) {
    CatalogContents whole;
    std::string expected, why;
    ASSERT_FALSE(ParseCatalog(c.bytes.data(), c.bytes.size(), whole, &expected)) << c.what;
    EXPECT_NE(expected.find(c.error), std::string::npos) << c.what << ": " << expected;
    Streamed s;
    EXPECT_EQ(ReadCatalog(WriteBytes(env, "Bad.CAT", c.bytes.data(), c.bytes.size()), s.Reading(), &why), 0)
        << c.what;
    EXPECT_EQ(why, expected) << c.what;
    // The texts that are too long lie inside the first file node, so a node read only in part must
    // not be handed over.
    EXPECT_EQ(s.files.GetCount(), 0u) << c.what;
  }
}

// A catalog file larger than any whole read would take (300 MB: 300 nodes of
// a 1,000,000-byte description each) reads, as a stream and as a set.
TEST(CatalogStreamLarge, AFileOver256MiBReads) {
  platform::CTestEnvironment env;
  const std::string path = env.Path("Large.CAT");
  constexpr uint32_t kNodes = 300;
  {
    // The file is written one node at a time, so the test never holds the 300 MB in memory. The
    // block closes the stream, and with that flushes it, before the size is taken.
    std::ofstream out(path, std::ios::binary);
    Ar head;
    head.Text(kCatalogMagic).Text("C:\\x\\Large.NBF").U16(0).U16(kNodes);
    out.write(reinterpret_cast<const char*>(head.b.data()), static_cast<std::streamsize>(head.b.size()));
    const std::string extra(1'000'000, 'x');
    for (uint32_t i = 0; i < kNodes; ++i) {
      Ar a;
      a.U16(i == 0 ? 0xFFFF : 0x8001);
      if (i == 0) a.U16(2).U16(9).Raw("CFileNode");
      // The length of 1,000,000 does not fit in 16 bits, so the 32-bit form is spelled out here
      // instead of using Text.
      a.U32(0).Text("f").Text("F").U8(0xFF).U16(0xFFFF).U32(static_cast<uint32_t>(extra.size()));
      a.Raw(extra).Text("C:\\Large\\f" + std::to_string(i)).U16(3).U32(0x20).U64(0).U64(0).U64(0);
      a.U32(0).U32(1000 + i).U32(0).U32(0).U32(0).U32(i).U8(1).U8(0).U32(0).U32(0).U32(3).U32(0).U32(0);
      a.U8(2).U8(0).U16(0);
      out.write(reinterpret_cast<const char*>(a.b.data()), static_cast<std::streamsize>(a.b.size()));
    }
    ASSERT_TRUE(out.good());
  }
  // 300 descriptions of 1,000,000 bytes are 300,000,000 bytes, above the 268,435,456 of 256 MiB;
  // the check keeps the test meaningful if the numbers are changed.
  ASSERT_GT(std::filesystem::file_size(path), std::uintmax_t{256} << 20);
  CatalogSummary summary;
  std::string why;
  ASSERT_EQ(SummarizeCatalogFile(path, summary, &why), 1) << why;
  EXPECT_EQ(summary.files, kNodes);
  // Node i has size 1000 + i, so the sum is 300 * 1000 plus 0 + 1 + ... + 299, that is 300,000 +
  // 44,850 = 344,850.
  EXPECT_EQ(summary.bytes, uint64_t{kNodes} * 1000 + uint64_t{kNodes} * (kNodes - 1) / 2);
  RestoreSet set;
  ASSERT_EQ(LoadSetFromCatalog(path, 'R', set, &why), 1) << why;
  ASSERT_EQ(set.files.size(), kNodes);
  std::string last;
  // Walks the whole set to its end, so every entry is fetched once and the last must be that of
  // node 299.
  for (const auto& e : set.files) last = e.path;
  EXPECT_EQ(last, "C:\\Large\\f299");
}

}  // namespace
}  // namespace tavo32
