// The restore, compare and verify runs end to end: sets written by the
// backup run onto emulated recorders (small discs, so the set spans three),
// read back through the drive letter and the disc-file provider, restored
// into real folders and compared with the sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "backup_run_fixture.h"
#include "orvo32/disc_files.h"
#include "pelk32/errors.h"
#include "pelk32/drive_list.h"
#include "pelk32/recorder_format.h"
#include "platform/aspi.h"
#include "platform/drive_map.h"
#include "platform/emulated_recorder_setup.h"
#include "platform/file_status.h"
#include "platform/host.h"
#include "platform/posix_metadata.h"
#include "platform/settings.h"
#include "platform/test_support.h"
#include "tavo32/backup_run.h"
#include "tavo32/catalog.h"
#include "tavo32/job_document.h"
#include "tavo32/restore.h"
#include "vrec/disc.h"
#include "vrec/recorder.h"

namespace tavo32 {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using backup_run_testing::Model;
using backup_run_testing::Pattern;
using backup_run_testing::ReadAll;

std::string Text(const std::string& path) {
  const Bytes b = ReadAll(path);
  return std::string(b.begin(), b.end());
}

// Inserts the disc a prompt names ("0002" -> disc-0002) from the changer.
class CChangerHost : public platform::CScriptedHost {
 public:
  std::string changer;
  std::vector<std::string> labels;  // the labels asked for, in order
  std::string cancelAt;             // the label whose prompt is cancelled
  platform::MessageAnswer PromptDisc(const platform::DiscPrompt& prompt) override {
    labels.push_back(prompt.label);
    if (!cancelAt.empty() && prompt.label == cancelAt) return platform::MessageAnswer::kCancel;
    // The backup's next-disc prompts are answered by the changer's feed.
    if (prompt.label.size() == 4)
      vrec::WriteTray(changer, {"disc-" + prompt.label + vrec::kDiscSuffix, false});
    platform::CScriptedHost::PromptDisc(prompt);
    return platform::MessageAnswer::kOk;
  }
};

class RestoreTest : public backup_run_testing::EmulatedRecorderTest {
 protected:
  void SetUpRecorder(const Model& model) {
    ASSERT_NO_FATAL_FAILURE(StartRecorder(model, true));
    orvo32::RegisterDiscFiles();
    ASSERT_NO_FATAL_FAILURE(FindRecorder());
    ASSERT_EQ(m_drive->GetDriveLetter(), 'R');
    m_host.changer = m_changer;
  }

  // The usual tree: a file spanning discs, small ones, an empty one, a
  // read-only one.
  void WriteTree() {
    Write("tree/a.txt", Pattern(20000, 1, true));
    Write("tree/big.bin", Pattern(3'400'000, 2, false));
    Write("tree/empty.txt", {});
    Write("tree/sub/ro.txt", Pattern(5000, 3, true));
    Write("tree/sub/z.bin", Pattern(900'000, 4, false));
    fs::permissions(m_env.Path("tree/sub/ro.txt"), fs::perms::owner_read | fs::perms::group_read);
  }

  void Backup(uint32_t compression, bool verify = false) {
    ASSERT_NO_FATAL_FAILURE(NewJobSelecting(m_doc, "tree", compression));
    m_doc.m_bVerify = verify ? 1 : 0;
    ASSERT_EQ(m_doc.BuildFileSet(nullptr), 0u);
    BackupRunOptions options;
    options.showResult = false;
    if (verify) {
      options.verify = [this] {
        VerifyOptions v;
        v.backupFileName = m_doc.m_strLastBackupName;
        v.bytesTotal = m_doc.m_nSelectedBytes;
        return RunVerify(m_doc.m_fileList, *m_drive, m_host, v, &m_verify);
      };
    }
    ASSERT_EQ(RunBackup(m_doc, m_drive, m_host, options, &m_backup), verify ? m_verify.error : 0u)
        << m_backup.message;
    m_host.labels.clear();
  }

  std::string BackupPath() const { return "R:\\" + m_backup.backupFileName; }

  // Puts disc n of the changer into the recorder.
  void Insert(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "disc-%04d%s", n, vrec::kDiscSuffix);
    ASSERT_TRUE(vrec::WriteTray(m_changer, {name, false}));
  }

  // Reads the set from the last disc, put into the recorder.
  void Load(RestoreSet& set) {
    Insert(m_backup.discs);
    CDiscMedia media(BackupPath());
    ASSERT_EQ(LoadSetFromDisc(media, m_host, set), 0u);
  }

  void ExpectSameTree(const std::string& root) {
    for (const auto& [rel, data] : m_files) {
      const std::string restored = root + "/" + rel.substr(std::string("tree/").size());
      EXPECT_TRUE(ReadAll(restored) == data) << restored;
      platform::FindData a, b;
      ASSERT_EQ(platform::GetFindData(restored, a), 0u) << restored;
      ASSERT_EQ(platform::GetFindData(m_env.Path(rel), b), 0u);
      EXPECT_EQ(a.write / 10000000, b.write / 10000000) << rel;
      EXPECT_EQ(a.attributes & 0x01, b.attributes & 0x01) << rel;
    }
  }

  CChangerHost m_host;
  CTavo32Doc m_doc;
  BackupRunOutcome m_backup;
  RestoreOutcome m_verify;
};

struct FormatCase {
  Model model;
  uint32_t compression;
};
class RestoreRoundTrip : public RestoreTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(RestoreRoundTrip, AlternativeLocationThenCompareThenVerify) {
  SetUpRecorder(GetParam().model);
  WriteTree();
  Backup(GetParam().compression);
  ASSERT_EQ(m_backup.discs, 3);

  RestoreSet set;
  Load(set);
  EXPECT_EQ(set.files.size(), 5u);
  RestoreOptions options;
  options.alternativeFolder = Sys("out") + "\\";
  options.showResult = false;
  RestoreOutcome out;
  ASSERT_EQ(RunRestore(set, *std::make_unique<CDiscMedia>(BackupPath()), m_host, options, &out), 0u)
      << Text(out.reportPath);
  EXPECT_EQ(out.files, 5u);
  EXPECT_EQ(out.message, "Restore completed successfully.");
  // The discs in order: the first part of big.bin on disc 1, the rest later.
  ASSERT_FALSE(m_host.labels.empty());
  EXPECT_EQ(m_host.labels.front(), "0001");
  EXPECT_TRUE(std::is_sorted(m_host.labels.begin(), m_host.labels.end())) << ::testing::PrintToString(m_host.labels);
  const std::string root = m_env.Path("out") + m_env.Path("tree");
  ExpectSameTree(root);

  // Compare with the originals: nothing differs.
  CDiscMedia media(BackupPath());
  options.alternativeFolder.clear();
  RestoreOutcome cmp;
  EXPECT_EQ(RunCompare(set, media, m_host, options, &cmp), 0u) << Text(cmp.reportPath);
  EXPECT_EQ(cmp.files, 5u);
  const std::string report = Text(cmp.reportPath);
  EXPECT_NE(report.find("\tCompared File Count: 5\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\tTotal Bytes Comparing: 4,325,000\r\n"), std::string::npos) << report;

  // The last byte of one file, another deleted, a third of another size.
  Bytes changed = m_files["tree/sub/z.bin"];
  changed.back() ^= 0x5A;
  m_env.WriteFile("tree/sub/z.bin", std::string(changed.begin(), changed.end()));
  fs::remove(m_env.Path("tree/a.txt"));
  m_env.WriteFile("tree/big.bin", "short");
  m_host.labels.clear();
  RestoreOutcome diff;
  EXPECT_EQ(RunCompare(set, media, m_host, options, &diff), kErrNotCompared);
  const std::string d = Text(diff.reportPath);
  EXPECT_NE(d.find("\tFile not compared: " + Sys("tree/sub/z.bin") + "\r\n"), std::string::npos) << d;
  EXPECT_NE(d.find("\tSkipped File: " + Sys("tree/a.txt") + " - does not exist\r\n"), std::string::npos) << d;
  EXPECT_NE(d.find("\tFile size changed: " + Sys("tree/big.bin") + "\r\n"), std::string::npos) << d;
  // Neither the file of another size nor the empty one was read.
  EXPECT_LE(diff.bytes, 900'000u + 5000u);
  for (const std::string& l : m_host.labels) EXPECT_NE(l, "0001") << "big.bin's first disc was asked for";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RestoreRoundTrip,
    ::testing::Values(FormatCase{{"RICOH", "CD-R/RW MP7080A", 1}, kCompressionNone},
                      FormatCase{{"RICOH", "CD-R/RW MP7080A", 1}, kCompressionNormal},
                      FormatCase{{"MITSUMI", "CR-2600TE", 2}, kCompressionNone},
                      FormatCase{{"MITSUMI", "CR-2600TE", 2}, kCompressionHigh}),
    [](const auto& info) {
      return std::string(info.param.model.dataFormat == 2 ? "Format2" : "Format1") + "Level" +
             std::to_string(info.param.compression);
    });

const Model kFormat1{"RICOH", "CD-R/RW MP7080A", 1};
const Model kFormat2{"MITSUMI", "CR-2600TE", 2};

// Verify right after the backup, with the last disc still in the recorder;
// then the same verify after a change in a file's last byte and a deletion.
TEST_F(RestoreTest, VerifyAfterBackupAndAfterChanges) {
  for (const Model& model : {kFormat1, kFormat2}) {
    SCOPED_TRACE(model.dataFormat);
    m_writers.clear();
    fs::remove_all(m_env.Path("changer"));
    fs::remove_all(m_env.Path("tree"));
    m_files.clear();
    SetUpRecorder(model);
    WriteTree();
    Backup(kCompressionNormal, true);
    EXPECT_EQ(m_verify.error, 0u);
    EXPECT_EQ(m_backup.message, "Backup completed successfully.");
    EXPECT_EQ(m_verify.files, 5u);
    const std::string report = Text(m_verify.reportPath);
    EXPECT_NE(report.find("\tCompared File Count: 5\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\tTotal Bytes Comparing: 4,325,000\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\tCompare Operation:  No error.\r\n"), std::string::npos) << report;

    Bytes changed = m_files["tree/a.txt"];
    changed.back() = changed.back() == 'a' ? 'b' : 'a';
    m_env.WriteFile("tree/a.txt", std::string(changed.begin(), changed.end()));
    VerifyOptions v;
    v.backupFileName = m_backup.backupFileName;
    RestoreOutcome out;
    EXPECT_EQ(RunVerify(m_doc.m_fileList, *m_drive, m_host, v, &out), 203u);
    EXPECT_NE(Text(out.reportPath).find("\tFile not compared: " + Sys("tree/a.txt") + "\r\n"), std::string::npos);
    fs::remove(m_env.Path("tree/sub/z.bin"));
    m_env.WriteFile("tree/a.txt", std::string(m_files["tree/a.txt"].begin(), m_files["tree/a.txt"].end()));
    EXPECT_EQ(RunVerify(m_doc.m_fileList, *m_drive, m_host, v, &out), 24u);
    EXPECT_NE(Text(out.reportPath).find("\tSkipped File: " + Sys("tree/sub/z.bin") + " - does not exist\r\n"),
              std::string::npos);
    EXPECT_EQ(out.files, 4u);
  }
}

TEST_F(RestoreTest, OriginalLocationUnderEachReplaceRule) {
  SetUpRecorder(kFormat1);
  WriteTree();
  Backup(kCompressionNormal);
  RestoreSet set;
  Load(set);
  RestoreOptions options;
  options.showResult = false;
  const auto run = [&](uint32_t rule) {
    options.replaceRule = rule;
    RestoreOutcome out;
    CDiscMedia media(BackupPath());
    RunRestore(set, media, m_host, options, &out);
    return out;
  };

  // Never: every existing file is skipped and reported.
  RestoreOutcome out = run(kReplaceNever);
  EXPECT_EQ(out.error, 0u);
  EXPECT_TRUE(out.skipped);
  EXPECT_EQ(out.files, 0u);
  std::string report = Text(out.reportPath);
  EXPECT_NE(report.find("\tSkipped File: " + Sys("tree/a.txt") + " - already exists\r\n"), std::string::npos);
  EXPECT_EQ(report.find("Processed File Count"), std::string::npos) << report;

  // Newer: the same time is skipped; an older copy on disk and a missing
  // file are restored.
  m_env.WriteFile("tree/a.txt", "older local copy");
  fs::last_write_time(m_env.Path("tree/a.txt"), fs::last_write_time(m_env.Path("tree/a.txt")) - std::chrono::hours(48));
  fs::remove(m_env.Path("tree/sub/z.bin"));
  out = run(kReplaceIfNewer);
  EXPECT_EQ(out.error, 0u);
  EXPECT_EQ(out.files, 2u);
  report = Text(out.reportPath);
  EXPECT_NE(report.find("\tSkipped File: " + Sys("tree/big.bin") + " - already exists\r\n"), std::string::npos);
  EXPECT_TRUE(ReadAll(m_env.Path("tree/a.txt")) == m_files["tree/a.txt"]);
  EXPECT_TRUE(ReadAll(m_env.Path("tree/sub/z.bin")) == m_files["tree/sub/z.bin"]);

  // Always: a read-only file with other contents is replaced and read-only again.
  fs::permissions(m_env.Path("tree/sub/ro.txt"), fs::perms::owner_write, fs::perm_options::add);
  m_env.WriteFile("tree/sub/ro.txt", "edited");
  fs::permissions(m_env.Path("tree/sub/ro.txt"), fs::perms::owner_write, fs::perm_options::remove);
  out = run(kReplaceAlways);
  EXPECT_EQ(out.error, 0u) << Text(out.reportPath);
  EXPECT_EQ(out.files, 5u);
  EXPECT_FALSE(out.skipped);
  ExpectSameTree(m_env.Path("tree"));
  // No temporary file is left beside any target.
  for (const auto& entry : fs::recursive_directory_iterator(m_env.Path("tree")))
    EXPECT_EQ(entry.path().filename().string().find(".arvesta-"), std::string::npos) << entry.path();
}

// A medium error on the disc under rule 3: the files whose data it hits are
// reported, the run goes on, and the files already there stay as they were.
TEST_F(RestoreTest, ReadErrorLeavesTheExistingFileUntouched) {
  SetUpRecorder(kFormat2);
  WriteTree();
  Backup(kCompressionNormal);
  RestoreSet set;
  Load(set);
  // The first block of a.txt's data on disc 1.
  const RestoreEntry& a = *std::find_if(set.files.begin(), set.files.end(),
                                        [&](const RestoreEntry& e) { return e.path == Sys("tree/a.txt"); });
  Insert(1);
  SetCatalog first;
  {
    CDiscMedia media(BackupPath());
    ASSERT_EQ(media.OpenBackupFile(), 0u);
    ASSERT_EQ(ReadSetCatalog(media, first), CatalogFault::kNone);
  }
  uint32_t lba = 0;
  ASSERT_TRUE(MapLinkedAddress(first.dataArea.dataStartLba + a.dataOffset / 2048, first.linkWords, lba));
  vrec::Faults faults;
  faults.readErrorLba = static_cast<int32_t>(lba);
  platform::EmulatedRecorderAt(m_drive->Info().hostAdapter)->ArmFaults(faults);

  m_env.WriteFile("tree/a.txt", "the only good copy");
  fs::remove(m_env.Path("tree/sub/ro.txt"));
  RestoreOptions options;
  options.showResult = false;
  options.replaceRule = kReplaceAlways;
  RestoreOutcome out;
  CDiscMedia media(BackupPath());
  EXPECT_EQ(RunRestore(set, media, m_host, options, &out), 203u);
  const std::string report = Text(out.reportPath);
  EXPECT_NE(report.find("\tDecompression error: " + Sys("tree/a.txt") + "\r\n"), std::string::npos) << report;
  EXPECT_EQ(Text(m_env.Path("tree/a.txt")), "the only good copy");
  EXPECT_TRUE(ReadAll(m_env.Path("tree/sub/ro.txt")) == m_files["tree/sub/ro.txt"]);
  for (const auto& entry : fs::recursive_directory_iterator(m_env.Path("tree")))
    EXPECT_EQ(entry.path().filename().string().find(".arvesta-"), std::string::npos) << entry.path();
}

// From the job's catalog file, with no disc in the recorder: the discs are
// asked for in order and the tree's three catalog levels are dropped.
TEST_F(RestoreTest, CatalogVariantAsksForTheDiscsInOrder) {
  SetUpRecorder(kFormat1);
  WriteTree();
  Backup(kCompressionNone);
  std::string catalogPath;
  ASSERT_EQ(WriteCatalog(platform::CSettings::Instance().ProgramDirectory(), m_backup.backupFileName,
                         m_doc.m_dirList, m_doc.m_fileList, &catalogPath),
            0u);
  RestoreSet set;
  ASSERT_EQ(LoadSetFromCatalog(catalogPath, 'R', set), 1);
  EXPECT_EQ(set.levels.size(), 3u);
  EXPECT_EQ(set.backupPath, BackupPath());
  ASSERT_TRUE(vrec::WriteTray(m_changer, {"", false}));
  RestoreOptions options;
  options.showResult = false;
  options.alternativeFolder = Sys("again") + "\\";
  RestoreOutcome out;
  CDiscMedia media(BackupPath());
  ASSERT_EQ(RunRestore(set, media, m_host, options, &out), 0u) << Text(out.reportPath);
  EXPECT_EQ(m_host.labels, (std::vector<std::string>{"0001", "0002", "0003"}));
  ExpectSameTree(m_env.Path("again") + m_env.Path("tree"));
}

// Cancelling the prompt for the second disc in the middle of a file that
// spans discs: the run ends with 201, the half file is gone.
TEST_F(RestoreTest, CancelAtTheDiscPromptEndsTheRun) {
  SetUpRecorder(kFormat1);
  WriteTree();
  Backup(kCompressionNone);
  RestoreSet set;
  Load(set);
  SelectPaths(set, {Sys("tree/big.bin"), Sys("tree/sub")});
  m_host.cancelAt = "0002";
  RestoreOptions options;
  options.alternativeFolder = Sys("out") + "\\";
  RestoreOutcome out;
  CDiscMedia media(BackupPath());
  EXPECT_EQ(RunRestore(set, media, m_host, options, &out), 201u);
  EXPECT_TRUE(out.cancelled);
  EXPECT_EQ(out.message, "User cancelled.");
  const std::string report = Text(out.reportPath);
  EXPECT_NE(report.find("\tRestore Operation:  User cancelled.\r\n"), std::string::npos) << report;
  EXPECT_FALSE(fs::exists(m_env.Path("out") + m_env.Path("tree/big.bin")));
  EXPECT_FALSE(fs::exists(m_env.Path("out") + m_env.Path("tree/sub/z.bin")));
}

// A full target disk: the message, the partial file deleted, the run ended.
// Needs a small file system (mount -t tmpfs -o size=1m tmpfs DIR), named by
// ARVESTA_SMALL_FS.
TEST_F(RestoreTest, FullTargetDiskEndsTheRun) {
  const char* small = std::getenv("ARVESTA_SMALL_FS");
  if (small == nullptr || *small == '\0') GTEST_SKIP() << "ARVESTA_SMALL_FS names no small file system";
  SetUpRecorder(kFormat1);
  WriteTree();
  Backup(kCompressionNormal);
  RestoreSet set;
  Load(set);
  // One thread, and writer threads with files prepared ahead of the full disk.
  for (unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    const std::string out = std::string(small) + "/restore-full";
    fs::remove_all(out);
    fs::create_directories(out);
    std::string system;
    ASSERT_TRUE(platform::HostToSystemPath(out, system));
    RestoreOptions options;
    options.alternativeFolder = system + "\\";
    options.showResult = false;
    options.writeThreads = threads;
    Insert(m_backup.discs);
    RestoreOutcome result;
    CDiscMedia media(BackupPath());
    const std::size_t shown = m_host.Texts().size();
    EXPECT_EQ(RunRestore(set, media, m_host, options, &result), 2u);
    const std::vector<std::string> texts = m_host.Texts();
    EXPECT_NE(std::find(texts.begin() + static_cast<long>(shown), texts.end(), "Inefficient disk space for retore"),
              texts.end());
    EXPECT_EQ(result.files, 1u);  // a.txt; big.bin filled the disk, nothing after it was tried
    EXPECT_FALSE(fs::exists(out + m_env.Path("tree/big.bin")));
    EXPECT_FALSE(fs::exists(out + m_env.Path("tree/sub")));
    for (const auto& entry : fs::recursive_directory_iterator(out))
      EXPECT_EQ(entry.path().filename().string().find(".arvesta-"), std::string::npos) << entry.path();
    fs::remove_all(out);
  }
}

// Restores with one thread and with writer threads must be the same run:
// the same tree (bytes, modes, nanosecond times), the same report lines in
// the same order, the same outcome.
class RestoreThreads : public RestoreTest {
 protected:
  // Many small files in a flat folder and in nested ones, beside the usual
  // tree (whose big.bin spans the three discs).
  void WriteManyFiles() {
    WriteTree();
    for (int i = 0; i < 240; ++i) {
      const std::string folder = i % 3 == 0 ? "tree/flat/" : "tree/d" + std::to_string(i % 7) + "/e" + std::to_string(i % 2) + "/";
      Write(folder + "f" + std::to_string(i) + ".txt", Pattern(static_cast<std::size_t>(i * 37 % 3000), i, i % 2 == 0));
    }
  }

  struct Run {
    RestoreOutcome out;
    std::vector<std::string> lines;  // the report's file lines, the output folder named OUT
    std::vector<std::string> texts;  // what the host showed
  };
  // The report a restore of `set` writes (one file for every run of the set).
  std::string ReportPathOf(RestoreSet& set) {
    if (m_strReport.empty()) {
      RestoreOptions options;
      options.showResult = false;
      options.alternativeFolder = Sys("probe") + "\\";
      RestoreOutcome out;
      CDiscMedia media(BackupPath());
      RunRestore(set, media, m_host, options, &out);
      m_strReport = out.reportPath;
    }
    return m_strReport;
  }
  std::string m_strReport;

  // A fresh recorder and tree, for the next case of a table.
  void StartOver() {
    m_writers.clear();
    fs::remove_all(m_env.Path("changer"));
    fs::remove_all(m_env.Path("tree"));
    m_files.clear();
    m_strReport.clear();
    SetUpRecorder(kFormat1);
  }

  Run RestoreInto(RestoreSet& set, const std::string& folder, unsigned threads, uint32_t rule = kReplaceNever) {
    Run r;
    RestoreOptions options;
    options.showResult = false;
    options.alternativeFolder = Sys(folder) + "\\";
    options.replaceRule = rule;
    options.writeThreads = threads;
    // Each run finds the set's last disc in the recorder.
    Insert(m_backup.discs);
    CDiscMedia media(BackupPath());
    const std::string reportPath = ReportPathOf(set);
    const std::size_t shown = m_host.Texts().size();
    const auto reportSize = static_cast<std::size_t>(fs::exists(reportPath) ? fs::file_size(reportPath) : 0);
    RunRestore(set, media, m_host, options, &r.out);
    EXPECT_EQ(r.out.reportPath, reportPath);
    // What the host showed, but the count of files restored: with writer
    // threads it follows the files as they are finished, a little later.
    const std::vector<std::string> texts = m_host.Texts();
    for (auto it = texts.begin() + static_cast<long>(shown); it != texts.end(); ++it)
      if (it->find("files restored.") == std::string::npos) r.texts.push_back(*it);
    const std::string prefix = Sys(folder);
    std::string report = Text(r.out.reportPath).substr(reportSize);
    for (std::size_t at; (at = report.find(prefix)) != std::string::npos;) report.replace(at, prefix.size(), "OUT");
    std::size_t start = 0;
    for (std::size_t end; (end = report.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string line = report.substr(start, end - start);
      if (line.find("OUT") != std::string::npos || line.find("Count") != std::string::npos ||
          line.find("Operation") != std::string::npos)
        r.lines.push_back(line);
    }
    return r;
  }
  // Every entry below `root`: its path, type, mode, size, content and ns time.
  static std::vector<std::string> Listing(const std::string& root, bool folderTimes = true) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      platform::PosixMetadata m;
      EXPECT_EQ(platform::ReadPosixMetadata(entry.path().string(), m), 0u);
      std::string line = fs::relative(entry.path(), root).string() + " " + std::to_string(m.mode);
      if (folderTimes || !entry.is_directory()) line += " " + std::to_string(m.mtimeSec) + "." + std::to_string(m.mtimeNsec);
      if (entry.is_regular_file()) {
        const Bytes b = ReadAll(entry.path().string());
        line += " " + std::to_string(b.size()) + " " + std::to_string(std::hash<std::string>{}(std::string(b.begin(), b.end())));
      }
      out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The entries the two listings disagree on.
  // What a cut-short run left in `folder`: no temporary file, and every file
  // there whole.
  void ExpectOnlyWholeFiles(const std::string& folder) {
    fs::create_directories(m_env.Path(folder));
    for (const auto& entry : fs::recursive_directory_iterator(m_env.Path(folder))) {
      EXPECT_EQ(entry.path().filename().string().find(".arvesta-"), std::string::npos) << entry.path();
      if (!entry.is_regular_file()) continue;
      const std::string rel = fs::relative(entry.path(), m_env.Path(folder) + m_env.Path("")).string();
      EXPECT_TRUE(ReadAll(entry.path().string()) == m_files[rel]) << rel;
    }
  }
  static void ExpectSameListing(const std::string& a, const std::string& b, bool folderTimes = true) {
    const std::vector<std::string> la = Listing(a, folderTimes), lb = Listing(b, folderTimes);
    std::vector<std::string> only;
    std::set_symmetric_difference(la.begin(), la.end(), lb.begin(), lb.end(), std::back_inserter(only));
    EXPECT_TRUE(only.empty()) << ::testing::PrintToString(only);
    EXPECT_EQ(la.size(), lb.size());
  }
  static void ExpectSameRun(const Run& a, const Run& b) {
    EXPECT_EQ(a.out.error, b.out.error);
    EXPECT_EQ(a.out.cancelled, b.out.cancelled);
    EXPECT_EQ(a.out.skipped, b.out.skipped);
    EXPECT_EQ(a.out.files, b.out.files);
    EXPECT_EQ(a.out.bytes, b.out.bytes);
    EXPECT_EQ(a.out.message, b.out.message);
    EXPECT_EQ(a.lines, b.lines);
    std::vector<std::string> only;
    std::set_symmetric_difference(a.texts.begin(), a.texts.end(), b.texts.begin(), b.texts.end(), std::back_inserter(only));
    EXPECT_EQ(a.texts, b.texts) << ::testing::PrintToString(only);
    ASSERT_EQ(a.out.notes.size(), b.out.notes.size());
  }
  // Folder and file names a restore over existing targets meets: a folder
  // where a file goes (never replaced) and an older file (replaced).
  void PlantTargets(const std::string& folder) {
    fs::create_directories(m_env.Path(folder) + m_env.Path("tree/flat/f3.txt"));
    const auto past = fs::last_write_time(m_env.Path("tree/a.txt")) - std::chrono::hours(24 * 300);
    fs::last_write_time(m_env.Path(folder) + m_env.Path("tree/flat/f3.txt"), past);
    m_env.WriteFile(folder + m_env.Path("tree/d1/e0/f8.txt"), "older");
    fs::last_write_time(m_env.Path(folder) + m_env.Path("tree/d1/e0/f8.txt"), past - std::chrono::hours(24 * 100));
  }
};

TEST_F(RestoreThreads, OneAndManyThreadsRestoreTheSameTree) {
  for (uint32_t level : {kCompressionNone, kCompressionNormal}) {
    SCOPED_TRACE(level);
    StartOver();
    WriteManyFiles();
    Backup(level);
    ASSERT_EQ(m_backup.discs, 3);
    RestoreSet set;
    Load(set);
    std::vector<Run> runs;
    for (unsigned threads : {1u, 2u, 8u}) {
      const std::string folder = "out" + std::to_string(level) + "-" + std::to_string(threads);
      PlantTargets(folder);
      runs.push_back(RestoreInto(set, folder, threads, kReplaceIfNewer));
      EXPECT_EQ(runs.back().out.files, m_files.size() - 1) << Text(runs.back().out.reportPath);
      EXPECT_TRUE(runs.back().out.skipped);
      EXPECT_EQ(runs.back().out.error, 0u);
      const std::string root = m_env.Path(folder) + m_env.Path("tree");
      EXPECT_EQ(Text(root + "/d1/e0/f8.txt").size(), m_files["tree/d1/e0/f8.txt"].size());
      EXPECT_TRUE(fs::is_directory(root + "/flat/f3.txt"));
      for (const auto& entry : fs::recursive_directory_iterator(root))
        EXPECT_EQ(entry.path().filename().string().find(".arvesta-"), std::string::npos) << entry.path();
    }
    const std::string one = m_env.Path("out" + std::to_string(level) + "-1") + m_env.Path("tree");
    for (std::size_t i = 1; i < runs.size(); ++i) {
      ExpectSameRun(runs[0], runs[i]);
      const std::string other =
          m_env.Path("out" + std::to_string(level) + "-" + (i == 1 ? "2" : "8")) + m_env.Path("tree");
      ExpectSameListing(one, other);
    }
    EXPECT_NE(std::find(runs[0].lines.begin(), runs[0].lines.end(),
                        "\tSkipped File: OUT" + Sys("tree/flat/f3.txt").substr(2) + " - already exists"),
              runs[0].lines.end())
        << ::testing::PrintToString(runs[0].lines);
  }
}

// Files whose set entries lack the archive bit get it cleared once restored:
// every one of them, also when there are more than the run clears at a time
// (it clears them in batches as it goes), with one thread and with many.
TEST_F(RestoreThreads, ArchiveBitsAreClearedForEveryFileThatHadNone) {
  constexpr int kFiles = 4096 + 700;
  StartOver();
  for (int i = 0; i < kFiles; ++i)
    Write("tree/d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".txt", Pattern(static_cast<std::size_t>(i % 97), i, true));
  Backup(kCompressionNone);
  RestoreSet set;
  Load(set);
  ASSERT_EQ(set.files.size(), static_cast<std::size_t>(kFiles));
  // All but every 16th file's entry without the archive bit.
  RestoreEntryList files;
  std::size_t k = 0;
  for (RestoreEntry e : set.files) {
    if (k++ % 16 != 0) e.attributes &= ~platform::kAttrArchive;
    else e.attributes |= platform::kAttrArchive;
    files.push_back(e);
  }
  set.files = std::move(files);
  for (unsigned threads : {1u, 8u}) {
    SCOPED_TRACE(threads);
    const std::string folder = "arch" + std::to_string(threads);
    const Run r = RestoreInto(set, folder, threads);
    ASSERT_EQ(r.out.error, 0u) << Text(r.out.reportPath);
    ASSERT_EQ(r.out.files, static_cast<uint32_t>(kFiles));
    std::size_t wrong = 0;
    RestoreEntryList::Reader entries(set.files);
    for (std::size_t i = 0; i < set.files.size(); ++i) {
      const RestoreEntry& e = entries.At(i);
      std::string target, host;
      ASSERT_TRUE(RestoreTargetPath(set, e.path, Sys(folder) + "\\", target));
      ASSERT_TRUE(platform::SystemToHostPath(target, host));
      uint32_t attributes = 0;
      ASSERT_EQ(platform::GetFileAttributesOf(host, attributes), 0u) << host;
      if ((attributes & platform::kAttrArchive) != (e.attributes & platform::kAttrArchive)) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// Many files over the discs, each with its own mode and nanosecond time:
// every one comes back as it was (its companion entry found among many on
// its disc), and a compare finds nothing to report.
TEST_F(RestoreThreads, ManyFilesOverDiscsComeBackWithTheirModesAndTimes) {
  SetUpRecorder(kFormat1);
  WriteTree();
  const fs::perms modes[] = {fs::perms::owner_read | fs::perms::owner_write,
                             fs::perms::owner_all | fs::perms::group_read | fs::perms::others_exec,
                             fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                             fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write};
  const auto base = fs::last_write_time(m_env.Path("tree/a.txt"));
  for (int i = 0; i < 1500; ++i) {
    const std::string rel = "tree/m" + std::to_string(i % 11) + "/n" + std::to_string(i % 3) + "/g" + std::to_string(i) + ".txt";
    Write(rel, Pattern(static_cast<std::size_t>(i * 53 % 4000), i, i % 2 == 0));
    fs::last_write_time(m_env.Path(rel), base - std::chrono::nanoseconds(int64_t{i} * 1'000'003'007));
    fs::permissions(m_env.Path(rel), modes[i % 4]);
  }
  Backup(kCompressionNormal);
  ASSERT_GE(m_backup.discs, 3);
  RestoreSet set;
  Load(set);
  ASSERT_EQ(set.files.size(), m_files.size());
  const Run r = RestoreInto(set, "many", 8);
  EXPECT_EQ(r.out.error, 0u) << Text(r.out.reportPath);
  EXPECT_FALSE(r.out.skipped) << Text(r.out.reportPath);
  EXPECT_EQ(r.out.files, m_files.size());
  ExpectSameListing(m_env.Path("tree"), m_env.Path("many") + m_env.Path("tree"), false);
  RestoreOptions options;
  options.showResult = false;
  options.alternativeFolder = Sys("many") + "\\";
  RestoreOutcome cmp;
  CDiscMedia media(BackupPath());
  EXPECT_EQ(RunCompare(set, media, m_host, options, &cmp), 0u) << Text(cmp.reportPath);
  EXPECT_EQ(cmp.files, m_files.size());
  EXPECT_FALSE(cmp.skipped);
}

// A cancel at any point leaves the same files with one or many threads:
// those finished before it, nothing half written, no temporary file.
TEST_F(RestoreThreads, CancelMidRunLeavesTheSameFiles) {
  SetUpRecorder(kFormat1);
  WriteManyFiles();
  Backup(kCompressionNormal);
  RestoreSet set;
  Load(set);
  const long before = m_host.CancelChecks();
  RestoreInto(set, "whole", 1);
  const long checks = m_host.CancelChecks() - before;
  ASSERT_GT(checks, 100);
  for (long at : {2L, checks / 3, checks / 2, checks - 3}) {
    SCOPED_TRACE(at);
    std::vector<Run> runs;
    for (unsigned threads : {1u, 4u}) {
      const std::string folder = "cancel" + std::to_string(at) + "-" + std::to_string(threads);
      m_host.CancelAtCheck(at);
      runs.push_back(RestoreInto(set, folder, threads));
      m_host.CancelAtCheck(-1);
      EXPECT_TRUE(runs.back().out.cancelled);
      EXPECT_EQ(runs.back().out.error, pelk32::kErrUserCancelled);
      ExpectOnlyWholeFiles(folder);
    }
    ExpectSameRun(runs[0], runs[1]);
    // A cancelled run gives no folder its time.
    ExpectSameListing(m_env.Path("cancel" + std::to_string(at) + "-1"), m_env.Path("cancel" + std::to_string(at) + "-4"),
                      false);
  }
}

// The paths the writer threads take apart from the usual tree: one folder
// of many files (created by one thread, written by the others), a file of
// several pieces read while its writer decodes or writes it, and empty
// files; at each level, with the same run and tree for any thread count,
// also when cancelled inside the file of pieces or among the many files.
TEST_F(RestoreThreads, ACrowdedFolderAndAFileOfPiecesAreTheSameRunForAnyThreads) {
  for (uint32_t level : {kCompressionNone, kCompressionNormal}) {
    SCOPED_TRACE(level);
    StartOver();
    // Set order puts the file of pieces first, alone on the first disc.
    Write("tree/a-pieces.bin", Pattern(700'000, 9, false));
    for (int i = 0; i < 300; ++i)
      Write("tree/crowd/f" + std::to_string(i) + ".txt",
            i % 50 == 0 ? Bytes{} : Pattern(static_cast<std::size_t>(i * 53 % 1700), i, i % 3 != 0));
    Backup(level);
    ASSERT_EQ(m_backup.discs, 1);
    RestoreSet set;
    Load(set);
    const std::string tag = std::to_string(level);
    std::vector<Run> runs;
    for (unsigned threads : {1u, 2u, 8u}) {
      const std::string folder = "crowd" + tag + "-" + std::to_string(threads);
      runs.push_back(RestoreInto(set, folder, threads));
      EXPECT_EQ(runs.back().out.error, 0u) << Text(runs.back().out.reportPath);
      EXPECT_EQ(runs.back().out.files, m_files.size());
      ExpectSameTree(m_env.Path(folder) + m_env.Path("tree"));
    }
    for (std::size_t i = 1; i < runs.size(); ++i) {
      ExpectSameRun(runs[0], runs[i]);
      ExpectSameListing(m_env.Path("crowd" + tag + "-1") + m_env.Path("tree"),
                        m_env.Path("crowd" + tag + (i == 1 ? "-2" : "-8")) + m_env.Path("tree"));
    }
    // Cancels inside the file of pieces (its checks come first) and among
    // the many files.
    const long before = m_host.CancelChecks();
    RestoreInto(set, "whole" + tag, 1);
    const long checks = m_host.CancelChecks() - before;
    const long pieceChecks = 700'000 / 32768;  // a check at every 32 KiB of content
    ASSERT_GT(checks, pieceChecks + 100);
    for (long at : {3L, pieceChecks - 1, pieceChecks + 2, checks - 40}) {
      SCOPED_TRACE(at);
      std::vector<Run> cancelled;
      for (unsigned threads : {1u, 8u}) {
        const std::string folder = "cut" + tag + "-" + std::to_string(at) + "-" + std::to_string(threads);
        m_host.CancelAtCheck(at);
        cancelled.push_back(RestoreInto(set, folder, threads));
        m_host.CancelAtCheck(-1);
        EXPECT_TRUE(cancelled.back().out.cancelled);
        ExpectOnlyWholeFiles(folder);
      }
      ExpectSameRun(cancelled[0], cancelled[1]);
      const std::string cut = "cut" + tag + "-" + std::to_string(at);
      ExpectSameListing(m_env.Path(cut + "-1"), m_env.Path(cut + "-8"), false);
    }
  }
}

// Compares with one thread and with compare threads must be the same run:
// the same report lines in the same order, the same outcome and console
// lines, also when cancelled at any point. The tree holds a file of several
// pieces, a folder of many files, differences at a file's first, middle and
// last byte, a missing original, one of another size and a changed time.
class CompareThreads : public RestoreThreads {
 protected:
  void ChangeOriginals() {
    const auto flip = [&](const std::string& rel, std::size_t at) {
      Bytes b = m_files[rel];
      b[at] = static_cast<uint8_t>(b[at] ^ 0x20);
      const auto time = fs::last_write_time(m_env.Path(rel));
      m_env.WriteFile(rel, std::string(b.begin(), b.end()));
      fs::last_write_time(m_env.Path(rel), time);
    };
    flip("tree/pieces.bin", 0);
    flip("tree/pieces2.bin", 700'001);
    flip("tree/pieces3.bin", 1'100'000 - 1);
    flip("tree/flat/f99.txt", m_files["tree/flat/f99.txt"].size() / 2);
    fs::remove(m_env.Path("tree/d3/e1/f115.txt"));
    m_env.WriteFile("tree/flat/f3.txt", "another size");
    fs::last_write_time(m_env.Path("tree/flat/f6.txt"),
                        fs::last_write_time(m_env.Path("tree/flat/f6.txt")) - std::chrono::hours(30));
  }
  Run CompareAll(RestoreSet& set, unsigned threads) {
    Run r;
    RestoreOptions options;
    options.kind = kJobCompare;
    options.showResult = false;
    options.writeThreads = threads;
    Insert(m_backup.discs);
    CDiscMedia media(BackupPath());
    const std::size_t shown = m_host.Texts().size();
    RunCompare(set, media, m_host, options, &r.out);
    const auto reportSize = static_cast<std::size_t>(m_nReportAt);
    m_nReportAt = fs::file_size(r.out.reportPath);
    // What the host showed, but the count of files compared: with compare
    // threads it follows the files as they are finished, a little later.
    const std::vector<std::string> texts = m_host.Texts();
    for (auto it = texts.begin() + static_cast<long>(shown); it != texts.end(); ++it)
      if (it->find("files compared.") == std::string::npos) r.texts.push_back(*it);
    const std::string report = Text(r.out.reportPath).substr(reportSize);
    std::size_t start = 0;
    for (std::size_t end; (end = report.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string line = report.substr(start, end - start);
      if (line.find(Sys("tree")) != std::string::npos || line.find("Count") != std::string::npos ||
          line.find("Bytes") != std::string::npos || line.find("Operation") != std::string::npos)
        r.lines.push_back(line);
    }
    EXPECT_EQ(r.out.metadataLines, m_firstNotes.empty() ? r.out.metadataLines : m_firstNotes);
    if (m_firstNotes.empty()) m_firstNotes = r.out.metadataLines;
    return r;
  }
  // The run's notes: path, reason and offset.
  static std::vector<std::string> Notes(const Run& r) {
    std::vector<std::string> out;
    for (const ReportNote& n : r.out.notes)
      out.push_back(n.path + " " + n.reason + " " + (n.offset ? std::to_string(*n.offset) : "-"));
    return out;
  }
  uintmax_t m_nReportAt = 0;
  std::vector<std::string> m_firstNotes;
};

TEST_F(CompareThreads, OneAndManyThreadsCompareAlikeAndCancelAlike) {
  for (uint32_t level : {kCompressionNone, kCompressionNormal}) {
    SCOPED_TRACE(level);
    StartOver();
    m_firstNotes.clear();
    WriteManyFiles();
    for (const char* name : {"tree/pieces.bin", "tree/pieces2.bin", "tree/pieces3.bin"})
      Write(name, Pattern(1'100'000, 9, false));
    Backup(level);
    ChangeOriginals();
    RestoreSet set;
    Load(set);
    std::vector<Run> runs;
    long checks = 0;
    for (unsigned threads : {1u, 2u, 8u}) {
      SCOPED_TRACE(threads);
      const long before = m_host.CancelChecks();
      runs.push_back(CompareAll(set, threads));
      if (threads == 1) checks = m_host.CancelChecks() - before;
      EXPECT_EQ(runs.back().out.error, kErrNotCompared);
      EXPECT_FALSE(runs.back().out.cancelled);
    }
    for (std::size_t i = 1; i < runs.size(); ++i) {
      ExpectSameRun(runs[0], runs[i]);
      EXPECT_EQ(Notes(runs[0]), Notes(runs[i]));
    }
    const std::vector<std::string> notes = Notes(runs[0]);
    const auto has = [&](const std::string& note) {
      EXPECT_NE(std::find(notes.begin(), notes.end(), note), notes.end()) << note << ::testing::PrintToString(notes);
    };
    has(Sys("tree/pieces.bin") + " contents 0");
    has(Sys("tree/pieces2.bin") + " contents 700001");
    has(Sys("tree/pieces3.bin") + " contents 1099999");
    has(Sys("tree/d3/e1/f115.txt") + " missing -");
    // The big file across the three discs is compared after the ones before it.
    EXPECT_EQ(runs[0].out.files, m_files.size() - 2);

    // A cancel anywhere: the same files said, the same totals.
    ASSERT_GT(checks, 50);
    for (long at : {2L, checks / 3, checks / 2, checks - 3}) {
      SCOPED_TRACE(at);
      std::vector<Run> cancelled;
      for (unsigned threads : {1u, 8u}) {
        m_host.CancelAtCheck(at);
        cancelled.push_back(CompareAll(set, threads));
        m_host.CancelAtCheck(-1);
        EXPECT_TRUE(cancelled.back().out.cancelled);
        EXPECT_EQ(cancelled.back().out.error, pelk32::kErrUserCancelled);
      }
      ExpectSameRun(cancelled[0], cancelled[1]);
      EXPECT_EQ(Notes(cancelled[0]), Notes(cancelled[1]));
    }
  }
}

// A file that cannot be written (the process may write no file that large)
// is reported and discarded, and the run goes on with the files after it.
TEST_F(RestoreThreads, AWriteErrorIsReportedAndTheRunGoesOn) {
  SetUpRecorder(kFormat1);
  for (int i = 0; i < 60; ++i) Write("tree/w/f" + std::to_string(i) + ".txt", Pattern(1000 + i, i, true));
  Write("tree/w/f30.txt", Pattern(600'000, 7, false));
  Backup(kCompressionNormal);
  RestoreSet set;
  Load(set);
  std::vector<Run> runs;
  for (unsigned threads : {1u, 4u}) {
    const platform::CFileSizeLimit limit(300'000);
    ASSERT_TRUE(limit.Ok());
    runs.push_back(RestoreInto(set, "limited" + std::to_string(threads), threads));
  }
  // The decoder learns of the failed write a little later with writer
  // threads: it may show the bytes count once more.
  for (Run& r : runs)
    r.texts.erase(std::remove_if(r.texts.begin(), r.texts.end(),
                                 [](const std::string& t) { return t.find("MB restored.") != std::string::npos; }),
                  r.texts.end());
  ExpectSameRun(runs[0], runs[1]);
  for (unsigned threads : {1u, 4u}) {
    const Run& r = runs[threads == 1 ? 0 : 1];
    // Inside the decoder, a failed write is the decoder's error.
    EXPECT_EQ(r.out.error, pelk32::kErrDecompression);
    EXPECT_EQ(r.out.files, 59u);
    EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), "\tDecompression error: OUT" + Sys("tree/w/f30.txt").substr(2)),
              r.lines.end())
        << ::testing::PrintToString(r.lines);
    const std::string root = m_env.Path("limited" + std::to_string(threads)) + m_env.Path("tree/w");
    EXPECT_FALSE(fs::exists(root + "/f30.txt"));
    EXPECT_TRUE(ReadAll(root + "/f59.txt") == m_files["tree/w/f59.txt"]);
    for (const auto& entry : fs::recursive_directory_iterator(root))
      EXPECT_EQ(entry.path().filename().string().find(".arvesta-"), std::string::npos) << entry.path();
  }
}

TEST(RestorePaths, SplitFirstComponentAndTargets) {
  const std::pair<std::string, std::string> cases[][2] = {
      {{"C:\\a\\b", ""}, {"C:", "a\\b"}},
      {{"\\\\server\\share\\x", ""}, {"\\\\server", "share\\x"}},
      {{"\\lead", ""}, {"", "\\lead"}},
      {{"plain", ""}, {"", "plain"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitFirstComponent(c[0].first), c[1]) << c[0].first;

  RestoreSet disc;
  disc.levels = {"Weekly.NBF"};
  RestoreSet catalog;
  catalog.levels = {kMyCatalogLevel, "Weekly.CAT", "Weekly.NBF"};
  for (const RestoreSet* set : {&disc, &catalog}) {
    std::string target, why;
    ASSERT_TRUE(RestoreTargetPath(*set, "C:\\data\\a.txt", "", target));
    EXPECT_EQ(target, "C:\\data\\a.txt");
    ASSERT_TRUE(RestoreTargetPath(*set, "C:\\data\\a.txt", "D:\\out\\", target));
    EXPECT_EQ(target, "D:\\out\\data\\a.txt");
    for (const char* bad : {"C:\\data\\..\\..\\etc\\passwd", "C:\\..", "C:\\a\\.\\b", "C:\\x/../../y", "C:\\"})
      EXPECT_FALSE(RestoreTargetPath(*set, bad, "D:\\out\\", target, &why)) << bad;
  }
}

}  // namespace
}  // namespace tavo32
