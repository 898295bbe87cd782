#pragma once
// User-perceived characters (extended grapheme clusters) and canonical
// composition of UTF-8 text. Input that is not valid UTF-8 is treated
// byte-wise by the callers' own checks first; these functions expect UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace Trelvani::Text {

// Unicode canonical composition (NFC).
std::string nfc(std::string_view utf8);
// The number of user-perceived characters.
std::size_t characterCount(std::string_view utf8);
// The first `count` user-perceived characters (all of them when fewer).
std::string_view characterPrefix(std::string_view utf8, std::size_t count);
// The longest run of whole user-perceived characters from the front whose
// bytes fit into `maxBytes`.
std::string_view characterPrefixWithinBytes(std::string_view utf8, std::size_t maxBytes);

}  // namespace Trelvani::Text
