/*
 * Checks the platform's text conversions byte by byte: input bytes to UTF-8 system text, system
 * text to and from the OEM code page, and system text to and from big-endian UCS-2. Characters
 * outside ASCII are written as hex escapes, so the expectations don't depend on how this source
 * file is encoded. The tests share no state and can run in any order.
 */
#include "platform/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Charset, SystemTextKeepsUtf8AndReadsOtherBytesAsWindows1252) {
  EXPECT_EQ(platform::ToSystemText("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(platform::ToSystemText("caf\xE9"), "caf\xC3\xA9");            // é in Windows-1252
  EXPECT_EQ(platform::ToSystemText("\x80uro"), "\xE2\x82\xACuro");         // the euro sign
  EXPECT_EQ(platform::ToSystemText("a\x81z"), "a\xC2\x81z");               // undefined: C1 control
  // These bytes would be D800h in three-byte form. Each is read as Windows-1252 instead: EDh gives
  // U+00ED, A0h gives U+00A0 and 80h gives U+20AC.
  EXPECT_EQ(platform::ToSystemText("\xED\xA0\x80"), "\xC3\xAD\xC2\xA0\xE2\x82\xAC");  // a surrogate is not UTF-8
}

struct OemCase {
  std::string system;
  std::string oem;
};

class OemConversion : public ::testing::TestWithParam<OemCase> {};

TEST_P(OemConversion, Converts) { EXPECT_EQ(platform::SystemToOem(GetParam().system), GetParam().oem); }

INSTANTIATE_TEST_SUITE_P(Cp437, OemConversion,
                         ::testing::Values(OemCase{"README.TXT", "README.TXT"},
                                           OemCase{"\xC3\xA9t\xC3\xA9", "\x82t\x82"},  // é is 82h
                                           OemCase{"\xE2\x82\xAC", "_"},              // no euro in 437
                                           OemCase{"\xF0\x9F\x98\x80x", "_x"},        // emoji
                                           OemCase{"caf\xE9", "caf\x82"}));            // 1252 input

TEST(Charset, OemRoundTrip) {
  EXPECT_EQ(platform::OemToSystem("\x82t\x82"), "\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(platform::OemToSystem("ABC"), "ABC");
}

TEST(Charset, Ucs2BigEndian) {
  // The s suffix matters: these literals hold zero bytes, and a plain C string would end at the
  // first one.
  EXPECT_EQ(platform::SystemToUcs2Be("Ab"), "\0A\0b"s);
  EXPECT_EQ(platform::SystemToUcs2Be("\xC3\xA9"), "\0\xE9"s);
  EXPECT_EQ(platform::SystemToUcs2Be("\xE6\x97\xA5"), "\x65\xE5"s);        // 日
  // One underscore stands for the whole character, not one for each half of its surrogate pair.
  EXPECT_EQ(platform::SystemToUcs2Be("\xF0\x9F\x98\x80!"), "\0_\0!"s);    // beyond the BMP
  EXPECT_EQ(platform::Ucs2BeToSystem("\0A\x65\xE5"s), "A\xE6\x97\xA5");
  // D83Dh and DE00h combine to 10000h + (3Dh << 10) + 200h = 1F600h.
  EXPECT_EQ(platform::Ucs2BeToSystem("\xD8\x3D\xDE\x00"s), "\xF0\x9F\x98\x80");  // a surrogate pair
  // Only the lone half is replaced; the unit after it is still read as A.
  EXPECT_EQ(platform::Ucs2BeToSystem("\xD8\x3D\0A"s), "_A");                    // unpaired
  EXPECT_EQ(platform::Ucs2BeToSystem("\0A\0"s), "A");                           // odd trailing byte
}

}  // namespace
