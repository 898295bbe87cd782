/*
 * Splits the text into lines and walks them from the end, taking those whose event passes the
 * filters until the cap is reached, then restores their order. Until a line is taken it is only a
 * view into the caller's text.
 */
#include "Trelvani/Diagnostics/DiagLogTail.h"

#include <algorithm>

#include "Trelvani/Text/Unicode.h"

namespace Trelvani::DiagLogTail {

namespace {

// TAB and the space separators (general category Zs); line breaks are not blanks.
bool isBlank(char32_t c) {
  return c == U'\t' || c == U' ' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Works on decoded scalars, so a blank of several bytes such as U+00A0 is removed whole.
std::string trimmed(std::string_view text) {
  std::vector<char32_t> s = Text::scalars(text);
  std::size_t begin = 0, end = s.size();
  while (begin < end && isBlank(s[begin])) ++begin;
  while (end > begin && isBlank(s[end - 1])) --end;
  return Text::utf8(std::vector<char32_t>(s.begin() + static_cast<std::ptrdiff_t>(begin),
                                          s.begin() + static_cast<std::ptrdiff_t>(end)));
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<std::string_view> event(std::string_view line) {
  constexpr std::string_view marker = "\tEVT=";
  const auto at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + marker.size());
  // Without a further TAB, find returns npos and substr takes the rest of the line.
  return rest.substr(0, rest.find('\t'));
}

bool matches(std::string_view event, const std::vector<std::string>& filters) {
  if (filters.empty()) return true;
  for (const std::string& raw : filters) {
    const std::string f = trimmed(raw);
    if (f.empty()) continue;
    bool hit;
    // "log*" also matches "logger"; "log." matches "log.open" but not "log"; plain "log" matches
    // both of these but not "logger". A lone "*" leaves an empty prefix and matches every event.
    if (f.back() == '*')
      hit = startsWith(event, std::string_view(f).substr(0, f.size() - 1));
    else if (f.back() == '.')
      hit = startsWith(event, f);
    else
      hit = event == f || startsWith(event, f + ".");
    if (hit) return true;
  }
  return false;
}

std::vector<std::string> lines(std::string_view text, const std::vector<std::string>& filters, int limit,
                               bool startsClean) {
  // A limit of 0 or less becomes 1, and 9999 becomes 500.
  const std::size_t cap = static_cast<std::size_t>(std::clamp(limit, 1, maxLines));
  std::vector<std::string_view> all;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const auto next = text.find('\n', pos);
    const std::string_view line = text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    if (!line.empty()) all.push_back(line);
    if (next == std::string_view::npos) break;
    pos = next + 1;
  }
  // A text cut from the middle of a log may begin within a line, so its first non-empty line is
  // dropped.
  if (!startsClean && !all.empty()) all.erase(all.begin());
  std::vector<std::string> taken;
  for (auto it = all.rbegin(); it != all.rend() && taken.size() < cap; ++it) {
    const auto code = event(*it);
    if (code && matches(*code, filters)) taken.emplace_back(*it);
  }
  std::reverse(taken.begin(), taken.end());
  return taken;
}

}  // namespace Trelvani::DiagLogTail
