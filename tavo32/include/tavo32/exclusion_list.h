// The job's list of excluded file types as the Exclude page and the Add
// Exclude dialog edit it: what a typed type must look like, and adding and
// removing entries without duplicates.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavo32 {

inline constexpr const char* kNoFileTypeSelectedText = "No file type selected";
inline constexpr const char* kNoFileTypeEnteredText = "No file type entered";
inline constexpr const char* kInvalidFileTypeText = "Invalid file extention:";
inline constexpr const char* kCustomFileText = "Custom File";
inline constexpr const char* kNoRegisteredTypesText = "Cannot get the registered type.";

// The message for a typed file type, or empty when it is one: it must begin
// with "."; an empty text and any other text have their own messages (the
// latter names the text after a space).
std::string CheckCustomFileType(const std::string& text);

// Appends each type that is not yet in `list` (exact comparison of the text;
// a type given twice is added once). Returns how many were added.
std::size_t AddExcludedTypes(std::vector<std::string>& list, const std::vector<std::string>& types);

// Removes the entries at the given positions (any order; positions past the
// end are ignored).
void RemoveExcludedTypes(std::vector<std::string>& list, std::vector<std::size_t> positions);

}  // namespace tavo32
