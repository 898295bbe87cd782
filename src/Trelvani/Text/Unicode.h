#pragma once
// The few Unicode services the core needs: scalar iteration over UTF-8,
// default (locale-independent) lower-casing and the general categories
// letter, mark and number. Invalid UTF-8 reads as U+FFFD.
#include <string>
#include <string_view>
#include <vector>

namespace Trelvani::Text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The Unicode scalars of a UTF-8 text; each invalid sequence gives U+FFFD.
std::vector<char32_t> scalars(std::string_view utf8);
// Appends the UTF-8 form of one scalar (surrogates and values above
// U+10FFFF become U+FFFD).
void appendUtf8(std::string& out, char32_t scalar);
std::string utf8(const std::vector<char32_t>& scalars);

// The Unicode default lower-case mapping (full mapping, no locale tailoring).
std::string lowercased(std::string_view utf8);
// Default upper-case mapping (not locale-dependent).
std::string uppercased(std::string_view utf8);
// General category L*, M* or N*.
bool isLetterMarkOrNumber(char32_t scalar);
// General category Nd (any script's decimal digits).
bool isDecimalDigit(char32_t scalar);
// General category Zs (the space separators), or a tab.
bool isSpaceOrTab(char32_t scalar);
// Trims space separators and tabs at both ends (line breaks stay).
std::string trimmingSpaces(std::string_view utf8);
// The text without control, format, line and paragraph separator
// characters (general categories Cc, Cf, Zl, Zp): a name from the network
// as it may be shown to a person.
std::string withoutControlOrFormat(std::string_view utf8);

}  // namespace Trelvani::Text
