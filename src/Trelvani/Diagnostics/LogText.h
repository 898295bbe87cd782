#pragma once
// Values in log lines come from anywhere, the network included. They are
// made single-line and free of control characters so that no value can forge
// or hide a line: TAB and line feed become a blank; every other C0 or C1
// control character, DEL and the Unicode line and paragraph separators become
// "\xNN" or "\uNNNN".
#include <string>
#include <string_view>

namespace Trelvani::LogText {

std::string escapeValue(std::string_view value);

}  // namespace Trelvani::LogText
