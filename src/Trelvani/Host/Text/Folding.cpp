/*
 * Builds comparison keys with ICU, or with the Win32 string functions on Windows. Both branches
 * split characters first, then drop the marks, then level the case, because an accent inside a
 * precomposed letter can only be dropped once it is separate: "Ä" becomes "A" plus a mark, then
 * "A", then "a". The branches use different tables, so compare only keys made by the same build.
 */
#include "Trelvani/Host/Text/Folding.h"

#if !defined(_WIN32)
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#else
#include <Win32.h>

#include <vector>

#include "Trelvani/Text/Unicode.h"
#include "Trelvani/Text/Utf8.h"
#endif

namespace Trelvani::Text {

#if !defined(_WIN32)

std::string folded(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  // If ICU fails, the text comes back unchanged and comparison is exact.
  if (U_FAILURE(status)) return std::string(utf8);
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  icu::UnicodeString zerlegt = nfkd->normalize(text, status);
  if (U_FAILURE(status)) return std::string(utf8);
  icu::UnicodeString ohneZeichen;
  for (int32_t i = 0; i < zerlegt.length();) {
    const UChar32 c = zerlegt.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) ohneZeichen.append(c);
    // Advances by two units for a surrogate pair, so it is never split.
    i += U16_LENGTH(c);
  }
  ohneZeichen.foldCase(U_FOLD_CASE_DEFAULT);
  std::string ergebnis;
  ohneZeichen.toUTF8String(ergebnis);
  return ergebnis;
}

#else

std::string folded(std::string_view utf8) {
  const std::wstring breit = wide(utf8);
  if (breit.empty()) return {};
  // A call without a buffer only asks for the needed length.
  const int noetig =
      FoldStringW(MAP_COMPOSITE | MAP_FOLDCZONE, breit.c_str(), static_cast<int>(breit.size()), nullptr, 0);
  if (noetig <= 0) return lowercased(utf8);
  std::wstring zerlegt(static_cast<size_t>(noetig), L'\0');
  FoldStringW(MAP_COMPOSITE | MAP_FOLDCZONE, breit.c_str(), static_cast<int>(breit.size()), zerlegt.data(), noetig);
  std::vector<WORD> arten(zerlegt.size());
  std::wstring ohneZeichen;
  if (GetStringTypeW(CT_CTYPE3, zerlegt.c_str(), static_cast<int>(zerlegt.size()), arten.data())) {
    for (size_t i = 0; i < zerlegt.size(); ++i)
      if (!(arten[i] & C3_NONSPACING)) ohneZeichen += zerlegt[i];
  } else {
    // Without character types the marks cannot be told apart, so they stay in.
    ohneZeichen = zerlegt;
  }
  return lowercased(Text::utf8(ohneZeichen));
}

#endif

}  // namespace Trelvani::Text
