// The --json documents of the command line: one document per command on
// standard output, built as an nlohmann::json value and printed at the end.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace arvesta {

using Json = nlohmann::ordered_json;

// A text as a JSON string value: valid UTF-8 stays, other bytes are taken
// as Latin-1 (names on old discs and in old sets are).
Json JsonText(std::string_view text);

// Prints the document on stdout with a newline.
void PrintJson(const Json& document);

}  // namespace arvesta
