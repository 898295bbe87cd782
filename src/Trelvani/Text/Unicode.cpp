/*
 * Decodes UTF-8 into scalars, classifies or maps them, and encodes the result again. scalars and
 * appendUtf8 are the two ends of that path, and both put kReplacementCharacter in place of what is
 * not a valid scalar, so malformed input does not stop the work. Case mapping takes a detour
 * through UTF-16, the form ICU's string functions expect, unless the text is plain ASCII.
 */
#include "Trelvani/Text/Unicode.h"

// ICU on both builds: case mapping and character classes must give the same
// result on Windows and Linux, or device ids and name rules would differ.
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <climits>

namespace Trelvani::Text {

std::vector<char32_t> scalars(std::string_view text) {
  std::vector<char32_t> out;
  // Each scalar uses up at least one byte, so this is enough.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length; 0 stands for a stray continuation byte or a byte
    // from 0xF8 up.
    const int len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0) {
      out.push_back(kReplacementCharacter);
      ++i;
      continue;
    }
    // The shift leaves the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3 and
    // 4. E2 82 AC starts with 2 and grows to 0x82, then 0x20AC.
    char32_t cp = len == 1 ? b : (b & (0x7F >> len));
    int k = 1;
    for (; k < len && i + k < text.size(); ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (k < len) {  // truncated sequence: one replacement for the bytes read
      out.push_back(kReplacementCharacter);
      // The byte that broke the sequence is not skipped: E2 82 41 gives one replacement and then
      // "A".
      i += k;
      continue;
    }
    // The smallest value that needs each length, indexed by length. It catches overlong forms such
    // as C0 80, which decodes to 0 although two bytes must hold at least 0x80.
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < smallest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementCharacter;
    out.push_back(cp);
    i += len;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t c) {
  // Surrogates and values past the Unicode range have no UTF-8 form, so what is appended stays
  // valid.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string utf8(const std::vector<char32_t>& s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) appendUtf8(out, c);
  return out;
}

namespace {

// UTF-16 code units of a scalar sequence, and back.
std::u16string utf16(const std::vector<char32_t>& s) {
  std::u16string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    if (c >= 0x10000) {
      // The 20 bits left are split ten and ten: U+1F600 leaves 0xF600, which gives D83D DE00.
      // Input must hold valid scalars, as scalars returns them.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string utf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // Only a high surrogate followed by a low one is joined; a lone one goes on to appendUtf8 and
    // is replaced there.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    appendUtf8(out, c);
  }
  return out;
}

bool isAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace


namespace {
using CaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::string mapCase(std::string_view text, CaseMapping mapping, bool upper) {
  // ASCII maps letter by letter at the same length, without conversion or ICU.
  if (isAscii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  const std::u16string source = utf16(scalars(text));
  // Keeps the lengths well inside the int32_t that ICU takes; so long a text is returned unmapped.
  if (source.size() > INT_MAX / 4) return std::string(text);
  // Full lower-casing can lengthen a text (U+0130 becomes two units); retry
  // once with the size ICU asks for.
  std::u16string result(source.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Reset for each attempt, because ICU calls do nothing when handed a failing status.
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = mapping(reinterpret_cast<UChar*>(result.data()), static_cast<int32_t>(result.size()),
                                   reinterpret_cast<const UChar*>(source.data()), static_cast<int32_t>(source.size()),
                                   "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow n is the full length needed, so the second attempt fits. The missing room for
      // a terminator is just a warning to ICU, not a failure.
      result.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) break;
    result.resize(static_cast<std::size_t>(n));
    return utf8(std::u16string_view(result));
  }
  // Without a mapping the text keeps its case, though malformed bytes have been replaced by the
  // decoding.
  return utf8(std::u16string_view(source));
}
}  // namespace

std::string lowercased(std::string_view text) { return mapCase(text, u_strToLower, false); }
// Full mapping can change the length: U+00DF becomes "SS".
std::string uppercased(std::string_view text) { return mapCase(text, u_strToUpper, true); }

bool isLetterMarkOrNumber(char32_t scalar) {
  if (scalar > 0x10FFFF) return false;
  // Each category is one bit in the mask. Marks belong to the set so that letters written with
  // combining accents pass whole.
  return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

bool isDecimalDigit(char32_t scalar) {
  if (scalar > 0x10FFFF) return false;
  // Accepts decimal digits of any script, such as U+0663, but not fractions or Roman numerals.
  return u_isdigit(static_cast<UChar32>(scalar)) != 0;
}

bool isSpaceOrTab(char32_t scalar) {
  // A tab is a control character to Unicode, not a space separator, so it needs its own test. Line
  // breaks match neither test, while U+00A0 matches the one below.
  if (scalar == '\t') return true;
  if (scalar > 0x10FFFF) return false;
  return u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

std::string withoutControlOrFormat(std::string_view text) {
  // Controls, format characters, and line and paragraph separators. Tabs and line breaks go too,
  // and so does U+200D, which splits joined emoji.
  constexpr auto weg = U_GC_CC_MASK | U_GC_CF_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK;
  std::string out;
  out.reserve(text.size());
  for (const char32_t scalar : scalars(text)) {
    if (scalar <= 0x10FFFF && (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & weg) != 0) continue;
    appendUtf8(out, scalar);
  }
  return out;
}

std::string trimmingSpaces(std::string_view text) {
  const auto s = scalars(text);
  // The kept part is [first, last): " a " ends with 1 and 2. On text of spaces alone first meets
  // last, and the result is empty.
  std::size_t first = 0, last = s.size();
  while (first < last && isSpaceOrTab(s[first])) ++first;
  while (last > first && isSpaceOrTab(s[last - 1])) --last;
  return utf8(std::vector<char32_t>(s.begin() + static_cast<std::ptrdiff_t>(first),
                                    s.begin() + static_cast<std::ptrdiff_t>(last)));
}

}  // namespace Trelvani::Text
