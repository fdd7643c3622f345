// What the restore, compare, browse and verify commands share: naming a
// backup set on the command line (a backup file on a disc letter, a copied
// backup file, or a catalog), the host that can load the asked-for disc from
// an emulated recorder's changer, and the exit status of a run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/host.h"
#include "tavo32/restore.h"

namespace CLI {
class App;
}

namespace arvesta {

struct SourceArgs {
  std::string source;  // R:\Weekly.NBF, /path/copy.NBF, a catalog name or .CAT file
  std::string drive;   // the CD drive that reads the set's discs (catalog sources)
  bool autoInsert = false;
};

// The terminal's host; with `autoInsert`, a request for a disc of the set
// is answered by loading that disc from the changer of the emulated recorder
// behind the backup file's drive letter.
class CDiscHost : public platform::CHost {
 public:
  CDiscHost(std::unique_ptr<platform::CHost> inner, bool autoInsert)
      : m_pInner(std::move(inner)), m_bAutoInsert(autoInsert) {}
  void SetBackupPath(std::string path) { m_strBackupPath = std::move(path); }
  platform::MessageAnswer ShowMessage(const platform::MessageRequest& r) override { return m_pInner->ShowMessage(r); }
  std::unique_ptr<platform::CProgressWindow> OpenProgress(std::string_view t) override {
    return m_pInner->OpenProgress(t);
  }
  platform::MessageAnswer PromptDisc(const platform::DiscPrompt& prompt) override;
  void OpenReport(const std::string& path) override { m_pInner->OpenReport(path); }
  // Loads disc `number` (0: the last disc) of the set `setKey` names (the
  // disc prompt's set; empty: the newest set of the backup file's name);
  // false when the changer holds none.
  bool Insert(uint16_t number, const std::string& setKey = {});
  // Loads a blank disc other than the one in the tray; false when the
  // changer holds none.
  bool InsertBlank();
  // The label of a disc the run asked for and nobody could give; empty when
  // every disc asked for came.
  const std::string& UnavailableDisc() const { return m_strUnavailable; }

 private:
  platform::MessageAnswer Unavailable(const platform::DiscPrompt& prompt);

  std::unique_ptr<platform::CHost> m_pInner;
  bool m_bAutoInsert;
  std::string m_strBackupPath;
  std::string m_strLastPrompt;  // a run without a person asks the same again
  int m_nRepeats = 0;
  std::string m_strUnavailable;
  std::string m_strLastInserted;  // the disc Insert loaded last (number and set)
};

std::unique_ptr<CDiscHost> MakeDiscHost(bool autoInsert);

// The SOURCE argument of a command that opens a backup set.
void AddSourceArgument(CLI::App& cmd, SourceArgs& args);
// Its --drive and --auto-insert options.
void AddSourceDiscOptions(CLI::App& cmd, SourceArgs& args);
// --threads of restore, compare and verify: threads that `work` (as "decode
// and compare the files") while one reads the disc.
void AddThreadsOption(CLI::App& cmd, unsigned& threads, const std::string& work);

// Makes the recorder behind the letter of `backupPath` this command's until
// it ends; false (printed, exit status set) when another program has it.
bool OwnSourceDrive(const std::string& backupPath, CDiscHost& host);

// Loads the set SOURCE names into `set`; on failure prints why, sets the exit
// status and returns false.
bool LoadSource(const SourceArgs& args, CDiscHost& host, tavo32::RestoreSet& set);

// A host folder as the alternative location ("C:\home\me\out\"); false
// (printed) when the drive map cannot name it.
bool AlternativeFolder(const std::string& hostFolder, std::string& out);

// The PATHS of a command as the set shows them: a host path
// ("/home/me/docs") becomes its system form ("C:\home\me\docs"); one in
// the system's form stays. False (printed, exit status set) when a host path
// has no system form.
bool SetPaths(const std::vector<std::string>& given, std::vector<std::string>& out);

// Prints a set's folders and files (size, date, time, attributes, path).
void PrintSet(const tavo32::RestoreSet& set);
// The same as a JSON document (see docs/cli-json.md).
void PrintSetJson(const tavo32::RestoreSet& set);

// The lines that end a run: "<done>: N file(s), N bytes" and the report's
// path, if it wrote one.
void PrintRunCounts(const char* done, const tavo32::RestoreOutcome& outcome);

// 0 succeeded, 1 completed with skipped files, 2 failed, 3 cancelled.
int ExitForRun(const tavo32::RestoreOutcome& outcome);

// Prints on stderr every file a compare or verify found different or
// missing, and how ("differs: PATH (contents)").
void PrintDifferences(const tavo32::RestoreOutcome& outcome);

// Ends a restore, compare or verify run: the text lines (`done` counts,
// the report, `result`) or, with `json`, the result object.
void FinishRun(const char* command, const char* done, const tavo32::RestoreSet& set,
               const tavo32::RestoreOutcome& outcome, int exitStatus, bool json, const std::string& result);

// A run that stopped because it needed a disc nobody could give has
// failed, not been cancelled: `exit` becomes kExitFailed then.
int ExitForDiscs(const CDiscHost& host, int exit);

}  // namespace arvesta
