// Character-set conversions for names written to and read from discs.
//
// System texts are UTF-8. A text that is not valid UTF-8 (for instance one
// written by the Windows version of the suite) is read as Windows-1252. The
// conversions go through the C library's iconv; a character the target set
// cannot hold becomes '_' so that a name always converts to something of
// predictable length.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The OEM code page used for primary (ISO 9660) names unless a caller names
// another one.
inline constexpr const char* kDefaultOemCodePage = "CP437";

// Returns the text as valid UTF-8: unchanged when it already is, else each
// byte decoded as Windows-1252 (the five bytes that set leaves undefined map
// to the C1 control of the same value, as Windows does).
std::string ToSystemText(std::string_view text);

// System text to the single-byte OEM code page; characters it has no byte
// for become '_'.
std::string SystemToOem(std::string_view text, const char* codePage = kDefaultOemCodePage);

// OEM code page bytes to system text (bytes the code page leaves undefined
// become '_').
std::string OemToSystem(std::string_view bytes, const char* codePage = kDefaultOemCodePage);

// System text to UCS-2 big-endian, two bytes per character; characters
// outside the Basic Multilingual Plane become '_'.
std::string SystemToUcs2Be(std::string_view text);

// UCS-2 (or UTF-16) big-endian bytes to system text. A trailing odd byte is
// ignored; unpaired surrogates become '_'.
std::string Ucs2BeToSystem(std::string_view bytes);

}  // namespace platform
