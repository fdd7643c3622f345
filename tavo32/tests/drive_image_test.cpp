// The drive image format: its records, the link-range address rule, images
// of mkfs.fat/mtools volumes written and read back in every data format and
// over several discs, and image files whose records lie.
#include "fat_fixture.h"
#include "platform/byte_order.h"
#include "platform/files.h"
#include "tavo32/drive_image.h"
#include "tavo32/drive_image_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

using namespace fatfixture;

// Block 102 lies in the first link range, 100 to 104, and moves by 5, the length of that range,
// and so does its last block, 104. Block 200 lies past the range and moves by 7. Block 305 moves
// by 14, because 305 + 7 = 312 is already past 310 and moves by 7 again. Blocks 50 and 99 come
// before the first link word and keep their address.
TEST(ImageLinkRanges, AddressesOfTheExample) {
  const std::vector<uint32_t> links = {100, 104, 300, 310};
  const std::pair<uint32_t, uint32_t> cases[] = {{50, 50}, {102, 107}, {200, 207}, {305, 319}, {99, 99}, {104, 109}};
  for (const auto& [block, address] : cases) {
    uint32_t got = 0;
    ASSERT_TRUE(tavo32::ImageBlockAddress(block, links, got));
    EXPECT_EQ(got, address) << block;
  }
  uint32_t got = 0;
  // The shifted address would not fit in 32 bits, so the call has to report failure instead of
  // wrapping to a small address.
  EXPECT_FALSE(tavo32::ImageBlockAddress(0xFFFFFFFFu, {1, 2}, got));
}

TEST(ImageRecords, FixedBytes) {
  // 107 bytes is the size of the volume record, the longest one encoded here. The buffer is reused
  // without clearing, so each check reads bytes the latest Encode has to have set.
  uint8_t b[107];
  tavo32::ImageStartRecord s;
  s.Encode(b);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), "SSEP");
  EXPECT_EQ(platform::GetLe16(b + 10), 0x8888);
  EXPECT_EQ(b[36], 2);
  EXPECT_EQ(b[37], 1);
  tavo32::ImageEndRecord e;
  e.Encode(b);
  EXPECT_EQ(b[18], 1);
  tavo32::ImageVolumeRecord v;
  v.Encode(b);
  EXPECT_EQ(b[66], 0xFF) << "the partition was not found";
  tavo32::ImageFileRecord f;
  // Three different small values, so a field written to the wrong offset shows up in the checks
  // below.
  f.ordinal = 7;
  f.storedSize = 9;
  f.dataOffset = 11;
  f.Encode(b);
  const auto back = tavo32::ImageFileRecord::Decode(b);
  EXPECT_EQ(back.ordinal, 7u);
  EXPECT_EQ(b[11], 0x1F);
  EXPECT_EQ(platform::GetLe32(b + 20), 9u);
  EXPECT_EQ(platform::GetLe32(b + 28), 11u);
}

// An image file in memory, or a disc: the image file plus, in link mode,
// blocks at disc addresses with a 7-block link gap after every 16-block packet.
class CMemoryDisc : public tavo32::IImageSink, public tavo32::IImageMedia {
 public:
  // Outside link mode, data and records share one byte vector, as in an image file. In link mode
  // the data goes to a stream of its own, which gets disc addresses in CloseDataArea. The on-disc
  // flag is just reported and changes nothing in this class.
  CMemoryDisc(bool linkMode, bool onDisc, uint64_t capacity) : m_bLink(linkMode), m_bOnDisc(onDisc), m_nCap(capacity) {}
  uint32_t WriteFile(const uint8_t* d, std::size_t n) override { return file.insert(file.end(), d, d + n), 0; }
  // In link mode the bytes are kept apart from the records, so the file vector holds the records
  // without the data in front of them.
  uint32_t WriteData(const uint8_t* d, std::size_t n) override {
    if (!m_bLink) return WriteFile(d, n);
    stream.insert(stream.end(), d, d + n);
    m_nWritten += n;
    return 0;
  }
  bool LinkMode() const override { return m_bLink; }
  bool OnDisc() const override { return m_bOnDisc; }
  // Room left after what is written and what the caller wants kept free for records. With a
  // capacity of 60000, 20000 bytes written and a reserve of 5000, it is 35000. A reserve that does
  // not fit gives 0, since the unsigned subtraction would otherwise wrap to a huge room.
  uint64_t DataRoom(uint64_t reserve) override {
    const uint64_t used = (m_bLink ? m_nWritten : file.size()) + reserve;
    return used >= m_nCap ? 0 : m_nCap - used;
  }
  // Gives each 2048-byte block of the stream its disc address. Blocks 0 to 15 go to 1000 to 1015.
  // Before block 16 the link words 1016 and 1022 are recorded, the first and last address of the
  // gap, and block 16 lands on 1023. The next gap is 1039 to 1045. A stream that ends exactly on a
  // packet gets no gap after it.
  uint32_t CloseDataArea(tavo32::DataAreaRecord& area, std::vector<uint32_t>& links) override {
    area.dataStartLba = kStart;
    area.dataSize = static_cast<uint32_t>(stream.size());
    uint32_t address = kStart;
    for (std::size_t b = 0; b * 2048 < stream.size(); ++b) {
      if (b && b % 16 == 0) {
        links.push_back(address);
        links.push_back(address + 6);
        address += 7;
      }
      auto& block = blocks[address++];
      // The block is zeroed first, because the last one may be only partly filled by the stream.
      block.assign(2048, 0);
      std::copy_n(stream.begin() + b * 2048, std::min<std::size_t>(2048, stream.size() - b * 2048), block.begin());
    }
    return 0;
  }
  // There is just one disc here, so a request for another is answered with an error. The tests
  // that use this class as the sink give it a capacity they never reach.
  uint32_t NextDisc(uint16_t) override { return 2; }
  uint64_t ImageFileSize() override { return file.size(); }
  uint32_t ReadImageFile(uint64_t o, uint8_t* out, std::size_t n) override {
    // The offset is tested before the subtraction, so neither file.size() - o nor a sum of o and n
    // can wrap when a record holds a huge offset.
    if (o > file.size() || n > file.size() - o) return 10;
    std::memcpy(out, file.data() + o, n);
    return 0;
  }
  // Addresses inside a link gap are absent from the map. A reader that forgets to shift an address
  // across a gap therefore gets an error when it hits one.
  uint32_t ReadDiscBlocks(uint32_t lba, uint32_t count, uint8_t* out) override {
    for (uint32_t i = 0; i < count; ++i) {
      auto it = blocks.find(lba + i);
      if (it == blocks.end()) return 1003;
      std::memcpy(out + i * 2048, it->second.data(), 2048);
    }
    return 0;
  }
  static constexpr uint32_t kStart = 1000;
  std::vector<uint8_t> file, stream;
  std::map<uint32_t, std::vector<uint8_t>> blocks;

 private:
  bool m_bLink, m_bOnDisc;
  uint64_t m_nCap;
  uint64_t m_nWritten = 0;
};

// A set of discs, each a complete image; NextDisc starts a new one.
class CDiscSet : public tavo32::IImageSink, public tavo32::IImageDiscs {
 public:
  explicit CDiscSet(uint64_t capacity) : m_nCap(capacity) { discs.emplace_back(false, true, capacity); }
  uint32_t WriteFile(const uint8_t* d, std::size_t n) override { return discs.back().WriteFile(d, n); }
  bool OnDisc() const override { return true; }
  uint64_t DataRoom(uint64_t reserve) override { return discs.back().DataRoom(reserve); }
  // Growing the vector may move the earlier discs, so pointers handed out by OpenDisc do not
  // survive this call. The tests finish writing before they read.
  uint32_t NextDisc(uint16_t) override { return discs.emplace_back(false, true, m_nCap), 0; }
  // Disc numbers start at 1. The disc's records are read again on each call into the slot that
  // belongs to it, and the returned pointers refer to this set, which has to outlive their use.
  uint32_t OpenDisc(uint16_t n, tavo32::IImageMedia*& media, const tavo32::ImageContents*& c) override {
    if (n < 1 || n > discs.size()) return 201;
    contents.resize(discs.size());
    if (uint32_t rc = tavo32::ReadImage(discs[n - 1], contents[n - 1])) return rc;
    media = &discs[n - 1];
    c = &contents[n - 1];
    return 0;
  }
  std::vector<CMemoryDisc> discs;
  std::vector<tavo32::ImageContents> contents;

 private:
  uint64_t m_nCap;
};

class CSingleDisc : public tavo32::IImageDiscs {
 public:
  // Keeps references, so both the medium and its contents have to outlive this object.
  CSingleDisc(tavo32::IImageMedia& m, const tavo32::ImageContents& c) : m_m(m), m_c(c) {}
  uint32_t OpenDisc(uint16_t n, tavo32::IImageMedia*& media, const tavo32::ImageContents*& c) override {
    if (n != 1) return 201;
    media = &m_m;
    c = &m_c;
    return 0;
  }

 private:
  tavo32::IImageMedia& m_m;
  const tavo32::ImageContents& m_c;
};

// Collects one file's bytes through the reader's callback, which returns 0 to go on. A failed read
// is reported with the file's ordinal, and the bytes received so far are still returned.
std::vector<uint8_t> FileData(tavo32::IImageDiscs& discs, uint16_t level, const tavo32::ImageFileRecord& r) {
  std::vector<uint8_t> out;
  EXPECT_EQ(tavo32::ReadImageFileData(discs, level, r, [&](const uint8_t* p, std::size_t n) {
              out.insert(out.end(), p, p + n);
              return 0u;
            }),
            0u)
      << r.ordinal;
  return out;
}

// A filled volume from mkfs.fat and mtools, and each file's bytes by mcopy.
class ImageVolumeTest : public ::testing::Test {
 protected:
  void Make(int bits, const std::string& extra = {}) {
    img = MakeVolume(env, "v.img", bits, bits == 16 ? 20480 : 70000, bits == 16 ? 4 : 1, "5555AAAA", extra);
  }
  // The files cover different cases: one of 100000 bytes in a nested directory, an empty one, a
  // repetitive text with a long name that compresses well, and one of exactly 2048 bytes, the size
  // of a disc block.
  void Fill() {
    Mtools(img, "mmd", "::/SUB ::/SUB/INNER");
    Mtools(img, "mcopy", Quote(PatternFile(env, "a", 100000, 1)) + " ::/SUB/INNER/A.BIN");
    Mtools(img, "mcopy", Quote(PatternFile(env, "b", 0, 2)) + " ::/SUB/EMPTY.TXT");
    std::string text(30000, 'x');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = "the quick brown fox "[i % 20];
    Mtools(img, "mcopy", Quote(env.WriteFile("src/t", text)) + " '::/Some text file.txt'");
    Mtools(img, "mcopy", Quote(PatternFile(env, "c", 2048, 3)) + " ::/ONE.BIN");
  }
  // Reads the layout and the compacted form from the image as it is now, so it has to come after
  // Make and all mtools changes.
  void Open() {
    v = std::make_unique<platform::CVolumeAccess>(3);
    v->OpenPath(img);
    ASSERT_EQ(tavo32::ReadLayout(*v, l), 0u);
    ASSERT_EQ(tavo32::CompactVolume(*v, l, c), 0u);
  }
  // Extracts a file with mtools, which gives a reference that does not depend on the code under
  // test. Compacted paths use backslashes, while mtools takes slashes after the "::" drive prefix.
  std::vector<uint8_t> Mcopy(const std::string& path) {
    std::string m = path;
    for (auto& ch : m) ch = ch == '\\' ? '/' : ch;
    const std::string out = env.Path("out.bin");
    // Removing the old output keeps a failed copy from passing off the previous file's bytes as
    // this one's.
    std::remove(out.c_str());
    Mtools(img, "mcopy", "-n " + Quote("::" + m) + " " + Quote(out));
    return ReadBytes(out);
  }
  // Writes the whole volume through `sink`.
  uint32_t WriteAll(tavo32::IImageSink& sink, uint16_t level, const tavo32::PartitionInfo* partition = nullptr) {
    tavo32::ImageWriteOptions o;
    o.compressionLevel = level;
    o.description = "C:\\Images\\Disk.NPF on 03/09/00 at 3:01:04 AM";
    // Needs Open first, since the volume record is built from the layout and the compacted volume.
    // Files are stored in the order of c.files, and Finish comes last because it completes the
    // image after the data.
    tavo32::CImageWriter w(sink, o, tavo32::MakeVolumeRecord(*v, l, c, partition), c, partition);
    tavo32::CClusterSet set(l);
    for (const auto& f : c.files)
      if (uint32_t rc = w.StoreFile(*v, l, f, set)) return rc;
    return w.Finish();
  }
  platform::CTestEnvironment env;
  std::string img;
  std::unique_ptr<platform::CVolumeAccess> v;
  tavo32::FatLayout l;
  tavo32::CompactedVolume c;
};

struct RoundTrip {
  const char* name;
  int bits;
  uint16_t level;
  bool linkMode;
};

class ImageRoundTripTest : public ImageVolumeTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(ImageRoundTripTest, ReadsBackWhatTheVolumeHolds) {
  FAT_FIXTURE_NEEDS("mkfs.fat", "mmd", "mcopy");
  const auto& t = GetParam();
  Make(t.bits);
  Fill();
  Open();
  // Link mode is combined with being on a disc, and the capacity is too large for a disc change to
  // be needed.
  CMemoryDisc disc(t.linkMode, t.linkMode, UINT64_MAX / 2);
  ASSERT_EQ(WriteAll(disc, t.level), 0u);
  tavo32::ImageContents got;
  std::string why;
  ASSERT_EQ(tavo32::ReadImage(disc, got, &why), 0u) << why;
  EXPECT_EQ(got.start.compressionLevel, t.level);
  EXPECT_EQ(got.description, "C:\\Images\\Disk.NPF on 03/09/00 at 3:01:04 AM");
  EXPECT_EQ(got.volume.volumeSerial, 0x5555AAAAu);
  EXPECT_EQ(got.volume.fileCount, c.files.size());
  EXPECT_EQ(got.volume.bootIndicator, 0xFF);
  EXPECT_TRUE(got.masterBootCode.empty() && got.bootCode.empty());
  EXPECT_EQ(got.dirArea, c.dirArea.Bytes());
  EXPECT_EQ(got.fatArea, c.fatArea.Bytes());
  EXPECT_EQ(got.LinkMode(), t.linkMode);
  if (t.linkMode) {
    // With the data outside the file, the records begin at its first byte.
    EXPECT_EQ(got.end.setOffset, 0u);
    EXPECT_EQ(got.dataArea.dataStartLba, CMemoryDisc::kStart);
    // Stored raw, the filled files have 132048 bytes, which take at least 65 blocks. That means at
    // least four gaps, or eight link words, and the count in the end record is of words, not
    // pairs.
    EXPECT_FALSE(got.linkWords.empty());
    EXPECT_EQ(got.end.linkWordCount, got.linkWords.size());
  }
  CSingleDisc one(disc, got);
  for (std::size_t k = 0; k < c.files.size(); ++k) {
    const auto& r = got.files[k];
    EXPECT_EQ(r.kind, 0x1F);
    // Level 1 stores the bytes as they are, so the two sizes have to agree. The other levels make
    // no such promise.
    if (t.level == 1) EXPECT_EQ(r.storedSize, r.originalSize);
    EXPECT_EQ(FileData(one, t.level, r), Mcopy(c.files[k].path)) << c.files[k].path;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ImageRoundTripTest,
                         ::testing::Values(RoundTrip{"fat16Raw", 16, 1, false}, RoundTrip{"fat16Normal", 16, 3, false},
                                           RoundTrip{"fat32High", 32, 4, false},
                                           RoundTrip{"fat16RawLinkMode", 16, 1, true},
                                           RoundTrip{"fat32NormalLinkMode", 32, 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageVolumeTest, DiskFileOfAnEmptyVolume) {
  FAT_FIXTURE_NEEDS("mkfs.fat");
  // 512 root entries of 32 bytes give the 16384 bytes of directory area expected below.
  Make(16, "-r 512");
  Open();
  const std::string out = env.Path("Untitle.NPF");
  ASSERT_EQ(tavo32::WriteImageFile(out, *v, l, nullptr, {}), 0u);
  tavo32::CImageFileMedia m;
  ASSERT_EQ(m.Open(out), 0u);
  tavo32::ImageContents got;
  ASSERT_EQ(tavo32::ReadImage(m, got), 0u);
  EXPECT_EQ(got.end.setOffset, 0u) << "no data area";
  EXPECT_TRUE(got.files.empty());
  EXPECT_EQ(got.volume.dirAreaBytes, 16384u);
  // With no clusters in use, the FAT area is just the two reserved FAT16 entries of 2 bytes each.
  EXPECT_EQ(got.volume.fatAreaBytes, 4u);
  EXPECT_EQ(got.volume.bootIndicator, 0xFF);
  EXPECT_EQ(got.volume.mbrWriteBytes + got.volume.bootCodeBytes + got.volume.mbrStoredBytes, 0);
  // Without code blocks the file table (empty) and the directory area follow DIMG.
  const auto bytes = ReadBytes(out);
  // The sum is the start record of 70 bytes, the description, the volume record of 107, the
  // directory area, the FAT area and the end record of 52.
  EXPECT_EQ(bytes.size(), 70 + got.start.descriptionLength + 107 + 16384 + 4 + 52);
  EXPECT_FALSE(platform::PathExists(out + ".part"));
}

TEST_F(ImageVolumeTest, DeletedEntriesAreLeftOut) {
  FAT_FIXTURE_NEEDS("mkfs.fat", "mmd", "mcopy", "mdel");
  Make(16);
  Mtools(img, "mmd", "::/SUB");
  std::string files;
  // The file number is also the pattern's last argument, and the names F0 to F9 show by their gaps
  // which entries were dropped.
  for (int i = 0; i < 10; ++i) files += " " + Quote(PatternFile(env, "F" + std::to_string(i) + ".TXT", 10, i));
  Mtools(img, "mcopy", files + " ::/SUB");
  Mtools(img, "mdel", "::/SUB/F1.TXT ::/SUB/F3.TXT ::/SUB/F5.TXT ::/SUB/F7.TXT");
  Open();
  // SUB is new cluster 2, right after the root region.
  const uint8_t* sub = c.dirArea.Bytes().data() + l.rootBytes;
  ASSERT_EQ(c.dirArea.size(), l.rootBytes + l.clusterBytes);
  std::vector<std::string> names;
  // A zero first byte marks the end of a FAT directory. Two dot entries and the six files left
  // make eight entries, so everything from byte 256 of the cluster on has to be zero.
  for (std::size_t i = 0; i < l.clusterBytes / 32u && sub[i * 32]; ++i)
    names.push_back(std::string(reinterpret_cast<const char*>(sub + i * 32), 8));
  EXPECT_EQ(names, (std::vector<std::string>{".       ", "..      ", "F0      ", "F2      ", "F4      ", "F6      ",
                                             "F8      ", "F9      "}));
  EXPECT_EQ(platform::GetLe16(sub + 26), 0xFFC0) << "the dot entries";
  // Offset 26 of a directory entry is the low word of the first cluster. In the image it carries a
  // file's ordinal instead.
  EXPECT_EQ(platform::GetLe16(sub + 2 * 32 + 26), 1) << "F0 is ordinal 1";
  EXPECT_TRUE(std::all_of(sub + 8 * 32, sub + l.clusterBytes, [](uint8_t b) { return b == 0; }));
  // The root entry of SUB points at new cluster 2; the FAT area ends its chain.
  EXPECT_EQ(c.fatArea.size(), 6u);
  // Entry 2 of a FAT16 table starts at byte 4, and 0xFFFF marks the end of a chain.
  EXPECT_EQ(platform::GetLe16(c.fatArea.Bytes().data() + 4), 0xFFFF);
}

TEST_F(ImageVolumeTest, PartitionCodesGoIntoTheImage) {
  FAT_FIXTURE_NEEDS("mkfs.fat");
  Make(32);
  Open();
  tavo32::PartitionInfo p;
  p.entry[0] = 0x80;
  p.bootCodeBytes = 418;
  // The two codes get different patterns, 1 against 3 at index 1, so swapping them would be
  // noticed. 446 bytes is the part of a master boot record in front of the partition table.
  for (std::size_t i = 0; i < 446; ++i) p.masterBootCode[i] = static_cast<uint8_t>(i);
  for (std::size_t i = 0; i < 418; ++i) p.bootCode[i] = static_cast<uint8_t>(i * 3);
  CMemoryDisc disc(false, false, UINT64_MAX / 2);
  ASSERT_EQ(WriteAll(disc, 1, &p), 0u);
  tavo32::ImageContents got;
  ASSERT_EQ(tavo32::ReadImage(disc, got), 0u);
  EXPECT_EQ(got.volume.bootIndicator, 0x80);
  EXPECT_EQ(got.volume.mbrStoredBytes, 446);
  EXPECT_EQ(got.volume.mbrWriteBytes, 446);
  EXPECT_EQ(got.volume.bootCodeBytes, 418);
  EXPECT_TRUE(std::equal(got.masterBootCode.begin(), got.masterBootCode.end(), p.masterBootCode.begin()));
  EXPECT_TRUE(std::equal(got.bootCode.begin(), got.bootCode.end(), p.bootCode.begin()));
  EXPECT_EQ(got.dirArea.size() % l.clusterBytes, 0u) << "the FAT32 root is new cluster 2";
}

TEST_F(ImageVolumeTest, ImageOverSeveralDiscs) {
  FAT_FIXTURE_NEEDS("mkfs.fat", "mmd", "mcopy");
  Make(16);
  Fill();
  Open();
  // The files hold 132048 bytes raw, so discs of 60000 bytes need at least three. The 100000-byte
  // file cannot fit on one disc and has to be cut.
  CDiscSet set(60000);
  ASSERT_EQ(WriteAll(set, 1), 0u);
  ASSERT_GE(set.discs.size(), 3u);
  for (std::size_t d = 0; d < set.discs.size(); ++d) {
    tavo32::ImageContents each;
    ASSERT_EQ(tavo32::ReadImage(set.discs[d], each), 0u) << d;
    EXPECT_EQ(each.end.discNumber, d + 1);
    EXPECT_EQ(each.end.lastDisc, d + 1 == set.discs.size() ? 1 : 0);
    EXPECT_EQ(each.end.onDisc, 1);
    // The records have to fit as well, which works only if the writer passes a large enough
    // reserve to DataRoom.
    EXPECT_LE(set.discs[d].file.size(), 60000u);
  }
  tavo32::ImageContents last;
  ASSERT_EQ(tavo32::ReadImage(set.discs.back(), last), 0u);
  // The last disc lists every file, including those whose data lies on earlier discs.
  ASSERT_EQ(last.files.size(), c.files.size());
  bool continued = false;
  for (std::size_t k = 0; k < c.files.size(); ++k) {
    continued |= last.files[k].continued != 0;
    EXPECT_EQ(FileData(set, 1, last.files[k]), Mcopy(c.files[k].path)) << c.files[k].path;
  }
  EXPECT_TRUE(continued);
  // The first disc's record of the file cut there knows only its first
  // part; reading it goes on through the later discs' records.
  tavo32::ImageContents first;
  ASSERT_EQ(tavo32::ReadImage(set.discs.front(), first), 0u);
  ASSERT_FALSE(first.files.empty());
  const auto& cut = first.files.back();
  ASSERT_EQ(cut.continued, 1);
  EXPECT_EQ(cut.carryBytes, cut.storedSize);
  // Ordinals start at 1, while c.files is indexed from 0.
  EXPECT_EQ(FileData(set, 1, cut), Mcopy(c.files[cut.ordinal - 1].path));
}

// A valid image file whose bytes are then patched: each lie is refused.
struct Lie {
  // An empty byte list means that the file is cut off at the offset. Otherwise the bytes overwrite
  // what is there and the size stays the same.
  const char* name;
  int64_t offset;  // from the end when negative
  std::vector<uint8_t> bytes;
};

class ImageLieTest : public ::testing::TestWithParam<Lie> {};

TEST_P(ImageLieTest, IsAnInvalidImage) {
  tavo32::CompactedVolume compacted;
  compacted.dirArea.Extend(2048);
  const uint8_t fat[] = {0xF8, 0xFF, 0xFF, 0xFF};
  compacted.fatArea.Write(0, fat, sizeof fat);
  compacted.files = {{1, 2, 5000, "\\A"}, {2, 3, 3, "\\B"}};
  // Filled in by hand to agree with the compacted volume above: two files with 32-byte table
  // entries make 64, and the area sizes match the 2048 and 4 bytes put there.
  tavo32::ImageVolumeRecord vr;
  vr.fileSystemType = 1;
  vr.clusterBytes = 2048;
  vr.rootBytes = 2048;
  vr.fileCount = 2;
  vr.fileTableBytes = 64;
  vr.dirAreaBytes = 2048;
  vr.fatAreaBytes = 4;
  CMemoryDisc disc(false, false, UINT64_MAX / 2);
  tavo32::ImageWriteOptions o;
  // The description and its final zero take 2 bytes, which puts the volume record at 5003 + 70 + 2
  // = 5075 and the file table at 5182. Changing this text, the file sizes or the default level
  // would shift the fixed offsets of the patches.
  o.description = "x";
  tavo32::CImageWriter w(disc, o, vr, compacted, nullptr);
  std::vector<uint8_t> data(5000, 7);
  ASSERT_EQ(w.StoreBytes(compacted.files[0], data.data(), 5000), 0u);
  ASSERT_EQ(w.StoreBytes(compacted.files[1], data.data(), 3), 0u);
  ASSERT_EQ(w.Finish(), 0u);
  // The untouched image has to be accepted first, so that a later refusal can be put down to the
  // patch.
  tavo32::ImageContents good;
  ASSERT_EQ(tavo32::ReadImage(disc, good), 0u);
  const auto& lie = GetParam();
  // The whole file is 7350 bytes, so -52 is byte 7298, the start of the end record, and -44 is its
  // byte 8, the set offset.
  const std::size_t at = lie.offset < 0 ? disc.file.size() + lie.offset : static_cast<std::size_t>(lie.offset);
  if (lie.bytes.empty()) disc.file.resize(at);
  else std::copy(lie.bytes.begin(), lie.bytes.end(), disc.file.begin() + at);
  tavo32::ImageContents got;
  std::string why;
  EXPECT_EQ(tavo32::ReadImage(disc, got, &why), tavo32::kErrInvalidImage);
  EXPECT_FALSE(why.empty());
}

// The image: data 5003 bytes | SSEP at 5003 | "x\0" | DIMG at 5075 | table at
// 5182 | dir area | FAT area | ESEP.
INSTANTIATE_TEST_SUITE_P(
    Records, ImageLieTest,
    ::testing::Values(Lie{"endSignature", -52, {'E', 'S', 'E', 'X'}}, Lie{"setOffsetPastTheFile", -44, {0, 0, 0, 1}},
                      Lie{"setOffsetOnData", -44, {0, 0, 0, 0}}, Lie{"startSignature", 5003, {'X'}},
                      Lie{"descriptionPastTheFile", 5003 + 18, {0xFF, 0xFF}},
                      Lie{"volumeSignature", 5075, {'D', 'I', 'M', 'X'}}, Lie{"neitherFat", 5075 + 4, {7}},
                      Lie{"clusterSizeOdd", 5075 + 6, {0x00, 0x03}}, Lie{"fileCountDisagrees", 5075 + 50, {3}},
                      Lie{"dirAreaPastTheFile", 5075 + 54, {0, 0, 0, 0x10}}, Lie{"mbrCodeOdd", 5075 + 73, {100}},
                      Lie{"bootCodeOdd", 5075 + 71, {7}}, Lie{"levelNine", 5003 + 4, {9}},
                      Lie{"storedBytesPastTheData", 5182 + 20, {0xFF, 0xFF, 0, 0}},
                      Lie{"ordinalsOutOfOrder", 5182 + 32, {5}}, Lie{"laterDisc", 5182 + 8, {4}},
                      Lie{"truncated", 100, {}}, Lie{"linkModeWithoutRecord", -52 + 19, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
