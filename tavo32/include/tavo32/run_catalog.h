// The job's catalog file after a backup run: which set it describes, and
// where it goes. A run that failed never replaces the catalog of an earlier
// run of the same name: its own catalog goes beside it, as
// "<name> (failed).CAT", and the job report names the file.
//
// The catalog's directory nodes carry the set's description (date and time
// of the backup) in their free text field, so that a restore from the
// catalog asks for the discs of that very set; catalogs without it name the
// set by its name alone.
#pragma once

#include <string>

#include "tavo32/catalog.h"
#include "tavo32/set_identity.h"

namespace tavo32 {

class CTavo32Doc;
struct BackupRunOutcome;

// "<program directory>Catalog/<base name> (failed).CAT".
std::string FailedCatalogPathFor(const std::string& programDirectory, const std::string& backupFileName);

// True when the run ended with an error (neither completed, with or
// without skipped files, nor cancelled).
bool RunFailed(uint32_t error, const BackupRunOutcome& run);

// Puts the set's description into the nodes the catalog will hold.
void StampSetDescription(CTavo32Doc& doc, const std::string& description);

// The set a catalog describes: `setName` and, where the catalog holds it,
// the description.
SetIdentity CatalogSetIdentity(const CatalogContents& contents, const std::string& setName);

// The same for a catalog read as a stream: every node offered in the file's
// order (folders, then files); the description is the first folder's that
// holds one, else the first file's.
class CCatalogIdentity {
 public:
  void SetName(std::string setName) {
    m_strSetName = std::move(setName);
    m_strPrefix = m_strSetName + " on ";
  }
  void Offer(CatalogList list, const CFileNode& node);
  SetIdentity Identity() const;

 private:
  std::string m_strSetName;
  std::string m_strPrefix = " on ";  // what a description of the set starts with
  std::string m_strFolderDescription, m_strFileDescription;
};

// Writes the job's catalog after the run (beside the earlier one when the
// run failed, noting where in the run's report). 0 or the write error.
uint32_t WriteRunCatalog(const std::string& programDirectory, const std::string& backupFileName, CTavo32Doc& doc,
                         uint32_t error, const BackupRunOutcome& run, std::string* catalogPath, std::string* why);

}  // namespace tavo32
