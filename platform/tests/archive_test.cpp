/*
 * Checks the archive format from both sides: the exact bytes the writer puts out for texts,
 * counts, integers and object references, and what the reader makes of good, damaged and cut
 * input. The writer tests compare with literal bytes, so a mistake shared by writer and reader
 * cannot hide in a round trip. A reader's fault sticks: later reads give empty values, so a test
 * can run a fixed script of reads and look at Ok() and Error() at the end. The stream tests take
 * the reader over memory as the yardstick and expect the same values, faults and offsets from one
 * fed in pieces through a buffer.
 */
#include "platform/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

using platform::ArchiveReference;
using platform::CArchiveReader;
using platform::CArchiveWriter;
using Bytes = std::vector<uint8_t>;

// A length past the end is clamped, so asking for more than there is gives all the bytes instead
// of running over.
Bytes Prefix(const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(std::min(n, b.size()))); }

struct TextCase {
  std::size_t length;
  Bytes prefix;  // the length form written before the bytes
};

class ArchiveTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ArchiveTextTest, WritesTheLengthFormAndReadsItBack) {
  const auto& c = GetParam();
  const std::string text(c.length, 'x');
  CArchiveWriter w;
  w.WriteText(text);
  // The size has to hold before the prefix is compared; the text itself is checked by reading it
  // back.
  ASSERT_EQ(w.Bytes().size(), c.prefix.size() + c.length);
  EXPECT_EQ(Prefix(w.Bytes(), c.prefix.size()), c.prefix);
  CArchiveReader r(w.Bytes());
  EXPECT_EQ(r.ReadText(), text);
  EXPECT_TRUE(r.Ok()) << r.Error();
  EXPECT_TRUE(r.AtEnd());
}

// The lengths sit on both sides of each change of form. Up to 254 the length is one byte; from 255
// it is 0xFF and 16 bits, low byte first; from 0xFFFE it is three 0xFF and 32 bits. 0xFFFE cannot
// use the 16-bit form, because FF FE FF is what the reader takes for a UCS-2 text. 70000 is
// 0x11170, hence 70 11 01 00.
INSTANTIATE_TEST_SUITE_P(
    LengthForms, ArchiveTextTest,
    ::testing::Values(TextCase{0, {0x00}}, TextCase{1, {0x01}}, TextCase{254, {0xFE}},
                      TextCase{255, {0xFF, 0xFF, 0x00}}, TextCase{0xFFFD, {0xFF, 0xFD, 0xFF}},
                      TextCase{0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
                      TextCase{70000, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}}));

TEST(Archive, CountFormsAndStringLists) {
  CArchiveWriter w;
  w.WriteCount(0);
  w.WriteCount(0xFFFE);
  w.WriteCount(0xFFFF);
  w.WriteStringList({".SWP", "", ".TMP"});
  // A count takes 16 bits below 0xFFFF; 0xFFFF is the mark for a 32-bit count, so the value 0xFFFF
  // itself becomes FF FF FF FF 00 00. Unlike a text length, 0xFFFE still fits the short form. The
  // string list is a count of 3 followed by three texts, the empty one being a single 0x00.
  const Bytes expected = {0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                          0x03, 0x00, 0x04, '.', 'S', 'W', 'P', 0x00, 0x04, '.', 'T', 'M', 'P'};
  EXPECT_EQ(w.Bytes(), expected);
  CArchiveReader r(w.Bytes());
  // An item size of 0 turns off the check against the bytes left: 0xFFFE is accepted here although
  // far fewer bytes follow.
  EXPECT_EQ(r.ReadCount(0), 0u);
  EXPECT_EQ(r.ReadCount(0), 0xFFFEu);
  EXPECT_EQ(r.ReadCount(0), 0xFFFFu);
  EXPECT_EQ(r.ReadStringList(), (std::vector<std::string>{".SWP", "", ".TMP"}));
  EXPECT_TRUE(r.Ok()) << r.Error();
  EXPECT_TRUE(r.AtEnd());
}

TEST(Archive, IntegersAreLittleEndianAndTimesLowFirst) {
  CArchiveWriter w;
  w.WriteByte(0xAB);
  w.WriteU16(0x1234);
  w.WriteU32(0x89ABCDEF);
  w.WriteU64(0x0123456789ABCDEFull);
  // The values have no padding between them: 1 + 2 + 4 + 8 gives 15 bytes.
  const Bytes expected = {0xAB, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89,
                          0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01};
  EXPECT_EQ(w.Bytes(), expected);
  CArchiveReader r(w.Bytes());
  EXPECT_EQ(r.ReadByte(), 0xAB);
  EXPECT_EQ(r.ReadU16(), 0x1234);
  EXPECT_EQ(r.ReadU32(), 0x89ABCDEFu);
  EXPECT_EQ(r.ReadU64(), 0x0123456789ABCDEFull);
  EXPECT_TRUE(r.AtEnd());
}

// Classes and objects share one index counter: CFileNode is 1, its first
// object 2, the next ones 3 and 4; CThing is 5, its object 6.
TEST(Archive, ObjectReferencesShareOneIndexCounter) {
  CArchiveWriter w;
  EXPECT_EQ(w.BeginObject("CFileNode", 2), 2u);
  EXPECT_EQ(w.BeginObject("CFileNode", 2), 3u);
  w.WriteNullReference();
  EXPECT_EQ(w.BeginObject("CFileNode", 2), 4u);
  EXPECT_EQ(w.BeginObject("CThing", 7), 6u);
  EXPECT_EQ(w.BeginObject("CThing", 7), 7u);
  w.WriteObjectIndex(3);
  // A new class is FF FF, its schema, its name length and its name, with the object's own data to
  // follow. A class seen before is 0x8000 plus its index: 0x8001 for CFileNode, 0x8005 for CThing.
  // The null reference is 00 00 and uses up no index, so the object after it still gets 4. An
  // earlier object is its bare index, 03 00.
  const Bytes expected = {0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00, 'C', 'F', 'i', 'l', 'e', 'N', 'o', 'd', 'e',
                          0x01, 0x80, 0x00, 0x00, 0x01, 0x80,
                          0xFF, 0xFF, 0x07, 0x00, 0x06, 0x00, 'C', 'T', 'h', 'i', 'n', 'g',
                          0x05, 0x80, 0x03, 0x00};
  EXPECT_EQ(w.Bytes(), expected);

  CArchiveReader r(w.Bytes());
  ArchiveReference ref;
  ASSERT_TRUE(r.ReadReference(ref, "CFileNode", 2));
  EXPECT_EQ(ref.kind, ArchiveReference::kNewObject);
  EXPECT_EQ(ref.index, 2u);
  ASSERT_TRUE(r.ReadReference(ref, "CFileNode", 2));
  EXPECT_EQ(ref.index, 3u);
  ASSERT_TRUE(r.ReadReference(ref, "CFileNode", 2));
  EXPECT_EQ(ref.kind, ArchiveReference::kNull);
  ASSERT_TRUE(r.ReadReference(ref, "CFileNode", 2));
  EXPECT_EQ(ref.index, 4u);
  ASSERT_TRUE(r.ReadReference(ref, "CThing", 7));
  EXPECT_EQ(ref.index, 6u);
  ASSERT_TRUE(r.ReadReference(ref, "CThing", 7));
  EXPECT_EQ(ref.index, 7u);
  // Object 3 is a CFileNode, yet it is read where a CThing is expected: a reference to an earlier
  // object gives back its index and is not refused for its class.
  ASSERT_TRUE(r.ReadReference(ref, "CThing", 7));
  EXPECT_EQ(ref.kind, ArchiveReference::kEarlierObject);
  EXPECT_EQ(ref.index, 3u);
  EXPECT_TRUE(r.AtEnd());
}

TEST(Archive, BigIndexesUseTheLongForm) {
  CArchiveWriter w;
  // In the 16-bit form the top bit marks a class and 0x7FFF announces a 32-bit index, so an index
  // from 0x7FFF up needs the long form: FF 7F, then 0x12345 low byte first.
  w.WriteObjectIndex(0x12345);
  EXPECT_EQ(w.Bytes(), (Bytes{0xFF, 0x7F, 0x45, 0x23, 0x01, 0x00}));
}

// One damaged input; `what` only labels the failure messages.
struct BadInput {
  const char* what;
  Bytes bytes;
  const char* expectedError;  // a part of the reader's message
};

class ArchiveBadInputTest : public ::testing::TestWithParam<BadInput> {};

// Reads a reference to a CFileNode (schema 2), then a text, then a count of
// 4-byte items: each case breaks one of them.
TEST_P(ArchiveBadInputTest, RefusesWithAClearMessage) {
  const auto& c = GetParam();
  CArchiveReader r(c.bytes);
  ArchiveReference ref;
  // The result is ignored on purpose: a fault here must carry through the two reads below and
  // still be the one reported at the end.
  r.ReadReference(ref, "CFileNode", 2);
  const std::string text = r.ReadText();
  const uint32_t n = r.ReadCount(4);
  ASSERT_FALSE(r.Ok()) << c.what;
  EXPECT_NE(r.Error().find(c.expectedError), std::string::npos) << c.what << ": " << r.Error();
  EXPECT_EQ(n, 0u);
  // A length claimed by the data must not produce a text longer than the input, as in the case
  // that claims 4 GB.
  EXPECT_LE(text.size(), c.bytes.size());
  // After the first fault every read is empty.
  EXPECT_EQ(r.ReadU32(), 0u);
}

// A stream over `bytes` handing out at most `piece` bytes a call.
platform::ArchiveSource StreamOf(const Bytes& bytes, std::size_t piece) {
  // The position is shared, so copies of the returned callable go on from the same place instead
  // of each starting at 0.
  auto at = std::make_shared<std::size_t>(0);
  // `bytes` is captured by reference and has to outlive the reader that uses the stream.
  return [&bytes, piece, at](uint8_t* to, std::size_t n, std::size_t& got, std::string&) {
    // With 12 bytes left, a piece of 5 and requests for 16, the calls give 5, 5, 2 and then 0.
    got = std::min({n, bytes.size() - *at, piece});
    std::memcpy(to, bytes.data() + *at, got);
    *at += got;
    // The end of the bytes is reported as success with `got` 0, so it is the reader that must
    // notice that data is lacking.
    return true;
  };
}

// The same reads of the same bytes as a stream through a 16-byte buffer:
// the same fault, at the same offset.
TEST_P(ArchiveBadInputTest, AStreamGivesTheSameFault) {
  const auto& c = GetParam();
  CArchiveReader whole(c.bytes);
  // The class header in kNodeClass is 15 bytes long, so what follows it can straddle the end of a
  // 16-byte buffer.
  CArchiveReader stream(c.bytes.size(), StreamOf(c.bytes, 5), 16);
  for (CArchiveReader* r : {&whole, &stream}) {
    ArchiveReference ref;
    r->ReadReference(ref, "CFileNode", 2);
    r->ReadText();
    r->ReadCount(4);
  }
  ASSERT_FALSE(stream.Ok()) << c.what;
  // The message ends with the offset, so comparing the texts compares the place of the fault too.
  EXPECT_EQ(stream.Error(), whole.Error()) << c.what;
}

// A complete reference to a new CFileNode of schema 2; reading it gives the class index 1 and the
// object index 2.
const Bytes kNodeClass = {0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00, 'C', 'F', 'i', 'l', 'e', 'N', 'o', 'd', 'e'};
// The head is taken by value, so kNodeClass stays unchanged when a tail is added.
Bytes With(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Cases about texts and counts start with a good class header so that the reads before them
// succeed. 60 EA is 0xEA60, or 60000. The count of 3 asks for 3 * 4 = 12 bytes where 8 are left.
INSTANTIATE_TEST_SUITE_P(
    Faults, ArchiveBadInputTest,
    ::testing::Values(
        BadInput{"empty", {}, "ends inside"},
        BadInput{"class name cut", {0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00, 'C', 'F'}, "ends inside a class name"},
        BadInput{"class name of 0 bytes", {0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00}, "class name of 0"},
        BadInput{"class name of 60000 bytes", {0xFF, 0xFF, 0x02, 0x00, 0x60, 0xEA}, "class name of 60000"},
        BadInput{"another class", {0xFF, 0xFF, 0x02, 0x00, 0x03, 0x00, 'C', 'O', 'b'}, "class COb where CFileNode"},
        BadInput{"wrong schema", {0xFF, 0xFF, 0x03, 0x00, 0x09, 0x00, 'C', 'F', 'i', 'l', 'e', 'N', 'o', 'd', 'e'},
                 "schema 3"},
        BadInput{"class index never given", {0x01, 0x80}, "never given"},
        BadInput{"object index never given", {0x05, 0x00}, "never given"},
        BadInput{"big index never given", {0xFF, 0x7F, 0x00, 0x00, 0x01, 0x00}, "never given"},
        BadInput{"text longer than the data", With(kNodeClass, {0x10, 'a'}), "ends inside a text"},
        BadInput{"text of 4 GB", With(kNodeClass, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), "ends inside a text"},
        BadInput{"UCS-2 text", With(kNodeClass, {0xFF, 0xFE, 0xFF, 0x01, 0x00}), "UCS-2"},
        BadInput{"count beyond the data", With(kNodeClass, {0x00, 0x03, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}),
                 "count of 3"},
        BadInput{"32-bit count beyond the data", With(kNodeClass, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),
                 "count of 2147483647"}));

TEST(Archive, ReferenceToTheClassIndexIsNotAnObject) {
  // 0x0001 names index 1, which is the class, not an object.
  const Bytes bytes = With(kNodeClass, {0x01, 0x00});
  CArchiveReader r(bytes);
  ArchiveReference ref;
  ASSERT_TRUE(r.ReadReference(ref, "CFileNode", 2));
  // The index counter is shared, so index 1 is known but belongs to the class; being known is not
  // enough for an object reference.
  EXPECT_FALSE(r.ReadReference(ref, "CFileNode", 2));
  EXPECT_NE(r.Error().find("not a object"), std::string::npos) << r.Error();
}

// An archive of every item kind, read with one script; what the script
// read (values, then the fault when there is one) is logged.
Bytes MixedArchive() {
  CArchiveWriter w;
  w.WriteText("");
  w.WriteText("short");
  w.WriteText(std::string(300, 'm'));
  w.WriteU16(0xBEEF);
  w.WriteByte(7);
  w.WriteU32(0xDEADBEEF);
  w.WriteU64(0x0123456789ABCDEFull);
  w.BeginObject("CFileNode", 2);
  w.WriteText(std::string(70000, 'L'));  // the long length form, far over any buffer below
  w.BeginObject("CFileNode", 2);
  // Points back to the first object: its class took index 1, the object 2, and the second object
  // 3.
  w.WriteObjectIndex(2);
  w.WriteStringList({"a", "", std::string(40, 'b')});
  w.WriteCount(0x12345);
  return w.Bytes();
}

// Turns a run of reads into one string, so that two readers can be compared with a single
// equality, including where they stopped.
std::string ReadMixed(CArchiveReader& r) {
  std::string log;
  auto text = [&] {
    const std::string t = r.ReadText();
    // Logs the size, the first three characters and the last one: "short" gives "5:shot". The
    // empty text is handled apart because size() - 1 would wrap around.
    log += std::to_string(t.size()) + ":" + (t.empty() ? std::string() : t.substr(0, 3) + t.substr(t.size() - 1)) + " ";
  };
  auto ref = [&] {
    // A new reference for each read keeps the previous kind and index out of the log when the read
    // is refused.
    ArchiveReference a;
    r.ReadReference(a, "CFileNode", 2);
    log += "ref" + std::to_string(a.kind) + "/" + std::to_string(a.index) + " ";
  };
  text();
  text();
  text();
  log += std::to_string(r.ReadU16()) + " " + std::to_string(r.ReadByte()) + " " + std::to_string(r.ReadU32()) + " " +
         std::to_string(r.ReadU64()) + " ";
  ref();
  text();
  ref();
  ref();
  for (const std::string& t : r.ReadStringList()) log += "[" + t + "]";
  log += " " + std::to_string(r.ReadCount(0));
  log += r.Ok() ? " ok" : " fault: " + r.Error();
  log += " at " + std::to_string(r.Position());
  return log;
}

// Read from memory or as a stream through buffers smaller than its items,
// handed out in pieces of any size, an archive gives the same values; cut
// anywhere, it gives the same fault at the same offset.
TEST(ArchiveStream, ReadsAsFromMemoryWhateverTheBufferAndTheCut) {
  const Bytes full = MixedArchive();
  struct Way {
    std::size_t buffer, piece;
  };
  // The small buffers are shorter than the 300 and 70000 character texts, and 17 moves the refill
  // boundaries off those of 16. The last buffer is larger than the whole archive.
  const Way ways[] = {{16, 1}, {16, 5}, {17, 16}, {100, 7}, {4096, 4096}, {1 << 20, 1 << 20}};
  std::vector<std::size_t> cuts;
  // Every cut is tried at the start, where the short items and the 70000 character text's length
  // lie, and again over the last 100 bytes. The long text between is only sampled. The last loop
  // includes the full size, the one uncut run.
  for (std::size_t n = 0; n <= 400; ++n) cuts.push_back(n);
  for (std::size_t n = 400; n < full.size(); n += 997) cuts.push_back(n);
  for (std::size_t n = full.size() - 100; n <= full.size(); ++n) cuts.push_back(n);
  for (const std::size_t cut : cuts) {
    const Bytes bytes = Prefix(full, cut);
    CArchiveReader whole(bytes);
    const std::string expected = ReadMixed(whole);
    if (cut == full.size()) {
      // Without this, two readers failing alike on the whole archive would pass the comparison
      // below.
      EXPECT_NE(expected.find(" ok"), std::string::npos) << expected;
    }
    for (const Way& way : ways) {
      CArchiveReader stream(bytes.size(), StreamOf(bytes, way.piece), way.buffer);
      EXPECT_EQ(ReadMixed(stream), expected) << "cut at " << cut << ", buffer " << way.buffer;
    }
  }
}

// A stream that ends before the size it was given, or fails, is a fault
// with the reason; nothing after it is read.
TEST(ArchiveStream, AShortOrFailingSourceIsAFault) {
  const Bytes full = MixedArchive();
  const Bytes cut = Prefix(full, 200);
  // The reader is promised the full size but the source ends after 200 bytes, inside the 300
  // character text that occupies offsets 10 to 309.
  CArchiveReader shorter(full.size(), StreamOf(cut, 64), 32);
  ReadMixed(shorter);
  EXPECT_FALSE(shorter.Ok());
  EXPECT_NE(shorter.Error().find("the data ends inside"), std::string::npos) << shorter.Error();

  int calls = 0;
  CArchiveReader failing(full.size(),
                         [&](uint8_t*, std::size_t, std::size_t& got, std::string& why) {
                           ++calls;
                           got = 0;
                           why = "cannot read x.CAT: Input/output error";
                           return false;
                         },
                         32);
  // The source's reason becomes the reader's message with the offset added; the second read must
  // return 0 without calling the source again.
  EXPECT_EQ(failing.ReadText(), "");
  EXPECT_EQ(failing.ReadU32(), 0u);
  EXPECT_EQ(failing.Error(), "cannot read x.CAT: Input/output error at offset 0");
  EXPECT_EQ(calls, 1) << "no read after the fault";
}

// A text longer than the reader's limit is a fault before it is read,
// from memory or a stream; one within the limit reads.
TEST(ArchiveStream, ATextOverTheLimitIsRefused) {
  CArchiveWriter w;
  w.WriteText(std::string(1000, 'a'));
  w.WriteText(std::string(1001, 'b'));
  const Bytes bytes = w.Bytes();
  CArchiveReader whole(bytes);
  CArchiveReader stream(bytes.size(), StreamOf(bytes, 100), 64);
  for (CArchiveReader* r : {&whole, &stream}) {
    r->SetMaxText(1000);
    EXPECT_EQ(r->ReadText().size(), 1000u);
    EXPECT_TRUE(r->Ok()) << r->Error();
    EXPECT_EQ(r->ReadText(), "");
    // The limit is inclusive. The first text takes 3 + 1000 bytes and the second's length form 3
    // more, so the fault stands at 1006, before the text's first byte.
    EXPECT_EQ(r->Error(), "a text of 1001 bytes (at most 1000 are taken) at offset 1006");
  }
}

}  // namespace
