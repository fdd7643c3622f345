// The companion file's encoder and decoder: a round trip, a table of
// damaged and hostile files each refused with its reason, and the writer's
// files over a spanning set (each disc's parts, the content checksum on the
// disc that ends a file).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backup_set_fixture.h"
#include "platform/byte_order.h"
#include "tavo32/companion.h"

namespace tavo32 {
namespace {

// The damage table further down patches this sample at fixed offsets. They hold only while the set
// name and the directory's path are 10 bytes each and the directory comes first with no user,
// group or link text, so a change here means recomputing kEntry0 and kEntry1.
CompanionFile Sample() {
  CompanionFile f;
  f.discNumber = 2;
  f.lastDisc = true;
  f.backupTime = PackedTime::FromValue(0x1234567);
  f.setName = "Weekly.NBF";
  CompanionEntry dir;
  dir.kind = CompanionKind::kDirectory;
  dir.path = "C:\\home\\me";
  dir.meta.mode = 040700;
  f.entries.push_back(dir);
  CompanionEntry file;
  file.path = "C:\\home\\me\\key";
  file.flags = kCompanionHasContent;
  file.partNumber = 2;
  file.meta = {0100600, 1000, 1000, "me", "staff", 1600000000, 123456789, 1600000001, 987654321, ""};
  file.storedBytes = 10;
  file.originalSize = 20;
  // Two different texts give two different sums, so a decoder that swapped the fields would be
  // caught. Their lengths, 6 and 7, do not match the sizes 10 and 20 above; the round trip shows
  // that the decoder takes the sums as plain data.
  file.storedSum = CContentHash::Of("stored", 6);
  file.contentSum = CContentHash::Of("content", 7);
  f.entries.push_back(file);
  CompanionEntry link;
  link.path = "C:\\home\\me\\link";
  link.flags = kCompanionWasLink | kCompanionHasContent;
  link.meta.mode = 0120777;
  link.meta.linkTarget = "key";
  f.entries.push_back(link);
  return f;
}

std::vector<uint8_t> Encoded(const CompanionFile& f) {
  std::vector<uint8_t> out;
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in a
  // function that returns one.
  EXPECT_TRUE(EncodeCompanion(f, out));
  return out;
}

// Rewrites the self-checksum after a change, so that the decoder's other
// checks are what refuses the file.
void Reseal(std::vector<uint8_t>& b) {
  // The last 16 bytes are the checksum of everything before them. The buffer must hold at least 16
  // bytes, or the subtraction wraps around.
  const Checksum128 sum = CContentHash::Of(b.data(), b.size() - 16);
  std::memcpy(b.data() + b.size() - 16, sum.data(), 16);
}

// Ways of cutting a file of `size` bytes into pieces, as the ends of the
// pieces before the last: in two at every byte, and in even pieces of sizes
// about the header's and an entry's edges.
std::vector<std::vector<std::size_t>> PieceCuts(std::size_t size) {
  std::vector<std::vector<std::size_t>> out;
  for (std::size_t at = 0; at <= size; ++at) out.push_back({at});
  for (std::size_t piece : {1, 2, 3, 4, 5, 27, 28, 29, 99, 100, 101, 111, 4096}) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = piece; at < size; at += piece) cuts.push_back(at);
    out.push_back(cuts);
  }
  return out;
}

// Runs the scanner over `bytes` cut at `cuts`; the entries it handed over
// in `entries`.
bool ScanInPieces(const std::vector<uint8_t>& bytes, const std::vector<std::size_t>& cuts,
                  std::vector<CompanionEntry>* entries, std::string* why, CompanionFile* head = nullptr) {
  CCompanionScanner scan(bytes.size());
  scan.SetOnEntry([&](const CompanionEntry& e, const uint8_t* p, std::size_t length, std::size_t at, std::size_t) {
    EXPECT_EQ(std::memcmp(p, bytes.data() + at, length), 0) << "the entry's bytes are the file's";
    if (entries) entries->push_back(e);
  });
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(bytes.size());
  for (std::size_t end : ends) {
    end = std::max(end, from);
    // A piece goes to its own buffer, so that reading past it is caught.
    const std::vector<uint8_t> piece(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(end));
    if (!scan.Feed(piece.data(), piece.size())) break;
    from = end;
  }
  CompanionFile local;
  return scan.Finish(head ? *head : local, why);
}

TEST(CompanionFormat, RoundTripsEveryField) {
  const CompanionFile f = Sample();
  const std::vector<uint8_t> bytes = Encoded(f);
  CompanionFile back;
  std::string why;
  ASSERT_TRUE(DecodeCompanion(bytes.data(), bytes.size(), back, &why)) << why;
  EXPECT_EQ(back.discNumber, 2);
  EXPECT_TRUE(back.lastDisc);
  EXPECT_EQ(back.backupTime, f.backupTime);
  EXPECT_EQ(back.setName, "Weekly.NBF");
  ASSERT_EQ(back.entries.size(), 3u);
  const CompanionEntry& e = back.entries[1];
  EXPECT_EQ(e.path, "C:\\home\\me\\key");
  EXPECT_EQ(e.meta.mode, 0100600u);
  EXPECT_EQ(e.meta.userName, "me");
  EXPECT_EQ(e.meta.groupName, "staff");
  EXPECT_EQ(e.meta.mtimeNsec, 123456789u);
  EXPECT_EQ(e.meta.ctimeSec, 1600000001);
  EXPECT_EQ(e.partNumber, 2);
  EXPECT_EQ(e.storedSum, f.entries[1].storedSum);
  EXPECT_EQ(e.contentSum, f.entries[1].contentSum);
  EXPECT_EQ(back.entries[2].meta.linkTarget, "key");
  EXPECT_TRUE(back.entries[2].WasLink());
}

// A good file cut into pieces anywhere gives the entries and the header of
// the file read whole.
TEST(CompanionFormat, InPiecesGivesWhatTheWholeFileGives) {
  for (const CompanionFile& f : {Sample(), CompanionFile{}}) {
    const std::vector<uint8_t> bytes = Encoded(f);
    CompanionFile whole;
    ASSERT_TRUE(DecodeCompanion(bytes.data(), bytes.size(), whole));
    for (const std::vector<std::size_t>& cuts : PieceCuts(bytes.size())) {
      std::vector<CompanionEntry> entries;
      CompanionFile head;
      std::string why;
      ASSERT_TRUE(ScanInPieces(bytes, cuts, &entries, &why, &head)) << why << " cut at " << ::testing::PrintToString(cuts);
      EXPECT_EQ(head.setName, whole.setName);
      EXPECT_EQ(head.discNumber, whole.discNumber);
      EXPECT_EQ(head.lastDisc, whole.lastDisc);
      EXPECT_EQ(head.backupTime, whole.backupTime);
      ASSERT_EQ(entries.size(), whole.entries.size());
      for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].path, whole.entries[i].path);
        EXPECT_EQ(entries[i].meta.linkTarget, whole.entries[i].meta.linkTarget);
        EXPECT_EQ(entries[i].contentSum, whole.entries[i].contentSum);
      }
    }
  }
}

// Only a dot after the last backslash starts an extension: in R:\v1.2\Plain the dot belongs to the
// folder, so .NLX is added and nothing is cut off.
TEST(CompanionFormat, NamesItselfAfterTheBackupFile) {
  EXPECT_EQ(CompanionNameOf("Weekly.NBF"), "Weekly.NLX");
  EXPECT_EQ(CompanionNameOf("R:\\Job_010203(1).NBF"), "R:\\Job_010203(1).NLX");
  EXPECT_EQ(CompanionNameOf("R:\\v1.2\\Plain"), "R:\\v1.2\\Plain.NLX");
}

// `name` becomes part of the test's name, so it must be unique and free of spaces and punctuation.
// `why` is a piece of the message the decoder must give, which shows that the intended check
// refused the file and not some other one.
struct Damage {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> apply;
  const char* why;
};

class CompanionRefused : public ::testing::TestWithParam<Damage> {};

TEST_P(CompanionRefused, WithItsReason) {
  std::vector<uint8_t> bytes = Encoded(Sample());
  GetParam().apply(bytes);
  CompanionFile out;
  std::string why;
  EXPECT_FALSE(DecodeCompanion(bytes.data(), bytes.size(), out, &why));
  EXPECT_NE(why.find(GetParam().why), std::string::npos) << why;
  // Read in pieces, cut anywhere, the file is refused for the same reason.
  for (const std::vector<std::size_t>& cuts : PieceCuts(bytes.size())) {
    std::string pieceWhy;
    EXPECT_FALSE(ScanInPieces(bytes, cuts, nullptr, &pieceWhy));
    ASSERT_EQ(pieceWhy, why) << "cut at " << ::testing::PrintToString(cuts);
  }
}

// The first entry starts after the 28-byte header and the set name.
constexpr std::size_t kEntry0 = 28 + 10;
// An entry has 100 fixed bytes followed by its texts, and the directory's only text is its 10-byte
// path. That puts kEntry0 at 38 and kEntry1, the file's entry, at 148.
constexpr std::size_t kEntry1 = kEntry0 + 100 + 10;

// The rows also pin the order of the checks. NotACompanion is not resealed and still gets its own
// reason, so the magic is looked at before the checksum; CutShort and FlippedByte must fail on the
// checksum itself and are not resealed either. The later rows call Reseal to get past it.
// CountTooSmall says 2 for 3 entries, which leaves bytes over. PathLengthLies turns 10 into 11, so
// the lengths inside the entry no longer add up. 1000000000 is the first nanosecond value out of
// range. LinkWithoutTarget gives the file's entry a link mode while its target stays empty.
INSTANTIATE_TEST_SUITE_P(
    Table, CompanionRefused,
    ::testing::Values(
        Damage{"Empty", [](auto& b) { b.clear(); }, "cut short"},
        Damage{"CutShort", [](auto& b) { b.resize(b.size() - 40); }, "own checksum"},
        Damage{"FlippedByte", [](auto& b) { b[kEntry1 + 60] ^= 1; }, "own checksum"},
        Damage{"NotACompanion", [](auto& b) { b[0] = 'X'; }, "not a companion"},
        Damage{"LaterVersion", [](auto& b) { b[4] = 2; Reseal(b); }, "version"},
        Damage{"UnknownChecksum", [](auto& b) { b[6] = 9; Reseal(b); }, "unknown checksum"},
        Damage{"CountBeyondTheSize", [](auto& b) { platform::PutLe32(b.data() + 20, 0x7FFFFFFF); Reseal(b); },
               "entry count"},
        Damage{"CountTooSmall", [](auto& b) { platform::PutLe32(b.data() + 20, 2); Reseal(b); }, "after its last"},
        Damage{"NameRunsOff", [](auto& b) { platform::PutLe16(b.data() + 24, 0xFFFF); Reseal(b); }, "set name"},
        Damage{"EntryLengthLies", [](auto& b) { platform::PutLe32(b.data() + kEntry0, 5000); Reseal(b); },
               "length"},
        Damage{"PathLengthLies", [](auto& b) { platform::PutLe16(b.data() + kEntry0 + 92, 11); Reseal(b); },
               "length"},
        Damage{"UnknownKind", [](auto& b) { b[kEntry0 + 4] = 7; Reseal(b); }, "unknown kind"},
        Damage{"Nanoseconds", [](auto& b) { platform::PutLe32(b.data() + kEntry1 + 28, 1000000000); Reseal(b); },
               "out of range"},
        Damage{"PartZero", [](auto& b) { b[kEntry1 + 6] = 0; Reseal(b); }, "out of range"},
        Damage{"LinkWithoutTarget", [](auto& b) { platform::PutLe32(b.data() + kEntry1 + 8, 0120777); Reseal(b); },
               "link"}),
    [](const auto& info) { return std::string(info.param.name); });

// The writer over a set that spans two discs: each disc's companion lists
// that disc's parts; the content checksum is on the disc that ends a file.
TEST(CompanionWriter, EachDiscListsItsPartsAndTheLastOneTheContent) {
  testing::CMemoryTarget target(false, {60000, 60000});
  SetInfo set;
  set.setName = "S.NBF";
  set.description = "S.NBF on 01/01/00 at 1:00:00 AM";
  CBackupSetWriter writer(set, {}, target, 60000);
  CCompanionWriter companion(set.setName, set.backupTime, true);
  std::vector<std::vector<uint8_t>> files;
  target.onCompanion = [&](const uint8_t* d, std::size_t n) { files.emplace_back(d, d + n); };
  writer.AttachCompanion(&companion);
  const std::vector<uint8_t> small(1000, 's'), big(36000, 'b');
  platform::PosixMetadata meta;
  meta.mode = 0100644;
  meta.userName = "me";
  meta.groupName = "staff";
  platform::PosixMetadata folder;
  folder.mode = 040755;
  companion.AddDirectory("C:\\", folder);
  folder.mode = 0120777;
  folder.linkTarget = "..";
  companion.AddFolderLink("C:\\up", folder);
  CatalogFile a;
  a.path = "C:\\a";
  a.originalSize = small.size();
  ASSERT_EQ(writer.BeginFile(a, &meta), 0u);
  ASSERT_EQ(writer.WriteChunk(small.data(), small.size()), 0u);
  writer.EndFile(true);
  CatalogFile b;
  b.path = "C:\\b";
  b.originalSize = 2 * big.size();
  ASSERT_EQ(writer.BeginFile(b, &meta), 0u);
  ASSERT_EQ(writer.WriteChunk(big.data(), big.size()), 0u);
  ASSERT_EQ(writer.WriteChunk(big.data(), big.size()), 0u);  // goes to disc 2
  writer.EndFile(true);
  ASSERT_EQ(writer.Finish(), 0u);
  ASSERT_EQ(files.size(), 2u);
  CompanionFile d1, d2;
  std::string why;
  ASSERT_TRUE(DecodeCompanion(files[0].data(), files[0].size(), d1, &why)) << why;
  ASSERT_TRUE(DecodeCompanion(files[1].data(), files[1].size(), d2, &why)) << why;
  // The writer keeps its entries as bytes: each disc's file is exactly what
  // the whole-file encoder makes of the same entries.
  EXPECT_EQ(Encoded(d1), files[0]);
  EXPECT_EQ(Encoded(d2), files[1]);
  // Folders and folder links on every disc, then that disc's parts.
  ASSERT_EQ(d1.entries.size(), 4u);
  ASSERT_EQ(d2.entries.size(), 3u);
  for (const CompanionFile* d : {&d1, &d2}) {
    EXPECT_EQ(d->entries[0].kind, CompanionKind::kDirectory);
    EXPECT_EQ(d->entries[1].kind, CompanionKind::kFolderLink);
    EXPECT_EQ(d->entries[1].path, "C:\\up");
  }
  EXPECT_TRUE(d1.entries[2].HasContent());
  EXPECT_EQ(d1.entries[2].contentSum, CContentHash::Of(small.data(), small.size()));
  EXPECT_EQ(d1.entries[2].meta.groupName, "staff");
  EXPECT_FALSE(d1.entries[3].HasContent());
  EXPECT_EQ(d1.entries[3].storedSum, CContentHash::Of(big.data(), big.size()));
  EXPECT_EQ(d2.entries[2].partNumber, 2);
  EXPECT_EQ(d2.entries[2].storedSum, CContentHash::Of(big.data(), big.size()));
  std::vector<uint8_t> whole(big);
  whole.insert(whole.end(), big.begin(), big.end());
  EXPECT_EQ(d2.entries[2].contentSum, CContentHash::Of(whole.data(), whole.size()));
  EXPECT_TRUE(d2.lastDisc);
  EXPECT_EQ(d2.discNumber, 2);
}

// A name too long for its field fails that disc's companion (and only that
// disc's, when the entry is a file part), as the whole-file encoder fails.
TEST(CompanionWriter, AnEntryTooLongForItsFieldFailsItsDisc) {
  CCompanionWriter companion("S.NBF", PackedTime::FromValue(1), true);
  platform::PosixMetadata meta;
  meta.mode = 0100644;
  meta.userName = std::string(300, 'u');
  companion.BeginFile("C:\\a", meta, 0);
  companion.EndFile(true, true);
  std::vector<uint8_t> out;
  EXPECT_FALSE(companion.FinishDisc(1, false, out));
  EXPECT_TRUE(out.empty());
  meta.userName = "me";
  companion.BeginFile("C:\\b", meta, 0);
  companion.EndFile(true, true);
  ASSERT_TRUE(companion.FinishDisc(2, true, out));
  CompanionFile back;
  ASSERT_TRUE(DecodeCompanion(out.data(), out.size(), back));
  ASSERT_EQ(back.entries.size(), 1u);
  EXPECT_EQ(back.entries[0].path, "C:\\b");
}

}  // namespace
}  // namespace tavo32

namespace tavo32 {
namespace {

// A folder added after a disc's first file part still comes before the
// parts, on that disc and the next.
TEST(CompanionWriter, AFolderAddedLateStillComesFirst) {
  CCompanionWriter companion("S.NBF", PackedTime::FromValue(1), true);
  platform::PosixMetadata meta;
  meta.mode = 0100644;
  companion.BeginFile("C:\\a", meta, 0);
  companion.EndFile(true, true);
  meta.mode = 040755;
  companion.AddDirectory("C:\\", meta);
  for (uint16_t disc : {1, 2}) {
    std::vector<uint8_t> out;
    ASSERT_TRUE(companion.FinishDisc(disc, disc == 2, out));
    CompanionFile back;
    ASSERT_TRUE(DecodeCompanion(out.data(), out.size(), back));
    EXPECT_EQ(Encoded(back), out);
    ASSERT_EQ(back.entries.size(), disc == 1 ? 2u : 1u);
    EXPECT_EQ(back.entries[0].kind, CompanionKind::kDirectory);
  }
}

}  // namespace
}  // namespace tavo32

namespace tavo32 {
namespace {

// A disc whose companion file is the bytes given.
class CCompanionDisc : public testing::CMemoryMedia {
 public:
  // `piece`: hands the file over in pieces of that size (0: whole).
  explicit CCompanionDisc(std::vector<uint8_t> bytes, bool present = true, std::size_t piece = 0)
      : CMemoryMedia({}), m_bytes(std::move(bytes)), m_bPresent(present), m_nPiece(piece) {}
  uint32_t ReadCompanionFile(std::vector<uint8_t>& out) override {
    if (!m_bPresent) return kSetErrFileNotFound;
    out = m_bytes;
    return 0;
  }
  uint32_t ReadCompanionPieces(const CompanionBegin& begin, const CompanionPiece& piece) override {
    if (m_nPiece == 0) return IBackupMedia::ReadCompanionPieces(begin, piece);
    if (!m_bPresent) return kSetErrFileNotFound;
    if (!begin(m_bytes.size())) return 0;
    for (std::size_t at = 0; at < m_bytes.size(); at += m_nPiece) {
      const std::vector<uint8_t> p(m_bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                   m_bytes.begin() + static_cast<std::ptrdiff_t>(std::min(m_bytes.size(), at + m_nPiece)));
      if (!piece(p.data(), p.size())) return 0;
    }
    return 0;
  }

 private:
  std::vector<uint8_t> m_bytes;
  bool m_bPresent;
  std::size_t m_nPiece;
};

SetCatalog CatalogOf(const CompanionFile& f) {
  SetCatalog c;
  c.setName = f.setName;
  c.start.backupTime = f.backupTime;
  c.end.discNumber = static_cast<uint8_t>(f.discNumber);
  return c;
}

void ExpectSame(const CompanionEntry& got, const CompanionEntry& want) {
  EXPECT_EQ(got.kind, want.kind) << want.path;
  EXPECT_EQ(got.flags, want.flags) << want.path;
  EXPECT_EQ(got.partNumber, want.partNumber) << want.path;
  EXPECT_EQ(got.path, want.path);
  EXPECT_EQ(got.meta.mode, want.meta.mode) << want.path;
  EXPECT_EQ(got.meta.uid, want.meta.uid) << want.path;
  EXPECT_EQ(got.meta.gid, want.meta.gid) << want.path;
  EXPECT_EQ(got.meta.userName, want.meta.userName) << want.path;
  EXPECT_EQ(got.meta.groupName, want.meta.groupName) << want.path;
  EXPECT_EQ(got.meta.mtimeSec, want.meta.mtimeSec) << want.path;
  EXPECT_EQ(got.meta.mtimeNsec, want.meta.mtimeNsec) << want.path;
  EXPECT_EQ(got.meta.ctimeSec, want.meta.ctimeSec) << want.path;
  EXPECT_EQ(got.meta.ctimeNsec, want.meta.ctimeNsec) << want.path;
  EXPECT_EQ(got.meta.linkTarget, want.meta.linkTarget) << want.path;
  EXPECT_EQ(got.storedBytes, want.storedBytes) << want.path;
  EXPECT_EQ(got.originalSize, want.originalSize) << want.path;
  EXPECT_EQ(got.storedSum, want.storedSum) << want.path;
  EXPECT_EQ(got.contentSum, want.contentSum) << want.path;
}

// Entries at the edges of their fields, among many ordinary ones (so that
// the index grows and its slots collide), read back from the disc's
// companion one by one and by path.
CompanionFile EdgeFile() {
  CompanionFile f = Sample();
  const auto add = [&](const std::string& path, auto change) {
    CompanionEntry e;
    e.path = path;
    e.meta.mode = 0100644;
    change(e);
    f.entries.push_back(e);
  };
  add(std::string(4000, 'p'), [](CompanionEntry&) {});
  add("x", [](CompanionEntry& e) {
    e.meta.userName = std::string(255, 'u');
    e.meta.groupName = std::string(255, 'g');
  });
  add("C:\\home\\ME\\KEY", [](CompanionEntry& e) { e.partNumber = 255; });  // differs from one only by case
  add("C:\\home\\me\\key.old", [](CompanionEntry& e) {
    e.meta.mtimeSec = -1;
    e.meta.mtimeNsec = 999999999;
    e.meta.ctimeSec = INT64_MAX;
    e.storedBytes = UINT64_MAX;
    e.originalSize = UINT64_MAX - 1;
  });
  add("C:\\h\xC3\xA9t\xE9r\\\x01\x7F", [](CompanionEntry& e) { e.meta.uid = e.meta.gid = 0xFFFFFFFF; });
  add("C:\\home\\me\\far", [](CompanionEntry& e) {
    e.flags = kCompanionWasLink;
    e.meta.mode = 0120777;
    e.meta.linkTarget = std::string(4095, 't');
  });
  add("C:\\home\\me\\folder-link", [](CompanionEntry& e) {
    e.kind = CompanionKind::kFolderLink;
    e.meta.mode = 0120777;
    e.meta.linkTarget = "/srv";
  });
  for (int i = 0; i < 3000; ++i)
    add("C:\\home\\me\\d" + std::to_string(i % 7) + "\\f" + std::to_string(i), [&](CompanionEntry& e) {
      e.meta.uid = static_cast<uint32_t>(i);
      e.meta.userName = i % 2 ? "me" : "";
      e.storedSum = CContentHash::Of(&i, sizeof i);
    });
  return f;
}

// How the disc hands its companion over and where the entries are kept.
struct Keeping {
  const char* name;
  std::size_t piece;  // 0: the whole file at once
  bool spool;         // false: no spool can be made, the entries stay in memory
};

class DiscCompanionKept : public ::testing::TestWithParam<Keeping> {};

TEST_P(DiscCompanionKept, EveryEntryComesBackByNumberAndByPath) {
  const CompanionFile f = EdgeFile();
  CCompanionDisc media(Encoded(f), true, GetParam().piece);
  const DiscCompanion c = LoadDiscCompanion(media, CatalogOf(f), GetParam().spool ? "" : "/nonexistent/folder");
  ASSERT_EQ(c.state, DiscCompanion::State::kPresent) << c.why;
  EXPECT_EQ(c.Spooled(), GetParam().spool);
  EXPECT_TRUE(c.file.entries.empty());
  EXPECT_EQ(c.file.setName, f.setName);
  EXPECT_EQ(c.file.discNumber, f.discNumber);
  ASSERT_EQ(c.Count(), f.entries.size());
  std::vector<std::size_t> folderLinks;
  for (std::size_t i = 0; i < f.entries.size(); ++i) {
    ExpectSame(c.Entry(i), f.entries[i]);
    const std::optional<CompanionEntry> found = c.Find(f.entries[i].path);
    ASSERT_TRUE(found.has_value()) << f.entries[i].path;
    ExpectSame(*found, f.entries[i]);
    if (f.entries[i].kind == CompanionKind::kFolderLink) folderLinks.push_back(i);
  }
  EXPECT_EQ(c.folderLinks, folderLinks);
  for (const char* missing : {"", "C:\\home\\me\\KEY", "C:\\home\\me\\", "C:\\home", "C:\\home\\me\\d1\\f10000", "X"})
    EXPECT_FALSE(c.Find(missing).has_value()) << missing;
  // The runs' threads look entries up at once, each in its own order.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (std::size_t k = 0; k < f.entries.size(); ++k) {
        const std::size_t i = t % 2 ? k : f.entries.size() - 1 - k;
        const CompanionEntry& want = f.entries[(i * (2 * t + 1)) % f.entries.size()];
        const std::optional<CompanionEntry> got = c.Find(want.path);
        if (!got || got->path != want.path || got->meta.uid != want.meta.uid || got->storedSum != want.storedSum)
          ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, DiscCompanionKept,
                         ::testing::Values(Keeping{"WholeSpooled", 0, true}, Keeping{"WholeInMemory", 0, false},
                                           Keeping{"BytesSpooled", 1, true}, Keeping{"OddPiecesInMemory", 101, false},
                                           Keeping{"LargePiecesSpooled", 65536, true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Load {
  const char* name;
  std::function<void(CompanionFile&)> change;  // of the file on the disc
  bool present;
  DiscCompanion::State state;
  const char* why;
};

class DiscCompanionLoad : public ::testing::TestWithParam<Load> {};

// A companion is taken only whole, of this set and disc, each path once.
TEST_P(DiscCompanionLoad, TakesOrRefusesTheFile) {
  const CompanionFile expected = Sample();
  CompanionFile onDisc = expected;
  GetParam().change(onDisc);
  CCompanionDisc media(Encoded(onDisc), GetParam().present);
  const DiscCompanion c = LoadDiscCompanion(media, CatalogOf(expected));
  EXPECT_EQ(c.state, GetParam().state);
  EXPECT_NE(c.why.find(GetParam().why), std::string::npos) << c.why;
  if (c.state != DiscCompanion::State::kPresent) {
    EXPECT_EQ(c.Count(), 0u);
    EXPECT_TRUE(c.folderLinks.empty());
    EXPECT_FALSE(c.Find("C:\\home\\me\\key").has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DiscCompanionLoad,
    ::testing::Values(
        Load{"Taken", [](CompanionFile&) {}, true, DiscCompanion::State::kPresent, ""},
        Load{"Absent", [](CompanionFile&) {}, false, DiscCompanion::State::kAbsent, ""},
        Load{"PathTwice", [](CompanionFile& f) { f.entries.push_back(f.entries[1]); }, true,
             DiscCompanion::State::kRefused, "a path twice"},
        Load{"FolderAndFileOfOnePath", [](CompanionFile& f) { f.entries[1].path = f.entries[0].path; }, true,
             DiscCompanion::State::kRefused, "a path twice"},
        Load{"AnotherDisc", [](CompanionFile& f) { f.discNumber = 3; }, true, DiscCompanion::State::kRefused,
             "another set or disc"},
        Load{"AnotherSet", [](CompanionFile& f) { f.setName = "Other.NBF"; }, true, DiscCompanion::State::kRefused,
             "another set or disc"},
        Load{"BadEntry", [](CompanionFile& f) { f.entries[2].meta.linkTarget.clear(); }, true,
             DiscCompanion::State::kRefused, "link"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavo32
