/*
 * Pins the byte layout of the job file and the refusal of damaged ones. GoldenBytes spells by
 * hand, field by field, what Serialize must write for the document from GoldenJob; both take the
 * node values from the same nodes, but the layout is stated here independently. The same bytes
 * then feed Load, whole, cut short or patched at computed offsets, so the spelled order and those
 * offsets have to change together. Other tests cover defaults, backup file names, saving and
 * opening on disk, text conversion and the nesting limit.
 */
#include "platform/files.h"
#include "platform/test_support.h"
#include "tavo32/job_document.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;
using tavo32::CFileNode;
using tavo32::CTavo32Doc;

// Little helpers that spell the job file's fields, one call per field.
struct Spell {
  Bytes b;
  Spell& Byte(uint8_t v) { b.push_back(v); return *this; }
  Spell& U16(uint16_t v) { return Byte(v & 0xFF).Byte(v >> 8); }
  Spell& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Spell& Time(uint64_t v) { return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32)); }
  Spell& Text(const std::string& s) {  // all texts here are shorter than 255
    Byte(static_cast<uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Spell& Raw(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
};

// The seed is added to many fields, so the nodes of one job differ and a field read from the wrong
// place is noticed. With seed 0 m_strExtra is empty, which puts a zero-length text into the golden
// bytes.
std::unique_ptr<CFileNode> Node(const std::string& name, const std::string& shortName, const std::string& path,
                                uint32_t attrs, uint32_t seed) {
  auto n = std::make_unique<CFileNode>();
  n->m_nReserved = seed + 1;
  n->m_strName = name;
  n->m_strShortName = shortName;
  n->m_strExtra = seed ? "x" : "";
  n->m_strPath = path;
  n->m_nDriveType = 3;
  n->m_dwAttributes = attrs;
  n->m_ftCreation = 0x01BF000011112222ull + seed;
  n->m_ftAccess = 0x01BF000033334444ull + seed;
  n->m_ftWrite = 0x01BF000055556666ull + seed;
  n->m_nSizeHigh = seed;
  n->m_nSizeLow = 1000 + seed;
  n->m_nReserved2 = 0x22 + seed;
  n->m_nStored = 0x33 + seed;
  n->m_nDirNumber = 1 + seed;
  n->m_nFileNumber = 2 + seed;
  n->m_nDisc = 232;
  n->m_nPart = static_cast<uint8_t>(seed);
  n->m_nTotalStored = 0x44 + seed;
  n->m_nStart = 0x55 + seed;
  n->m_nIcon = 3;
  n->m_nTag = 0x66 + seed;
  n->m_nTag2 = 0x77 + seed;
  n->m_nState = 2;
  n->m_nState2 = static_cast<uint8_t>(5 + seed);
  n->m_nCreateArg = 99;  // not stored
  return n;
}

// The order of the calls is the stored order. m_nDriveType goes out in 16 bits, and the closing
// zero is the count of children, so a node spelled here is a leaf unless the caller cuts those two
// bytes off.
void SpellNode(Spell& s, const CFileNode& n) {
  s.U32(n.m_nReserved).Text(n.m_strName).Text(n.m_strShortName).Text(n.m_strExtra).Text(n.m_strPath);
  s.U16(static_cast<uint16_t>(n.m_nDriveType)).U32(n.m_dwAttributes);
  s.Time(n.m_ftCreation).Time(n.m_ftAccess).Time(n.m_ftWrite);
  s.U32(n.m_nSizeHigh).U32(n.m_nSizeLow).U32(n.m_nReserved2).U32(n.m_nStored).U32(n.m_nDirNumber).U32(n.m_nFileNumber);
  s.Byte(n.m_nDisc).Byte(n.m_nPart);
  s.U32(n.m_nTotalStored).U32(n.m_nStart).U32(n.m_nIcon).U32(n.m_nTag).U32(n.m_nTag2);
  s.Byte(n.m_nState).Byte(n.m_nState2);
  s.U16(0);  // no children
}

CTavo32Doc GoldenJob() {
  CTavo32Doc doc;
  doc.m_strTitle = "Golden.BJF";
  doc.OnNewDocument();
  // OnNewDocument makes a name out of the current time. A fixed one replaces it, otherwise the
  // bytes would differ from run to run.
  doc.m_strBackupFileName = "Golden_000309_143005.NBF";
  doc.m_strMediaName = "Golden media";
  doc.m_bVerify = 0;
  doc.m_nCompression = 4;
  doc.m_nBackupType = 3;
  doc.m_nReportBackup = 1;
  doc.m_bBackupRegistry = 1;
  doc.m_cMediaPolicy = 'g';
  doc.m_targetRecorder = tavo32::RecorderAddress{1, 4, 0};
  doc.m_nRestoreReplace = 2;
  doc.m_nReportRestore = 1;
  doc.m_bRestoreRegistry = 1;
  doc.m_nJobKind = 2;
  doc.m_selected.AddTail(Node("Data", "DATA", "C:\\Data", 0x10, 0));
  doc.m_selected.AddTail(Node("todo list.txt", "TODOLI~1.TXT", "C:\\Notes\\todo list.txt", 0x20, 7));
  doc.m_deselected.AddTail(Node("Temp", "TEMP", "C:\\Data\\Temp", 0x10, 9));
  doc.m_excludedTypes = {".SWP", ".TMP"};
  return doc;
}

Bytes GoldenBytes() {
  CTavo32Doc doc = GoldenJob();
  Spell s;
  s.Text("Golden.BJF")                 // m_strLastBackupName: the title of the new job
      .Text("Golden_000309_143005.NBF")  // m_strBackupFileName
      .Text("Golden media")              // m_strMediaName
      .Byte(0)                           // m_bVerify
      .U32(4)                            // m_nCompression
      .U32(3)                            // m_nBackupType
      .U32(1)                            // m_nReportBackup
      .Byte(1)                           // m_bBackupRegistry
      .Byte('g')                         // m_cMediaPolicy
      .Byte(1).Byte(4).Byte(0)           // m_nHostAdapter, m_nTarget, m_nLun (from the recorder)
      .U32(2)                            // m_nRestoreReplace
      .U32(1)                            // m_nReportRestore
      .Byte(1)                           // m_bRestoreRegistry
      .U32(2);                           // m_nJobKind
  s.U16(2);                                                  // selected items: count
  // A class is written in full once: the marker 0xFFFF, its schema, the name length 9 and the name
  // without a terminator. Classes and objects share one numbering, so the class takes 1 and the
  // first node 2.
  s.U16(0xFFFF).U16(2).U16(9).Raw("CFileNode");              // new class, schema 2 (index 1; object 2)
  SpellNode(s, doc.m_selected[0]);
  // A later node of a known class needs only 0x8000 with the class number in the low bits: 0x8000
  // | 1 = 0x8001.
  s.U16(0x8001);                                             // class 1 again (object 3)
  SpellNode(s, doc.m_selected[1]);
  // The numbering runs on across the lists, which is why the deselected node refers back to the
  // class and does not name it again.
  s.U16(1).U16(0x8001);                                      // deselected items: one node (object 4)
  SpellNode(s, doc.m_deselected[0]);
  s.U16(2).Text(".SWP").Text(".TMP");                        // excluded file types
  s.U16(0);                                                  // the base document's embedded items
  return s.b;
}

TEST(JobFile, GoldenBytesAndReopen) {
  CTavo32Doc doc = GoldenJob();
  platform::CArchiveWriter ar;
  doc.Serialize(ar);
  const Bytes golden = GoldenBytes();
  ASSERT_EQ(ar.Bytes().size(), golden.size());
  for (std::size_t i = 0; i < golden.size(); ++i) ASSERT_EQ(ar.Bytes()[i], golden[i]) << "byte " << i;

  CTavo32Doc back;
  std::string why;
  ASSERT_TRUE(back.Load(golden, &why)) << why;
  EXPECT_EQ(back.m_strLastBackupName, "Golden.BJF");
  EXPECT_EQ(back.m_strBackupFileName, doc.m_strBackupFileName);
  EXPECT_EQ(back.m_strMediaName, doc.m_strMediaName);
  EXPECT_EQ(back.m_bVerify, 0);
  EXPECT_EQ(back.m_nCompression, 4u);
  EXPECT_EQ(back.m_nBackupType, 3u);
  EXPECT_EQ(back.m_nReportBackup, 1u);
  EXPECT_EQ(back.m_bBackupRegistry, 1);
  EXPECT_EQ(back.m_cMediaPolicy, 'g');
  EXPECT_EQ(back.m_nHostAdapter, 1);
  EXPECT_EQ(back.m_nTarget, 4);
  EXPECT_EQ(back.m_nLun, 0);
  EXPECT_EQ(back.m_nRestoreReplace, 2u);
  EXPECT_EQ(back.m_nReportRestore, 1u);
  EXPECT_EQ(back.m_bRestoreRegistry, 1);
  EXPECT_EQ(back.m_nJobKind, 2u);
  EXPECT_EQ(back.m_excludedTypes, doc.m_excludedTypes);
  ASSERT_EQ(back.m_selected.GetCount(), 2u);
  ASSERT_EQ(back.m_deselected.GetCount(), 1u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_TRUE(back.m_selected[i].SameStoredFields(doc.m_selected[i])) << i;
  EXPECT_TRUE(back.m_deselected[0].SameStoredFields(doc.m_deselected[0]));
  // GoldenJob set 99 here, but the value is not in the file, so a loaded node shows 0.
  EXPECT_EQ(back.m_selected[1].m_nCreateArg, 0u);
  // Writing what was read gives the same bytes again.
  platform::CArchiveWriter again;
  back.Serialize(again);
  EXPECT_EQ(again.Bytes(), golden);
}

TEST(JobFile, NewJobDefaults) {
  CTavo32Doc doc;
  doc.m_strTitle = "Weekly.BJF";
  doc.OnNewDocument();
  EXPECT_EQ(doc.m_nCompression, 3u);
  EXPECT_EQ(doc.m_bVerify, 1);
  EXPECT_EQ(doc.m_nBackupType, 1u);
  EXPECT_EQ(doc.m_nReportBackup, 2u);
  EXPECT_EQ(doc.m_bBackupRegistry, 0);
  EXPECT_EQ(doc.m_cMediaPolicy, 'e');
  EXPECT_EQ(doc.m_nRestoreReplace, 1u);
  EXPECT_EQ(doc.m_nReportRestore, 2u);
  EXPECT_EQ(doc.m_nJobKind, 1u);
  EXPECT_EQ(doc.m_excludedTypes, std::vector<std::string>{".SWP"});
  EXPECT_EQ(doc.m_strMediaName, "Weekly.BJF");
  EXPECT_EQ(doc.m_strLastBackupName, "Weekly.BJF");
  EXPECT_EQ(doc.m_strBackupFileName.rfind("Weekly_", 0), 0u);
  EXPECT_EQ(doc.m_strBackupFileName.size(), std::string("Weekly_000309_143005.NBF").size());
  // Defaults again keep a list of excluded types that is not empty.
  doc.m_excludedTypes = {".BAK"};
  doc.SetDefaults();
  EXPECT_EQ(doc.m_excludedTypes, std::vector<std::string>{".BAK"});
}

TEST(JobFile, BackupFileNames) {
  CTavo32Doc doc;
  doc.m_strTitle = "Weekly.BJF";
  platform::LocalTime t;
  t.year = 2000; t.month = 3; t.day = 9; t.hour = 14; t.minute = 30; t.second = 5;
  // Without a path the name comes from the title, less its extension, followed by date and time
  // with a two-digit year: 9 March 2000, 14:30:05 gives 000309_143005.
  doc.MakeBackupFileNameAt(std::nullopt, &t);
  EXPECT_EQ(doc.m_strBackupFileName, "Weekly_000309_143005.NBF");
  t.year = 1999; t.month = 12; t.day = 31; t.hour = 23; t.minute = 59; t.second = 59;
  // A given path wins over the title. The folder is dropped and only the last extension goes, so
  // my.job.BJF keeps its inner dot and gives my.job.
  doc.MakeBackupFileNameAt(std::string_view("C:\\Jobs\\my.job.BJF"), &t);
  EXPECT_EQ(doc.m_strBackupFileName, "my.job_991231_235959.NBF");
  doc.MakeBackupFileNameAt(std::nullopt, nullptr);
  EXPECT_EQ(doc.m_strBackupFileName, "MyBackup.NBF");
}

TEST(JobFile, SavesAtomicallyAndOpensWithItsTitle) {
  platform::CTestEnvironment env;
  CTavo32Doc doc = GoldenJob();
  const std::string path = env.Path("Golden.BJF");
  ASSERT_EQ(doc.OnSaveDocument(path), 0u);
  CTavo32Doc back;
  std::string why;
  ASSERT_EQ(back.OnOpenDocument(path, &why), 0u) << why;
  EXPECT_EQ(back.m_strTitle, "Golden.BJF");
  EXPECT_EQ(back.m_strPathName, path);
  EXPECT_EQ(back.m_selected.GetCount(), 2u);
  // A job file holding compression 2 opens (shown as maximal by the views).
  Bytes bytes = GoldenBytes();
  // Each text counts its length byte plus its characters: 11 + 25 + 13, then one byte for
  // m_bVerify, gives 50. That is the low byte of m_nCompression, so writing 2 there changes the
  // whole value from 4 to 2.
  const std::size_t compressionAt = 1 + 10 + 1 + 24 + 1 + 12 + 1;
  ASSERT_EQ(bytes[compressionAt], 4);
  bytes[compressionAt] = 2;
  ASSERT_TRUE(back.Load(bytes, &why)) << why;
  EXPECT_EQ(back.m_nCompression, 2u);
}

// Every way a job file can be broken is refused, and the document is unchanged.
TEST(JobFile, RefusesBrokenFilesAndKeepsTheDocument) {
  const Bytes golden = GoldenBytes();
  CTavo32Doc doc;
  doc.m_strTitle = "Keep.BJF";
  doc.OnNewDocument();
  doc.m_strMediaName = "keep me";
  std::string why;
  for (std::size_t n = 0; n < golden.size(); ++n) {
    ASSERT_FALSE(doc.Load(Bytes(golden.begin(), golden.begin() + static_cast<long>(n)), &why)) << "cut at " << n;
    ASSERT_FALSE(why.empty());
  }
  EXPECT_EQ(doc.m_strMediaName, "keep me");

  struct Case {
    const char* what;
    Bytes bytes;
    const char* error;
  };
  // Offset 80, the two-byte count of selected items: 50 up to m_nCompression, 12 for three 32-bit
  // values, 2 for m_bBackupRegistry and m_cMediaPolicy, 3 for the recorder address, 8 for the two
  // restore values, 1 for m_bRestoreRegistry and 4 for m_nJobKind.
  const std::size_t listAt = 1 + 10 + 1 + 24 + 1 + 12 + 1 + 12 + 2 + 3 + 8 + 1 + 4;
  auto patched = [&](std::size_t at, Bytes with) {
    Bytes b = golden;
    b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + 2));
    b.insert(b.begin() + static_cast<long>(at), with.begin(), with.end());
    return b;
  };
  Bytes trailing = golden;
  trailing.push_back(0);
  Bytes badPolicy = golden;
  // Offset 63: the policy letter follows m_bBackupRegistry at 62.
  badPolicy[1 + 10 + 1 + 24 + 1 + 12 + 1 + 12 + 1] = 'z';
  // A count of 0xFFFF announces a 32-bit count, here 0x7FFFFFFF = 2147483647, while 60 EA is
  // simply 0xEA60 = 60000. In the plain text the first byte, 'H' = 72, is taken as a length, and
  // only 37 bytes follow. The wrong class name is also 9 characters long, so the name itself is
  // what gets refused.
  const std::vector<Case> cases = {
      {"text", Spell().Raw("Hello, this is not a job file at all.\n").b, "ends inside"},
      {"empty", {}, "ends inside"},
      {"absurd count", patched(listAt, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), "count of 2147483647"},
      {"count of 60000", patched(listAt, {0x60, 0xEA}), "count of 60000"},
      {"trailing bytes", trailing, "1 bytes after the end"},
      {"media policy", badPolicy, "media policy"},
      {"wrong class", patched(listAt + 2, {0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00, 'C', 'F', 'i', 'l', 'e', 'N', 'o', 'd',
                                           'X', 0xFF, 0xFF}),
       "class CFileNodX"},
  };
  for (const auto& c : cases) {
    // Cleared so that a message left by the previous case cannot satisfy the search below.
    why.clear();
    EXPECT_FALSE(doc.Load(c.bytes, &why)) << c.what;
    EXPECT_NE(why.find(c.error), std::string::npos) << c.what << ": " << why;
  }
  EXPECT_EQ(doc.m_strMediaName, "keep me");
}

TEST(JobFile, TextsFromTheWindowsVersionAreReadAsWindows1252) {
  CTavo32Doc doc;
  doc.m_strTitle = "x.BJF";
  doc.OnNewDocument();
  doc.m_strMediaName = "Caf\xE9";                       // Windows-1252
  doc.m_selected.AddTail(std::make_unique<CFileNode>());
  // The literal is split because a hex escape takes every hex digit after it, and the 'e' of "es"
  // would be read as part of the number.
  doc.m_selected[0].m_strPath = "C:\\Donn\xE9" "es";
  doc.m_excludedTypes = {".\xC4\xD6"};
  platform::CArchiveWriter ar;
  doc.Serialize(ar);
  CTavo32Doc back;
  std::string why;
  ASSERT_TRUE(back.Load(ar.Bytes(), &why)) << why;
  // The single byte E9 comes back as C3 A9, the same letter in UTF-8.
  EXPECT_EQ(back.m_strMediaName, "Caf\xC3\xA9");
  EXPECT_EQ(back.m_selected[0].m_strPath, "C:\\Donn\xC3\xA9" "es");
  EXPECT_EQ(back.m_excludedTypes, std::vector<std::string>{".\xC3\x84\xC3\x96"});
}

TEST(JobFile, RefusesTreesNestedWithoutBound) {
  // 300 nodes, each the only child of the one before.
  Spell s;
  s.Text("a").Text("b").Text("c").Byte(1).U32(3).U32(1).U32(2).Byte(0).Byte('e').Byte(0).Byte(0).Byte(0);
  s.U32(1).U32(2).Byte(0).U32(1);
  CFileNode empty;
  for (int i = 0; i < 300; ++i) {
    // In the first round this is the count of selected items, in later rounds the child count of
    // the node before.
    s.U16(1);
    if (i == 0) s.U16(0xFFFF).U16(2).U16(9).Raw("CFileNode");
    else s.U16(0x8001);
    Spell one;
    SpellNode(one, empty);
    // SpellNode ends with a zero child count of two bytes. Dropping it lets the next round's 1
    // take its place and nest the next node inside this one.
    one.b.resize(one.b.size() - 2);  // its child list follows
    s.b.insert(s.b.end(), one.b.begin(), one.b.end());
  }
  // Closes the innermost node. Nothing follows for the other lists, since the load has to stop at
  // the depth limit of 200 before this point.
  s.U16(0);
  CTavo32Doc doc;
  std::string why;
  EXPECT_FALSE(doc.Load(s.b, &why));
  EXPECT_NE(why.find("deeper than 200"), std::string::npos) << why;
}

TEST(JobFile, OpenReportsMissingAndForeignFiles) {
  platform::CTestEnvironment env;
  CTavo32Doc doc;
  std::string why;
  // Both failures return the same code, so the message has to tell them apart: a missing file is
  // named, a foreign one is called not a job file.
  EXPECT_EQ(doc.OnOpenDocument(env.Path("none.BJF"), &why), platform::kErrOpenFile);
  EXPECT_NE(why.find("none.BJF"), std::string::npos) << why;
  EXPECT_EQ(doc.OnOpenDocument(env.WriteFile("x.BJF", "PK\x03\x04 zip"), &why), platform::kErrOpenFile);
  EXPECT_NE(why.find("not a job file"), std::string::npos) << why;
}

}  // namespace
