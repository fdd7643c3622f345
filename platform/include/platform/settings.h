// The program's settings: one INI file, $XDG_CONFIG_HOME/Halvern/QOR Arvesta.conf,
// created with defaults on first start. Sections and keys are compared
// without regard to case; values are kept as written.
//
// [Settings]  Directory (program directory), TempDir, and the other program-wide values
// [Drives]    the drive map: one key per letter ("C = /")
// other sections belong to the parts that read them (emulated recorders, ...).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class CSettings {
 public:
  // The process's settings, loaded (and created with defaults) on first use.
  static CSettings& Instance();

  // Reads the file again, for instance after the environment changed (tests).
  void Reload();

  std::string Get(std::string_view section, std::string_view key, std::string_view fallback = {}) const;
  bool Has(std::string_view section, std::string_view key) const;
  void Set(std::string_view section, std::string_view key, std::string_view value);
  void Remove(std::string_view section, std::string_view key);
  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(std::string_view section) const;
  // A number that changes whenever a value may have changed (a load, a set,
  // a removal), for readers that keep what they made of the values.
  uint64_t Generation() const;

  // Writes the file with an atomic replace; false when it cannot be written.
  bool Save() const;

  // The path of the settings file.
  std::string Path() const;

  // Empty when the file was read (or made); else why it could not be. A file
  // that exists but cannot be read is never overwritten: the defaults are
  // used in memory and Save refuses.
  std::string LoadError() const;

  // The program directory and the temporary directory, each ending in '/'
  // and existing (created 0700) after the first call.
  std::string ProgramDirectory() const;
  std::string TempDirectory() const;

 private:
  CSettings();
  struct Impl;
  Impl* m_pImpl;
};

}  // namespace platform
