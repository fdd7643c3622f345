// The job's catalog file after a backup run.
#include "tavo32/run_catalog.h"

#include "platform/files.h"
#include "tavo32/backup_run.h"
#include "tavo32/job_document.h"

namespace tavo32 {
namespace {

// Writes the catalog after a backup run and finds the set's description in a catalog's contents.
// WriteRunCatalog first stamps the description on the document's nodes, then writes the catalog
// under its usual name or, for a failed run, under a separate name that it also notes in the
// report. CatalogSetIdentity goes the other way, offering nodes to a CCatalogIdentity until one
// carries a fitting description. Both sides meet in the nodes' m_strExtra.
constexpr const char* kFailedSuffix = " (failed).CAT";
constexpr const char* kReportEnd = "End Job Report\r\n\r\n";

// Adds the catalog's place to the run's report, before its closing lines.
void NoteCatalogInReport(const std::string& reportPath, const std::string& catalogPath) {
  std::vector<uint8_t> bytes;
  if (reportPath.empty() || platform::ReadWholeFile(reportPath, bytes, 64u << 20, nullptr) != 0) return;
  std::string text(bytes.begin(), bytes.end());
  const std::string line = "\tCatalog File: " + catalogPath +
                           " (the run failed: an earlier catalog of the set name is kept)\r\n";
  // Before the separator line that precedes "End Job Report".
  const std::size_t end = text.rfind(std::string(61, '_') + "\r\n\r\n" + kReportEnd);
  // The last closing block counts, so the same text earlier in the report does not matter; without
  // one the line goes at the very end.
  const std::size_t at = end == std::string::npos ? text.size() : end;
  text.insert(at, line);
  platform::WriteFileAtomic(reportPath, std::vector<uint8_t>(text.begin(), text.end()), 0600, nullptr);
}

}  // namespace

std::string FailedCatalogPathFor(const std::string& programDirectory, const std::string& backupFileName) {
  return CatalogFolder(programDirectory) + "/" + BackupBaseName(backupFileName) + kFailedSuffix;
}

// A cancelled run does not count as failed whatever its error, so its catalog goes under the usual
// name, as with error 201.
bool RunFailed(uint32_t error, const BackupRunOutcome& run) {
  return error != 0 && error != 201 && !run.cancelled;
}

void StampSetDescription(CTavo32Doc& doc, const std::string& description) {
  if (description.empty()) return;
  for (const auto& d : doc.m_dirList) d->m_strExtra = description;
  // Without folders, one file is enough to carry the description: the first that is done. If none
  // is done, nothing is stamped.
  if (!doc.m_dirList.IsEmpty()) return;
  for (std::size_t i = 0; i < doc.m_fileList.GetCount(); ++i) {
    if (!doc.m_fileList.Done(i)) continue;
    doc.m_fileList.Edit(i, [&](CFileNode& f) { f.m_strExtra = description; });
    break;
  }
}

void CCatalogIdentity::Offer(CatalogList list, const CFileNode& node) {
  std::string& found = list == CatalogList::kFolders ? m_strFolderDescription : m_strFileDescription;
  // A folder's description wins over a file's (Identity), so once one is
  // found the files need no look.
  if (!found.empty() || (list == CatalogList::kFiles && !m_strFolderDescription.empty())) return;
  const std::string& prefix = m_strPrefix;
  const std::string& extra = node.m_strExtra;
  // The search for " at " starts behind the prefix: with a prefix of 4 characters it begins at
  // index 4, so an " at " within the prefix itself does not count.
  if (extra.size() > prefix.size() && extra.compare(0, prefix.size(), prefix) == 0 &&
      extra.find(" at ", prefix.size()) != std::string::npos)
    found = extra;
}

SetIdentity CCatalogIdentity::Identity() const {
  SetIdentity id;
  id.setName = m_strSetName;
  id.description = m_strFolderDescription.empty() ? m_strFileDescription : m_strFolderDescription;
  return id;
}

SetIdentity CatalogSetIdentity(const CatalogContents& contents, const std::string& setName) {
  CCatalogIdentity identity;
  identity.SetName(setName);
  for (const auto& n : contents.directories) identity.Offer(CatalogList::kFolders, *n);
  for (const auto& n : contents.files) identity.Offer(CatalogList::kFiles, *n);
  return identity.Identity();
}

uint32_t WriteRunCatalog(const std::string& programDirectory, const std::string& backupFileName, CTavo32Doc& doc,
                         uint32_t error, const BackupRunOutcome& run, std::string* catalogPath, std::string* why) {
  StampSetDescription(doc, run.set.description);
  if (!RunFailed(error, run))
    return WriteCatalog(programDirectory, backupFileName, doc.m_dirList, doc.m_fileList, catalogPath, why);
  const std::string path = FailedCatalogPathFor(programDirectory, backupFileName);
  // Set before anything is written, so the caller has the path even when the folder or the file
  // cannot be made.
  if (catalogPath) *catalogPath = path;
  if (!platform::MakeFolders(CatalogFolder(programDirectory), 0700, why)) return platform::kErrWriteFile;
  const uint32_t rc = WriteCatalogFile(path, backupFileName, doc.m_dirList, doc.m_fileList, why);
  // Noted only once the catalog is written; a report that cannot be read or written leaves the
  // result unchanged.
  if (rc == 0) NoteCatalogInReport(run.reportPath, path);
  return rc;
}

}  // namespace tavo32
