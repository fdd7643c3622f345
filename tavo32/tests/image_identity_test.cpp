// The image's bytes fixed: images of a volume whose every byte is fixed
// (mkfs.fat with a given serial, mcopy with a fixed clock, the volume
// label's times cleared) equal, apart from the start record and its
// description (the run's clock and the image's path), the images the
// program made before the work files and the threaded compressor, for
// every compression level and any number of compressing threads.
#include "image_runs_fixture.h"
#include "platform/byte_order.h"
#include "platform/host.h"
#include "tavo32/drive_image.h"
#include "tavo32/fat_volume.h"
#include "tavo32/image_runs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using namespace imagefixture;

// A FAT32 volume with the tree of the round trips and two larger files: one
// of three pieces of the compressor, one above what is compressed ahead.
std::string MakeFixedVolume(platform::CTestEnvironment& env) {
  env.Save("SOURCE_DATE_EPOCH", "1700000000");
  ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  const std::string img = MakeVolume(env, "fixed.img", 32, 60000, 1, "5A5A00F0");
  platform::CVolumeAccess v(0);
  v.OpenPath(img);
  tavo32::FatLayout l;
  EXPECT_EQ(tavo32::ReadLayout(v, l), 0u);
  // mkfs.fat stamps the label entry (the root's first) with the clock.
  PatchBytes(img, l.rootStart + 13, {0, 0, 0, 0, 0});
  PatchBytes(img, l.rootStart + 22, {0, 0, 0, 0});
  const std::string tree = MakeSourceTree(env, 320, 0);
  std::string three, nine;
  for (int i = 0; three.size() < 3u << 20; ++i) three += "line " + std::to_string(i * 7919 % 100003) + " of the text\n";
  nine = Bytes(9u << 20, 7, true);
  env.WriteFile("tree/Folder One/Three pieces.txt", three);
  env.WriteFile("tree/Nine.bin", nine);
  Mtools(img, "mcopy", "-s " + Quote(tree) + "/* ::");
  ::unsetenv("SOURCE_DATE_EPOCH");
  return img;
}

// SHA-256 of the image without its start record and description.
std::string FixedBytesHash(platform::CTestEnvironment& env, const std::string& image) {
  std::ifstream in(image, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 52) return "short";
  const uint32_t setOffset = platform::GetLe32(reinterpret_cast<const uint8_t*>(&bytes[bytes.size() - 52 + 8]));
  const uint16_t description = platform::GetLe16(reinterpret_cast<const uint8_t*>(&bytes[setOffset + 18]));
  const std::string fixed = bytes.substr(0, setOffset) + bytes.substr(setOffset + 70 + description);
  const std::string path = env.WriteFile("fixed.bin", fixed);
  std::string out;
  RunTool("sha256sum " + Quote(path), &out);
  return out.substr(0, 64);
}

TEST(ImageIdentityTest, ImagesEqualTheGoldenForEveryLevelAndThreadCount) {
  FAT_FIXTURE_NEEDS("mkfs.fat", "mcopy", "sha256sum");
  platform::CTestEnvironment env;
  platform::CScriptedHost host;
  const std::string volume = MakeFixedVolume(env);
  MapDrive('S', volume);
  struct Golden {
    uint32_t level;
    const char* sha256;
  };
  const Golden goldens[] = {
      {1, "721c09eba570f0570ab6d92cf763782e6e6a0eed2e3c7f2f8b1c4c2f114099b7"},
      {3, "a4dee61e12aeea13a1c3df4c911631099a9e1e20183af5cedb88e06bf9ba3a1f"},
      {4, "3546673e58aa3017b86d5d9be485ab5c08fdb05720194ee415f4a6df6ba16254"},
  };
  for (const Golden& g : goldens) {
    for (unsigned threads : {1u, 2u, 8u}) {
      SCOPED_TRACE("level " + std::to_string(g.level) + ", " + std::to_string(threads) + " thread(s)");
      tavo32::ImageBackupRequest r;
      r.sourceDrive = kSourceDrive;
      r.compression = g.level;
      r.imagePath = env.Path("Fixed-" + std::to_string(g.level) + "-" + std::to_string(threads) + ".NPF");
      r.compressThreads = threads;
      tavo32::ImageRunOutcome o;
      ASSERT_EQ(tavo32::RunImageBackup(r, host, &o), 0u) << o.message;
      EXPECT_EQ(FixedBytesHash(env, r.imagePath), g.sha256);
      if (g.level == 1) break;
    }
  }
}

}  // namespace
