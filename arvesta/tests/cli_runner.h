// Runs the built programs from the integration tests: a command line through
// the shell with standard input from /dev/null, standard output read through
// a pipe and standard error gathered in a file of the test's own folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "platform/test_support.h"

namespace arvesta_test {

struct Outcome {
  int status = -1;  // the command's exit status, -1 when it could not be started
  std::string out;
  std::string err;
};

// One word for the shell, whatever it holds.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A file's whole contents ("" when it cannot be read).
inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Seeded bytes that do not compress, for test files.
inline std::string Pattern(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  unsigned x = seed * 2654435761u + 7;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Runs `command` (already quoted); `errFile` receives its standard error.
inline Outcome RunShell(const std::string& command, const std::string& errFile) {
  Outcome r;
  FILE* p = ::popen((command + " 2>" + Quote(errFile) + " </dev/null").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = (::pclose(p) >> 8) & 0xFF;
  r.err = ReadText(errFile);
  return r;
}

// The command line of a program built with the project, with its arguments.
inline std::string ProgramCommand(const std::string& program, const std::vector<std::string>& args) {
  std::string cmd = Quote(std::string(ARVESTA_BIN) + "/" + program);
  for (const auto& a : args) cmd += " " + Quote(a);
  return cmd;
}

inline Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const std::string& errFile) {
  return RunShell(ProgramCommand(program, args), errFile);
}

// The start of a backup or restore run through the programs: the emulated
// recorder VREC0 as drive R:, feeding its changer's discs, one blank
// 3000-block disc in its tray, and the job `job` (Weekly.BJF in the test's
// folder) over the folder "src" at `compression`, without verify. Call it
// inside ASSERT_NO_FATAL_FAILURE.
inline void PrepareRecorderAndJob(platform::CTestEnvironment& env, const std::string& compression,
                                  std::string& programDir, std::string& job) {
  platform::CSettings& s = platform::CSettings::Instance();
  s.Reload();
  s.Set("Recorder VREC0", "AutoFeed", "1");
  s.Set("Drives", "R", "recorder:VREC0");
  ASSERT_TRUE(s.Save());
  programDir = s.ProgramDirectory();
  job = env.Path("Weekly.BJF");
  const std::string err = env.Path("stderr.txt");
  ASSERT_EQ(RunProgram("arvesta", {"disc", "new", "--size", "3000", "--insert"}, err).status, 0);
  ASSERT_EQ(RunProgram("arvesta", {"job", "new", job}, err).status, 0);
  ASSERT_EQ(RunProgram("arvesta", {"job", "select", job, env.MakeFolder("src")}, err).status, 0);
  ASSERT_EQ(RunProgram("arvesta", {"job", "set", job, "compression", compression, "verify", "no"}, err).status, 0);
}

}  // namespace arvesta_test
