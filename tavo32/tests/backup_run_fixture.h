// The recorder, job and discs of the backup run and Start tests: an
// emulated recorder through the real transport with small CD-R discs in its
// changer, a job over a folder of the test's files, the discs exported and
// their backup files gathered by pycdlib, and a host that can put a chosen
// disc into the tray before it answers the next-disc prompt.
#pragma once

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
#include "platform/emulated_recorder_setup.h"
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

namespace tavo32::backup_run_testing {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;


constexpr int32_t kDiscBlocks = 3000;  // about 1.9 MB a disc

inline Bytes Pattern(std::size_t size, uint32_t seed, bool compressible) {
  Bytes b(size);
  uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    b[i] = compressible ? static_cast<uint8_t>("abcdefgh"[(x >> 28) & 7]) : static_cast<uint8_t>(x >> 24);
  }
  return b;
}

inline Bytes ReadAll(const std::string& path) {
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
    if (size == 0) return 0;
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

// An emulated recorder "VREC0" as drive R: through the real transport, with
// one blank small CD-R (disc-0001) in the tray of a changer folder, and the
// test's files.
class EmulatedRecorderTest : public ::testing::Test {
 protected:
  void StartRecorder(const Model& model, bool autoFeed) {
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
    platform::CSettings::Instance().Set("Drives", "R", "recorder:VREC0");  // the report names the letter
    platform::OverrideEmulatedRecorders(std::vector<platform::EmulatedRecorder>{r});
    platform::ResetTransport();
  }

  // The recorder as the drive list gives it.
  void FindRecorder() {
    ASSERT_EQ(pelk32::BuildCDWriterList(m_writers, true), 0u);
    ASSERT_FALSE(m_writers.empty());
    m_drive = m_writers.front().get();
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

  // `doc` as a new job "Weekly.BJF" selecting the folder `folder` of the test
  // directory, the other settings as a new document has them.
  void NewJobSelecting(CTavo32Doc& doc, const std::string& folder, uint32_t compression) {
    doc.OnNewDocument();
    doc.m_strTitle = "Weekly.BJF";
    doc.m_strPathName = m_env.Path("Weekly.BJF");
    doc.m_strBackupFileName = "Weekly_261218_101500.NBF";
    doc.m_nCompression = compression;
    platform::FindData f;
    ASSERT_EQ(platform::GetFindData(m_env.Path(folder), f), 0u);
    doc.m_selected.AddTail(doc.MakeNode(Sys(folder), f));
  }

  void Write(const std::string& relative, const Bytes& data) {
    m_files[relative] = data;
    m_env.WriteFile(relative, std::string(data.begin(), data.end()));
  }

  platform::CTestEnvironment m_env;
  std::string m_changer;
  pelk32::CDriveList m_writers;
  pelk32::CDrive* m_drive = nullptr;
  std::map<std::string, Bytes> m_files;  // relative path -> contents
};

class BackupRunTest : public EmulatedRecorderTest {
 protected:
  void SetUpRecorder(const Model& model, bool autoFeed) {
    ASSERT_NO_FATAL_FAILURE(StartRecorder(model, autoFeed));
    ASSERT_NO_FATAL_FAILURE(FindRecorder());
    ASSERT_EQ(pelk32::RecorderDataFormat(m_drive->GetBaseModel()), model.dataFormat);
    m_host.changer = m_changer;
  }

  // A job selecting the folder "src".
  void MakeJob(uint32_t compression, uint32_t backupType = kBackupAll) {
    ASSERT_NO_FATAL_FAILURE(NewJobSelecting(m_doc, "src", compression));
    m_doc.m_nBackupType = backupType;
    m_doc.m_bVerify = 0;
    m_doc.m_nReportBackup = 1;
  }

  // A temporary folder of the test's own for the run.
  std::string TempFolder() {
    m_env.MakeFolder("tmp");
    return m_env.Path("tmp");
  }

  uint32_t Run(BackupRunOutcome& outcome) {
    EXPECT_EQ(m_doc.BuildFileSet(nullptr), 0u);
    BackupRunOptions options;
    options.showResult = true;
    options.tempDirectory = TempFolder();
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

  CDiscHost m_host;
  CTavo32Doc m_doc;
};

}  // namespace tavo32::backup_run_testing
