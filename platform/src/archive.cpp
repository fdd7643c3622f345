/*
 * Encodes and decodes a little-endian stream of numbers, length-prefixed texts, counts and object
 * references. The writer appends to m_bytes; the reader takes its bytes through Take, from memory
 * or piece by piece from a source. Both sides number classes and objects from one running
 * sequence, so they stay in step only while reads follow the order of the writes. The reader's
 * first failure is kept and makes later reads give zero or empty results, so a caller may read
 * several values and then check Ok once.
 */
#include "platform/archive.h"

#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Together the tags divide the 16-bit range: 0 is null, 1 to 7FFEh an earlier object, 7FFFh
// announces a 32-bit index, 8001h to FFFEh a known class, and FFFFh a class defined on the spot.
constexpr uint16_t kNullTag = 0x0000;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kBigClassTag = 0x80000000;
// Longest class name accepted from a file; ours are a dozen characters.
constexpr uint16_t kMaxClassName = 64;
// A text of 0xFF, 0xFFFE marks a UCS-2 text, which the system never writes.
constexpr uint16_t kUnicodeMarker = 0xFFFE;

}  // namespace

void CArchiveWriter::WriteU16(uint16_t v) {
  uint8_t b[2];
  PutLe16(b, v);
  m_bytes.insert(m_bytes.end(), b, b + 2);
}

void CArchiveWriter::WriteU32(uint32_t v) {
  uint8_t b[4];
  PutLe32(b, v);
  m_bytes.insert(m_bytes.end(), b, b + 4);
}

// The low half goes first, which keeps all eight bytes little-endian and matches ReadU64.
void CArchiveWriter::WriteU64(uint64_t v) {
  WriteU32(static_cast<uint32_t>(v));
  WriteU32(static_cast<uint32_t>(v >> 32));
}

// The length takes 1, 3 or 7 bytes: 300 becomes FF 2C 01. The 16-bit form stops at FFFDh because
// the reader takes FFFEh as the UCS-2 marker and FFFFh as the sign that a 32-bit length follows.
void CArchiveWriter::WriteText(std::string_view text) {
  const std::size_t n = text.size();
  if (n < 0xFF) {
    WriteByte(static_cast<uint8_t>(n));
  } else if (n < 0xFFFE) {
    WriteByte(0xFF);
    WriteU16(static_cast<uint16_t>(n));
  } else {
    WriteByte(0xFF);
    WriteU16(0xFFFF);
    WriteU32(static_cast<uint32_t>(n));
  }
  m_bytes.insert(m_bytes.end(), text.begin(), text.end());
}

// FFFFh announces the long form, so a count of exactly 65535 already needs it and is written as FF
// FF FF FF 00 00.
void CArchiveWriter::WriteCount(uint32_t count) {
  if (count < 0xFFFF) {
    WriteU16(static_cast<uint16_t>(count));
  } else {
    WriteU16(0xFFFF);
    WriteU32(count);
  }
}

void CArchiveWriter::WriteStringList(const std::vector<std::string>& texts) {
  WriteCount(static_cast<uint32_t>(texts.size()));
  for (const auto& t : texts) WriteText(t);
}

// A class takes an index of its own before its first object does. With the next index at 1, the
// first object defines class 1 and becomes object 2; a second one of that class writes only 8001h
// and becomes 3. The result is what WriteObjectIndex needs to refer to the object later.
uint32_t CArchiveWriter::BeginObject(std::string_view className, uint16_t schema) {
  auto it = m_classIndex.find(className);
  if (it == m_classIndex.end()) {
    WriteU16(kNewClassTag);
    WriteU16(schema);
    WriteU16(static_cast<uint16_t>(className.size()));
    m_bytes.insert(m_bytes.end(), className.begin(), className.end());
    m_classIndex.emplace(std::string(className), m_nNextIndex++);
  } else if (it->second < kBigObjectTag) {
    WriteU16(static_cast<uint16_t>(kClassTag | it->second));
  } else {
    WriteU16(kBigObjectTag);
    WriteU32(kBigClassTag | it->second);
  }
  return m_nNextIndex++;
}

// An index of 0 comes out as the null tag, which ReadReference accepts as no object.
void CArchiveWriter::WriteObjectIndex(uint32_t index) {
  if (index < kBigObjectTag) {
    WriteU16(static_cast<uint16_t>(index));
  } else {
    WriteU16(kBigObjectTag);
    WriteU32(index);
  }
}

void CArchiveReader::Fail(std::string_view why) {
  // Later failures are mostly consequences of the first, so its reason and offset are kept.
  if (m_strError.empty()) m_strError = std::string(why) + " at offset " + std::to_string(m_nPos);
}

CArchiveReader::CArchiveReader(std::size_t size, ArchiveSource source, std::size_t bufferBytes)
    : m_pData(nullptr), m_nSize(size), m_source(std::move(source)), m_buffer(std::max<std::size_t>(bufferBytes, 16)) {
  m_pData = m_buffer.data();
}

// Measures against all the data left, not just the buffered part, so a read too long for the data
// fails before any of it is consumed.
bool CArchiveReader::Need(std::size_t n, const char* what) {
  if (!Ok()) return false;
  if (Remaining() < n) {
    Fail(std::string("the data ends inside ") + what);
    return false;
  }
  return true;
}

bool CArchiveReader::Refill(const char* what) {
  // Only a stream gets here: in memory, Need has seen that the bytes are there.
  m_nBase = m_nPos;
  // The window is emptied before the source is asked, so a failed refill leaves no old bytes that
  // could be taken for data at the new position.
  m_nHave = 0;
  std::size_t got = 0;
  std::string why;
  if (!m_source || !m_source(m_buffer.data(), std::min(m_buffer.size(), Remaining()), got, why)) {
    Fail(why.empty() ? std::string("a read error inside ") + what : why);
    return false;
  }
  if (got == 0) {
    // The source is shorter than its size said (a file cut meanwhile).
    Fail(std::string("the data ends inside ") + what);
    return false;
  }
  m_nHave = got;
  return true;
}

// Copies across as many windows as needed: with a 16-byte buffer, 20 bytes from the start come as
// 16, a refill at offset 16, then 4. After a failed refill `to` may be partly filled, so callers
// drop it.
bool CArchiveReader::Take(void* to, std::size_t n, const char* what) {
  if (!Need(n, what)) return false;
  auto* out = static_cast<uint8_t*>(to);
  while (n > 0) {
    const std::size_t at = m_nPos - m_nBase;
    if (at == m_nHave) {
      if (!Refill(what)) return false;
      continue;
    }
    const std::size_t k = std::min(n, m_nHave - at);
    std::memcpy(out, m_pData + at, k);
    out += k;
    n -= k;
    m_nPos += k;
  }
  return true;
}

// A failure also gives 0, here and in the wider reads; only Ok tells it from a stored zero.
uint8_t CArchiveReader::ReadByte() {
  uint8_t b = 0;
  return Take(&b, 1, "a byte") ? b : 0;
}

uint16_t CArchiveReader::ReadU16() {
  uint8_t b[2];
  return Take(b, 2, "a 16-bit number") ? GetLe16(b) : 0;
}

uint32_t CArchiveReader::ReadU32() {
  uint8_t b[4];
  return Take(b, 4, "a 32-bit number") ? GetLe32(b) : 0;
}

uint64_t CArchiveReader::ReadU64() {
  const uint64_t low = ReadU32();
  const uint64_t high = ReadU32();
  return high << 32 | low;
}

std::string CArchiveReader::ReadText() {
  uint32_t n = ReadByte();
  if (n == 0xFF) {
    n = ReadU16();
    if (n == kUnicodeMarker) {
      Fail("a UCS-2 text (not written by this system)");
      return {};
    }
    if (n == 0xFFFF) n = ReadU32();
  }
  // Both length checks come before the string is allocated, so a damaged length cannot ask for
  // gigabytes.
  if (!Need(n, "a text")) return {};
  if (n > m_nMaxText) {
    Fail("a text of " + std::to_string(n) + " bytes (at most " + std::to_string(m_nMaxText) + " are taken)");
    return {};
  }
  std::string s(n, '\0');
  if (!Take(s.data(), n, "a text")) return {};
  return s;
}

uint32_t CArchiveReader::ReadCount(std::size_t minItemBytes) {
  uint32_t n = ReadU16();
  if (n == 0xFFFF) n = ReadU32();
  if (!Ok()) return 0;
  // Dividing avoids the overflow that count x size could have. With 10 bytes left and items of at
  // least 4, a count of 3 is refused. A minimum of 0 turns the check off.
  if (minItemBytes > 0 && n > Remaining() / minItemBytes) {
    Fail("a count of " + std::to_string(n) + " that the data left cannot hold");
    return 0;
  }
  return n;
}

std::vector<std::string> CArchiveReader::ReadStringList() {
  // Even an empty text takes its length byte, hence a minimum of 1.
  const uint32_t n = ReadCount(1);
  std::vector<std::string> out;
  for (uint32_t i = 0; i < n && Ok(); ++i) out.push_back(ReadText());
  if (!Ok()) out.clear();
  return out;
}

// True leaves one of three results: the default `ref` for null, the index of an earlier object, or
// a new object whose contents the caller must read next. The expected class and schema are
// compared for new objects only.
bool CArchiveReader::ReadReference(ArchiveReference& ref, std::string_view expectedClass,
                                   uint16_t expectedSchema) {
  ref = ArchiveReference{};
  const uint16_t tag = ReadU16();
  if (!Ok()) return false;
  if (tag == kNullTag) return true;

  int32_t classSlot = -1;
  if (tag == kNewClassTag) {
    const uint16_t schema = ReadU16();
    const uint16_t len = ReadU16();
    if (!Ok()) return false;
    if (len == 0 || len > kMaxClassName) {
      Fail("a class name of " + std::to_string(len) + " characters");
      return false;
    }
    std::string name(len, '\0');
    if (!Take(name.data(), len, "a class name")) return false;
    for (const auto& c : m_classes)
      if (c.name == name) {
        Fail("a second definition of class " + name);
        return false;
      }
    if (!IndexLeft()) return false;
    classSlot = static_cast<int32_t>(m_classes.size());
    m_classes.push_back({std::move(name), schema, m_nIndexes++});
  } else {
    uint32_t index = tag;
    bool isClass = (tag & kClassTag) != 0;
    // The class bit of a long reference sits in the 32-bit value, so what the tag itself said is
    // replaced.
    if (tag == kBigObjectTag) {
      const uint32_t big = ReadU32();
      if (!Ok()) return false;
      isClass = (big & kBigClassTag) != 0;
      index = big & ~kBigClassTag;
    } else if (isClass) {
      index = tag & ~kClassTag;
    }
    // References only point backwards: 0 is reserved for null, and anything from m_nIndexes on has
    // not been numbered yet.
    if (index == 0 || index >= m_nIndexes) {
      Fail("a reference to index " + std::to_string(index) + " that was never given");
      return false;
    }
    classSlot = ClassSlotOf(index);
    // Classes and objects share the numbering, so the class bit must agree with what the index was
    // really given to.
    if (isClass != (classSlot >= 0)) {
      Fail(std::string("a reference to index ") + std::to_string(index) + " that is not a " +
           (isClass ? "class" : "object"));
      return false;
    }
    if (!isClass) {
      ref.kind = ArchiveReference::kEarlierObject;
      ref.index = index;
      return true;
    }
  }

  const ClassInfo& info = m_classes[static_cast<std::size_t>(classSlot)];
  if (info.name != expectedClass) {
    Fail("an object of class " + info.name + " where " + std::string(expectedClass) + " belongs");
    return false;
  }
  if (info.schema != expectedSchema) {
    Fail("class " + info.name + " with schema " + std::to_string(info.schema) + " (expected " +
         std::to_string(expectedSchema) + ")");
    return false;
  }
  if (!IndexLeft()) return false;
  ref.kind = ArchiveReference::kNewObject;
  ref.className = info.name;
  ref.schema = info.schema;
  // Numbered before its contents are read, as BeginObject does, so objects nested inside get later
  // numbers on both sides.
  ref.index = m_nIndexes++;
  return true;
}

bool CArchiveReader::IndexLeft() {
  // Indexes take 31 bits: an archive numbering more is not one a writer made.
  if (m_nIndexes < kBigClassTag) return true;
  Fail("more objects than an archive can number");
  return false;
}

// For an index already given, -1 means that it belongs to an object.
int32_t CArchiveReader::ClassSlotOf(uint32_t index) const {
  for (std::size_t i = 0; i < m_classes.size(); ++i)
    if (m_classes[i].index == index) return static_cast<int32_t>(i);
  return -1;
}

}  // namespace platform
