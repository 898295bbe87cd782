#pragma once
// User-perceived characters (extended grapheme clusters) and canonical
// composition of UTF-8 text. Input that is not valid UTF-8 is treated
// byte-wise by the callers' own checks first; these functions expect UTF-8.
// Every function here walks the text once: its cost is linear in the part
// of the text it has to look at.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Trelvani::Text {

// Unicode canonical composition (NFC).
std::string nfc(std::string_view utf8);
// The number of user-perceived characters.
std::size_t characterCount(std::string_view utf8);
// The text cut into its user-perceived characters, in order; together they
// are the whole text.
std::vector<std::string_view> characters(std::string_view utf8);
// The first `count` user-perceived characters (all of them when fewer).
std::string_view characterPrefix(std::string_view utf8, std::size_t count);
// The longest run of whole user-perceived characters from the front whose
// bytes fit into `maxBytes`.
std::string_view characterPrefixWithinBytes(std::string_view utf8, std::size_t maxBytes);
// The longest run of whole user-perceived characters from the front that
// holds at most `maxScalars` Unicode scalars (UTF-8 lead bytes).
std::string_view characterPrefixWithinScalars(std::string_view utf8, std::size_t maxScalars);

}  // namespace Trelvani::Text
