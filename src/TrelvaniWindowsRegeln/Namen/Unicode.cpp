#include "TrelvaniWindowsRegeln/Namen/Unicode.h"

#include <cstdint>

#if __has_include(<unicode/ubrk.h>)
#define TRELVANI_MIT_ICU 1
#include <unicode/ubrk.h>
#include <unicode/ustring.h>
#else
#define TRELVANI_MIT_ICU 0
#endif

namespace TrelvaniWindowsRegeln::Unicode {
namespace {

// Byte length of the UTF-8 sequence that starts with `b` (1 for a stray byte).
std::size_t laenge(unsigned char b) {
  if (b >= 0xF0 && b < 0xF8) return 4;
  if (b >= 0xE0) return b < 0xF0 ? 3 : 1;
  if (b >= 0xC0) return 2;
  return 1;
}

#if TRELVANI_MIT_ICU

std::u16string utf16(std::string_view text, std::vector<std::size_t>* anfaenge) {
  std::u16string aus;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = laenge(static_cast<unsigned char>(text[i]));
    if (i + n > text.size()) n = 1;
    UChar puffer[8];
    int32_t geschrieben = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(puffer, 8, &geschrieben, text.data() + i, static_cast<int32_t>(n), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status) || geschrieben == 0) {
      puffer[0] = 0xFFFD;
      geschrieben = 1;
    }
    for (int32_t k = 0; k < geschrieben; ++k) {
      if (anfaenge) anfaenge->push_back(i);
      aus.push_back(static_cast<char16_t>(puffer[k]));
    }
    i += n;
  }
  if (anfaenge) anfaenge->push_back(text.size());
  return aus;
}

std::string utf8(const std::u16string& text) {
  int32_t noetig = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(nullptr, 0, &noetig, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                     0xFFFD, nullptr, &status);
  std::string aus(static_cast<std::size_t>(noetig), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(aus.data(), noetig, &noetig, reinterpret_cast<const UChar*>(text.data()),
                     static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  return U_FAILURE(status) ? std::string() : aus;
}

template <typename Abbildung>
std::string bilde(std::string_view text, Abbildung abbildung) {
  const std::u16string quelle = utf16(text, nullptr);
  std::u16string ziel(quelle.size() * 3 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = abbildung(reinterpret_cast<UChar*>(ziel.data()), static_cast<int32_t>(ziel.size()),
                              reinterpret_cast<const UChar*>(quelle.data()), static_cast<int32_t>(quelle.size()),
                              "", &status);
  if (U_FAILURE(status)) return std::string(text);
  ziel.resize(static_cast<std::size_t>(n));
  return utf8(ziel);
}

#else

// Without ICU: code points, with combining marks, joiners, variation
// selectors, emoji modifiers and tags kept with the character before them.
std::uint32_t skalar(std::string_view text, std::size_t i, std::size_t n) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (n == 1) return b;
  std::uint32_t wert = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) wert = (wert << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return wert;
}

bool haengtAn(std::uint32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0xFE00 && c <= 0xFE0F) ||
         c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F) ||
         (c >= 0xE0100 && c <= 0xE01EF);
}

std::string ascii(std::string_view text, bool nachOben) {
  std::string aus(text);
  for (char& c : aus) {
    if (nachOben && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (!nachOben && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return aus;
}

#endif

}  // namespace

std::vector<std::string_view> zeichen(std::string_view text) {
  std::vector<std::string_view> liste;
  if (text.empty()) return liste;
#if TRELVANI_MIT_ICU
  std::vector<std::size_t> anfaenge;
  const std::u16string breit = utf16(text, &anfaenge);
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* iter = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(breit.data()),
                                   static_cast<int32_t>(breit.size()), &status);
  if (U_SUCCESS(status)) {
    int32_t von = ubrk_first(iter);
    for (int32_t bis = ubrk_next(iter); bis != UBRK_DONE; von = bis, bis = ubrk_next(iter)) {
      const std::size_t a = anfaenge[static_cast<std::size_t>(von)];
      const std::size_t e = anfaenge[static_cast<std::size_t>(bis)];
      if (e > a) liste.push_back(text.substr(a, e - a));
    }
    ubrk_close(iter);
    return liste;
  }
  liste.push_back(text);
  return liste;
#else
  bool nachJoiner = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = laenge(static_cast<unsigned char>(text[i]));
    if (i + n > text.size()) n = 1;
    const std::uint32_t c = skalar(text, i, n);
    if (!liste.empty() && (haengtAn(c) || nachJoiner)) {
      const char* anfang = liste.back().data();
      liste.back() = std::string_view(anfang, static_cast<std::size_t>(text.data() + i + n - anfang));
    } else {
      liste.push_back(text.substr(i, n));
    }
    nachJoiner = c == 0x200D;
    i += n;
  }
  return liste;
#endif
}

std::string gross(std::string_view text) {
#if TRELVANI_MIT_ICU
  return bilde(text, u_strToUpper);
#else
  return ascii(text, true);
#endif
}

std::string klein(std::string_view text) {
#if TRELVANI_MIT_ICU
  return bilde(text, u_strToLower);
#else
  return ascii(text, false);
#endif
}

}  // namespace TrelvaniWindowsRegeln::Unicode
