// The FAT12 file system of a diskette (device or image file) through the
// mtools: mformat, mcopy, mdir, mdel, mren, each started with an argument
// vector. Names on the diskette are 8.3 names of its root folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavo32 {

class CDisketteFs {
 public:
  explicit CDisketteFs(std::string medium) : m_medium(std::move(medium)) {}

  // The names (upper case) in the root folder; nullopt when unreadable.
  std::optional<std::vector<std::string>> List();
  bool Exists(const std::string& name);
  // Free bytes (free clusters × sectors per cluster × bytes per sector).
  std::optional<uint64_t> FreeBytes();
  // Copies a host file onto the diskette, replacing a file of that name.
  bool CopyIn(const std::string& hostPath, const std::string& name);
  // Writes `text` as `name` through a temporary name, so that a failure
  // leaves the old file as it was.
  bool WriteFile(const std::string& name, const std::string& text, const std::string& scratchDir);
  bool CopyOut(const std::string& name, const std::string& hostPath);
  bool ReadFile(const std::string& name, std::string& text, const std::string& scratchDir);
  // A quick format (1.44 MB); `bootSector`, when given, keeps its code.
  bool Format(const std::string& bootSectorFile);

  // What the last failed tool said.
  const std::string& LastOutput() const { return m_output; }

 private:
  bool Run(std::vector<std::string> argv);
  std::string m_medium;
  std::string m_output;
};

}  // namespace tavo32
