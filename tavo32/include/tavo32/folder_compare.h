// Compare Files in Two Folders: the checks of the two folder names, our own
// comparison of the two trees, and the result text "~CmpDir.txt" in the
// program directory (its fixed head and tail with the differences between).
// Front ends ask for the names and open the result; everything else is here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavo32 {

inline constexpr const char* kCompareResultFileName = "~CmpDir.txt";
inline constexpr const char* kEnterFolderNamesText = "Please enter folder names.";
inline constexpr const char* kInvalidFolderNameText = "Invalid folder name: %1";
inline constexpr const char* kViewerFailedText = "Failed to launch the NotePad program; error code = %1.";

// The message for two folder names typed by the person, or empty when both
// name existing folders: an empty name first, then the first name, then the
// second, that is not a folder (a file of that name is not one).
std::string CheckCompareFolderNames(const std::string& first, const std::string& second);

// One difference between the two trees. Paths are relative to the folders,
// with "/" between names.
struct FolderDifference {
  enum Kind {
    kOnlyInFirst,    // a file or folder only in the first folder
    kOnlyInSecond,   // only in the second
    kKindDiffers,    // a folder on one side, a file on the other
    kSize,           // two files of different sizes
    kContents,       // same size, different bytes
    kTime,           // different last-write times
    kNotCompared,    // an entry that could not be read or listed, with why
  } kind;
  std::string path;
  std::string first;   // the first side's value (size, time, kind), or why
  std::string second;  // the second side's value
};

// Walks both trees in name order and lists every difference. Files of equal
// size are compared byte by byte in blocks. Nothing is left out silently:
// what cannot be listed or read is a kNotCompared entry. Returns 0, or 15
// when either folder cannot be listed at all.
uint32_t CompareFolderTrees(const std::string& first, const std::string& second,
                            std::vector<FolderDifference>& out);

// The line of one difference, ending in "\r\n".
std::string FolderDifferenceLine(const FolderDifference& d);

// The whole result text: the fixed head naming both folders, the difference
// lines (or "No differences found."), the fixed tail.
std::string FolderComparisonText(const std::string& first, const std::string& second,
                                 const std::vector<FolderDifference>& differences);

// Compares the folders and writes the result (whole, replacing an earlier
// one) to `programDirectory` + "~CmpDir.txt", whose path goes to
// `resultPath`. Returns 0, 15 when a folder cannot be listed, or 11 with
// `why` when the file cannot be written.
uint32_t WriteFolderComparison(const std::string& programDirectory, const std::string& first,
                               const std::string& second, std::string& resultPath, std::string* why = nullptr);

}  // namespace tavo32
