// The restore run's use of a set's companion files: the entry of a file
// before its data is read (is it a link?), the check of its content after,
// its mode, owner and times once it is in place, and at the end of the run
// the folders' own metadata and the links to folders.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "restore_impl.h"

namespace tavo32 {

class CRestoreMetadata {
 public:
  CRestoreMetadata(CSetRun& run, CJobReport& report, const RestoreSet& set, const RestoreOptions& options,
                   std::vector<std::string>& notes)
      : m_run(run), m_report(report), m_set(set), m_options(options), m_notes(notes) {}

  // The companion entry of a file part on the disc in hand.
  std::optional<CompanionEntry> Entry(const std::string& path) const;

  enum class Check { kMatch, kDamaged, kNoChecksum };
  // Holds the content's checksum against the one kept on the disc in hand
  // (the disc that ends the file); a mismatch is reported as damaged.
  // With `later`, what it reports is handed back to be done later instead.
  Check CheckContent(const std::string& path, const std::string& target, const Checksum128& digest,
                     std::vector<std::function<void()>>* later = nullptr);
  // The same with the kept checksum already looked up (none: the disc keeps
  // no checksum for the file).
  Check CheckContent(const std::optional<Checksum128>& expected, const std::string& target, const Checksum128& digest,
                     std::vector<std::function<void()>>* later = nullptr);

  // Sets the restored entry's mode, owner and times; what could not be set
  // is a report line.
  void Apply(const std::string& hostPath, const std::string& target, const platform::PosixMetadata& meta,
             uint64_t accessFileTime);
  // The same on the restored file while it is still open; false when its
  // times could not be set.
  bool Apply(std::FILE* file, const std::string& target, const platform::PosixMetadata& meta,
             uint64_t accessFileTime);
  // The same without a line (any thread may call it); Lines reports it later.
  static platform::ApplyResult ApplyTo(std::FILE* file, const platform::PosixMetadata& meta, uint64_t accessFileTime);
  // The lines of what could not be set.
  void Lines(const platform::ApplyResult& r, const std::string& target);
  // A line for the report and the console.
  void Line(const std::string& text);
  // Makes a link the set holds as one (its content is still in the set).
  uint32_t RestoreLink(const std::string& hostPath, const std::string& target, const CompanionEntry& entry,
                       uint64_t accessFileTime);
  // Remembers the folders above a restored file, for Finish.
  void NoteFolders(const std::string& setPath);
  // The folders above restored files get their own metadata (deepest first,
  // after their contents), and the links to folders in them are made.
  void Finish();

 private:

  CSetRun& m_run;
  CJobReport& m_report;
  const RestoreSet& m_set;
  const RestoreOptions& m_options;
  std::vector<std::string>& m_notes;
  std::map<std::string, platform::PosixMetadata> m_folders;  // set path -> its metadata
  std::vector<CompanionEntry> m_folderLinks;
  // The disc whose folder links were last looked through: they are looked
  // through again only when a folder is noted or another disc is in hand.
  uint16_t m_nLinksDisc = 0;
};

}  // namespace tavo32
