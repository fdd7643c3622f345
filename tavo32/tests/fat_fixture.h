// FAT volume and disk fixtures made by outside tools at test time: mkfs.fat
// for the volumes, mmd/mcopy/mdel (mtools) for their contents, sfdisk for
// whole-disk images with the volumes written into them (dd conv=notrunc).
// Each test that needs a tool skips with its name when the tool is missing.
#pragma once

#include "platform/test_support.h"
#include "test_support/tool_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace fatfixture {

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; its exit status and what it printed (both streams).
inline int RunTool(const std::string& command, std::string* output = nullptr) {
  int status = -1;
  std::string text = test_support::RunOutsideTool("MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0 " + command, &status);
  if (output) *output = std::move(text);
  return status;
}

// The first of `tools` that is not installed, or empty.
inline std::string MissingTool(std::initializer_list<const char*> tools) {
  for (const char* t : tools)
    if (RunTool(std::string("command -v ") + t + " >/dev/null || test -x /usr/sbin/" + t + " || test -x /sbin/" + t) != 0)
      return t;
  return {};
}

#define FAT_FIXTURE_NEEDS(...)                                                             \
  do {                                                                                     \
    const std::string missing_ = ::fatfixture::MissingTool({__VA_ARGS__});                 \
    if (!missing_.empty()) GTEST_SKIP() << "the outside tool " << missing_ << " is not installed"; \
  } while (0)

inline std::string Sbin(const char* tool) {
  std::string out;
  RunTool(std::string("command -v ") + tool + " || ls /usr/sbin/" + tool + " /sbin/" + tool + " 2>/dev/null | head -1",
      &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  const auto nl = out.find('\n');
  return nl == std::string::npos ? out : out.substr(0, nl);
}

// A fresh FAT volume image: `fatBits` 16 or 32, `kib` KiB, `clusterSectors`
// sectors per cluster, with serial and label. Extra mkfs.fat options may follow.
inline std::string MakeVolume(const platform::CTestEnvironment& env, const std::string& name, int fatBits, int kib,
                              int clusterSectors, const std::string& serial, const std::string& extra = {}) {
  const std::string path = env.Path(name);
  const std::string cmd = Sbin("mkfs.fat") + " -C -F " + std::to_string(fatBits) + " -s " +
                          std::to_string(clusterSectors) + " -i " + serial + " -n FIXTURE " + extra + " " +
                          Quote(path) + " " + std::to_string(kib);
  std::string out;
  EXPECT_EQ(RunTool(cmd, &out), 0) << cmd << "\n" << out;
  return path;
}

// Runs an mtools command on a volume image: Mtools(img, "mmd", "::/A").
inline void Mtools(const std::string& image, const std::string& tool, const std::string& args) {
  const std::string cmd = tool + " -i " + Quote(image) + " " + args;
  std::string out;
  EXPECT_EQ(RunTool(cmd, &out), 0) << cmd << "\n" << out;
}

// Writes a host file with `size` bytes of a seeded pattern.
inline std::string PatternFile(const platform::CTestEnvironment& env, const std::string& name, std::size_t size,
                               unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return env.WriteFile("src/" + name, bytes);
}

inline std::vector<uint8_t> ReadBytes(const std::string& path, uint64_t offset = 0, std::size_t size = SIZE_MAX) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<uint8_t> out;
  char c;
  while (out.size() < size && in.get(c)) out.push_back(static_cast<uint8_t>(c));
  return out;
}

inline void PatchBytes(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A number that a tool printed after `key` ("First FAT starts at byte 2048").
inline long long NumberAfter(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  if (at == std::string::npos) return -1;
  return std::stoll(text.substr(at + key.size()));
}

// The number printed just before `key` ("  10211 data clusters").
inline long long NumberBefore(const std::string& text, const std::string& key) {
  const auto at = text.find(key);
  if (at == std::string::npos) return -1;
  auto b = at;
  while (b > 0 && text[b - 1] == ' ') --b;
  auto e = b;
  while (b > 0 && std::isdigit(static_cast<unsigned char>(text[b - 1]))) --b;
  return b == e ? -1 : std::stoll(text.substr(b, e - b));
}

}  // namespace fatfixture
