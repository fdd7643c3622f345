/*
 * Converts a schedule record to and from a fixed byte layout and handles its fixed-size text
 * fields. One walk over the fields serves both directions, with callbacks that copy a field and
 * move the position on, so encoder and decoder cannot disagree on the order. The layout has no
 * header or length, and the caller must supply a buffer of the full size.
 */
#include "platform/schedule_record.h"

#include "platform/byte_order.h"

#include <cstring>

namespace platform {

std::string ScheduleText::Get() const {
  const void* nul = std::memchr(bytes.data(), 0, bytes.size());
  // A field filled to the last byte has no NUL, and then its whole size is the length.
  const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data()) : bytes.size();
  return std::string(bytes.data(), n);
}

// Longer text is cut to leave room for the NUL, and false reports the cut.
bool ScheduleText::Set(std::string_view text) {
  const std::size_t n = text.size() < kScheduleTextSize ? text.size() : kScheduleTextSize - 1;
  std::memcpy(bytes.data(), text.data(), n);
  bytes[n] = '\0';
  return n == text.size();
}

namespace {

// Walks the record's fields in file order; the same walk encodes and decodes.
template <typename Record, typename IntFn, typename TextFn>
void ForEachField(Record& r, IntFn&& onInt, TextFn&& onText) {
  // The order of these calls is the file format: moving, adding or dropping one shifts all that
  // follows.
  onInt(r.m_nType);
  onInt(r.m_nState);
  for (auto* t : {&r.m_szName, &r.m_szProgram, &r.m_szJobFile, &r.m_szJobTitle, &r.m_szLastStarted,
                  &r.m_szLastEnded, &r.m_szLastResult, &r.m_szLogFile})
    onText(*t);
  for (auto* v : {&r.m_nYear, &r.m_nMonth, &r.m_nDay, &r.m_nWeekday, &r.m_nHour, &r.m_nMinute, &r.m_nReserved})
    onInt(*v);
  for (auto& d : r.m_bDays) onInt(d);
  for (auto* v : {&r.m_nSetYear, &r.m_nSetMonth, &r.m_nSetDay, &r.m_nSetHour, &r.m_nSetMinute, &r.m_nSetSecond})
    onInt(*v);
}

}  // namespace

void EncodeScheduleRecord(const CScheduleProg& record, uint8_t* out) {
  std::size_t pos = 0;
  ForEachField(
      record,
      [&](const int32_t& v) {
        PutLe32(out + pos, static_cast<uint32_t>(v));
        pos += 4;
      },
      [&](const ScheduleText& t) {
        // The whole field is copied, including bytes after the NUL, so decoding and encoding again
        // gives the same bytes.
        std::memcpy(out + pos, t.bytes.data(), kScheduleTextSize);
        pos += kScheduleTextSize;
      });
}

CScheduleProg DecodeScheduleRecord(const uint8_t* in) {
  CScheduleProg record;
  std::size_t pos = 0;
  ForEachField(
      record,
      [&](int32_t& v) {
        v = static_cast<int32_t>(GetLe32(in + pos));
        pos += 4;
      },
      [&](ScheduleText& t) {
        std::memcpy(t.bytes.data(), in + pos, kScheduleTextSize);
        pos += kScheduleTextSize;
      });
  return record;
}

}  // namespace platform
