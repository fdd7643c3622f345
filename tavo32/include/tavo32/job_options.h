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

}  // namespace tavo32
