/*
 * Checks that metadata read from a file can be changed and applied again, and that symbolic links
 * are made in place of what stood there. The metadata tests fill the struct from the file first,
 * change the fields under test, apply it and then ask stat, so the outcome does not rest on the
 * reader being tested. The link test looks at the folder itself for the result.
 */
#include "platform/posix_metadata.h"
#include "platform/files.h"
#include "platform/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

TEST(PosixMetadata, ReadsALinkItselfAndSetsModeAndNanosecondsBack) {
  platform::CTestEnvironment env;
  env.WriteFile("f.txt", "x");
  const std::string file = env.Path("f.txt"), link = env.Path("l");
  // The target is stored as relative text, and the read must return that text and not a resolved
  // path.
  fs::create_symlink("f.txt", link);
  platform::PosixMetadata m;
  ASSERT_EQ(platform::ReadPosixMetadata(link, m), 0u);
  EXPECT_TRUE(m.IsLink());
  EXPECT_EQ(m.linkTarget, "f.txt");
  EXPECT_FALSE(m.userName.empty());
  EXPECT_EQ(platform::ReadPosixMetadata(env.Path("none"), m), platform::kErrFileNotFound);

  ASSERT_EQ(platform::ReadPosixMetadata(file, m), 0u);
  // Clears the permission and set-id bits but keeps the file type: 0100644 becomes 0100640.
  m.mode = (m.mode & ~07777u) | 0640;
  m.mtimeSec = 1234567890;
  // Not a multiple of 1000, so a writer working in microseconds would store 987654000 and fail the
  // check below.
  m.mtimeNsec = 987654321;
  const platform::ApplyResult r = platform::ApplyPosixMetadata(file, m);
  EXPECT_FALSE(r.modeFailed || r.timesFailed || r.ownerFailed);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
}

TEST(PosixMetadata, SetIdBitsOnlyWhereTheOwnerIsSetToo) {
  platform::CTestEnvironment env;
  env.WriteFile("s", "x");
  platform::PosixMetadata m;
  ASSERT_EQ(platform::ReadPosixMetadata(env.Path("s"), m), 0u);
  m.mode = (m.mode & ~07777u) | 04755;
  platform::ApplyPosixMetadata(env.Path("s"), m);
  struct stat st {};
  ASSERT_EQ(::stat(env.Path("s").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, platform::RunningAsRoot() ? 04755u : 0755u);
}

TEST(PosixMetadata, ALinkReplacesAFileOrLinkButNeverAFolder) {
  platform::CTestEnvironment env;
  env.WriteFile("old", "old");
  ASSERT_EQ(platform::MakeSymbolicLink("target", env.Path("old")), 0u);
  EXPECT_EQ(fs::read_symlink(env.Path("old")), "target");
  // The link now in place points to a name that does not exist, so the call has to replace the
  // link itself and not follow it.
  ASSERT_EQ(platform::MakeSymbolicLink("again", env.Path("old")), 0u);
  EXPECT_EQ(fs::read_symlink(env.Path("old")), "again");
  env.MakeFolder("dir");
  EXPECT_EQ(platform::MakeSymbolicLink("x", env.Path("dir")), platform::kErrFileExists);
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(env.Path("dir"))));
  // Nothing is left beside them.
  std::size_t entries = 0;
  // Adds one for each name that starts with a dot; "old" and "dir" do not count.
  for (const auto& e : fs::directory_iterator(env.Path(""))) entries += e.path().filename().string()[0] == '.';
  EXPECT_EQ(entries, 0u);
}

}  // namespace
