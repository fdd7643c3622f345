/*
 * Turns the figures of a finished run into the JSON object that --json prints. PrintRunJson sends
 * the notes through NoteJson, counts those that stand for a skipped or differing file, and adds
 * the word OutcomeWord picks for the exit status. The command's extra members go in last, and the
 * document is printed in one piece.
 */
#include "run_json.h"

#include "commands.h"
#include "platform/clock.h"

namespace arvesta {

// A status outside the three cases, such as a usage error, reads as "failed".
const char* OutcomeWord(int exitStatus) {
  switch (exitStatus) {
    case kExitOk: return "succeeded";
    case kExitSkipped: return "skipped";
    case kExitCancelled: return "cancelled";
    default: return "failed";
  }
}

namespace {

// A FILETIME as local time, "2027-01-04T12:23:32" (null when out of range).
Json LocalTimeJson(uint64_t fileTime) {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  // The part below a second is dropped, since the format ends at seconds.
  platform::UnixFromFileTime(fileTime, seconds, nanoseconds);
  platform::LocalTime local;
  if (!platform::ToLocalTime(seconds, local)) return nullptr;
  return platform::FormatLocalTime(local, "%Y-%m-%dT%H:%M:%S");
}

}  // namespace

Json NoteJson(const tavo32::ReportNote& n) {
  Json j{{"path", JsonText(n.path)}, {"reason", n.reason}, {"detail", JsonText(n.detail)}};
  if (n.setSize) j["set_size"] = *n.setSize;
  if (n.diskSize) j["disk_size"] = *n.diskSize;
  // Sizes and times are left out when unset, but a contents note keeps its offset member, as null
  // if unknown.
  if (n.reason == "contents") j["offset"] = n.offset ? Json(*n.offset) : Json(nullptr);
  if (n.setTime) j["set_time"] = LocalTimeJson(*n.setTime);
  if (n.diskTime) j["disk_time"] = LocalTimeJson(*n.diskTime);
  return j;
}

void PrintRunJson(const RunJson& r) {
  Json notes = Json::array();
  std::size_t skipped = 0;
  for (const auto& n : r.notes) {
    notes.push_back(NoteJson(n));
    // A changed time alone is not a file left out or found different.
    if (n.reason != "time") ++skipped;
  }
  Json discs = Json::array();
  for (const auto& d : r.discs) discs.push_back(JsonText(d));
  Json doc{{"command", r.command},
           {"outcome", OutcomeWord(r.exitStatus)},
           {"exit_status", r.exitStatus},
           {"set", JsonText(r.set)},
           {"backup_file", JsonText(r.backupFile)},
           {"files_done", r.filesDone},
           {"bytes_done", r.bytesDone},
           {"files_skipped", skipped},
           {"bytes_skipped", r.bytesSkipped},
           {"discs", std::move(discs)},
           {"report", r.reportPath.empty() ? Json(nullptr) : JsonText(r.reportPath)},
           {"result", JsonText(r.result)},
           {"message", JsonText(r.message)},
           {"entries", std::move(notes)}};
  // Assigning by key replaces a member of the same name set above, so extra keys must not clash
  // with those.
  for (auto& [key, value] : r.extra.items()) doc[key] = value;
  PrintJson(doc);
}

}  // namespace arvesta
