/*
 * Turns loosely typed input into a checked setting value or a problem with a message, and finds
 * settings and Macs by free text. coerce picks the branch for the setting's kind, which trims and
 * checks the input; path text goes on to coercePath. McpMacResolver::resolve works apart from
 * that, trying exact matches before partial ones. Nothing here stores a setting or remembers
 * earlier calls.
 */
#include "Trelvani/Host/Domain/McpSettingValueRule.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <set>

#include "Trelvani/Domain/Device.h"
#include "Trelvani/Text/Graphemes.h"
#include "Trelvani/Text/Unicode.h"

namespace Trelvani {
namespace {

// Line breaks are kept out of this set so that trim can leave them in place; a number followed by
// a newline is therefore refused.
bool isBlank(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\v' || c == U'\f' || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}
bool isBreak(char32_t c) { return c == U'\n' || c == U'\r' || c == 0x85 || c == 0x2028 || c == 0x2029; }

// Works on code points, not bytes, so a blank of several bytes such as U+00A0 goes as a whole.
// Text made up of blanks gives an empty string.
std::string trim(std::string_view text, bool lineBreaksToo) {
  auto s = Text::scalars(text);
  auto drop = [&](char32_t c) { return isBlank(c) || (lineBreaksToo && isBreak(c)); };
  size_t a = 0, b = s.size();
  while (a < b && drop(s[a])) ++a;
  while (b > a && drop(s[b - 1])) --b;
  return Text::utf8(std::vector<char32_t>(s.begin() + static_cast<std::ptrdiff_t>(a),
                                          s.begin() + static_cast<std::ptrdiff_t>(b)));
}

// A comma serves as the decimal sign: "2,5" gives 2.5, while "1.000,5" becomes "1.000.5" and is
// refused.
std::optional<double> parseNumber(std::string text) {
  for (char& c : text)
    if (c == ',') c = '.';
  const char* first = text.data();
  if (!text.empty() && text[0] == '+') ++first;
  double value = 0;
  auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  // All of the text has to be used up, so "12px" is no number.
  if (error != std::errc() || end != text.data() + text.size() || first == text.data() + text.size())
    return std::nullopt;
  return value;
}

McpSettingProblem problem(auto p) { return McpSettingProblem{p}; }

// "/a/./b//c" -> {a, b, c}; false when a ".." appears.
bool components(std::string_view path, std::vector<std::string>& out) {
  // The bound includes the end, so the empty part after a closing slash is visited and dropped; i
  // then passes the size and the loop ends.
  size_t i = 0;
  while (i <= path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (part == "..") return false;
    if (!part.empty() && part != ".") out.emplace_back(part);
    i = end + 1;
  }
  return true;
}

// Judges the text alone and returns it as given, neither normalised nor with ~ expanded. A ".." is
// refused even where it would stay inside home.
std::variant<McpSettingValue, McpSettingProblem> coercePath(const std::string& text, const std::string& home) {
  if (text == "~") return McpSettingValue{text};
  const bool fromHome = text.rfind("~/", 0) == 0;
  if (!fromHome && text.rfind('/', 0) != 0) return problem(McpSettingProblem::NotAbsolute{});
  std::vector<std::string> parts;
  if (!components(fromHome ? std::string_view(text).substr(2) : std::string_view(text), parts))
    return problem(McpSettingProblem::OutsideHome{});
  if (fromHome) return McpSettingValue{text};
  std::vector<std::string> homeParts;
  // Whole components are compared, so with home "/home/ann" the path "/home/ann/x" passes and
  // "/home/anna/x" does not. An empty, relative or root home admits no absolute path, and the size
  // test keeps std::equal from reading past parts.
  if (home.empty() || home[0] != '/' || !components(home, homeParts) || homeParts.empty() ||
      parts.size() < homeParts.size() || !std::equal(homeParts.begin(), homeParts.end(), parts.begin()))
    return problem(McpSettingProblem::OutsideHome{});
  return McpSettingValue{text};
}

}  // namespace

// Indexed by the variant's position, so this list must keep the order of the alternatives in
// value.
std::string McpSettingKind::typeName() const {
  static const char* names[] = {"number", "enum", "string", "boolean", "color", "path", "list"};
  return names[value.index()];
}

std::string McpSettingValueRule::numberText(double value) {
  // Whole numbers print without a fraction, 5.0 as "5" and 2.5 as "2.5". The bound stays below the
  // largest int64, about 9.22e18, since casting a larger double is undefined.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.2e18)
    return std::to_string(static_cast<std::int64_t>(value));
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) return "?";
  return std::string(buffer, end);
}

std::string McpSettingProblem::message() const {
  // std::visit needs an overload for each alternative, so a new kind of problem needs its message
  // here before this compiles.
  struct Visitor {
    std::string operator()(const WrongType& p) const { return "Wrong type, expected " + p.expected + "."; }
    std::string operator()(const OutOfRange& p) const {
      return "Out of range, allowed " + McpSettingValueRule::numberText(p.min) + "\u2026" +
             McpSettingValueRule::numberText(p.max) + ".";
    }
    std::string operator()(const NotAllowed& p) const {
      std::string list;
      for (const auto& o : p.options) list += (list.empty() ? "" : ", ") + o;
      return "Not allowed, use one of: " + list + ".";
    }
    std::string operator()(const TooLong& p) const {
      return "Too long, at most " + std::to_string(p.limit) + " characters.";
    }
    std::string operator()(const BadColor&) const { return "Expected a color as #RRGGBB."; }
    std::string operator()(const NotAbsolute&) const { return "Expected an absolute folder path (/\u2026 or ~/\u2026)."; }
    std::string operator()(const OutsideHome&) const { return "Expected a folder inside your home folder (~/\u2026)."; }
  };
  return std::visit(Visitor{}, value);
}

std::variant<McpSettingValue, McpSettingProblem> McpSettingValueRule::coerce(const McpSettingInput& input,
                                                                            const McpSettingKind& kind) {
  // Null when the input is not text; each kind below then decides whether another input type will
  // do.
  const std::string* text = std::get_if<std::string>(&input);
  struct Visitor {
    const McpSettingInput& input;
    const std::string* text;

    std::variant<McpSettingValue, McpSettingProblem> operator()(const McpSettingKind::Number& k) const {
      std::optional<double> x;
      if (const double* d = std::get_if<double>(&input)) x = *d;
      if (text) x = parseNumber(trim(*text, false));
      if (!x) return problem(McpSettingProblem::WrongType{"number"});
      // The finite test is needed because NaN fails both comparisons and would pass, and
      // parseNumber can return it for the text "nan".
      if (!std::isfinite(*x) || *x < k.min || *x > k.max) return problem(McpSettingProblem::OutOfRange{k.min, k.max});
      return McpSettingValue{*x};
    }
    std::variant<McpSettingValue, McpSettingProblem> operator()(const McpSettingKind::Choice& k) const {
      if (text) {
        // Case is ignored in the comparison, but the option's own spelling is returned.
        const std::string wanted = Text::lowercased(trim(*text, false));
        for (const auto& option : k.options)
          if (Text::lowercased(option) == wanted) return McpSettingValue{option};
      }
      return problem(McpSettingProblem::NotAllowed{k.options});
    }
    std::variant<McpSettingValue, McpSettingProblem> operator()(const McpSettingKind::Text& k) const {
      if (!text) return problem(McpSettingProblem::WrongType{"string"});
      std::string t = trim(*text, true);
      // The limit applies after trimming. A negative one is caught first, as the cast would turn
      // it into a huge number.
      if (k.maxLength < 0 || Text::characterCount(t) > static_cast<std::size_t>(k.maxLength))
        return problem(McpSettingProblem::TooLong{k.maxLength});
      return McpSettingValue{t};
    }
    std::variant<McpSettingValue, McpSettingProblem> operator()(const McpSettingKind::Bool&) const {
      static const std::set<std::string> yes = {"true", "on", "yes", "1", "an", "ja", "ein"};
      static const std::set<std::string> no = {"false", "off", "no", "0", "aus", "nein"};
      if (const bool* b = std::get_if<bool>(&input)) return McpSettingValue{*b};
      if (const double* d = std::get_if<double>(&input)) {
        if (*d == 0.0) return McpSettingValue{false};
        if (*d == 1.0) return McpSettingValue{true};
      }
      if (text) {
        const std::string word = Text::lowercased(trim(*text, false));
        if (yes.count(word)) return McpSettingValue{true};
        if (no.count(word)) return McpSettingValue{false};
      }
      return problem(McpSettingProblem::WrongType{"boolean"});
    }
    std::variant<McpSettingValue, McpSettingProblem> operator()(const McpSettingKind::Color&) const {
      if (!text) return problem(McpSettingProblem::BadColor{});
      std::string t = Text::uppercased(trim(*text, false));
      if (!t.empty() && t[0] == '#') t.erase(0, 1);
      // "#ff8800" and "ff8800" both become "#FF8800"; the three-digit form "#f80" is refused.
      if (t.size() != 6) return problem(McpSettingProblem::BadColor{});
      for (char c : t)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return problem(McpSettingProblem::BadColor{});
      return McpSettingValue{"#" + t};
    }
    std::variant<McpSettingValue, McpSettingProblem> operator()(const McpSettingKind::Path& k) const {
      if (!text) return problem(McpSettingProblem::NotAbsolute{});
      return coercePath(trim(*text, true), k.home);
    }
    std::variant<McpSettingValue, McpSettingProblem> operator()(const McpSettingKind::List&) const {
      std::vector<std::string> out;
      // "a, ,b" gives {a, b}, and an empty text gives an empty list, which is valid. An item
      // containing a comma can come only through the list input, which is not split.
      if (text) {
        size_t i = 0;
        while (i <= text->size()) {
          size_t end = text->find(',', i);
          if (end == std::string::npos) end = text->size();
          std::string part = trim(std::string_view(*text).substr(i, end - i), false);
          if (!part.empty()) out.push_back(std::move(part));
          i = end + 1;
        }
        return McpSettingValue{out};
      }
      if (const auto* list = std::get_if<std::vector<std::string>>(&input)) {
        for (const auto& e : *list) {
          std::string part = trim(e, false);
          if (!part.empty()) out.push_back(std::move(part));
        }
        return McpSettingValue{out};
      }
      return problem(McpSettingProblem::WrongType{"list of strings"});
    }
  };
  return std::visit(Visitor{input, text}, kind.value);
}

bool McpSettingValueRule::matches(std::string_view query, const std::vector<std::string>& fields) {
  const std::string q = Text::lowercased(query);
  std::vector<std::string> words;
  std::string current;
  // Splitting by bytes cannot cut a UTF-8 character, as the bytes of a longer one are all above
  // 0x7F.
  for (char c : q) {
    if (c == ' ' || c == ',') {
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  if (words.empty()) return true;
  std::string joined;
  // The space between fields keeps a word from matching across two of them, as words contain no
  // space. All words must occur, in any order and field: "size dock" finds {"dock", "icon size"}.
  for (const auto& f : fields) joined += (joined.empty() ? "" : " ") + f;
  joined = Text::lowercased(joined);
  for (const auto& w : words)
    if (joined.find(w) == std::string::npos) return false;
  return true;
}

// These are compared with a normalised name, so a new word must be written as
// Device::normalizedName would return it.
const std::vector<std::string>& McpMacResolver::hostWords() {
  static const std::vector<std::string> words = {"host", "this", "thismac", "here", "self", "dieser", "diesermac"};
  return words;
}

// Goes from strict to loose: host word, full id, full name, start of an id, part of a name. The
// first step with a hit ends the search, even with an ambiguous result, so for two Macs named
// "Studio" that text is reported as ambiguous and no looser step is tried.
McpMacResolution McpMacResolver::resolve(std::string_view text, const std::vector<McpMacCandidate>& among) {
  std::vector<std::string> known;
  for (const auto& c : among) known.push_back(c.label());
  // Hits are counted by id, so a Mac listed twice is still one find.
  auto unique = [](std::vector<const McpMacCandidate*> hits) -> std::optional<McpMacResolution> {
    std::vector<const McpMacCandidate*> distinct;
    std::set<std::string> seen;
    for (const auto* h : hits)
      if (seen.insert(h->id).second) distinct.push_back(h);
    if (distinct.empty()) return std::nullopt;
    if (distinct.size() == 1) return McpMacResolution{McpMacResolution::Found{*distinct.front()}};
    std::vector<std::string> labels;
    for (const auto* d : distinct) labels.push_back(d->label());
    return McpMacResolution{McpMacResolution::Ambiguous{labels}};
  };
  auto where = [&](auto predicate) {
    std::vector<const McpMacCandidate*> hits;
    for (const auto& c : among)
      if (predicate(c)) hits.push_back(&c);
    return unique(hits);
  };
  const McpMacResolution miss{McpMacResolution::NotFound{known}};

  const std::string trimmed = trim(text, true);
  if (trimmed.empty()) return miss;
  const std::string key = Device::normalizedName(trimmed);
  const auto& host = hostWords();
  // If no candidate is marked as host, the word goes on as an ordinary name.
  if (std::find(host.begin(), host.end(), key) != host.end())
    if (auto r = where([](const McpMacCandidate& c) { return c.isHost; })) return *r;
  const std::string lowerText = Text::lowercased(trimmed);
  if (auto r = where([&](const McpMacCandidate& c) { return Text::lowercased(c.id) == lowerText; })) return *r;
  auto anyName = [&](const McpMacCandidate& c, auto test) {
    for (const auto& n : c.names)
      if (test(Device::normalizedName(n))) return true;
    return false;
  };
  if (auto r = where([&](const McpMacCandidate& c) { return anyName(c, [&](const std::string& n) { return n == key; }); }))
    return *r;
  if (Text::characterCount(trimmed) >= 4)
    if (auto r = where([&](const McpMacCandidate& c) { return Text::lowercased(c.id).rfind(lowerText, 0) == 0; }))
      return *r;
  // A one- or two-character key would fit too many names, and an empty one would be found in every
  // name.
  if (Text::characterCount(key) < 3) return miss;
  if (auto r = where([&](const McpMacCandidate& c) {
        return anyName(c, [&](const std::string& n) { return n.find(key) != std::string::npos; });
      }))
    return *r;
  return miss;
}

}  // namespace Trelvani
