#include "platform/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <utility>

namespace platform {
namespace {

// One open conversion per (from, to) pair and thread; iconv_open is costly
// and names are converted by the hundred thousand when a tree is written.
class CConverterCache {
 public:
  ~CConverterCache() {
    for (auto& [key, cd] : m_open) {
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  }
  iconv_t Get(const char* from, const char* to) {
    auto key = std::make_pair(std::string(from), std::string(to));
    auto it = m_open.find(key);
    if (it == m_open.end()) it = m_open.emplace(std::move(key), iconv_open(to, from)).first;
    iconv(it->second, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return it->second;
  }

 private:
  std::map<std::pair<std::string, std::string>, iconv_t> m_open;
};

thread_local CConverterCache t_converters;

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t Utf8SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC2) return 2;
  return 1;
}

// Converts `in` from one set to another. A character that cannot be
// converted is skipped (its length in the source set given by `skip`) and
// `replacement` (already in the target set) is written instead. Returns
// false only when the conversion itself is not available.
template <typename Skip>
bool Convert(const char* from, const char* to, std::string_view in, std::string_view replacement,
             Skip skip, std::string& out) {
  out.clear();
  iconv_t cd = t_converters.Get(from, to);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char buffer[1024];
  while (srcLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, dst - buffer);
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ: an unconvertible character; EINVAL: a cut-off one at the end.
    const std::size_t n = errno == EINVAL ? srcLeft : std::min(srcLeft, skip(src, srcLeft));
    src += n;
    srcLeft -= n;
    out.append(replacement);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return true;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) { ++i; continue; }
    const std::size_t n = Utf8SequenceLength(c);
    if (n == 1 || i + n > text.size()) return false;
    const auto c1 = static_cast<unsigned char>(text[i + 1]);
    // Overlong forms, surrogates and values above U+10FFFF are invalid.
    if (c == 0xE0 && c1 < 0xA0) return false;
    if (c == 0xED && c1 > 0x9F) return false;
    if (c == 0xF0 && c1 < 0x90) return false;
    if (c == 0xF4 && c1 > 0x8F) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

auto SkipUtf8 = [](const char* p, std::size_t) { return Utf8SequenceLength(static_cast<unsigned char>(*p)); };
auto SkipOne = [](const char*, std::size_t) -> std::size_t { return 1; };
auto SkipTwo = [](const char*, std::size_t) -> std::size_t { return 2; };

}  // namespace

std::string ToSystemText(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() * 2);
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
      continue;
    }
    std::string one;
    if (Convert("WINDOWS-1252", "UTF-8", std::string_view(&c, 1), "", SkipOne, one) && !one.empty()) {
      out += one;
    } else {
      AppendUtf8(b, out);  // 81h, 8Dh, 8Fh, 90h, 9Dh
    }
  }
  return out;
}

std::string SystemToOem(std::string_view text, const char* codePage) {
  const std::string utf8 = ToSystemText(text);
  std::string out;
  if (!Convert("UTF-8", codePage, utf8, "_", SkipUtf8, out)) {
    out.clear();
    for (char c : utf8) out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '_');
  }
  return out;
}

std::string OemToSystem(std::string_view bytes, const char* codePage) {
  std::string out;
  if (!Convert(codePage, "UTF-8", bytes, "_", SkipOne, out)) out = ToSystemText(bytes);
  return out;
}

std::string SystemToUcs2Be(std::string_view text) {
  const std::string utf8 = ToSystemText(text);
  std::string out;
  if (!Convert("UTF-8", "UCS-2BE", utf8, std::string_view("\0_", 2), SkipUtf8, out)) {
    out.clear();
    for (char c : utf8) {
      out.push_back('\0');
      out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '_');
    }
  }
  return out;
}

std::string Ucs2BeToSystem(std::string_view bytes) {
  std::string out;
  const std::string_view even = bytes.substr(0, bytes.size() & ~std::size_t{1});
  if (!Convert("UTF-16BE", "UTF-8", even, "_", SkipTwo, out)) out.clear();
  return out;
}

}  // namespace platform
