/*
 * Puts a received file name into NFC or refuses it for the first rule it breaks, and separately
 * derives a numbered name for when the wanted one is taken. sanitizedName normalises first and
 * runs rejection on the result, so the checks see exactly the string that is handed back.
 * collisionName does no checking: it splits off the extension, carries on a counter already in the
 * name and cuts the stem to the byte limit. Nothing is kept between calls except constant tables.
 */
#include "Trelvani/Host/Transfer/IncomingFileNameSanitizer.h"

#include <algorithm>
#include <charconv>

#include "Trelvani/Text/Graphemes.h"
#include "Trelvani/Text/Unicode.h"

namespace Trelvani {

namespace {
// Read in both directions, by rawValue and by incomingFileNameRejection. A new enum value needs a
// row here, or its exception carries an empty message.
constexpr std::pair<IncomingFileNameRejection, std::string_view> kRaw[] = {
    {IncomingFileNameRejection::empty, "empty"},         {IncomingFileNameRejection::control, "control"},
    {IncomingFileNameRejection::bidi, "bidi"},           {IncomingFileNameRejection::invisible, "invisible"},
    {IncomingFileNameRejection::absolute, "absolute"},   {IncomingFileNameRejection::traversal, "traversal"},
    {IncomingFileNameRejection::separator, "separator"}, {IncomingFileNameRejection::colon, "colon"},
    {IncomingFileNameRejection::dotName, "dot_name"},    {IncomingFileNameRejection::leadingDot, "leading_dot"},
    {IncomingFileNameRejection::tooLong, "too_long"},    {IncomingFileNameRejection::backslash, "backslash"},
    {IncomingFileNameRejection::reserved, "reserved"},   {IncomingFileNameRejection::trailing, "trailing"},
};

// CON, PRN, AUX, NUL, COM1-9, LPT1-9 (also with an extension), compared
// without regard to case: Windows opens a device for these.
bool reservedOnWindows(std::string_view name) {
  // Cut at the first dot, not the last: "con.tar.gz" gives "con". Without a dot, find returns npos
  // and the whole name is the stem.
  const std::string stem = Text::lowercased(name.substr(0, name.find('.')));
  static const std::set<std::string> fixed = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  if (fixed.count(stem)) return true;
  // The length test comes first, so stem[3] exists and longer stems pass: "com1" matches, "com0"
  // and "com10" do not.
  if (stem.size() == 4 && (stem.rfind("com", 0) == 0 || stem.rfind("lpt", 0) == 0) && stem[3] >= '1' && stem[3] <= '9')
    return true;
  return false;
}

// Splits "report (3)" into "report" and 3. Gives nothing unless the text ends in a space and a
// bracketed number of at least 1.
std::optional<std::pair<std::string, std::int64_t>> splitCounter(std::string_view base) {
  if (base.empty() || base.back() != ')') return std::nullopt;
  const auto open = base.rfind(" (");
  if (open == std::string_view::npos) return std::nullopt;
  // The 3 stands for the space and the two brackets: in "a (12)" the size is 6 and open is 1,
  // which leaves 2 digits. The closing bracket is known to be last, so the subtraction cannot
  // wrap.
  const std::string_view digits = base.substr(open + 2, base.size() - open - 3);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t n = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Digits too large for 64 bits make from_chars fail; such a name then counts as having no
  // counter, as does "a (0)".
  if (error != std::errc() || end != digits.data() + digits.size() || n < 1) return std::nullopt;
  return std::make_pair(std::string(base.substr(0, open)), n);
}

// Drops whole user-perceived characters from the end until stem + suffix fits.
// The stem cut to whole characters so that stem and suffix fit; one walk
// over the stem, however long it is.
std::string fitted(std::string_view stem, const std::string& suffix) {
  constexpr std::size_t grenze = IncomingFileNameSanitizer::maxUTF8Bytes;
  if (stem.size() + suffix.size() > grenze) {
    // The guard keeps the unsigned subtraction from wrapping when the suffix alone fills the
    // limit.
    stem = Text::characterPrefixWithinBytes(stem, suffix.size() < grenze ? grenze - suffix.size() : 0);
  }
  return std::string(stem) + suffix;
}

}  // namespace

std::string_view rawValue(IncomingFileNameRejection r) {
  for (const auto& [c, raw] : kRaw)
    if (c == r) return raw;
  return "";
}

std::optional<IncomingFileNameRejection> incomingFileNameRejection(std::string_view raw) {
  for (const auto& [c, text] : kRaw)
    if (text == raw) return c;
  return std::nullopt;
}

const std::set<char32_t>& IncomingFileNameSanitizer::bidiControls() {
  static const std::set<char32_t> set = {0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
  return set;
}

const std::set<char32_t>& IncomingFileNameSanitizer::invisibleCharacters() {
  static const std::set<char32_t> set = {0x200B, 0x200C, 0x200D, 0x200E, 0x200F, 0x061C, 0x2060, 0xFEFF};
  return set;
}

// The order of the checks decides which reason is reported when a name breaks several rules.
// Nothing returned means the name is accepted.
std::optional<IncomingFileNameRejection> IncomingFileNameSanitizer::rejection(std::string_view name) {
  using R = IncomingFileNameRejection;
  if (name.empty()) return R::empty;
  for (char32_t c : Text::scalars(name)) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return R::control;
    if (bidiControls().count(c)) return R::bidi;
    if (invisibleCharacters().count(c)) return R::invisible;
  }
  if (name.front() == '/') return R::absolute;
  // A name with a slash is refused either way; the walk over its segments only picks the reason.
  // "a/../b" is traversal, "a/b" is separator.
  if (name.find('/') != std::string_view::npos) {
    std::size_t i = 0;
    while (true) {
      const std::size_t end = name.find('/', i);
      if (name.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i) == "..") return R::traversal;
      // Tested after the comparison, so the last segment is looked at too and "a/.." counts as
      // traversal.
      if (end == std::string_view::npos) break;
      i = end + 1;
    }
    return R::separator;
  }
  if (name.find(':') != std::string_view::npos) return R::colon;
  // Has to stand before the leading-dot check, which would otherwise claim both of these names.
  if (name == "." || name == "..") return R::dotName;
  if (name.front() == '.') return R::leadingDot;
  // Counts UTF-8 bytes, not characters.
  if (name.size() > maxUTF8Bytes) return R::tooLong;
  // What Windows would read differently: a backslash separates folders there,
  // device names open devices, and trailing dots and blanks are dropped.
  if (name.find('\\') != std::string_view::npos) return R::backslash;
  if (reservedOnWindows(name)) return R::reserved;
  if (name.back() == '.' || name.back() == ' ') return R::trailing;
  return std::nullopt;
}

std::string IncomingFileNameSanitizer::sanitizedName(std::string_view name) const {
  std::string nfc = Text::nfc(name);
  if (const auto r = rejection(nfc)) throw IncomingFileNameError(*r);
  return nfc;
}

// Attempts below 2 return the name as it is. For "a.txt" attempt 2 gives "a (2).txt"; for "a
// (5).txt" it gives "a (6).txt".
std::string IncomingFileNameSanitizer::collisionName(std::string_view name, std::int64_t attempt) {
  if (attempt < 2) return std::string(name);
  std::string base(name);
  std::string extension;
  const auto dot = name.rfind('.');
  // A dot at the very start or end does not begin an extension: ".profile" and "a." stay whole,
  // and the counter goes behind them.
  if (dot != std::string_view::npos && dot != 0 && name != ".." && dot + 1 < name.size()) {
    base = std::string(name.substr(0, dot));
    extension = std::string(name.substr(dot + 1));
  }
  std::string stem = base;
  std::int64_t start = 2;
  if (const auto split = splitCounter(base)) {
    stem = split->first;
    start = split->second < INT64_MAX - 1 ? split->second + 1 : split->second;
  }
  // The sum stops at INT64_MAX instead of overflowing. attempt is at least 2 here, so both
  // subtractions stay in range.
  const std::int64_t number = attempt - 2 > INT64_MAX - start ? INT64_MAX : start + attempt - 2;
  const std::string counter = " (" + std::to_string(number) + ")";
  const std::string suffix = counter + (extension.empty() ? "" : "." + extension);
  if (suffix.size() <= maxUTF8Bytes) return fitted(stem, suffix);
  // An extension too long to keep: the counter goes after the whole name, cut to fit.
  return fitted(name, counter);
}

}  // namespace Trelvani
