/*
 * Drives the mtools programs to list, copy, write and format files on a FAT diskette or its image.
 * Operations build an argument vector and pass it to Run, which leaves the tool's text in
 * m_output; listing and free space are parsed from that text. Since the next Run clears it, a
 * result or error message must be used or copied first. Whole-file reads and writes pass through a
 * scratch file on the host.
 */
#include "diskette_fs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/process.h"

namespace tavo32 {
namespace {

// A diskette whose parameter block does not match a drive's geometry table
// is still read; the user's own mtools configuration is not consulted.
const std::vector<std::string> kToolEnv = {"MTOOLS_SKIP_CHECK=1", "MTOOLSRC=/dev/null", "LC_ALL=C"};

// A scratch file name of this run alone: the temporary folder is shared
// with other runs.
std::string ScratchName(const std::string& dir, const char* stem) {
  // `dir` is joined without a separator, so it must already end in one. The tag is 16 hex digits
  // and fits the 32-byte buffer.
  static std::random_device random;
  char tag[32];
  std::snprintf(tag, sizeof tag, "%08x%08x", random(), random());
  return dir + stem + tag + ".tmp";
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// True only for exit status 0.
bool CDisketteFs::Run(std::vector<std::string> argv) {
  m_output.clear();
  return platform::RunProcessAndWait(argv, kToolEnv, &m_output) == 0;
}

std::optional<std::vector<std::string>> CDisketteFs::List() {
  // "-b": one "::/NAME.EXT" line per entry.
  if (!Run({"mdir", "-b", "-a", "-i", m_medium, "::/"})) {
    // An empty folder makes mdir -b end with status 1 and say nothing else.
    if (m_output.find("No files") == std::string::npos && !m_output.empty()) return std::nullopt;
  }
  std::vector<std::string> names;
  std::istringstream in(m_output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("::/", 0) != 0) continue;
    // Drops the "::/" prefix; the loop below also strips a folder's trailing slash, so "::/BOOT/"
    // is listed as "BOOT".
    std::string name = line.substr(3);
    while (!name.empty() && (name.back() == '\r' || name.back() == ' ' || name.back() == '/')) name.pop_back();
    if (!name.empty()) names.push_back(Upper(name));
  }
  return names;
}

// An unreadable diskette also gives false, the same as a missing name.
bool CDisketteFs::Exists(const std::string& name) {
  const auto names = List();
  return names && std::find(names->begin(), names->end(), Upper(name)) != names->end();
}

std::optional<uint64_t> CDisketteFs::FreeBytes() {
  if (!Run({"mdir", "-a", "-i", m_medium, "::/"}) && m_output.find("bytes free") == std::string::npos)
    return std::nullopt;
  const std::size_t at = m_output.rfind("bytes free");
  if (at == std::string::npos) return std::nullopt;
  const std::size_t lineStart = m_output.rfind('\n', at);
  uint64_t value = 0;
  bool any = false;
  // Digits are joined across the blanks that group them: "1 457 664 bytes free" gives 1457664.
  for (std::size_t i = lineStart == std::string::npos ? 0 : lineStart + 1; i < at; ++i) {
    if (std::isdigit(static_cast<unsigned char>(m_output[i]))) {
      value = value * 10 + static_cast<uint64_t>(m_output[i] - '0');
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return value;
}

bool CDisketteFs::CopyIn(const std::string& hostPath, const std::string& name) {
  // "-D o" overwrites on a name clash, where mcopy would otherwise ask.
  return Run({"mcopy", "-D", "o", "-i", m_medium, hostPath, "::/" + Upper(name)});
}

bool CDisketteFs::CopyOut(const std::string& name, const std::string& hostPath) {
  return Run({"mcopy", "-n", "-i", m_medium, "::/" + Upper(name), hostPath});
}

bool CDisketteFs::WriteFile(const std::string& name, const std::string& text, const std::string& scratchDir) {
  const std::string host = ScratchName(scratchDir, "~diskette-file-");
  {
    // The enclosing block closes the stream before mcopy reads the file.
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
      m_output = "cannot write " + host;
      std::remove(host.c_str());
      return false;
    }
  }
  const std::string temp = "~STARTUP.TMP";
  bool ok = Run({"mcopy", "-D", "o", "-i", m_medium, host, "::/" + temp});
  std::remove(host.c_str());
  if (!ok) {
    // The mdel clean-up clears m_output, so the copy error is kept and put back for LastOutput.
    const std::string why = m_output;
    Run({"mdel", "-i", m_medium, "::/" + temp});
    m_output = why;
    return false;
  }
  // The old file goes only once the new text is on the diskette under the temporary name, and it
  // must go before mren can take its name.
  if (Exists(name) && !Run({"mdel", "-i", m_medium, "::/" + Upper(name)})) return false;
  return Run({"mren", "-i", m_medium, "::/" + temp, "::/" + Upper(name)});
}

bool CDisketteFs::ReadFile(const std::string& name, std::string& text, const std::string& scratchDir) {
  const std::string host = ScratchName(scratchDir, "~diskette-read-");
  const bool ok = CopyOut(name, host);
  if (ok) {
    std::ifstream in(host, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // `text` is left untouched when the copy fails.
    text = ss.str();
  }
  std::remove(host.c_str());
  return ok;
}

bool CDisketteFs::Format(const std::string& bootSectorFile) {
  std::vector<std::string> argv = {"mformat", "-i", m_medium, "-f", "1440"};
  if (!bootSectorFile.empty()) {
    argv.push_back("-B");
    argv.push_back(bootSectorFile);
  }
  // The target drive follows all options; "::" is the medium named by "-i".
  argv.push_back("::");
  return Run(argv);
}

}  // namespace tavo32
