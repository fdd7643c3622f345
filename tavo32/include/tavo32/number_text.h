// Number texts: counts and byte counts with "," between groups of three digits.
#pragma once

#include <cstdint>
#include <string>

namespace tavo32 {

inline std::string FormatNumber(uint64_t value) {
  std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace tavo32
