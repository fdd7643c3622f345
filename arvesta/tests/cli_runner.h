// Runs the built programs from the integration tests: a command line through
// the shell with standard input from /dev/null, standard output read through
// a pipe and standard error gathered in a file of the test's own folder.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// Runs `command` (already quoted); `errFile` receives its standard error.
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

}  // namespace arvesta_test
