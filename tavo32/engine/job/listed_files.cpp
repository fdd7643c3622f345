/*
 * Lists the files of one folder by the ending of their names, with the host path that the removal
 * function takes.
 */
#include "tavo32/listed_files.h"

#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tavo32/report_text.h"

namespace tavo32 {

std::vector<ListedFile> ListFilesEndingIn(const std::string& folder, std::string_view suffix) {
  std::vector<ListedFile> out;
  std::vector<platform::FindData> entries;
  // A folder that can't be listed gives an empty result, just like one without matches.
  if (platform::ListFolder(folder, entries) != 0) return out;
  for (const auto& e : entries) {
    // A name that is nothing but the suffix is skipped, and the length test also keeps the
    // subtraction below from wrapping.
    if (e.IsFolder() || e.name.size() <= suffix.size()) continue;
    if (!platform::SameText(std::string_view(e.name).substr(e.name.size() - suffix.size()), suffix)) continue;
    ListedFile f;
    f.name = e.name;
    f.hostPath = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + e.name;
    f.writeTime = e.write;
    std::string date, time;
    if (FormatFileTimeTexts(e.write, date, time)) f.timeText = date + " " + time;
    out.push_back(std::move(f));
  }
  return out;
}

// One failure doesn't stop the rest; the result holds reasons, not paths, and is empty when all
// were removed.
std::vector<std::string> RemoveListedFiles(const std::vector<std::string>& hostPaths) {
  std::vector<std::string> failed;
  for (const auto& p : hostPaths) {
    std::string why;
    if (!platform::RemoveFile(p, &why)) failed.push_back(why);
  }
  return failed;
}

}  // namespace tavo32
