/*
 * Checks and edits the list of file types left out of a backup; matching is exact, so types that
 * differ in case count as different.
 */
#include "tavo32/exclusion_list.h"

#include <algorithm>

namespace tavo32 {

std::string CheckCustomFileType(const std::string& text) {
  if (text.empty()) return kNoFileTypeEnteredText;
  if (text.front() != '.') return std::string(kInvalidFileTypeText) + " " + text;
  return {};
}

std::size_t AddExcludedTypes(std::vector<std::string>& list, const std::vector<std::string>& types) {
  std::size_t added = 0;
  for (const auto& t : types) {
    if (std::find(list.begin(), list.end(), t) != list.end()) continue;
    list.push_back(t);
    ++added;
  }
  return added;
}

void RemoveExcludedTypes(std::vector<std::string>& list, std::vector<std::size_t> positions) {
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  // Erasing from the back keeps the remaining positions valid. Positions 3, 1, 3 become 1, 3, and
  // 3 is erased first; positions past the end are ignored.
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
    if (*it < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(*it));
  }
}

}  // namespace tavo32
