// bench_restore CORPUS_FOLDER WORK_FOLDER [REPEATS]
//
// The restore, compare and verify runs over the benchmark corpus: the corpus
// is backed up at levels 1 and 3 onto one emulated 80-minute disc (Data
// Format 1, through the real transport and the session writer), then the set
// is restored from the disc into a fresh folder, compared with the corpus,
// and verified, each timed as the median of REPEATS runs (default 3). MB/s
// counts the corpus's own bytes (10^6 bytes per MB). bench/restore.sh prints
// the outside extractors beside it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "orvo32/disc_files.h"
#include "pelk32/drive_list.h"
#include "platform/aspi.h"
#include "platform/drive_map.h"
#include "platform/emulated_recorder_setup.h"
#include "platform/file_status.h"
#include "platform/host.h"
#include "platform/settings.h"
#include "tavo32/backup_run.h"
#include "tavo32/job_document.h"
#include "tavo32/restore.h"
#include "vrec/disc.h"
#include "vrec/recorder.h"

namespace fs = std::filesystem;

namespace {

// A progress window nobody sees.
class CQuietProgress final : public platform::CProgressWindow {
 public:
  // Progress text and bar updates are dropped, so no drawing is counted in the timed runs.
  void SetLine(int, std::string_view) override {}
  void SetBar(uint64_t, uint64_t) override {}
  bool IsCancelled() override { return false; }
};

// A host that answers nothing and keeps nothing.
class CQuietHost final : public platform::CHost {
 public:
  // Taking the default answer keeps a run from ever waiting for a person.
  platform::MessageAnswer ShowMessage(const platform::MessageRequest& r) override { return r.defaultAnswer; }
  std::unique_ptr<platform::CProgressWindow> OpenProgress(std::string_view) override {
    return std::make_unique<CQuietProgress>();
  }
  // Cancelling means a run that asks for another disc gives up instead of waiting, so the set has
  // to fit on the one disc created below.
  platform::MessageAnswer PromptDisc(const platform::DiscPrompt&) override { return platform::MessageAnswer::kCancel; }
  void OpenReport(const std::string&) override {}
};

// Times everything done inside f on the steady clock, which clock adjustments cannot move. The
// restore and compare lambdas build their disc media inside f, so that cost counts too.
double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes a copy, so the caller's vector keeps its order. For an even count this is the upper of the
// two middle values: with 4 runs it is index 2, the third smallest. The vector must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER WORK_FOLDER [REPEATS]\n", argv[0]);
    return 2;
  }
  const std::string corpus = fs::absolute(argv[1]).lexically_normal().string();
  const std::string work = fs::absolute(argv[2]).lexically_normal().string();
  // atoi gives 0 for text that is not a number; the lower bound of 1 turns that into a single run,
  // so Median has a value to pick.
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  // Everything already in the work folder is deleted here, so it must not be the corpus folder or
  // a parent of it.
  fs::remove_all(work);
  fs::create_directories(work + "/config");
  fs::create_directories(work + "/data");
  ::setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
  // Reloading has to follow the two variables above, so that the settings are looked up under the
  // work folder and not in the user's own configuration.
  platform::CSettings::Instance().Reload();
  // Drive letter R stands for the recorder named VREC0. Both the name given to the recorder and
  // the R: path of the backup file below depend on this entry.
  platform::CSettings::Instance().Set("Drives", "R", "recorder:VREC0");
  orvo32::RegisterDiscFiles();

  platform::TreeCount count;
  // The totals serve three times: for MB/s, as the file count each restore must reach, and as the
  // byte total handed to verify.
  platform::CountTree(corpus, count);
  const double mb = static_cast<double>(count.bytes) / 1e6;
  std::printf("corpus: %llu files, %.1f MB\n", static_cast<unsigned long long>(count.files), mb);
  std::printf("%-34s %9s %9s\n", "run (median of repeats)", "seconds", "MB/s");

  for (uint32_t level : {tavo32::kCompressionNone, tavo32::kCompressionNormal}) {
    const std::string changer = work + "/changer-" + std::to_string(level);
    fs::create_directories(changer);
    std::string error;
    if (!vrec::CDisc::Create(changer + "/disc-0001" + vrec::kDiscSuffix, vrec::MediaKind::kCdR, vrec::kBlocks80Min,
                             error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    vrec::WriteTray(changer, {std::string("disc-0001") + vrec::kDiscSuffix, false});
    platform::EmulatedRecorder r;
    r.name = "VREC0";
    r.identifier = "atapi";
    r.options.identity.vendor = "RICOH";
    r.options.identity.product = "CD-R/RW MP7080A";
    r.options.changer = changer;
    // The recorder must be in place before the transport is reset and the writer list built, since
    // the backup takes the first drive of that list.
    platform::OverrideEmulatedRecorders(std::vector<platform::EmulatedRecorder>{r});
    platform::ResetTransport();
    pelk32::CDriveList writers;
    pelk32::BuildCDWriterList(writers, true);
    if (writers.empty()) {
      std::fprintf(stderr, "no emulated recorder\n");
      return 1;
    }
    CQuietHost host;
    tavo32::CTavo32Doc doc;
    doc.OnNewDocument();
    doc.m_strTitle = "Bench.BJF";
    doc.m_strBackupFileName = "Bench.NBF";
    doc.m_nCompression = level;
    // The backup does not verify by itself; verify is run and timed separately below.
    doc.m_bVerify = 0;
    std::string system;
    platform::FindData f;
    if (!platform::HostToSystemPath(corpus, system) || platform::GetFindData(corpus, f) != 0) return 1;
    doc.m_selected.AddTail(doc.MakeNode(system, f));
    doc.BuildFileSet(nullptr);
    tavo32::BackupRunOptions options;
    options.showResult = false;
    // hardware_concurrency may return 0 when the number is unknown, hence at least one thread.
    options.compressThreads = std::max(1u, std::thread::hardware_concurrency());
    tavo32::BackupRunOutcome backup;
    if (tavo32::RunBackup(doc, writers.front().get(), host, options, &backup) != 0) {
      std::fprintf(stderr, "backup failed: %s\n", backup.message.c_str());
      return 1;
    }
    // The backup ejects and reloads the disc; the set is read from it.
    const std::string path = "R:\\" + backup.backupFileName;
    // The set is loaded once, outside the timing, and shared by all restore and compare runs.
    tavo32::RestoreSet set;
    tavo32::CDiscMedia browse(path);
    if (tavo32::LoadSetFromDisc(browse, host, set) != 0) {
      std::fprintf(stderr, "the set cannot be read back\n");
      return 1;
    }
    std::vector<double> restore, compare, verify;
    const std::string out = work + "/out";
    std::string outSystem;
    for (int i = 0; i < repeats; ++i) {
      // Each restore starts with an empty folder, and the clearing is not timed.
      fs::remove_all(out);
      fs::create_directories(out);
      platform::HostToSystemPath(out, outSystem);
      tavo32::RestoreOptions ro;
      ro.alternativeFolder = outSystem + "\\";
      ro.showResult = false;
      tavo32::RestoreOutcome o;
      restore.push_back(Seconds([&] {
        tavo32::CDiscMedia media(path);
        tavo32::RunRestore(set, media, host, ro, &o);
      }));
      // The count is checked as well as the code, because a restore that left files out would look
      // faster than it is.
      if (o.error != 0 || o.files != count.files) {
        std::fprintf(stderr, "restore: code %u, %u files\n", o.error, o.files);
        return 1;
      }
      // Without an alternative folder the compare reads the corpus in its original place, not the
      // copy just restored.
      ro.alternativeFolder.clear();
      compare.push_back(Seconds([&] {
        tavo32::CDiscMedia media(path);
        tavo32::RunCompare(set, media, host, ro, &o);
      }));
      if (o.error != 0) {
        std::fprintf(stderr, "compare: code %u\n", o.error);
        return 1;
      }
      tavo32::VerifyOptions vo;
      vo.backupFileName = backup.backupFileName;
      vo.bytesTotal = count.bytes;
      verify.push_back(Seconds([&] {
        // Unlike the other two runs, verify works from the document's file list and the drive
        // itself, so both must stay alive through the loop.
        tavo32::RunVerify(doc.m_fileList, *writers.front(), host, vo, &o);
      }));
      if (o.error != 0) {
        std::fprintf(stderr, "verify: code %u\n", o.error);
        return 1;
      }
    }
    const std::string tag = " level " + std::to_string(level) + (level == 1 ? " (copy)" : " (explode)");
    for (auto [name, times] : {std::pair{"restore", &restore}, std::pair{"compare", &compare},
                               std::pair{"verify", &verify}}) {
      const double s = Median(*times);
      // The rate uses the corpus size whatever the level stored: 600 MB in 4 seconds prints as
      // 150.0.
      std::printf("%-34s %9.3f %9.1f\n", (std::string(name) + tag).c_str(), s, mb / s);
    }
    // The drives are released before the next pass, or the line after the loop, replaces the
    // recorder.
    writers.clear();
  }
  platform::OverrideEmulatedRecorders(std::nullopt);
  // Only a complete run gets here; the earlier error returns leave the work folder on disk.
  fs::remove_all(work);
  return 0;
}
