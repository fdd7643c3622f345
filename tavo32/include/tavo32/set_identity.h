// Which backup set a reader wants. A job writes every set under the same
// backup file name, so the name and the disc number alone do not tell last
// week's disc from this week's: a set is the set name together with its
// start record's backup time and its description (which carries the local
// date and time of the backup). Every reader that asks for or accepts a
// disc of a set (browsing, restore, compare, verify, the catalog's disc
// requests, the changer's auto-insert) decides through this one rule.
#pragma once

#include <cstdint>
#include <string>

#include "tavo32/backup_set.h"

namespace tavo32 {

struct SetCatalog;

struct SetIdentity {
  std::string setName;      // the backup file name; empty: any name
  std::string description;  // "<name> on MM/DD/YY at H:MM:SS AM"; empty: not known yet
  PackedTime backupTime;    // UTC, valid when hasTime
  bool hasTime = false;

  // True when the date and time of the set are known (from a disc or a
  // catalog that carries them).
  bool Known() const { return hasTime || !description.empty(); }
  // True when `catalog` (one disc's, as read) belongs to this very set.
  bool Matches(const SetCatalog& catalog) const;
  // Takes whatever is not known yet from the catalog of a disc of the set:
  // the first disc a run reads fixes the set for the rest of the run.
  void FixFrom(const SetCatalog& catalog);
  // Everything a disc's catalog says about its set.
  static SetIdentity Of(const SetCatalog& catalog);
  // The set as the person is told it: the description, else the name.
  std::string Text() const;
  // A one-line form that survives being handed through a front end (the
  // disc prompt), and back.
  std::string Key() const;
  static SetIdentity FromKey(const std::string& key);
};

// The wrong-disc message: the disc in the drive holds another set; names
// the set wanted and the number of the disc it needs.
std::string WrongSetText(const SetIdentity& wanted, uint16_t discNumber);

}  // namespace tavo32
