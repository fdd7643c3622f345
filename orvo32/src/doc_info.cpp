// The document's settings read and written by number.
#include <algorithm>
#include <cstring>

#include "orvo32/doc.h"

namespace orvo32 {
namespace {

// The numbers callers pass in. FieldOf handles 1 to 5 and 40 to 43 as text; 8 and 22 can be
// reached through QueryDocInfo alone.
enum : uint32_t {
  kInfoVolumeId = 1,
  kInfoSystemId = 2,
  kInfoVolumeSetId = 3,
  kInfoPublisherId = 4,
  kInfoPreparerId = 5,
  kInfoPacketLimit = 8,
  kInfoXa = 20,
  kInfoFileSystemType = 21,
  kInfoJolietPresent = 22,
  kInfoSessionKind = 23,
  kInfoCreationDate = 40,
  kInfoModificationDate = 41,
  kInfoExpirationDate = 42,
  kInfoEffectiveDate = 43,
};

}  // namespace

ErrorCode CORVO32Doc::GetDocumentInfo(uint32_t number, uint8_t& value) const {
  switch (number) {
    // Yields 2 or 0, unlike kInfoSessionKind, which returns the stored kind itself.
    case kInfoXa: value = IsXaSession() ? 2 : 0; return kOk;
    case kInfoFileSystemType: value = m_nFileSystemType; return kOk;
    case kInfoSessionKind: value = m_nSessionKind; return kOk;
    default: return kErrInvalidParameter;
  }
}

ErrorCode CORVO32Doc::SetDocumentInfo(uint32_t number, uint8_t value) {
  switch (number) {
    // Any value other than kSessionXa selects Mode 1 and is not rejected, whereas kInfoSessionKind
    // below refuses values above kSessionXa.
    case kInfoXa: m_nSessionKind = value == kSessionXa ? kSessionXa : kSessionMode1; return kOk;
    case kInfoFileSystemType:
      if (value > kFsLongNames) return kErrInvalidParameter;
      m_nFileSystemType = value;
      return kOk;
    case kInfoSessionKind:
      if (value > kSessionXa) return kErrInvalidParameter;
      m_nSessionKind = value;
      return kOk;
    default: return kErrInvalidParameter;
  }
}

namespace {

// A text setting as a pointer to member, so that one table serves both reading and writing. The
// length leaves out the terminating NUL.
struct TextField {
  std::string CORVO32Doc::*member;
  uint32_t length;
  bool date;
};

bool FieldOf(uint32_t number, TextField& f) {
  switch (number) {
    case kInfoVolumeId: f = {&CORVO32Doc::m_szVolumeID, 32, false}; return true;
    case kInfoSystemId: f = {&CORVO32Doc::m_szSystemID, 32, false}; return true;
    case kInfoVolumeSetId: f = {&CORVO32Doc::m_szVolumeSetID, 128, false}; return true;
    case kInfoPublisherId: f = {&CORVO32Doc::m_szPublisherID, 128, false}; return true;
    case kInfoPreparerId: f = {&CORVO32Doc::m_szPreparerID, 128, false}; return true;
    case kInfoCreationDate: f = {&CORVO32Doc::m_szCreationDate, 17, true}; return true;
    case kInfoModificationDate: f = {&CORVO32Doc::m_szModificationDate, 17, true}; return true;
    case kInfoExpirationDate: f = {&CORVO32Doc::m_szExpirationDate, 17, true}; return true;
    case kInfoEffectiveDate: f = {&CORVO32Doc::m_szEffectiveDate, 17, true}; return true;
    default: return false;
  }
}

}  // namespace

// Returns the number of characters without the terminator, or 0 for an unknown number, a null
// buffer or one that is too small. Nothing is written in those cases.
uint32_t CORVO32Doc::GetDocumentInfo(uint32_t number, char* text, std::size_t capacity) const {
  TextField f;
  if (number == kInfoXa || number == kInfoFileSystemType || number == kInfoSessionKind) {
    if (text == nullptr || capacity < 2) return 0;
    uint8_t v = 0;
    GetDocumentInfo(number, v);
    // The value is stored as a raw byte, not as a digit: 2 becomes the character with code 2, and
    // 0 looks like an empty string although 1 is returned.
    text[0] = static_cast<char>(v);
    text[1] = '\0';
    return 1;
  }
  // The terminator needs room too, so a 32-character identifier takes a buffer of at least 33
  // bytes.
  if (!FieldOf(number, f) || text == nullptr || capacity < f.length + 1) return 0;
  // Identifiers are blank-padded as on the disc; dates are 16 digits and
  // the offset byte.
  const std::string& value = this->*f.member;
  // Filling first supplies the padding: "ABC" as volume ID comes out as ABC and 29 blanks. A
  // longer value is cut at f.length.
  std::memset(text, f.date ? '0' : ' ', f.length);
  std::memcpy(text, value.data(), std::min<std::size_t>(value.size(), f.length));
  text[f.length] = '\0';
  return f.length;
}

ErrorCode CORVO32Doc::QueryDocInfo(DOC_INFO_QUERY& q) {
  TextField f;
  if (FieldOf(q.nNumber, f)) {
    if (q.bWrite) {
      // strnlen stops at the field width, so szText needs no terminator when the field is full. A
      // date whose offset byte is 0 is read as 16 characters, and the resize puts that byte back.
      std::string value(q.szText, strnlen(q.szText, f.length));
      if (f.date) value.resize(17, '\0');
      this->*f.member = q.nNumber == kInfoVolumeId ? UpperAscii(value) : value;
    } else {
      GetDocumentInfo(q.nNumber, q.szText, sizeof q.szText);
    }
    return kOk;
  }
  switch (q.nNumber) {
    case kInfoPacketLimit:
      // Larger values are limited to what a byte holds, so 300 is stored as 255.
      if (q.bWrite) m_nPacketLimit = static_cast<uint8_t>(std::min<uint32_t>(q.dwValue, 255)); else q.dwValue = m_nPacketLimit;
      return kOk;
    case kInfoJolietPresent:
      // A write changes nothing and still returns kOk.
      if (!q.bWrite) q.dwValue = m_nJolietPresent;
      return kOk;
    case kInfoXa:
    case kInfoFileSystemType:
    case kInfoSessionKind:
      // byValue selects the byte overload of GetDocumentInfo, not the text one.
      return q.bWrite ? SetDocumentInfo(q.nNumber, q.byValue) : GetDocumentInfo(q.nNumber, q.byValue);
    default: return kErrInvalidParameter;
  }
}

}  // namespace orvo32
