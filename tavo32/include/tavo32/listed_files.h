// The files that the Report and Catalog File dialogs list: the reports of a
// kind and the catalog files, with the times they show, and their removal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavo32 {

inline constexpr const char* kRemoveCatalogsText = "Are you sure to delete the selected catalog file(s)?";
inline constexpr const char* kRemoveReportsText = "Are you sure you want to delete the selected report file(s)?";
inline constexpr const char* kBackupReportTitle = "Backup Report";
inline constexpr const char* kRestoreReportTitle = "Restore Report";

struct ListedFile {
  std::string name;
  std::string hostPath;
  uint64_t writeTime = 0;  // FILETIME
  std::string timeText;    // "12/18/26 10:15:00 PM", empty without a calendar time
};

// The regular files of `folder` whose names end in `suffix` (".txt", ".CAT";
// either case), by name. A folder that does not exist lists nothing.
std::vector<ListedFile> ListFilesEndingIn(const std::string& folder, std::string_view suffix);

// Deletes the files; returns the ones that could not be deleted, each with why.
std::vector<std::string> RemoveListedFiles(const std::vector<std::string>& hostPaths);

}  // namespace tavo32
