// What a restore would do, worked out without reading a disc or writing a
// file: each ticked file's target under the options' folder and what the
// replace rule makes of a file already there. The run itself decides the
// same way (CRestoreRun::KeepExisting).
#include "platform/drive_map.h"
#include "platform/file_status.h"
#include "tavo32/restore.h"

namespace tavo32 {
namespace {

constexpr int64_t kTicksPerSecond = 10000000;

}  // namespace

std::vector<RestorePlanEntry> PlanRestore(const RestoreSet& set, const RestoreOptions& options) {
  std::vector<RestorePlanEntry> plan;
  PlanRestore(set, options, [&](RestorePlanEntry&& p) { plan.push_back(std::move(p)); });
  return plan;
}

void PlanRestore(const RestoreSet& set, const RestoreOptions& options,
                 const std::function<void(RestorePlanEntry&&)>& each) {
  for (const RestoreEntry& e : set.files) {
    if (!e.selected) continue;
    RestorePlanEntry p;
    p.path = e.path;
    p.size = e.size;
    std::string why, host;
    if (!RestoreTargetPath(set, e.path, options.alternativeFolder, p.target, &why) ||
        !platform::SystemToHostPath(p.target, host, &why)) {
      p.action = RestorePlanEntry::kRefused;
      p.why = why;
      each(std::move(p));
      continue;
    }
    p.hostTarget = host;
    // One status read, as the run's replace rule reads it (a listing of the
    // folder per file would make the plan of a large folder quadratic).
    uint64_t existingWrite = 0;
    bool existingFolder = false;
    if (platform::GetWriteTime(host, existingWrite, existingFolder) != 0) {
      p.action = RestorePlanEntry::kCreate;
    } else if (existingFolder) {
      p.action = RestorePlanEntry::kKeep;
      p.why = "a folder of that name is there";
    } else if (options.replaceRule == kReplaceAlways ||
               (options.replaceRule == kReplaceIfNewer &&
                static_cast<int64_t>(e.write / kTicksPerSecond) > static_cast<int64_t>(existingWrite / kTicksPerSecond))) {
      p.action = RestorePlanEntry::kReplace;
    } else {
      p.action = RestorePlanEntry::kKeep;
      p.why = options.replaceRule == kReplaceNever ? "already exists" : "the file there is as new or newer";
    }
    each(std::move(p));
  }
}

}  // namespace tavo32
