// The one rule by which the readers tell the discs of a set from the discs
// of other sets of the same name.
#include "tavo32/set_identity.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "tavo32/backup_set_reader.h"

namespace tavo32 {
namespace {

// Holds a set's name, description and backup time, where a part not yet known matches any disc.
// AcceptDisc compares a disc's catalog with the media's wanted set and then fills the gaps from
// it, so the first accepted disc narrows what later ones must match. Key and FromKey carry an
// identity through a single string.
constexpr char kKeySeparator = '\x1f';

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// Names are compared without regard to case, descriptions exactly.
bool SetIdentity::Matches(const SetCatalog& c) const {
  if (!setName.empty() && !SameName(setName, c.setName)) return false;
  if (hasTime && !(backupTime == c.start.backupTime)) return false;
  if (!description.empty() && description != c.description) return false;
  return true;
}

// Fills only what is missing; parts already known are never overwritten.
void SetIdentity::FixFrom(const SetCatalog& c) {
  if (setName.empty()) setName = c.setName;
  if (!hasTime) {
    backupTime = c.start.backupTime;
    hasTime = true;
  }
  if (description.empty()) description = c.description;
}

SetIdentity SetIdentity::Of(const SetCatalog& c) {
  SetIdentity id;
  id.FixFrom(c);
  return id;
}

std::string SetIdentity::Text() const { return description.empty() ? setName : description; }

std::string SetIdentity::Key() const {
  std::string key = setName + kKeySeparator + description + kKeySeparator;
  if (hasTime) key += std::to_string(backupTime.Value());
  return key;
}

SetIdentity SetIdentity::FromKey(const std::string& key) {
  SetIdentity id;
  const std::size_t a = key.find(kKeySeparator);
  if (a == std::string::npos) {
    id.setName = key;
    return id;
  }
  const std::size_t b = key.find(kKeySeparator, a + 1);
  id.setName = key.substr(0, a);
  // With name "S", description "D" and time 5, the separators stand at a = 1 and b = 3, so the
  // description is 3 - 1 - 1 = 1 character long. Without a second separator it runs to the end of
  // the key.
  id.description = key.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  if (b != std::string::npos && b + 1 < key.size()) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(key.c_str() + b + 1, &end, 10);
    // The time counts only if the number reaches the key's end; otherwise the identity stays
    // without one and matches on name and description.
    if (end != nullptr && *end == '\0') {
      id.backupTime = PackedTime::FromValue(v);
      id.hasTime = true;
    }
  }
  return id;
}

// Changes the media's wanted set on success; a refused disc leaves it as it was.
bool AcceptDisc(IBackupMedia& media, const SetCatalog& catalog) {
  SetIdentity& wanted = media.WantedSet();
  if (!wanted.Matches(catalog)) return false;
  wanted.FixFrom(catalog);
  return true;
}

void WantSet(IBackupMedia& media, const SetIdentity& wanted) {
  if (!wanted.setName.empty() || wanted.Known()) media.WantedSet() = wanted;
}

std::string WrongSetText(const SetIdentity& wanted, uint16_t discNumber) {
  char label[16];
  // Disc 3 gives "0003"; a number above 9999 simply takes five digits, which the buffer holds.
  std::snprintf(label, sizeof label, "%04u", static_cast<unsigned>(discNumber));
  return "The media in the drive holds another backup set. Please insert the media with label \"" +
         std::string(label) + "\" of the backup set " + wanted.Text() + ". ";
}

}  // namespace tavo32
