// The backup run end to end on emulated recorders through the real
// transport: small discs so that a set spans three of them, both data
// formats, the discs exported and their backup files gathered by pycdlib
// (independently of our disc reader), every disc's catalog read back and
// every file reassembled from its parts; the nodes' locations and the result
// file byte for byte; archive attributes by backup type; the next-disc
// prompt cancelled and answered with a disc that already holds the set;
// files too large or changed while read.
#include "backup_run_fixture.h"
#include "orvo32/disc_files.h"
#include "platform/disc_file.h"
#include "tavo32/companion.h"
#include "tavo32/implode.h"

#include <cstdlib>
#include <ctime>
#include <utility>

namespace tavo32 {
namespace {

using namespace tavo32::backup_run_testing;

// Decompresses one stored stream held in memory.
Bytes Explode(const Bytes& stored) {
  struct Io {
    const Bytes* in;
    std::size_t at = 0;
    Bytes out;
  } io{&stored};
  std::vector<char> work(kExplodeWorkSize);
  const uint32_t rc = explode(
      [](char* b, uint32_t* size, void* c) -> uint32_t {
        auto& s = *static_cast<Io*>(c);
        const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(*size, s.in->size() - s.at));
        std::memcpy(b, s.in->data() + s.at, n);
        s.at += n;
        return n;
      },
      [](char* b, uint32_t* size, void* c) {
        auto& s = *static_cast<Io*>(c);
        s.out.insert(s.out.end(), b, b + *size);
      },
      work.data(), &io);
  EXPECT_EQ(rc, kImplodeOk);
  return io.out;
}

struct SpanCase {
  Model model;
  uint32_t compression;
};

class BackupRunSpan : public BackupRunTest, public ::testing::WithParamInterface<SpanCase> {};

// What a run leaves of its temporary files: the entries of its temporary
// folder and the files of it this process still holds open (the set
// writer's records wait in files without a name there).
std::size_t TemporaryLeftovers(const std::string& folder) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    (void)e;
    ++n;
  }
  std::string prefix = folder;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    const std::string target = std::filesystem::read_symlink(e.path(), linkError).string();
    if (!linkError && target.rfind(prefix + "/", 0) == 0) ++n;
  }
  return n;
}

TEST_P(BackupRunSpan, ThreeDiscsReadBackAndReassembled) {
  const SpanCase& p = GetParam();
  SetUpRecorder(p.model, true);
  // A file larger than one disc, small ones beside it, an empty one, a
  // read-only one and one that cannot be opened when the run comes to it.
  Write("src/a.txt", Pattern(20000, 1, true));
  Write("src/big.bin", Pattern(3'400'000, 2, false));
  Write("src/empty.txt", {});
  Write("src/sub/ro.txt", Pattern(5000, 3, true));
  Write("src/sub/z.bin", Pattern(900'000, 4, false));
  m_env.WriteFile("src/sub/unreadable.txt", "soon a folder");
  fs::permissions(m_env.Path("src/sub/ro.txt"), fs::perms::owner_read | fs::perms::group_read);
  MakeJob(p.compression);
  ASSERT_EQ(m_doc.BuildFileSet(nullptr), 0u);
  // Root reads any file whatever its mode: the file becomes a folder of the
  // same name, which cannot be opened as a file.
  fs::remove(m_env.Path("src/sub/unreadable.txt"));
  m_env.MakeFolder("src/sub/unreadable.txt");

  BackupRunOutcome outcome;
  BackupRunOptions options;
  options.tempDirectory = TempFolder();
  ASSERT_EQ(RunBackup(m_doc, m_drive, m_host, options, &outcome), 0u) << outcome.message;
  EXPECT_TRUE(outcome.skipped);
  EXPECT_EQ(outcome.message, "Backup completed with skipped file(s).");
  EXPECT_EQ(outcome.discs, 3);
  EXPECT_EQ(TemporaryLeftovers(TempFolder()), 0u);
  EXPECT_EQ(outcome.filesDone, 5u);
  EXPECT_EQ(m_host.UnexpectedQuestions(), 2);  // the two next-disc prompts, answered OK by default
  const std::vector<std::string> discs = Discs();
  ASSERT_EQ(discs.size(), 3u);

  // Every disc's catalog: cumulative, its own disc number, LastDisc only on
  // the third; every file reassembled from its parts equals its source.
  std::map<std::string, Bytes> stored;  // path -> stored bytes gathered so far
  std::vector<std::size_t> listed;
  SetCatalog last;
  for (std::size_t k = 0; k < discs.size(); ++k) {
    CImageMedia media = Gather(discs[k], outcome.backupFileName);
    ASSERT_FALSE(media.File().empty()) << discs[k];
    SetCatalog catalog;
    ASSERT_EQ(ReadSetCatalog(media, catalog), CatalogFault::kNone) << discs[k];
    EXPECT_EQ(catalog.end.discNumber, k + 1);
    EXPECT_EQ(catalog.end.lastDisc, k + 1 == discs.size() ? 1 : 0);
    EXPECT_EQ(catalog.end.linkMode, p.model.dataFormat == 2 ? 1 : 0);
    EXPECT_EQ(catalog.start.compressionLevel, p.compression);
    EXPECT_EQ(catalog.directories.size(), 2u);
    listed.push_back(catalog.files.size());
    std::unique_ptr<CDataAreaReader> area;
    if (p.model.dataFormat == 2) {
      ASSERT_TRUE(catalog.hasDataArea);
      area = std::make_unique<CDataAreaReader>(media, catalog.dataArea.dataStartLba, catalog.dataArea.dataSize,
                                               catalog.linkWords);
    }
    for (const SetFileEntry& f : catalog.files) {
      if (f.record.header.discNumber != k + 1) continue;  // the part lies on an earlier disc
      Bytes part(f.record.header.storedBytes);
      if (area) {
        ASSERT_TRUE(area->Seek(f.record.header.dataOffset));
        std::size_t got = 0;
        ASSERT_EQ(area->Read(part.data(), part.size(), got), 0u);
        ASSERT_EQ(got, part.size());
      } else {
        ASSERT_EQ(media.ReadBackupFile(f.record.header.dataOffset, part.data(), part.size()), 0u);
      }
      Bytes& s = stored[f.path];
      if (f.record.header.partNumber == 1) s.clear();
      s.insert(s.end(), part.begin(), part.end());
    }
    last = catalog;
  }
  // Our own disc reader, through the recorder's drive letter, returns the
  // same backup file as the outside gathering.
  {
    orvo32::RegisterDiscFiles();
    ASSERT_TRUE(vrec::WriteTray(m_changer, {discs.back(), false}));
    std::unique_ptr<platform::IReadableFile> file;
    ASSERT_EQ(platform::OpenFileForReading("R:\\" + outcome.backupFileName, file), 0u);
    Bytes ours(file->Size());
    std::size_t got = 0;
    ASSERT_EQ(file->Read(ours.data(), ours.size(), got), 0u);
    ours.resize(got);
    EXPECT_TRUE(ours == Gather(discs.back(), outcome.backupFileName).File());
  }
  EXPECT_LE(listed[0], listed[1]);
  EXPECT_LE(listed[1], listed[2]);
  ASSERT_EQ(last.files.size(), 5u);
  for (const SetFileEntry& f : last.files) {
    const std::string rel = "src" + [&] {
      std::string r = f.path.substr(Sys("src").size());
      for (char& c : r) c = c == '\\' ? '/' : c;
      return r;
    }();
    ASSERT_TRUE(m_files.count(rel)) << f.path;
    const Bytes& original = m_files[rel];
    EXPECT_EQ(f.record.header.originalSize, original.size()) << rel;
    const Bytes data = p.compression == kCompressionNone ? stored[f.path] : Explode(stored[f.path]);
    EXPECT_TRUE(data == original) << rel;
    if (f.record.header.partNumber > 1)
      EXPECT_EQ(f.record.header.totalStoredBytes, stored[f.path].size()) << rel;
  }

  // The nodes carry the location the last disc's catalog gives each file
  // (the job's catalog file is written from them), and only the files
  // backed up completely are marked.
  for (std::size_t i = 0; i < m_doc.m_fileList.GetCount(); ++i) {
    const CFileNode n = m_doc.m_fileList.Node(i);
    const CFileNode* node = &n;
    const auto it = std::find_if(last.files.begin(), last.files.end(),
                                 [&](const SetFileEntry& f) { return f.path == node->m_strPath; });
    EXPECT_EQ(node->m_bDone != 0, it != last.files.end()) << node->m_strPath;
    if (it == last.files.end()) continue;
    EXPECT_EQ(node->m_nDisc, it->record.header.discNumber);
    EXPECT_EQ(node->m_nPart, it->record.header.partNumber);
    EXPECT_EQ(node->m_nStart, it->record.header.dataOffset);
    EXPECT_EQ(node->m_nStored, it->record.header.storedBytes);
    EXPECT_EQ(node->m_nTotalStored, it->record.header.totalStoredBytes);
  }

  // The result file, byte for byte.
  const std::string programDir = platform::CSettings::Instance().ProgramDirectory();
  EXPECT_TRUE(ReadAll(programDir + kResultFileName) ==
              ResultFileBytes({m_doc.m_strPathName, outcome.reportPath, outcome.startedText, outcome.endedText,
                               "Completed with skipped file(s)."}));

  // The report names the file that could not be opened and the outcome.
  const Bytes report = ReadAll(outcome.reportPath);
  const std::string text(report.begin(), report.end());
  EXPECT_NE(text.find("\tFile open failed: " + Sys("src/sub/unreadable.txt") + "\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tProcessed File Count: 5\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\tBackup Operation:  Completed with skipped file(s).\r\n"), std::string::npos) << text;

  // Full backup: archive bits cleared, the read-only file still read-only.
  uint32_t attributes = 0;
  ASSERT_EQ(platform::GetFileAttributesOf(m_env.Path("src/sub/ro.txt"), attributes), 0u);
  EXPECT_EQ(attributes & 0x20, 0u);
  EXPECT_NE(attributes & 0x01, 0u);
  ASSERT_EQ(platform::GetFileAttributesOf(m_env.Path("src/big.bin"), attributes), 0u);
  EXPECT_EQ(attributes & 0x20, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, BackupRunSpan,
    ::testing::Values(SpanCase{{"RICOH", "CD-R/RW MP7080A", 1}, kCompressionNone},
                      SpanCase{{"RICOH", "CD-R/RW MP7080A", 1}, kCompressionNormal},
                      SpanCase{{"MITSUMI", "CR-2600TE", 2}, kCompressionNone},
                      SpanCase{{"MITSUMI", "CR-2600TE", 2}, kCompressionHigh}),
    [](const auto& info) {
      return std::string(info.param.model.dataFormat == 2 ? "Format2" : "Format1") + "Level" +
             std::to_string(info.param.compression);
    });

const Model kFormat1{"RICOH", "CD-R/RW MP7080A", 1};

TEST_F(BackupRunTest, CancelAtNextDiscPromptLeavesFirstDiscComplete) {
  SetUpRecorder(kFormat1, true);
  Write("src/big.bin", Pattern(3'000'000, 5, false));
  Write("src/later.txt", Pattern(1000, 6, true));
  MakeJob(kCompressionNone);
  m_host.QueueAnswer(platform::MessageAnswer::kCancel);
  BackupRunOutcome outcome;
  EXPECT_EQ(Run(outcome), 201u);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(outcome.message, "User cancelled.");
  const std::vector<std::string> discs = Discs();
  ASSERT_EQ(discs.size(), 1u);  // nothing fed, nothing more written
  CImageMedia media = Gather(discs[0], outcome.backupFileName);
  SetCatalog catalog;
  ASSERT_EQ(ReadSetCatalog(media, catalog), CatalogFault::kNone);
  EXPECT_EQ(catalog.end.lastDisc, 0);
  ASSERT_EQ(catalog.files.size(), 1u);  // the file in progress, with its first part
  EXPECT_EQ(catalog.files[0].record.header.partNumber, 1);
  const Bytes report = ReadAll(outcome.reportPath);
  const std::string text(report.begin(), report.end());
  EXPECT_NE(text.find("\tUser cancelled\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Backup Operation:  User cancelled."), std::string::npos) << text;
  // Nothing was backed up completely: the archive bits stay.
  uint32_t attributes = 0;
  ASSERT_EQ(platform::GetFileAttributesOf(m_env.Path("src/big.bin"), attributes), 0u);
  EXPECT_NE(attributes & 0x20, 0u);
}

// A cancel in the progress window stops the loop over files; the disc still
// gets its catalog as the set's last disc, listing the files done.
// Stored, and compressed ahead on 8 threads (the workers are stopped with
// files still queued).
struct CancelCase {
  uint32_t level;
  unsigned threads;
  int check;  // the progress check that cancels: during the third file
};
class BackupRunCancel : public BackupRunTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(BackupRunCancel, CancelInProgressWindowStillWritesTheCatalog) {
  const auto [level, threads, check] = GetParam();
  SetUpRecorder(kFormat1, true);
  for (int i = 0; i < 6; ++i) Write("src/f" + std::to_string(i) + ".txt", Pattern(50'000, 40 + i, true));
  MakeJob(level);
  ASSERT_EQ(m_doc.BuildFileSet(nullptr), 0u);
  // Tested once at the start, then after each block (36,312 bytes stored,
  // 2,048 compressed) and file.
  m_host.CancelAtCheck(check);
  BackupRunOutcome outcome;
  BackupRunOptions options;
  options.compressThreads = threads;
  options.tempDirectory = TempFolder();
  EXPECT_EQ(RunBackup(m_doc, m_drive, m_host, options, &outcome), 201u);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(outcome.message, "User cancelled.");
  EXPECT_EQ(TemporaryLeftovers(TempFolder()), 0u);
  const std::vector<std::string> discs = Discs();
  ASSERT_EQ(discs.size(), 1u);
  CImageMedia media = Gather(discs[0], outcome.backupFileName);
  SetCatalog catalog;
  ASSERT_EQ(ReadSetCatalog(media, catalog), CatalogFault::kNone);
  EXPECT_EQ(catalog.end.lastDisc, 1);
  ASSERT_EQ(catalog.files.size(), outcome.filesDone);
  EXPECT_GE(outcome.filesDone, 1u);
  EXPECT_LT(outcome.filesDone, 6u);
  for (std::size_t i = 0; i < m_doc.m_fileList.GetCount(); ++i)
    EXPECT_EQ(m_doc.m_fileList.Done(i), i < outcome.filesDone) << i;
  const Bytes report = ReadAll(outcome.reportPath);
  const std::string text(report.begin(), report.end());
  EXPECT_NE(text.find("Backup Operation:  User cancelled."), std::string::npos) << text;
  // The files on the disc lose their archive bit; the others keep it.
  uint32_t first = 0, last = 0;
  ASSERT_EQ(platform::GetFileAttributesOf(m_env.Path("src/f0.txt"), first), 0u);
  ASSERT_EQ(platform::GetFileAttributesOf(m_env.Path("src/f5.txt"), last), 0u);
  EXPECT_EQ(first & 0x20, 0u);
  EXPECT_NE(last & 0x20, 0u);
}

INSTANTIATE_TEST_SUITE_P(Levels, BackupRunCancel,
                         ::testing::Values(CancelCase{kCompressionNone, 1, 7}, CancelCase{kCompressionNormal, 1, 28},
                                           CancelCase{kCompressionNormal, 8, 28}));

// A block that cannot be written stops the loop over files: the error is
// reported with the file, the catalog is still written, the run ends with
// the code and the archive bits stay. Here the disc has room for 6,144 bytes
// (2,010 free blocks), less than the first 36,312-byte block of the file.
TEST_F(BackupRunTest, UnwritableBlockIsAFatalErrorOfTheRun) {
  SetUpRecorder(kFormat1, false);
  std::string error;
  const std::string tiny = std::string("tiny") + vrec::kDiscSuffix;
  ASSERT_TRUE(vrec::CDisc::Create(m_changer + "/" + tiny, vrec::MediaKind::kCdR, 2010, error)) << error;
  ASSERT_TRUE(vrec::WriteTray(m_changer, {tiny, false}));
  Write("src/a.txt", Pattern(400'000, 50, false));
  Write("src/b.txt", Pattern(400'000, 51, false));
  MakeJob(kCompressionNone);
  BackupRunOutcome outcome;
  EXPECT_EQ(Run(outcome), 2u);
  EXPECT_TRUE(outcome.fatal);
  EXPECT_EQ(outcome.message, "Backup with error(s).\nInsufficient free space.");
  EXPECT_EQ(TemporaryLeftovers(TempFolder()), 0u);
  const Bytes report = ReadAll(outcome.reportPath);
  const std::string text(report.begin(), report.end());
  EXPECT_NE(text.find("\tError occurred: " + Sys("src/a.txt") + "\r\n\t(Error code = 2 : "), std::string::npos)
      << text;
  EXPECT_EQ(text.find(Sys("src/b.txt")), std::string::npos) << text;  // never reached
  EXPECT_NE(text.find("Backup Operation:  Fatal Error: Please view the error(s) in above."), std::string::npos)
      << text;
  CImageMedia media = Gather(tiny, outcome.backupFileName);
  SetCatalog catalog;
  ASSERT_EQ(ReadSetCatalog(media, catalog), CatalogFault::kNone);
  EXPECT_EQ(catalog.end.lastDisc, 1);
  EXPECT_TRUE(catalog.files.empty());
  for (const char* f : {"src/a.txt", "src/b.txt"}) {
    uint32_t attributes = 0;
    ASSERT_EQ(platform::GetFileAttributesOf(m_env.Path(f), attributes), 0u);
    EXPECT_NE(attributes & 0x20, 0u) << f;
  }
}

TEST_F(BackupRunTest, DiscHoldingTheBackupFileIsRefusedAndAskedForAgain) {
  SetUpRecorder(kFormat1, false);
  std::string error;
  const std::string old = std::string("old") + vrec::kDiscSuffix, blank = std::string("blank") + vrec::kDiscSuffix;
  ASSERT_TRUE(vrec::CDisc::Create(m_changer + "/" + old, vrec::MediaKind::kCdR, 20000, error));
  ASSERT_TRUE(vrec::CDisc::Create(m_changer + "/" + blank, vrec::MediaKind::kCdR, kDiscBlocks, error));
  // An earlier backup of the same name on a disc with room left.
  Write("src/small.txt", Pattern(1000, 13, true));
  MakeJob(kCompressionNone);
  ASSERT_TRUE(vrec::WriteTray(m_changer, {old, false}));
  BackupRunOutcome earlier;
  ASSERT_EQ(Run(earlier), 0u) << earlier.message;
  const Bytes oldBefore = ReadAll(m_changer + "/" + old);

  Write("src/big.bin", Pattern(3'000'000, 7, false));
  MakeJob(kCompressionNone);
  ASSERT_TRUE(vrec::WriteTray(m_changer, {std::string("disc-0001") + vrec::kDiscSuffix, false}));
  // At the prompt the earlier disc goes in first, then a blank one.
  m_host.insertBeforePrompt = {old, blank};
  BackupRunOutcome outcome;
  ASSERT_EQ(Run(outcome), 0u) << outcome.message;
  EXPECT_EQ(m_host.prompts, 2);
  EXPECT_EQ(outcome.discs, 2);
  const std::vector<std::string> texts = m_host.Texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(),
                       "A file with the same backup file name already exists.  Please change to another media."),
            1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(),
                       "Please insert the next blank media with label \"Weekly.BJF - 0002\"."),
            2);
  // The refused disc was not written to.
  EXPECT_TRUE(ReadAll(m_changer + "/" + old) == oldBefore);
  CImageMedia media = Gather(blank, outcome.backupFileName);
  SetCatalog catalog;
  ASSERT_EQ(ReadSetCatalog(media, catalog), CatalogFault::kNone);
  EXPECT_EQ(catalog.end.discNumber, 2);
  EXPECT_EQ(catalog.end.lastDisc, 1);
}

struct TypeCase {
  uint32_t backupType;
  bool cleared;
};
class BackupRunArchive : public BackupRunTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(BackupRunArchive, ArchiveBitsFollowTheBackupType) {
  SetUpRecorder(kFormat1, true);
  Write("src/a.txt", Pattern(3000, 8, true));
  Write("src/b.txt", Pattern(3000, 9, true));
  MakeJob(kCompressionNormal, GetParam().backupType);
  BackupRunOutcome outcome;
  ASSERT_EQ(Run(outcome), 0u) << outcome.message;
  EXPECT_EQ(outcome.message, "Backup completed successfully.");
  for (const char* f : {"src/a.txt", "src/b.txt"}) {
    uint32_t attributes = 0;
    ASSERT_EQ(platform::GetFileAttributesOf(m_env.Path(f), attributes), 0u);
    EXPECT_EQ((attributes & 0x20) == 0, GetParam().cleared) << f;
  }
}

// The archive bit is cleared with the status the scan read: a file written
// to after the scan (while the backup ran) keeps its bit, so that the next
// incremental backup takes it again; the other files are cleared.
TEST_F(BackupRunTest, AFileChangedAfterTheScanKeepsItsArchiveBit) {
  SetUpRecorder(kFormat1, true);
  Write("src/a.txt", Pattern(3000, 8, true));
  Write("src/b.txt", Pattern(3000, 9, true));
  Write("src/sub/c.txt", Pattern(3000, 10, true));
  MakeJob(kCompressionNone, kBackupIncremental);
  ASSERT_EQ(m_doc.BuildFileSet(nullptr), 0u);
  Write("src/b.txt", Pattern(3000, 11, true));  // same size, other bytes
  // Its write time set apart, as the clock's tick may not have moved since the scan.
  const uint64_t written = 132'000'000'000'000'000ull;
  ASSERT_EQ(platform::SetFileTimesOf(m_env.Path("src/b.txt"), nullptr, nullptr, &written), 0u);
  BackupRunOutcome outcome;
  ASSERT_EQ(RunBackup(m_doc, m_drive, m_host, {}, &outcome), 0u) << outcome.message;
  for (const auto& [f, cleared] : {std::pair{"src/a.txt", true}, {"src/b.txt", false}, {"src/sub/c.txt", true}}) {
    uint32_t attributes = 0;
    ASSERT_EQ(platform::GetFileAttributesOf(m_env.Path(f), attributes), 0u);
    EXPECT_EQ((attributes & 0x20) == 0, cleared) << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Types, BackupRunArchive,
                         ::testing::Values(TypeCase{kBackupAll, true}, TypeCase{kBackupDifferential, false},
                                           TypeCase{kBackupIncremental, true}));

// Files that cannot be stored as they are: one of 4 GiB (a sparse file), one
// that grew and one that shrank after the scan. Each is reported and left
// out of the set; the run ends with skipped files.
TEST_F(BackupRunTest, FilesThatCannotBeStoredWholeAreReportedAndLeftOut) {
  // The run's own compressor and the workers compressing ahead.
  for (auto [level, threads] : {std::pair{kCompressionNone, 1u}, std::pair{kCompressionNormal, 1u},
                                std::pair{kCompressionNormal, 8u}}) {
    SCOPED_TRACE(level * 100 + threads);
    m_writers.clear();
    fs::remove_all(m_env.Path("changer"));
    fs::remove_all(m_env.Path("src"));
    SetUpRecorder(kFormat1, true);
    Write("src/ok.txt", Pattern(4000, 10, true));
    Write("src/grows.txt", Pattern(4000, 11, true));
    Write("src/shrinks.txt", Pattern(4000, 12, true));
    m_env.WriteFile("src/huge.img", "");
    fs::resize_file(m_env.Path("src/huge.img"), 0x100000000ull);
    MakeJob(level);
    ASSERT_EQ(m_doc.BuildFileSet(nullptr), 0u);
    m_env.WriteFile("src/grows.txt", std::string(5000, 'g'));
    m_env.WriteFile("src/shrinks.txt", std::string(10, 's'));
    BackupRunOutcome outcome;
    BackupRunOptions options;
    options.compressThreads = threads;
    ASSERT_EQ(RunBackup(m_doc, m_drive, m_host, options, &outcome), 0u) << outcome.message;
    EXPECT_TRUE(outcome.skipped);
    EXPECT_EQ(outcome.filesDone, 1u);
    CImageMedia media = Gather(Discs().front(), outcome.backupFileName);
    SetCatalog catalog;
    ASSERT_EQ(ReadSetCatalog(media, catalog), CatalogFault::kNone);
    ASSERT_EQ(catalog.files.size(), 1u);
    EXPECT_EQ(catalog.files[0].path, Sys("src/ok.txt"));
    const Bytes report = ReadAll(outcome.reportPath);
    const std::string text(report.begin(), report.end());
    EXPECT_NE(text.find("File too large to back up (4 GB or more): " + Sys("src/huge.img")), std::string::npos);
    EXPECT_NE(text.find("File size changed: " + Sys("src/grows.txt")), std::string::npos) << text;
    EXPECT_NE(text.find("File size changed: " + Sys("src/shrinks.txt")), std::string::npos) << text;
    for (std::size_t i = 0; i < m_doc.m_fileList.GetCount(); ++i)
      EXPECT_EQ(m_doc.m_fileList.Done(i), m_doc.m_fileList.Path(i) == Sys("src/ok.txt"));
  }
}

TEST(BackupCapacity, RulesOfTheFreeBlocksAndPacketSize) {
  EXPECT_EQ(DiscCapacity(2000, 240), 0u);
  EXPECT_EQ(DiscCapacity(2001, 240), 0u);  // one block left, less than its packet's links
  EXPECT_EQ(DiscCapacity(3000, 240), (1000u - 7u * 5u) * 2048u);
  EXPECT_EQ(DiscCapacity(3000, 120), (1000u - 7u * 9u) * 2048u);
  EXPECT_EQ(pelk32::RecorderPacketSize(35), 120u);
  EXPECT_EQ(pelk32::RecorderPacketSize(40), 240u);
  EXPECT_EQ(EstimateMedia(700'000'000, kCompressionNone), 2u);
  EXPECT_EQ(EstimateMedia(700'000'000, kCompressionHigh), 1u);
  EXPECT_EQ(EstimateMedia(1000, kCompressionNone), 1u);
}

TEST_F(BackupRunTest, NoTargetDrive) {
  CTavo32Doc doc;
  platform::CScriptedHost host;
  BackupRunOutcome outcome;
  EXPECT_EQ(RunBackup(doc, nullptr, host, {}, &outcome), 17u);
  ASSERT_FALSE(host.Texts().empty());
  EXPECT_EQ(host.Texts().front(), "No target drive selected.");
}

}  // namespace
}  // namespace tavo32

namespace tavo32 {
namespace {

// The report's text with the run's times and the test folder masked, and
// CR LF line ends turned into "\n" (false when a line lacks its CR).
bool MaskReport(std::string text, const std::string& hostRoot, const std::string& systemRoot, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      if (out.empty() || out.back() != '\r') return false;
      out.back() = '\n';
    } else {
      out += text[i];
    }
  }
  for (const std::string& root : {systemRoot, hostRoot}) {
    for (std::size_t at; (at = out.find(root)) != std::string::npos;) out.replace(at, root.size(), "<ROOT>");
  }
  // Dates and times: "12/18/26 1:43:04 PM".
  std::string masked;
  for (std::size_t i = 0; i < out.size();) {
    auto digit = [&](std::size_t k) { return k < out.size() && std::isdigit(static_cast<unsigned char>(out[k])); };
    if (digit(i) && digit(i + 1) && i + 8 < out.size() && out[i + 2] == '/' && out[i + 5] == '/') {
      std::size_t end = out.find('M', i);
      if (end != std::string::npos && end - i <= 21) {
        masked += "<TIME>";
        i = end + 1;
        continue;
      }
    }
    masked += out[i++];
  }
  out = masked;
  return true;
}

TEST_F(BackupRunTest, ReportMatchesGoldenFile) {
  SetUpRecorder(kFormat1, true);
  Write("src/a.txt", Pattern(1234, 1, true));
  Write("src/empty.txt", {});
  Write("src/sub/b.txt", Pattern(1'200'000, 2, true));
  m_env.WriteFile("src/sub/gone.txt", "removed after the scan");
  MakeJob(kCompressionNormal);
  ASSERT_EQ(m_doc.BuildFileSet(nullptr), 0u);
  fs::remove(m_env.Path("src/sub/gone.txt"));
  // No calendar time: the file lines show none.
  for (std::size_t i = 0; i < m_doc.m_fileList.GetCount(); ++i)
    m_doc.m_fileList.Edit(i, [](CFileNode& n) { n.m_ftWrite = 0; });
  BackupRunOutcome outcome;
  ASSERT_EQ(RunBackup(m_doc, m_drive, m_host, {}, &outcome), 0u);
  const Bytes report = ReadAll(outcome.reportPath);
  std::string masked;
  ASSERT_TRUE(MaskReport(std::string(report.begin(), report.end()), m_env.Root().string(), Sys(""), masked));
  const std::string goldenPath = "tavo32/tests/golden/backup_run_report.txt";
  if (std::getenv("ARVESTA_UPDATE_GOLDEN")) std::ofstream(goldenPath, std::ios::binary) << masked;
  const Bytes golden = ReadAll(goldenPath);
  EXPECT_EQ(masked, std::string(golden.begin(), golden.end()));
}

}  // namespace
}  // namespace tavo32

namespace tavo32 {
namespace {

// What a set holds on each disc, apart from its times: the data area (the
// backup file before the catalog) and every file record's location.
struct DiscContents {
  Bytes data;
  std::vector<std::string> records;
  bool operator==(const DiscContents&) const = default;
};

class BackupRunThreads : public BackupRunTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  std::vector<DiscContents> BackUp(unsigned threads) {
    m_writers.clear();
    fs::remove_all(m_env.Path("changer"));
    SetUpRecorder(kFormat1, true);
    for (const auto& [name, data] : m_files) m_env.WriteFile(name, std::string(data.begin(), data.end()));
    fs::remove_all(platform::CSettings::Instance().ProgramDirectory() + "Report Files");
    MakeJob(GetParam());
    EXPECT_EQ(m_doc.BuildFileSet(nullptr), 0u);
    // One file grows after the scan, one vanishes: both are reported the same way.
    m_env.WriteFile("src/f07.bin", std::string(200'000, 'x'));
    fs::remove(m_env.Path("src/f11.bin"));
    BackupRunOptions options;
    options.compressThreads = threads;
    BackupRunOutcome outcome;
    EXPECT_EQ(RunBackup(m_doc, m_drive, m_host, options, &outcome), 0u) << outcome.message;
    EXPECT_TRUE(outcome.skipped);
    std::vector<DiscContents> out;
    for (const std::string& disc : Discs()) {
      CImageMedia media = Gather(disc, outcome.backupFileName);
      SetCatalog catalog;
      EXPECT_EQ(ReadSetCatalog(media, catalog), CatalogFault::kNone);
      DiscContents c;
      c.data.assign(media.File().begin(), media.File().begin() + catalog.end.setOffset);
      for (const SetFileEntry& f : catalog.files) {
        const RecordHeader& h = f.record.header;
        c.records.push_back(f.path + " " + std::to_string(h.dataOffset) + " " + std::to_string(h.storedBytes) + " " +
                            std::to_string(h.discNumber) + " " + std::to_string(h.partNumber) + " " +
                            std::to_string(h.totalStoredBytes));
      }
      out.push_back(std::move(c));
    }
    const Bytes report = ReadAll(outcome.reportPath);
    m_reports.emplace_back(report.begin(), report.end());
    return out;
  }
  std::vector<std::string> m_reports;
};

TEST_P(BackupRunThreads, SetIsTheSameWithAnyNumberOfCompressorThreads) {
  for (int i = 0; i < 24; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "src/f%02d.bin", i);
    Write(name, Pattern(60'000 + 9'000 * i, 30 + i, i % 3 != 0));
  }
  const std::vector<DiscContents> single = BackUp(1);
  ASSERT_GE(single.size(), 2u);
  for (unsigned threads : {2u, 8u}) {
    SCOPED_TRACE(threads);
    EXPECT_TRUE(BackUp(threads) == single);
  }
  // The reports differ only in their times.
  auto strip = [](std::string t) {
    std::string out;
    for (char c : t) out += std::isdigit(static_cast<unsigned char>(c)) ? '#' : c;
    return out;
  };
  EXPECT_EQ(strip(m_reports[1]), strip(m_reports[0]));
  EXPECT_EQ(strip(m_reports[2]), strip(m_reports[0]));
}

// Files of several compression pieces, one of them over the work-ahead
// limit (compressed by the run's thread with the pieces on all threads), and
// small ones around them, over several discs.
TEST_P(BackupRunThreads, SetOfFilesOfManyPiecesIsTheSameWithAnyNumberOfThreads) {
  for (int i = 0; i < 12; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "src/f%02d.bin", i);
    Write(name, Pattern(30'000 + 7'000 * i, 60 + i, i % 4 != 0));
  }
  Write("src/g1.bin", Pattern(2 * kImplodePieceSize + 12'345, 3, true));
  Write("src/g2.bin", Pattern(3 * kImplodePieceSize + 99, 4, false));
  Write("src/g3.bin", Pattern((9u << 20) + 7, 5, true));  // over the work-ahead limit of 8 MiB
  const std::vector<DiscContents> single = BackUp(1);
  ASSERT_GE(single.size(), 4u);
  for (unsigned threads : {2u, 8u}) {
    SCOPED_TRACE(threads);
    EXPECT_TRUE(BackUp(threads) == single);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, BackupRunThreads, ::testing::Values(kCompressionNormal, kCompressionHigh));

}  // namespace
}  // namespace tavo32

namespace tavo32 {
namespace {

// Every field of every record of every disc of a set, as text: the set's own
// time and description left out, the test folder as <ROOT>, and the catalog
// positions counted without the description and the test folder's length in
// each path before them (both vary from run to run); the data before the
// catalog as its checksum. Any byte the writer puts differently shows.
std::string DumpSet(const std::vector<std::pair<SetCatalog, Bytes>>& discs, const std::string& root) {
  std::ostringstream out;
  auto path = [&](std::string p) {
    if (p.compare(0, root.size(), root) == 0) p.replace(0, root.size(), "<ROOT>");
    return p;
  };
  auto times = [](const ItemTimes& t) {
    return std::to_string(t.write.Value()) + " " + std::to_string(t.creation.Value()) + " " +
           std::to_string(t.access.Value());
  };
  for (const auto& [c, data] : discs) {
    const uint64_t base = c.end.setOffset + c.start.descriptionLength;
    uint64_t paths = 0;
    auto at = [&](uint64_t offset) { return std::to_string(offset - base - paths * root.size()); };
    const Checksum128 sum = CContentHash::Of(data.data(), data.size());
    out << "disc " << c.start.discNumber << " level " << c.start.compressionLevel << " name " << c.setName
        << " setOffset " << c.start.setOffset << " data " << data.size() << " ";
    for (uint8_t b : sum) out << std::hex << static_cast<int>(b) << std::dec;
    out << " nameLength " << c.start.setNameLength << " " << c.start.setNameLength2 << " format "
        << static_cast<int>(c.start.formatByte1) << " local " << static_cast<int>(c.start.localTimes) << "\n";
    for (const SetDirectoryEntry& d : c.directories) {
      const DirectoryRecord& r = d.record;
      out << "dir " << path(d.path) << " at " << at(r.header.dataOffset) << " disc "
          << static_cast<int>(r.header.discNumber) << " icon " << r.header.iconIndex << " attr " << r.attributes
          << " times " << times(r.times) << " number " << r.directoryNumber << "\n";
      ++paths;
    }
    for (const SetFileEntry& f : c.files) {
      const FileRecord& r = f.record;
      ++paths;
      out << "file " << path(f.path) << " next " << at(r.header.nextRecordOffset) << " size "
          << r.header.originalSize << " data " << r.header.dataOffset << " stored " << r.header.storedBytes
          << " disc " << static_cast<int>(r.header.discNumber) << " part " << static_cast<int>(r.header.partNumber)
          << " total " << r.header.totalStoredBytes << " icon " << r.header.iconIndex << " attr " << r.attributes
          << " times " << times(r.times) << " numbers " << r.directoryNumber << " " << r.fileNumber << "\n";
    }
    out << "end disc " << c.end.discNumber << " last " << c.end.lastDisc << " level " << c.end.compressionLevel
        << " area " << c.end.dataAreaRecordOffset << " links " << c.end.linkWordCount << " mode "
        << static_cast<int>(c.end.linkMode) << "\n";
  }
  return out.str();
}

class BackupRunGolden : public BackupRunTest, public ::testing::WithParamInterface<uint32_t> {};

// A fixed tree (nested folders, an empty file, compressible and random
// files, one spanning discs) backed up at level 1 and 3 gives the set the
// code has always written: the golden dumps were made before the run's
// per-file work and memory were cut down.
// The zone is UTC while the test runs (the records hold local times), and
// as it was afterwards.
class CUtcZone {
 public:
  CUtcZone() {
    if (const char* tz = std::getenv("TZ")) m_strOld = tz, m_bHad = true;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  ~CUtcZone() {
    if (m_bHad) ::setenv("TZ", m_strOld.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::string m_strOld;
  bool m_bHad = false;
};

TEST_P(BackupRunGolden, SetMatchesGoldenDump) {
  const CUtcZone utc;
  SetUpRecorder(kFormat1, true);
  Write("src/empty.txt", {});
  Write("src/a.txt", Pattern(1234, 1, true));
  for (int i = 0; i < 30; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "src/d%d/sub/f%02d.bin", i % 3, i);
    Write(name, Pattern(5'000 + 3'001 * i, 40 + i, i % 2 == 0));
  }
  Write("src/d1/big.bin", Pattern(700'000, 9, false));
  MakeJob(GetParam());
  m_doc.m_strBackupFileName = "GOLD.NBF";
  ASSERT_EQ(m_doc.BuildFileSet(nullptr), 0u);
  uint64_t t = 132'000'000'000'000'000ull;  // a FILETIME in 2019
  auto stampTimes = [&t](CFileNode& n) {
    n.m_ftCreation = t += 10'000'000ull * 3'700;
    n.m_ftAccess = t + 10'000'000ull * 60;
    n.m_ftWrite = t + 10'000'000ull * 120;
  };
  for (const auto& n : m_doc.m_dirList) stampTimes(*n);
  for (std::size_t i = 0; i < m_doc.m_fileList.GetCount(); ++i) m_doc.m_fileList.Edit(i, stampTimes);
  BackupRunOutcome outcome;
  ASSERT_EQ(RunBackup(m_doc, m_drive, m_host, {}, &outcome), 0u) << outcome.message;
  std::vector<std::pair<SetCatalog, Bytes>> discs;
  for (const std::string& disc : Discs()) {
    CImageMedia media = Gather(disc, outcome.backupFileName);
    SetCatalog catalog;
    ASSERT_EQ(ReadSetCatalog(media, catalog), CatalogFault::kNone);
    Bytes data(media.File().begin(), media.File().begin() + catalog.end.setOffset);
    discs.emplace_back(std::move(catalog), std::move(data));
  }
  ASSERT_GE(discs.size(), 2u);
  const std::string dump = DumpSet(discs, Sys(""));
  const std::string goldenPath = "tavo32/tests/golden/backup_set_level" + std::to_string(GetParam()) + ".txt";
  if (std::getenv("ARVESTA_UPDATE_GOLDEN")) std::ofstream(goldenPath, std::ios::binary) << dump;
  const Bytes golden = ReadAll(goldenPath);
  EXPECT_EQ(dump, std::string(golden.begin(), golden.end()));
}

INSTANTIATE_TEST_SUITE_P(Levels, BackupRunGolden, ::testing::Values(kCompressionNone, kCompressionNormal));

}  // namespace
}  // namespace tavo32
