/*
 * Turns the end state of a run into one JSON object and prints it, deriving the outcome word from
 * the exit status so that the two cannot disagree.
 */
#include "run_json.h"

#include "commands.h"

namespace arvesta {

const char* OutcomeWord(int exitStatus) {
  switch (exitStatus) {
    case kExitOk: return "succeeded";
    case kExitSkipped: return "skipped";
    case kExitCancelled: return "cancelled";
    default: return "failed";
  }
}

void PrintRunJson(const RunJson& r) {
  Json notes = Json::array();
  for (const auto& n : r.notes)
    notes.push_back(Json{{"path", JsonText(n.path)}, {"reason", n.reason}, {"detail", JsonText(n.detail)}});
  Json discs = Json::array();
  for (const auto& d : r.discs) discs.push_back(JsonText(d));
  // "files_skipped" counts every note, whatever its reason, so differences found by a compare are
  // included. An empty report path is written as null and not as an empty string.
  Json doc{{"command", r.command},
           {"outcome", OutcomeWord(r.exitStatus)},
           {"exit_status", r.exitStatus},
           {"set", JsonText(r.set)},
           {"backup_file", JsonText(r.backupFile)},
           {"files_done", r.filesDone},
           {"bytes_done", r.bytesDone},
           {"files_skipped", r.notes.size()},
           {"bytes_skipped", r.bytesSkipped},
           {"discs", std::move(discs)},
           {"report", r.reportPath.empty() ? Json(nullptr) : JsonText(r.reportPath)},
           {"result", JsonText(r.result)},
           {"message", JsonText(r.message)},
           {"entries", std::move(notes)}};
  // Added last, so a member of `extra` with the same key replaces the one set above.
  for (auto& [key, value] : r.extra.items()) doc[key] = value;
  PrintJson(doc);
}

}  // namespace arvesta
