#include "TrelvaniFuehrung/Zeichenart.h"

#include "Trelvani/Text/Unicode.h"

#if defined(_WIN32)
#include <Win32.h>

#include <cstdint>
#include <vector>
#else
#include <unicode/uchar.h>
#endif

namespace TrelvaniFuehrung::Zeichenart {

#if defined(_WIN32)

namespace {

struct SystemIcu {
  using CharType = std::int8_t (*)(std::int32_t);
  using ToUpper = std::int32_t (*)(char16_t*, std::int32_t, const char16_t*, std::int32_t, const char*, int*);
  CharType charType = nullptr;
  ToUpper toUpper = nullptr;
  SystemIcu() {
    HMODULE icu = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!icu) return;
    charType = reinterpret_cast<CharType>(reinterpret_cast<void*>(GetProcAddress(icu, "u_charType")));
    toUpper = reinterpret_cast<ToUpper>(reinterpret_cast<void*>(GetProcAddress(icu, "u_strToUpper")));
  }
  static const SystemIcu& instance() {
    static const SystemIcu icu;
    return icu;
  }
};

std::u16string utf16(std::string_view utf8) {
  std::u16string out;
  for (char32_t c : Trelvani::Text::scalars(utf8)) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::string utf8(const std::u16string& s) {
  std::vector<char32_t> scalars;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    scalars.push_back(c);
  }
  return Trelvani::Text::utf8(scalars);
}

}  // namespace

std::string grossgeschrieben(std::string_view text) {
  const auto& icu = SystemIcu::instance();
  if (!icu.toUpper) return Trelvani::Text::uppercased(text);
  const std::u16string quelle = utf16(text);
  if (quelle.size() > 0x1000000) return Trelvani::Text::uppercased(text);
  std::u16string ziel(quelle.size() * 3 + 4, u'\0');
  int fehler = 0;
  const std::int32_t n = icu.toUpper(ziel.data(), static_cast<std::int32_t>(ziel.size()), quelle.data(),
                                     static_cast<std::int32_t>(quelle.size()), "", &fehler);
  if (fehler > 0 || n < 0 || static_cast<std::size_t>(n) > ziel.size()) return Trelvani::Text::uppercased(text);
  ziel.resize(static_cast<std::size_t>(n));
  return utf8(ziel);
}

bool istModifierzeichen(char32_t c) {
  const auto& icu = SystemIcu::instance();
  if (icu.charType) {
    const int t = icu.charType(static_cast<std::int32_t>(c));
    return t == 4 || t == 26;  // U_MODIFIER_LETTER, U_MODIFIER_SYMBOL
  }
  // Without icu.dll: the system's diacritic class, which holds the spacing
  // accents and modifier letters.
  if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  const auto einheit = static_cast<WCHAR>(c);
  WORD typ = 0;
  return GetStringTypeW(CT_CTYPE3, &einheit, 1, &typ) && (typ & C3_DIACRITIC) != 0 && (typ & C3_NONSPACING) == 0;
}

#else

std::string grossgeschrieben(std::string_view text) { return Trelvani::Text::uppercased(text); }

bool istModifierzeichen(char32_t c) {
  const auto t = u_charType(static_cast<UChar32>(c));
  return t == U_MODIFIER_LETTER || t == U_MODIFIER_SYMBOL;
}

#endif

}  // namespace TrelvaniFuehrung::Zeichenart
