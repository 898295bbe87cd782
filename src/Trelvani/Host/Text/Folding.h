#pragma once
// Loose comparison keys for names shown to people: case, diacritics and
// character width are ignored, with no locale tailoring.
#include <string>
#include <string_view>

namespace Trelvani::Text {

// The folded form of a UTF-8 text: compatibility-decomposed (full-width
// letters become their plain forms), non-spacing marks removed, case-folded.
std::string folded(std::string_view utf8);

}  // namespace Trelvani::Text
