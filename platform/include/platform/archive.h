// The class library's archive format, in which job files, catalogs and the
// result file are written. All integers are little-endian.
//
//   text         length, then the bytes (no terminator). The length is one byte
//                when below 255; else 0xFF and a 16-bit length when below 0xFFFE;
//                else 0xFF, 0xFFFF and a 32-bit length.
//   count        16 bits; a count of 0xFFFF or more is 0xFFFF then 32 bits.
//   object       a reference, then the object's own data. The first object of a
//   reference    class is 0xFFFF, the schema (16 bits), the class name's length
//                (16 bits) and the name; later objects of that class are 0x8000 |
//                class index; an object written before is its index; null is 0.
//                Classes and objects share one index counter starting at 1.
//                Indexes of 0x7FFF and more are 0x7FFF then 32 bits (with the high
//                bit set for a class).
//   string list  a count, then that many texts.
//
// The reader takes its input as untrusted: every length and count is checked
// against the bytes that are left before anything is allocated, and the first
// fault stops the reading (every later read returns zero or empty) with a
// text that says what was wrong and where. It reads bytes in memory, or a
// stream of known size through a fixed buffer (a large file is then never
// whole in memory), with the same checks and texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class CArchiveWriter {
 public:
  void WriteByte(uint8_t value) { m_bytes.push_back(value); }
  void WriteU16(uint16_t value);
  void WriteU32(uint32_t value);
  // A 64-bit value as its low, then its high 32 bits.
  void WriteU64(uint64_t value);
  void WriteText(std::string_view text);
  void WriteCount(uint32_t count);
  void WriteStringList(const std::vector<std::string>& texts);

  void WriteNullReference() { WriteU16(0); }
  // Starts the next object, of class `className` with `schema`; the caller then
  // writes the object's data. Returns the object's index.
  uint32_t BeginObject(std::string_view className, uint16_t schema);
  // A reference to the object written earlier under `index`.
  void WriteObjectIndex(uint32_t index);

  const std::vector<uint8_t>& Bytes() const { return m_bytes; }
  // Forgets the bytes written so far but not the classes named (a writer
  // handing its bytes out in pieces goes on with the same references).
  void ClearBytes() { m_bytes.clear(); }
  // Hands the bytes over (the writer is then empty), without a copy.
  std::vector<uint8_t> TakeBytes() { return std::move(m_bytes); }
  // Room for `size` bytes in all, for a writer that knows about how much it writes.
  void Reserve(std::size_t size) { m_bytes.reserve(size); }

 private:
  std::vector<uint8_t> m_bytes;
  std::map<std::string, uint32_t, std::less<>> m_classIndex;
  uint32_t m_nNextIndex = 1;
};

// What an object reference named.
struct ArchiveReference {
  enum Kind { kNull, kNewObject, kEarlierObject } kind = kNull;
  std::string className;  // kNewObject: the object's class
  uint16_t schema = 0;    // kNewObject: the class's schema number
  uint32_t index = 0;     // the object's index (kNewObject: the one just given)
};

// Where a streaming reader's bytes come from, in order: up to `size` bytes
// into `to` (`got` 0 at the end). False on a read error, with `why`.
using ArchiveSource = std::function<bool(uint8_t* to, std::size_t size, std::size_t& got, std::string& why)>;

class CArchiveReader {
 public:
  CArchiveReader(const uint8_t* data, std::size_t size) : m_pData(data), m_nSize(size), m_nHave(size) {}
  explicit CArchiveReader(const std::vector<uint8_t>& bytes) : CArchiveReader(bytes.data(), bytes.size()) {}
  // Reads `size` bytes from `source` through a buffer of `bufferBytes`. The
  // size is what the checks of lengths and counts go by; a source that ends
  // before it is a fault ("the data ends inside ...").
  CArchiveReader(std::size_t size, ArchiveSource source, std::size_t bufferBytes = 256u << 10);

  // The longest text accepted (unlimited unless set): a longer one is a
  // fault before anything is allocated for it.
  void SetMaxText(std::size_t bytes) { m_nMaxText = bytes; }

  uint8_t ReadByte();
  uint16_t ReadU16();
  uint32_t ReadU32();
  uint64_t ReadU64();
  std::string ReadText();
  // A count whose items each take at least `minItemBytes`: a count that the
  // bytes left cannot hold is a fault.
  uint32_t ReadCount(std::size_t minItemBytes);
  std::vector<std::string> ReadStringList();
  // Reads an object reference. A new object's class must be one of those the
  // caller names in `expectedClass` (with its schema); other classes, unknown
  // indexes and wrong schemas are faults. Returns false on a fault.
  bool ReadReference(ArchiveReference& ref, std::string_view expectedClass, uint16_t expectedSchema);

  bool Ok() const { return m_strError.empty(); }
  const std::string& Error() const { return m_strError; }
  // Records the first fault (later ones are ignored) at the current offset.
  void Fail(std::string_view why);
  std::size_t Position() const { return m_nPos; }
  std::size_t Remaining() const { return m_nSize - m_nPos; }
  bool AtEnd() const { return m_nPos == m_nSize; }

 private:
  bool Need(std::size_t n, const char* what);
  // Copies the next `n` bytes out (after Need's check), refilling the buffer
  // of a stream as it goes.
  bool Take(void* to, std::size_t n, const char* what);
  bool Refill(const char* what);
  // The ClassInfo slot of the class given `index`, -1 when it is an object's.
  int32_t ClassSlotOf(uint32_t index) const;
  // False (a fault) when every index an archive can name was given.
  bool IndexLeft();

  const uint8_t* m_pData;  // the bytes from offset m_nBase on
  std::size_t m_nSize;
  std::size_t m_nPos = 0;
  std::size_t m_nBase = 0;  // the offset of m_pData[0]
  std::size_t m_nHave = 0;  // the bytes at m_pData
  std::size_t m_nMaxText = SIZE_MAX;
  ArchiveSource m_source;
  std::vector<uint8_t> m_buffer;
  std::string m_strError;
  struct ClassInfo {
    std::string name;
    uint16_t schema;
    uint32_t index;  // the index the class was given
  };
  std::vector<ClassInfo> m_classes;
  // Indexes given so far (classes and objects); index 0 is the null
  // reference. Only the classes' are kept (a few), not one per object.
  uint32_t m_nIndexes = 1;
};

}  // namespace platform
