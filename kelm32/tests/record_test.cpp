// The 2168-byte record: where each field lies, and that any bytes survive a
// read and a write unchanged (the bytes after a text's terminator too).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/byte_order.h"
#include "platform/schedule_record.h"

namespace {

using platform::CScheduleProg;

// Pairs a member pointer with its expected offset, so one loop can test every listed field and
// name the one that fails.
struct IntField {
  const char* name;
  int32_t CScheduleProg::*member;
  std::size_t offset;
};

// The gap between 2116 and 2144 belongs to the seven four-byte day flags, which the test checks in
// a loop of their own.
const IntField kIntFields[] = {
    {"m_nType", &CScheduleProg::m_nType, 0},          {"m_nState", &CScheduleProg::m_nState, 4},
    {"m_nYear", &CScheduleProg::m_nYear, 2088},       {"m_nMonth", &CScheduleProg::m_nMonth, 2092},
    {"m_nDay", &CScheduleProg::m_nDay, 2096},         {"m_nWeekday", &CScheduleProg::m_nWeekday, 2100},
    {"m_nHour", &CScheduleProg::m_nHour, 2104},       {"m_nMinute", &CScheduleProg::m_nMinute, 2108},
    {"m_nReserved", &CScheduleProg::m_nReserved, 2112}, {"m_nSetYear", &CScheduleProg::m_nSetYear, 2144},
    {"m_nSetMonth", &CScheduleProg::m_nSetMonth, 2148}, {"m_nSetDay", &CScheduleProg::m_nSetDay, 2152},
    {"m_nSetHour", &CScheduleProg::m_nSetHour, 2156}, {"m_nSetMinute", &CScheduleProg::m_nSetMinute, 2160},
    {"m_nSetSecond", &CScheduleProg::m_nSetSecond, 2164},
};

struct TextField {
  const char* name;
  platform::ScheduleText CScheduleProg::*member;
  std::size_t offset;
};

// Each text takes 260 bytes: 8 + 260 = 268, and the last one ends at 1828 + 260 = 2088, where
// m_nYear begins.
const TextField kTextFields[] = {
    {"m_szName", &CScheduleProg::m_szName, 8},           {"m_szProgram", &CScheduleProg::m_szProgram, 268},
    {"m_szJobFile", &CScheduleProg::m_szJobFile, 528},   {"m_szJobTitle", &CScheduleProg::m_szJobTitle, 788},
    {"m_szLastStarted", &CScheduleProg::m_szLastStarted, 1048},
    {"m_szLastEnded", &CScheduleProg::m_szLastEnded, 1308},
    {"m_szLastResult", &CScheduleProg::m_szLastResult, 1568}, {"m_szLogFile", &CScheduleProg::m_szLogFile, 1828},
};

TEST(ScheduleRecordTest, EveryIntegerFieldLiesAtItsOffsetLittleEndian) {
  for (const auto& f : kIntFields) {
    CScheduleProg r;
    // As bytes this is 88 A9 CB ED, all different and with the sign bit set, so a swapped byte
    // order or a lost sign shows up.
    r.*f.member = -0x12345678;
    std::vector<uint8_t> bytes(platform::kScheduleRecordSize);
    platform::EncodeScheduleRecord(r, bytes.data());
    EXPECT_EQ(static_cast<int32_t>(platform::GetLe32(bytes.data() + f.offset)), -0x12345678) << f.name;
    EXPECT_EQ(platform::DecodeScheduleRecord(bytes.data()).*f.member, -0x12345678) << f.name;
  }
  for (int d = 0; d < 7; ++d) {
    CScheduleProg r;
    r.m_bDays[d] = 1;
    std::vector<uint8_t> bytes(platform::kScheduleRecordSize);
    platform::EncodeScheduleRecord(r, bytes.data());
    // The flags are stored as 32-bit integers, so Saturday, day 6, lies at 2116 + 24 = 2140.
    EXPECT_EQ(platform::GetLe32(bytes.data() + 2116 + 4 * d), 1u) << "day " << d;
  }
}

TEST(ScheduleRecordTest, EveryTextFieldLiesAtItsOffsetWithTerminator) {
  for (const auto& f : kTextFields) {
    CScheduleProg r;
    (r.*f.member).Set("C:/x");
    std::vector<uint8_t> bytes(platform::kScheduleRecordSize);
    platform::EncodeScheduleRecord(r, bytes.data());
    // The explicit length 5 makes the comparison include the terminator; without it the expected
    // string would stop at four characters.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data() + f.offset), 5), std::string("C:/x\0", 5))
        << f.name;
  }
}

TEST(ScheduleRecordTest, AnyBytesComeBackUnchanged) {
  // A fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<uint8_t> bytes(platform::kScheduleRecordSize);
  for (int round = 0; round < 20; ++round) {
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> back(bytes.size());
    // Random bytes include texts with leftovers after a terminator and integers outside their
    // normal range; decoding must keep them all for the encoder to give them back.
    platform::EncodeScheduleRecord(platform::DecodeScheduleRecord(bytes.data()), back.data());
    ASSERT_EQ(back, bytes);
  }
}

TEST(ScheduleRecordTest, TextsAreCutToTheFieldAndKeepTheBytesAfterTheTerminator) {
  platform::ScheduleText t;
  t.bytes.fill('x');
  EXPECT_EQ(t.Get().size(), 260u);  // no terminator: the whole field
  EXPECT_TRUE(t.Set("abc"));
  EXPECT_EQ(t.Get(), "abc");
  // Set wrote three letters and a terminator into bytes 0 to 3, so byte 4 must still hold the old
  // fill.
  EXPECT_EQ(t.bytes[4], 'x');
  // False reports the cut: of 300 characters 259 are kept, leaving the last of the 260 bytes for
  // the terminator.
  EXPECT_FALSE(t.Set(std::string(300, 'y')));
  EXPECT_EQ(t.Get(), std::string(259, 'y'));
}

}  // namespace
