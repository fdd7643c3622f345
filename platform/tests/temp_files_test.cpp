#include "platform/temp_files.h"
#include "platform/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A file created exclusively, closed and opened again by name is written
// only while the name is still that file: another file, a link or a pipe
// put there meanwhile is refused (the pipe without waiting for a reader).
TEST(TempFiles, AReopenedFileIsOnlyTheFileMade) {
  platform::CTestEnvironment env;
  const std::string path = env.Path("made.bin");
  std::FILE* f = platform::CreateFileExclusive(path);
  ASSERT_NE(f, nullptr);
  platform::FileIdentity id;
  ASSERT_TRUE(platform::IdentityOfFile(f, id));
  ASSERT_EQ(std::fclose(f), 0);
  EXPECT_EQ(platform::CreateFileExclusive(path), nullptr);  // there now

  f = platform::ReopenFileForWriting(path, id);
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite("data", 1, 4, f), 4u);
  ASSERT_EQ(std::fclose(f), 0);
  EXPECT_EQ(Content(path), "data");

  // The file made moved aside (still there, so no new file gets its inode).
  fs::rename(path, env.Path("aside.bin"));
  enum class Put { kOtherFile, kLink, kPipe };
  for (Put put : {Put::kOtherFile, Put::kLink, Put::kPipe}) {
    SCOPED_TRACE(static_cast<int>(put));
    const std::string other = env.Path("other.bin");
    fs::remove(path);
    fs::remove(other);
    std::ofstream(other) << "someone else's";
    switch (put) {
      case Put::kOtherFile: fs::rename(other, path); break;
      case Put::kLink: fs::create_symlink(other, path); break;
      case Put::kPipe: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    }
    EXPECT_EQ(platform::ReopenFileForWriting(path, id), nullptr);
    if (put == Put::kLink) {
      EXPECT_EQ(Content(other), "someone else's");
    }
    if (put == Put::kOtherFile) {
      EXPECT_EQ(Content(path), "someone else's");
    }
  }
}

}  // namespace
