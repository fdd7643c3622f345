/*
 * Two folder trees are walked side by side and what differs is turned into a text report.
 * CTreeComparison lists both folders, merges the two lists by name and goes down into folders
 * found on both sides, while files of equal size are read and compared block by block. Findings go
 * into one vector of FolderDifference in the order of the walk, which FolderComparisonText later
 * turns into lines. Trouble with a single file or subfolder becomes a kNotCompared entry and the
 * walk goes on; only a top folder that cannot be listed gives an error code.
 */
#include "tavo32/folder_compare.h"

#include <algorithm>
#include <array>
#include <memory>

#include "platform/disc_file.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "tavo32/number_text.h"
#include "tavo32/report_text.h"

namespace tavo32 {
namespace {

// Two buffers of this size are allocated for each pair of files, 128 KiB together, so they are
// kept on the heap and not on the stack of the recursive walk.
constexpr std::size_t kBlock = 64 * 1024;

// An empty folder gives the bare name, which keeps paths at the top of the tree free of a leading
// slash. An empty name gives the folder with one slash at its end, which List uses as a prefix.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string TimeText(uint64_t fileTime) {
  std::string date, time;
  if (!FormatFileTimeTexts(fileTime, date, time)) return "no calendar time";
  return date + " " + time;
}

// Compares two files of the same size block by block.
void CompareContents(const std::string& a, const std::string& b, const std::string& rel,
                     std::vector<FolderDifference>& out) {
  std::unique_ptr<platform::IReadableFile> fa, fb;
  std::string why;
  // The second file is opened only if the first one was, so the text in why belongs to the open
  // that failed.
  if (platform::OpenHostFileForReading(a, fa, &why) != 0 || platform::OpenHostFileForReading(b, fb, &why) != 0) {
    out.push_back({FolderDifference::kNotCompared, rel, why, ""});
    return;
  }
  auto bufA = std::make_unique<std::array<uint8_t, kBlock>>();
  auto bufB = std::make_unique<std::array<uint8_t, kBlock>>();
  for (;;) {
    std::size_t gotA = 0, gotB = 0;
    if (fa->Read(bufA->data(), kBlock, gotA) != 0 || fb->Read(bufB->data(), kBlock, gotB) != 0) {
      out.push_back({FolderDifference::kNotCompared, rel, "the file cannot be read", ""});
      return;
    }
    // The counts are compared first, so std::equal looks only at bytes of this round and not at
    // what an earlier block left in the buffers.
    if (gotA != gotB || !std::equal(bufA->begin(), bufA->begin() + gotA, bufB->begin())) {
      out.push_back({FolderDifference::kContents, rel, "", ""});
      return;
    }
    // Both counts are equal here, so zero means that both files ended together without a
    // difference.
    if (gotA == 0) return;
  }
}

class CTreeComparison {
 public:
  explicit CTreeComparison(std::vector<FolderDifference>& out) : m_out(out) {}

  // Compares the folders at `a` and `b`, both at `rel` in their trees.
  uint32_t Folders(const std::string& a, const std::string& b, const std::string& rel) {
    std::vector<platform::FindData> left, right;
    // A failed List has already recorded its entry. If the first folder fails, the second is not
    // listed at all.
    if (!List(a, rel, left) || !List(b, rel, right)) return platform::kErrDirectoryNotFound;
    std::size_t i = 0, j = 0;
    while (i < left.size() || j < right.size()) {
      // This merge needs both lists in ascending order of name. With a, c on the left and b, c on
      // the right it reports a as only in the first, b as only in the second, and hands the two c
      // entries to Entries. The index tests come before the name tests so that neither list is
      // read past its end.
      if (j == right.size() || (i < left.size() && left[i].name < right[j].name)) {
        Only(FolderDifference::kOnlyInFirst, left[i++], rel);
      } else if (i == left.size() || right[j].name < left[i].name) {
        Only(FolderDifference::kOnlyInSecond, right[j++], rel);
      } else {
        Entries(a, b, left[i++], right[j++], rel);
      }
    }
    return 0;
  }

 private:
  bool List(const std::string& folder, const std::string& rel, std::vector<platform::FindData>& entries) {
    std::vector<platform::SkippedEntry> skipped;
    if (platform::ListFolder(folder, entries, &skipped) != 0) {
      m_out.push_back({FolderDifference::kNotCompared, rel.empty() ? folder : rel, "the folder cannot be listed", ""});
      return false;
    }
    for (const auto& s : skipped) {
      // Named inside the tree like every other line when the walk gives the full path.
      const std::string prefix = Join(folder, "");
      // For the folder /x/sub at rel sub, the skipped path /x/sub/pipe loses the prefix /x/sub/
      // and is reported as sub/pipe. A path outside the folder is reported unchanged.
      const bool inside = s.hostPath.compare(0, prefix.size(), prefix) == 0;
      const std::string path = inside ? Join(rel, s.hostPath.substr(prefix.size())) : s.hostPath;
      m_out.push_back({FolderDifference::kNotCompared, path, s.reason, ""});
    }
    return true;
  }

  // A folder found on one side only gives a single entry, marked by a slash at its end; its
  // contents are not listed.
  void Only(FolderDifference::Kind kind, const platform::FindData& e, const std::string& rel) {
    m_out.push_back({kind, Join(rel, e.name) + (e.IsFolder() ? "/" : ""), "", ""});
  }

  // Differing kinds end the comparison of the pair, and for two folders neither size nor time is
  // compared. Files of different size are not read. The time check is separate, so one file can
  // give two entries.
  void Entries(const std::string& a, const std::string& b, const platform::FindData& l,
               const platform::FindData& r, const std::string& rel) {
    const std::string path = Join(rel, l.name);
    if (l.IsFolder() != r.IsFolder()) {
      m_out.push_back({FolderDifference::kKindDiffers, path, l.IsFolder() ? "folder" : "file",
                       r.IsFolder() ? "folder" : "file"});
      return;
    }
    if (l.IsFolder()) {
      // The result is not needed here: a subfolder that cannot be listed has left its own entry,
      // and its siblings are still compared.
      Folders(Join(a, l.name), Join(b, r.name), path);
      return;
    }
    if (l.size != r.size) {
      m_out.push_back({FolderDifference::kSize, path, FormatNumber(l.size), FormatNumber(r.size)});
    } else {
      CompareContents(Join(a, l.name), Join(b, r.name), path, m_out);
    }
    if (l.write != r.write) m_out.push_back({FolderDifference::kTime, path, TimeText(l.write), TimeText(r.write)});
  }

  std::vector<FolderDifference>& m_out;
};

}  // namespace

std::string CheckCompareFolderNames(const std::string& first, const std::string& second) {
  if (first.empty() || second.empty()) return kEnterFolderNamesText;
  for (const std::string* name : {&first, &second}) {
    if (!platform::IsFolder(*name)) {
      std::string text = kInvalidFolderNameText;
      // The message text must contain %1, because replace throws when find returns npos. An empty
      // return value means that both names are usable.
      return text.replace(text.find("%1"), 2, *name);
    }
  }
  return {};
}

// Entries are appended to out, which is not cleared first. Zero means the walk was done, not that
// the trees are equal.
uint32_t CompareFolderTrees(const std::string& first, const std::string& second,
                            std::vector<FolderDifference>& out) {
  return CTreeComparison(out).Folders(first, second, "");
}

// The labels are padded to 28 characters so that the paths line up in one column.
std::string FolderDifferenceLine(const FolderDifference& d) {
  switch (d.kind) {
    case FolderDifference::kOnlyInFirst:
      return "Only in the first folder:   " + d.path + "\r\n";
    case FolderDifference::kOnlyInSecond:
      return "Only in the second folder:  " + d.path + "\r\n";
    case FolderDifference::kKindDiffers:
      return "A folder and a file:        " + d.path + "  (" + d.first + " / " + d.second + ")\r\n";
    case FolderDifference::kSize:
      return "Different sizes:            " + d.path + "  (" + d.first + " / " + d.second + " bytes)\r\n";
    case FolderDifference::kContents:
      return "Different contents:         " + d.path + "\r\n";
    case FolderDifference::kTime:
      return "Different times:            " + d.path + "  (" + d.first + " / " + d.second + ")\r\n";
    case FolderDifference::kNotCompared:
      return "Not compared:               " + d.path + "  (" + d.first + ")\r\n";
  }
  return {};
}

std::string FolderComparisonText(const std::string& first, const std::string& second,
                                 const std::vector<FolderDifference>& differences) {
  std::string text = "\r\n==== Begin of Comparison ====\r\n";
  text += "File comparison in two folders:\r\n";
  text += first + "\r\n" + second + "\r\n\r\nResult: (only differences are listed)\r\n";
  for (const auto& d : differences) text += FolderDifferenceLine(d);
  // Entries of kind kNotCompared count as well, so this line does not appear when something could
  // not be read.
  if (differences.empty()) text += "No differences found.\r\n";
  text += "\r\n==== End of Comparison ====\r\n";
  return text;
}

uint32_t WriteFolderComparison(const std::string& programDirectory, const std::string& first,
                               const std::string& second, std::string& resultPath, std::string* why) {
  std::vector<FolderDifference> differences;
  const uint32_t rc = CompareFolderTrees(first, second, differences);
  resultPath = Join(programDirectory, kCompareResultFileName);
  const std::string text = FolderComparisonText(first, second, differences);
  // The report is written even if the comparison failed, since it then names the folder that could
  // not be listed. A failed write takes precedence over the code of the comparison.
  if (platform::WriteFileAtomic(resultPath, text.data(), text.size(), 0600, why) != 0) {
    return platform::kErrWriteFile;
  }
  return rc;
}

}  // namespace tavo32
