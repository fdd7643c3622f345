// Files on the disc in the emulated recorder R:, opened by their system
// paths through the platform's file opening.
#include <gtest/gtest.h>

#include <filesystem>

#include "orvo32/disc_files.h"
#include "orvo32/doc.h"
#include "pelk32/drive_list.h"
#include "platform/disc_file.h"
#include "platform/emulated_recorder_setup.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/test_support.h"
#include "session_fixture.h"

namespace orvo32::test {
namespace {

// Puts an emulated recorder with one disc behind the letter R: and a host folder behind C:, then
// registers the provider through which platform::OpenFileForReading reaches disc files. Tests
// write sessions through m_drive and read them back by path.
class DiscFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_changer = m_env.MakeFolder("changer");
    AddDisc("first");
    // The flag says whether the tray is open. With false the disc is already loaded when the
    // recorder starts.
    ASSERT_TRUE(vrec::WriteTray(m_changer, {std::string("first") + vrec::kDiscSuffix, false}));
    platform::EmulatedRecorder r;
    r.name = "VREC0";
    r.identifier = "atapi";
    r.options.changer = m_changer;
    platform::OverrideEmulatedRecorders(std::vector<platform::EmulatedRecorder>{r});
    platform::ResetTransport();
    // The letter is mapped before the writer list is built, because FindDriveByLetter looks for R
    // in that list.
    platform::CSettings::Instance().Set("Drives", "R", "recorder:VREC0");
    platform::CSettings::Instance().Set("Drives", "C", m_env.MakeFolder("host"));
    ASSERT_EQ(pelk32::BuildCDWriterList(m_writers, true), 0u);
    m_drive = pelk32::FindDriveByLetter(m_writers, 'R');
    ASSERT_NE(m_drive, nullptr);
    m_provider = std::make_shared<CDiscFileProvider>();
    platform::RegisterDiscFileProvider(m_provider);
  }
  // The provider and the recorder override outlive a test unless they are taken back here.
  // Clearing m_writers also ends the life of what m_drive points to, so nothing may use the drive
  // afterwards.
  void TearDown() override {
    platform::RegisterDiscFileProvider(nullptr);
    m_provider.reset();
    m_writers.clear();
    platform::OverrideEmulatedRecorders(std::nullopt);
    platform::ResetTransport();
  }

  void AddDisc(const std::string& name) {
    std::string error;
    ASSERT_TRUE(vrec::CDisc::Create(m_changer + "/" + name + vrec::kDiscSuffix, vrec::MediaKind::kCdRw, 30000, error))
        << error;
  }

  // Writes the files one after another as a complete session. Later sessions on the same disc need
  // the same limit, since OpenSession refuses to continue one written with another. A failed
  // ASSERT leaves only this helper, not the calling test.
  void WriteSession(const std::vector<std::pair<std::string, Bytes>>& files, uint8_t limit = 240) {
    CORVO32Doc doc;
    SessionOptions o;
    o.packetLimit = limit;
    ASSERT_EQ(doc.OpenSession(m_drive, o), 0u);
    for (const auto& [path, data] : files) {
      // VP_CreateFile takes a string it can change, as it does when it renames a duplicate, so it
      // gets a copy.
      std::string name = path;
      ASSERT_EQ(doc.VP_CreateFile(name), 0u);
      uint32_t accepted = 0;
      ASSERT_EQ(doc.VP_WriteFile(data.data(), static_cast<uint32_t>(data.size()), accepted), 0u);
      ASSERT_EQ(doc.VP_CloseFile(), 0u);
    }
    // The directory tree goes onto the disc only here. Without it the paths could not be found.
    ASSERT_EQ(doc.CloseSession({.writeFileSystem = true}), 0u);
  }

  // Reads from the current position to the end. It asks for 10 bytes more than Size(), so a file
  // that runs past its stated size would show, and reading short at the end must still return 0.
  static Bytes ReadAll(platform::IReadableFile& f) {
    Bytes out(static_cast<std::size_t>(f.Size()) + 10);
    std::size_t got = 0;
    EXPECT_EQ(f.Read(out.data(), out.size(), got), 0u);
    out.resize(got);
    return out;
  }

  platform::CTestEnvironment m_env;
  std::string m_changer;
  pelk32::CDriveList m_writers;
  pelk32::CDrive* m_drive = nullptr;
  std::shared_ptr<CDiscFileProvider> m_provider;
};

TEST_F(DiscFilesTest, DiscPathsReadTheSameBytesAsTheReader) {
  // The large file takes 489 blocks, which at limit 120 makes four full units and a fifth of 9
  // blocks.
  const Bytes set = Pattern(1000000, 1), small = Pattern(3000, 2);
  WriteSession({{"data\\Weekly.NBF", set}, {"small.txt", small}}, 120);

  std::unique_ptr<platform::IReadableFile> f;
  ASSERT_EQ(platform::OpenFileForReading("R:\\data\\Weekly.NBF", f), 0u);
  EXPECT_EQ(f->Size(), set.size());
  EXPECT_EQ(ReadAll(*f), set);
  // Seeking into the third unit and reading across a link gap.
  ASSERT_EQ(f->Seek(2 * 120 * 2048 + 1000), 0u);
  // The read starts at byte 492,520 and ends at 792,520. The third unit ends at 737,280, so the
  // bytes continue in the fourth, beyond the gap.
  Bytes part(300000);
  std::size_t got = 0;
  ASSERT_EQ(f->Read(part.data(), part.size(), got), 0u);
  ASSERT_EQ(got, part.size());
  EXPECT_TRUE(std::equal(part.begin(), part.end(), set.begin() + 2 * 120 * 2048 + 1000));
  EXPECT_EQ(f->Seek(set.size() + 1), platform::kErrSeekOutOfRange);
  // The refused seek has not moved the position, which is still where the read ended.
  EXPECT_EQ(f->Position(), 2 * 120 * 2048 + 1000 + part.size());

  // Letters and names in any case; the same through the reader directly.
  std::unique_ptr<platform::IReadableFile> g;
  ASSERT_EQ(platform::OpenFileForReading("r:\\SMALL.TXT", g), 0u);
  EXPECT_EQ(ReadAll(*g), small);
}

// A path missing on the disc must give the same code as one missing on the host, so callers need
// not tell the two apart.
TEST_F(DiscFilesTest, MissingFilesGiveTheMissingFileCode) {
  WriteSession({{"a.txt", Pattern(10, 1)}});
  std::unique_ptr<platform::IReadableFile> f;
  std::string why;
  const uint32_t host = platform::OpenFileForReading("C:\\no such file.txt", f, &why);
  EXPECT_EQ(host, platform::kErrFileNotFound) << why;
  EXPECT_EQ(platform::OpenFileForReading("R:\\no such file.txt", f, &why), host) << why;
  EXPECT_EQ(f, nullptr);
  // Here a file stands where the path needs a directory, which counts as missing too.
  EXPECT_EQ(platform::OpenFileForReading("R:\\a.txt\\deeper", f), host);
  // A directory of the disc is not a file.
  WriteSession({{"dir\\b.txt", Pattern(10, 2)}});
  EXPECT_EQ(platform::OpenFileForReading("R:\\dir", f), host);
  // Without a provider the letter cannot be read at all.
  platform::RegisterDiscFileProvider(nullptr);
  // The file does exist on the disc, so the code can only come from the absent provider.
  EXPECT_EQ(platform::OpenFileForReading("R:\\a.txt", f, &why), platform::kErrNoDiscReader);
}

TEST_F(DiscFilesTest, DiscIsReadAgainWhenItChanges) {
  WriteSession({{"one.txt", Pattern(5000, 1)}});
  std::unique_ptr<platform::IReadableFile> before;
  ASSERT_EQ(platform::OpenFileForReading("R:\\one.txt", before), 0u);
  std::unique_ptr<platform::IReadableFile> f;
  // Looking for the file before it is written matters: a provider that kept this first view of the
  // disc would still miss it after the next session.
  EXPECT_EQ(platform::OpenFileForReading("R:\\two.txt", f), platform::kErrFileNotFound);

  // A new session on the same disc: its files appear.
  WriteSession({{"two.txt", Pattern(7000, 2)}});
  ASSERT_EQ(platform::OpenFileForReading("R:\\two.txt", f), 0u);
  EXPECT_EQ(ReadAll(*f), Pattern(7000, 2));
  // A file opened before still reads.
  EXPECT_EQ(ReadAll(*before), Pattern(5000, 1));

  // Another disc in the tray.
  AddDisc("second");
  ASSERT_EQ(m_drive->OpenTray(false), 0u);
  // The tray state is rewritten while the tray is open and keeps the open flag true. CloseTray
  // then loads the second disc.
  ASSERT_TRUE(vrec::WriteTray(m_changer, {std::string("second") + vrec::kDiscSuffix, true}));
  ASSERT_EQ(m_drive->CloseTray(false), 0u);
  WriteSession({{"other.txt", Pattern(100, 3)}});
  // The new disc never held this file, so finding it would mean that the old tree was still in
  // use.
  EXPECT_EQ(platform::OpenFileForReading("R:\\one.txt", f), platform::kErrFileNotFound);
  ASSERT_EQ(platform::OpenFileForReading("R:\\other.txt", f), 0u);
  EXPECT_EQ(ReadAll(*f), Pattern(100, 3));
}

// The discs of one backup set are filled alike: discs of the same size with
// the same amount written give the same disc tables while their files lie in
// other places. Swapping one for the other must still be seen.
TEST_F(DiscFilesTest, AnotherDiscWithTheSameTablesIsReadAgain) {
  // Both discs take 25 + 15 = 40 blocks of file data, only in opposite order, so the amount
  // written cannot tell them apart.
  WriteSession({{"set.nbf", Pattern(50000, 1)}, {"pad.bin", Pattern(30000, 2)}});
  std::unique_ptr<platform::IReadableFile> f;
  ASSERT_EQ(platform::OpenFileForReading("R:\\set.nbf", f), 0u);
  EXPECT_EQ(ReadAll(*f), Pattern(50000, 1));

  AddDisc("second");
  ASSERT_EQ(m_drive->OpenTray(false), 0u);
  ASSERT_TRUE(vrec::WriteTray(m_changer, {std::string("second") + vrec::kDiscSuffix, true}));
  ASSERT_EQ(m_drive->CloseTray(false), 0u);
  WriteSession({{"set.nbf", Pattern(30000, 3)}, {"pad.bin", Pattern(50000, 4)}});
  ASSERT_EQ(platform::OpenFileForReading("R:\\set.nbf", f), 0u);
  // The path is the same on both discs. A stale tree would show here as the wrong size or
  // contents.
  EXPECT_EQ(ReadAll(*f), Pattern(30000, 3));
}

TEST_F(DiscFilesTest, HostPathsOpenThroughTheDriveMap) {
  // The folder "host" is the one SetUp mapped to C:, so this file is C:\sub\x.bin.
  const std::string path = m_env.WriteFile("host/sub/x.bin", "hello disc");
  std::unique_ptr<platform::IReadableFile> f;
  ASSERT_EQ(platform::OpenFileForReading("C:\\sub\\x.bin", f), 0u);
  EXPECT_EQ(f->Size(), 10u);
  Bytes b(4);
  std::size_t got = 0;
  // The text has 10 bytes, and "disc" starts at offset 6.
  ASSERT_EQ(f->Seek(6), 0u);
  ASSERT_EQ(f->Read(b.data(), b.size(), got), 0u);
  EXPECT_EQ(std::string(b.begin(), b.end()), "disc");
  // A folder that exists gets another code on the host than a missing file. Paths that climb with
  // ".." and letters without a mapping are refused as invalid parameters.
  EXPECT_EQ(platform::OpenFileForReading("C:\\sub", f), platform::kErrOpenFile);
  EXPECT_EQ(platform::OpenFileForReading("C:\\..\\x", f), platform::kErrInvalidParameter);
  EXPECT_EQ(platform::OpenFileForReading("Q:\\x", f), platform::kErrInvalidParameter);
  EXPECT_FALSE(platform::IsCdDriveLetter('C'));
  EXPECT_TRUE(platform::IsCdDriveLetter('r'));
}

}  // namespace
}  // namespace orvo32::test
