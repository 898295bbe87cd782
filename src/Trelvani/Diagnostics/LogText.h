#pragma once
// Values in log lines come from anywhere, the network included. They are
// made single-line and free of control characters so that no value can forge
// or hide a line: TAB and line feed become a blank; every other C0 or C1
// control character, DEL and the Unicode line and paragraph separators become
// "\xNN" or "\uNNNN".
//
// Every value is also cut to a bound before it is written, whatever a caller
// passes, so that one line cannot outgrow the log file or the mirror: past
// maxValueBytes bytes (cut on a character boundary) the value ends in
// "…[gekürzt,n=<bytes of the whole value>]" (no blank, so the mirror needs no quotes for it).
#include <cstddef>
#include <string>
#include <string_view>

namespace Trelvani::LogText {

inline constexpr std::size_t maxValueBytes = 1024;

std::string escapeValue(std::string_view value);
// The value as it is given, or its first maxValueBytes bytes at most with the
// cut mark.
std::string boundValue(std::string_view value);

}  // namespace Trelvani::LogText
