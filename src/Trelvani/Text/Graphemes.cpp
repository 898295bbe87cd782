/*
 * Cuts UTF-8 text at grapheme boundaries and composes it to NFC, both through ICU. The counting
 * and cutting functions are visitors of forEachBoundary, which hands them the byte offset where
 * each character ends and stops when they return false. The views returned point into the caller's
 * text, which must outlive them. If ICU fails to set up, a text counts as one single character and
 * nfc returns its input unchanged.
 */
#include "Trelvani/Text/Graphemes.h"

#include <algorithm>
#include <vector>

// ICU on both builds, so that both count and cut characters alike.
#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/utext.h>

#include <memory>

namespace Trelvani::Text {

namespace {

// Hands each boundary after the start of the text to `visit`, in order,
// until it returns false; the end of the text is always one of them. One
// break iterator walks the text once.
template <class Visit>
void forEachBoundary(std::string_view s, Visit&& visit) {
  // An empty text has no boundary at all, so it counts 0 characters.
  if (s.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  // ICU allocates this object, so each way out below has to close it.
  UText* text = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) {
    utext_close(text);
    visit(s.size());
    return;
  }
  it->setText(text, status);
  std::size_t last = 0;
  // Over UTF-8 text the iterator's positions are byte offsets, not character numbers.
  for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
    last = static_cast<std::size_t>(b);
    if (!visit(last)) {
      utext_close(text);
      return;
    }
  }
  utext_close(text);
  // Reports any rest the iterator did not reach, so that the pieces still add up to the whole
  // text.
  if (last != s.size()) visit(s.size());
}

// Continuation bytes have the form 10xxxxxx; each scalar has exactly one byte that does not, so
// counting those counts scalars.
bool isLeadByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

std::size_t scalarCount(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), isLeadByte));
}

}  // namespace

std::string nfc(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(utf8);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(utf8.size()));
  // "e" followed by U+0301 (3 bytes) becomes the single U+00E9 (2 bytes).
  norm->normalizeUTF8(0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(utf8);
  return out;
}

std::size_t characterCount(std::string_view utf8) {
  std::size_t n = 0;
  forEachBoundary(utf8, [&](std::size_t) {
    ++n;
    return true;
  });
  return n;
}

std::vector<std::string_view> characters(std::string_view utf8) {
  std::vector<std::string_view> out;
  std::size_t from = 0;
  forEachBoundary(utf8, [&](std::size_t end) {
    out.push_back(utf8.substr(from, end - from));
    from = end;
    return true;
  });
  return out;
}

std::string_view characterPrefix(std::string_view utf8, std::size_t count) {
  // Needs its own case, because the visitor below cuts at the first boundary at the earliest.
  if (count == 0) return utf8.substr(0, 0);
  std::size_t n = 0;
  // Stays at the full size when the text has fewer than count characters.
  std::size_t cut = utf8.size();
  forEachBoundary(utf8, [&](std::size_t end) {
    if (++n < count) return true;
    cut = end;
    return false;
  });
  return utf8.substr(0, cut);
}

std::string_view characterPrefixWithinBytes(std::string_view utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return utf8;
  std::size_t cut = 0;
  forEachBoundary(utf8, [&](std::size_t end) {
    // Takes whole characters only: "a" plus a two-byte letter has boundaries 1 and 3, so a limit
    // of 2 leaves "a". If the first character is already too long, the result is empty.
    if (end > maxBytes) return false;
    cut = end;
    return true;
  });
  return utf8.substr(0, cut);
}

std::string_view characterPrefixWithinScalars(std::string_view utf8, std::size_t maxScalars) {
  if (scalarCount(utf8) <= maxScalars) return utf8;
  std::size_t cut = 0;
  std::size_t scalars = 0;
  forEachBoundary(utf8, [&](std::size_t end) {
    // cut is still the end of the previous character, so each piece is counted once.
    scalars += scalarCount(utf8.substr(cut, end - cut));
    if (scalars > maxScalars) return false;
    cut = end;
    return true;
  });
  return utf8.substr(0, cut);
}

}  // namespace Trelvani::Text
