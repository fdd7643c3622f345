// The platform's file opening: letters the drive map gives to CD drives go
// to the registered disc-file provider, with the letter and the path on the
// disc; other letters open host files through the drive map.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/disc_file.h"
#include "platform/files.h"
#include "platform/posix_metadata.h"
#include "platform/settings.h"
#include "platform/test_support.h"

namespace platform {
namespace {

// Stands in for the disc reader: it notes each request as letter plus path and returns a code the
// test chooses. It never sets `out`, so it is only fit for playing failures.
class CRecordingProvider : public IDiscFileProvider {
 public:
  uint32_t OpenDiscFile(char letter, const std::string& path, std::unique_ptr<IReadableFile>& out) override {
    asked.push_back(std::string(1, letter) + path);
    return answer;
  }
  std::vector<std::string> asked;
  uint32_t answer = kErrFileNotFound;
};

class DiscFileTest : public ::testing::Test {
 protected:
  // R and S are CD drives written in two ways, S with a colon in its key and a space before its
  // value, and both must be recognised. T leads to a host folder that does not exist, D to a real
  // one, and Q is left without a mapping on purpose.
  void SetUp() override {
    CSettings& s = CSettings::Instance();
    s.Set("Drives", "R", "recorder:VREC0");
    s.Set("Drives", "S:", " SCSI:1:0:0");
    s.Set("Drives", "T", "/nonexistent-folder");
    s.Set("Drives", "D", m_env.MakeFolder("d"));
    m_provider = std::make_shared<CRecordingProvider>();
    RegisterDiscFileProvider(m_provider);
  }
  // The registration is global, so it is withdrawn to keep later tests from reaching this
  // fixture's provider.
  void TearDown() override { RegisterDiscFileProvider(nullptr); }

  CTestEnvironment m_env;
  std::shared_ptr<CRecordingProvider> m_provider;
};

TEST_F(DiscFileTest, CdLettersGoToTheProvider) {
  // The provider gets the letter in upper case and a path that starts at the root: "S:x.txt"
  // arrives as S and "\x.txt", and a bare "R:" asks for "\".
  struct {
    const char* path;
    const char* asked;
  } cases[] = {
      {"R:\\Weekly.NBF", "R\\Weekly.NBF"},
      {"r:\\data\\set(1).nbf", "R\\data\\set(1).nbf"},
      {"S:x.txt", "S\\x.txt"},
      {"R:", "R\\"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<IReadableFile> f;
    EXPECT_EQ(OpenFileForReading(c.path, f), kErrFileNotFound) << c.path;
    EXPECT_EQ(f, nullptr);
    // Calling back() on an empty list would be undefined, so the test stops here if the provider
    // was not asked.
    ASSERT_FALSE(m_provider->asked.empty());
    EXPECT_EQ(m_provider->asked.back(), c.asked);
  }
  EXPECT_TRUE(IsCdDriveLetter('R'));
  EXPECT_TRUE(IsCdDriveLetter('s'));
  // A letter mapped to a folder, one with no mapping and a character that is no letter are all not
  // CD drives.
  EXPECT_FALSE(IsCdDriveLetter('T'));
  EXPECT_FALSE(IsCdDriveLetter('Q'));
  EXPECT_FALSE(IsCdDriveLetter('1'));
  // A provider's failure comes back as it is.
  m_provider->answer = 1003;
  std::unique_ptr<IReadableFile> f;
  std::string why;
  EXPECT_EQ(OpenFileForReading("R:\\a", f, &why), 1003u);
  // The provider has no way to hand over a text, so the reason must come from the opening function
  // itself.
  EXPECT_FALSE(why.empty());
  RegisterDiscFileProvider(nullptr);
  // A missing provider has its own code, distinct from a file that is not on the disc.
  EXPECT_EQ(OpenFileForReading("R:\\a", f), kErrNoDiscReader);
}

TEST_F(DiscFileTest, HostLettersOpenRegularFiles) {
  m_env.WriteFile("d/sub/file.bin", std::string("0123456789"));
  std::unique_ptr<IReadableFile> f;
  ASSERT_EQ(OpenFileForReading("D:\\sub\\file.bin", f), 0u);
  EXPECT_EQ(f->Size(), 10u);
  char buf[16] = {};
  std::size_t got = 0;
  ASSERT_EQ(f->Seek(7), 0u);
  // Asking for 16 bytes with 3 left is a success with `got` 3; the next read at the end succeeds
  // with 0.
  ASSERT_EQ(f->Read(buf, sizeof buf, got), 0u);
  EXPECT_EQ(std::string(buf, got), "789");
  EXPECT_EQ(f->Read(buf, sizeof buf, got), 0u);
  EXPECT_EQ(got, 0u);
  // The file has 10 bytes, so 11 is out of range, and the refused seek leaves the position where
  // it was.
  EXPECT_EQ(f->Seek(11), kErrSeekOutOfRange);
  EXPECT_EQ(f->Position(), 10u);

  // A FIFO where a file was expected is refused at once, never waited on.
  ASSERT_EQ(::mkfifo(m_env.Path("d/pipe").c_str(), 0600), 0);
  // An entry that exists but is no regular file gives kErrOpenFile; a path that leads nowhere,
  // even through a file, gives kErrFileNotFound. A path that climbs with "..", has an unmapped
  // letter or has no letter is kErrInvalidParameter.
  const struct {
    const char* path;
    uint32_t code;
  } refused[] = {
      {"D:\\pipe", kErrOpenFile},
      {"D:\\missing.bin", kErrFileNotFound},
      {"D:\\sub\\file.bin\\deeper", kErrFileNotFound},
      {"D:\\sub", kErrOpenFile},
      {"T:\\x", kErrFileNotFound},
      {"D:\\..\\escape", kErrInvalidParameter},
      {"Q:\\unmapped", kErrInvalidParameter},
      {"relative\\path", kErrInvalidParameter},
  };
  for (const auto& r : refused) {
    std::string why;
    EXPECT_EQ(OpenFileForReading(r.path, f, &why), r.code) << r.path;
    // On the first pass `f` still holds the file opened above, so this also shows that a failed
    // open clears it.
    EXPECT_EQ(f, nullptr);
    EXPECT_FALSE(why.empty()) << r.path;
  }
  EXPECT_TRUE(m_provider->asked.empty());
}

// Opening with the metadata gives what the two separate calls give, for
// every kind of entry: the metadata of the entry the path names (a link's
// own), the data of the file it leads to, and the same codes. So does the
// opener that keeps each folder open, from one folder to the next and back.
TEST_F(DiscFileTest, OpenWithMetadataGivesWhatTheSeparateCallsGive) {
  m_env.WriteFile("d/file.bin", std::string("0123456789"));
  m_env.WriteFile("d/sub/inner.txt", std::string("inner"));
  ASSERT_EQ(::chmod(m_env.Path("d/file.bin").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("file.bin", m_env.Path("d/link").c_str()), 0);
  ASSERT_EQ(::symlink("sub", m_env.Path("d/folder-link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", m_env.Path("d/dangling").c_str()), 0);
  // A link to itself can never be resolved, so opening it must end in an error.
  ASSERT_EQ(::symlink("loop", m_env.Path("d/loop").c_str()), 0);
  ASSERT_EQ(::mkfifo(m_env.Path("d/pipe").c_str(), 0600), 0);
  // One opener serves the whole list, so a folder it keeps from one name is in play for the next.
  // The names change folder, fail in between and then return to sub/inner.txt and file.bin.
  CHostFileOpener opener;
  for (const char* name : {"file.bin", "sub/inner.txt", "link", "folder-link/inner.txt", "folder-link", "dangling",
                           "loop", "loop/x", "pipe", "sub", "missing", "file.bin/deeper", "sub/inner.txt", "file.bin",
                           "missing-folder/x"}) {
    const std::string host = m_env.Path(std::string("d/") + name);
    PosixMetadata apart, together;
    const uint32_t apartMeta = ReadPosixMetadata(host, apart);
    std::unique_ptr<IReadableFile> a, b;
    std::string whyApart, whyTogether, whyOpener, whyPlain;
    const uint32_t apartOpen = OpenHostFileForReading(host, a, &whyApart);
    // A start value that is no expected result shows that the call really stores its code, also
    // when that code is 0.
    uint32_t togetherMeta = 12345;
    const uint32_t togetherOpen = OpenHostFileForReading(host, b, together, togetherMeta, &whyTogether);
    EXPECT_EQ(togetherOpen, apartOpen) << name;
    EXPECT_EQ(togetherMeta, apartMeta) << name;
    EXPECT_EQ(whyTogether, whyApart) << name;
    PosixMetadata kept;
    uint32_t keptMeta = 12345;
    std::unique_ptr<IReadableFile> c, d;
    EXPECT_EQ(opener.Open(host, c, &kept, &keptMeta, &whyOpener), apartOpen) << name;
    EXPECT_EQ(keptMeta, apartMeta) << name;
    EXPECT_EQ(whyOpener, whyApart) << name;
    // Both metadata pointers may be null; the file and the reason must not change for it.
    EXPECT_EQ(opener.Open(host, d, nullptr, nullptr, &whyPlain), apartOpen) << name;
    EXPECT_EQ(whyPlain, whyApart) << name;
    for (const auto* f : {&b, &c, &d}) {
      EXPECT_EQ(*f != nullptr, a != nullptr) << name;
      if (!a || !*f) continue;
      std::string da(a->Size(), '\0'), db((*f)->Size(), '\0');
      std::size_t ga = 0, gb = 0;
      // `a` is read again for each of the three others, so it has to be rewound; they are read
      // once, from the position they were opened at.
      a->Seek(0);
      EXPECT_EQ(a->Read(da.data(), da.size(), ga), 0u);
      EXPECT_EQ((*f)->Read(db.data(), db.size(), gb), 0u);
      EXPECT_EQ(db, da) << name;
    }
    // This is separate from the check on the data because a dangling link has metadata of its own
    // although no file can be opened through it.
    if (apartMeta != 0) continue;
    for (const PosixMetadata* m : {&together, &kept}) {
      EXPECT_EQ(m->mode, apart.mode) << name;
      EXPECT_EQ(m->uid, apart.uid) << name;
      EXPECT_EQ(m->gid, apart.gid) << name;
      EXPECT_EQ(m->userName, apart.userName) << name;
      EXPECT_EQ(m->groupName, apart.groupName) << name;
      EXPECT_EQ(m->mtimeSec, apart.mtimeSec) << name;
      EXPECT_EQ(m->mtimeNsec, apart.mtimeNsec) << name;
      EXPECT_EQ(m->ctimeSec, apart.ctimeSec) << name;
      EXPECT_EQ(m->ctimeNsec, apart.ctimeNsec) << name;
      EXPECT_EQ(m->linkTarget, apart.linkTarget) << name;
    }
  }
}

}  // namespace
}  // namespace platform
