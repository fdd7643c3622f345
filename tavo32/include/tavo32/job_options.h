// The saved options of a backup job by readable names: the job document's
// vocabulary for every front end. `arvesta job set` and `job show` take and
// print these names and values, and the option sheets offer the same ones.
#pragma once

#include "tavo32/job_document.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo32 {

// One value of an option with a fixed set of values.
struct JobOptionValue {
  uint32_t value;
  const char* name;
};

struct JobOption {
  const char* name = "";    // as `job set` takes it ("compression")
  const char* label = "";   // as `job show` prints it ("Compression")
  const char* member = "";  // the job document's member ("m_nCompression")
  std::string help;         // the accepted values ("none, low, normal, maximal")
  bool isText = false;      // free text (or an address), not one of a set of values
  std::vector<JobOptionValue> values;  // the named values (empty for texts)
  // The value as text: its name, or the number when it has none.
  std::function<std::string(const CTavo32Doc&)> show;
  // The stored number; empty for options without one (texts, the address).
  std::function<uint32_t(const CTavo32Doc&)> raw;
  // Takes a value's name (any case) or its number; false, the document
  // unchanged, for anything else.
  std::function<bool(CTavo32Doc&, const std::string&)> set;
};

// Every saved option, in the order of the job file.
const std::vector<JobOption>& JobOptions();

// The option of that name (any case), or null.
const JobOption* FindJobOption(std::string_view name);

// The fields the Backup Options sheet edits: its copy of the job. Taken
// from and written back to the job member by member, exactly (a value the
// sheet does not offer survives a sheet whose page for it was never shown).
struct BackupSheetFields {
  uint8_t verify = 1;
  uint32_t compression = kCompressionNormal;
  std::string mediaName;
  uint32_t backupType = kBackupAll;
  uint32_t report = 2;
  uint8_t registry = 0;
  uint8_t mediaPolicy = 'e';
  std::vector<std::string> excludedTypes;  // in the order shown

  static BackupSheetFields From(const CTavo32Doc& doc);
  void To(CTavo32Doc& doc) const;
  bool operator==(const BackupSheetFields&) const = default;
};

// The fields the Restore Options sheet edits.
struct RestoreSheetFields {
  uint32_t replace = 1;
  uint32_t report = 2;
  uint8_t registry = 0;

  static RestoreSheetFields From(const CTavo32Doc& doc);
  void To(CTavo32Doc& doc) const;
  bool operator==(const RestoreSheetFields&) const = default;
};

}  // namespace tavo32
