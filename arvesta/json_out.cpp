/*
 * Turns text of uncertain encoding into valid JSON strings and prints a finished document,
 * indented by two spaces and flushed.
 */
#include "json_out.h"

#include "cli_support.h"

#include <cstdio>

namespace arvesta {
Json JsonText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = Utf8Length(text, i)) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      // Every Latin-1 byte from 0x80 up fits in two UTF-8 bytes: 0xE9 becomes 0xC3 0xA9.
      const auto c = static_cast<unsigned char>(text[i++]);
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return Json(std::move(out));
}

void PrintJson(const Json& document) {
  const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace arvesta
