#pragma once
// The few Unicode services of the name rules: user-perceived characters
// (extended grapheme clusters) and case mapping, on UTF-8 text.
#include <string>
#include <string_view>
#include <vector>

namespace TrelvaniWindowsRegeln::Unicode {

// The text cut into its user-perceived characters, in order.
std::vector<std::string_view> zeichen(std::string_view text);
std::string gross(std::string_view text);
std::string klein(std::string_view text);

}  // namespace TrelvaniWindowsRegeln::Unicode
