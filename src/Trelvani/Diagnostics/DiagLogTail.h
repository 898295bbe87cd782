#pragma once
// Picks the last lines of given events out of a diagnostic log text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Trelvani::DiagLogTail {

inline constexpr int maxLines = 500;

// The text after the first TAB + "EVT=" up to the next TAB or the line's end.
std::optional<std::string_view> event(std::string_view line);
// Filters: "x*" a prefix, "x." a prefix with the dot, "x" the event or its
// dotted sub-events. No filters match everything; blank filters nothing.
bool matches(std::string_view event, const std::vector<std::string>& filters);
// The newest matching lines (at most `limit`, kept within 1 to maxLines), oldest first.
std::vector<std::string> lines(std::string_view text, const std::vector<std::string>& filters, int limit,
                               bool startsClean = true);

}  // namespace Trelvani::DiagLogTail
