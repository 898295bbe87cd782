#include "Trelvani/Text/Graphemes.h"

#include <vector>

// ICU on both builds, so that both count and cut characters alike.
#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/utext.h>

#include <memory>

namespace Trelvani::Text {

namespace {

std::vector<std::size_t> boundaries(std::string_view s) {
  std::vector<std::size_t> out{0};
  if (s.empty()) return out;
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) {
    utext_close(text);
    out.push_back(s.size());
    return out;
  }
  it->setText(text, status);
  for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) out.push_back(static_cast<std::size_t>(b));
  utext_close(text);
  if (out.back() != s.size()) out.push_back(s.size());
  return out;
}

}  // namespace

std::string nfc(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(utf8);
  std::string out;
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(utf8.size()));
  norm->normalizeUTF8(0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink, nullptr, status);
  if (U_FAILURE(status)) return std::string(utf8);
  return out;
}

std::size_t characterCount(std::string_view utf8) { return boundaries(utf8).size() - 1; }

std::string_view characterPrefix(std::string_view utf8, std::size_t count) {
  const auto b = boundaries(utf8);
  if (count + 1 >= b.size()) return utf8;
  return utf8.substr(0, b[count]);
}

std::string_view characterPrefixWithinBytes(std::string_view utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return utf8;
  const auto b = boundaries(utf8);
  std::size_t cut = 0;
  for (std::size_t end : b) {
    if (end > maxBytes) break;
    cut = end;
  }
  return utf8.substr(0, cut);
}

}  // namespace Trelvani::Text
