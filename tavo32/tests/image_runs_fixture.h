// The drive image runs' fixtures: a FAT16 source volume made by mkfs.fat
// and filled by one recursive mcopy (several hundred files, long names,
// nested folders, empty and one-byte files, one file larger than a small
// disc), fresh target volumes, the drive map letters of both, and the
// oracles: fsck.fat -n, the mdir -/ listing and every file copied out by
// mcopy.
#pragma once

#include "fat_fixture.h"
#include "platform/settings.h"
#include "platform/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace imagefixture {

using namespace fatfixture;

inline constexpr uint32_t kSourceDrive = 19;  // S:
inline constexpr uint32_t kTargetDrive = 20;  // T:

// Seeded bytes; `compressible` ones come from a small alphabet.
inline std::string Bytes(std::size_t size, unsigned seed, bool compressible) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = compressible ? "abcdefgh\n "[(x >> 28) % 10] : static_cast<char>(x >> 24);
  }
  return s;
}

// The host tree copied onto the source volume: `files` small files over
// nested folders, long names, an empty and a one-byte file, and one file
// of `bigBytes` that does not compress.
inline std::string MakeSourceTree(const platform::CTestEnvironment& env, int files, std::size_t bigBytes) {
  const std::string root = env.MakeFolder("tree");
  for (int i = 0; i < files; ++i) {
    const std::string folder = i % 3 == 0 ? "" : i % 3 == 1 ? "Folder One/" : "Folder One/Deeper Folder " +
                                                                                   std::to_string(i % 4) + "/";
    const std::string name = i % 2 ? "file" + std::to_string(i) + ".txt" : "A long file name " + std::to_string(i) + ".data";
    env.WriteFile("tree/" + folder + name, Bytes(static_cast<std::size_t>((i * 977) % 6000 + 1), i, i % 2 == 0));
  }
  env.WriteFile("tree/EMPTY.TXT", "");
  env.WriteFile("tree/Folder One/ONE.TXT", "x");
  env.MakeFolder("tree/Empty folder");
  if (bigBytes) env.WriteFile("tree/Folder One/Big archive file.bin", Bytes(bigBytes, 99, false));
  return root;
}

inline std::string MakeSourceVolume(const platform::CTestEnvironment& env, int files, std::size_t bigBytes,
                                    int fatBits = 16) {
  const std::string img = MakeVolume(env, "source.img", fatBits, fatBits == 16 ? 20000 : 40000, fatBits == 16 ? 4 : 1,
                                     "5A5A0001");
  const std::string tree = MakeSourceTree(env, files, bigBytes);
  Mtools(img, "mcopy", "-s " + Quote(tree) + "/* ::");
  return img;
}

inline void MapDrive(char letter, const std::string& path) {
  auto& s = platform::CSettings::Instance();
  s.Set("Drives", std::string(1, letter), path);
  ASSERT_TRUE(s.Save());
}

inline bool FsckClean(const std::string& img, std::string* out = nullptr) {
  std::string text;
  const int rc = RunTool(Sbin("fsck.fat") + " -n " + Quote(img), &text);
  if (out) *out = text;
  return rc == 0;
}

// The mdir -/ listing without what differs between two volumes of the same
// tree (serial number, free bytes).
inline std::string Listing(const std::string& img) {
  std::string text, out;
  RunTool("mdir -/ -i " + Quote(img) + " ::", &text);
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(at, nl - at);
    if (line.find("Serial Number") == std::string::npos && line.find("bytes free") == std::string::npos)
      out += line + "\n";
    at = nl + 1;
  }
  return out;
}

// Every file copied out of both volumes by mcopy is equal.
inline void ExpectSameFiles(const platform::CTestEnvironment& env, const std::string& a, const std::string& b) {
  const std::string outA = env.MakeFolder("out-a"), outB = env.MakeFolder("out-b");
  std::filesystem::remove_all(outA);
  std::filesystem::remove_all(outB);
  std::filesystem::create_directories(outA);
  std::filesystem::create_directories(outB);
  Mtools(a, "mcopy", "-s -n -m ::/* " + Quote(outA));
  Mtools(b, "mcopy", "-s -n -m ::/* " + Quote(outB));
  std::string diff;
  EXPECT_EQ(RunTool("diff -r " + Quote(outA) + " " + Quote(outB), &diff), 0) << diff;
  std::size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(outA)) files += e.is_regular_file();
  EXPECT_GT(files, 0u);
}

// The restored volume against its source: fsck.fat clean, the same tree,
// the same files.
inline void ExpectSameVolume(const platform::CTestEnvironment& env, const std::string& source,
                             const std::string& target) {
  std::string fsck;
  EXPECT_TRUE(FsckClean(target, &fsck)) << fsck;
  EXPECT_EQ(Listing(source), Listing(target));
  ExpectSameFiles(env, source, target);
}

}  // namespace imagefixture
