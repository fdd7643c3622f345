// The backup run end to end on emulated recorders through the real
// transport: small discs so that a set spans three of them, both data
// formats, the discs exported and their backup files gathered by pycdlib
// (independently of our disc reader), every disc's catalog read back and
// every file reassembled from its parts; the catalog file and the result
// file byte for byte; archive attributes by backup type; the next-disc
// prompt cancelled and answered with a disc that already holds the set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pelk32/drive_list.h"
#include "pelk32/recorder_format.h"
#include "platform/aspi.h"
#include "platform/drive_map.h"
#include "platform/emulated_recorders.h"
#include "platform/file_status.h"
#include "platform/host.h"
#include "platform/settings.h"
#include "platform/test_support.h"
#include "tavo32/backup_run.h"
#include "tavo32/backup_set_reader.h"
#include "tavo32/backup_start.h"
#include "tavo32/catalog.h"
#include "tavo32/implode.h"
#include "tavo32/job_document.h"
#include "vrec/disc.h"
#include "vrec/recorder.h"

namespace tavo32 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kDiscBlocks = 3000;  // about 1.9 MB a disc

Bytes Pattern(std::size_t size, uint32_t seed, bool compressible) {
  Bytes b(size);
  uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    b[i] = compressible ? static_cast<uint8_t>("abcdefgh"[(x >> 28) & 7]) : static_cast<uint8_t>(x >> 24);
  }
  return b;
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The backup file of one exported disc (gathered by pycdlib) and the disc
// image's blocks for the data area.
class CImageMedia : public IBackupMedia {
 public:
  CImageMedia(Bytes file, Bytes image) : m_file(std::move(file)), m_image(std::move(image)) {}
  uint32_t OpenBackupFile() override { return 0; }
  void CloseBackupFile() override {}
  uint64_t BackupFileSize() override { return m_file.size(); }
  uint32_t ReadBackupFile(uint64_t offset, uint8_t* buffer, std::size_t size) override {
    if (offset > m_file.size() || size > m_file.size() - offset) return 10;
    std::memcpy(buffer, m_file.data() + offset, size);
    return 0;
  }
  uint32_t ReadBlocks(uint32_t lba, uint32_t count, uint8_t* buffer) override {
    const uint64_t at = uint64_t{lba} * 2048, n = uint64_t{count} * 2048;
    if (at + n > m_image.size()) return 1005;
    std::memcpy(buffer, m_image.data() + at, n);
    return 0;
  }
  const Bytes& File() const { return m_file; }

 private:
  Bytes m_file, m_image;
};

// A host whose next-disc answers can put a chosen disc into the tray first.
class CDiscHost : public platform::CScriptedHost {
 public:
  std::vector<std::string> insertBeforePrompt;  // disc file names, one per prompt ("" = leave the tray)
  std::string changer;
  int prompts = 0;
  platform::MessageAnswer PromptDisc(const platform::DiscPrompt& prompt) override {
    const std::size_t i = static_cast<std::size_t>(prompts++);
    if (i < insertBeforePrompt.size() && !insertBeforePrompt[i].empty())
      vrec::WriteTray(changer, {insertBeforePrompt[i], false});
    return platform::CScriptedHost::PromptDisc(prompt);
  }
};

struct Model {
  const char* vendor;
  const char* product;
  int dataFormat;
};

class BackupRunTest : public ::testing::Test {
 protected:
  void SetUpRecorder(const Model& model, bool autoFeed) {
    m_changer = m_env.MakeFolder("changer");
    std::string error;
    ASSERT_TRUE(vrec::CDisc::Create(m_changer + "/disc-0001" + vrec::kDiscSuffix, vrec::MediaKind::kCdR, kDiscBlocks,
                                    error))
        << error;
    ASSERT_TRUE(vrec::WriteTray(m_changer, {std::string("disc-0001") + vrec::kDiscSuffix, false}));
    platform::EmulatedRecorder r;
    r.name = "VREC0";
    r.identifier = "atapi";
    r.options.identity.vendor = model.vendor;
    r.options.identity.product = model.product;
    r.options.changer = m_changer;
    r.options.autoFeed = autoFeed;
    platform::OverrideEmulatedRecorders(std::vector<platform::EmulatedRecorder>{r});
    platform::ResetTransport();
    ASSERT_EQ(pelk32::BuildCDWriterList(m_writers, true), 0u);
    ASSERT_FALSE(m_writers.empty());
    m_drive = m_writers.front().get();
    ASSERT_EQ(pelk32::RecorderDataFormat(m_drive->GetBaseModel()), model.dataFormat);
    m_host.changer = m_changer;
  }

  void TearDown() override {
    m_writers.clear();
    platform::OverrideEmulatedRecorders(std::nullopt);
    platform::ResetTransport();
  }

  std::string Sys(const std::string& relative) const {
    std::string s;
    EXPECT_TRUE(platform::HostToSystemPath(m_env.Path(relative), s));
    return s;
  }

  void Write(const std::string& relative, const Bytes& data) {
    m_files[relative] = data;
    m_env.WriteFile(relative, std::string(data.begin(), data.end()));
  }

  // A job selecting the folder "src".
  void MakeJob(uint32_t compression, uint32_t backupType = kBackupAll) {
    m_doc.OnNewDocument();
    m_doc.m_strTitle = "Weekly.BJF";
    m_doc.m_strPathName = m_env.Path("Weekly.BJF");
    m_doc.m_strBackupFileName = "Weekly_261218_101500.NBF";
    m_doc.m_nCompression = compression;
    m_doc.m_nBackupType = backupType;
    m_doc.m_bVerify = 0;
    m_doc.m_nReportBackup = 1;
    platform::FindData f;
    ASSERT_EQ(platform::GetFindData(m_env.Path("src"), f), 0u);
    m_doc.m_selected.AddTail(m_doc.MakeNode(Sys("src"), f));
  }

  uint32_t Run(BackupRunOutcome& outcome) {
    EXPECT_EQ(m_doc.BuildFileSet(nullptr), 0u);
    BackupRunOptions options;
    options.showResult = true;
    return RunBackup(m_doc, m_drive, m_host, options, &outcome);
  }

  // The discs of the changer that hold something (the changer feeds a blank
  // one when the last disc is reloaded).
  std::vector<std::string> Discs() const {
    std::vector<std::string> out;
    for (const std::string& name : vrec::ListDiscs(m_changer)) {
      std::string error;
      auto disc = vrec::CDisc::Open(m_changer + "/" + name, error);
      if (disc && disc->Status() != vrec::DiscStatus::kEmpty) out.push_back(name);
    }
    return out;
  }

  // Exports a disc and gathers its backup file with pycdlib.
  CImageMedia Gather(const std::string& discName, const std::string& fileName) {
    std::string error;
    auto disc = vrec::CDisc::Open(m_changer + "/" + discName, error);
    EXPECT_TRUE(disc) << error;
    const std::string image = m_env.Path(discName + ".iso");
    const std::string out = m_env.Path("gathered-" + discName);
    EXPECT_TRUE(disc && disc->Export(image, error)) << error;
    const std::string cmd = "/usr/bin/python3 orvo32/tests/session_check.py '" + image + "' '" + out + "' > /dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return CImageMedia(ReadAll(out + "/" + fileName), ReadAll(image));
  }

  platform::CTestEnvironment m_env;
  std::string m_changer;
  pelk32::CDriveList m_writers;
  pelk32::CDrive* m_drive = nullptr;
  CDiscHost m_host;
  CTavo32Doc m_doc;
  std::map<std::string, Bytes> m_files;  // relative path -> contents
};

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
  ASSERT_EQ(RunBackup(m_doc, m_drive, m_host, options, &outcome), 0u) << outcome.message;
  EXPECT_TRUE(outcome.skipped);
  EXPECT_EQ(outcome.message, "Backup completed with skipped file(s).");
  EXPECT_EQ(outcome.discs, 3);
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
  for (const auto& node : m_doc.m_fileList) {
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

INSTANTIATE_TEST_SUITE_P(Types, BackupRunArchive,
                         ::testing::Values(TypeCase{kBackupAll, true}, TypeCase{kBackupDifferential, false},
                                           TypeCase{kBackupIncremental, true}));

// Files that cannot be stored as they are: one of 4 GiB (a sparse file), one
// that grew and one that shrank after the scan. Each is reported and left
// out of the set; the run ends with skipped files.
TEST_F(BackupRunTest, FilesThatCannotBeStoredWholeAreReportedAndLeftOut) {
  for (uint32_t level : {kCompressionNone, kCompressionNormal}) {
    SCOPED_TRACE(level);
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
    ASSERT_EQ(RunBackup(m_doc, m_drive, m_host, {}, &outcome), 0u) << outcome.message;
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
    for (const auto& n : m_doc.m_fileList) EXPECT_EQ(n->m_bDone != 0, n->m_strPath == Sys("src/ok.txt"));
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
