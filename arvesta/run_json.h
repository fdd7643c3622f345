// The --json result object that ends a backup, restore, compare or verify
// run (fields in docs/cli-json.md).
#pragma once

#include <string>
#include <vector>

#include "json_out.h"
#include "tavo32/job_report.h"

namespace arvesta {

struct RunJson {
  std::string command;  // "backup", "restore", "compare", "verify"
  int exitStatus = 0;
  std::string set;      // the set's name
  std::string backupFile;
  uint64_t filesDone = 0, bytesDone = 0;
  uint64_t bytesSkipped = 0;
  std::vector<std::string> discs;  // the discs the run used, by label
  std::string reportPath;
  std::string result;   // the report's operation result
  std::string message;
  std::vector<tavo32::ReportNote> notes;
  Json extra = Json::object();  // members only one command has
};

// "succeeded", "skipped", "failed", "cancelled" for an exit status.
const char* OutcomeWord(int exitStatus);

// One entry of `entries`: path, reason, detail, and what compare and verify
// found (sizes, the offset, both times).
Json NoteJson(const tavo32::ReportNote& note);

void PrintRunJson(const RunJson& run);

}  // namespace arvesta
